// libFuzzer target: asset request URLs and percent decoding, over a small table; and the
// blob reader over arbitrary bytes.
#include "framework/assets.h"

#include "phf.h"

#include <brotli/encode.h>

#include <cstdlib>
#include <string>

namespace {

std::string brotli(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
  // Holds the buffer's capacity going in and the compressed length coming out, which the resize
  // below relies on.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

const framework::AssetTable& table() {
  static const std::string blob = [] {
    // The sound's explicit length of 10 keeps its NUL bytes. The broken entry is stored without
    // compression, so requests for it reach the decoder with bytes no encoder made.
    auto built = framework::phf::build_blob({
        {"/index.html", brotli("<!doctype html><p>index</p>"), ""},
        {"/about.html", brotli("<p>about</p>"), ""},
        {"/docs/index.html", brotli("<p>docs</p>"), ""},
        {"/assets/index-Bq3xK9aZ.js", brotli("main()"), "'sha256-x'"},
        {"/sounds/message.mp3", brotli(std::string("ID3\4\0\0\0\0\0\0", 10)), ""},
        {"/favicon.svg", brotli("<svg/>"), ""},
        {"/broken.html", "not brotli", ""},
    });
    if (!built) std::abort();
    return built.value();
  }();
  // Built once, on the first call. The blob is static too, so the bytes given to open() stay in
  // place while the table is used.
  static const framework::AssetTable t = [] {
    auto opened = framework::AssetTable::open(reinterpret_cast<const unsigned char*>(blob.data()),
                                              blob.size());
    if (!opened) std::abort();
    return opened.value();
  }();
  return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view origin = "app://localhost";

  const std::string decoded = framework::percent_decode(input);
  // An escape shrinks three characters to one byte, as "%41" to "A", so decoded text must not
  // outgrow its input.
  if (decoded.size() > input.size()) std::abort();

  // "/index.html" is in the table, so every request has an answer.
  for (const std::string& url : {input, std::string(origin) + "/" + input}) {
    const auto response = framework::answer_asset_request(table(), url, origin);
    if (!response || response->status != 200 || response->content_type.empty()) std::abort();
  }
  (void)framework::content_type_for(input, input);

  auto parsed = framework::AssetTable::open(data, size);
  if (parsed) {
    // An accepted table must find every entry by its own key. Comparing addresses also rejects two
    // entries that share a key, since a lookup returns just one.
    for (const framework::StoredEntry& e : parsed.value())
      if (parsed.value().find(e.key) != &e) std::abort();
  }
  return 0;
}

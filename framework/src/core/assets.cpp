/*
 * Serves Brotli-compressed assets out of one binary blob held in memory. open() checks the header,
 * the displacement table and every record once, which lets find() follow offsets later without
 * bounds checks; get() builds on find() and decompresses what it returns. answer_asset_request()
 * turns a URL into a key, tries fallbacks in order and labels the body with a content type taken
 * from its leading bytes or the path's extension. The table keeps views into the caller's blob and
 * copies none of it, so the blob must outlive the table and the digests it hands out.
 */
#include "framework/assets.h"

#include "phf.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace framework {

namespace {

// Subtracts rather than adds because offset + length could wrap in 64 bits, while size - offset
// cannot once offset <= size holds. With size 100, offset 90 accepts length 10 and refuses 11;
// offset 100 accepts only length 0.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Checks nothing itself: the caller must already know that the range lies inside the blob.
std::string_view view(const unsigned char* base, std::uint64_t offset, std::uint64_t length) {
  return {reinterpret_cast<const char*>(base) + offset, static_cast<std::size_t>(length)};
}

} // namespace

Result<AssetTable> AssetTable::open(const unsigned char* data, std::size_t size) {
  using namespace phf;
  // Has to come first, since the header reads below rely on these bytes being there.
  if (data == nullptr || size < kHeaderSize) return error("asset table: shorter than its header");
  if (view(data, 0, kMagic.size()) != kMagic) return error("asset table: not an asset blob");
  if (load32(data + kVersionAt) != kVersion) return error("asset table: unknown version");
  if (load32(data + kFlagsAt) != 0) return error("asset table: unknown flags");
  const std::uint32_t n = load32(data + kCountAt);
  const std::uint32_t buckets = load32(data + kBucketsAt);
  if (n > kMaxEntries) return error("asset table: too many entries");
  // An empty table has no buckets; otherwise there are 1 to n. For n = 5, bucket counts 1 to 5
  // pass, while 0 and 6 are refused.
  if (n == 0 ? buckets != 0 : buckets == 0 || buckets > n)
    return error("asset table: bucket count does not fit the entry count");
  // The counts come from the blob as 32-bit values and are widened before multiplying, so that a
  // large count cannot wrap round to a small offset.
  const std::uint64_t records_at = kHeaderSize + std::uint64_t(buckets) * kPairSize;
  // Covers the displacement pairs as well, because they end where the records begin and within()
  // also requires records_at <= size.
  if (!within(records_at, std::uint64_t(n) * kRecordSize, size))
    return error("asset table: records run past the end");

  // find() hands both displacements to phf::slot unchecked, so each must be below n before the
  // first lookup.
  for (std::uint32_t b = 0; b < buckets; ++b) {
    const unsigned char* pair = data + kHeaderSize + std::uint64_t(b) * kPairSize;
    if (load32(pair) >= n || load32(pair + 4) >= n)
      return error("asset table: displacement out of range");
  }

  AssetTable t;
  // The pairs, seed and bucket count must be set before the self-check at the end, which already
  // calls find().
  t.pairs_ = data + kHeaderSize;
  t.seed_ = load64(data + kSeedAt);
  t.buckets_ = buckets;
  // n has been shown to fit the blob's size by now, so a false count cannot cause an outsized
  // reservation.
  t.entries_.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const unsigned char* r = data + records_at + std::uint64_t(i) * kRecordSize;
    const std::uint64_t key_off = load32(r + kKeyOffAt), key_len = load32(r + kKeyLenAt);
    const std::uint64_t data_off = load64(r + kDataOffAt), data_len = load64(r + kDataLenAt);
    const std::uint64_t dig_off = load32(r + kDigestOffAt), dig_len = load32(r + kDigestLenAt);
    if (!within(key_off, key_len, size) || !within(data_off, data_len, size) ||
        !within(dig_off, dig_len, size))
      return error("asset table: entry " + std::to_string(i) + " points past the end");
    t.entries_.push_back({view(data, key_off, key_len), view(data, data_off, data_len),
                          view(data, dig_off, dig_len)});
  }
  // Every key must land on its own record, or lookups would miss it; this also rules out
  // duplicate keys.
  for (std::uint32_t i = 0; i < n; ++i) {
    // Equal keys hash to the same slot, so of two records sharing a key at least one gets back the
    // other's address and fails the comparison.
    const StoredEntry* e = t.find(t.entries_[i].key);
    if (e != &t.entries_[i]) return error("asset table: entry " + std::to_string(i) + " misplaced");
  }
  return t;
}

// Hashes the key to a bucket, whose two displacements pick the single slot the key could occupy;
// there is no probing. The returned pointer refers into entries_ and is valid only as long as that
// vector is.
const StoredEntry* AssetTable::find(std::string_view key) const noexcept {
  // An empty table has zero buckets, so there is no pair to read and no slot to choose.
  if (entries_.empty()) return nullptr;
  const auto n = static_cast<std::uint32_t>(entries_.size());
  const phf::Split s = phf::split(phf::hash(key, seed_), buckets_, n);
  const unsigned char* pair = pairs_ + std::size_t(s.g) * phf::kPairSize;
  const StoredEntry& e = entries_[phf::slot(s, phf::load32(pair), phf::load32(pair + 4), n)];
  // A key that was never packed still lands on some slot, so only this comparison tells a hit from
  // a miss.
  return e.key == key ? &e : nullptr;
}

// An unknown key and an entry that fails to decompress both give nullopt; a caller cannot tell
// them apart.
std::optional<std::string> AssetTable::get(std::string_view key) const {
  const StoredEntry* e = find(key);
  if (e == nullptr) return std::nullopt;
  return decompress_asset(e->stored);
}

// An entry stored without a digest gives the same answer as an unknown key.
std::optional<std::string_view> AssetTable::script_digest(std::string_view key) const noexcept {
  const StoredEntry* e = find(key);
  if (e == nullptr || e->script_digest.empty()) return std::nullopt;
  return e->script_digest;
}

// Decodes exactly one complete stream, feeding input in steps of at most kStep bytes and doubling
// the output buffer when it fills. Truncated or corrupt input gives nullopt, and so does empty
// input, for which the decoder asks for bytes that do not exist.
std::optional<std::string> decompress_asset(std::string_view stored) {
  constexpr std::size_t kStep = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // A malloc'd buffer rather than a std::string: realloc can move a large block's pages
  // without copying them, and nothing zero-fills capacity the stream never reaches. For an
  // asset of many megabytes that is most of the cost beyond decoding.
  std::size_t capacity = std::max<std::size_t>(stored.size(), 1);
  std::unique_ptr<std::uint8_t, decltype(&std::free)> out(
      static_cast<std::uint8_t*>(std::malloc(capacity)), &std::free);
  if (!out) return std::nullopt;
  std::size_t produced = 0;

  const auto* input = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t fed = 0;
  const std::uint8_t* next_in = input;
  std::size_t avail_in = 0;
  for (;;) {
    // Refills only after the decoder has used up the last step; when it stopped for lack of output
    // room, the unread input stays in place. 10000 stored bytes are fed as 4096, 4096 and 1808.
    if (avail_in == 0 && fed < stored.size()) {
      next_in = input + fed;
      avail_in = std::min(kStep, stored.size() - fed);
      fed += avail_in;
    }
    // Worked out again on each turn from the offset, since realloc may have moved the buffer.
    std::uint8_t* next_out = out.get() + produced;
    std::size_t avail_out = capacity - produced;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    produced = capacity - avail_out;
    switch (r) {
    case BROTLI_DECODER_RESULT_SUCCESS:
      // Bytes after the end of the stream mean the entry is not what was packed.
      if (avail_in != 0 || fed < stored.size()) return std::nullopt;
      state.reset(); // its window is free for the copy to reuse
      return std::string(reinterpret_cast<const char*>(out.get()), produced);
    case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: {
      // Beyond this point doubling the capacity would overflow size_t.
      if (capacity > SIZE_MAX / 2) return std::nullopt;
      auto* grown = static_cast<std::uint8_t*>(std::realloc(out.get(), capacity * 2));
      // A failed realloc leaves the old block allocated and still owned by out, which frees it on
      // return.
      if (grown == nullptr) return std::nullopt;
      // realloc has already disposed of the old block, so ownership is dropped first; reset()
      // alone would free it a second time.
      out.release();
      out.reset(grown);
      capacity *= 2;
      break;
    }
    case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      if (fed == stored.size()) return std::nullopt; // truncated
      break;
    default:
      return std::nullopt;
    }
  }
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". Malformed escapes such as "%zz"
// or a final "%4" are kept as they are, and '+' is not turned into a space.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F", hi is 2 and lo is 15, giving 2 * 16 + 15 = 47, which is '/'.
        out.push_back(static_cast<char>(hi << 4 | lo));
        // Skips the two digits; the loop's own increment steps past the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {

// A signature is up to two byte runs at fixed offsets.
struct Run {
  std::size_t at;
  std::string_view bytes;
};
// When second has no bytes, the first run decides alone.
struct Signature {
  Run first;
  Run second;
  std::string_view type;
};

using namespace std::string_view_literals;

// Checked in this order; the more specific form of a shared prefix comes first.
constexpr std::array kSignatures{
    Signature{{0, "\0asm"sv}, {}, "application/wasm"},
    Signature{{0, "wOFF"sv}, {}, "application/font-woff"},
    Signature{{0, "wOF2"sv}, {}, "application/font-woff"},
    Signature{{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    Signature{{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/x-wav"},
    Signature{{0, "RIFF"sv}, {8, "AVI "sv}, "video/x-msvideo"},
    Signature{{0, "ID3"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xFF\xFB"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xFF\xF3"sv}, {}, "audio/mpeg"},
    Signature{{0, "\xFF\xF2"sv}, {}, "audio/mpeg"},
    Signature{{0, "OggS"sv}, {}, "audio/ogg"},
    Signature{{0, "fLaC"sv}, {}, "audio/x-flac"},
    Signature{{0, "\x89PNG\r\n\x1A\n"sv}, {}, "image/png"},
    Signature{{0, "\xFF\xD8\xFF"sv}, {}, "image/jpeg"},
    Signature{{0, "GIF87a"sv}, {}, "image/gif"},
    Signature{{0, "GIF89a"sv}, {}, "image/gif"},
    Signature{{0, "BM"sv}, {6, "\0\0\0\0"sv}, "image/bmp"},
    Signature{{0, "II*\0"sv}, {}, "image/tiff"},
    Signature{{0, "MM\0*"sv}, {}, "image/tiff"},
    Signature{{0, "\0\0\1\0"sv}, {}, "image/vnd.microsoft.icon"},
    Signature{{4, "ftypavif"sv}, {}, "image/avif"},
    Signature{{4, "ftypM4A "sv}, {}, "audio/mp4"},
    Signature{{4, "ftyp"sv}, {}, "video/mp4"},
    Signature{{0, "\x1A\x45\xDF\xA3"sv}, {}, "video/webm"},
    Signature{{0, "OTTO"sv}, {}, "font/otf"},
    Signature{{0, "\0\1\0\0"sv}, {}, "font/ttf"},
    Signature{{0, "%PDF-"sv}, {}, "application/pdf"},
    Signature{{0, "%!PS-Adobe-"sv}, {}, "application/postscript"},
    Signature{{0, "PK\3\4"sv}, {}, "application/zip"},
    Signature{{0, "\x1F\x8B\x08"sv}, {}, "application/gzip"},
    Signature{{0, "BZh"sv}, {}, "application/x-bzip2"},
    Signature{{0, "\xFD\x37zXZ\0"sv}, {}, "application/x-xz"},
    Signature{{0, "7z\xBC\xAF\x27\x1C"sv}, {}, "application/x-7z-compressed"},
    Signature{{0, "\x7F\x45LF"sv}, {}, "application/x-executable"},
    // Byte-order marks say only "text": the extension decides.
    Signature{{0, "\xEF\xBB\xBF"sv}, {}, "text/plain"},
    Signature{{0, "\xFE\xFF"sv}, {}, "text/plain"},
    Signature{{0, "\xFF\xFE"sv}, {}, "text/plain"},
};

// The offset test guards substr, which throws when the start lies beyond the end; a short body
// simply does not match.
bool has(std::string_view bytes, const Run& run) {
  return run.at <= bytes.size() && bytes.substr(run.at).starts_with(run.bytes);
}

// Takes what follows the last dot and compares it exactly. A path with no dot or an unlisted
// extension counts as HTML, which suits routes such as "docs".
std::string_view by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  struct Ext {
    std::string_view ext, type;
  };
  static constexpr Ext kTypes[]{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Ext& e : kTypes)
    if (e.ext == ext) return e.type;
  return "text/html";
}

} // namespace

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // SVG is text without a fixed opening, so its extension settles the type before any signature is
  // tried.
  if (!path.ends_with(".svg")) {
    for (const Signature& s : kSignatures) {
      if (!has(bytes, s.first) || (!s.second.bytes.empty() && !has(bytes, s.second))) continue;
      // A byte-order mark ends the search without settling the type: a .js file that starts with
      // one is still text/javascript.
      if (s.type != "text/plain") return std::string(s.type);
      break;
    }
  }
  return std::string(by_extension(path));
}

// For "/docs/?q=1" after the origin, the query and the last slash go, leaving the key "/docs";
// then "/docs", "/docs.html", "/docs/index.html" and "/index.html" are tried in turn. The last
// candidate gives unknown routes the main page, so nullopt means that not even that one could be
// read.
std::optional<AssetResponse> answer_asset_request(const AssetTable& table, std::string_view url,
                                                  std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  // A URL that does not start with the origin is treated as an empty path and so asks for
  // index.html.
  std::string_view raw = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view{};
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string key = "/" + path;
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> body = table.get(candidate);
    if (!body) continue;
    AssetResponse response;
    // Must run before the body is moved from, as it inspects the bytes. It is given the requested
    // path, not the candidate that matched.
    response.content_type = content_type_for(path, *body);
    response.body = std::move(*body);
    return response;
  }
  return std::nullopt;
}

} // namespace framework

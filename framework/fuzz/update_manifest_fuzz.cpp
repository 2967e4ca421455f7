// What an update endpoint sends, into the parsers: the manifest, its signature field, and
// versions. Nothing may crash; whatever parses must also print and compare sanely.
#include "latest_json.h"
#include "minisign.h"
#include "semver.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace core = framework::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto keys = core::platform_keys("x86_64", "deb");

  if (auto r = core::parse_latest_json(text, keys); r.ok()) {
    auto again = core::parse_version(r.value().version.text());
    if (!again.ok() || core::compare_versions(again.value(), r.value().version) != 0) std::abort();
    (void)core::minisign::decode_signature_field(r.value().package.signature);
  }
  if (auto v = core::parse_version(text); v.ok()) {
    if (core::compare_versions(v.value(), v.value()) != 0) std::abort();
  }
  if (auto sig = core::minisign::decode_signature_field(text); sig.ok()) {
    core::minisign::PublicKey key;
    key.key_id = sig.value().key_id;
    (void)core::minisign::verify(key, sig.value(), text);
  }
  (void)core::minisign::decode_public_key_setting(text);
  return 0;
}

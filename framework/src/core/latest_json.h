#pragma once
// The update manifest an endpoint answers ("latest.json"):
//
//   {"version": "1.0.4", "notes": "...", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../pkg.deb", "signature": "..."}}}
//
// `signature` is the package's ".minisig" file, base64-encoded (or as plain text).
#include "framework/json.h"
#include "framework/result.h"
#include "semver.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::core {

struct ReleasePackage {
  std::string platform; // the key it was found under
  std::string url;
  std::string signature;
};

struct Release {
  Version version;
  std::string notes;                   // empty when absent
  std::optional<std::string> pub_date; // as written
  ReleasePackage package;
  Json raw; // the whole manifest
};

// The platform keys to look up, best first: "linux-<arch>-<form>" for the package form this
// copy was installed as ("deb" or "appimage"), then "linux-<arch>".
std::vector<std::string> platform_keys(std::string_view arch, std::string_view form);
// The architecture name of this build: "x86_64", "aarch64", "i686", "armv7", "riscv64".
std::string_view build_arch();

Result<Release> parse_latest_json(std::string_view text, const std::vector<std::string>& keys);

} // namespace framework::core

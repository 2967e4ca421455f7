#pragma once
// Semantic versions (semver 2.0.0) and their precedence, for judging offered releases.
#include "framework/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace framework::core {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre; // dot-separated pre-release identifiers
  std::string build;            // ignored by precedence

  std::string text() const; // canonical form, without a leading "v"
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD]; a single leading "v" is accepted, as release tags
// often carry one. Numbers without leading zeros, identifiers of [0-9A-Za-z-].
Result<Version> parse_version(std::string_view text);

// <0, 0 or >0 by semver precedence: numbers, then a release above its pre-releases, then
// pre-release identifiers left to right (numeric below alphanumeric, fewer below more).
int compare_versions(const Version& a, const Version& b);

} // namespace framework::core

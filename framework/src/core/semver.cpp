/*
 * Reads version text into a Version, writes it back and orders two versions. parse_version cuts
 * the text from its end: first the build part, then the pre-release, until three plain numbers
 * remain. Its refusal of leading zeros is what lets compare_versions order numeric identifiers by
 * their length.
 */
#include "semver.h"

#include <charconv>

namespace framework::core {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool identifier_chars(std::string_view s) {
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return !s.empty();
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and empty input gives one empty piece. The
// callers' checks refuse those, so "1.0.0-" is an error.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Accepts "0" but not "01"; a value beyond 64 bits makes from_chars report an error and is refused
// as well.
bool number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Numeric identifiers have no leading zeros, so length orders them first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length text order is numeric order, so numbers of any size compare without
    // conversion: 9 and 10 differ by length, 10 and 12 here.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

std::string Version::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i)
    s += (i ? "." : "-") + pre[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<Version> parse_version(std::string_view text) {
  const std::string original(text);
  auto bad = [&](const char* why) { return error("invalid version `" + original + "`: " + why); };
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  Version v;
  // The build part goes first because it may hold a dash: "1.0.0+a-b" has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return bad("malformed build metadata");
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return bad("malformed pre-release");
      if (all_digits(id) && id.size() > 1 && id[0] == '0')
        return bad("numeric pre-release identifier with a leading zero");
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  if (!number(core[0], v.major) || !number(core[1], v.minor) || !number(core[2], v.patch))
    return bad("version numbers must be decimal without leading zeros");
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() == b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  // The first differing identifier decides; if the shared ones are equal, the count does, which
  // puts "alpha" below "alpha.1".
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifier(a.pre[i], b.pre[i])) return c;
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

} // namespace framework::core

/*
 * Decides whether a window may run a command and whether a URL may be opened, by grants kept per
 * key and a list of URL patterns. Both checks return nothing on success and the refusal text
 * otherwise, so an unknown key or an empty list refuses. Grants for one key add up: one that fits
 * is enough, and none takes access away.
 */
#include "framework/acl.h"

#include <algorithm>

namespace framework {

void PermissionTable::allow(std::string key, std::string window) {
  grants_[std::move(key)].push_back(Grant{true, {std::move(window)}});
}

const std::vector<Grant>* PermissionTable::grants(std::string_view key) const {
  auto it = grants_.find(std::string(key));
  return it == grants_.end() ? nullptr : &it->second;
}

std::vector<std::string> PermissionTable::keys() const {
  std::vector<std::string> out;
  out.reserve(grants_.size());
  for (const auto& [k, _] : grants_) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> PermissionTable::check(std::string_view key, std::string_view window_label,
                                                  bool from_assets) const {
  if (const auto* list = grants(key)) {
    for (const auto& g : *list) {
      // A local grant is skipped, not refused, when the caller is not from the assets: a later
      // grant may still fit.
      if (g.local && !from_assets) continue;
      if (std::find(g.windows.begin(), g.windows.end(), window_label) != g.windows.end())
        return std::nullopt;
    }
  }
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::optional<std::string> PermissionTable::check_url(std::string_view url) const {
  for (const auto& p : url_scope_)
    if (glob_match(p, url)) return std::nullopt;
  return "Not allowed to open url " + std::string(url);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last star swallow one more byte and retry behind it. With "a*bc" on "abbc", the
      // first "b" matches, "c" fails on the second "b", and the retry from there succeeds.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

} // namespace framework

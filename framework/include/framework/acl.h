#pragma once
// Which built-in commands ("plugin:NAME|CMD") a window's page may call.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace framework {

struct Grant {
  bool local = true;                 // only pages loaded from the embedded assets
  std::vector<std::string> windows;  // window labels
};

class PermissionTable {
public:
  void allow(std::string key, std::string window);
  void set_url_scope(std::vector<std::string> patterns) { url_scope_ = std::move(patterns); }

  // nullopt when allowed, else the refusal text the page receives.
  std::optional<std::string> check(std::string_view key, std::string_view window_label,
                                   bool from_assets) const;
  // For the opener: nullopt when the URL is inside the scope.
  std::optional<std::string> check_url(std::string_view url) const;

  std::size_t size() const { return grants_.size(); }
  const std::vector<Grant>* grants(std::string_view key) const;
  std::vector<std::string> keys() const;

private:
  std::unordered_map<std::string, std::vector<Grant>> grants_;
  std::vector<std::string> url_scope_;
};

// Glob with "*" matching any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace framework

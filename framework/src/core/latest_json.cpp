/*
 * Reads an update manifest and picks from it the one package that suits the given platform. The
 * caller passes platform keys, best first, as platform_keys builds them from an architecture name
 * such as build_arch gives; parse_latest_json checks the JSON field by field and returns either a
 * filled Release or the first problem met.
 */
#include "latest_json.h"

namespace framework::core {

namespace {

Error bad(const std::string& why) {
  return error("invalid update manifest: " + why);
}

bool http_url(const std::string& s) {
  auto lower = [&](std::size_t n) {
    std::string p = s.substr(0, n);
    for (char& c : p)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return p;
  };
  return (lower(8) == "https://" && s.size() > 8) || (lower(7) == "http://" && s.size() > 7);
}

} // namespace

std::vector<std::string> platform_keys(std::string_view arch, std::string_view form) {
  const std::string base = "linux-" + std::string(arch);
  std::vector<std::string> keys;
  if (!form.empty()) keys.push_back(base + "-" + std::string(form));
  keys.push_back(base);
  return keys;
}

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

Result<Release> parse_latest_json(std::string_view text, const std::vector<std::string>& keys) {
  if (keys.empty()) return bad("no platform to look for");
  // The false turns exceptions off, so malformed text comes back as a discarded value.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return bad("not JSON");
  if (!j.is_object()) return bad("expected an object");

  Release r;
  auto version = j.find("version");
  if (version == j.end() || !version->is_string()) return bad("`version` must be a string");
  auto v = parse_version(version->get<std::string>());
  if (!v) return bad(v.error());
  r.version = std::move(v.value());

  if (auto notes = j.find("notes"); notes != j.end() && !notes->is_null()) {
    if (!notes->is_string()) return bad("`notes` must be a string");
    r.notes = notes->get<std::string>();
  }
  if (auto date = j.find("pub_date"); date != j.end() && !date->is_null()) {
    if (!date->is_string()) return bad("`pub_date` must be a string");
    r.pub_date = date->get<std::string>();
  }

  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return bad("`platforms` must be an object");
  // The first key present decides. If its entry is malformed the whole parse fails, and no later
  // key is tried.
  for (const auto& key : keys) {
    auto entry = platforms->find(key);
    if (entry == platforms->end()) continue;
    if (!entry->is_object()) return bad("platform `" + key + "` must be an object");
    auto url = entry->find("url");
    auto sig = entry->find("signature");
    if (url == entry->end() || !url->is_string() || !http_url(url->get<std::string>()))
      return bad("platform `" + key + "` needs an http(s) `url`");
    if (sig == entry->end() || !sig->is_string() || sig->get<std::string>().empty())
      return bad("platform `" + key + "` needs a `signature`");
    r.package = {key, url->get<std::string>(), sig->get<std::string>()};
    // url and sig point into j, so the package is copied before j is moved away.
    r.raw = std::move(j);
    return r;
  }
  // keys.back() is the most general name when the list comes from platform_keys.
  return bad("no package for the platform `" + keys.back() + "`");
}

} // namespace framework::core

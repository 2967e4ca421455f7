// Signed self-update: asks the configured endpoints in order for the newest release,
// downloads its package with progress on the caller's channel, verifies it against the
// configured minisign key and installs it. Network work runs on the blocking pool.
#include "framework/updater.h"
#include "framework/plugins.h"

#include "../core/latest_json.h"
#include "../core/minisign.h"
#include "../core/semver.h"
#include "../core/update_install.h"
#include "../gtk/gobject_ptr.h"

#include <libsoup/soup.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <unistd.h>

namespace framework {

namespace {

using gtkimpl::GPtr;

constexpr const char* kInsecure =
    "The configured updater endpoint must use a secure protocol like `https`.";
constexpr std::uint64_t kManifestLimit = 4u << 20;
constexpr std::uint64_t kPackageLimit = 2ull << 30; // memory bound against an endless body
constexpr std::size_t kKeptReleases = 8;

std::string scheme_of(const std::string& url) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return {};
  std::string s = url.substr(0, sep);
  for (char& c : s)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Plain HTTP only with the insecure-transport switch; packages are verified either way.
Result<void> check_transport(const std::string& url, bool insecure) {
  const std::string s = scheme_of(url);
  if (s == "https") return {};
  if (s == "http" && insecure) return {};
  if (!insecure || s.empty()) return error(kInsecure);
  return error("unsupported updater URL `" + url + "`");
}

using StartFn = std::function<void(std::optional<std::uint64_t> content_length)>;
using ChunkFn = std::function<void(const char* data, std::size_t size)>;

// One GET. The body goes to on_chunk piece by piece, but only for a 2xx answer; the
// status is returned either way. A session per request keeps it on this thread.
Result<unsigned> http_get(const std::string& url, const std::string& user_agent,
                          GCancellable* cancel, std::uint64_t limit, const StartFn& on_start,
                          const ChunkFn& on_chunk) {
  GPtr<SoupSession> session(soup_session_new_with_options(
      "user-agent", user_agent.c_str(), "timeout", 60u, "idle-timeout", 60u, nullptr));
  GPtr<SoupMessage> msg(soup_message_new("GET", url.c_str()));
  if (!msg) return error("invalid URL `" + url + "`");
  g_autoptr(GError) err = nullptr;
  GPtr<GInputStream> in(soup_session_send(session.get(), msg.get(), cancel, &err));
  if (!in) return error(url + ": " + (err ? err->message : "request failed"));
  const unsigned status = soup_message_get_status(msg.get());
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) return status;

  SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  on_start(length);

  std::vector<char> buf(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    gssize n = g_input_stream_read(in.get(), buf.data(), buf.size(), cancel, &err);
    if (n < 0) return error(url + ": " + (err ? err->message : "read failed"));
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return error(url + ": the answer is too large");
    on_chunk(buf.data(), static_cast<std::size_t>(n));
  }
  g_input_stream_close(in.get(), nullptr, nullptr);
  return status;
}

struct Pending {
  core::Release release;
  std::shared_ptr<const std::string> package; // set once downloaded and verified
};

// Shared with the jobs on the blocking pool, which may outlive the plugin's clean-up.
struct State {
  std::vector<std::string> endpoints;
  bool insecure = false;
  std::string pubkey;
  core::Version current;
  std::string current_text;
  std::vector<std::string> platform_keys;
  std::string appimage;
  std::vector<std::string> deb_command;
  std::string temp_dir;
  std::string user_agent;
  GPtr<GCancellable> cancel{g_cancellable_new()};
  std::atomic<bool> busy{false};

  std::mutex m;
  std::map<std::uint32_t, Pending> pending;
  std::uint32_t next_rid = 1;

  Result<Json> check();
  Result<void> run(const std::string& cmd, std::uint32_t rid, const std::optional<Channel>& ch);

private:
  Json offer(core::Release release);
  Result<std::shared_ptr<const std::string>> download(std::uint32_t rid,
                                                      const std::optional<Channel>& ch);
  Result<void> install(std::string_view package);
};

Result<Json> State::check() {
  if (endpoints.empty()) return error("no updater endpoints are configured");
  std::string last;
  for (const auto& url : endpoints) {
    std::string body;
    auto status = http_get(
        url, user_agent, cancel.get(), kManifestLimit, [](auto) {},
        [&](const char* p, std::size_t n) { body.append(p, n); });
    if (!status) {
      last = status.error();
      continue;
    }
    if (status.value() == SOUP_STATUS_NO_CONTENT) return Json(nullptr); // "nothing newer"
    if (!SOUP_STATUS_IS_SUCCESSFUL(status.value())) {
      last = url + ": status " + std::to_string(status.value());
      continue;
    }
    auto release = core::parse_latest_json(body, platform_keys);
    if (!release) {
      last = url + ": " + release.error();
      continue;
    }
    // The first endpoint with a valid manifest decides.
    if (core::compare_versions(release.value().version, current) <= 0) return Json(nullptr);
    return offer(std::move(release.value()));
  }
  return error("no update endpoint answered with a release: " + last);
}

Json State::offer(core::Release release) {
  std::lock_guard lock(m);
  const std::uint32_t rid = next_rid++;
  Json meta = Json::object();
  meta["rid"] = rid;
  meta["currentVersion"] = current_text;
  meta["version"] = release.version.text();
  meta["date"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
  meta["body"] = release.notes.empty() ? Json(nullptr) : Json(release.notes);
  meta["rawJson"] = release.raw;
  pending[rid] = Pending{std::move(release), nullptr};
  while (pending.size() > kKeptReleases)
    pending.erase(pending.begin());
  return meta;
}

Result<std::shared_ptr<const std::string>> State::download(std::uint32_t rid,
                                                           const std::optional<Channel>& ch) {
  core::ReleasePackage pkg;
  {
    std::lock_guard lock(m);
    auto it = pending.find(rid);
    if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
    pkg = it->second.release.package;
  }
  // Key and signature are read before anything is fetched: without them nothing installs.
  auto key = core::minisign::decode_public_key_setting(pubkey);
  if (!key) return error(key.error());
  auto sig = core::minisign::decode_signature_field(pkg.signature);
  if (!sig) return error(sig.error());
  if (auto t = check_transport(pkg.url, insecure); !t) return error(t.error());

  auto send = [&](const Json& message) {
    if (ch) ch->send(message);
  };
  auto bytes = std::make_shared<std::string>();
  auto status = http_get(
      pkg.url, user_agent, cancel.get(), kPackageLimit,
      [&](std::optional<std::uint64_t> length) {
        send({{"event", "Started"},
              {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
      },
      [&](const char* p, std::size_t n) {
        bytes->append(p, n);
        send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      });
  if (!status) return error(status.error());
  if (!SOUP_STATUS_IS_SUCCESSFUL(status.value()))
    return error("Download request failed with status: " + std::to_string(status.value()));
  send({{"event", "Finished"}});

  if (auto ok = core::minisign::verify(key.value(), sig.value(), *bytes); !ok)
    return error(ok.error());
  return std::shared_ptr<const std::string>(std::move(bytes));
}

Result<void> State::install(std::string_view package) {
  const core::PackageKind kind = core::package_kind(package);
  // A copy installed from a .deb takes a .deb; an AppImage replaces itself.
  if (!appimage.empty()) {
    if (kind != core::PackageKind::AppImage) return error(core::kBadFormat);
    return core::replace_appimage(appimage, package);
  }
  if (kind != core::PackageKind::Deb) return error(core::kBadFormat);
  return core::install_deb(deb_command, temp_dir, package);
}

Result<void> State::run(const std::string& cmd, std::uint32_t rid,
                        const std::optional<Channel>& ch) {
  if (busy.exchange(true)) return error("an update is already being downloaded or installed");
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{busy};

  if (cmd == "install") {
    std::shared_ptr<const std::string> package;
    {
      std::lock_guard lock(m);
      auto it = pending.find(rid);
      if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
      package = it->second.package;
    }
    if (!package) return error("the update has not been downloaded");
    return install(*package);
  }
  auto package = download(rid, ch);
  if (!package) return error(package.error());
  if (cmd == "download") {
    std::lock_guard lock(m);
    auto it = pending.find(rid);
    if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
    it->second.package = package.value();
    return {};
  }
  return install(*package.value());
}

class UpdaterPlugin final : public Plugin {
public:
  explicit UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}
  std::string name() const override { return "updater"; }

  Result<void> init(AppHandle& app, const Json& settings) override {
    app_ = &app;
    auto st = std::make_shared<State>();
    if (!settings.is_null() && !settings.is_object())
      return error("invalid updater settings: expected an object");
    if (settings.is_object()) {
      if (auto it = settings.find("dangerousInsecureTransportProtocol"); it != settings.end()) {
        if (!it->is_boolean())
          return error(
              "invalid updater settings: `dangerousInsecureTransportProtocol` must be a boolean");
        st->insecure = it->get<bool>();
      }
      if (auto it = settings.find("endpoints"); it != settings.end()) {
        if (!it->is_array()) return error("invalid updater settings: `endpoints` must be a list");
        for (const auto& e : *it) {
          if (!e.is_string()) return error("invalid updater settings: endpoints must be URLs");
          st->endpoints.push_back(e.get<std::string>());
        }
      }
      if (auto it = settings.find("pubkey"); it != settings.end()) {
        if (!it->is_string()) return error("invalid updater settings: `pubkey` must be a string");
        st->pubkey = it->get<std::string>();
      }
    }
    for (const auto& url : st->endpoints)
      if (auto ok = check_transport(url, st->insecure); !ok) return ok;

    const AppConfig& config = app.config();
    auto current = core::parse_version(config.version);
    if (!current) return error("the application's " + current.error());
    st->current = std::move(current.value());
    st->current_text = config.version;

    if (options_.appimage)
      st->appimage = *options_.appimage;
    else if (const char* a = std::getenv("APPIMAGE"))
      st->appimage = a;
    st->platform_keys =
        core::platform_keys(core::build_arch(), st->appimage.empty() ? "deb" : "appimage");
    st->deb_command = options_.deb_command.empty() ? core::default_deb_command(geteuid() == 0)
                                                   : options_.deb_command;
    st->temp_dir = options_.temp_dir;
    if (st->temp_dir.empty()) {
      const char* t = std::getenv("TMPDIR");
      st->temp_dir = (t && *t) ? t : "/tmp";
    }
    st->user_agent = (config.identifier.empty() ? std::string("updater") : config.identifier) +
                     "/" + config.version;
    state_ = std::move(st);
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (!state_) return false;
    if (cmd == "check") {
      app_->runtime().spawn_blocking([st = state_, inv] {
        auto r = st->check();
        if (r)
          inv.resolve(std::move(r.value()));
        else
          inv.reject(r.error());
      });
      return true;
    }
    if (cmd == "download_and_install" || cmd == "download" || cmd == "install") {
      auto rid = args::u32(inv, "rid");
      if (!rid) return inv.reject(rid.error()), true;
      std::optional<Channel> channel = inv.channel("onEvent");
      app_->runtime().spawn_blocking([st = state_, inv, cmd, rid = rid.value(), channel] {
        auto r = st->run(cmd, rid, channel);
        if (r)
          inv.resolve(nullptr);
        else
          inv.reject(r.error());
      });
      return true;
    }
    return false;
  }

  void cleanup() override {
    if (state_) g_cancellable_cancel(state_->cancel.get());
  }

private:
  UpdaterOptions options_;
  AppHandle* app_ = nullptr;
  std::shared_ptr<State> state_;
};

} // namespace

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}
std::unique_ptr<Plugin> updater_plugin() {
  return updater_plugin(UpdaterOptions{});
}

} // namespace framework

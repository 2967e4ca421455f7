// Signed self-update: asks the configured endpoints in order for the newest release,
// downloads its package into a private file with progress on the caller's channel,
// verifies it against the configured minisign key (and that the signature names the
// version on offer) and installs it. Every exchange is bounded in time and size. Network
// work runs on the blocking pool.
#include "framework/updater.h"
#include "framework/plugins.h"

#include "../core/latest_json.h"
#include "../core/minisign.h"
#include "../core/semver.h"
#include "../core/update_install.h"
#include "../core/xdg.h"
#include "../gtk/gobject_ptr.h"

#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace framework {

namespace {

using gtkimpl::GPtr;

constexpr const char* kInsecure =
    "The configured updater endpoint must use a secure protocol like `https`.";
// 4 << 20 is 4194304 bytes, or 4 MiB. It bounds the manifest text held in memory; packages have
// their own cap in State.
constexpr std::uint64_t kManifestLimit = 4u << 20;
// Each successful offer adds an entry to State::pending; beyond this number the oldest is dropped
// along with its downloaded package.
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
  // Without the switch, every scheme but https gets the same message. With it, http passes, ftp is
  // reported as unsupported, and a URL with no scheme still gets the first message.
  const std::string s = scheme_of(url);
  if (s == "https") return {};
  if (s == "http" && insecure) return {};
  if (!insecure || s.empty()) return error(kInsecure);
  return error("unsupported updater URL `" + url + "`");
}

using Limits = UpdaterOptions::Limits;
using StartFn = std::function<Result<void>(std::optional<std::uint64_t> content_length)>;
using ChunkFn = std::function<Result<void>(const char* data, std::size_t size)>;

// Rounds to tenths and drops a zero fraction: 1500 ms gives 15 tenths and "1.5 s", 30000 ms gives
// "30 s", and 960 ms rounds up to "1 s".
std::string seconds_text(std::chrono::milliseconds ms) {
  const auto tenths = (ms.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

// Cancels one exchange when its deadline passes or when no data has arrived for its stall
// time (the wait for the answer's head counts as a stall), and when the plugin's own
// cancellable fires. libsoup's own timeout is per read only and cannot stop a trickle.
class Watchdog {
public:
  // None also covers a cancel from the parent, so http_get then reports the library's own error
  // instead of a timeout.
  enum class Fired { None, Deadline, Stall };

  Watchdog(GCancellable* parent, Limits limits) : limits_(limits) {
    start_ = Clock::now();
    last_.store(start_.time_since_epoch().count());
    // If the parent is already cancelled, the callback runs right here and the exchange starts out
    // cancelled. The handler gets a raw pointer to cancel_, which is why the destructor must
    // disconnect it.
    handler_ = g_cancellable_connect(parent, G_CALLBACK(+[](GCancellable*, gpointer child) {
                                       g_cancellable_cancel(static_cast<GCancellable*>(child));
                                     }),
                                     cancel_.get(), nullptr);
    parent_ = parent;
    // Started last, since watch() reads the times set above.
    thread_ = std::thread([this] { watch(); });
  }
  ~Watchdog() {
    {
      // done_ is set under the lock so the thread cannot miss it between its test and its wait;
      // otherwise the join could last until the next timeout.
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // Has to happen while cancel_ still exists. The disconnect also waits for a callback that is
    // running in another thread.
    if (handler_) g_cancellable_disconnect(parent_, handler_);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  GCancellable* cancellable() const { return cancel_.get(); }
  // Called by the reading thread once the head has arrived and after each block of data. It does
  // not wake the watching thread, which finds the new time when it next wakes.
  void progress() {
    answered_ = true;
    last_.store(Clock::now().time_since_epoch().count());
  }
  Fired fired() const { return fired_.load(); }

  // Meaningful only after fired() has returned something other than None. answered_ separates a
  // server that never replied from one that fell silent partway.
  std::string why() const {
    if (fired() == Fired::Deadline)
      return "the update server did not finish within " + seconds_text(limits_.deadline);
    if (!answered_) return "the update server did not answer within " + seconds_text(limits_.stall);
    return "the update server sent nothing for " + seconds_text(limits_.stall);
  }

private:
  using Clock = std::chrono::steady_clock;

  void watch() {
    std::unique_lock lock(m_);
    const auto deadline = start_ + limits_.deadline;
    while (!done_) {
      // Worked out anew on each turn because progress() moves it. With a stall time of 30 s and
      // data at second 20, the thread wakes at 30, sees the stall moved to 50 and waits again.
      const auto stall_at = Clock::time_point(Clock::duration(last_.load())) + limits_.stall;
      const auto now = Clock::now();
      Fired f = now >= deadline ? Fired::Deadline : now >= stall_at ? Fired::Stall : Fired::None;
      if (f != Fired::None) {
        // Set before the cancel, so the reading thread finds the reason as soon as its call
        // returns with an error.
        fired_ = f;
        g_cancellable_cancel(cancel_.get());
        return;
      }
      // Sleeps until the nearer of the two limits. An early or spurious wake-up does no harm,
      // since the loop tests everything again.
      cv_.wait_until(lock, std::min(deadline, stall_at));
    }
  }

  Limits limits_;
  Clock::time_point start_;
  std::atomic<Clock::rep> last_{0};
  std::atomic<Fired> fired_{Fired::None};
  std::atomic<bool> answered_{false};
  GPtr<GCancellable> cancel_{g_cancellable_new()};
  GCancellable* parent_ = nullptr;
  gulong handler_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// One GET within its limits. The body goes to on_chunk piece by piece, but only for a 2xx
// answer, and never more than limit bytes (nor more than an announced length); the status
// is returned either way. A session per request keeps it on this thread.
Result<unsigned> http_get(const std::string& url, const std::string& user_agent,
                          GCancellable* cancel, Limits limits, std::uint64_t limit,
                          const StartFn& on_start, const ChunkFn& on_chunk) {
  // libsoup's per-read timeout only backs up the watchdog, which reports first.
  const auto backup = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(limits.stall).count() + 5);
  // The backup timeout is the stall time in whole seconds plus 5, so 30 s gives 35. The watchdog
  // therefore fires first and its clearer message is the one reported.
  GPtr<SoupSession> session(soup_session_new_with_options(
      "user-agent", user_agent.c_str(), "timeout", backup, "idle-timeout", backup, nullptr));
  GPtr<SoupMessage> msg(soup_message_new("GET", url.c_str()));
  if (!msg) return error("invalid URL `" + url + "`");
  Watchdog dog(cancel, limits);
  // A cancel by the watchdog reaches libsoup as an ordinary cancellation, so its reason is asked
  // for first. The GError stays with the g_autoptr below.
  auto failed = [&](GError* err, const char* fallback) {
    if (dog.fired() != Watchdog::Fired::None) return error(url + ": " + dog.why());
    return error(url + ": " + (err ? err->message : fallback));
  };
  g_autoptr(GError) err = nullptr;
  GPtr<GInputStream> in(soup_session_send(session.get(), msg.get(), dog.cancellable(), &err));
  if (!in) return failed(err, "request failed");
  dog.progress();
  const unsigned status = soup_message_get_status(msg.get());
  // A refusal is not an error at this level: the callbacks are not called and the caller must test
  // the status itself.
  if (!SOUP_STATUS_IS_SUCCESSFUL(status)) return status;

  SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
  // Stays empty when the server announces no length, as with a chunked answer. The running total
  // is then the only size check.
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  // An announced length over the limit fails before on_start, so the caller creates no progress
  // report for it.
  if (length && *length > limit)
    return error(url + ": the answer is larger than the limit of " + std::to_string(limit) +
                 " bytes");
  if (auto ok = on_start(length); !ok) return error(ok.error());

  std::vector<char> buf(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    gssize n = g_input_stream_read(in.get(), buf.data(), buf.size(), dog.cancellable(), &err);
    if (n < 0) return failed(err, "read failed");
    if (n == 0) break;
    dog.progress();
    // Tested before the block is passed on, so on_chunk never sees data beyond the limit. An
    // answer of exactly limit bytes is accepted.
    total += static_cast<std::uint64_t>(n);
    if (total > limit)
      return error(url + ": the answer is larger than the limit of " + std::to_string(limit) +
                   " bytes");
    if (auto ok = on_chunk(buf.data(), static_cast<std::size_t>(n)); !ok) return error(ok.error());
  }
  // Catches a connection that closed early but looked like a normal end of data.
  if (length && total != *length) return error(url + ": the answer ended before its length");
  g_input_stream_close(in.get(), nullptr, nullptr);
  return status;
}

// One offered release, stored under the rid the page was given. A null package means that
// `install` has nothing to work with yet.
struct Pending {
  core::Release release;
  std::shared_ptr<const core::PackageFile> package; // set once downloaded and verified
};

// Shared with the jobs on the blocking pool, which may outlive the plugin's clean-up.
struct State {
  // Everything up to package_cap is filled by UpdaterPlugin::init before the state is shared and
  // only read afterwards, so it needs no lock.
  std::vector<std::string> endpoints;
  bool insecure = false;
  std::string pubkey;
  core::Version current;
  std::string current_text;
  std::vector<std::string> platform_keys;
  std::string appimage;
  std::vector<std::string> deb_command;
  std::string download_dir;
  std::string user_agent;
  Limits manifest_limits{};
  Limits download_limits{};
  std::uint64_t package_cap = 0;
  GPtr<GCancellable> cancel{g_cancellable_new()};
  // Held for the length of one run(); check() does not look at it and may overlap a download.
  std::atomic<bool> busy{false};

  // Guards pending and next_rid. It is held for short look-ups only, never across network or
  // install work.
  std::mutex m;
  std::map<std::uint32_t, Pending> pending;
  std::uint32_t next_rid = 1;

  Result<Json> check();
  Result<void> run(const std::string& cmd, std::uint32_t rid, const std::optional<Channel>& ch);

private:
  Json offer(core::Release release);
  Result<std::shared_ptr<const core::PackageFile>> download(std::uint32_t rid,
                                                            const std::optional<Channel>& ch);
  Result<void> install(const core::PackageFile& package);
};

Result<Json> State::check() {
  if (endpoints.empty()) return error("no updater endpoints are configured");
  std::string last;
  // A failed request, a bad status or an unreadable manifest moves on to the next endpoint, and
  // only the last such reason is kept for the final error.
  for (const auto& url : endpoints) {
    std::string body;
    auto status = http_get(
        url, user_agent, cancel.get(), manifest_limits, kManifestLimit,
        [](auto) -> Result<void> { return {}; },
        [&](const char* p, std::size_t n) -> Result<void> {
          body.append(p, n);
          return {};
        });
    if (!status) {
      last = status.error();
      continue;
    }
    // Ends the search with a null answer, which the page reads as no update; later endpoints are
    // not asked.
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
  // Ids count up from 1 and are not reused when an entry is dropped, so an old rid cannot come to
  // mean a different release.
  const std::uint32_t rid = next_rid++;
  Json meta = Json::object();
  meta["rid"] = rid;
  meta["currentVersion"] = current_text;
  meta["version"] = release.version.text();
  meta["date"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
  meta["body"] = release.notes.empty() ? Json(nullptr) : Json(release.notes);
  meta["rawJson"] = release.raw;
  // The release is moved from here, so the fields of meta must be filled before this line.
  pending[rid] = Pending{std::move(release), nullptr};
  // The map is ordered by rid, so begin() is the oldest offer. The ninth offer, rid 9, drops rid
  // 1, and a later call with rid 1 fails as not pending.
  while (pending.size() > kKeptReleases)
    pending.erase(pending.begin());
  return meta;
}

// The signed trusted comment binds the package to its version: an older, genuinely signed
// package served under a newer version number would otherwise install (a rollback).
Result<void> check_signed_version(const core::minisign::Signature& sig,
                                  const core::Version& offered, const core::Version& current) {
  // Reads a field of the trusted comment, so it proves something only after verify_trusted_comment
  // has passed; download() keeps that order.
  auto named = core::minisign::comment_field(sig.trusted_comment, "version");
  if (!named) return error(core::kVersionNotSigned);
  auto signed_version = core::parse_version(*named);
  // The signed version must match the offer exactly as text and be newer than the running one.
  // With 1.2.0 running and 1.4.0 offered, a comment naming 1.3.0 is refused, and so is one naming
  // 1.4.0 once 1.4.0 is installed.
  if (!signed_version || signed_version.value().text() != offered.text() ||
      core::compare_versions(signed_version.value(), current) <= 0)
    return error(core::kVersionNotSigned);
  return {};
}

// Returns a package only after its whole content has passed the signature check. It does not store
// the result; run() decides whether to keep or install it.
Result<std::shared_ptr<const core::PackageFile>> State::download(std::uint32_t rid,
                                                                 const std::optional<Channel>& ch) {
  core::Release release;
  {
    std::lock_guard lock(m);
    auto it = pending.find(rid);
    if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
    // Copied so the lock is free during the transfer, and so that a check() which drops this entry
    // meanwhile cannot pull the data away.
    release = it->second.release;
  }
  const core::ReleasePackage& pkg = release.package;
  // Key, signature and the version it names are checked before anything is fetched.
  auto key = core::minisign::decode_public_key_setting(pubkey);
  if (!key) return error(key.error());
  auto sig = core::minisign::decode_signature_field(pkg.signature);
  if (!sig) return error(sig.error());
  if (auto ok = core::minisign::verify_trusted_comment(key.value(), sig.value()); !ok)
    return error(ok.error());
  if (auto ok = check_signed_version(sig.value(), release.version, current); !ok)
    return error(ok.error());
  // The package URL comes from the manifest, not from the settings, so the test made on the
  // endpoints in init does not cover it.
  if (auto t = check_transport(pkg.url, insecure); !t) return error(t.error());

  auto file = core::PackageFile::create(download_dir);
  if (!file) return error(file.error());
  core::PackageFile& out = *file.value();

  auto send = [&](const Json& message) {
    // The channel is optional; without one the download runs the same but reports nothing.
    if (ch) ch->send(message);
  };
  auto status = http_get(
      pkg.url, user_agent, cancel.get(), download_limits, package_cap,
      [&](std::optional<std::uint64_t> length) -> Result<void> {
        send({{"event", "Started"},
              {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        return {};
      },
      [&](const char* p, std::size_t n) -> Result<void> {
        // A failed write, for instance on a full disk, ends the transfer through http_get.
        // Progress is sent only for bytes already written.
        if (auto ok = out.append(p, n); !ok) return ok;
        send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
        return {};
      });
  if (!status) return error(status.error());
  // For such an answer http_get succeeds without writing anything, so the file is still empty and
  // must not go on to verification.
  if (!SOUP_STATUS_IS_SUCCESSFUL(status.value()))
    return error("Download request failed with status: " + std::to_string(status.value()));
  // Tells the page that the transfer is over, not that the package is good. The signature check
  // follows and can still reject the call.
  send({{"event", "Finished"}});

  // Works on the open descriptor that the data was written to, and install() later reads through
  // the same package object instead of looking the file up by path.
  if (auto ok = core::minisign::verify_file(key.value(), sig.value(), out.fd()); !ok)
    return error(ok.error());
  // Shared so that an entry in pending and a running install can both hold the package; it is
  // released with the last of them.
  return std::shared_ptr<const core::PackageFile>(std::move(file.value()));
}

Result<void> State::install(const core::PackageFile& package) {
  // The kind is judged from the file that was downloaded, not from the URL or the manifest, and
  // must fit the way this copy was installed.
  const core::PackageKind kind = core::package_kind(package.fd());
  // A copy installed from a .deb takes a .deb; an AppImage replaces itself.
  if (!appimage.empty()) {
    if (kind != core::PackageKind::AppImage) return error(core::kBadFormat);
    return core::replace_appimage(appimage, package.fd());
  }
  if (kind != core::PackageKind::Deb) return error(core::kBadFormat);
  return core::install_deb(deb_command, download_dir, package.fd());
}

// Runs `download`, `install` or both in one go, on a pool thread. Errors come back as the result
// and handle() turns them into a rejection.
Result<void> State::run(const std::string& cmd, std::uint32_t rid,
                        const std::optional<Channel>& ch) {
  // exchange sets the flag and returns its old value in one step, so of two calls arriving
  // together just one goes on. The other is refused, not queued.
  if (busy.exchange(true)) return error("an update is already being downloaded or installed");
  // Clears the flag on each way out, including the early error returns. It is created after the
  // test, so a refused call does not clear the flag of the running one.
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{busy};

  if (cmd == "install") {
    // This extra reference keeps the package alive through the install even if a newer check drops
    // its entry from pending.
    std::shared_ptr<const core::PackageFile> package;
    {
      std::lock_guard lock(m);
      auto it = pending.find(rid);
      if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
      package = it->second.package;
    }
    if (!package) return error("the update has not been downloaded");
    auto done = install(*package);
    // After a success the stored package is let go, so a second `install` with this rid fails as
    // not downloaded. After a failure it stays and can be tried again without another download.
    if (done) {
      std::lock_guard lock(m);
      if (auto it = pending.find(rid); it != pending.end()) it->second.package.reset();
    }
    return done;
  }
  auto package = download(rid, ch);
  if (!package) return error(package.error());
  if (cmd == "download") {
    std::lock_guard lock(m);
    // Looked up again because the lock was free during the transfer. If newer offers have pushed
    // this rid out, the finished package is discarded with an error.
    auto it = pending.find(rid);
    if (it == pending.end()) return error("no pending update with id " + std::to_string(rid));
    it->second.package = package.value();
    return {};
  }
  // `download_and_install` uses the package directly and never puts it into pending.
  return install(*package.value());
}

class UpdaterPlugin final : public Plugin {
public:
  explicit UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}
  std::string name() const override { return "updater"; }

  // Fills a fresh State and publishes it in state_ only at the end. After an error state_ stays
  // null and handle() claims no command.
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
    // Done after all settings are read, because the insecure switch decides the outcome. A single
    // bad endpoint fails the whole init.
    for (const auto& url : st->endpoints)
      if (auto ok = check_transport(url, st->insecure); !ok) return ok;

    const AppConfig& config = app.config();
    auto current = core::parse_version(config.version);
    if (!current) return error("the application's " + current.error());
    st->current = std::move(current.value());
    st->current_text = config.version;

    // The option wins over the environment, and a set but empty one selects the .deb path even
    // when APPIMAGE is present. From here on, an empty appimage means a .deb installation.
    if (options_.appimage)
      st->appimage = *options_.appimage;
    else if (const char* a = std::getenv("APPIMAGE"))
      st->appimage = a;
    st->platform_keys =
        core::platform_keys(core::build_arch(), st->appimage.empty() ? "deb" : "appimage");
    // Whether the process runs as root decides the default command, unless the options name one.
    st->deb_command = options_.deb_command.empty() ? core::default_deb_command(geteuid() == 0)
                                                   : options_.deb_command;
    st->download_dir = options_.download_dir;
    // Example: with identifier com.example.app this is the user's data folder followed by
    // /com.example.app/updates.
    if (st->download_dir.empty())
      st->download_dir = xdg::data_home() + "/" +
                         (config.identifier.empty() ? std::string("updater") : config.identifier) +
                         "/updates";
    st->manifest_limits = options_.manifest_limits;
    st->download_limits = options_.download_limits;
    st->package_cap = options_.package_cap;
    st->user_agent = (config.identifier.empty() ? std::string("updater") : config.identifier) +
                     "/" + config.version;
    state_ = std::move(st);
    return {};
  }

  bool handle(const std::string& cmd, const Invocation& inv) override {
    if (!state_) return false;
    if (cmd == "check") {
      // The job holds its own references to the state and the invocation, so it can finish after
      // this call has returned or the plugin is gone. handle() returns true at once and the answer
      // comes from the pool thread.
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
      // Arguments and channel are read here, before the job starts, so a missing or malformed rid
      // is rejected without using a pool thread.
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

  // Does not wait for running jobs: their transfers are cancelled and they end with an error,
  // while an install already under way is not stopped. The cancellable is not reset, so exchanges
  // started later fail at once.
  void cleanup() override {
    if (state_) g_cancellable_cancel(state_->cancel.get());
  }

private:
  UpdaterOptions options_;
  AppHandle* app_ = nullptr;
  // Null until init has succeeded. Jobs copy the pointer, so the State lives until the last of
  // them is done.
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

// The updater plugin end to end against HTTP servers on 127.0.0.1: endpoint order and
// fallback, version judgement, download progress on the channel, verification, and
// installation into temporary folders (an AppImage that replaces itself, a .deb through
// dpkg into a throwaway root).
#include "framework/ipc.h"
#include "framework/plugins.h"
#include "framework/updater.h"
#include "updater_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using framework::Json;
using namespace updater_test;

namespace {

// The messages are spelled out here instead of taken from the core's constants, so a change to the
// text that callers receive fails these tests.
constexpr const char* kWrongKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kBadSignature = "The signature verification failed";
// In English: the package's signature does not confirm the offered version.
constexpr const char* kVersionNotSigned = "Подпись пакета не подтверждает предложенную версию";

// --- a small HTTP/1.1 server, a thread per connection, honest or hostile ---

enum class Mode {
  Whole,           // the body with its length (or chunked)
  Trickle,         // announces a large body, then one byte every kTrickle
  TrickleHead,     // the head itself, one byte every kTrickle
  SilentAfterHead, // the head with the body's length, then nothing
  Silent,          // reads the request and never answers
  Endless,         // a chunked body that never ends
  Short,           // announces the body's length, sends half of it and closes
  Oversized,       // announces `announced` bytes
};

// Shorter than the 1 s of silence that short_limits allows, so a trickling body never counts as
// silent and only the overall deadline can end it.
constexpr auto kTrickle = std::chrono::milliseconds(300);

// The tests fill this by position, as status, body, chunked, mode and announced, so the order of
// the fields must not change.
struct Route {
  int status = 200;
  std::string body;
  bool chunked = false; // no Content-Length
  Mode mode = Mode::Whole;
  // Read only in the Oversized mode.
  std::uint64_t announced = 0;
};

// One thread accepts connections and starts a further thread for each of them. The routes, the
// request log and the list of threads are shared under m_, while stop_ is polled without it so
// that waiting loops notice the shutdown.
class LocalServer {
public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back for
  // url(). The accepting thread starts last, when the socket is listening and the port is known.
  LocalServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "test server did not start";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  // The accepting thread is joined first, so no connection can be added after the list is taken.
  // The connection threads are joined without holding m_, because serve() locks it and would
  // otherwise wait for ever. The listening socket is closed once nobody polls it.
  ~LocalServer() {
    stop_ = true;
    thread_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard lock(m_);
      conns.swap(conns_);
    }
    for (auto& t : conns)
      t.join();
    close(fd_);
  }

  // Replaces an earlier answer for the same path, which lets a test change the server's behaviour
  // between its cases.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(m_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, since connection threads may still be adding to the log.
  std::vector<std::string> requests() const {
    std::lock_guard lock(m_);
    return requests_;
  }

  // A loopback URL where nothing listens.
  static std::string closed_url(const std::string& path) {
    // Binds a socket to obtain an unused port and closes it without ever listening, so a
    // connection to the returned address is refused.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + path;
  }

private:
  void loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits for this loop to see stop_.
      if (poll(&p, 1, 50) <= 0) continue;
      // Close-on-exec keeps the connection out of programs that are started meanwhile, such as
      // dpkg. An inherited copy would hold it open after close().
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(m_);
      // The thread closes its own socket but stays in conns_ until the destructor joins it.
      conns_.emplace_back([this, c] {
        serve(c);
        close(c);
      });
    }
  }

  // False once the client has gone or the server stops.
  bool send_all(int c, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      // Checked before each attempt. Together with the send time-out set in serve(), this keeps a
      // client that has stopped reading from blocking the shutdown.
      if (stop_) return false;
      // MSG_NOSIGNAL turns a send to a departed client into an error; without it SIGPIPE would end
      // the whole test process. A send may take only part of the data, hence the loop.
      ssize_t n = send(c, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue; // the send time-out ticks
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Holds the connection open, saying nothing, until the client closes it.
  void wait_for_close(int c) {
    // Anything the client still sends is read and dropped; a result of 0 or less means it has
    // closed the connection or the connection failed.
    char buf[256];
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      if (recv(c, buf, sizeof buf, 0) <= 0) return;
    }
  }

  void serve(int c) {
    // A client that connects but sends no complete request gives up its thread after 5 s without
    // data.
    timeval tv{5, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // 200000 microseconds, so a blocked send returns five times a second and send_all can look at
    // stop_.
    timeval send_tv{0, 200000};
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &send_tv, sizeof send_tv);
    std::string req;
    char buf[4096];
    // The request may arrive in pieces; the blank line ends its head.
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    // The path lies between the first two spaces. In "GET /pkg HTTP/1.1" these are at 3 and 8, so
    // four characters are taken from position 4.
    auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
    const std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    // The answer for a path without a route, which the failed-download test relies on.
    Route r{404, "not found"};
    {
      std::lock_guard lock(m_);
      requests_.push_back(path);
      // Copied under the lock, so route() may replace the entry while this answer is still being
      // sent.
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    // Each connection serves one request. The head is left without its closing blank line, because
    // the branches below add different length headers first.
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    auto with_length = [&](std::uint64_t n) {
      return head + "Content-Length: " + std::to_string(n) + "\r\n\r\n";
    };
    switch (r.mode) {
    case Mode::Whole:
      break;
    case Mode::Trickle:
      // Announces far more than can arrive at this pace. The route's body comes first and is
      // followed by spaces, so even a complete JSON text at the start does not complete the
      // answer.
      if (!send_all(c, with_length(1000000))) return;
      for (std::size_t i = 0; !stop_; ++i) {
        if (!send_all(c, std::string(1, i < r.body.size() ? r.body[i] : ' '))) return;
        std::this_thread::sleep_for(kTrickle);
      }
      return;
    case Mode::TrickleHead: {
      // The status line alone has 16 bytes and so takes about 4.8 s, well beyond the limits the
      // tests set.
      const std::string whole = with_length(r.body.size()) + r.body;
      for (char ch : whole) {
        if (!send_all(c, std::string(1, ch))) return;
        std::this_thread::sleep_for(kTrickle);
      }
      return;
    }
    case Mode::SilentAfterHead:
      // The body's size is announced but the body is never sent. The route needs a non-empty body,
      // since an answer of length 0 would be complete with its head.
      if (send_all(c, with_length(r.body.size()))) wait_for_close(c);
      return;
    case Mode::Silent:
      return wait_for_close(c);
    case Mode::Endless: {
      if (!send_all(c, head + "Transfer-Encoding: chunked\r\n\r\n")) return;
      // One piece, made once: the server's own allocations stay out of the measurement.
      char size[32];
      // Chunk sizes are written in hexadecimal: 64 * 1024 gives "10000".
      snprintf(size, sizeof size, "%x\r\n", 64 * 1024);
      const std::string piece = size + std::string(64 * 1024, 'x') + "\r\n";
      // Ends only when the client hangs up or the server stops, because the closing chunk of
      // length zero is never sent.
      while (send_all(c, piece)) {
      }
      return;
    }
    case Mode::Short:
      // The return leads to close() in the connection's thread, so the client sees the end of the
      // connection after half of the announced length.
      send_all(c, with_length(r.body.size()) + r.body.substr(0, r.body.size() / 2));
      return;
    case Mode::Oversized:
      // Sends the announced length and then waits, so the client has to decide from the header
      // alone.
      if (send_all(c, with_length(r.announced) + r.body)) wait_for_close(c);
      return;
    }
    // Only the Whole mode gets this far. A 204 answer has no body, so it is sent without a length
    // or chunks.
    if (r.status == 204) {
      send_all(c, head + "\r\n");
      return;
    }
    if (!r.chunked) {
      send_all(c, with_length(r.body.size()) + r.body);
      return;
    }
    if (!send_all(c, head + "Transfer-Encoding: chunked\r\n\r\n")) return;
    // Cuts the body into chunks of at most 10000 bytes, whose size line is then "2710". The test
    // AppImage of a little over 300000 bytes goes out in 31 chunks.
    for (std::size_t at = 0; at < r.body.size(); at += 10000) {
      std::string piece = r.body.substr(at, 10000);
      char size[32];
      snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!send_all(c, size + piece + "\r\n")) return;
    }
    // The chunk of length zero marks the end; without it the client would have to treat the body
    // as incomplete.
    send_all(c, "0\r\n\r\n");
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the accepting thread and the connection threads read it without holding m_.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards conns_, routes_ and requests_; mutable so that the const requests() can lock it.
  mutable std::mutex m_;
  std::vector<std::thread> conns_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
};

// Resident memory of this process, sampled while something runs: the peak over the run,
// less the level before it.
class RssWatch {
public:
  // peak_ starts from base_, which works because base_ is declared first and so initialised first.
  // The level is taken before the sampling thread exists.
  RssWatch() : base_(rss()), peak_(base_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // Only this thread writes peak_, so the separate load and store cannot lose another
        // thread's value.
        peak_ = std::max(peak_.load(), rss());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RssWatch() { stop(); }
  // Sampling ends before the peak is read. Without growth the result is 0, since the unsigned
  // subtraction must not wrap around.
  std::uint64_t growth() {
    stop();
    return peak_ > base_ ? peak_ - base_ : 0;
  }

private:
  // statm counts in pages and its second number is the resident part. With pages of 4096 bytes,
  // 1000 resident pages give 4096000 bytes.
  static std::uint64_t rss() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  // Runs from growth() and again from the destructor. The exchange lets only the first call join,
  // as joining a thread twice throws.
  void stop() {
    if (stop_.exchange(true)) return;
    thread_.join();
  }
  std::uint64_t base_;
  std::atomic<std::uint64_t> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- the plugin's surroundings ---

class FakeApp : public framework::AppHandle {
public:
  // The tests judge offered versions against this 1.0.3, so changing it changes which releases
  // count as newer.
  FakeApp() {
    config_.product_name = "Probe";
    config_.version = "1.0.3";
    config_.identifier = "com.example.probe";
  }
  const framework::AppConfig& config() const override { return config_; }
  framework::Runtime& runtime() override { return runtime_; }
  const std::vector<std::string>& args() const override { return args_; }
  // Runs the function at once on the calling thread. Together with on_main_thread() this spares
  // the tests a main loop, but fn may run on a worker thread.
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool on_main_thread() const override { return true; }
  void exit(int) override {}
  framework::Window* window(std::string_view) override { return nullptr; }
  std::vector<framework::Window*> windows() override { return {}; }
  framework::Result<framework::Window*> create_window(const framework::WindowConfig&) override {
    return framework::error("no windows here");
  }
  framework::Plugin* plugin(std::string_view) override { return nullptr; }
  framework::Result<framework::TrayIcon*> create_tray(framework::TrayConfig) override {
    return framework::error("no tray here");
  }
  framework::TrayIcon* tray_by_id(std::string_view) override { return nullptr; }
  void emit(const std::string&, const Json&) override {}
  void emit_to(const std::string&, const std::string&, const Json&) override {}

private:
  framework::AppConfig config_;
  framework::Runtime runtime_{2};
  std::vector<std::string> args_{"/usr/bin/probe"};
};

// One call's answer, and what its channel delivered before it.
struct Answer {
  bool ok = false;
  // The result when ok is true, otherwise the error text.
  Json value;
  std::vector<Json> events;
  // A successful call yields "(resolved)", so comparing it with an expected error fails with a
  // readable message.
  std::string error() const { return ok ? "(resolved)" : value.get<std::string>(); }
};

// Receives what the plugin delivers, possibly from another thread, keeps it in order of arrival
// and wakes the call() that waits for it.
struct Collector : framework::DeliverySink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Json> items;
  void push(std::string item) override {
    std::lock_guard lock(m);
    items.push_back(Json::parse(item));
    cv.notify_all();
  }
};

// The two ids differ, so a message that carries the wrong one of them is noticed in call().
constexpr std::uint32_t kChannelId = 5;
constexpr std::uint64_t kCallId = 9;

// Like the router: a call with a channel is answered through the delivery queue.
Answer call(framework::Plugin& plugin, const std::string& cmd, Json args, bool channel = false) {
  // Shared ownership lets a late delivery still find its sink, even if call() has already given up
  // waiting.
  auto sink = std::make_shared<Collector>();
  auto st = std::make_shared<framework::CallState>();
  st->command = "plugin:updater|" + cmd;
  st->window_label = st->webview_label = "main";
  st->call_id = kCallId;
  st->sink = sink;
  if (channel) {
    // The argument takes the form of a channel reference, and queued makes the answer itself
    // arrive through the sink behind the channel's messages.
    args["onEvent"] = "__CHANNEL__:" + std::to_string(kChannelId);
    st->queued = true;
  }
  st->args = std::move(args);
  // A direct reply is wrapped with the tag -1, so it goes into the same list as queued items and
  // can be told apart from them.
  st->reply = [sink](framework::Json r) { sink->push("[-1,0," + framework::to_text(r) + "]"); };
  EXPECT_TRUE(plugin.handle(cmd, framework::Invocation(st)));
  // Gives up the test's own reference, so from here on the call state lives only as long as the
  // plugin's side holds it.
  st.reset();

  std::unique_lock lock(sink->m);
  // Items start with a tag: 0 marks a channel message, anything else the answer, which has to come
  // last.
  auto final_item = [&] { return !sink->items.empty() && sink->items.back()[0] != 0; };
  // The limit turns a call that is never answered into a failed test instead of one that hangs.
  EXPECT_TRUE(sink->cv.wait_for(lock, std::chrono::seconds(60), final_item))
      << cmd << " unanswered";
  Answer a;
  if (!final_item()) return a;
  // Everything before the last item has to be a message [0, channel id, payload]; the payloads
  // become the events in order of arrival.
  for (std::size_t i = 0; i + 1 < sink->items.size(); ++i) {
    EXPECT_EQ(sink->items[i][0], 0) << "only channel messages come before the answer";
    EXPECT_EQ(sink->items[i][1], kChannelId);
    a.events.push_back(sink->items[i][2]);
  }
  const Json& last = sink->items.back();
  // Queued answers are [1, call id, value] on success and carry another tag on failure, so
  // [1,9,null] is a successful call without a result.
  if (last[0] == -1) { // a direct reply: {"ok": v} or {"err": text}
    a.ok = last[2].contains("ok");
    a.value = a.ok ? last[2]["ok"] : last[2]["err"];
  } else {
    EXPECT_EQ(last[1], kCallId);
    a.ok = last[0] == 1;
    a.value = last[2];
  }
  return a;
}

// The 16-byte header has the ELF magic and the AI mark at offset 8. That is enough to be accepted
// as an AppImage, though the file could not run.
std::string fake_appimage(const std::string& payload) {
  return std::string("\x7f"
                     "ELF\x02\x01\x01\x00"
                     "AI\x02",
                     11) +
         std::string(5, '\0') + payload;
}

// Builds a manifest with the general linux-x86_64 entry only, which serves an AppImage copy and a
// .deb copy alike.
Json latest(const std::string& version, const std::string& url, const std::string& signature) {
  return {{"version", version},
          {"notes", "- A\n- B; C"},
          {"pub_date", "2025-05-01T12:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// The insecure switch is on because LocalServer speaks plain http; without it init() would refuse
// the endpoints. The windows part shows that settings for another platform do not get in the way.
Json settings(std::vector<std::string> endpoints, const std::string& pubkey) {
  return {{"dangerousInsecureTransportProtocol", true},
          {"endpoints", endpoints},
          {"pubkey", pubkey},
          {"windows", {{"installMode", "passive"}}}};
}

// --- settings ---

TEST(UpdaterInit, RefusesPlainHttpWithoutTheInsecureSwitch) {
  const char* refusal = "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    const char* name;
    Json settings;
    const char* error; // nullptr: accepted
  };
  // One plain http address among secure ones is enough to refuse the settings, and the scheme is
  // recognised in upper case too. The switch admits http but nothing else: an address without a
  // scheme and an ftp address are refused even when it is on.
  const std::vector<Case> cases = {
      {"https only", {{"endpoints", {"https://a.invalid/u.json"}}}, nullptr},
      {"plain http, switch absent",
       {{"endpoints", {"https://a.invalid/u.json", "http://10.0.0.1:8080/u.json"}}},
       refusal},
      {"plain http, switch off",
       {{"dangerousInsecureTransportProtocol", false}, {"endpoints", {"http://10.0.0.1/u.json"}}},
       refusal},
      {"upper-case scheme, switch off", {{"endpoints", {"HTTP://10.0.0.1/u.json"}}}, refusal},
      {"plain http, switch on",
       {{"dangerousInsecureTransportProtocol", true},
        {"endpoints", {"https://a.invalid/u.json", "http://10.0.0.1:8080/u.json"}}},
       nullptr},
      {"no scheme, switch on",
       {{"dangerousInsecureTransportProtocol", true}, {"endpoints", {"10.0.0.1/u.json"}}},
       refusal},
      {"other scheme, switch on",
       {{"dangerousInsecureTransportProtocol", true}, {"endpoints", {"ftp://10.0.0.1/u.json"}}},
       "unsupported updater URL `ftp://10.0.0.1/u.json`"},
      {"endpoints not a list",
       {{"endpoints", "https://a.invalid/u.json"}},
       "invalid updater settings: `endpoints` must be a list"},
      {"no settings", Json(), nullptr},
  };
  for (const auto& c : cases) {
    // Declared before the plugin, so the app outlives the plugin that was initialised with it.
    FakeApp app;
    auto plugin = framework::updater_plugin();
    auto r = plugin->init(app, c.settings);
    if (!c.error)
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.ok() ? std::string("accepted") : r.error(), c.error) << c.name;
  }
}

// --- the flow ---

class UpdaterFlow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    keys_ = new TempDir;
    signer_ = new KeyPair(make_key(*keys_, "signer"));
    other_ = new KeyPair(make_key(*keys_, "other"));

    // This first line has 14 characters, a number that the older release below depends on.
    std::string payload = "release 1.0.4\n";
    // Pads the payload beyond 300000 bytes with the same numbers on each run, so the download is
    // large enough to need many chunks when it is served that way.
    for (int i = 0; payload.size() < 300000; ++i)
      payload += std::to_string(i * 7919) + ",";
    appimage_ = fake_appimage(payload);
    write_file(*keys_ / "app", appimage_);
    // The version given here ends up in the signature's trusted comment, where the plugin looks
    // for it. The signature only fits a manifest that offers 1.0.4.
    sig_appimage_ = base64(sign(*signer_, *keys_ / "app", false, "1.0.4"));
    sig_appimage_legacy_ = base64(sign(*signer_, *keys_ / "app", true, "1.0.4"));
    sig_appimage_other_ = base64(sign(*other_, *keys_ / "app", false, "1.0.4"));
    // Signed without a version: the signature is genuine but confirms no particular release.
    sig_appimage_unversioned_ = base64(sign(*signer_, *keys_ / "app"));

    // Genuine older releases, signed as what they are.
    older_ = fake_appimage("release 1.0.2\n" + payload.substr(14));
    write_file(*keys_ / "older", older_);
    sig_older_ = base64(sign(*signer_, *keys_ / "older", false, "1.0.2"));
    sig_older_legacy_ = base64(sign(*signer_, *keys_ / "older", true, "1.0.2"));

    // A tiny real package, so that dpkg itself installs what the updater verified.
    const std::string root = *keys_ / "pkg";
    fs::create_directories(root + "/DEBIAN");
    fs::create_directories(root + "/opt/fw-update-probe");
    write_file(root + "/DEBIAN/control",
               "Package: fw-update-probe\nVersion: 1.0.4\nArchitecture: all\n"
               "Maintainer: Probe <probe@example.invalid>\nDescription: updater test package\n");
    write_file(root + "/opt/fw-update-probe/version", "1.0.4\n");
    // Stays false when dpkg-deb is missing or fails. The option --root-owner-group records root as
    // the owner of the files without needing root to build the package.
    have_dpkg_ =
        run({"dpkg-deb", "--root-owner-group", "--build", root, *keys_ / "probe.deb"}) == 0;
    deb_ = read_file(*keys_ / "probe.deb");
    // Without dpkg-deb the signature stays empty, which a later test uses as the sign to skip its
    // .deb case.
    if (have_dpkg_) sig_deb_ = base64(sign(*signer_, *keys_ / "probe.deb", false, "1.0.4"));
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
    // Deleted after the key pairs that were made inside it.
    delete keys_;
  }

  // gtest runs this before each test. Tests that loop over cases also call it themselves, to put
  // the old copy back after a case that may have replaced it.
  void SetUp() override {
    target_ = dir_ / "Probe.AppImage";
    write_file(target_, "old copy");
    chmod(target_.c_str(), 0755);
  }

  // The plugin set up as an AppImage copy (or, with deb_command, as a .deb copy).
  std::unique_ptr<framework::Plugin>
  plugin(const Json& s, std::vector<std::string> deb_command = {},
         const std::function<void(framework::UpdaterOptions&)>& tweak = {}) {
    framework::UpdaterOptions o;
    // A set AppImage path makes the plugin act as an AppImage copy. With an installer command the
    // path is left empty, so the plugin takes the .deb route.
    o.appimage = deb_command.empty() ? target_ : std::string();
    o.deb_command = std::move(deb_command);
    // Downloads go to the folder of the installed copy, so left() shows leftovers of the download
    // and of the replacement together.
    o.download_dir = dir_.path();
    // Runs last, so a test can override any of the values set above.
    if (tweak) tweak(o);
    auto p = framework::updater_plugin(std::move(o));
    // app_ belongs to the fixture and therefore outlives the plugin that a test holds.
    auto r = p->init(app_, s);
    EXPECT_TRUE(r.ok()) << r.error();
    return p;
  }
  // Sets both routes at once, so the manifest always points at the package published with it. A
  // second call replaces both.
  void publish(const std::string& version, const std::string& package, const std::string& sig,
               bool chunked = false) {
    server_.route("/pkg", {200, package, chunked});
    server_.route("/updates/latest.json", {200, latest(version, server_.url("/pkg"), sig).dump()});
  }
  std::vector<std::string> endpoints() const {
    // The first address refuses the connection, so tests that use this list also pass through the
    // fallback to the second endpoint.
    return {LocalServer::closed_url("/updates/latest.json"), server_.url("/updates/latest.json")};
  }
  // What the folder of the installed copy (also the download folder) holds.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Made once for the suite and only read by the tests.
  static inline TempDir* keys_ = nullptr;
  static inline KeyPair* signer_ = nullptr;
  static inline KeyPair* other_ = nullptr;
  static inline std::string appimage_, sig_appimage_, sig_appimage_legacy_, sig_appimage_other_,
      sig_appimage_unversioned_;
  static inline std::string older_, sig_older_, sig_older_legacy_;
  static inline std::string deb_, sig_deb_;
  static inline bool have_dpkg_ = false;

  // These are new for each test. Within one test the server's request log keeps growing over the
  // cases, because SetUp() restores only the target file.
  FakeApp app_;
  LocalServer server_;
  TempDir dir_;
  std::string target_;
};

TEST_F(UpdaterFlow, OffersTheReleaseOfTheSecondEndpointWhenTheFirstIsDown) {
  publish("1.0.4", appimage_, sig_appimage_);
  auto p = plugin(settings(endpoints(), signer_->setting()));
  Answer a = call(*p, "check", Json::object());
  ASSERT_TRUE(a.ok) << a.error();
  const Json& m = a.value;
  // Collected in the order of the object, so the test fixes the order of the keys as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                            "rawJson"}));
  EXPECT_TRUE(m["rid"].is_number_unsigned());
  EXPECT_EQ(m["currentVersion"], "1.0.3");
  EXPECT_EQ(m["version"], "1.0.4");
  EXPECT_EQ(m["date"], "2025-05-01T12:00:00Z");
  EXPECT_EQ(m["body"], "- A\n- B; C");
  // rawJson hands on the complete manifest, including the platforms part that has no field of its
  // own in the answer.
  EXPECT_EQ(m["rawJson"], latest("1.0.4", server_.url("/pkg"), sig_appimage_));
  // A check asks for the manifest only; the package is not fetched until a download is requested.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/updates/latest.json"}));
}

TEST_F(UpdaterFlow, OffersOnlyNewerReleases) {
  struct Case {
    const char* version;
    bool offered;
  };
  // The installed version is 1.0.3. Its own pre-release and a rebuild of it are not newer, while a
  // pre-release of 1.0.4 is.
  for (const Case& c : std::vector<Case>{{"1.0.3", false},
                                         {"1.0.2", false},
                                         {"1.0.3-rc.1", false},
                                         {"0.99.0", false},
                                         {"1.0.3+rebuild", false},
                                         {"1.0.4-beta.1", true},
                                         {"1.0.10", true},
                                         {"v2.0.0", true}}) {
    // The signature names 1.0.4 in each case, yet 1.0.10 is offered as well: a check compares
    // versions and leaves the signature to the download.
    publish(c.version, appimage_, sig_appimage_);
    auto p = plugin(settings(endpoints(), signer_->setting()));
    Answer a = call(*p, "check", Json::object());
    ASSERT_TRUE(a.ok) << c.version << ": " << a.error();
    // Null is the answer when there is nothing newer; that is a successful check and not an error.
    EXPECT_EQ(!a.value.is_null(), c.offered) << c.version;
  }
}

TEST_F(UpdaterFlow, TheFirstEndpointWithAValidAnswerDecides) {
  LocalServer first;
  struct Case {
    const char* name;
    Route first_answer;
    bool offered; // the second endpoint offers 1.0.4
  };
  // An answer that cannot be used passes the turn to the second endpoint, even one that names
  // 9.0.0 but has no package for this platform. A usable answer ends the search, so neither an
  // equal version nor a 204 lets the second endpoint offer its 1.0.4.
  const std::vector<Case> cases = {
      {"not JSON", {200, "<html>"}, true},
      {"server error", {500, "{}"}, true},
      {"no package for linux", {200, R"({"version":"9.0.0","platforms":{}})"}, true},
      {"not newer", {200, latest("1.0.3", "http://127.0.0.1:1/p", "s").dump()}, false},
      {"no content: nothing newer", {204, ""}, false},
  };
  publish("1.0.4", appimage_, sig_appimage_);
  for (const auto& c : cases) {
    first.route("/latest.json", c.first_answer);
    auto p = plugin(settings({first.url("/latest.json"), server_.url("/updates/latest.json")},
                             signer_->setting()));
    Answer a = call(*p, "check", Json::object());
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error();
    EXPECT_EQ(!a.value.is_null(), c.offered) << c.name;
  }
}

TEST_F(UpdaterFlow, ACheckFailsWhenNoEndpointAnswers) {
  // A cut-off manifest: this endpoint answers, but not with anything usable.
  server_.route("/updates/latest.json", {200, "{"});
  // Two refused connections, then a refused one followed by an unusable manifest, and finally no
  // endpoints at all. Each is an error, unlike the null for no newer release.
  for (const auto& list : std::vector<std::vector<std::string>>{
           {LocalServer::closed_url("/a"), LocalServer::closed_url("/b")},
           {LocalServer::closed_url("/a"), server_.url("/updates/latest.json")},
           {}}) {
    auto p = plugin(settings(list, signer_->setting()));
    Answer a = call(*p, "check", Json::object());
    EXPECT_FALSE(a.ok);
  }
}

TEST_F(UpdaterFlow, DownloadsWithProgressVerifiesAndReplacesTheAppImage) {
  struct Case {
    const char* name;
    bool legacy;
    bool chunked;
  };
  for (const Case& c : std::vector<Case>{{"prehashed, with length", false, false},
                                         {"legacy, chunked", true, true}}) {
    // The previous case has already replaced the target, so the old copy is put back before this
    // one.
    SetUp();
    publish("1.0.4", appimage_, c.legacy ? sig_appimage_legacy_ : sig_appimage_, c.chunked);
    auto p = plugin(settings(endpoints(), signer_->setting()));
    Answer offer = call(*p, "check", Json::object());
    ASSERT_TRUE(offer.ok && offer.value.is_object()) << c.name;

    // The rid refers to the offer kept by this plugin object, so the download must go to the same
    // instance that made the check.
    Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.error();
    // At least one Started, one Progress and one Finished; the loop below relies on the first and
    // the last not being progress messages.
    ASSERT_GE(a.events.size(), 3u) << c.name;
    EXPECT_EQ(a.events.front()["event"], "Started");
    // A chunked answer announces no length, which reaches the listener as null instead of 0.
    EXPECT_EQ(a.events.front()["data"]["contentLength"],
              c.chunked ? Json(nullptr) : Json(appimage_.size()))
        << c.name;
    // Chunk lengths are increments, not running totals, so their sum must equal the size of the
    // package.
    std::uint64_t received = 0;
    for (std::size_t i = 1; i + 1 < a.events.size(); ++i) {
      EXPECT_EQ(a.events[i]["event"], "Progress") << c.name;
      received += a.events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, appimage_.size()) << c.name;
    EXPECT_EQ(a.events.back(), Json({{"event", "Finished"}})) << c.name;

    EXPECT_EQ(read_file(target_), appimage_) << c.name;
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    // SetUp() gave the old copy mode 0755; the new file must take it over to remain executable.
    EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name;
  }
}

TEST_F(UpdaterFlow, RefusesWhatDoesNotVerifyAndLeavesTheProgramAsItWas) {
  std::string tampered = appimage_;
  // Flips one bit in the middle and keeps the size, so no check of the length can notice it.
  tampered[tampered.size() / 2] ^= 0x20;
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::string pubkey;
    const char* error;
  };
  // The missing key shows only at the download, since a check does not need it. In the last case
  // the signature and the version are in order and only the kind of package is wrong for this
  // copy.
  const std::vector<Case> cases = {
      {"signed with another key", appimage_, sig_appimage_other_, signer_->setting(), kWrongKey},
      {"tampered byte", tampered, sig_appimage_, signer_->setting(), kBadSignature},
      {"tampered byte, legacy signature", tampered, sig_appimage_legacy_, signer_->setting(),
       kBadSignature},
      {"signature of another package", deb_, sig_appimage_, signer_->setting(), kBadSignature},
      {"no key configured", appimage_, sig_appimage_, "",
       "invalid updater public key: none is configured"},
      {"a .deb for an AppImage copy", deb_, sig_deb_, signer_->setting(),
       "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    if (c.signature.empty()) continue; // no dpkg-deb: no .deb to offer
    publish("1.0.4", c.package, c.signature);
    auto p = plugin(settings(endpoints(), c.pubkey));
    Answer offer = call(*p, "check", Json::object());
    ASSERT_TRUE(offer.ok && offer.value.is_object()) << c.name;
    Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
    EXPECT_EQ(a.error(), c.error) << c.name;
    EXPECT_EQ(read_file(target_), "old copy") << c.name;
    EXPECT_EQ(fs::directory_iterator(dir_.path())->path().filename(), "Probe.AppImage") << c.name;
    // A refused package must not stay behind in the download folder, which is the same folder.
    EXPECT_EQ(left(), std::vector<std::string>{"Probe.AppImage"}) << c.name;
  }
}

TEST_F(UpdaterFlow, ReportsAFailedDownload) {
  // The manifest is valid but its package URL has no route, so the server answers it with 404.
  server_.route("/updates/latest.json",
                {200, latest("1.0.4", server_.url("/missing"), sig_appimage_).dump()});
  auto p = plugin(settings(endpoints(), signer_->setting()));
  Answer offer = call(*p, "check", Json::object());
  ASSERT_TRUE(offer.ok && offer.value.is_object());
  Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
  EXPECT_EQ(a.error(), "Download request failed with status: 404");
  // Started is not sent for an answer that is not a package, so a listener sees no download begin.
  EXPECT_TRUE(a.events.empty());
  // No check has handed out this id, so there is no offer to download.
  EXPECT_EQ(call(*p, "download_and_install", {{"rid", 999}}, true).error(),
            "no pending update with id 999");
}

TEST_F(UpdaterFlow, DownloadAndInstallMayBeSeparateSteps) {
  publish("1.0.4", appimage_, sig_appimage_);
  auto p = plugin(settings(endpoints(), signer_->setting()));
  Answer offer = call(*p, "check", Json::object());
  ASSERT_TRUE(offer.ok && offer.value.is_object());
  // One id serves all the steps below; the refused install does not use it up.
  const Json rid = offer.value["rid"];
  EXPECT_EQ(call(*p, "install", {{"rid", rid}}).error(), "the update has not been downloaded");
  Answer d = call(*p, "download", {{"rid", rid}}, true);
  ASSERT_TRUE(d.ok) << d.error();
  EXPECT_EQ(d.events.back()["event"], "Finished");
  // After the download alone the installed program is still the old one; only install replaces it.
  EXPECT_EQ(read_file(target_), "old copy");
  Answer i = call(*p, "install", {{"rid", rid}});
  ASSERT_TRUE(i.ok) << i.error();
  EXPECT_EQ(read_file(target_), appimage_);
}

TEST_F(UpdaterFlow, ASignedDebIsInstalledByDpkg) {
  if (!have_dpkg_) GTEST_SKIP() << "dpkg-deb is not available";
  // dpkg's own database and files in a throwaway root: the real installer, nothing real touched.
  const std::string root = dir_ / "root";
  // dpkg expects its database to exist already, so the folders and an empty status file are
  // created in the root first.
  fs::create_directories(root + "/var/lib/dpkg/updates");
  fs::create_directories(root + "/var/lib/dpkg/info");
  write_file(root + "/var/lib/dpkg/status", "");
  publish("1.0.4", deb_, sig_deb_);
  // The command ends with -i because the path of the verified package is added after it.
  auto p = plugin(settings(endpoints(), signer_->setting()),
                  {"dpkg", "--root=" + root, "--force-not-root", "--log=/dev/null", "-i"});
  Answer offer = call(*p, "check", Json::object());
  ASSERT_TRUE(offer.ok && offer.value.is_object()) << offer.error();
  Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
  ASSERT_TRUE(a.ok) << a.error();
  // The file comes from inside the package, so dpkg has really unpacked it into the given root.
  EXPECT_EQ(read_file(root + "/opt/fw-update-probe/version"), "1.0.4\n");
  EXPECT_EQ(read_file(target_), "old copy"); // a .deb copy leaves AppImages alone

  // A failing installer is reported as such.
  SetUp();
  // /bin/false fails whatever its arguments are. The routes published above are still in place, so
  // the offer is the same and only the installer differs.
  auto q = plugin(settings(endpoints(), signer_->setting()), {"/bin/false"});
  Answer offer2 = call(*q, "check", Json::object());
  ASSERT_TRUE(offer2.ok && offer2.value.is_object());
  EXPECT_EQ(call(*q, "download_and_install", {{"rid", offer2.value["rid"]}}, true).error(),
            "Failed to install .deb package");
}

// --- rollback ---

TEST_F(UpdaterFlow, APackageSignedForAnotherVersionIsRefusedBeforeItIsFetched) {
  struct Case {
    const char* name;
    const char* offered;
    std::string package;
    std::string signature;
  };
  // These signatures are genuine for their packages; what fails is the match between the signed
  // and the offered version. The match is stricter than precedence: 1.0.4+rebuild ranks equal to
  // 1.0.4 but is still refused.
  const std::vector<Case> cases = {
      {"1.0.5 offered, the genuine 1.0.2 served", "1.0.5", older_, sig_older_},
      {"1.0.5 offered, the genuine 1.0.2 with a legacy signature", "1.0.5", older_,
       sig_older_legacy_},
      {"1.0.5 offered, the genuine 1.0.4 served", "1.0.5", appimage_, sig_appimage_},
      {"a signature that names no version", "1.0.4", appimage_, sig_appimage_unversioned_},
      {"the same version with other build metadata", "1.0.4+rebuild", appimage_, sig_appimage_},
  };
  for (const auto& c : cases) {
    SetUp();
    publish(c.offered, c.package, c.signature);
    auto p = plugin(settings(endpoints(), signer_->setting()));
    Answer offer = call(*p, "check", Json::object());
    ASSERT_TRUE(offer.ok && offer.value.is_object()) << c.name;
    Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
    EXPECT_EQ(a.error(), kVersionNotSigned) << c.name;
    // No events and no request for /pkg: the trusted comment is judged from the manifest's
    // signature alone, before the download begins.
    EXPECT_TRUE(a.events.empty()) << c.name;
    const auto asked = server_.requests();
    // The log covers all cases so far, so the count has to stay 0 throughout the loop.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/pkg"), 0) << c.name;
    EXPECT_EQ(read_file(target_), "old copy") << c.name;
    EXPECT_EQ(left(), std::vector<std::string>{"Probe.AppImage"}) << c.name;
  }
}

TEST_F(UpdaterFlow, TheSignedVersionMatchesInItsCanonicalForm) {
  // The manifest says v1.0.4 and the signature 1.0.4. Both have the canonical text 1.0.4, so they
  // match.
  publish("v1.0.4", appimage_, sig_appimage_);
  auto p = plugin(settings(endpoints(), signer_->setting()));
  Answer offer = call(*p, "check", Json::object());
  ASSERT_TRUE(offer.ok && offer.value.is_object()) << offer.error();
  Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
  ASSERT_TRUE(a.ok) << a.error();
  EXPECT_EQ(read_file(target_), appimage_);
  EXPECT_EQ(left(), std::vector<std::string>{"Probe.AppImage"}) << "the download is removed";
}

// --- hostile servers ---

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// 128 * 1048576 = 134217728, the number that the expected messages below contain.
constexpr std::uint64_t kTestCap = 128ull << 20;

// In each pair the first value is the deadline for the whole transfer and the second the longest
// silence allowed. They are small so that the slow servers below reach them within seconds.
void short_limits(framework::UpdaterOptions& o) {
  o.manifest_limits = {milliseconds(1500), milliseconds(1000)};
  o.download_limits = {milliseconds(4000), milliseconds(1000)};
  o.package_cap = kTestCap;
}

struct HostileCase {
  const char* name;
  Route route;
  const char* error_part; // the failure names its cause
};

// gtest finds this overload through the type of its argument and prints the name instead of the
// raw bytes of the structure.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

// gtest accepts only letters, digits and underscores in these names, so "endless body" becomes
// "endless_body". The cast matters because isalnum is undefined for negative char values.
std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// Combines the servers, keys and target of UpdaterFlow with one case from the table below.
class HostileDownload : public UpdaterFlow, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDownload, EndsInAnErrorWithinItsBoundsAndReplacesNothing) {
  const HostileCase& c = GetParam();
  Route r = c.route;
  // The table is built before SetUpTestSuite has made the AppImage, so this case gets its body
  // only here.
  if (r.mode == Mode::Short) r.body = appimage_;
  server_.route("/pkg", r);
  server_.route("/updates/latest.json",
                {200, latest("1.0.4", server_.url("/pkg"), sig_appimage_).dump()});
  // The empty command keeps this an AppImage copy, and short_limits replaces the default limits.
  auto p = plugin(settings(endpoints(), signer_->setting()), {}, short_limits);
  Answer offer = call(*p, "check", Json::object());
  ASSERT_TRUE(offer.ok && offer.value.is_object()) << offer.error();

  const auto started = Clock::now();
  // The server runs in this process too, so its memory is part of what is measured.
  RssWatch rss;
  Answer a = call(*p, "download_and_install", {{"rid", offer.value["rid"]}}, true);
  // Ends the sampling right after the call, so the checks below do not count.
  const std::uint64_t grown = rss.growth();
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);

  ASSERT_FALSE(a.ok);
  EXPECT_NE(a.error().find(c.error_part), std::string::npos) << a.error();
  // The download deadline is 4 s; nothing waits for a peer beyond it (the slack is for a
  // loaded machine).
  EXPECT_LT(took, milliseconds(4000 + 3000)) << a.error();
  // The body goes to a file: memory stays far below the package cap (a few MiB; a sanitizer
  // build's quarantine of freed blocks adds a few tens).
  EXPECT_LT(grown, kTestCap / 2) << "resident memory grew by " << (grown >> 20) << " MiB";
  // The old copy has to survive whichever way the download failed.
  EXPECT_EQ(read_file(target_), "old copy");
  EXPECT_EQ(left(), std::vector<std::string>{"Probe.AppImage"})
      << "the partial download is removed";
}

// The endless body announces no length, so the cap must be enforced while counting; the oversized
// one exceeds it by one byte and can be refused from its header. A byte every 300 ms keeps
// resetting the 1 s limit on silence, so that case ends at the 4 s deadline. The same pace in the
// head does not help, because the complete head is due within 1 s. For the short body only the
// URL's path in the message is fixed.
INSTANTIATE_TEST_SUITE_P(
    Servers, HostileDownload,
    ::testing::Values(HostileCase{"endless body",
                                  {200, "", false, Mode::Endless},
                                  "larger than the limit of 134217728 bytes"},
                      HostileCase{"announces more than the cap",
                                  {200, "", false, Mode::Oversized, kTestCap + 1},
                                  "larger than the limit of 134217728 bytes"},
                      HostileCase{"trickles a byte at a time",
                                  {200, "x", false, Mode::Trickle},
                                  "the update server did not finish within 4 s"},
                      HostileCase{"falls silent after the head",
                                  {200, "xxxx", false, Mode::SilentAfterHead},
                                  "the update server sent nothing for 1 s"},
                      HostileCase{"never answers",
                                  {200, "", false, Mode::Silent},
                                  "the update server did not answer within 1 s"},
                      HostileCase{"trickles its head",
                                  {200, "", false, Mode::TrickleHead},
                                  "the update server did not answer within 1 s"},
                      HostileCase{
                          "ends before its length", {200, "", false, Mode::Short}, "/pkg: "}),
    case_name);

struct ManifestCase {
  const char* name;
  Route first; // the second endpoint offers 1.0.4, unless `alone`
  // Leaves out the second endpoint, so the failure of the first becomes the result of the check.
  bool alone;
  const char* error_part; // nullptr: the second endpoint's release is offered
};

// Puts a slow or endless manifest first in the list, where it could hold up the endpoint behind
// it.
class HostileManifest : public UpdaterFlow, public ::testing::WithParamInterface<ManifestCase> {};

void PrintTo(const ManifestCase& c, std::ostream* os) {
  *os << c.name;
}

// Like case_name, but the generator has to take the parameter type of its own suite.
std::string manifest_case_name(const ::testing::TestParamInfo<ManifestCase>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

TEST_P(HostileManifest, EndsWithinItsDeadline) {
  const ManifestCase& c = GetParam();
  // A second server besides the fixture's, so only the first endpoint misbehaves and the other
  // answers normally.
  LocalServer first;
  first.route("/latest.json", c.first);
  publish("1.0.4", appimage_, sig_appimage_);
  std::vector<std::string> list = {first.url("/latest.json")};
  // The order of the list decides: the misbehaving endpoint is always asked first.
  if (!c.alone) list.push_back(server_.url("/updates/latest.json"));
  auto p = plugin(settings(list, signer_->setting()), {}, short_limits);

  const auto started = Clock::now();
  Answer a = call(*p, "check", Json::object());
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);

  // Without an expected error the check must succeed through the second endpoint, after the first
  // has used up its time.
  if (!c.error_part) {
    ASSERT_TRUE(a.ok) << a.error();
    ASSERT_TRUE(a.value.is_object());
    EXPECT_EQ(a.value["version"], "1.0.4");
  } else {
    ASSERT_FALSE(a.ok);
    EXPECT_NE(a.error().find(c.error_part), std::string::npos) << a.error();
  }
  // The manifest deadline is 1.5 s per endpoint (the slack is for a loaded machine).
  EXPECT_LT(took, milliseconds(1500 + 3000)) << (a.ok ? "" : a.error());
}

// In 1.5 s a trickling endpoint delivers about five bytes, so its manifest is never complete. The
// limit for manifests is 4 * 1048576 = 4194304 bytes and is separate from package_cap, which
// short_limits sets for packages only.
INSTANTIATE_TEST_SUITE_P(
    Servers, HostileManifest,
    ::testing::Values(ManifestCase{"a trickling first endpoint passes the turn",
                                   {200, latest("1.0.4", "http://127.0.0.1:1/p", "s").dump(), false,
                                    Mode::Trickle},
                                   false,
                                   nullptr},
                      ManifestCase{"a silent first endpoint passes the turn",
                                   {200, "", false, Mode::Silent},
                                   false,
                                   nullptr},
                      ManifestCase{"a first endpoint trickling its head passes the turn",
                                   {200, "{}", false, Mode::TrickleHead},
                                   false,
                                   nullptr},
                      ManifestCase{"only a trickling endpoint",
                                   {200, "{\"version\":", false, Mode::Trickle},
                                   true,
                                   "the update server did not finish within 1.5 s"},
                      ManifestCase{"only an endless manifest",
                                   {200, "", false, Mode::Endless},
                                   true,
                                   "larger than the limit of 4194304 bytes"}),
    manifest_case_name);

} // namespace

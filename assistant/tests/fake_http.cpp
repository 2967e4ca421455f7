/*
 * Provides scripted HTTP servers on the loopback address and blocks of free ports for the tests. A
 * server has one accepting thread and one thread per connection, which reads a request, records
 * it, asks the handler for a reply and sends that piece by piece. The mutex guards the recorded
 * requests, the open descriptors and the stop flag. The destructor wakes all waiting threads and
 * joins them before the listener is closed. The remaining functions build replies and ready-made
 * handlers.
 */
#include "fake_http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace assistant::test {
namespace {

// Returns a listening descriptor, or -1 with *bound untouched. Port 0 lets the system choose,
// which is why the actual port is read back after binding.
int listen_on(std::uint16_t port, std::uint16_t* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

// Reads until the head and the announced body have arrived, or until the peer closes or an error
// occurs. In that last case the body stays empty, but method and path are still taken from what
// came in.
HttpRequest read_request(int fd) {
  HttpRequest r;
  char buf[8192];
  for (;;) {
    const std::size_t head = r.raw.find("\r\n\r\n");
    if (head != std::string::npos) {
      std::size_t need = 0;
      const std::size_t cl = r.raw.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", and stoul stops at the line end. The test against
      // head ignores the same words inside a body.
      if (cl != std::string::npos && cl < head) need = std::stoul(r.raw.substr(cl + 16));
      if (r.raw.size() >= head + 4 + need) {
        r.body = r.raw.substr(head + 4, need);
        break;
      }
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.raw.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t sp1 = r.raw.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : r.raw.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) {
    r.method = r.raw.substr(0, sp1);
    r.path = r.raw.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  return r;
}

} // namespace

FakeHttpServer::FakeHttpServer(std::uint16_t port, Handler handler) : handler_(std::move(handler)) {
  listener_ = listen_on(port, &port_);
  // If listening failed no thread is started, and the destructor relies on the negative listener
  // to skip the join.
  if (listener_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. Setting the flag and shutting down the connections releases threads stuck in
// recv or send, the notification releases those that wait, and the listener's shutdown ends
// accept4. The acceptor is joined before the workers, so the list cannot grow during the loop. The
// listener is closed last, so its number is not reused while a thread still accepts on it.
FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (listener_ >= 0) {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
  }
  for (std::thread& t : workers_)
    t.join();
  if (listener_ >= 0) ::close(listener_);
}

void FakeHttpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two concern a single call or connection. Other errors end the thread, including the
      // one caused by shutting the listener down.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mu_);
    // Checked under the same lock that adds the descriptor, so a connection arriving during
    // shutdown is either seen by the destructor or closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttpServer::serve(int fd) {
  HttpRequest request = read_request(fd);
  {
    std::lock_guard lock(mu_);
    // Recorded before the reply is sent, so a client that has its answer will find its request in
    // requests().
    requests_.push_back(request);
  }
  // Runs without the lock, so a handler may call requests(), but several connections can be in it
  // at the same time.
  const Reply reply = handler_(request);
  for (const std::string& piece : reply.pieces) {
    {
      std::unique_lock lock(mu_);
      // The pause comes before every piece, the first included, and is cut short when the server
      // stops.
      if (cv_.wait_for(lock, reply.pause, [&] { return stopping_; })) break;
    }
    std::string_view rest = piece;
    while (!rest.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an error, where SIGPIPE would end the test process.
      // One call may take only part of the piece, hence the loop.
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::unique_lock lock(mu_);
  if (reply.hold_open) cv_.wait(lock, [&] { return stopping_; });
  // Removed and closed under one lock, so the destructor cannot shut down a number that already
  // belongs to another file.
  std::erase(open_fds_, fd);
  ::close(fd);
}

std::vector<HttpRequest> FakeHttpServer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<HttpRequest> FakeHttpServer::requests(const std::string& method,
                                                  const std::string& path) {
  std::vector<HttpRequest> out;
  // The loop works on the copy returned by requests(), so moving entries out leaves the server's
  // record intact.
  for (HttpRequest& r : requests())
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  return out;
}

std::string http_reply(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

Reply json_reply(int status, const std::string& body) {
  return Reply{{http_reply(status, body)}};
}

std::string health_body(const std::string& agent_dir, const std::string& status,
                        std::uint64_t version, std::int64_t pid) {
  nlohmann::ordered_json h = {{"service", "tovrin-vyre-bridge"},
                              {"version", version},
                              {"status", status},
                              {"mode", "agent"},
                              {"model", "scripted"},
                              {"error", nullptr},
                              {"agent_dir", agent_dir}};
  // A negative pid stands for the calling process, which is certain to be running.
  h["pid"] = pid >= 0 ? nlohmann::ordered_json(pid) : nlohmann::ordered_json(::getpid());
  return h.dump();
}

Handler model_server(std::vector<std::string> ids, std::string reply, int models_status,
                     int chat_status) {
  // The handler keeps its own copies, since it runs on server threads after this function has
  // returned. The status codes change only the status line; the body stays the same.
  return [ids = std::move(ids), reply = std::move(reply), models_status,
          chat_status](const HttpRequest& r) {
    if (r.method == "GET" && r.path == "/v1/models") {
      nlohmann::ordered_json data = nlohmann::ordered_json::array();
      for (const std::string& id : ids)
        data.push_back({{"id", id}, {"object", "model"}});
      return json_reply(models_status,
                        nlohmann::ordered_json{{"object", "list"}, {"data", data}}.dump());
    }
    if (r.method == "POST" && r.path == "/v1/chat/completions") {
      nlohmann::ordered_json answer = {
          {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", reply}}}}}}};
      return json_reply(chat_status, answer.dump());
    }
    return json_reply(404, R"({"error":{"message":"not found"}})");
  };
}

// Tells only that the port could be bound at this moment; the descriptor is closed again at once.
bool port_free(std::uint16_t port) {
  std::uint16_t bound = 0;
  const int fd = listen_on(port, &bound);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

PortBlock::PortBlock() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tv-assistant-ports";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  // Below the ephemeral range, so that outgoing connections never take one of them.
  std::uniform_int_distribution<unsigned> pick(700, 1990);
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Gives multiples of 16 from 11200 to 31840, so the highest port is 31855. Two blocks are
    // either identical or do not overlap, and one lock file per block is enough.
    const auto first = static_cast<std::uint16_t>(pick(rng) * 16);
    const std::string lock = (dir / (std::to_string(first) + ".lock")).string();
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // Does not wait: a block held by another test process is skipped and a new one is drawn.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    bool all = true;
    for (unsigned i = 0; i < 16 && all; ++i)
      all = port_free(static_cast<std::uint16_t>(first + i));
    if (!all) {
      ::close(fd);
      continue;
    }
    first_ = first;
    // The lock lasts as long as this descriptor is open, so it also ends if the process dies.
    // Close-on-exec keeps launched programs from holding it longer.
    lock_fd_ = fd;
    return;
  }
}

PortBlock::~PortBlock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

} // namespace assistant::test

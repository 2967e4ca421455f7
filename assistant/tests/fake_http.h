#pragma once
// In-process loopback HTTP servers for the assistant tests: scripted bridges (health answers and
// exact stream bytes) and OpenAI-style model servers. Each connection gets one request and one
// scripted reply.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace assistant::test {

struct HttpRequest {
  std::string raw; // the whole request as received
  std::string method;
  std::string path;
  std::string body;
};

// A reply sent in pieces; the connection closes after the last one unless hold_open, which
// keeps it open (silent) until the server stops.
struct Reply {
  std::vector<std::string> pieces;
  std::chrono::milliseconds pause{0}; // before each piece
  bool hold_open = false;
};

using Handler = std::function<Reply(const HttpRequest&)>;

class FakeHttpServer {
public:
  // Port 0 picks a free one. The server is listening when the constructor returns.
  FakeHttpServer(std::uint16_t port, Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  bool listening() const { return listener_ >= 0; }
  std::uint16_t port() const { return port_; }
  std::vector<HttpRequest> requests();
  // Requests whose method and path match.
  std::vector<HttpRequest> requests(const std::string& method, const std::string& path);

private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<HttpRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 STATUS X", Content-Type JSON, Content-Length, Connection: close, then the body.
std::string http_reply(int status, const std::string& body);
Reply json_reply(int status, const std::string& body);

// A health answer of a bridge serving agent_dir.
std::string health_body(const std::string& agent_dir, const std::string& status = "ready",
                        std::uint64_t version = 3, std::int64_t pid = -1);

// An OpenAI-style model server: GET /v1/models lists the ids (status models_status), POST
// /v1/chat/completions answers `reply` as the first choice's content (status chat_status).
Handler model_server(std::vector<std::string> ids, std::string reply, int models_status = 200,
                     int chat_status = 200);

// Ten bridge ports and the two model-server ports, free when chosen, away from the real ones,
// and held (by a lock file in the temporary folder) against other test processes until the
// block is destroyed.
class PortBlock {
public:
  PortBlock();
  ~PortBlock();
  PortBlock(const PortBlock&) = delete;
  PortBlock& operator=(const PortBlock&) = delete;
  // 16 ports: bridges first..first+9, LM Studio first+10, Ollama first+11. 0 when none was free.
  std::uint16_t first() const { return first_; }

private:
  std::uint16_t first_ = 0;
  int lock_fd_ = -1;
};
bool port_free(std::uint16_t port);

} // namespace assistant::test

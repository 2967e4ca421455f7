#pragma once
// The asynchronous task runtime: a fixed pool of workers for command tasks and a blocking
// pool that grows with long blocking work (process runs, socket loops that wait minutes).
//
//   runtime.spawn([](Invocation inv) -> Task {
//     auto answer = co_await runtime.blocking([] { return slow_work(); });
//     inv.resolve(answer);
//   }(std::move(inv)));
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace framework {

// A fire-and-forget coroutine. It starts when handed to Runtime::spawn and owns its frame.
class Task {
public:
  struct promise_type {
    Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); } // a panic ends the process
  };
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task(const Task&) = delete;
  ~Task() {
    if (h_) h_.destroy();
  }
  std::coroutine_handle<> release() { return std::exchange(h_, {}); }

private:
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

class Runtime {
public:
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs a job or a coroutine on the worker pool.
  void spawn(std::function<void()> job);
  void spawn(Task task);
  // Runs a job on the blocking pool; a new thread starts when every blocking thread is busy.
  void spawn_blocking(std::function<void()> job);

  // co_await runtime.blocking(fn): runs fn on the blocking pool, resumes on a worker.
  template <class F> auto blocking(F fn);

  std::size_t blocking_threads() const;
  void shutdown();

private:
  struct Pool;
  std::shared_ptr<Pool> workers_;
  std::shared_ptr<Pool> blocking_;
};

template <class F> auto Runtime::blocking(F fn) {
  using R = std::invoke_result_t<F&>;
  struct Awaiter {
    Runtime* rt;
    F fn;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> out{};
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      rt->spawn_blocking([this, h] {
        if constexpr (std::is_void_v<R>) {
          fn();
          out = true;
        } else {
          out.emplace(fn());
        }
        rt->spawn([h] { h.resume(); });
      });
    }
    R await_resume() {
      if constexpr (!std::is_void_v<R>) return std::move(*out);
    }
  };
  return Awaiter{this, std::move(fn)};
}

} // namespace framework

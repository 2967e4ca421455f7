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

  // co_await runtime.blocking(job): runs job on the blocking pool, resumes on a worker.
  // A job with captures that need destroying must be a named object (it is moved from):
  // g++ 12 destroys the temporaries of a co_await expression twice.
  //   auto job = [name = std::string(n)] { return look_up(name); };
  //   auto found = co_await runtime.blocking(job);
  template <class F> auto blocking(F&& fn);

  std::size_t blocking_threads() const;
  void shutdown();

private:
  struct Pool;
  std::shared_ptr<Pool> workers_;
  std::shared_ptr<Pool> blocking_;
};

template <class F> auto Runtime::blocking(F&& job) {
  using Fn = std::remove_cvref_t<F>;
  static_assert(std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<Fn>,
                "name a job with non-trivial captures before awaiting it (see Runtime::blocking)");
  using R = std::invoke_result_t<Fn&>;
  // The function and its result live on the heap and the awaiter is trivially
  // destructible: g++ 12 may destroy the temporaries of a co_await expression twice.
  struct State {
    Fn fn;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> out{};
  };
  struct Awaiter {
    Runtime* rt;
    State* st;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      Runtime* r = rt;
      State* s = st;
      r->spawn_blocking([r, s, h] {
        if constexpr (std::is_void_v<R>) {
          s->fn();
          s->out = true;
        } else {
          s->out.emplace(s->fn());
        }
        r->spawn([h] { h.resume(); });
      });
    }
    R await_resume() {
      std::unique_ptr<State> owned(st);
      if constexpr (!std::is_void_v<R>) return std::move(*owned->out);
    }
  };
  static_assert(std::is_trivially_destructible_v<Awaiter>);
  return Awaiter{this, new State{std::move(job)}};
}

} // namespace framework

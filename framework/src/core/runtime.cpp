#include "framework/runtime.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace framework {

// A job queue served by detached threads that share its ownership. A fixed pool starts its
// threads at once; a growing pool starts one whenever a job arrives and no thread is idle,
// and lets threads go that stay idle for a while.
struct Runtime::Pool : std::enable_shared_from_this<Runtime::Pool> {
  explicit Pool(unsigned fixed) : fixed_(fixed) {}

  void start() {
    std::unique_lock lock(m_);
    for (unsigned i = 0; i < fixed_; ++i) start_thread_locked();
  }

  void push(std::function<void()> job) {
    std::unique_lock lock(m_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (fixed_ == 0 && idle_ < jobs_.size()) start_thread_locked();
    cv_.notify_one();
  }

  // Stops taking jobs and waits a bounded time for the threads to finish what they run:
  // a blocking job may wait minutes, and the process must not wait for it at exit.
  void stop(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_);
    stopping_ = true;
    jobs_.clear();
    cv_.notify_all();
    done_.wait_for(lock, bound, [&] { return live_ == 0; });
  }

  std::size_t live() const {
    std::unique_lock lock(m_);
    return live_;
  }

private:
  void start_thread_locked() {
    ++live_;
    ++idle_;
    std::thread([self = shared_from_this()] { self->loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      if (jobs_.empty()) {
        if (stopping_) break;
        if (fixed_ == 0) {
          if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return stopping_ || !jobs_.empty(); }))
            break;
        } else {
          cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        }
        continue;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      --idle_;
      lock.unlock();
      job();
      job = nullptr; // release what the job captured before taking the lock again
      lock.lock();
      ++idle_;
    }
    --idle_;
    --live_;
    done_.notify_all();
  }

  const unsigned fixed_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

Runtime::Runtime(unsigned workers) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_ = std::make_shared<Pool>(workers);
  blocking_ = std::make_shared<Pool>(0);
  workers_->start();
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> job) { workers_->push(std::move(job)); }

void Runtime::spawn(Task task) {
  auto h = task.release();
  workers_->push([h] { h.resume(); });
}

void Runtime::spawn_blocking(std::function<void()> job) { blocking_->push(std::move(job)); }

std::size_t Runtime::blocking_threads() const { return blocking_->live(); }

void Runtime::shutdown() {
  blocking_->stop(std::chrono::milliseconds(200));
  workers_->stop(std::chrono::seconds(2));
}

} // namespace framework

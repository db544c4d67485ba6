#pragma once
// Threads that run the module's long calls while the calling thread watches for Ctrl-C
// (interruptible.h), kept for the module's lifetime: one for each call that runs at once,
// started the first time that many run together.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bendoscope_python {

class KeptThreads {
 public:
  KeptThreads() = default;
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;
  ~KeptThreads() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs `job` on a kept thread that is free, or on a new one kept after it; `job` must not throw.
  void start(std::function<void()> job) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (idle_ <= jobs_.size()) {
      threads_.emplace_back([this] { serve(); });
      ++idle_;
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      --idle_;
      hold.unlock();
      job();
      job = nullptr;  // what it holds goes before the thread counts as free
      hold.lock();
      ++idle_;
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // threads waiting for a job or about to
  bool stopping_ = false;
};

}  // namespace bendoscope_python

#include "takagi_taupin/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace takagi_taupin {

// One run() call's copies of its work; it lives on the caller's stack until the last copy
// started has returned.
struct WorkerPool::Copies {
  void (*call)(void*) = nullptr;
  void* work = nullptr;
  unsigned waiting = 0;  // queued, not yet taken by a worker
  unsigned running = 0;  // taken by a worker, not yet returned
  std::exception_ptr failure;
  std::condition_variable done;
};

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::serve() {
  // A worker stays awake a little after its last copy: the runs of one curve (its tables,
  // then its points) follow each other within microseconds, and waking a thread costs more.
  constexpr auto awake = std::chrono::microseconds(50);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!queue_.empty()) {
      run_front(hold);
      continue;
    }
    if (stopping_) return;
    hold.unlock();
    const auto until = std::chrono::steady_clock::now() + awake;
    while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    hold.lock();
    wake_.wait(hold, [&] { return !queue_.empty() || stopping_; });
  }
}

bool WorkerPool::help() {
  std::unique_lock<std::mutex> hold(lock_);
  if (queue_.empty()) return false;
  run_front(hold);
  return true;
}

void WorkerPool::run_front(std::unique_lock<std::mutex>& hold) {
  Copies& c = *queue_.front();
  if (--c.waiting == 0) {
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
  }
  ++c.running;
  hold.unlock();
  try {
    c.call(c.work);
  } catch (...) {
    hold.lock();
    if (!c.failure) c.failure = std::current_exception();
    hold.unlock();
  }
  hold.lock();
  // Told under the lock: the caller cannot return, and take `c` with it, before this is done.
  if (--c.running == 0 && c.waiting == 0) c.done.notify_all();
}

void WorkerPool::run_copies(unsigned width, void (*call)(void*), void* work) {
  Copies c;
  c.call = call;
  c.work = work;
  const unsigned copies = std::min(std::max(width, 1u), threads()) - 1;
  if (copies > 0) {
    const std::lock_guard<std::mutex> hold(lock_);
    c.waiting = copies;
    queue_.push_back(&c);
    queued_.store(queue_.size(), std::memory_order_relaxed);
  }
  for (unsigned i = 0; i < copies; ++i) wake_.notify_one();
  std::exception_ptr failure;
  try {
    call(work);
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (c.waiting > 0) {
    // Nothing is left for the copies not yet started.
    queue_.erase(std::find(queue_.begin(), queue_.end(), &c));
    queued_.store(queue_.size(), std::memory_order_relaxed);
    c.waiting = 0;
  }
  c.done.wait(hold, [&] { return c.running == 0; });
  if (!failure) failure = c.failure;
  hold.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace takagi_taupin

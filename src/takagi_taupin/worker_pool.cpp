#include "takagi_taupin/worker_pool.h"

#include <algorithm>

namespace takagi_taupin {

// One run() call's copies of its work; it lives on the caller's stack until the last copy
// started has returned.
struct WorkerPool::Copies {
  void (*call)(void*) = nullptr;
  void* work = nullptr;
  unsigned waiting = 0;  // queued, not yet taken by a worker
  unsigned running = 0;  // taken by a worker, not yet returned
  std::exception_ptr failure;
  std::condition_variable_any done;
};

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this](std::stop_token stop) { serve(stop); });
}

WorkerPool::~WorkerPool() {
  for (std::jthread& w : workers_) w.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::serve(std::stop_token stop) {
  std::unique_lock<std::mutex> hold(lock_);
  while (wake_.wait(hold, stop, [&] { return !queue_.empty(); })) run_front(hold);
}

bool WorkerPool::help() {
  std::unique_lock<std::mutex> hold(lock_);
  if (queue_.empty()) return false;
  run_front(hold);
  return true;
}

void WorkerPool::run_front(std::unique_lock<std::mutex>& hold) {
  Copies& c = *queue_.front();
  if (--c.waiting == 0) queue_.pop_front();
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
    c.waiting = 0;
  }
  c.done.wait(hold, [&] { return c.running == 0; });
  if (!failure) failure = c.failure;
  hold.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace takagi_taupin

#pragma once
// Threads kept for as long as their owner wants them, so that a curve, a table or a row of a
// map shares its work out without starting a thread.
//
//   takagi_taupin::WorkerPool pool(8);  // 7 workers; the caller of run() is the eighth
//   std::atomic<std::size_t> next{0};
//   pool.run(8, [&] { for (std::size_t i; (i = next++) < n;) solve(i); });
//
// The work handed to run() takes its share of a job from state its copies share (a counter of
// items, say) and returns when none is left. A copy that no worker has started by the time the
// caller's own copy returns would find nothing to do, so it is dropped. That makes nested work
// safe: run() called from a worker (a map's row on the pool, its curve on the pool again) queues
// copies that only idle workers take, so no more threads run than the pool has, and the caller
// waits only for copies other threads are already running, none of which waits for it.
//
// A caller without a pool gets one made for the call (`parallel` below): the calls that share
// work within themselves, such as a map's rows and their curves, make one for the whole call.
// Whoever makes many calls keeps a pool and passes it (SolveOptions::pool).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace takagi_taupin {

class WorkerPool {
 public:
  // Runs work on up to `threads` threads, its callers' among them (0: one a core).
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The most threads a run() has, the caller's included.
  unsigned threads() const noexcept { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs `work` on up to `width` threads at once (at most threads()), the calling thread one of
  // them, and returns once every copy started has returned. An exception thrown by a copy is
  // thrown here, after the others have returned.
  template <class Work>
  void run(unsigned width, Work&& work) {
    using W = std::remove_reference_t<Work>;
    run_copies(
        width, [](void* w) { (*static_cast<W*>(w))(); }, const_cast<void*>(static_cast<const void*>(&work)));
  }

  // Runs one copy that waits for a worker, if there is one, on the calling thread: for work
  // that waits on its copies (a scan's, while a setup is prepared) and would otherwise leave the
  // copies that setup's own work queued unstarted. False when none waits.
  bool help();

 private:
  struct Copies;
  void run_copies(unsigned width, void (*call)(void*), void* work);
  void serve();
  void run_front(std::unique_lock<std::mutex>& hold);  // of a queue not empty, under the lock

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Copies*> queue_;           // runs with copies not yet started, oldest first
  std::atomic<std::size_t> queued_{0};  // queue_.size(), for a worker awake to watch without the lock
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

// `work` on up to `width` threads of `pool`, or of a pool made for the call when there is
// none; on the calling thread alone for a width of 1.
template <class Work>
void parallel(WorkerPool* pool, unsigned width, Work&& work) {
  if (width <= 1) {
    work();
  } else if (pool != nullptr) {
    pool->run(width, work);
  } else {
    WorkerPool own(width);
    own.run(width, work);
  }
}

// The pool a call shares its work out on: the one it was given, else one made for the call when
// it asks for more than one thread, of `threads` (0: one a core; more than the cores run on the
// cores, as on a kept pool), else none.
class PoolForCall {
 public:
  PoolForCall(WorkerPool* given, unsigned threads) : pool_(given) {
    if (pool_ == nullptr && threads != 1)
      pool_ = &own_.emplace(threads == 0 ? 0 : std::min(threads, std::max(1u, std::thread::hardware_concurrency())));
  }
  WorkerPool* get() const noexcept { return pool_; }

 private:
  std::optional<WorkerPool> own_;
  WorkerPool* pool_ = nullptr;
};

}  // namespace takagi_taupin

#pragma once
// A long compiled call that Ctrl-C can stop. The call runs on one of the module's
// kept threads (kept_threads.h) with the GIL released; the calling thread wakes every 20 ms, takes the GIL
// just long enough to let Python run its signal handlers, and on an interrupt
// raises the call's cancel flag and waits for it to wind down (the library
// checks the flag between points and between setups).
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "bindings.h"

namespace bendoscope_python {

template <class R>
struct Interruptible {
  R value;
  // Ctrl-C arrived: KeyboardInterrupt is the pending Python error. The caller
  // throws pybind11::error_already_set, or clears it to hand back what was done.
  bool interrupted = false;
};

inline constexpr std::chrono::milliseconds signal_poll{20};

// `call(const std::atomic<bool>& cancel)` is run once; its exceptions reach the caller.
template <class F, class R = std::invoke_result_t<F&, const std::atomic<bool>&>>
Interruptible<R> run_interruptible(F&& call) {
  std::atomic<bool> cancel{false};
  std::optional<R> result;
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool interrupted = false;
  KeptThreads& threads = module_call_threads();
  {
    pybind11::gil_scoped_release unlocked;
    // Told under the lock: this frame, which the call's state lives in, cannot return before.
    threads.start([&] {
      try {
        result.emplace(call(std::as_const(cancel)));
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(lock);
      done = true;
      finished.notify_one();
    });
    std::unique_lock<std::mutex> hold(lock);
    while (!finished.wait_for(hold, signal_poll, [&] { return done; })) {
      if (interrupted) continue;
      hold.unlock();
      {
        pybind11::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) interrupted = true;
      }
      if (interrupted) cancel = true;
      hold.lock();
    }
  }
  if (failure) {
    if (interrupted) PyErr_Clear();  // the call's own failure wins over the interrupt
    std::rethrow_exception(failure);
  }
  return {std::move(*result), interrupted};
}

}  // namespace bendoscope_python

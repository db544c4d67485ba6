// The kept threads: every item once, never more threads than asked or kept, nested work
// without a deadlock, a copy's exception after the others, and help for work that waits.
#include "takagi_taupin/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using takagi_taupin::WorkerPool;
using namespace std::chrono_literals;

// Items of a run, each counted, with the threads that ran them and the most at once.
struct Tally {
  explicit Tally(std::size_t n) : done(n) {}
  std::vector<std::atomic<int>> done;
  std::atomic<std::size_t> next{0};
  std::atomic<int> active{0}, most{0};
  std::mutex lock;
  std::set<std::thread::id> threads;

  void item(std::size_t i, std::chrono::microseconds cost) {
    const int now = ++active;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(cost);
    ++done[i];
    --active;
  }
  bool each_once() const {
    return std::all_of(done.begin(), done.end(), [](const std::atomic<int>& d) { return d == 1; });
  }
};

TEST(WorkerPool, EveryItemOnceOnAtMostTheThreadsAskedAndKept) {
  struct Case {
    unsigned kept, width;
  };
  for (const Case c : {Case{1, 4}, Case{4, 1}, Case{4, 4}, Case{4, 16}, Case{8, 3}}) {
    SCOPED_TRACE(std::to_string(c.kept) + " kept, " + std::to_string(c.width) + " asked");
    WorkerPool pool(c.kept);
    ASSERT_EQ(pool.threads(), c.kept);
    for (int round = 0; round < 3; ++round) {  // the same threads serve run after run
      Tally t(120);
      const std::size_t allowed = std::min(c.kept, c.width);
      const std::thread::id caller = std::this_thread::get_id();
      const auto a_worker_began = [&] {
        const std::lock_guard<std::mutex> hold(t.lock);
        return !t.threads.empty();
      };
      pool.run(c.width, [&] {
        // The caller lets a worker begin first (10 s at most): on a loaded machine a worker may
        // not be given a core within the 24 ms of items.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (allowed > 1 && std::this_thread::get_id() == caller && !a_worker_began() &&
               std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        for (std::size_t i; (i = t.next++) < t.done.size();) t.item(i, 200us);
      });
      EXPECT_TRUE(t.each_once());
      EXPECT_LE(t.threads.size(), allowed);
      EXPECT_LE(static_cast<std::size_t>(t.most.load()), allowed);
      if (allowed > 1) {
        EXPECT_GT(t.threads.size(), 1u);
      } else {
        EXPECT_EQ(*t.threads.begin(), std::this_thread::get_id());
      }
    }
  }
}

// Rows on the pool, each row's items on the pool again: every item once, and no more at
// once than the pool's threads, however many runs are open.
TEST(WorkerPool, NestedRunsFinishOnThePoolsThreadsAlone) {
  WorkerPool pool(4);
  constexpr std::size_t rows = 24, per_row = 40;
  Tally items(rows * per_row);
  std::atomic<std::size_t> next_row{0};
  pool.run(4, [&] {
    for (std::size_t r; (r = next_row++) < rows;) {
      std::atomic<std::size_t> next{0};
      pool.run(4, [&] {
        for (std::size_t i; (i = next++) < per_row;) items.item(r * per_row + i, 50us);
      });
    }
  });
  EXPECT_TRUE(items.each_once());
  EXPECT_LE(items.most.load(), 4);
  EXPECT_LE(items.threads.size(), 4u);
}

// A copy that throws: the exception reaches the caller only once every copy that started
// has returned (they run on the caller's stack frame), and the pool serves on.
TEST(WorkerPool, AnExceptionArrivesAfterTheOtherCopiesReturned) {
  WorkerPool pool(4);
  for (bool caller_throws : {true, false}) {
    SCOPED_TRACE(caller_throws ? "the caller's copy throws" : "the workers' copies throw");
    std::atomic<int> started{0}, returned{0};
    const std::thread::id caller = std::this_thread::get_id();
    bool thrown = false;
    try {
      pool.run(4, [&] {
        ++started;
        // The caller's copy waits for a worker to take one: on a loaded machine 5 ms is not enough.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::this_thread::get_id() == caller && started.load() < 2 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        std::this_thread::sleep_for(5ms);  // time for the other workers to take theirs
        if ((std::this_thread::get_id() == caller) == caller_throws) throw std::runtime_error("a copy failed");
        std::this_thread::sleep_for(20ms);
        ++returned;
      });
    } catch (const std::runtime_error& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "a copy failed");
    }
    if (caller_throws) {
      EXPECT_TRUE(thrown);
      EXPECT_GT(started.load(), 1);
      EXPECT_EQ(returned.load(), started.load() - 1);  // every copy but the thrower's, in full
    } else {
      EXPECT_EQ(thrown, started.load() > 1);
      EXPECT_EQ(returned.load(), 1);  // the caller's
    }
    std::atomic<int> after{0};
    pool.run(4, [&] { ++after; });
    EXPECT_GE(after.load(), 1);
  }
}

// Work whose copies wait on each other (as a scan's wait for a setup being prepared) takes
// the copies queued meanwhile with help(): here the only worker runs the one copy of a
// nested run that cannot finish alone, since it waits for a second copy beside it.
TEST(WorkerPool, HelpRunsACopyThatWaitsForAThread) {
  WorkerPool pool(2);
  std::atomic<int> beside{0};
  std::atomic<bool> met{false}, nested_done{false};
  std::atomic<int> role{0};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pool.run(2, [&] {
    if (role++ == 0) {
      // Waits like a scan's copy, helping meanwhile.
      while (!nested_done && std::chrono::steady_clock::now() < deadline)
        if (!pool.help()) std::this_thread::sleep_for(100us);
      return;
    }
    pool.run(2, [&] {
      ++beside;
      while (beside < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      if (beside >= 2) met = true;
    });
    nested_done = true;
  });
  EXPECT_TRUE(met);
  EXPECT_FALSE(pool.help());  // nothing left queued
}

}  // namespace

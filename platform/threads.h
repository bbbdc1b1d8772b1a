// Helper threads: a program that starts threads for background work keeps the signals
// it handles on its main thread.
#pragma once

#include <functional>

namespace platform {

// Blocks every signal in the calling thread; a helper thread calls it before its work,
// so that signals meant for the process reach the main thread.
void block_all_signals_in_thread();

// One pool of helper threads for the whole run: a piece of background work goes to a
// helper that is idle, and only when none is a new one is made; a helper whose work
// returned waits for the next (with every signal blocked). A group counts the work
// handed over for one purpose that has not returned yet. The helpers are never
// joined: at the exit of the process they are simply waiting.
class helper_group {
 public:
  helper_group() = default;
  helper_group(const helper_group&) = delete;
  helper_group& operator=(const helper_group&) = delete;
  // Runs work on a helper of the pool.
  void run(std::function<void()> work);
  // Waits until every work this group handed over has returned.
  void wait();
  // How many works were handed over since the group was made.
  unsigned started() const { return started_; }

 private:
  friend struct helper_pool_access;
  unsigned running_ = 0;  // under the pool's lock
  unsigned started_ = 0;  // the caller's
};
// The helper threads the pool has made so far (each waits or works).
unsigned helper_threads_made();

}  // namespace platform

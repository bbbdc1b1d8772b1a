#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

bool blocked_here(int sig) {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, sig) == 1;
}

TEST(Threads, HelperBlocksSignalsAndTheMainThreadKeepsThem) {
  bool main_before = blocked_here(SIGINT);
  bool helper_int = false, helper_chld = false;
  std::thread helper([&] {
    platform::block_all_signals_in_thread();
    helper_int = blocked_here(SIGINT);
    helper_chld = blocked_here(SIGCHLD);
  });
  helper.join();
  EXPECT_TRUE(helper_int);
  EXPECT_TRUE(helper_chld);
  EXPECT_EQ(blocked_here(SIGINT), main_before);
}

// Rounds of work that must all run at once (each waits for the others) are served by
// the same helpers again and again: threads are made for the first round only. Each
// helper blocks every signal, and a group's wait sees all its work done.
TEST(HelperPool, ReusesItsHelpersAcrossRounds) {
  constexpr unsigned at_once = 3;
  unsigned made_after_first = 0;
  for (int round = 0; round < 20; ++round) {
    std::mutex lock;
    std::condition_variable all_started;
    unsigned started = 0, finished = 0, unblocked = 0;
    platform::helper_group group;
    for (unsigned i = 0; i < at_once; ++i)
      group.run([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!blocked_here(SIGINT) || !blocked_here(SIGCHLD)) ++unblocked;
        if (++started == at_once) all_started.notify_all();
        all_started.wait(hold, [&] { return started == at_once; });
        ++finished;
      });
    group.wait();
    EXPECT_EQ(finished, at_once);
    EXPECT_EQ(unblocked, 0u);
    EXPECT_EQ(group.started(), at_once);
    if (round == 0) made_after_first = platform::helper_threads_made();
    EXPECT_EQ(platform::helper_threads_made(), made_after_first) << round;
  }
  EXPECT_GE(made_after_first, at_once);
}

}  // namespace

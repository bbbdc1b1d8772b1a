#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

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

}  // namespace

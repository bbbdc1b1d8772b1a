#include "platform/stack.h"

#include <signal.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace {

// Recurses until less than `keep` bytes of stack are left; the depth reached.
unsigned descend(std::size_t keep) {
  // Indexed by a run-time value, so that the compiler keeps the whole array in the frame.
  volatile char frame[1024];
  frame[keep % sizeof frame] = 0;
  frame[0] = 0;
  if (platform::stack_room() < keep) return frame[0];
  return 1 + descend(keep) + frame[0];
}

struct probe {
  std::size_t room = 0;
  unsigned depth = 0;
  bool sigint_blocked = true;
};

int on_large_stack(void* p) {
  auto* r = static_cast<probe*>(p);
  r->room = platform::stack_room();
  r->depth = descend(std::size_t{1} << 20);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  r->sigint_blocked = sigismember(&mask, SIGINT) == 1;
  return 7;
}

TEST(Stack, BodyRunsOnTheLargeStackWithTheCallersSignalMaskAndReturnsItsResult) {
  probe r;
  EXPECT_EQ(platform::run_on_large_stack(on_large_stack, &r, std::size_t{256} << 20), 7);
  EXPECT_GT(r.room, std::size_t{200} << 20);
  // Far deeper than the usual 8 MiB stack would allow, and stopped before the end.
  EXPECT_GT(r.depth, 100000u);
  EXPECT_FALSE(r.sigint_blocked);
}

TEST(Stack, RoomShrinksAsTheCallerRecurses) {
  std::size_t here = platform::stack_room();
  ASSERT_GT(here, std::size_t{64} << 10);
  // The usual stack runs out well before the large one would.
  EXPECT_LT(descend(here - (std::size_t{64} << 10)), 1000u);
}

}  // namespace

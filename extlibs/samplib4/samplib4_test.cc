#include "samplib4/samplib4.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

std::string calls;

TEST(Samplib4, ListsAndExitRoutinesRunInTheirOrder) {
  EXPECT_EQ(_osmode, OS2_MODE);
  calls.clear();
  samplib4_routine list[] = {[] { calls += "a"; }, [] { calls += "b"; }, [] { calls += "c"; },
                             nullptr};
  samplib4_construct(list);
  samplib4_destruct(list);
  EXPECT_EQ(calls, "abccba");

  EXPECT_EXIT(
      {
        samplib4_atexit([] { fputs("first registered\n", stderr); });
        samplib4_atexit([] { fputs("second registered\n", stderr); });
        samplib4_exit(3);
      },
      ::testing::ExitedWithCode(3), "^second registered\nfirst registered\n$");
}

}  // namespace

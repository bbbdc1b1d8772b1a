#include "natlang/natlang.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Natlang, UntranslatedMessagesComeBackAndTheCounterMoves) {
  const int before = natlang_catalogue_changes();
  natlang_bindtextdomain("lineset", "/nonexistent/locale");
  natlang_textdomain("lineset");
  EXPECT_NE(natlang_catalogue_changes(), before);
  EXPECT_EQ(std::string(natlang_gettext("write error")), "write error");
  EXPECT_EQ(std::string(natlang_textdomain(nullptr)), "lineset");
}

}  // namespace

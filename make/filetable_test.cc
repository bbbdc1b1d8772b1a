#include "make/filetable.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "make/switches.h"
#include "tests/support/harness.h"

using namespace mk;

TEST(FileTable, LookupStripsDotSlash) {
  file_record* f = file_enter("lookup-me");
  EXPECT_EQ(file_lookup("lookup-me"), f);
  EXPECT_EQ(file_lookup("./lookup-me"), f);
  EXPECT_EQ(file_lookup(".//./lookup-me"), f);
  EXPECT_EQ(file_lookup("Lookup-me"), nullptr);
  file_record* dot = file_enter("./");
  EXPECT_EQ(file_lookup("./"), dot);
  EXPECT_EQ(file_enter("lookup-me"), f);
}

TEST(FileTable, DoubleColonEntries) {
  file_record* first = file_enter("dc");
  first->double_colon_head = first;
  file_record* second = file_enter("dc");
  EXPECT_NE(first, second);
  EXPECT_EQ(second->double_colon_head, first);
  EXPECT_EQ(first->double_colon_next, second);
  EXPECT_EQ(file_lookup("dc"), first);
}

TEST(FileTable, ResolveAndSpecialTargets) {
  file_record* t = file_enter("resolve-t");
  t->dependencies = new_dep("resolve-d");
  file_record* precious = file_enter(".PRECIOUS");
  precious->dependencies = new_dep("resolve-t");
  file_record* phony = file_enter(".PHONY");
  phony->dependencies = new_dep("resolve-d");
  resolve_dependencies();
  ASSERT_NE(t->dependencies->file, nullptr);
  EXPECT_TRUE(t->dependencies->name.empty());
  file_record* d = file_lookup("resolve-d");
  EXPECT_EQ(t->dependencies->file, d);
  EXPECT_TRUE(t->precious);
  EXPECT_TRUE(d->phony);
  EXPECT_EQ(d->last_modified, time_missing);
}

TEST(FileTableDeathTest, RenameConflicts) {
  EXPECT_EXIT(
      {
        file_record* a = file_enter("single");
        file_record* b = file_enter("double");
        b->double_colon_head = b;
        file_rename(a, "double");
      },
      ::testing::ExitedWithCode(2), "can't rename single-colon `single' to double-colon `double'");
}

TEST(FileTable, RenameMergesIntoExistingRecord) {
  file_record* a = file_enter("found-as");
  file_record* b = file_enter("real-name");
  a->dependencies = new_dep("dep-a");
  b->dependencies = new_dep("dep-b");
  a->phony = true;
  a->last_modified = 500;
  b->last_modified = 100;
  file_rename(a, "real-name");
  EXPECT_EQ(a->merged_into, b);
  EXPECT_EQ(a->resolved(), b);
  EXPECT_TRUE(b->phony);
  EXPECT_EQ(b->last_modified, 500u);
  ASSERT_NE(b->dependencies->next, nullptr);
  EXPECT_EQ(b->dependencies->next->name, "dep-a");

  file_record* c = file_enter("moved-from");
  file_rename(c, "moved-to");
  EXPECT_EQ(file_lookup("moved-to"), c);
  EXPECT_EQ(file_lookup("moved-from"), nullptr);
}

TEST(FileTable, RemoveIntermediateFiles) {
  testsupport::ScratchDir dir;
  std::string a = dir / "inter-a", b = dir / "inter-b", p = dir / "inter-p", q = dir / "inter-q";
  for (const auto& n : {a, b, p, q}) dir.write(n.substr(dir.path().size() + 1), "x");
  file_record* fa = file_enter(a);
  fa->intermediate = true;
  file_record* fp = file_enter(p);
  fp->intermediate = fp->precious = true;
  file_record* fq = file_enter(q);
  fq->intermediate = fq->dont_care = true;
  file_enter(dir / "inter-gone")->intermediate = true;  // never made: no message at all

  just_print = 1;
  remove_intermediate_files(false);
  EXPECT_TRUE(dir.exists("inter-a"));
  just_print = 0;

  testing::internal::CaptureStdout();
  remove_intermediate_files(false);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rm " + a + "\n");
  EXPECT_FALSE(dir.exists("inter-a"));
  EXPECT_TRUE(dir.exists("inter-b"));
  EXPECT_TRUE(dir.exists("inter-p"));
  EXPECT_FALSE(dir.exists("inter-q"));
}

#include "make/archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/harness.h"

namespace {

using testsupport::ScratchDir;

// One member header and its data, padded to an even length.
std::string member(const std::string& name_field, long date, const std::string& data,
                   const char* terminator = "`\n", const std::string& size_text = "") {
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12ld%-6d%-6d%-8o%-10s%s", name_field.c_str(),
                date, 0, 0, 0644,
                size_text.empty() ? std::to_string(data.size()).c_str() : size_text.c_str(),
                terminator);
  std::string out(header, 60);
  out += data;
  if (out.size() % 2) out += '\n';
  return out;
}

const std::string magic = "!<arch>\n";
const std::string long_name = "averyveryverylongname.o";

struct seen {
  std::string name;
  bool truncated;
  long date;
  long size;
  long header_offset;
};

long record(std::FILE*, const char* name, bool truncated, long header_offset, long, long size,
            long date, int, int, int, void* arg) {
  static_cast<std::vector<seen>*>(arg)->push_back({name, truncated, date, size, header_offset});
  return 0;
}

TEST(ArchiveScan, NamesTablesPaddingAndDates) {
  ScratchDir dir;
  std::string table = long_name + "/\nother_long_member.o/\n";
  std::string bsd_name = "a_bsd_style_member.o";
  std::string text = magic + member("/", 0, "symbols") +          // symbol table, odd size
                     member("foo.o/", 1000000000, "abc") +         // odd size: one pad byte
                     member("//", 0, table) +                      // GNU name table
                     member("/0", 1000000001, "xx") +              // long name through the table
                     member("/25", 1000000002, "y") +
                     member("#1/20", 1000000003, bsd_name + "data") +  // name in the data
                     member("averyveryverylo/", 1000000004, "zz");     // cut to 15 characters
  dir.write("libx.a", text);

  std::vector<seen> members;
  EXPECT_EQ(mk::archive_scan((dir / "libx.a").c_str(), record, &members), 0);
  ASSERT_EQ(members.size(), 7u);
  EXPECT_EQ(members[0].name, "");
  EXPECT_EQ(members[1].name, "foo.o");
  EXPECT_TRUE(members[1].truncated);
  EXPECT_EQ(members[1].date, 1000000000);
  EXPECT_EQ(members[1].size, 3);
  EXPECT_EQ(members[2].name, "/");  // the table itself
  EXPECT_EQ(members[3].name, long_name);
  EXPECT_FALSE(members[3].truncated);
  EXPECT_EQ(members[4].name, "other_long_member.o");
  EXPECT_EQ(members[5].name, bsd_name);
  EXPECT_FALSE(members[5].truncated);
  EXPECT_EQ(members[5].size, 24);
  EXPECT_EQ(members[6].name, "averyveryverylo");
  EXPECT_TRUE(members[6].truncated);
  EXPECT_EQ(members[1].header_offset, 8 + 60 + 8);

  auto date = [&](const std::string& name) {
    platform::file_time t = mk::archive_member_date(dir / "libx.a(" + name + ")");
    return t == platform::time_missing ? -1 : platform::time_seconds(t);
  };
  EXPECT_EQ(date("foo.o"), 1000000000);
  EXPECT_EQ(date("dir/foo.o"), 1000000000);  // the directory part is ignored
  EXPECT_EQ(date(long_name), 1000000001);     // the table entry comes first
  EXPECT_EQ(date(bsd_name), 1000000003);
  EXPECT_EQ(date("averyveryverylongname.x"), 1000000004);  // matches the cut name only
  EXPECT_EQ(date("other_long_member"), -1);  // table names must match whole
  EXPECT_EQ(date("missing.o"), -1);
  EXPECT_EQ(date(""), -1);  // the symbol table's date is 0: no date
}

TEST(ArchiveScan, MemberDateIsNotOlderThanItsSecond) {
  // An object file written during the member's second is not newer than the member.
  platform::file_time t = mk::archive_date_time(1000000000);
  EXPECT_EQ(platform::time_seconds(t), 1000000000);
  EXPECT_GT(t, platform::file_time{1000000000} * 1000000000 + 999999998);
}

TEST(ArchiveScan, MalformedArchivesAreInvalidNotFatal) {
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"short magic", "!<ar"},
      {"wrong magic", "!<arch>X" + member("a.o/", 5, "x")},
      {"short header", magic + member("a.o/", 5, "x").substr(0, 30)},
      {"bad terminator", magic + member("a.o/", 5, "x", "XX")},
      {"table offset out of range", magic + member("//", 0, "n/\n") + member("/99", 5, "x")},
      {"negative size", magic + member("a.o/", 5, "x", "`\n", "-60")},
      {"long name past the end", magic + member("#1/999999", 5, "x")},
      {"name table past the end", magic + member("//", 0, "x", "`\n", "999999999")},
  };
  for (auto& [label, text] : cases) {
    dir.write("bad.a", text);
    std::vector<seen> members;
    EXPECT_EQ(mk::archive_scan((dir / "bad.a").c_str(), record, &members), mk::archive_invalid)
        << label;
    EXPECT_EQ(mk::archive_member_date(dir / "bad.a(a.o)"), platform::time_missing) << label;
  }
  EXPECT_EQ(mk::archive_scan((dir / "none.a").c_str(), record, nullptr), mk::archive_cannot_open);
  // A bare magic is a valid empty archive; data cut short simply ends it.
  dir.write("ok.a", magic + member("a.o/", 5, "x", "`\n", "5000"));
  std::vector<seen> members;
  EXPECT_EQ(mk::archive_scan((dir / "ok.a").c_str(), record, &members), 0);
  EXPECT_EQ(members.size(), 1u);
}

TEST(ArchiveScan, CallbackStopsTheScan) {
  ScratchDir dir;
  dir.write("l.a", magic + member("a.o/", 1, "1") + member("b.o/", 2, "2"));
  auto stop_at_b = [](std::FILE*, const char* name, bool, long, long, long, long, int, int, int,
                      void*) -> long { return std::string(name) == "b.o" ? 42 : 0; };
  EXPECT_EQ(mk::archive_scan((dir / "l.a").c_str(), stop_at_b, nullptr), 42);
}

TEST(ArchiveNames, MemberTestAndSplit) {
  std::vector<std::tuple<std::string, bool>> cases = {
      {"lib.a(x.o)", true}, {"lib.a(x.o", false}, {"(x.o)", false},
      {"lib.a", false},     {"a()", true},        {"d/lib.a(sub/x.o)", true},
  };
  for (auto& [name, is_member] : cases) EXPECT_EQ(mk::archive_name_is_member(name), is_member) << name;
  std::string archive, member;
  mk::archive_name_split("d/lib.a(sub/x.o)", &archive, &member);
  EXPECT_EQ(archive, "d/lib.a");
  EXPECT_EQ(member, "sub/x.o");
  EXPECT_EXIT(mk::archive_name_is_member("lib((sym))"), testing::ExitedWithCode(2),
              "attempt to use unsupported feature: `lib\\(\\(sym\\)\\)'");
}

TEST(ArchiveGlob, SortedMatchesOnly) {
  ScratchDir dir;
  dir.write("l.a", magic + member("/", 0, "s") + member("z.o/", 1, "1") + member("a.o/", 2, "2") +
                       member(".h.o/", 2, "2") + member("m.c/", 3, "3"));
  std::string lib = dir / "l.a";
  EXPECT_EQ(mk::archive_member_glob(lib.c_str(), "*.o"),
            (std::vector<std::string>{lib + "(a.o)", lib + "(z.o)"}));
  EXPECT_EQ(mk::archive_member_glob(lib.c_str(), "*"),
            (std::vector<std::string>{lib + "(a.o)", lib + "(m.c)", lib + "(z.o)"}));
  EXPECT_TRUE(mk::archive_member_glob(lib.c_str(), "a.o").empty());  // no wildcard
  EXPECT_TRUE(mk::archive_member_glob(lib.c_str(), "*.x").empty());
  EXPECT_TRUE(mk::archive_member_glob((dir / "none.a").c_str(), "*.o").empty());
}

TEST(ArchiveTouch, RewritesOnlyTheDate) {
  ScratchDir dir;
  std::string before = magic + member("a.o/", 1000000000, "AAA") + member("b.o/", 1000000000, "BB");
  dir.write("l.a", before);
  dir.touch("l.a", -100);
  std::string lib = dir / "l.a";
  std::int64_t started = platform::time_seconds(platform::current_time());
  EXPECT_EQ(mk::ar_member_touch(lib.c_str(), "b.o"), 0);
  std::string after = dir.read("l.a");
  ASSERT_EQ(after.size(), before.size());
  std::size_t header = 8 + 60 + 4;  // b.o's header
  // The date is the archive's time after the first write; the second write may land in the
  // next second, so the archive's final time bounds the date from above.
  std::int64_t finished = platform::time_seconds(platform::modification_time(lib.c_str()));
  std::int64_t date = platform::time_seconds(mk::archive_member_date(lib + "(b.o)"));
  EXPECT_GE(date, started - 1);  // file times follow the kernel's coarser clock
  EXPECT_LE(date, finished);
  char expected[13];
  std::snprintf(expected, sizeof expected, "%-12lld", static_cast<long long>(date));
  EXPECT_EQ(after.substr(header + 16, 12), expected);
  EXPECT_EQ(after.substr(0, header + 16), before.substr(0, header + 16));
  EXPECT_EQ(after.substr(header + 28), before.substr(header + 28));

  EXPECT_EQ(mk::ar_member_touch(lib.c_str(), "c.o"), 1);
  EXPECT_EQ(mk::ar_member_touch((dir / "none.a").c_str(), "a.o"), -1);
  dir.write("bad.a", "not an archive");
  EXPECT_EQ(mk::ar_member_touch((dir / "bad.a").c_str(), "a.o"), -2);
}

TEST(ArchiveTouch, Messages) {
  ScratchDir dir;
  dir.write("l.a", magic + member("a.o/", 1, "A"));
  dir.write("bad.a", "garbage!");
  std::vector<std::pair<std::string, std::string>> cases = {
      {dir / "l.a(a.o)", ""},
      {dir / "l.a(c.o)", "make: touch: Member `c.o' does not exist in `" + dir / "l.a'\n"},
      {dir / "none.a(c.o)", "make: touch: Archive `" + dir / "none.a' does not exist\n"},
      {dir / "bad.a(c.o)", "make: touch: `" + dir / "bad.a' is not a valid archive\n"},
  };
  for (auto& [name, message] : cases) {
    testing::internal::CaptureStderr();
    int r = mk::archive_touch(name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << name;
    EXPECT_EQ(r, message.empty() ? 0 : 1) << name;
  }
}

}  // namespace

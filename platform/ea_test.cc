#include "platform/ea.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::string xattr(const std::string& path, const std::string& name) {
  char buf[256];
  ssize_t n = getxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? "<" + std::string(std::strerror(errno)) + ">" : std::string(buf, n);
}

TEST(ExtendedAttributes, SingleAttributeIsUserNameWithItsFlags) {
  testsupport::ScratchDir dir;
  dir.write("f", "data");
  const std::string f = dir / "f";
  char value[] = "v\0w";
  platform::ea_record put{0x80, 3, value};
  ASSERT_EQ(platform::ea_put(&put, f.c_str(), -1, ".TYPE"), 0);
  EXPECT_EQ(xattr(f, "user..TYPE"), std::string("v\0w", 3));

  platform::ea_record got{};
  ASSERT_EQ(platform::ea_get(&got, f.c_str(), -1, ".TYPE"), 0);
  EXPECT_EQ(got.flags, 0x80);
  ASSERT_EQ(got.size, 3);
  EXPECT_EQ(std::string(static_cast<char*>(got.value), 3), std::string("v\0w", 3));
  EXPECT_TRUE(platform::ea_buffer_is_live(got.value, true));
  platform::ea_free_buffer(got.value);
  EXPECT_FALSE(platform::ea_buffer_is_live(got.value, false));

  // Flags back to 0 leave no companion; an empty value deletes; a missing one reads empty.
  put.flags = 0;
  ASSERT_EQ(platform::ea_put(&put, f.c_str(), -1, ".TYPE"), 0);
  EXPECT_EQ(xattr(f, std::string(platform::ea_flags_prefix) + ".TYPE"), "<No data available>");
  put.size = 0;
  ASSERT_EQ(platform::ea_put(&put, f.c_str(), -1, ".TYPE"), 0);
  EXPECT_EQ(xattr(f, "user..TYPE"), "<No data available>");
  got = {1, 1, value};
  ASSERT_EQ(platform::ea_get(&got, f.c_str(), -1, ".TYPE"), 0);
  EXPECT_EQ(got.size, 0);
  EXPECT_EQ(got.value, nullptr);
}

TEST(ExtendedAttributes, BadNamesAndSizesAreRefused) {
  testsupport::ScratchDir dir;
  dir.write("f", "");
  const std::string f = dir / "f";
  std::string big(65536, 'x');
  struct Case {
    const char* name;
    int size;
  } cases[] = {{"", 1}, {"OS2-EA-FLAGS.X", 1}, {"N", 65536}, {"N", -1}};
  for (const Case& c : cases) {
    platform::ea_record r{0, c.size, big.data()};
    errno = 0;
    EXPECT_EQ(platform::ea_put(&r, f.c_str(), -1, c.name), -1) << c.name << " " << c.size;
    EXPECT_EQ(errno, EINVAL);
  }
  std::string long_name(256, 'n');
  platform::ea_record r{0, 1, big.data()};
  EXPECT_EQ(platform::ea_put(&r, f.c_str(), -1, long_name.c_str()), -1);
  platform::ead d = platform::ead_create();
  EXPECT_EQ(platform::ead_add(d, "N", 0, big.data(), 65536), -1);
  EXPECT_EQ(platform::ead_add(d, "N", 0, big.data(), 65535), 1);
  platform::ead_destroy(d);
}

TEST(ExtendedAttributes, FileSystemWithoutSupportReportsIt) {
  platform::ead d = platform::ead_create();
  ASSERT_EQ(platform::ead_add(d, "N", 0, "v", 1), 1);
  errno = 0;
  EXPECT_EQ(platform::ead_write(d, "/proc/self/status", -1, 0), -1);
  EXPECT_EQ(errno, ENOTSUP);
  platform::ead_destroy(d);
}

TEST(ExtendedAttributes, DescriptorEditing) {
  platform::ead d = platform::ead_create();
  EXPECT_TRUE(platform::ead_is_live(d));
  EXPECT_EQ(platform::ead_add(d, "B", 1, "bb", 2), 1);
  EXPECT_EQ(platform::ead_add(d, "A", 2, "a", 1), 2);
  EXPECT_EQ(platform::ead_add(d, "B", 3, "b", 1), 1);  // same name: replaced in place
  EXPECT_EQ(platform::ead_count(d), 2);
  EXPECT_EQ(platform::ead_find(d, "A"), 2);
  EXPECT_EQ(platform::ead_find(d, "a"), -1);  // names are not case-folded
  EXPECT_EQ(platform::ead_get_flags(d, 1), 3);
  EXPECT_EQ(platform::ead_value_size(d, 1), 1);
  platform::ead_sort(d);
  EXPECT_STREQ(platform::ead_get_name(d, 1), "A");
  EXPECT_EQ(platform::ead_name_len(d, 1), 1);
  EXPECT_EQ(platform::ead_replace(d, 1, 0x80, "xyz", 3), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(platform::ead_get_value(d, 1)), 3), "xyz");

  platform::ead other = platform::ead_create();
  EXPECT_EQ(platform::ead_copy(other, d, 2), 1);
  EXPECT_STREQ(platform::ead_get_name(other, 1), "B");
  for (int bad : {0, 3, -1}) {
    errno = 0;
    EXPECT_EQ(platform::ead_get_flags(d, bad), -1) << bad;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::ead_delete(d, bad), -1);
    EXPECT_EQ(platform::ead_get_name(d, bad), nullptr);
  }
  EXPECT_EQ(platform::ead_delete(d, 1), 0);
  EXPECT_STREQ(platform::ead_get_name(d, 1), "B");
  platform::ead_clear(d);
  EXPECT_EQ(platform::ead_count(d), 0);
  platform::ead_destroy(d);
  platform::ead_destroy(other);
  EXPECT_FALSE(platform::ead_is_live(d));
}

TEST(ExtendedAttributes, ReadAndWriteWithAndWithoutMerge) {
  testsupport::ScratchDir dir;
  dir.write("f", "");
  const std::string f = dir / "f";
  ASSERT_EQ(setxattr(f.c_str(), "user.OLD", "o", 1, 0), 0);
  ASSERT_EQ(setxattr(f.c_str(), "user.KEEP", "k", 1, 0), 0);

  platform::ead d = platform::ead_create();
  ASSERT_EQ(platform::ead_add(d, "NEW", 0x80, "n", 1), 1);
  ASSERT_EQ(platform::ead_write(d, f.c_str(), -1, platform::ead_merge), 0);
  EXPECT_EQ(xattr(f, "user.OLD"), "o");
  ASSERT_EQ(platform::ead_add(d, "KEEP", 0, "K", 1), 2);
  ASSERT_EQ(platform::ead_write(d, f.c_str(), -1, 0), 0);
  EXPECT_EQ(xattr(f, "user.OLD"), "<No data available>");
  EXPECT_EQ(xattr(f, "user.KEEP"), "K");

  // Read back by handle: both entries, flags included; merge keeps entries of its own.
  const int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  platform::ead r = platform::ead_create();
  ASSERT_EQ(platform::ead_add(r, "MINE", 0, "m", 1), 1);
  ASSERT_EQ(platform::ead_read(r, nullptr, fd, platform::ead_merge), 0);
  EXPECT_EQ(platform::ead_count(r), 3);
  ASSERT_EQ(platform::ead_read(r, "", fd, 0), 0);
  close(fd);
  ASSERT_EQ(platform::ead_count(r), 2);
  const int i = platform::ead_find(r, "NEW");
  ASSERT_GE(i, 1);
  EXPECT_EQ(platform::ead_get_flags(r, i), 0x80);
  EXPECT_EQ(platform::ead_find(r, "OS2-EA-FLAGS.NEW"), -1);

  dir.write("none", "");
  ASSERT_EQ(platform::ead_read(r, (dir / "none").c_str(), -1, 0), 0);
  EXPECT_EQ(platform::ead_count(r), 0);
  EXPECT_EQ(platform::ead_read(r, (dir / "missing").c_str(), -1, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  platform::ead_destroy(d);
  platform::ead_destroy(r);
}

TEST(ExtendedAttributes, ListLayouts) {
  const std::vector<platform::ea_entry> entries = {{"AB", 0x80, "xyz"}, {"C", 0, ""}};
  // FEA2LIST: list length 30; the first entry at 4 is 16 bytes long with its padding,
  // the last one at 20 has next offset 0.
  const bytes fea2 = {30, 0, 0, 0, 16, 0, 0, 0, 0x80, 2, 3, 0, 'A', 'B', 0, 'x', 'y', 'z', 0, 0,
                      0,  0, 0, 0, 0,  1, 0, 0, 'C',  0};
  // FEALIST: no offsets, entries packed.
  const bytes fea = {20, 0, 0, 0, 0x80, 2, 3, 0, 'A', 'B', 0, 'x', 'y', 'z', 0, 1, 0, 0, 'C', 0};
  EXPECT_EQ(platform::build_fea2list(entries), fea2);
  EXPECT_EQ(platform::build_fealist(entries), fea);
  EXPECT_EQ(platform::build_fea2list({}), (bytes{4, 0, 0, 0}));
  for (bool two : {true, false}) {
    std::vector<platform::ea_entry> parsed;
    ASSERT_TRUE(two ? platform::parse_fea2list(fea2, parsed) : platform::parse_fealist(fea, parsed));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "AB");
    EXPECT_EQ(parsed[0].flags, 0x80);
    EXPECT_EQ(parsed[0].value, "xyz");
    EXPECT_EQ(parsed[1].name, "C");
    EXPECT_EQ(parsed[1].value, "");
  }
}

TEST(ExtendedAttributes, MalformedListsAreRefused) {
  const bytes good2 = platform::build_fea2list({{"AB", 0, "xyz"}, {"C", 0, "v"}});
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"length beyond the buffer", 0, 200}, {"length below 4", 0, 3},  {"name without NUL", 14, 'x'},
      {"empty name", 9, 0},                {"value past the end", 10, 40}, {"next offset too small", 4, 4},
      {"next offset past the end", 4, 64},
  };
  for (const Case& c : cases) {
    bytes b = good2;
    b[c.at] = c.value;
    std::vector<platform::ea_entry> parsed{{"keep", 0, ""}};
    EXPECT_FALSE(platform::parse_fea2list(b, parsed)) << c.what;
    EXPECT_TRUE(parsed.empty()) << c.what;
  }
  std::vector<platform::ea_entry> parsed;
  EXPECT_FALSE(platform::parse_fea2list(bytes{4, 0, 0}, parsed));
  bytes fea = platform::build_fealist({{"AB", 0, "xyz"}});
  fea[10] = 'x';  // the name's NUL
  EXPECT_FALSE(platform::parse_fealist(fea, parsed));
  fea = platform::build_fealist({{"AB", 0, "xyz"}});
  fea[0] = static_cast<std::uint8_t>(fea.size() - 1);  // cuts the value short
  EXPECT_FALSE(platform::parse_fealist(fea, parsed));
}

TEST(ExtendedAttributes, DescriptorListsAndConversions) {
  platform::ead d = platform::ead_create();
  platform::ead_add(d, "AB", 0x80, "xyz", 3);
  platform::ead_add(d, "C", 0, "v", 1);
  EXPECT_EQ(platform::ead_fea2list_size(d), 31);
  const void* list = platform::ead_get_fea2list(d);
  EXPECT_TRUE(platform::ea_buffer_is_live(list, false));
  EXPECT_FALSE(platform::ea_buffer_is_live(list, true));  // the descriptor's own
  void* fea = platform::ead_fea2list_to_fealist(list);
  ASSERT_NE(fea, nullptr);
  void* back = platform::ead_fealist_to_fea2list(fea);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back, list, 31), 0);
  platform::ead e = platform::ead_create();
  ASSERT_EQ(platform::ead_use_fea2list(e, back), 0);
  EXPECT_EQ(platform::ead_count(e), 2);
  EXPECT_EQ(platform::ead_get_flags(e, 1), 0x80);
  platform::ead_clear(d);  // a change ends the descriptor's list
  EXPECT_FALSE(platform::ea_buffer_is_live(list, false));
  platform::ea_free_buffer(fea);
  platform::ea_free_buffer(back);
  EXPECT_EQ(platform::ead_fealist_to_fea2list(nullptr), nullptr);
  EXPECT_EQ(platform::ead_use_fea2list(e, reinterpret_cast<void*>(12345)), -1);
  platform::ead_destroy(d);
  platform::ead_destroy(e);
}

TEST(ExtendedAttributes, MemoryProbes) {
  char buffer[16] = "abc";
  EXPECT_TRUE(platform::memory_readable(buffer, sizeof buffer));
  EXPECT_TRUE(platform::memory_writable(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc");
  static const char text[] = "read-only text";
  EXPECT_TRUE(platform::memory_readable(text, sizeof text));
  EXPECT_FALSE(platform::memory_writable(const_cast<char*>(text), sizeof text));
  EXPECT_FALSE(platform::memory_readable(nullptr, 1));
  EXPECT_FALSE(platform::memory_readable(reinterpret_cast<void*>(12345), 4));
}

}  // namespace

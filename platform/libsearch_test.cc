#include "platform/libsearch.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/harness.h"

namespace {

using testsupport::ScratchDir;

TEST(LibSearch, NormalizedPaths) {
  const std::string cwd = platform::current_directory();
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/../../b", "/b"},     {"/", "/"}, {"/..", "/"},
      {"x/y", cwd + "/x/y"},    {"./x/../y", cwd + "/y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::normalize_path(in), out) << in;
}

// The running test program serves as the library that cache entries name: it is an
// ELF object of this machine's kind.
struct self_object {
  std::string path;
  platform::elf_needing_object needer;
  self_object() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, static_cast<size_t>(n));
    std::string head;
    platform::read_binary_file(path.c_str(), head);
    if (head.size() >= 20) {
      needer.elf_class = static_cast<unsigned char>(head[4]);
      needer.byte_order = static_cast<unsigned char>(head[5]);
      const auto* m = reinterpret_cast<const unsigned char*>(head.data() + 18);
      needer.machine =
          static_cast<std::uint16_t>(needer.byte_order == 2 ? m[0] << 8 | m[1] : m[1] << 8 | m[0]);
    }
  }
};

struct cache_entry {
  std::string key, value;
  std::uint32_t flags = 0x303;
  std::uint64_t hwcap = 0;
};

void put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}

// A loader cache in the current format, optionally behind an old-format part.
std::string make_cache(const std::vector<cache_entry>& entries, bool old_part_first) {
  std::string old;
  if (old_part_first) {
    old = std::string("ld.so-1.7.0") + '\0';
    put32(old, 1);
    put32(old, 1);  // one 12-byte entry: flags, key, value
    put32(old, 0);
    put32(old, 0);
    while (old.size() % 8) old += '\0';
  }
  std::string strings;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> offsets;
  const std::uint32_t strings_at = static_cast<std::uint32_t>(48 + 24 * entries.size());
  for (const cache_entry& e : entries) {
    std::uint32_t k = strings_at + static_cast<std::uint32_t>(strings.size());
    strings += e.key + '\0';
    std::uint32_t v = strings_at + static_cast<std::uint32_t>(strings.size());
    strings += e.value + '\0';
    offsets.emplace_back(k, v);
  }
  std::string b = "glibc-ld.so.cache1.1";
  put32(b, static_cast<std::uint32_t>(entries.size()));
  put32(b, static_cast<std::uint32_t>(strings.size()));
  b += std::string(4, '\0');  // flags and padding
  put32(b, 0);                // extension offset
  b += std::string(12, '\0');
  for (size_t i = 0; i < entries.size(); ++i) {
    put32(b, entries[i].flags);
    put32(b, offsets[i].first);
    put32(b, offsets[i].second);
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(entries[i].hwcap));
    put32(b, static_cast<std::uint32_t>(entries[i].hwcap >> 32));
  }
  return old + b + strings;
}

TEST(LibSearch, LoaderCacheGivesTheFirstSuitableEntry) {
  self_object self;
  ASSERT_FALSE(self.path.empty());
  const std::vector<cache_entry> entries = {
      {"libother.so", self.path},
      {"libwant.so.1", "/nonexistent/libwant.so.1"},  // no such file: the next one serves
      {"libwant.so.1", self.path},
      {"libhw.so", self.path, 0x303, 1},      // for a hardware-capability subdirectory
      {"libold.so", self.path, 0x0000},       // another kind of library
      {"libwrong.so", "/proc/self/cmdline"},  // not an ELF object
  };
  for (bool old_part : {false, true}) {
    ScratchDir d;
    d.write("cache", make_cache(entries, old_part));
    const std::string cache = d / "cache";
    auto look = [&](const char* name) {
      return platform::elf_cache_lookup(name, self.needer, cache.c_str());
    };
    EXPECT_EQ(look("libwant.so.1"), self.path) << old_part;
    EXPECT_EQ(look("libother.so"), self.path) << old_part;
    EXPECT_EQ(look("libhw.so"), "") << old_part;
    EXPECT_EQ(look("libold.so"), "") << old_part;
    EXPECT_EQ(look("libwrong.so"), "") << old_part;
    EXPECT_EQ(look("libnone.so"), "") << old_part;
  }
}

TEST(LibSearch, DamagedLoaderCachesGiveNothing) {
  self_object self;
  std::string whole = make_cache({{"libwant.so.1", self.path}}, false);
  std::string huge_count = whole;
  huge_count[20] = '\xff';
  huge_count[23] = '\x7f';
  std::string bad_offsets = whole;
  bad_offsets[48 + 4] = '\xff';
  bad_offsets[48 + 7] = '\x7f';
  const std::string damaged[] = {whole.substr(0, 60),
                                 whole.substr(0, 30),
                                 huge_count,
                                 bad_offsets,
                                 std::string("ld.so-1.7.0") + std::string(5, '\xff'),
                                 ""};
  for (const std::string& bytes : damaged) {
    ScratchDir d;
    d.write("cache", bytes);
    EXPECT_EQ(platform::elf_cache_lookup("libwant.so.1", self.needer, (d / "cache").c_str()), "");
  }
}

}  // namespace

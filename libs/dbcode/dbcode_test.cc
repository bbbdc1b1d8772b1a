#include "libs/dbcode/dbcode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

struct read_item {
  dbcode::read_result result;
  std::string text;
  bool operator==(const read_item&) const = default;
};

std::vector<read_item> read_all(dbcode::list_reader& reader) {
  std::vector<read_item> items;
  char* text;
  size_t length;
  for (dbcode::read_result r; (r = reader.next(&text, &length)) != dbcode::read_result::end;)
    items.push_back({r, std::string(text, length)});
  return items;
}

std::vector<read_item> read_all(const std::string& data) {
  dbcode::list_reader reader(data.data(), data.size());
  return read_all(reader);
}

using R = dbcode::read_result;

TEST(ListReader, LinesAsALimitedLineReadSeesThem) {
  EXPECT_EQ(read_all("a\n\nbc"), (std::vector<read_item>{{R::path, "a"}, {R::path, ""}, {R::path, "bc"}}));
  EXPECT_EQ(read_all(""), std::vector<read_item>{});
  // Text mode: CR LF is a newline, a lone CR is a character.
  EXPECT_EQ(read_all("a\r\nb\rc\n\r"), (std::vector<read_item>{{R::path, "a"}, {R::path, "b\rc"}, {R::path, "\r"}}));
  // A line ends at its first NUL; a line starting with NUL is a null line.
  EXPECT_EQ(read_all(std::string("ab\0cd\n\0x\nz\n", 11)),
            (std::vector<read_item>{{R::path, "ab"}, {R::null_line, ""}, {R::path, "z"}}));
}

TEST(ListReader, LongLinesAreTruncatedAndSkipped) {
  std::string p258(258, 'a'), p259(259, 'b'), p300(300, 'c');
  EXPECT_EQ(read_all(p258 + "\nx\n"), (std::vector<read_item>{{R::path, p258}, {R::path, "x"}}));
  // 259 characters fill the read before the newline is seen.
  EXPECT_EQ(read_all(p259 + "\nx\n"), (std::vector<read_item>{{R::long_line, p259}, {R::path, "x"}}));
  EXPECT_EQ(read_all(p300 + "\nx"), (std::vector<read_item>{{R::long_line, p300.substr(0, 259)}, {R::path, "x"}}));
  EXPECT_EQ(read_all(p300), (std::vector<read_item>{{R::long_line, p300.substr(0, 259)}}));
}

TEST(ListReader, LinesAcrossBufferRefills) {
  testsupport::ScratchDir d;
  std::string data;
  std::vector<read_item> want;
  for (int i = 0; data.size() < 400000; ++i) {
    std::string path = "/some/dir/" + std::to_string(i) + std::string(i % 97, 'q');
    data += path + (i % 5 == 0 ? "\r\n" : "\n");
    want.push_back({R::path, path});
  }
  d.write("list", data);
  FILE* f = std::fopen((d / "list").c_str(), "r");
  ASSERT_NE(f, nullptr);
  dbcode::list_reader reader(fileno(f));
  EXPECT_EQ(read_all(reader), want);
  std::fclose(f);

  // A CR LF split between two reads of 128 KiB, and a last line without a newline.
  std::string first = "/" + std::string(200, 'a');
  std::string split;
  want.clear();
  while (split.size() + first.size() + 1 <= 131071 - 50) {
    split += first + "\n";
    want.push_back({R::path, first});
  }
  std::string filler = "/" + std::string(131071 - split.size() - 1, 'b');  // under 259
  split += filler + "\r\nlast";
  want.push_back({R::path, filler});
  want.push_back({R::path, "last"});
  ASSERT_EQ(split.substr(131071, 2), "\r\n");
  d.write("split", split);
  f = std::fopen((d / "split").c_str(), "r");
  ASSERT_NE(f, nullptr);
  dbcode::list_reader halves(fileno(f));
  EXPECT_EQ(read_all(halves), want);
  std::fclose(f);
}

std::string encode_all(const std::string& table_line, const std::vector<std::string>& paths) {
  unsigned char table[256] = {};
  std::memcpy(table, table_line.data(), std::min<size_t>(256, table_line.size()));
  dbcode::encoder e(table);
  std::string out;
  for (std::string p : paths) e.encode(p.data(), p.size(), out);
  return out;
}

TEST(Encoder, FrontCodingWithBigrams) {
  // "/a" is bigram 0, "/b" bigram 1.
  EXPECT_EQ(encode_all("/a/b", {"/a/bc", "/a/bd"}), std::string("\x0e\x80\x81" "c" "\x12" "d"));
  // Without the bigrams everything is literal.
  EXPECT_EQ(encode_all("zz", {"/a/bc", "/a/bd"}), std::string("\x0e/a/bc\x12" "d"));
  // "a/" appears only across bigrams 0 and 1 (odd offset): literal.
  EXPECT_EQ(encode_all("/a/b", {"xa/"}), std::string("\x0e" "xa/"));
  // Only the first occurrence counts: "aa" first at offset 1, so literal although it
  // is also bigram 1; "ab" first at offset 2 is bigram 1.
  EXPECT_EQ(encode_all("xaaa", {"aa"}), std::string("\x0e" "aa"));
  EXPECT_EQ(encode_all("baab", {"abba"}), std::string("\x0e\x81\x80"));
  // The table is a string: nothing after its first NUL is a bigram.
  EXPECT_EQ(encode_all(std::string("xy\0zab", 6), {"ab"}), std::string("\x0e" "ab"));
  // A leading space shares one character with the initial previous path.
  EXPECT_EQ(encode_all("", {" x"}), std::string("\x0f" "x"));
}

TEST(Encoder, EscapedPrefixChanges) {
  std::string p15(15, 'a');
  std::string out = encode_all("", {p15, p15 + "b", "b"});
  // d = 0, then 15 (escaped as 29), then -15 (escaped as -1).
  std::string want = std::string("\x0e") + p15 + std::string("\x1e\x1d\x00\x00\x00", 5) + "b" +
                     std::string("\x1e\xff\xff\xff\xff", 5) + "b";
  EXPECT_EQ(out, want);
}

TEST(Encoder, CleansCharacters) {
  EXPECT_EQ(encode_all("", {"\xe9\t\x7f\x80z"}), std::string("\x0ei???z"));
}

using vectors = dbcode::encoder::vectors;

struct coded {
  std::string out;
  int warnings = 0;
};

coded code_list(const std::string& table_line, dbcode::list_reader& reader, vectors widest) {
  unsigned char table[256] = {};
  std::memcpy(table, table_line.data(), std::min<size_t>(256, table_line.size()));
  dbcode::encoder e(table);
  coded r;
  dbcode::encoder::sink to{
      &r, [](void* c, const char* b, size_t n) { static_cast<coded*>(c)->out.append(b, n); },
      [](void* c, dbcode::read_result, const char*, size_t) { ++static_cast<coded*>(c)->warnings; }};
  e.code_list(reader, to, widest);
  return r;
}

coded code_all(const std::string& table_line, const std::string& list, vectors widest) {
  dbcode::list_reader reader(list.data(), list.size());
  return code_list(table_line, reader, widest);
}

// The reader's paths coded one at a time, without the fast scans.
std::string code_one_by_one(const std::string& table_line, const std::string& list) {
  unsigned char table[256] = {};
  std::memcpy(table, table_line.data(), std::min<size_t>(256, table_line.size()));
  dbcode::encoder e(table);
  dbcode::list_reader reader(list.data(), list.size());
  std::string out;
  char* text;
  size_t length;
  while (reader.next(&text, &length) != dbcode::read_result::end) e.encode(text, length, out);
  return out;
}

// A sorted-looking list with the lines the fast scans leave to the reader: long
// lines, controls, high bytes, CR LF, NULs, equal neighbours and a missing last newline.
std::string awkward_list(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string p = "/usr/share/doc/package-" + std::to_string(i / 7) + "/file" + std::to_string(i);
    if (i % 97 == 0) p += std::string(40 + i % 300, 'x');  // some long lines
    if (i % 101 == 0) p[3] = '\t';
    if (i % 103 == 0) p[5] = static_cast<char>(0xE9);
    if (i % 107 == 0) p += std::string(70 + i % 150, 'y') + "/" + std::to_string(i);  // long shared prefixes
    list += p + (i % 89 == 0 ? "\r\n" : "\n");
    if (i % 113 == 0) list += p + "\n";  // the same path twice
    if (i % 211 == 0) list += std::string("\0oops\n", 6);
    if (i % 223 == 0) list += "\n";
  }
  return list + "/last/without/newline";
}

TEST(Encoder, WholeListsAlikeWithEveryScan) {
  std::string list = awkward_list(3000);
  coded narrow = code_all("/u/s/d/pafi", list, vectors::sse2);
  EXPECT_GT(narrow.warnings, 0);
  for (vectors v : {vectors::avx2, vectors::avx512}) {
    coded wide = code_all("/u/s/d/pafi", list, v);
    EXPECT_EQ(narrow.out, wide.out) << static_cast<int>(v);
    EXPECT_EQ(narrow.warnings, wide.warnings);
  }
  EXPECT_EQ(code_one_by_one("/u/s/d/pafi", list), narrow.out);
}

TEST(Encoder, ListsReadInPiecesAlikeWithEveryScan) {
  // Through a pipe written in small uneven pieces, lines and the scans' blocks cross
  // the reader's refills everywhere; through a file, at whole buffers.
  std::string list = awkward_list(12000);
  ASSERT_GT(list.size(), size_t{1} << 18);
  std::string want = code_one_by_one("/u/s/d/pafi", list);
  testsupport::ScratchDir d;
  d.write("list", list);
  for (vectors v : {vectors::sse2, vectors::avx2, vectors::avx512}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&list, fd = fds[1]] {
      for (size_t at = 0, piece = 1; at < list.size(); at += piece, piece = piece * 7 % 1013 + 1)
        if (write(fd, list.data() + at, std::min(piece, list.size() - at)) < 0) break;
      close(fd);
    });
    dbcode::list_reader piped(fds[0]);
    coded got = code_list("/u/s/d/pafi", piped, v);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(got.out, want) << static_cast<int>(v);

    FILE* f = std::fopen((d / "list").c_str(), "r");
    ASSERT_NE(f, nullptr);
    dbcode::list_reader file(fileno(f));
    EXPECT_EQ(code_list("/u/s/d/pafi", file, v).out, want) << static_cast<int>(v);
    std::fclose(f);
  }
}

// A list large enough to be coded in pieces on several threads: plain lines whose
// shared prefix jumps by far more than one byte holds, with the lines of awkward_list
// (where the fast loop stops) from the fraction odd_from of it on, up to odd_to.
std::string large_list(double odd_from, double odd_to) {
  constexpr size_t size = 18u << 20;
  std::string list;
  list.reserve(size + 4096);
  const std::string odd = awkward_list(2000);
  bool odd_done = false;
  for (int i = 0; list.size() < size; ++i) {
    const double at = static_cast<double>(list.size()) / size;
    if (!odd_done && at >= odd_from) {
      odd_done = true;
      // Odd lines, up to odd_to: the last one of awkward_list lacks a newline.
      while (static_cast<double>(list.size()) / size < odd_to) list += odd + "\n";
    }
    list += "/d" + std::to_string(i / 1000) + "/" + std::string((i / 50) % 3 == 0 ? 180 : 10, 'k') +
            "/f" + std::to_string(i % 7 ? i : i / 7) + "\n";
  }
  return list;
}

TEST(Encoder, LargeListsCodedInPiecesAlikeThroughMemoryAndFile) {
  struct {
    const char* name;
    double odd_from, odd_to;
  } cases[] = {
      {"plain", 2, 2},
      {"odd lines at the start", 0, 0.05},
      {"odd lines in the third quarter", 0.55, 0.6},
      {"odd lines throughout", 0, 1},
  };
  testsupport::ScratchDir d;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = large_list(c.odd_from, c.odd_to);
    const std::string want = code_one_by_one("/d/k/f1", list);
    for (vectors v : {vectors::sse2, vectors::avx512}) {
      EXPECT_EQ(code_all("/d/k/f1", list, v).out, want) << static_cast<int>(v);
      // Through a file, from an offset that is not a page boundary: the reader
      // starts there and leaves the offset at the end.
      d.write("large", "skipped\n" + list);
      FILE* f = std::fopen((d / "large").c_str(), "r");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(lseek(fileno(f), 8, SEEK_SET), 8);
      {
        dbcode::list_reader file(fileno(f));
        EXPECT_EQ(code_list("/d/k/f1", file, v).out, want) << static_cast<int>(v);
      }
      EXPECT_EQ(lseek(fileno(f), 0, SEEK_CUR), static_cast<off_t>(list.size() + 8));
      std::fclose(f);
    }
  }
}

TEST(PairLister, PairsAfterThePrefix) {
  dbcode::pair_lister l;
  std::string out;
  l.list("abcd", 4, out);
  l.list("abxy", 4, out);
  l.list("abxyz", 5, out);
  EXPECT_EQ(out, "ab\ncd\nxy\n");
}

}  // namespace

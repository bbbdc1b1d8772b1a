#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "txtcore/txtcore.h"

namespace {

FILE* stream_of(const std::string& text) {
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  return f;
}

std::vector<std::string> read_all(const std::string& text) {
  FILE* f = stream_of(text);
  struct linebuffer lb;
  initbuffer(&lb);
  std::vector<std::string> out;
  while (readline(&lb, f)) out.emplace_back(lb.buffer, lb.length);
  EXPECT_EQ(lb.length, 0);
  free(lb.buffer);
  fclose(f);
  return out;
}

TEST(Readline, SplitsLinesKeepingEmptyAndUnterminatedOnes) {
  EXPECT_EQ(read_all("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(read_all(""), std::vector<std::string>{});
  EXPECT_EQ(read_all("x\n"), std::vector<std::string>{"x"});
  EXPECT_EQ(read_all(std::string("n\0ul\n", 5)), std::vector<std::string>{std::string("n\0ul", 4)});
}

TEST(Readline, BufferDoublesWhenFull) {
  struct linebuffer* lb = static_cast<struct linebuffer*>(xmalloc(sizeof(struct linebuffer)));
  initbuffer(lb);
  EXPECT_EQ(lb->size, 200);
  FILE* f = stream_of(std::string(200, 'x') + "\n" + std::string(199, 'y') + "\n");
  ASSERT_NE(readline(lb, f), nullptr);
  EXPECT_EQ(lb->length, 200);
  EXPECT_EQ(lb->size, 400);
  ASSERT_NE(readline(lb, f), nullptr);
  EXPECT_EQ(lb->length, 199);
  EXPECT_EQ(readline(lb, f), nullptr);
  // Once the end-of-file flag is set the result is null at once.
  EXPECT_EQ(readline(lb, f), nullptr);
  fclose(f);
  freebuffer(lb);

  struct linebuffer small;
  initbuffer(&small);
  FILE* g = stream_of(std::string(199, 'z') + "\n");
  ASSERT_NE(readline(&small, g), nullptr);
  EXPECT_EQ(small.size, 200);
  fclose(g);
  free(small.buffer);
}

TEST(Readline, LongLinesThroughAPipe) {
  // A pipe is read through the stream buffer in pieces.
  FILE* p = popen("head -c 100000 /dev/zero | tr '\\0' 'q'; echo; echo end", "r");
  ASSERT_NE(p, nullptr);
  struct linebuffer lb;
  initbuffer(&lb);
  ASSERT_NE(readline(&lb, p), nullptr);
  EXPECT_EQ(lb.length, 100000);
  EXPECT_EQ(lb.size, 102400);
  ASSERT_NE(readline(&lb, p), nullptr);
  EXPECT_EQ(std::string(lb.buffer, lb.length), "end");
  EXPECT_EQ(readline(&lb, p), nullptr);
  pclose(p);
  free(lb.buffer);
}

TEST(Getline, KeepsNewlineAndGrows) {
  // The C library's header may inline its own getline; call the library's through
  // its address.
  ssize_t (*volatile getline)(char**, size_t*, FILE*) = &::getline;
  FILE* f = stream_of("abc\n" + std::string(100, 'x') + "\nabc");
  char* line = nullptr;
  size_t n = 0;
  EXPECT_EQ(getline(&line, &n, f), 4);
  EXPECT_STREQ(line, "abc\n");
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(getline(&line, &n, f), 101);
  EXPECT_EQ(n, 128u);
  EXPECT_EQ(getline(&line, &n, f), 3);
  EXPECT_STREQ(line, "abc");
  EXPECT_EQ(getline(&line, &n, f), -1);
  EXPECT_EQ(getline(nullptr, &n, f), -1);
  EXPECT_EQ(getline(&line, nullptr, f), -1);
  free(line);
  fclose(f);
}

}  // namespace

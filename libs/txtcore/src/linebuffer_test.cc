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

// Lines of many lengths (around the 64-byte steps, the initial size and runs of
// equal lengths), with NUL, CR and high bytes in them, the last one unterminated.
std::string mixed_text(std::vector<std::string>* lines) {
  const int lengths[] = {0,  1,  15, 16,  17,  62,  63,  64,   65,    42, 42, 42, 42, 41, 43, 42,
                         42, 127, 128, 199, 200, 201, 5000, 70000, 42, 42, 0,  0,  63, 63, 63, 7};
  std::string text;
  unsigned seed = 1;
  for (int n : lengths) {
    std::string line;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      char c = static_cast<char>((seed >> 16) & 0xff);
      if (c == '\n') c = '\0';
      line += c;
    }
    lines->push_back(line);
    text += line + "\n";
  }
  lines->push_back("tail");
  return text + "tail";
}

TEST(Readline, SameLinesWhateverTheStreamBuffering) {
  std::vector<std::string> lines;
  const std::string text = mixed_text(&lines);
  // Stream buffers of these sizes make lines run past refills at every position;
  // 0 is an unbuffered stream, -1 the C library's own buffer.
  for (int buffer_size : {-1, 0, 1, 7, 64, 100, 4096}) {
    // The caller's record may start small, and may hold any length between calls.
    for (bool small_record : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "buffer " << buffer_size << " small " << small_record);
      FILE* f = stream_of(text);
      std::vector<char> stream_buffer(buffer_size > 0 ? buffer_size : 1);
      if (buffer_size == 0) setvbuf(f, nullptr, _IONBF, 0);
      if (buffer_size > 0) setvbuf(f, stream_buffer.data(), _IOFBF, stream_buffer.size());
      struct linebuffer lb;
      if (small_record) {
        lb.size = 1;
        lb.length = 0;
        lb.buffer = static_cast<char*>(xmalloc(1));
      } else {
        initbuffer(&lb);
      }
      int size = lb.size;
      int scribble = 0;
      for (const std::string& line : lines) {
        if (small_record) lb.length = (++scribble % 3 == 0) ? -7 : (scribble % 3 == 1) ? 1 << 30 : 42;
        ASSERT_EQ(readline(&lb, f), &lb);
        ASSERT_EQ(std::string(lb.buffer, lb.length), line);
        // The size doubles whenever the text is full, the newline counted.
        while (size <= static_cast<int>(line.size())) size *= 2;
        EXPECT_EQ(lb.size, size);
      }
      EXPECT_EQ(readline(&lb, f), nullptr);
      EXPECT_EQ(lb.length, 0);
      free(lb.buffer);
      fclose(f);
    }
  }
}

TEST(Readline, NewlineAtEachPlaceOfTheLookedAtBytes) {
  // Lines of 0 to 70 bytes, each followed by a line that fills the rest of the
  // buffered bytes, so the newline falls on every offset near the 64-byte window.
  for (int n = 0; n <= 70; ++n) {
    std::vector<std::string> want = {std::string(n, 'a'), std::string(80, 'b'), std::string(n, 'c')};
    FILE* f = stream_of(want[0] + "\n" + want[1] + "\n" + want[2]);
    struct linebuffer lb;
    initbuffer(&lb);
    for (const std::string& line : want) {
      if (line.empty() && &line == &want[2]) break;
      ASSERT_NE(readline(&lb, f), nullptr) << n;
      EXPECT_EQ(std::string(lb.buffer, lb.length), line) << n;
    }
    EXPECT_EQ(readline(&lb, f), nullptr) << n;
    free(lb.buffer);
    fclose(f);
  }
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

#include "platform/readahead.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using testsupport::ScratchDir;

// The blocks come in file order, each one read whole, however few the ring holds and
// whether or not blocks are given back at once; the end is a block of its own.
TEST(ReadAhead, BlocksInFileOrderThenTheEnd) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  dir.write("f", text);
  for (std::size_t ring : {1, 3}) {
    int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string back;
    {
      platform::read_ahead ahead(fd, 4096, 100, 64, ring);
      for (;;) {
        const platform::read_ahead::block b = ahead.take();
        ASSERT_GE(b.got, 0);
        if (b.got == 0) break;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data) % 4096, 0u);
        EXPECT_EQ(b.data[-100], 0);  // the room before is there
        back.append(b.data, static_cast<std::size_t>(b.got));
        ahead.give_back();
      }
    }
    close(fd);
    EXPECT_TRUE(back == text) << "ring of " << ring;
  }
}

// The reader's own work on each block comes with the block.
TEST(ReadAhead, BlocksArePreparedByTheReader) {
  ScratchDir dir;
  dir.write("f", std::string(10000, 'y'));
  int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    auto count_ys = [](void*, platform::read_ahead::block& b) {
      long n = 0;
      for (long i = 0; i < b.got; ++i) n += b.data[i] == 'y';
      std::memcpy(b.extra, &n, sizeof n);
    };
    platform::read_ahead ahead(fd, 4096, 0, 0, 2, sizeof(long), count_ys, nullptr);
    for (long want : {4096L, 4096L, 1808L}) {
      const platform::read_ahead::block b = ahead.take();
      long n;
      std::memcpy(&n, b.extra, sizeof n);
      EXPECT_EQ(n, want);
      ahead.give_back();
    }
    EXPECT_EQ(ahead.take().got, 0);
  }
  close(fd);
}

// A slow taker and a reader that refills a slot the moment it is given back: what
// the taker was told about its block (how much was read, the error) still holds after
// the give-back, once the reader has put the next block, the short last one, into
// the same slot.
TEST(ReadAhead, TakenRecordOutlivesTheRefillOfItsSlot) {
  ScratchDir dir;
  dir.write("f", std::string(4096, 'a') + std::string(100, 'b'));
  int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct handshake {
    std::mutex m;
    std::condition_variable cv;
    int prepared = 0;
  } h;
  auto note = [](void* context, platform::read_ahead::block&) {
    auto* s = static_cast<handshake*>(context);
    std::lock_guard<std::mutex> lock(s->m);
    ++s->prepared;
    s->cv.notify_all();
  };
  {
    platform::read_ahead ahead(fd, 4096, 0, 0, 1, 0, note, &h);
    const platform::read_ahead::block first = ahead.take();
    ASSERT_EQ(first.data[0], 'a');
    ahead.give_back();
    {
      // The one slot now holds the second block.
      std::unique_lock<std::mutex> lock(h.m);
      h.cv.wait(lock, [&] { return h.prepared == 2; });
    }
    EXPECT_EQ(first.got, 4096);
    EXPECT_EQ(first.error, 0);
    const platform::read_ahead::block second = ahead.take();
    EXPECT_EQ(second.got, 100);
    EXPECT_EQ(second.data[0], 'b');
    ahead.give_back();
    EXPECT_EQ(ahead.take().got, 0);
  }
  close(fd);
}

TEST(ReadAhead, ReadErrorAndStoppingEarly) {
  ScratchDir dir;
  int fd = open(dir.path().c_str(), O_RDONLY);  // a directory cannot be read
  ASSERT_GE(fd, 0);
  {
    platform::read_ahead ahead(fd, 4096, 0, 0);
    const platform::read_ahead::block b = ahead.take();
    EXPECT_EQ(b.got, -1);
    EXPECT_EQ(b.error, EISDIR);
  }
  close(fd);

  // Stopped with blocks read and not taken, and with the reader waiting for room: the
  // descriptor is left where reading only the blocks taken would have left it.
  dir.write("g", std::string(100000, 'x'));
  fd = open((dir / "g").c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
  {
    platform::read_ahead ahead(fd, 4096, 0, 0, 2);
    EXPECT_EQ(ahead.take().got, 4096);
    EXPECT_EQ(ahead.take().got, 4096);
  }
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10 + 2 * 4096);
  close(fd);
}

}  // namespace

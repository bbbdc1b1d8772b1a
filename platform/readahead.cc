#include "platform/readahead.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/io.h"
#include "platform/threads.h"

namespace platform {

namespace {
constexpr std::size_t page = 4096;
std::size_t round_to_page(std::size_t n) { return (n + page - 1) / page * page; }
}  // namespace

read_ahead::read_ahead(int fd, std::size_t block_size, std::size_t headroom, std::size_t slack,
                       std::size_t ring_size, std::size_t extra_size, prepare_function prepare,
                       void* context)
    : fd_(fd), block_size_(block_size), ring_size_(ring_size), prepare_(prepare), context_(context) {
  start_offset_ = static_cast<long long>(lseek(fd, 0, SEEK_CUR));
  memory_ = new char*[ring_size];
  ring_ = new block[ring_size];
  const std::size_t before = round_to_page(headroom);
  const std::size_t data_size = round_to_page(before + block_size + slack);
  const std::size_t size = data_size + round_to_page(extra_size);
  for (std::size_t i = 0; i < ring_size; ++i) {
    memory_[i] = static_cast<char*>(std::aligned_alloc(page, size));
    if (!memory_[i]) throw std::bad_alloc();
    std::memset(memory_[i], 0, size);
    ring_[i].data = memory_[i] + before;
    if (extra_size) ring_[i].extra = memory_[i] + data_size;
  }
  // The reader keeps off the caller's processor: started beside it, the two would
  // share it for much of a short run.
  const int caller_cpu = sched_getcpu();
  reader_ = std::thread([this, caller_cpu] {
    block_all_signals_in_thread();  // signals are the main thread's
    cpu_set_t allowed;
    if (caller_cpu >= 0 && sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
        CPU_ISSET(caller_cpu, &allowed) && CPU_COUNT(&allowed) > 1) {
      CPU_CLR(caller_cpu, &allowed);
      sched_setaffinity(0, sizeof allowed, &allowed);
    }
    read_all();
  });
}

read_ahead::~read_ahead() {
  stopping_.store(true, std::memory_order_release);
  released_.fetch_add(ring_size_, std::memory_order_release);
  released_.notify_one();
  reader_.join();
  if (start_offset_ >= 0) lseek(fd_, static_cast<off_t>(start_offset_ + bytes_taken_), SEEK_SET);
  for (std::size_t i = 0; i < ring_size_; ++i) std::free(memory_[i]);
  delete[] memory_;
  delete[] ring_;
}

void read_ahead::read_all() {
  for (std::size_t i = 0;; ++i) {
    // Block i is free once the block ring_size before it was given back. The reader
    // says when it sleeps (and only then is woken); each side announces itself before
    // it looks at the other's count, so no wake-up is lost.
    while (i >= released_.load(std::memory_order_acquire) + ring_size_) {
      if (stopping_.load(std::memory_order_acquire)) return;
      reader_sleeping_.store(true, std::memory_order_seq_cst);
      std::size_t r = released_.load(std::memory_order_seq_cst);
      if (i >= r + ring_size_ && !stopping_.load(std::memory_order_seq_cst))
        released_.wait(r, std::memory_order_seq_cst);
      reader_sleeping_.store(false, std::memory_order_relaxed);
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    block& b = ring_[i % ring_size_];
    std::size_t got = 0;
    b.error = 0;
    while (got < block_size_) {
      ssize_t n = read_some(fd_, b.data + got, block_size_ - got);
      if (n < 0) b.error = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    b.got = b.error ? -1 : static_cast<long>(got);
    if (prepare_ && b.got > 0) prepare_(context_, b);
    filled_.store(i + 1, std::memory_order_seq_cst);
    if (taker_sleeping_.load(std::memory_order_seq_cst)) filled_.notify_one();
    if (b.got <= 0) return;
  }
}

read_ahead::block read_ahead::take() {
  while (taken_ >= filled_.load(std::memory_order_acquire)) {
    taker_sleeping_.store(true, std::memory_order_seq_cst);
    if (reader_sleeping_.load(std::memory_order_seq_cst)) released_.notify_one();
    std::size_t f = filled_.load(std::memory_order_seq_cst);
    if (taken_ >= f) filled_.wait(f, std::memory_order_seq_cst);
    taker_sleeping_.store(false, std::memory_order_relaxed);
  }
  // Copied while the slot is surely ours: after give_back the reader may refill it.
  const block b = ring_[taken_++ % ring_size_];
  if (b.got > 0) bytes_taken_ += b.got;
  return b;
}

void read_ahead::give_back() {
  std::size_t r = released_.fetch_add(1, std::memory_order_seq_cst) + 1;
  // A sleeping reader is woken once half the ring is free, not for every block.
  if (reader_sleeping_.load(std::memory_order_seq_cst) &&
      r + ring_size_ >= filled_.load(std::memory_order_relaxed) + (ring_size_ + 1) / 2)
    released_.notify_one();
}

}  // namespace platform

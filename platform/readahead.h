// Reading a regular file ahead on a thread of its own, so that copying its bytes out
// of the system's cache overlaps the reader's own work on the bytes before.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace platform {

// A ring of blocks, each filled with block_size bytes (less only at the end of the
// file), in file order. A
// block's data is page-aligned, with `headroom` bytes before it and `slack` bytes after
// its block_size (both the block's own, for the caller to use; zero at the start).
//
// Who owns what, and when. A slot of the ring (its bytes, headroom, slack and extra
// space, and the record of what was read into it) belongs to the reader thread from
// the moment it is given back (or, at the start, from construction) until the reader
// publishes it as filled; from then on to the taker, until the taker gives it back.
// The moment give_back returns, the reader may be filling the slot again: nothing in
// it may be touched after that, not even to look. So take() hands the taker a copy of
// the record (got, error and the addresses); the copy is the taker's for good, while
// the bytes the addresses lead to are the taker's only until the give_back.
// Besides the slots, the two threads share only atomics: filled_ and reader_sleeping_
// are written by the reader alone, released_, taker_sleeping_ and stopping_ by the
// taker alone (the destructor counts as the taker), each read by the other. taken_,
// bytes_taken_ and start_offset_ are the taker's; the rest is fixed at construction.
class read_ahead {
 public:
  struct block {
    char* data = nullptr;
    long got = 0;   // bytes read; 0 at the end of the file, -1 on a read error
    int error = 0;  // the error number of a failed read
    char* extra = nullptr;  // the block's own scratch space for `prepare`
  };
  // Work on a block's bytes done by the reader, before the block is handed over (the
  // bytes are then still in the reader's cache); it may use the block's extra space.
  // It runs on the reader thread while the slot is the reader's.
  using prepare_function = void (*)(void* context, block& b);

  // Starts reading the descriptor (which stays the caller's to close).
  read_ahead(int fd, std::size_t block_size, std::size_t headroom, std::size_t slack,
             std::size_t ring_size = 8, std::size_t extra_size = 0,
             prepare_function prepare = nullptr, void* context = nullptr);
  // Stops the reading (a read under way is finished first), leaves the descriptor's
  // offset just after the blocks taken, as if only they had been read, and frees the
  // blocks.
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // The next block, once read: a copy of its record, which stays valid after the
  // block is given back (its data and extra space do not). The block that ends the
  // file (got <= 0) is the last: nothing may be taken after it.
  block take();
  // Gives the oldest block taken (and not given back) to the reader again; its bytes
  // may be overwritten from now on.
  void give_back();

 private:
  void read_all();

  int fd_;
  std::size_t block_size_, ring_size_;
  prepare_function prepare_;
  void* context_;
  char** memory_;  // each block's allocation
  block* ring_;
  std::atomic<std::size_t> filled_{0};    // blocks read so far
  std::atomic<std::size_t> released_{0};  // blocks given back
  std::atomic<bool> stopping_{false};
  std::atomic<bool> reader_sleeping_{false};  // waiting for a block to be given back
  std::atomic<bool> taker_sleeping_{false};   // waiting for a block to be read
  std::size_t taken_ = 0;
  long long start_offset_ = -1;  // the descriptor's offset at the start, if it has one
  long long bytes_taken_ = 0;
  std::thread reader_;
};

}  // namespace platform

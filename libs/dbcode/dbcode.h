// Reading a sorted list of paths and coding it into the file-name database.
//
// The list is read as a line-at-a-time read with a 260-byte limit would read it: at
// most 259 characters per read, text mode (CR LF becomes LF), a line ending at its
// first NUL. The database is a 256-byte bigram table followed by one entry per path:
// the change of the shared-prefix length (one byte d + 14 for -14 <= d <= 14, else the
// escape byte 30 and d + 14 as a 4-byte little-endian integer), then the characters
// after the shared prefix, pairs found at an even offset 2k of the table coded as the
// byte 0x80 + k.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/readahead.h"

namespace dbcode {

inline constexpr size_t read_limit = 260;             // a read takes at most 259 characters
inline constexpr size_t max_read = read_limit - 1;
inline constexpr size_t path_buffer_size = 262;
inline constexpr size_t table_size = 256;
inline constexpr unsigned char escape_byte = 30;
// The longest entry: the escaped prefix change and a whole path of literals.
inline constexpr size_t max_entry_size = 5 + max_read;
// The room an entry is written into: the coder may store a few bytes past the end.
inline constexpr size_t entry_room = max_entry_size + 16;

// Bytes that may be read (never used) after the end of a path handed to the fast
// coder; list_reader's paths always have them. The coder scans the list in blocks of
// this size.
inline constexpr size_t read_slack = 64;

// What one read of the list gave.
enum class read_result {
  end,        // no more input
  path,       // a path
  null_line,  // the read started with a NUL: an empty path, worth a warning
  long_line,  // 259 characters without a newline: the path is those, the rest of the
              // input line was skipped
};

class list_reader {
 public:
  explicit list_reader(int fd);                  // reads a descriptor
  list_reader(const char* data, size_t size);    // reads a block of memory
  ~list_reader();
  list_reader(const list_reader&) = delete;
  list_reader& operator=(const list_reader&) = delete;

  // The next path: *text points at its characters (no newline, no NUL); they stay
  // valid, and may be changed in place, until the next call.
  read_result next(char** text, size_t* length);
  // The error number of the read that ended the list early (a directory, an I/O
  // error), or 0 when the list ended at its end.
  int error() const { return error_; }

  // The buffered characters not read yet, at most max_read of them, for a caller that
  // scans them itself; read_slack more bytes after them may be read. consume(n) takes
  // n of them as read.
  const char* window(size_t* n) const {
    *n = std::min(static_cast<size_t>(end_ - pos_), max_read);
    return pos_;
  }
  void consume(size_t n) { pos_ += n; }
  // The same window as bounds, for a scanning loop that keeps them in locals.
  char* position() const { return pos_; }
  char* data_end() const { return end_; }
  void set_position(char* p) { pos_ = p; }
  // Tells the reader that the whole pages within [from, to) of its current block are
  // not needed soon: of a mapped file they are unmapped (and mapped again if they are
  // read after all), which spares the work at the end of the unmapping all of them.
  // Any thread may call it.
  void release(const char* from, const char* to) const;

 private:
  bool refill();
  int get_char();  // the next character after text-mode conversion, or -1
  bool map_file();  // maps a large regular file in place of reading it, if it can


  int fd_ = -1;
  // A large regular file is mapped and read where it lies: the mapping but its last
  // page or so is the first block, the rest a copy in buffer_ (the one block whose
  // end lies at the end of the file, where the scans would read past it). The byte
  // after the first block is overwritten with a NUL in the private mapping, since the
  // scans need one after each block's data.
  char* map_ = nullptr;
  size_t map_size_ = 0;
  long long map_end_ = 0;    // the file's size: the descriptor's offset afterwards
  size_t tail_size_ = 0;     // bytes in buffer_ still to be handed out, after the mapping
  // A regular file is read ahead on a thread of its own, so that copying its bytes out
  // of the system's cache overlaps the coding; the current block is then the ring's.
  std::unique_ptr<platform::read_ahead> ahead_;
  bool holding_block_ = false;
  std::unique_ptr<char[]> buffer_;  // not zero-filled: only what was read is used
  char* base_ = nullptr;  // where reads go
  char* pos_ = nullptr;
  char* end_ = nullptr;
  bool eof_ = false;
  int error_ = 0;
  char line_[path_buffer_size + read_slack];
};

// Reads the bigram table: the first line of the stream, at most 256 characters (its
// newline kept), the rest of the 256 bytes left zero.
void read_table(std::FILE* stream, unsigned char table[table_size]);

// Front-codes paths against their predecessors.
class encoder {
 public:
  explicit encoder(const unsigned char table[table_size]);
  encoder(const encoder&) = delete;
  encoder& operator=(const encoder&) = delete;
  // Cleans the path (high bit cleared, controls and DEL become "?") and appends its
  // entry to out.
  void encode(const char* path, size_t length, std::string& out);
  // The same, writing the entry at out (room for entry_room bytes); returns its
  // end. The path must be followed by read_slack readable bytes.
  char* encode(const char* path, size_t length, char* out);
  // Where code_list sends its output: blocks of entries, and the reader's warnings
  // with the path as it was read.
  struct sink {
    void* context;
    void (*write)(void* context, const char* bytes, size_t n);
    void (*warn)(void* context, read_result r, const char* text, size_t length);
  };
  // The instruction sets of the fast scans, narrowest first.
  enum class vectors { sse2, avx2, avx512 };
  // Codes every path of the list, with the widest scans that the processor has, up to
  // `widest` (the output is the same with any of them).
  void code_list(list_reader& list, const sink& to, vectors widest);
  // The same with the widest scans, or with SSE2 only when wide_vectors is false.
  void code_list(list_reader& list, const sink& to, bool wide_vectors = true);
  // The cleaned text of the path coded last.
  std::string_view last_path() const { return {previous_, previous_length_}; }

 private:
  // Codes the lines that the fast scan handles, while out is below limit. Such a
  // line needs no cleaning and is coded where it lies in the reader's buffer; when
  // the loop stops, the previous path is copied into buffers_, since the reader may
  // then refill its buffer.
  // The lines start at *cursor, which is left after the last one coded; no line
  // ending at or after stop is coded.
  char* run_sse2(char** cursor, const char* stop, char* out, char* limit);
  char* run_avx2(char** cursor, const char* stop, char* out, char* limit);
  char* run_avx512(char** cursor, const char* stop, char* out, char* limit);
  char* run(vectors use, char** cursor, const char* stop, char* out, char* limit);
  // Codes a large buffered part of the list in pieces on several threads, each piece
  // against the line before it, and writes the pieces coded whole by the fast loop;
  // the list and the coder are then left at the start of the first piece that was
  // not, or after the last, for the ordinary loop to go on from.
  void code_pieces(list_reader& list, const sink& to, vectors use);
  // A coder with the same table as source, for a piece of the list: its state is set
  // by code_pieces.
  encoder(const encoder& source, int);
  // Copies a previous path that lies outside buffers_ into one of them.
  void keep_previous();

  // What a pair of cleaned characters is written as, indexed by the two characters
  // as one little-endian 16-bit value: its bigram code alone (below 0x100), or the
  // two characters themselves (the index, 0x2020 and up).
  static constexpr size_t pair_count = 0x8000;
  std::uint16_t pairs_[pair_count];
  // Room for the cleaned previous path and the one being coded. The previous path
  // is in one of them or, inside the fast loop, in the reader's buffer; either way a
  // newline follows it.
  char buffers_[2][path_buffer_size + read_slack];
  const char* previous_;
  // The buffer that does not hold the previous path.
  char* spare() { return previous_ == buffers_[0] ? buffers_[1] : buffers_[0]; }
  size_t previous_length_;
  int previous_prefix_ = 0;
};

// The character pairs after the shared prefix, for counting bigrams.
class pair_lister {
 public:
  pair_lister();
  // Appends each pair followed by a newline; a single last character is dropped.
  void list(const char* path, size_t length, std::string& out);

 private:
  char previous_[path_buffer_size];
  size_t previous_length_;
};

// Reports a warning of the reader on standard error, if there is one.
void report(read_result r, const char* program, const char* text, size_t length);

}  // namespace dbcode

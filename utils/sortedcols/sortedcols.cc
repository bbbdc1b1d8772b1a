// sortedcols: compares two sorted files line by line and lists, in three
// tab-separated columns, the lines only in the left file, only in the right file,
// and in both.
//
// Standard output is line-buffered (a 5120-byte buffer) when it is a terminal; into
// a file or a pipe it is fully buffered, which makes the listing of large files many
// times faster and changes nothing but when the bytes leave the program.
// Inputs are read in text mode: a CR before a newline is dropped. An input with a
// stream of its own is read in 128 KiB blocks straight from its descriptor (what a
// terminal or a pipe has is taken as it comes); "- -" has the two inputs take
// turns at standard input line by line.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#if defined(__AVX512BW__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 without AVX2 in the build, the newline search picks an AVX2 version
// at run time when the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX2__)
#include <immintrin.h>
#define SORTEDCOLS_AVX2_SCANNER 1
#endif

#include "natlang/natlang.h"
#include "platform/args.h"
#include "platform/environment.h"
#include "platform/filemap.h"
#include "platform/files.h"
#include "platform/readahead.h"
#include "platform/system.h"
#include "platform/output.h"
#include "platform/terminal.h"
#include "txtcore/txtcore.h"

namespace {

const char version_string[] = "XIL text utilities 1.19";
const char* program_name = "sortedcols";

// A message looked up in the catalogue once, and again only after the catalogue
// changed.
struct translated {
  const char* text;
  const char* cached = nullptr;
  int generation = -1;
  const char* get() {
    const int now = natlang_catalogue_changes();
    if (cached == nullptr || generation != now) {
      cached = natlang_gettext(text);
      generation = now;
    }
    return cached;
  }
};

translated usage_line{"Usage: %s [OPTION]... LEFT_FILE RIGHT_FILE\n"};
translated try_line{"Try `%s --help' for more information.\n"};
translated help_body{
    "Compare sorted files LEFT_FILE and RIGHT_FILE line by line.\n\n"
    "  -1              suppress lines unique to left file\n"
    "  -2              suppress lines unique to right file\n"
    "  -3              suppress lines unique to both files\n"
    "      --help      display this help and exit\n"
    "      --version   output version information and exit\n"};
translated write_error{"write error"};

[[noreturn]] void usage(int status) {
  if (status != 0) {
    fprintf(stderr, try_line.get(), program_name);
  } else {
    printf("\n%s - %s\n\n", "sortedcols", version_string);
    printf(usage_line.get(), program_name);
    fputs(help_body.get(), stdout);
  }
  exit(status);
}

// Bit i is set when p[i] is a newline, for 64 bytes.
inline std::uint64_t newline_mask64(const char* p) {
  std::uint64_t m = 0;
#if defined(__AVX512BW__)
  m = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\n'));
#elif defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    m |= static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl))))
         << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) m |= static_cast<std::uint64_t>(p[i] == '\n') << i;
#endif
  return m;
}

// Stores the offsets of the newlines that `m` marks in the 64 bytes at `at`. The
// first two are stored without a branch on how many there are (a slot is taken
// only when there is one), which lines of 32 bytes or more never exceed.
__attribute__((always_inline)) inline std::size_t* store_line_ends(std::size_t* to, std::size_t at,
                                                                   std::uint64_t m) {
  for (int k = 0; k < 2; ++k) {
    *to = at + static_cast<unsigned>(__builtin_ctzll(m | std::uint64_t{1} << 63));
    to += m != 0;
    m &= m - 1;
  }
  while (m != 0) {
    *to++ = at + static_cast<unsigned>(__builtin_ctzll(m));
    m &= m - 1;
  }
  return to;
}

// Stores at `to` the offsets of the newlines in data from *at on, 64 bytes at a
// time, until `end` is passed or the table is full (at `full`); *at is left where
// the search stopped.
using newline_scanner = std::size_t* (*)(const char* data, std::size_t end, std::size_t* at,
                                        std::size_t* to, std::size_t* full);

std::size_t* scan_for_newlines_generic(const char* data, std::size_t end, std::size_t* at,
                                       std::size_t* to, std::size_t* full) {
  std::size_t pos = *at;
  for (; to < full && pos < end; pos += 64) to = store_line_ends(to, pos, newline_mask64(data + pos));
  *at = pos;
  return to;
}

#ifdef SORTEDCOLS_AVX2_SCANNER
// The same with 32-byte compares, on processors that have them.
__attribute__((target("avx2"))) std::size_t* scan_for_newlines_avx2(const char* data,
                                                                    std::size_t end,
                                                                    std::size_t* at,
                                                                    std::size_t* to,
                                                                    std::size_t* full) {
  const __m256i nl = _mm256_set1_epi8('\n');
  std::size_t pos = *at;
  for (; to < full && pos < end; pos += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + 32));
    const std::uint64_t m =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, nl))) |
        static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, nl))))
            << 32;
    to = store_line_ends(to, pos, m);
  }
  *at = pos;
  return to;
}
#endif

// The scanner for this processor.
newline_scanner pick_newline_scanner() {
#ifdef SORTEDCOLS_AVX2_SCANNER
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return scan_for_newlines_avx2;
#endif
  return scan_for_newlines_generic;
}
const newline_scanner scan_for_newlines = pick_newline_scanner();

// Where an input stands in the merge: its current line and the line ends found
// ahead of it. The merge keeps a copy of its own, so that it stays in registers
// while the listing is written.
struct block_cursor {
  const std::size_t* end_at;    // the next line end found
  const std::size_t* ends_end;  // past the last one found
  const char* data;
  std::size_t next;  // start of the next line
  const char* text;  // the current line
  std::size_t length;
  bool has_line;
};

// An input whose stream is its own: read in large blocks straight from its
// descriptor, its lines compared and copied where they lie in the block. The ends
// of the lines are found ahead, 64 bytes at a time, into a table, so that taking
// the next line does not wait for its search. The block keeps a newline just past
// the bytes read, and slack past that for the fixed-size moves below.
struct block_input {
  using cursor_type = block_cursor;
  static constexpr std::size_t read_size = 1 << 17;
  static constexpr std::size_t page = 4096;
  static constexpr std::size_t initial_capacity = read_size + page;
  static constexpr std::size_t slack = 128;
  static constexpr std::size_t table_size = 4096;
  static constexpr bool wide = true;
  // How far ahead of the current line the text is asked for early: the slack is read
  // past the end anyway, and a prefetch never faults.
  static constexpr std::size_t prefetch_distance = 512;

  const char* name;
  FILE* stream = nullptr;
  int fd = -1;
  char* data = nullptr;  // the bytes read: in `own`, or in a block of the ring
  char* own = nullptr;   // the input's own buffer: capacity + slack bytes
  std::size_t capacity = 0;
  std::size_t end = 0;      // end of the bytes read
  std::size_t scanned = 0;  // the search for newlines has looked at the bytes before
  bool at_end = false;
  bool read_failed = false;
  int read_errno = 0;
  std::size_t* ends = nullptr;  // table_size + 64 line ends
  block_cursor cursor{};
  // A regular file is read ahead on a thread of its own, so that copying its bytes out
  // of the system's cache overlaps the comparison: `data` is then in a block of the
  // ring, after the partial line carried over (or, for a line longer than the room
  // before a block, in `data` of its own).
  // The reader also finds the line ends of each block, into the block's own table.
  static constexpr std::size_t carry_room = 1 << 14;
  platform::read_ahead* ahead = nullptr;
  bool in_ring = false;
  struct line_ends_ahead {
    std::size_t count;     // line ends found
    std::size_t searched;  // the search looked at the bytes of the block before
    std::size_t at[table_size + 64];
  };
  static void find_line_ends_ahead(void*, platform::read_ahead::block& b) {
    auto* found = reinterpret_cast<line_ends_ahead*>(b.extra);
    std::size_t searched = 0;
    found->count = static_cast<std::size_t>(
        find_line_ends(b.data, static_cast<std::size_t>(b.got), &searched, found->at,
                       found->at + table_size) -
        found->at);
    found->searched = searched;
  }

  // A regular file of some size is mapped instead: its lines are compared and copied
  // where the system's cache holds them, so that its bytes are never copied in. A
  // thread of its own finds the line ends ahead, a piece of the file at a time, into
  // a ring of tables that the merge takes in turn; the pages are filled a window
  // ahead of that search and given back behind the merge, a window at a time, by
  // the same thread.
  static constexpr std::size_t piece = 1 << 16;  // a multiple of 64
  static constexpr std::size_t ring_size = 32;
  static constexpr std::size_t window = 1 << 22;
  struct piece_ends {
    std::size_t count;
    std::size_t at[piece + 64];
  };
  char* map = nullptr;
  std::size_t map_length = 0;
  std::int64_t map_end = 0;  // the file's size: where the descriptor is left
  std::size_t pieces = 0;
  std::size_t taken = 0;     // pieces the merge has taken
  std::size_t given = 0;     // the pages before were given back (by the finder)
  std::atomic<std::size_t> passed{0};    // the merge is done with the bytes before
  piece_ends* ring = nullptr;
  std::atomic<std::size_t> found{0};     // pieces searched
  std::atomic<std::size_t> released{0};  // pieces whose table the merge is done with
  std::thread finder{};

  bool map_input() {
    struct stat st;
    if (!platform::descriptor_is_regular_file(fd) || platform::descriptor_status(fd, &st) != 0)
      return false;
    const std::int64_t at = platform::seek_descriptor(fd, 0, SEEK_CUR);
    if (at < 0 || st.st_size - at < static_cast<std::int64_t>(4 * read_size)) return false;
    const auto page_bytes = static_cast<std::int64_t>(platform::page_size());
    const std::int64_t from = at - at % page_bytes;
    const auto length = static_cast<std::size_t>(st.st_size - from);
    void* m = platform::map_file_padded(fd, from, length, slack + 1);
    if (m == nullptr) return false;
    platform::advise_pages(m, length, platform::page_use::sequential);
    map = static_cast<char*>(m);
    map_length = platform::padded_length(length, slack + 1);
    map_end = st.st_size;
    data = map + (at - from);
    end = static_cast<std::size_t>(st.st_size - at);
    scanned = end;
    at_end = true;
    data[end] = '\n';
    pieces = (end + piece - 1) / piece;
    ring = static_cast<piece_ends*>(xmalloc(ring_size * sizeof *ring));
    try {
      finder = std::thread([this] { find_pieces(); });
    } catch (const std::system_error&) {
      // No thread to be had: the file is read as any other.
      free(ring);
      platform::unmap_file(map, map_length);
      map = nullptr;
      data = nullptr;
      end = scanned = 0;
      at_end = false;
      return false;
    }
    return true;
  }
  void find_pieces() {
    std::size_t filled = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      // A full ring is waited on until half of it is free, so that the two threads
      // do not take turns at every piece.
      std::size_t r = released.load(std::memory_order_acquire);
      if (k >= r + ring_size) {
        for (; k > r + ring_size / 2; r = released.load(std::memory_order_acquire))
          released.wait(r, std::memory_order_acquire);
      }
      // All of them released: the merge stopped (an input is let go early when the
      // other cannot be opened).
      if (r >= pieces) return;
      const std::size_t from = k * piece;
      const std::size_t to = end - from < piece ? end : from + piece;
      if (from + window / 2 >= filled && filled < end) {
        const std::size_t n = end - filled < window ? end - filled : window;
        platform::advise_pages(data + filled, n, platform::page_use::fill_now);
        filled += n;
      }
      const std::size_t done = passed.load(std::memory_order_acquire);
      if (done >= given + window) {
        platform::advise_pages(data + given, done - given, platform::page_use::give_back);
        given = done;
      }
      piece_ends& t = ring[k % ring_size];
      std::size_t searched = from;
      t.count = static_cast<std::size_t>(
          find_line_ends(data, to, &searched, t.at, t.at + piece + 1) - t.at);
      found.store(k + 1, std::memory_order_release);
      found.notify_one();
    }
  }
  // Points the cursor at the line ends of the next piece that has any; false when
  // none is left.
  bool take_piece() {
    while (taken < pieces) {
      if (taken > 0) {
        released.store(taken, std::memory_order_release);
        if (taken % (ring_size / 4) == 0) released.notify_one();
      }
      for (std::size_t f = found.load(std::memory_order_acquire); f <= taken;
           f = found.load(std::memory_order_acquire))
        found.wait(f, std::memory_order_acquire);
      const piece_ends& t = ring[taken % ring_size];
      ++taken;
      passed.store(cursor.next, std::memory_order_release);
      if (t.count > 0) {
        cursor.end_at = t.at;
        cursor.ends_end = t.at + t.count;
        return true;
      }
    }
    return false;
  }

  void start() {
    fd = fileno(stream);
    if (map_input()) {
      ends = static_cast<std::size_t*>(xmalloc((table_size + 64) * sizeof *ends));
      cursor.data = data;
      cursor.end_at = cursor.ends_end = ends;
      cursor = advance(*this, cursor);
      return;
    }
    if (platform::descriptor_is_regular_file(fd))
      ahead = new platform::read_ahead(fd, read_size, carry_room, slack, 8, sizeof(line_ends_ahead),
                                       find_line_ends_ahead);
    capacity = initial_capacity;
    data = own = static_cast<char*>(xmalloc(capacity + slack));
    memset(data, 0, capacity + slack);
    data[0] = '\n';
    ends = static_cast<std::size_t*>(xmalloc((table_size + 64) * sizeof *ends));
    cursor.data = data;
    cursor.end_at = cursor.ends_end = ends;
    cursor = advance(*this, cursor);
  }
  void release() {
    if (map) {
      // The finder may be waiting for room in the ring.
      released.store(pieces, std::memory_order_release);
      released.notify_one();
      finder.join();
      free(ring);
      platform::unmap_file(map, map_length);
      platform::seek_descriptor(fd, map_end, SEEK_SET);  // as if the whole file had been read
    }
    delete ahead;
    free(own);
    free(ends);
  }
  bool read_error(int* err) const {
    *err = read_errno;
    return read_failed;
  }

  // The cursor moved to the next line.
  __attribute__((always_inline)) static block_cursor advance(block_input& in, block_cursor c) {
    if (c.end_at == c.ends_end) {
      // The merge's copy is handed over and taken back around the search.
      in.cursor = c;
      const bool found = in.find_more();
      c = in.cursor;
      if (!found) return c;
    }
    const std::size_t at = *c.end_at++;
    c.text = c.data + c.next;
    __builtin_prefetch(c.text + prefetch_distance);
    c.length = at - c.next;
    // Text mode: "\r\n" ends a line like "\n".
    if (c.length > 0 && c.text[c.length - 1] == '\r') --c.length;
    c.next = at + 1;
    c.has_line = true;
    return c;
  }

  // Stores at `to` the offsets of the newlines in data from *scanned to `end`,
  // until the table is full (at `full`; it has room for 64 more past that), and
  // moves *scanned past what was searched. Returns the end of what was stored.
  static std::size_t* find_line_ends(const char* data, std::size_t end, std::size_t* scanned,
                                     std::size_t* to, std::size_t* full) {
    std::size_t* const first = to;
    std::size_t at = *scanned;
    to = scan_for_newlines(data, end, &at, to, full);
    // The newline kept past the bytes read and what lies beyond it are not line ends.
    while (to > first && to[-1] >= end) --to;
    *scanned = at < end ? at : end;
    return to;
  }

  // Fills the table with the line ends that follow, reading when the bytes read
  // hold no more; or, when the input has ended, sets the cursor to its last line
  // without a newline or to none, and returns false.
  __attribute__((noinline)) bool find_more() {
    for (;;) {
      if (map && take_piece()) return true;
      if (scanned < end) {
        std::size_t* const to = find_line_ends(data, end, &scanned, ends, ends + table_size);
        if (to > ends) {
          cursor.end_at = ends;
          cursor.ends_end = to;
          return true;
        }
        continue;
      }
      if (at_end) {
        // A last line without a newline (a CR it ends with stays), then nothing.
        const std::size_t next = cursor.next;
        cursor.has_line = next < end;
        cursor.text = data + next;
        cursor.length = end - next;
        cursor.next = end;
        return false;
      }
      refill();
      if (cursor.end_at != cursor.ends_end) return true;  // found with the block read ahead
    }
  }

  // Reads what the descriptor has to a page boundary of the block, the partial
  // line moved right before it (the copy out of the file's cache is fastest into
  // whole pages); the block grows when a line outgrows it. A line longer than a read
  // stays where it is and the input is read after it: it moves to the front only
  // when the room after it runs out, which happens once per line, since it then
  // starts the block; so a line costs time in proportion to its length, however long.
  void refill() {
    if (ahead) {
      refill_ahead();
      return;
    }
    const std::size_t next = cursor.next;
    const std::size_t kept = end - next;
    if (kept <= read_size) {
      std::size_t start = read_position(kept);
      if (start + read_size > capacity) {
        grow(start + read_size + page);
        start = read_position(kept);
      }
      memmove(data + start - kept, data + next, kept);
      cursor.next = start - kept;
      scanned = scanned - next + cursor.next;
      end = start;
    } else {
      if (end + read_size > capacity && next > 0) {
        memmove(data, data + next, kept);
        cursor.next = 0;
        scanned -= next;
        end = kept;
      }
      if (end + read_size > capacity) grow(end + read_size + page);
    }
    // Whole read sizes keep the reads of a file at its page boundaries too.
    const std::size_t room = (capacity - end) / read_size * read_size;
    const int got = safe_read(fd, data + end, room > (1u << 30) ? 1 << 30 : static_cast<int>(room));
    if (got < 0) {
      read_failed = true;
      read_errno = errno;
      at_end = true;
    } else if (got == 0) {
      at_end = true;
    } else {
      end += static_cast<std::size_t>(got);
    }
    data[end] = '\n';
    cursor.data = data;
  }
  // Gives the input's own buffer room for at least `wanted` bytes (and the slack),
  // keeping what it holds; it at least doubles, so growing costs little in all.
  void grow(std::size_t wanted) {
    capacity = capacity * 2 > wanted ? capacity * 2 : wanted;
    own = static_cast<char*>(xrealloc(own, capacity + slack));
    // Only the slack is ever read without being written first (by the fixed-size
    // moves, whose bytes past a line's end are not used).
    memset(own + capacity, 0, slack);
    if (!in_ring) data = own;
  }
  // The same from the next block read ahead: the partial line goes into the room
  // before its bytes, and the block before goes back to the reader. A partial line
  // longer than that room goes on in the input's own buffer, the block's bytes
  // appended after it (the line moves to the front of the buffer at most once, as
  // above). What the block's record says is taken from the copy that take() made:
  // once a block is given back, the reader may be refilling its slot.
  void refill_ahead() {
    const platform::read_ahead::block b = ahead->take();
    const std::size_t next = cursor.next;
    const std::size_t kept = end - next;
    const std::size_t got = b.got > 0 ? static_cast<std::size_t>(b.got) : 0;
    const bool joined_in_ring = kept <= carry_room;
    char* joined;
    std::size_t line_at;   // where the partial line starts in the joined bytes
    std::size_t block_at;  // where the block's bytes start there
    if (joined_in_ring) {
      joined = b.data - kept;
      memcpy(joined, data + next, kept);
      line_at = 0;
    } else if (in_ring) {
      if (kept + got > capacity) grow(kept + got);
      memcpy(own, data + next, kept);
      joined = own;
      line_at = 0;
    } else {
      line_at = next;
      if (next + kept + got > capacity && next > 0) {
        memmove(own, own + next, kept);
        line_at = 0;
      }
      if (line_at + kept + got > capacity) grow(line_at + kept + got);
      joined = own;
    }
    block_at = line_at + kept;
    if (!joined_in_ring) memcpy(joined + block_at, b.data, got);
    if (got > 0) {
      // The block's line ends, moved past the carried line (before the block may go
      // back to the reader).
      const auto* found = reinterpret_cast<const line_ends_ahead*>(b.extra);
      for (std::size_t i = 0; i < found->count; ++i) ends[i] = block_at + found->at[i];
      cursor.end_at = ends;
      cursor.ends_end = ends + found->count;
      scanned = block_at + found->searched;
    } else {
      scanned = block_at;
    }
    if (in_ring) ahead->give_back();          // the block before: its line was copied out
    if (!joined_in_ring) ahead->give_back();  // this block: its bytes were copied out
    data = joined;
    in_ring = joined_in_ring;
    end = block_at + got;
    cursor.next = line_at;
    if (b.got < 0) {
      read_failed = true;
      read_errno = b.error;
      at_end = true;
    } else if (b.got == 0) {
      at_end = true;
    }
    data[end] = '\n';
    cursor.data = data;
  }

  // The first offset of the block at a page boundary with `kept` bytes before it.
  std::size_t read_position(std::size_t kept) const {
    const std::size_t off = reinterpret_cast<std::uintptr_t>(data) % page;
    return (kept + off + page - 1) / page * page - off;
  }
};

// The current line of an input read through the library's line reader.
struct stream_cursor {
  const char* text;
  size_t length;
  bool has_line;
};

// An input that shares its stream with the other ("- -"): the two take turns at
// the stream, line by line, through the library's line reader.
struct stream_input {
  using cursor_type = stream_cursor;
  static constexpr bool wide = false;

  const char* name;
  FILE* stream = nullptr;
  struct linebuffer lines {};
  stream_cursor cursor{};

  void start() {
    initbuffer(&lines);
    cursor = advance(*this, cursor);
  }
  void release() { free(lines.buffer); }
  bool read_error(int* err) const {
    *err = errno;
    return ferror(stream) != 0;
  }

  static stream_cursor advance(stream_input& in, stream_cursor c) {
    c.has_line = readline(&in.lines, in.stream) != nullptr;
    c.text = in.lines.buffer;
    c.length = static_cast<size_t>(in.lines.length);
    // Text mode: "\r\n" ends a line like "\n" (a CR the input ends with stays).
    if (c.has_line && c.length > 0 && c.text[c.length - 1] == '\r' && !feof(in.stream))
      --c.length;
    return c;
  }
};

// Opens an input's stream ("-" is standard input), reporting a failure.
FILE* open_stream(const char* name) {
  FILE* stream = strcmp(name, "-") == 0 ? stdin : platform::open_stream(name, "r");
  if (stream == nullptr) error(0, errno, "%s", name);
  return stream;
}

// Moves 64 bytes in four 16-byte steps.
inline void copy64(char* to, const char* from) {
#if defined(__AVX512BW__)
  _mm512_storeu_si512(to, _mm512_loadu_si512(from));
#elif defined(__SSE2__)
  for (int i = 0; i < 64; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
  memcpy(to, from, 64);
#endif
}

// The listing is gathered in a large block and handed to standard output a block
// at a time; on a terminal every line goes out as it is made.
char listing_block[1 << 18];
constexpr size_t block_size = sizeof listing_block;
// Room a short line may take: two tabs, a fixed 64-byte move of the text, the
// newline.
constexpr size_t short_line_room = 2 + 64 + 1;

// Writes the first `fill` bytes of the block; the block is empty after. The first
// failure is kept for the check at the end.
size_t flush_block(size_t fill) {
  if (fill > 0 && fwrite_unlocked(listing_block, 1, fill, stdout) != fill)
    platform::note_output_error(errno);
  return 0;
}

// Adds a line with its tabs to the block holding `fill` bytes; the new fill.
__attribute__((noinline)) size_t add_long_line(size_t fill, const char* text, size_t length,
                                               int tabs) {
  if (fill + length + 3 > block_size) fill = flush_block(fill);
  if (length + 3 > block_size) {
    if (fwrite_unlocked("\t\t", 1, static_cast<size_t>(tabs), stdout) != static_cast<size_t>(tabs) ||
        fwrite_unlocked(text, 1, length, stdout) != length || putc_unlocked('\n', stdout) == EOF)
      platform::note_output_error(errno);
    return fill;
  }
  char* p = listing_block + fill;
  for (int i = 0; i < tabs; ++i) *p++ = '\t';
  memcpy(p, text, length);
  p[length] = '\n';
  return static_cast<size_t>(p + length + 1 - listing_block);
}

// The same for any line. A line whose text may be read 64 bytes at a time (`wide`)
// goes in one fixed move when it is shorter than that.
__attribute__((always_inline)) inline size_t add_line(size_t fill, const char* text, size_t length,
                                                      int tabs, bool wide) {
  if (length < 64 && wide) {
    if (fill > block_size - short_line_room) fill = flush_block(fill);
    char* p = listing_block + fill;
    p[0] = '\t';
    p[1] = '\t';
    p += tabs;
    copy64(p, text);
    p[length] = '\n';
    return static_cast<size_t>(p + length + 1 - listing_block);
  }
  return add_long_line(fill, text, length, tabs);
}

// Byte-wise comparison as unsigned values: the first differing byte decides.
inline int compare_bytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned differ =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xffffu;
    if (differ != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(differ));
      return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]) ? -1 : 1;
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The same for texts that may be read 8 bytes past their end: eight bytes at a
// time as big-endian numbers, the bytes past the shorter text masked off.
inline int compare_padded(const char* a, const char* b, size_t n) {
  size_t i = 0;
  std::uint64_t x, y;
  for (; i + 8 <= n; i += 8) {
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) goto differ;
  }
  {
    const size_t rest = n - i;
    if (rest == 0) return 0;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t keep = ~std::uint64_t{0} >> (64 - 8 * rest);
      x &= keep;
      y &= keep;
    } else {
      const std::uint64_t keep = ~std::uint64_t{0} << (64 - 8 * rest);
      x &= keep;
      y &= keep;
    }
    if (x == y) return 0;
  }
differ:
  if constexpr (std::endian::native == std::endian::little) {
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
  }
  return x < y ? -1 : 1;
}

// The merge of the two inputs into the listing; show[1..3] tell which columns
// are shown, `per_line` sends each line out as it is made.
template <class Input>
void merge(Input& left_input, Input& right_input, const bool show[4], bool per_line) {
  const int tabs_for_right = show[1] ? 1 : 0;
  const int tabs_for_both = (show[1] ? 1 : 0) + (show[2] ? 1 : 0);
  // Lines of the line reader can be moved 64 bytes at a time once its text is as long.
  auto wide = [](const Input& in) {
    if constexpr (Input::wide)
      return true;
    else
      return in.lines.size >= 64;
  };
  typename Input::cursor_type left = left_input.cursor, right = right_input.cursor;
  size_t fill = 0;
  while (left.has_line && right.has_line) {
    const size_t a = left.length, b = right.length;
    int order;  // < 0 left first, > 0 right first, 0 equal
    if constexpr (Input::wide)
      order = compare_padded(left.text, right.text, a < b ? a : b);
    else
      order = compare_bytes(left.text, right.text, a < b ? a : b);
    if (order == 0) order = a < b ? -1 : a > b ? 1 : 0;
    if (order == 0) {
      if (show[3]) fill = add_line(fill, right.text, b, tabs_for_both, wide(right_input));
    } else if (order > 0) {
      if (show[2]) fill = add_line(fill, right.text, b, tabs_for_right, wide(right_input));
    } else {
      if (show[1]) fill = add_line(fill, left.text, a, 0, wide(left_input));
    }
    if (per_line) fill = flush_block(fill);
    if (order >= 0) right = Input::advance(right_input, right);
    if (order <= 0) left = Input::advance(left_input, left);
  }
  // What remains of one input after the other has ended.
  for (; left.has_line; left = Input::advance(left_input, left)) {
    if (!show[1]) continue;
    fill = add_line(fill, left.text, left.length, 0, wide(left_input));
    if (per_line) fill = flush_block(fill);
  }
  for (; right.has_line; right = Input::advance(right_input, right)) {
    if (!show[2]) continue;
    fill = add_line(fill, right.text, right.length, tabs_for_right, wide(right_input));
    if (per_line) fill = flush_block(fill);
  }
  flush_block(fill);
}

// Frees the inputs' texts and checks them for read and close errors; a stream
// shared by both is checked for each and closed once, last.
template <class Input>
int finish_inputs(Input& left, Input& right) {
  int status = 0;
  const bool shared = left.stream == right.stream;
  for (Input* in : {&left, &right}) {
    in->release();
    int read_errno = 0;
    const bool read_error = in->read_error(&read_errno);
    const bool close_now = !(shared && in == &left);
    if (read_error || (close_now && fclose(in->stream) != 0)) {
      error(0, read_error ? read_errno : errno, "%s", in->name);
      status = 1;
    }
  }
  return status;
}

// Opens both inputs (left first, reading its first line before the right is
// opened) and lists them; nothing is written when one cannot be opened.
template <class Input>
int compare_files(const char* left_name, const char* right_name, const bool show[4],
                  bool per_line) {
  Input left{left_name}, right{right_name};
  left.stream = open_stream(left_name);
  if (left.stream == nullptr) return 1;
  left.start();
  right.stream = open_stream(right_name);
  if (right.stream == nullptr) {
    left.release();
    return 1;
  }
  right.start();
  merge(left, right, show, per_line);
  return finish_inputs(left, right);
}

}  // namespace

int main(int argc, char** argv) {
  platform::expand_arguments_in_place(&argc, &argv);
  program_name = argv[0] ? argv[0] : "sortedcols";
  set_program_name(program_name);
  const bool per_line = platform::is_terminal(1);
  if (per_line) {
    static char line_buffer[5120];
    setvbuf(stdout, line_buffer, _IOLBF, sizeof line_buffer);
  } else {
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  }
  const char* locale_dir = platform::environment_value("LOCALEDIR");
  natlang_bindtextdomain("lineset", locale_dir ? locale_dir : "/lib/locale");
  natlang_textdomain("lineset");
  const std::string prefix = std::string(program_name) + ": ";
  platform::check_standard_output_at_exit(prefix.c_str(), 1, write_error.get());

  bool show[4] = {false, true, true, true};
  int show_help = 0, show_version = 0;
  const struct option long_options[] = {
      {"help", no_argument, &show_help, 1},
      {"version", no_argument, &show_version, 1},
      {nullptr, 0, nullptr, 0},
  };
  int c;
  while ((c = getopt_long(argc, argv, "123", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case '1':
      case '2':
      case '3': show[c - '0'] = false; break;
      default: usage(1);
    }
  }
  if (show_version) {
    printf("sortedcols - %s\n", version_string);
    return 0;
  }
  if (show_help) usage(0);
  if (argc - optind != 2) usage(1);

  // "- -": both inputs read standard input, line by line in turn.
  const char* left_name = argv[optind];
  const char* right_name = argv[optind + 1];
  const bool shared = strcmp(left_name, "-") == 0 && strcmp(right_name, "-") == 0;
  int status = shared ? compare_files<stream_input>(left_name, right_name, show, per_line)
                      : compare_files<block_input>(left_name, right_name, show, per_line);
  if (const int err = platform::finish_standard_output()) {
    error(0, err, "%s", write_error.get());
    status = 1;
  }
  return status;
}

// Files mapped into memory for reading, and what the system is told about their pages.
//
// A mapping is either the file's own pages, read only (what another process writes to
// the file shows through), or a private copy that the program may write to (its changes
// never reach the file). A file that another process shortens while it is mapped ends
// the program with SIGBUS when the lost pages are touched: map only regular files that
// are being read through, where a reader accepts that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class mapping_access { read_only, private_writable };

// Maps `length` bytes of the open file `fd` from `offset` (a multiple of page_size()).
// Null, with errno, when the file cannot be mapped.
void* map_file(int fd, std::int64_t offset, std::size_t length, mapping_access access);
void unmap_file(void* base, std::size_t length);

// The same, privately writable, with at least `pad` bytes of zeros mapped past the
// file's `length` bytes (where a file's own mapping ends at its last page), so that
// the program may read a little past the end and put a stop byte there. Freed with
// unmap_file(base, padded_length(length, pad)).
void* map_file_padded(int fd, std::int64_t offset, std::size_t length, std::size_t pad);
std::size_t padded_length(std::size_t length, std::size_t pad);

enum class page_use {
  sequential,  // read once from start to end: read ahead, drop behind
  fill_now,    // about to be read: fill the page tables in one call
  give_back,   // done with: the memory goes back to the system (a private copy's
               // changes to those pages are lost)
};
// Tells the system how the pages of [p, p + n) are used: sequential and fill_now take
// every page the range touches, give_back only the pages wholly inside it, so that a
// page partly in use elsewhere is never given up.
void advise_pages(const void* p, std::size_t n, page_use use);

}  // namespace platform

#include "platform/filemap.h"

#include <errno.h>
#include <sys/mman.h>

#include "platform/system.h"

namespace platform {

void* map_file(int fd, std::int64_t offset, std::size_t length, mapping_access access) {
  const bool writable = access == mapping_access::private_writable;
  void* p = mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                 writable ? MAP_PRIVATE : MAP_SHARED, fd, static_cast<off_t>(offset));
  return p == MAP_FAILED ? nullptr : p;
}

std::size_t padded_length(std::size_t length, std::size_t pad) {
  const std::size_t page = page_size();
  return (length + pad + page - 1) / page * page;
}

void* map_file_padded(int fd, std::int64_t offset, std::size_t length, std::size_t pad) {
  // Zero pages are reserved for the whole, and the file mapped over their start.
  const std::size_t total = padded_length(length, pad);
  void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (length > 0 && mmap(p, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
                         static_cast<off_t>(offset)) == MAP_FAILED) {
    const int err = errno;
    munmap(p, total);
    errno = err;
    return nullptr;
  }
  return p;
}

void unmap_file(void* base, std::size_t length) {
  if (base) munmap(base, length);
}

void advise_pages(const void* p, std::size_t n, page_use use) {
  const std::uintptr_t page = page_size();
  std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t to = from + n;
  int advice = MADV_SEQUENTIAL;
  if (use == page_use::give_back) {
    from = (from + page - 1) / page * page;
    to = to / page * page;
    advice = MADV_DONTNEED;
  } else {
    from = from / page * page;
#ifdef MADV_POPULATE_READ
    if (use == page_use::fill_now) advice = MADV_POPULATE_READ;
#else
    if (use == page_use::fill_now) advice = MADV_WILLNEED;
#endif
  }
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, advice);
}

}  // namespace platform

#include "platform/sharedmem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/identity.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace platform {

namespace {

// The kept range: far above where programs, their heap and the libraries lie.
const std::uintptr_t arena_base = sizeof(void*) == 8
                                      ? static_cast<std::uintptr_t>(0x5a0000000000ULL)
                                      : static_cast<std::uintptr_t>(0x50000000UL);

// What this process has mapped at each address: the object number (0: nothing) and size.
struct local_mapping {
  std::uint32_t number = 0;
  std::size_t size = 0;
};
local_mapping mappings[shared_object_positions];
std::mutex mappings_lock;

bool owner_only(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return st.st_uid == effective_user_id() && (st.st_mode & 077) == 0;
}

int map_at(int fd, std::uint32_t number, std::size_t size, bool replace) {
  void* want = shared_object_address(number);
  int flags = MAP_SHARED | (replace ? MAP_FIXED : MAP_FIXED_NOREPLACE);
  void* got = mmap(want, size, PROT_READ | PROT_WRITE, flags, fd, 0);
  if (got == MAP_FAILED) return errno;
  if (got != want) {  // a kernel that takes the address only as a hint
    munmap(got, size);
    return EEXIST;
  }
  return 0;
}

}  // namespace

bool valid_shared_name(const std::string& base) {
  if (base.empty() || base.size() > 200) return false;
  for (char c : base) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
      return false;
  }
  return base != "." && base != "..";
}

void* open_shared_table(const std::string& name, std::size_t size, bool* created, int* fd_out) {
  *created = false;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    *created = true;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      int e = errno;
      close(fd);
      shm_unlink(name.c_str());
      errno = e;
      return nullptr;
    }
  } else {
    if (errno != EEXIST) return nullptr;
    fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (!owner_only(fd)) {
      close(fd);
      errno = EACCES;
      return nullptr;
    }
    // The creator may not have sized it yet; the size is only ever this one.
    if (fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) != size &&
                                ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      int e = errno;
      close(fd);
      errno = e;
      return nullptr;
    }
  }
  void* table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (table == MAP_FAILED) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  *fd_out = fd;
  return table;
}

void close_shared_table(void* table, std::size_t size, int fd) {
  munmap(table, size);
  close(fd);
}

void remove_shared_name(const std::string& name) { shm_unlink(name.c_str()); }

void* shared_object_address(std::uint32_t number) {
  return reinterpret_cast<void*>(arena_base +
                                 (number % shared_object_positions) * shared_object_spacing);
}

int allocate_shared_object(const std::string& name, std::uint32_t number, std::size_t size) {
  if (size == 0 || size > shared_object_spacing) return EINVAL;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int rc = ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
  std::lock_guard<std::mutex> hold(mappings_lock);
  local_mapping& m = mappings[number % shared_object_positions];
  // A mapping this process kept of an earlier object at this address gives way.
  if (rc == 0) rc = map_at(fd, number, size, m.number != 0);
  close(fd);
  if (rc != 0) {
    shm_unlink(name.c_str());
    return rc;
  }
  m = {number, size};
  return 0;
}

int get_shared_object(const std::string& name, std::uint32_t number, std::size_t size) {
  std::lock_guard<std::mutex> hold(mappings_lock);
  local_mapping& m = mappings[number % shared_object_positions];
  if (m.number == number) return 0;
  int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int rc = owner_only(fd) ? map_at(fd, number, size, m.number != 0) : EACCES;
  close(fd);
  if (rc == 0) m = {number, size};
  return rc;
}

int free_shared_object(const std::string& name, std::uint32_t number) {
  int rc = shm_unlink(name.c_str()) == 0 ? 0 : errno;
  std::lock_guard<std::mutex> hold(mappings_lock);
  local_mapping& m = mappings[number % shared_object_positions];
  if (m.number == number) {
    munmap(shared_object_address(number), m.size);
    m = {};
  }
  return rc;
}

bool shared_object_mapped(std::uint32_t number) {
  std::lock_guard<std::mutex> hold(mappings_lock);
  return mappings[number % shared_object_positions].number == number;
}

namespace {

// A lock on the first byte of the object, owned by the open file description.
int table_lock_request(int fd, short type, int command) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, command, &fl);
}

}  // namespace

void lock_shared_table(int fd) {
  while (table_lock_request(fd, F_WRLCK, F_OFD_SETLKW) != 0 && errno == EINTR) {
  }
}

void unlock_shared_table(int fd) { table_lock_request(fd, F_UNLCK, F_OFD_SETLK); }

namespace {

std::uint64_t start_time_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Field 22 (start time), counted after the command name in parentheses.
  char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  ++p;
  for (int field = 3; field < 22 && p; ++field) {
    p = std::strchr(p + 1, ' ');
  }
  return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

}  // namespace

process_identity current_process_identity() {
  return {static_cast<std::int32_t>(getpid()), start_time_of(getpid())};
}

bool process_is_alive(const process_identity& who) {
  if (who.pid <= 0) return false;
  if (kill(who.pid, 0) != 0 && errno == ESRCH) return false;
  // A zombie has ended: its memory is gone, though its number is still taken.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(who.pid));
  if (FILE* f = std::fopen(path, "re")) {
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (p && p[1] == ' ' && (p[2] == 'Z' || p[2] == 'X')) return false;
  }
  return start_time_of(who.pid) == who.start;
}

}  // namespace platform

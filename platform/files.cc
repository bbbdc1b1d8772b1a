#include "platform/files.h"
#include "platform/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {
file_time from_timespec(const struct timespec& ts) {
  if (ts.tv_sec < 0) return time_very_old + 1;
  file_time t = static_cast<file_time>(ts.tv_sec) * 1000000000ULL + static_cast<file_time>(ts.tv_nsec);
  // Keep real times clear of the special values.
  if (t <= time_very_old) t = time_very_old + 1;
  if (t >= time_infinitely_new) t = time_infinitely_new - 1;
  return t;
}
}  // namespace

file_time modification_time(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return time_missing;
  return from_timespec(st.st_mtim);
}

std::int64_t time_seconds(file_time t) {
  if (t == time_missing) return -1;
  return static_cast<std::int64_t>(t / 1000000000ULL);
}

int set_modification_time(const char* path, file_time t) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(t / 1000000000ULL);
  ts[1].tv_nsec = static_cast<long>(t % 1000000000ULL);
  return utimensat(AT_FDCWD, path, ts, 0);
}

file_time current_time() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return from_timespec(ts);
}

int file_status(const char* path, struct stat* st, bool follow_links) {
  int r;
  do r = follow_links ? stat(path, st) : lstat(path, st);
  while (r != 0 && errno == EINTR);
  return r;
}

bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool descriptor_is_regular_file(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
         faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

void text_mode_convert(std::string& text) {
  size_t cr = text.find('\r');
  if (cr == std::string::npos) return;
  size_t out = cr;
  for (size_t in = cr; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

namespace {

// The whole of an open file; `known` says whether st holds its status.
int read_open_file(int fd, const struct stat& st, bool known, const char* path,
                   std::string& out, file_time* mtime) {
  // A regular file is read in one call of one byte more than its size: a read that
  // brings it to that size and asks for more than it got is its end. Anything else (a
  // short read, a file that grew, one whose size the system does not know) reads on
  // until a read gives nothing.
  const bool regular = known && S_ISREG(st.st_mode);
  const std::size_t size = regular ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t want = regular ? size + 1 : 65536;
  std::size_t have = 0;
  while (true) {
    if (out.size() < have + want) out.resize(have + want);
    ssize_t n = read_some(fd, out.data() + have, want);
    if (n < 0) {
      int e = errno;
      close(fd);
      out.clear();
      return e;
    }
    have += static_cast<std::size_t>(n);
    if (n == 0 || (regular && have == size && static_cast<std::size_t>(n) < want)) break;
    want = regular && have < size ? size + 1 - have : 65536;
  }
  out.resize(have);
  close(fd);
  if (mtime) *mtime = known ? from_timespec(st.st_mtim) : modification_time(path);
  return 0;
}

}  // namespace

int read_binary_file(const char* path, std::string& out, file_time* mtime) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  bool known = fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    close(fd);
    return EISDIR;
  }
  return read_open_file(fd, st, known, path, out, mtime);
}

int read_text_file(const char* path, std::string& out, file_time* mtime) {
  int e = read_binary_file(path, out, mtime);
  if (e == 0) text_mode_convert(out);
  return e;
}

int read_regular_text_file(const char* path, std::string& out, file_time* mtime) {
  out.clear();
  // Opened without waiting, so that a FIFO never holds the caller up.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ENOENT : -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int e = read_open_file(fd, st, true, path, out, mtime);
  if (e == 0) text_mode_convert(out);
  return e;
}

int make_temp_file(std::string& name, const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  std::string templ = std::string(dir) + "/" + prefix + "XXXXXX";
  int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd >= 0) name = templ;
  return fd;
}

int make_temp_file_beside(const char* beside, std::string& name) {
  const char* slash = std::strrchr(beside, '/');
  std::string pattern = slash ? std::string(beside, static_cast<size_t>(slash - beside) + 1) : "";
  pattern += ".tmpXXXXXX";
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) name = pattern;
  return fd;
}

std::string running_program_path() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

const char* error_text(int err) { return strerror(err); }

std::string current_directory() {
  char buf[PATH_MAX + 1];
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

int open_file(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int descriptor_status(int fd, struct stat* st) { return fstat(fd, st); }
int close_descriptor(int fd) { return close(fd); }

std::int64_t seek_descriptor(int fd, std::int64_t offset, int whence) {
  return lseek(fd, static_cast<off_t>(offset), whence);
}

int set_descriptor_size(int fd, std::int64_t size) { return ftruncate(fd, static_cast<off_t>(size)); }
int reserve_space(int fd, std::int64_t size) { return fallocate(fd, 0, 0, static_cast<off_t>(size)); }
int set_file_mode(const char* path, mode_t mode) { return chmod(path, mode); }
int set_descriptor_mode(int fd, mode_t mode) { return fchmod(fd, mode); }
int set_file_owner(const char* path, uid_t uid, gid_t gid) { return chown(path, uid, gid); }
int set_descriptor_owner(int fd, uid_t uid, gid_t gid) { return fchown(fd, uid, gid); }
int make_directory(const char* path, mode_t mode) { return mkdir(path, mode); }
int rename_file(const char* from, const char* to) { return rename(from, to); }
int remove_file(const char* path) { return unlink(path); }
mode_t set_creation_mask(mode_t mask) { return umask(mask); }

std::FILE* open_stream(const char* path, const char* mode) {
  std::string with_close_on_exec = std::string(mode) + "e";
  return std::fopen(path, with_close_on_exec.c_str());
}

int make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC); }

int set_close_on_exec(int fd, bool on) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return -1;
  return fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

int duplicate_descriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace platform

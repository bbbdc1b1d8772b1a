#include "platform/session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/io.h"
#include "platform/progsearch.h"

namespace platform {
namespace {

// The most processes one tree may hold; more are not looked for.
constexpr int max_tree = 4096;

struct linux_dirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// A decimal number at the start of text (up to a non-digit); -1 when there is none.
long parse_number(const char* text, const char** end) {
  long value = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9' && value < 100000000) value = value * 10 + (*p++ - '0');
  if (end) *end = p;
  return p == text ? -1 : value;
}

// "/proc/PID/stat" into buf, with nothing but our own code.
void stat_path(pid_t pid, char* buf) {
  char digits[24];
  int n = 0;
  unsigned long v = static_cast<unsigned long>(pid);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  std::memcpy(buf, "/proc/", 6);
  char* p = buf + 6;
  while (n) *p++ = digits[--n];
  std::memcpy(p, "/stat", 6);
}

// The parent of a process from /proc/PID/stat ("PID (NAME) STATE PPID ..."; the name
// may hold anything, so the fields are read after its last parenthesis); -1 if unknown.
pid_t parent_of(pid_t pid) {
  char path[40];
  stat_path(pid, path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t n = read_full(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* close_paren = nullptr;
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == ')') close_paren = buf + i;
  if (!close_paren || close_paren + 4 > buf + n) return -1;
  const char* p = close_paren + 2;  // the state letter
  while (*p && *p != ' ') ++p;
  if (*p != ' ') return -1;
  return static_cast<pid_t>(parse_number(p + 1, nullptr));
}

bool contains(const pid_t* set, int count, pid_t pid) {
  for (int i = 0; i < count; ++i)
    if (set[i] == pid) return true;
  return false;
}

}  // namespace

pid_t start_session(const char* name, char* const argv[], char* const envp[], int stdin_fd,
                    int stdout_fd, int stderr_fd) {
  std::string path = find_program(name);
  if (path.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int end_process_tree(pid_t root) {
  pid_t tree[max_tree];
  int count = 0;
  bool spare_root = root == getpid();
  if (!spare_root && kill(root, SIGSTOP) != 0) return 0;
  tree[count++] = root;
  // Stopped processes start no more children, so the scans come to an end: each one
  // stops the children of the processes found so far, until one finds none.
  for (bool grew = true; grew && count < max_tree;) {
    grew = false;
    int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) break;
    char buf[8192];
    long n;
    while ((n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
      for (long off = 0; off < n;) {
        auto* entry = reinterpret_cast<linux_dirent64*>(buf + off);
        off += entry->d_reclen;
        const char* end;
        long pid = parse_number(entry->d_name, &end);
        if (pid <= 0 || *end || contains(tree, count, static_cast<pid_t>(pid))) continue;
        if (!contains(tree, count, parent_of(static_cast<pid_t>(pid)))) continue;
        if (count == max_tree) break;
        kill(static_cast<pid_t>(pid), SIGSTOP);
        tree[count++] = static_cast<pid_t>(pid);
        grew = true;
      }
    }
    close(dir);
  }
  int ended = 0;
  for (int i = spare_root ? 1 : 0; i < count; ++i)
    if (kill(tree[i], SIGKILL) == 0) ++ended;
  return ended;
}

int wait_for_signal(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  for (;;) {
    int sig = sigwaitinfo(&set, nullptr);
    if (sig >= 0 || errno != EINTR) return sig;
  }
}

void adopt_orphaned_descendants() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool interpreter_takes_slash_c(const char* path) {
  static const char* const names[] = {"4os2", "cmd", "4dos", "command"};
  std::string_view name(path);
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  for (const char* known : names)
    if (name.size() == std::strlen(known) && strncasecmp(name.data(), known, name.size()) == 0)
      return true;
  return false;
}

}  // namespace platform

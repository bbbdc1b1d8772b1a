#include "platform/proctree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/io.h"

namespace platform {

namespace {

// --- Small async-signal-safe helpers.

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int send_through_pidfd(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
  (void)pidfd;
  (void)sig;
  errno = ENOSYS;
  return -1;
#endif
}

// Whether the process behind a descriptor has ended.
bool pidfd_ended(int pidfd) {
  struct pollfd p = {pidfd, POLLIN, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n != 0;
}

// "/proc/PID/NAME" into buf.
void proc_path(char* buf, pid_t pid, const char* name) {
  char digits[24];
  int n = 0;
  auto v = static_cast<unsigned long>(pid);
  do digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  char* p = buf;
  for (const char* s = "/proc/"; *s;) *p++ = *s++;
  while (n) *p++ = digits[--n];
  *p++ = '/';
  for (const char* s = name; *s;) *p++ = *s++;
  *p = '\0';
}

// Reads a small /proc file into buf (NUL-terminated); its length, or -1.
long read_small_file(const char* path, char* buf, long size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read_full(fd, buf, static_cast<std::size_t>(size - 1));
  const long total = n < 0 ? 0 : static_cast<long>(n);
  close(fd);
  buf[total] = '\0';
  return total;
}

long parse_number(const char*& p) {
  while (*p == ' ') ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  long v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return negative ? -v : v;
}

// The parent and process group of a process, from /proc/PID/stat (its name, in
// brackets, may hold any character: the fields start after the last ')').
bool read_parent(pid_t pid, pid_t* parent, pid_t* group) {
  char path[48];
  char buf[512];
  proc_path(path, pid, "stat");
  long n = read_small_file(path, buf, sizeof buf);
  if (n <= 0) return false;
  const char* close_paren = nullptr;
  for (const char* p = buf; *p; ++p)
    if (*p == ')') close_paren = p;
  if (!close_paren || !close_paren[1] || !close_paren[2]) return false;
  const char* p = close_paren + 2;  // the state letter
  ++p;
  *parent = static_cast<pid_t>(parse_number(p));
  *group = static_cast<pid_t>(parse_number(p));
  return true;
}

std::uint64_t parse_hex(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::uint64_t v = 0;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') v = v * 16 + static_cast<unsigned>(*p - '0');
    else if (*p >= 'a' && *p <= 'f') v = v * 16 + static_cast<unsigned>(*p - 'a' + 10);
    else break;
  }
  return v;
}

// Whether sig takes its default action in the process: neither blocked, ignored nor
// caught there (from /proc/PID/status).
bool takes_default_action(pid_t pid, int sig) {
  char path[48];
  char buf[4096];
  proc_path(path, pid, "status");
  if (read_small_file(path, buf, sizeof buf) <= 0) return false;
  std::uint64_t bit = std::uint64_t{1} << (sig - 1);
  for (const char* key : {"SigBlk:", "SigIgn:", "SigCgt:"}) {
    const char* at = std::strstr(buf, key);
    if (!at || (parse_hex(at + std::strlen(key)) & bit)) return false;
  }
  return true;
}

// --- The processes of the system, as /proc lists them.

struct process_entry {
  pid_t pid;
  pid_t parent;
  pid_t group;
};
constexpr int max_processes = 32768;
process_entry processes[max_processes];
int process_count = 0;

void list_processes() {
  process_count = 0;
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) static char entries[16384];
  while (process_count < max_processes) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long at = 0; at < n && process_count < max_processes;) {
      struct linux_dirent64 {
        std::uint64_t ino;
        std::int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      auto* e = reinterpret_cast<linux_dirent64*>(entries + at);
      at += e->reclen;
      const char* p = e->name;
      if (*p < '1' || *p > '9') continue;
      auto pid = static_cast<pid_t>(parse_number(p));
      if (*p) continue;
      process_entry& entry = processes[process_count];
      entry.pid = pid;
      if (read_parent(pid, &entry.parent, &entry.group)) ++process_count;
    }
  }
  close(dir);
}

// --- The processes signalled so far.

constexpr int max_members = 1024;

// One process of a tree: its number, its parent, its descriptor.
struct member {
  pid_t pid;
  pid_t parent;
  pid_t group;
  int pidfd;  // -1 for the root (the caller's own child needs none)
};
member tree[max_members];
int tree_size = 0;

// Descriptors of signalled processes that will end by the signal.
int awaited[max_members];
int awaited_count = 0;

// Processes that came to the caller and were dealt with already.
pid_t adopted[max_members];
int adopted_count = 0;

bool in_tree(pid_t pid) {
  for (int i = 0; i < tree_size; ++i)
    if (tree[i].pid == pid) return true;
  return false;
}

void signal_tree_from(pid_t root, int sig, bool from_terminal) {
  list_processes();
  pid_t own_group = getpgrp();

  // The tree, parents before children.
  tree_size = 0;
  pid_t root_parent = 0, root_group = 0;
  read_parent(root, &root_parent, &root_group);
  tree[tree_size++] = {root, getpid(), root_group, -1};
  for (int i = 0; i < tree_size; ++i) {
    for (int j = 0; j < process_count && tree_size < max_members; ++j) {
      const process_entry& e = processes[j];
      if (e.parent != tree[i].pid || in_tree(e.pid)) continue;
      int pidfd = open_pidfd(e.pid);
      if (pidfd < 0) continue;
      // The descriptor names the process seen in the listing only if that process is
      // still alive with the same parent, and that parent is still the member found.
      pid_t parent = 0, group = 0;
      bool same = read_parent(e.pid, &parent, &group) && parent == tree[i].pid &&
                  !pidfd_ended(pidfd) && (tree[i].pidfd < 0 || !pidfd_ended(tree[i].pidfd));
      if (!same) {
        close(pidfd);
        continue;
      }
      tree[tree_size++] = {e.pid, parent, group, pidfd};
    }
  }

  // Deepest first, so that no process sees its children end before it has the signal.
  for (int i = tree_size - 1; i >= 0; --i) {
    member& m = tree[i];
    bool reached = from_terminal && m.group == own_group;
    bool will_end = takes_default_action(m.pid, sig);
    if (!reached) {
      if (m.pidfd < 0)
        kill(m.pid, sig);
      else
        send_through_pidfd(m.pidfd, sig);
    }
    // The root is the caller's child, which the caller collects itself.
    if (m.pidfd >= 0) {
      if (will_end && awaited_count < max_members)
        awaited[awaited_count++] = m.pidfd;
      else
        close(m.pidfd);
    }
  }
}

void wait_for_awaited() {
  for (int i = 0; i < awaited_count; ++i) {
    struct pollfd p = {awaited[i], POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    close(awaited[i]);
  }
  awaited_count = 0;
}

bool is_adopted(pid_t pid) {
  for (int i = 0; i < adopted_count; ++i)
    if (adopted[i] == pid) return true;
  return false;
}

// The fatal-signal handler and whether the terminal sent the signal.
fatal_signal_handler installed_handler = nullptr;

void fatal_signal_trampoline(int sig, siginfo_t* info, void*) {
  bool from_terminal = info && info->si_code == SI_KERNEL;
  if (installed_handler) installed_handler(sig, from_terminal);
}

}  // namespace

void signal_process_tree(pid_t root, int sig, bool from_terminal) {
  // From here on, processes whose parents die come to this one.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  signal_tree_from(root, sig, from_terminal);
}

void wait_for_signalled_processes(int sig, bool from_terminal, bool (*is_known_child)(pid_t pid)) {
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  while (true) {
    wait_for_awaited();
    // Children that are not the caller's own came from the trees signalled above.
    list_processes();
    pid_t self = getpid();
    pid_t found[max_members];
    int found_count = 0;
    for (int j = 0; j < process_count && found_count < max_members; ++j) {
      const process_entry& e = processes[j];
      if (e.parent != self || is_known_child(e.pid) || is_adopted(e.pid)) continue;
      if (adopted_count >= max_members) break;
      adopted[adopted_count++] = e.pid;
      found[found_count++] = e.pid;
    }
    if (found_count == 0) return;
    for (int i = 0; i < found_count; ++i) {
      bool will_end = takes_default_action(found[i], sig);
      signal_tree_from(found[i], sig, from_terminal);
      if (will_end) {
        int status;
        while (waitpid(found[i], &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
}

void wait_until_child_ended(pid_t pid) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

bool install_fatal_signal_handler(int sig, fatal_signal_handler handler) {
  installed_handler = handler;
  struct sigaction sa, old;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = fatal_signal_trampoline;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(sig, &sa, &old);
  return !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
}

}  // namespace platform

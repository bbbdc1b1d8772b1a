// The machine as make sees it: file times, directory reads, starting a command's program
// and collecting it when it ends. The update engine, the directory cache, the read-ahead
// helpers and job control ask the installed host, the real machine unless a test
// installs one of its own (a made-up file system, a command runner that starts nothing),
// so the engine can be tried without disk or processes.
//
// A replacement is installed between runs, never while commands run; the read-ahead
// helpers ask it from their own threads, so one that serves a graph large enough to be
// read ahead must answer concurrently.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/dirscan.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mk {

class host {
 public:
  virtual ~host() = default;

  // The modification time, or time_missing.
  virtual platform::file_time modification_time(const char* path);
  // False when the directory's status cannot be read.
  virtual bool file_identity_of(const char* path, platform::file_identity* identity);
  // Null when the directory cannot be opened. A replacement may hand out a pointer to
  // a cursor of its own: only its own read and close ever see it.
  virtual platform::directory_stream* open_directory(const char* path);
  // The next name (valid until the next call); false at the end. An inode of 0 is skipped.
  virtual bool read_directory(platform::directory_stream* stream, const char** name,
                              std::uint64_t* inode);
  virtual void close_directory(platform::directory_stream* stream);

  // Starts argv[0], searched along the PATH of envp, without waiting; stdin_fd and
  // stdout_fd (when not -1) become the child's. The process identifier, or -1 (reported).
  virtual pid_t start_command(char** argv, char** envp, int stdin_fd, int stdout_fd);
  // An ended child left to be collected (0: none yet, not blocking; -1 with errno).
  virtual pid_t peek_ended_child(bool block);
  // Collects a child, as platform::wait_for_child.
  virtual pid_t wait_for_child(pid_t pid, bool block, platform::child_status* status);
};

// The host every question goes to.
host& current_host();
// Whether that is the real machine (no replacement is installed).
bool real_machine_installed();
// Installs a host (null: the real machine again); returns the one it replaces.
host* install_host(host* replacement);

}  // namespace mk

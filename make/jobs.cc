#include "make/jobs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/invoke.h"
#include "make/jobserver.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/update.h"
#include "make/vars.h"
#include "platform/files.h"
#include "platform/io.h"
#include "platform/jobsupport.h"
#include "platform/output.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace mk {

child_record* children = nullptr;
unsigned job_slots_used = 0;
child_record* held_jobs = nullptr;
volatile std::sig_atomic_t dead_children = 0;
unsigned commands_started = 0;
pid_t shell_function_pid = 0;
int shell_function_result = 0;

// A command's program started on a helper thread. A start waits until the child has
// begun its program (a fifth of a millisecond on a quick machine), and under -j the
// update would wait for every one in turn; a helper waits instead while the update
// goes on to the next job. The program is found, and "Command not found" reported,
// before the helper gets the start; a start that failed is reported, and what takes
// its place started, when it is settled on the update's thread.
struct background_start {
  program_start start;
  char** argv = nullptr;  // the command's, freed once settled
  std::atomic<bool> done{false};
  pid_t pid = -1;  // the helper's result, with its error
  int error = 0;
};

namespace {

// Changed, and waited on, whenever a helper is done with a start: the start itself may
// be gone as soon as it is done.
std::atomic<unsigned> starts_done{0};

platform::helper_group& start_helpers() {
  static auto* group = new platform::helper_group;
  return *group;
}

// Commands this long (arguments and environment) start on the update's thread, where
// a start refused for its length is reported as it always was.
constexpr std::size_t most_background_bytes = 64 * 1024;

bool starts_in_background() { return job_slots != 1 && !debug && real_machine_installed(); }

void wait_until_done(background_start* b) {
  while (!b->done.load(std::memory_order_acquire)) {
    unsigned seen = starts_done.load(std::memory_order_acquire);
    if (b->done.load(std::memory_order_acquire)) break;
    starts_done.wait(seen, std::memory_order_acquire);
  }
}

bool real_stdin_in_use = false;
int exhausted_stdin = -1;

// The descriptions of the signals, keyed by this system's signal numbers (a signal
// without an equivalent here, such as EMT, is simply absent).
struct signal_entry {
  int number;
  const char* description;
};

const signal_entry signal_table[] = {
    {SIGHUP, "Hangup"},
    {SIGINT, "Interrupt"},
    {SIGQUIT, "Quit"},
    {SIGILL, "Illegal Instruction"},
    {SIGTRAP, "Trace/breakpoint trap"},
    {SIGABRT, "Aborted"},
#ifdef SIGEMT
    {SIGEMT, "EMT trap"},
#endif
    {SIGFPE, "Floating point exception"},
    {SIGKILL, "Killed"},
    {SIGBUS, "Bus error"},
    {SIGSEGV, "Segmentation fault"},
    {SIGSYS, "Bad system call"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Alarm clock"},
    {SIGTERM, "Terminated"},
    {SIGUSR1, "User defined signal 1"},
    {SIGUSR2, "User defined signal 2"},
    {SIGCHLD, "Child exited"},
};

const signal_entry* signal_entry_for(int sig) {
  for (const signal_entry& e : signal_table)
    if (e.number == sig) return &e;
  return nullptr;
}

unsigned long identity(const child_record* c) { return reinterpret_cast<unsigned long>(c); }

// Keeps the fatal-signal handler away while the child chain changes. Inside the
// handler itself (once fatal_signal_seen is set) nothing is held.
struct chain_guard {
  bool held;
  chain_guard() : held(!fatal_signal_seen) {
    if (held) platform::hold_termination_signals(true);
  }
  ~chain_guard() {
    if (held) platform::hold_termination_signals(false);
  }
  chain_guard(const chain_guard&) = delete;
  chain_guard& operator=(const chain_guard&) = delete;
};

child_record* child_with_pid(pid_t pid) {
  for (child_record* c = children; c; c = c->next)
    if (c->pid == pid) return c;
  return nullptr;
}

bool starts_pending() {
  for (child_record* c = children; c; c = c->next)
    if (c->starting) return true;
  return false;
}

// A child's start settled once its helper is done (waiting for it when `wait`): the
// child then has its process, or the one that takes its place after a failed start.
void settle_start(child_record* child, bool wait) {
  background_start* b = child->starting;
  if (!b) return;
  if (!b->done.load(std::memory_order_acquire)) {
    if (!wait) return;
    wait_until_done(b);
  }
  pid_t pid = b->pid;
  if (pid <= 0) {
    pid = finish_failed_start(b->start, b->error);
    // A start with nothing to take its place: a child that ends as the shell would.
    if (pid <= 0) pid = platform::start_exited_child(127);
    if (pid <= 0) report_system_fatal("fork");
  }
  child->starting = nullptr;
  child->pid = pid;
  free_argv(b->argv);
  delete b;
}

// Every start of the children on the chain that is done settled, or (wait) every one.
void settle_starts(bool wait) {
  if (!starts_pending()) return;
  chain_guard guard;
  for (child_record* c = children; c; c = c->next) settle_start(c, wait);
}

// Starts a job's program on a helper: -2 once it is handed over, or the process
// identifier settled here (or -1, reported) for a program that was not found or a
// command too long for a helper. Takes argv.
constexpr pid_t started_by_helper = -2;
pid_t start_in_background(child_record* child, int stdin_fd, char** argv) {
  std::size_t size = 0;
  for (char** a = argv; *a; ++a) size += std::strlen(*a) + 1;
  for (char** e = child->environment; e && *e && size <= most_background_bytes; ++e)
    size += std::strlen(*e) + 1;
  if (size > most_background_bytes) {
    pid_t pid = spawn_job_process(stdin_fd, 1, argv, child->environment);
    free_argv(argv);
    return pid;
  }
  auto* b = new background_start;
  pid_t pid = -1;
  if (!prepare_program_start(argv, child->environment, stdin_fd == 0 ? -1 : stdin_fd, -1,
                             &b->start, &pid)) {
    delete b;
    free_argv(argv);
    return pid;
  }
  b->argv = argv;
  // The fatal-signal handler waits for every start it finds: it finds this one only
  // once a helper has it.
  chain_guard guard;
  child->starting = b;
  child->pid = 0;
  start_helpers().run([b] {
    int error = 0;
    pid_t started = run_program_start(b->start, &error);
    b->error = error;
    b->pid = started;
    b->done.store(true, std::memory_order_release);
    // b may be gone from here on.
    starts_done.fetch_add(1, std::memory_order_release);
    starts_done.notify_all();
  });
  return started_by_helper;
}

// Jobs that hold a slot: running, or held back for the load.
unsigned jobs_in_slots() {
  unsigned n = job_slots_used;
  for (child_record* c = held_jobs; c; c = c->next) ++n;
  return n;
}

// With shared job slots, every job beyond this make's first needs a token; while
// waiting for one, our own children that end are collected (and may free a slot).
void wait_for_shared_slot() {
  while (jobs_in_slots() >= 1 + jobserver_tokens_held()) {
    // Signals of children that end together may come as one: look for ended children
    // too, not only at the count of signals.
    if (dead_children > 0 || current_host().peek_ended_child(false) > 0) {
      if (dead_children == 0) dead_children = 1;
      reap_children(false, false);
      continue;
    }
    if (jobserver_take()) return;
    jobserver_wait();
  }
}

void free_child(child_record* child) {
  if (child->environment) free_environment(child->environment);
  delete child;
}

// Inside each $(...) or ${...} reference, a backslash-newline with the blanks around
// it becomes one space.
std::string fold_reference_continuations(const std::string& line) {
  if (line.find('\n') == std::string::npos || line.find('$') == std::string::npos) return line;
  struct open_reference {
    char open, close;
    int nested;
  };
  std::vector<open_reference> open;
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '$' && i + 1 < line.size() && (line[i + 1] == '(' || line[i + 1] == '{')) {
      char o = line[i + 1];
      open.push_back({o, o == '(' ? ')' : '}', 0});
      out += c;
      out += o;
      ++i;
      continue;
    }
    if (!open.empty()) {
      open_reference& top = open.back();
      if (c == top.open) {
        ++top.nested;
      } else if (c == top.close) {
        if (top.nested == 0)
          open.pop_back();
        else
          --top.nested;
      } else if (c == '\n') {
        std::size_t backslashes = 0;
        for (std::size_t j = out.size(); j > 0 && out[j - 1] == '\\'; --j) ++backslashes;
        if (backslashes % 2 == 1) {
          out.pop_back();
          while (!out.empty() && is_blank(out.back())) out.pop_back();
          while (i + 1 < line.size() && is_blank(line[i + 1])) ++i;
          out += ' ';
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

const char* signal_description(int sig) {
  const signal_entry* e = signal_entry_for(sig);
  return e ? e->description : nullptr;
}

bool children_running() { return children != nullptr; }

void new_job(file_record* file) {
  start_held_jobs();
  reap_children(false, false);

  command_script* script = file->commands;
  split_commands(script);
  // The job takes the split lines for its own: a long build would otherwise keep every
  // target's lines to its end. A later use splits the text again.
  std::unique_ptr<command_script::split_form> split_lines = std::move(script->split);
  command_script::split_form& split = *split_lines;

  // .NOTPARALLEL: this make runs one job at a time (a sub-make keeps its -j). Shared
  // job slots (a job server) take the place of this make's own -j.
  unsigned slots = not_parallel ? 1 : job_slots;
  bool shared = !not_parallel && jobserver_active();
  if (shared)
    wait_for_shared_slot();
  else if (slots != 0)
    while (job_slots_used >= slots) reap_children(true, false);

  for (std::string& line : split.lines) line = fold_reference_continuations(line);

  child_record* child = new child_record;
  child->file = file;
  child->expanded_lines.reserve(split.lines.size());
  for (const std::string& line : split.lines)
    child->expanded_lines.emplace_back(expand_for_file(line.c_str(), file));
  child->flags_of_lines.assign(split.line_flags.begin(), split.line_flags.end());
  split_lines.reset();

  if (!next_command(child)) {
    // Nothing at all to run: next_command finished the target.
    free_child(child);
    mark_file_finished(file);
    jobserver_settle(jobs_in_slots());
    return;
  }
  start_or_hold(child);
  jobserver_settle(jobs_in_slots());
  if (slots == 1 && !shared)
    while (file->state == cs_running) reap_children(true, false);
}

bool next_command(child_record* child) {
  if (child->line_rest && *child->line_rest) return true;
  if (child->next_line >= child->expanded_lines.size()) {
    child->line_rest = nullptr;
    child->file->state = cs_finished;
    child->file->update_status = 0;
    return false;
  }
  child->line_rest = child->expanded_lines[child->next_line].c_str();
  child->line_flags = child->flags_of_lines[child->next_line];
  ++child->next_line;
  return true;
}

bool start_or_hold(child_record* child) {
  file_record* file = child->file;
  if (job_slots_used > 0 && load_is_high()) {
    file->state = cs_running;
    chain_guard guard;
    child->next = held_jobs;
    held_jobs = child;
    return false;
  }

  chain_guard guard;
  start_command_line(child);
  switch (file->state) {
    case cs_running:
      child->next = children;
      children = child;
      ++job_slots_used;
      if (debug) {
        std::printf("Putting child 0x%08lx PID %05d%s on the chain.\n", identity(child),
                    static_cast<int>(child->pid), "");
        std::fflush(stdout);
      }
      break;
    case cs_finished:
      if (child->has_real_stdin) real_stdin_in_use = false;
      mark_file_finished(file);
      free_child(child);
      break;
    default:
      internal_error("`%s' command_state == %d in new_job", file->name.c_str(),
                     static_cast<int>(file->state));
  }
  return true;
}

void start_held_jobs() {
  while (held_jobs) {
    reap_children(false, false);
    child_record* job;
    {
      chain_guard guard;
      job = held_jobs;
      held_jobs = job->next;
      job->next = nullptr;
    }
    if (!start_or_hold(job)) break;
  }
}

void start_command_line(child_record* child) {
  file_record* file = child->file;
  while (true) {
    unsigned char flags = child->line_flags;
    child->ignore_line_errors = (flags & line_ignore) != 0;
    const char* p = child->line_rest ? child->line_rest : "";
    for (;; ++p) {
      if (*p == '@')
        flags |= line_silent;
      else if (*p == '+')
        flags |= line_recursive;
      else if (*p == '-')
        child->ignore_line_errors = true;
      else if (!is_blank(*p))
        break;
    }
    bool recursive = (flags & line_recursive) != 0;
    child->recursive_line = recursive;

    if (question && !recursive) {
      file->update_status = 1;
      file->state = cs_finished;
      return;
    }

    const char* line = p;
    const char* rest = nullptr;
    char** argv = build_command_argv_for_file(line, &rest, file);
    std::size_t length = rest ? static_cast<std::size_t>(rest - 1 - line) : std::strlen(line);
    child->line_rest = rest;

    if (touch && !recursive && argv) {
      free_argv(argv);
      argv = nullptr;
    }
    if (!argv) {
      if (next_command(child)) continue;
      return;
    }

    if (just_print || (!(flags & line_silent) && !silent)) {
      std::printf("%.*s\n", static_cast<int>(length), line);
    }
    ++commands_started;

    if (just_print && !recursive) {
      free_argv(argv);
      platform::flush_output(stdout);  // a failure is reported at exit
      if (next_command(child)) continue;
      return;
    }

    std::fflush(stdout);
    std::fflush(stderr);
    if (exhausted_stdin < 0) {
      int fds[2];
      if (platform::make_pipe(fds) == 0) {
        platform::close_descriptor(fds[1]);
        exhausted_stdin = fds[0];
      }
    }
    int stdin_fd;
    if (!real_stdin_in_use) {
      real_stdin_in_use = true;
      child->has_real_stdin = true;
      stdin_fd = 0;
    } else {
      stdin_fd = exhausted_stdin >= 0 ? exhausted_stdin : 0;
    }
    child->targets_deleted = false;
    if (!child->environment) child->environment = child_environment(file);

    pid_t pid;
    if (!recursive && starts_in_background()) {
      pid = start_in_background(child, stdin_fd, argv);
      if (pid == started_by_helper) {
        file->state = cs_running;
        return;
      }
    } else {
      // Only a recursive line gets the job server's descriptors: no other start is
      // going on while they are open to children.
      if (recursive) settle_starts(true);
      chain_guard guard;
      if (recursive) jobserver_inherit(true);
      pid = spawn_job_process(stdin_fd, 1, argv, child->environment);
      if (recursive) jobserver_inherit(false);
      free_argv(argv);
    }
    if (pid > 0) {
      child->pid = pid;
      file->state = cs_running;
    } else {
      child->pid = 0;
      file->update_status = 2;
      file->state = cs_finished;
    }
    return;
  }
}

void reap_children(bool block, bool error) {
  while (children || shell_function_pid > 0) {
    // A blocking wait is for a process: the programs being started are started first.
    settle_starts(block);
    if (!block && dead_children == 0) return;
    if (error && dead_children == 0) {
      std::fflush(stdout);
      report_error("*** Waiting for unfinished jobs....");
    }
    // The signal of a child that ends during a blocking wait below arrives after
    // this point; it is matched once the child is collected, so that the count
    // does not drift and hide the "Waiting" notice of a later error exit.
    bool signal_matched = dead_children > 0;
    if (signal_matched) dead_children = dead_children - 1;

    if (debug) {
      for (child_record* c = children; c; c = c->next)
        std::printf("Live child 0x%08lx PID %d\n", identity(c), static_cast<int>(c->pid));
      std::fflush(stdout);
    }

    // Look for an ended child first and collect it only with the signals held: a
    // fatal signal arriving now still finds the child on the chain and uncollected.
    pid_t pid = current_host().peek_ended_child(block);
    if (pid < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD && starts_pending()) {
        settle_starts(true);
        continue;
      }
      // Inside the fatal-signal handler a child may already have been collected by
      // the interrupted main flow: nothing is left to wait for.
      if (errno == ECHILD && fatal_signal_seen) {
        children = nullptr;
        job_slots_used = 0;
        jobserver_settle(0);
        return;
      }
      report_system_fatal("wait");
    }
    if (pid == 0) return;
    if (pid != shell_function_pid && starts_pending() && !child_with_pid(pid)) {
      // A process no job has yet: the child of a start still under way, or one whose
      // program could not be begun, which its helper collects itself. Once the starts
      // are settled, look again.
      settle_starts(true);
      if (signal_matched) dead_children = dead_children + 1;
      continue;
    }

    chain_guard guard;
    platform::child_status st;
    if (current_host().wait_for_child(pid, false, &st) != pid) report_system_fatal("wait");
    if (!signal_matched && dead_children > 0) dead_children = dead_children - 1;
    if (pid == shell_function_pid) {
      shell_function_result = (st.signal == 0 && st.exit_code == 127) ? -1 : 1;
      shell_function_pid = 0;
      return;
    }

    bool failed = st.signal != 0 || st.exit_code != 0;
    child_record** link = &children;
    while (*link && (*link)->pid != pid) link = &(*link)->next;
    child_record* child = *link;

    if (!child) {
      // After a fatal signal the children that are no jobs are the processes whose
      // parents died by it (see on_fatal_signal): nothing to report.
      block = false;
      if (fatal_signal_seen) continue;
      char text[64];
      std::snprintf(text, sizeof text, "Unknown job %d", static_cast<int>(pid));
      if (failed)
        report_child_error(text, st.exit_code, st.signal, st.core_dumped, ignore_errors != 0);
      else
        report_error("%s finished.", text);
      block = false;
      continue;
    }

    if (debug) {
      std::printf("Reaping %s child 0x%08lx PID %d\n", failed ? "losing" : "winning",
                  identity(child), static_cast<int>(pid));
      std::fflush(stdout);
    }
    if (child->has_real_stdin) {
      real_stdin_in_use = false;
      child->has_real_stdin = false;
    }

    file_record* file = child->file;
    if (failed && child->recursive_line) jobserver_note_lost_tokens();
    if (failed && !child->ignore_line_errors && !ignore_errors) {
      report_child_error(file->name.c_str(), st.exit_code, st.signal, st.core_dumped, false);
      file->update_status = 1;
      if (st.signal || delete_on_error) delete_child_targets(child);
    } else {
      if (failed) {
        report_child_error(file->name.c_str(), st.exit_code, st.signal, st.core_dumped, true);
        failed = false;
      }
      if (next_command(child)) {
        if (fatal_signal_seen) {
          file->state = cs_finished;
          file->update_status = 1;
        } else {
          start_command_line(child);
        }
        switch (file->state) {
          case cs_running:
            block = false;
            continue;
          case cs_finished:
            if (file->update_status != 0) delete_child_targets(child);
            break;
          default:
            internal_error("`%s' has bogus command_state %d in reap_children",
                           file->name.c_str(), static_cast<int>(file->state));
        }
      }
    }

    // The script is over.
    if (child->has_real_stdin) {
      real_stdin_in_use = false;
      child->has_real_stdin = false;
    }
    if (!fatal_signal_seen) mark_file_finished(file);
    if (debug) {
      std::printf("Removing child 0x%08lx PID %d from chain.\n", identity(child),
                  static_cast<int>(child->pid));
      std::fflush(stdout);
    }
    *link = child->next;
    if (!fatal_signal_seen) free_child(child);
    --job_slots_used;
    jobserver_settle(jobs_in_slots());
    // A failed command ends the build unless -k; after a fatal signal the handler
    // ends the process by that signal instead.
    if (!error && failed && !keep_going && !fatal_signal_seen) exit_program(2);
    block = false;
  }
}

void report_child_error(const char* target, int exit_code, int sig, bool core_dumped,
                        bool ignored) {
  if (sig == 0) {
    if (ignored)
      report_error("[%s] Error %d (ignored)", target, exit_code);
    else
      report_error("*** [%s] Error %d", target, exit_code);
  } else if (const char* description = signal_description(sig)) {
    report_error("*** [%s] %s%s", target, description,
                 core_dumped ? " (core dumped)" : "");
  } else {
    report_error("*** [%s] Signal %d%s", target, sig, core_dumped ? " (core dumped)" : "");
  }
}

void on_child_signal(int) {
  int saved_errno = errno;
  dead_children = dead_children + 1;
  jobserver_note_child_signal();
  if (debug) {
    // Written past the stdio buffer: a handler that printed through it could double or
    // cut a line that the main flow was printing when the signal came.
    char text[64];
    int n = std::snprintf(text, sizeof text, "Got a SIGCHLD; %d unreaped children.\n",
                          static_cast<int>(dead_children));
    if (n > 0) platform::write_all(1, text, static_cast<unsigned>(n));
  }
  errno = saved_errno;
}

bool load_is_high() {
  if (max_load_average < 0) return false;
  static std::set<int> reported;
  double load = 0;
  errno = 0;
  if (!platform::load_average(&load)) {
    int e = errno;
    if (reported.insert(e).second) {
      if (e == 0)
        report_error("cannot enforce load limits on this operating system");
      else
        report_system_error("cannot enforce load limit: ", "getloadavg");
    }
    load = 0;
  }
  return load >= max_load_average;
}

void background_starts_finish_for_signal() {
  for (child_record* c = children; c; c = c->next) {
    background_start* b = c->starting;
    if (!b) continue;
    wait_until_done(b);
    c->pid = b->pid > 0 ? b->pid : 0;
  }
}

void jobs_reset() {
  children = held_jobs = nullptr;
  job_slots_used = commands_started = 0;
  dead_children = 0;
  shell_function_pid = 0;
  shell_function_result = 0;
}

}  // namespace mk

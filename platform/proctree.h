// Passing a fatal signal on to the processes that a program's children started, and
// waiting for them to end. Everything here is safe to call from a signal handler: it
// uses system calls and fixed tables only (no allocation, no stdio).
//
// Why this way. A job must stay in make's own process group, or reading from the
// terminal would stop it (a background group gets SIGTTIN), so a job cannot be
// signalled as a group of its own; and make's group may hold make's parent too, so
// make never signals its own group. Instead each job's processes are found through
// /proc by their parent links and signalled one by one, through process descriptors
// (pidfd): a descriptor names one process for good, and it is only used once the
// process is seen, after it was opened, to be alive with the expected parent, so a
// process number reused by an unrelated program is never signalled. While it does
// this the program becomes a child subreaper, so that processes whose parents die
// meanwhile come to it instead of to init and are found and signalled too.
//
// A signal that the terminal sent (Ctrl-C, Ctrl-\, hangup) has already reached every
// process of the terminal's foreground group, which is make's own: those are not
// signalled again, so that each process gets it once. A signal sent with kill() to
// make alone reaches every job this way; one sent to the whole group reaches the jobs
// a second time, which does nothing to a process already ending by the first.
#pragma once

#include <sys/types.h>

namespace platform {

// Passes sig on to the process `root` (a child of the caller, not yet collected) and
// to every process it started, deepest first; with from_terminal, processes of the
// caller's own process group are taken to have it already. Those that will end by the
// signal (it is neither ignored, caught nor blocked there) are remembered, for
// wait_for_signalled_processes. Processes beyond the fixed tables are left alone.
void signal_process_tree(pid_t root, int sig, bool from_terminal);

// Waits until every remembered process has ended. Then, while processes that lost
// their parents have come to the caller (see above), passes sig on to them and their
// processes and waits for them in turn; `is_known_child` tells the caller's own
// children apart, which are left to it. Returns when nothing more is found.
void wait_for_signalled_processes(int sig, bool from_terminal, bool (*is_known_child)(pid_t pid));

// Waits until the caller's child `pid` has ended, leaving it to be collected.
void wait_until_child_ended(pid_t pid);

// Installs handler(sig, from_terminal) for a fatal signal: it runs with all of SIGHUP,
// SIGINT, SIGQUIT and SIGTERM blocked, and from_terminal says whether the terminal sent
// the signal (rather than some process with kill()). Returns true when the previous
// disposition was "ignore".
using fatal_signal_handler = void (*)(int sig, bool from_terminal);
bool install_fatal_signal_handler(int sig, fatal_signal_handler handler);

}  // namespace platform

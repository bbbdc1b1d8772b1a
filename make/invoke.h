// Starting programs: a command line runs directly as a program with an argument
// vector when it can, else through the command interpreter.
//
// Interpreters named 4os2, cmd, 4dos or command (OS/2 style) take "/c"; every other
// shell is Unix style, takes "-c" and gets the whole line as one argument. With the
// default /bin/sh, a line that needs nothing of the shell (no metacharacter, quote,
// "$", glob, redirection, assignment word, reserved word or built-in, no newline) is
// started directly with its words, as the shell would start it.
#pragma once

#include <sys/types.h>

#include <string>

namespace mk {

struct file_record;

// MAKE_SHELL (unless skipped), COMSPEC, OS2_SHELL, else /bin/sh.
std::string default_shell(bool skip_make_shell);
// The file name without directory and extension is 4os2, cmd, 4dos or command.
bool is_command_interpreter(const char* path);
// A word of the OS/2 interpreter's own (echo, cd, set...), letter case ignored.
bool is_builtin(const char* word);
// The word names a .cmd or .bat file, or one is found for it along PATH.
bool is_batch_file(const char* word);

// The command interpreter's program search, for the lines handed to a shell and the
// shell itself, along a ":"-separated path ("/bin:/usr/bin" when empty). A name
// with a directory part is taken as it is; one that exists in the current directory
// too. find_program also tries the extensions .exe, .com, .cmd and .bat. (Lines
// started directly search as a POSIX shell does, through platform/progsearch.h.)
bool find_in_path(const char* name, const char* path, std::string& result);
bool find_program(const char* name, const char* path, std::string& result);

// An argument vector for a command line (free with free_argv), or null for an empty
// line. When rest is given, the line ends at its first unquoted newline and *rest is
// set to the text after it (null when the whole line was used).
char** build_command_argv(const char* line, const char** rest, const char* shell,
                          const char* ifs);
// The same with SHELL and IFS taken from the target's context.
char** build_command_argv_for_file(const char* line, const char** rest, file_record* file);
void free_argv(char** argv);
// The vector was split without the shell (the default /bin/sh, a line that needs
// nothing of it): it is started directly, found as the shell would find it.
bool runs_without_shell(char** argv);

// Starts argv[0], searched along the PATH of envp, without waiting, with the given
// standard input and output for the child (ours untouched); the process identifier,
// or -1 (reported).
pid_t spawn_job_process(int stdin_fd, int stdout_fd, char** argv, char** envp);

// The same in three steps, for the real machine, so that the middle one (which waits
// until the child has begun its program) may run on a helper thread: the program
// found, started, and what follows a start that failed. argv and envp stay the
// caller's until the last step; stdin_fd and stdout_fd are -1 for ours.
struct program_start {
  bool direct = false;  // run without the shell
  std::string program;  // the file found for argv[0]
  std::string shell;
  const char* path_value = nullptr;  // the PATH of envp
  char** argv = nullptr;
  char** envp = nullptr;
  int stdin_fd = -1, stdout_fd = -1;
};
// True with *start prepared; false with *pid settled (argv[0] was not found: reported,
// and the child that stands for it, or -1).
bool prepare_program_start(char** argv, char** envp, int stdin_fd, int stdout_fd,
                           program_start* start, pid_t* pid);
// The start itself: the process identifier, or -1 with the error in *error. It reports
// nothing and may run on any thread.
pid_t run_program_start(const program_start& start, int* error);
// After a start that failed with `error`: the report, and the process that takes its
// place (a file the system cannot start, run by the shell; or a child that ends as
// the shell would have ended), or -1.
pid_t finish_failed_start(const program_start& start, int error);

}  // namespace mk

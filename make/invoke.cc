#include "make/invoke.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/host.h"
#include "make/switches.h"
#include "platform/files.h"
#include "platform/jobsupport.h"
#include "platform/process.h"
#include "platform/progsearch.h"
#include "platform/session.h"
#include "platform/system.h"

namespace mk {

namespace {

const char* const builtin_words[] = {
    "call",   "cd",     "chcp",     "chdir",      "cls",   "copy",    "date",  "del",
    "detach", "dir",    "do",       "echo",       "else",  "endlocal", "erase", "errorlevel",
    "exist",  "exit",   "extproc",  "for",        "goto",  "if",      "in",    "keys",
    "md",     "mkdir",  "move",     "not",        "path",  "pause",   "prompt", "rd",
    "rem",    "ren",    "rename",   "rmdir",      "set",   "setlocal", "shift", "start",
    "time",   "type",   "ver",      "verify",     "vol"};


bool is_meta(char c) { return c != '\0' && std::strchr("&|<>^()", c) != nullptr; }

// The fourth character from the end is a dot: the name has an extension.
bool has_extension(std::string_view name) {
  return name.size() > 3 && name[name.size() - 4] == '.';
}

// Marks a vector whose line needs nothing of the shell (see shell_free_words).
char runs_directly_mark;

// One allocation holding a mark, the pointer array and the words after it; argv
// starts after the mark.
char** make_argv(const std::string& words, const std::vector<std::size_t>& starts,
                 bool direct = false) {
  std::size_t n = starts.size();
  std::size_t pointers = (n + 2) * sizeof(char*);
  char* block = static_cast<char*>(must_alloc(pointers + words.size() + 1));
  char** slots = reinterpret_cast<char**>(block);
  slots[0] = direct ? &runs_directly_mark : nullptr;
  char** argv = slots + 1;
  char* text = block + pointers;
  std::memcpy(text, words.data(), words.size());
  text[words.size()] = '\0';
  for (std::size_t i = 0; i < n; ++i) argv[i] = text + starts[i];
  argv[n] = nullptr;
  return argv;
}

// Words that /bin/sh runs itself (its built-ins, and those of the shells often found
// as /bin/sh) or reads as reserved words: a line starting with one goes to the shell.
const char* const shell_own_words[] = {
    "!",        ".",      ":",       "[",    "[[",      "]]",     "{",        "}",        "alias",
    "bg",       "break",  "builtin", "case", "cd",      "chdir",  "command",  "continue", "declare",
    "do",       "done",   "echo",    "elif", "else",    "esac",   "eval",     "exec",     "exit",
    "export",   "false",  "fc",      "fg",   "fi",      "for",    "function", "getopts",  "hash",
    "if",       "in",     "jobs",    "kill", "let",     "local",  "printf",   "pwd",      "read",
    "readonly", "return", "select",  "set",  "shift",   "source", "test",     "then",     "time",
    "times",    "trap",   "true",    "type", "typeset", "ulimit", "umask",    "unalias",  "unset",
    "until",    "wait",   "while"};

bool is_shell_own_word(std::string_view word) {
  for (const char* known : shell_own_words)
    if (word == known) return true;
  return false;
}

// The words of a line that needs nothing of a POSIX shell: no metacharacter, quote,
// "$", backquote, backslash, glob or brace character, comment, tilde, redirection, no
// control character, no assignment word and no reserved word or built-in first; the
// line ends at its first newline when rest is wanted (an embedded newline otherwise
// needs the shell). Null when the shell is needed.
char** shell_free_words(const char* line, const char** rest) {
  const char* end = std::strchr(line, '\n');
  if (end && !rest) return nullptr;
  if (!end) end = line + std::strlen(line);
  std::string words;
  std::vector<std::size_t> starts;
  bool in_word = false;
  for (const char* p = line; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t') {
      if (in_word) {
        words.push_back('\0');
        in_word = false;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f || std::strchr("|&;<>()$`\\\"'*?[]{}#~!", c)) return nullptr;
    // A first word holding "=" is an assignment; a later word may hold one (-DX=1).
    if (c == '=' && (starts.empty() || (starts.size() == 1 && in_word))) return nullptr;
    if (!in_word) {
      starts.push_back(words.size());
      in_word = true;
    }
    words.push_back(static_cast<char>(c));
  }
  if (starts.empty()) return nullptr;
  if (is_shell_own_word(words.c_str() + starts[0])) return nullptr;
  if (rest) *rest = *end == '\n' ? end + 1 : nullptr;
  return make_argv(words, starts, true);
}

char** interpreter_form(const char* line, const char** rest, const std::string& shell,
                        bool os2_style);

// Splits a line into words. In the final round (the line that the interpreter form
// built) nothing sends the line to the interpreter again.
char** split_line(const char* line, const char** rest, const char* shell, const char* ifs,
                  bool final_round) {
  if (rest) *rest = nullptr;
  while (is_blank(*line)) ++line;
  if (*line == '\0') return nullptr;

  std::string shell_name;
  bool os2_style = true;
  if (!final_round) {
    if (shell) {
      shell_name = shell;
      os2_style = is_command_interpreter(shell);
    } else {
      // No shell named: the default interpreter, judged by its own name.
      shell_name = default_shell(false);
      os2_style = is_command_interpreter(shell_name.c_str());
    }
    if (!os2_style) {
      // With the default /bin/sh, a line that needs nothing of the shell is started
      // directly: one program start instead of two, and the same words, environment,
      // search, messages and statuses. A shell the makefile names gets every line.
      if (shell_name == platform::default_interpreter && !ifs)
        if (char** argv = shell_free_words(line, rest)) return argv;
      return interpreter_form(line, rest, shell_name, false);
    }
    if (ifs) {
      for (const char* s = ifs; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n')
          return interpreter_form(line, rest, shell_name, true);
    }
  }

  std::string words;
  words.reserve(std::strlen(line));
  std::vector<std::size_t> starts;
  std::size_t word_start = 0;
  bool word_started = false;
  bool plain_word_seen = false;
  bool word_has_equals = false;
  char quote = 0;
  bool to_interpreter = false;

  // Closes the current word; true when the line must go to the interpreter.
  auto end_word = [&]() -> bool {
    words.push_back('\0');
    starts.push_back(word_start);
    word_start = words.size();
    word_started = false;
    if (!word_has_equals) plain_word_seen = true;
    word_has_equals = false;
    if (!final_round && starts.size() == 1) {
      const char* first = words.c_str() + starts[0];
      if (is_builtin(first) || is_batch_file(first)) return true;
    }
    return false;
  };

  const char* p = line;
  while (*p != '\0') {
    char c = *p;
    if (quote) {
      if (c == quote) {
        quote = 0;
        ++p;
      } else if (c == '\\' && p[1] == '\n') {
        p += 2;
        if (*p == '\t') ++p;
        if (*p) words.push_back(*p++);
      } else if (c == '\n' && rest) {
        *rest = p + 1;
        break;
      } else if (c == '\\' && p[1] != '\0') {
        words.push_back(p[1]);
        p += 2;
      } else {
        words.push_back(c);
        ++p;
      }
      continue;
    }
    if (is_meta(c) && !final_round) {
      to_interpreter = true;
      break;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      word_started = true;
      ++p;
    } else if (c == ' ' || c == '\t') {
      if (end_word()) {
        to_interpreter = true;
        break;
      }
      while (is_blank(*p)) ++p;
    } else if (c == '\n') {
      if (rest) {
        *rest = p + 1;
        break;
      }
      words.push_back(c);
      word_started = true;
      ++p;
    } else if (c == '=') {
      if (!plain_word_seen && !final_round) {
        to_interpreter = true;
        break;
      }
      word_has_equals = true;
      words.push_back(c);
      word_started = true;
      ++p;
    } else if (c == '\\') {
      if (p[1] == '\n') {
        p += 2;
        if (*p == '\t') ++p;
        if (word_started) {
          if (end_word()) {
            to_interpreter = true;
            break;
          }
        }
        while (is_blank(*p)) ++p;
      } else if (p[1] == '\0') {
        ++p;
      } else {
        if (std::isalnum(static_cast<unsigned char>(p[1]))) words.push_back('\\');
        words.push_back(p[1]);
        word_started = true;
        p += 2;
      }
    } else {
      words.push_back(c);
      word_started = true;
      ++p;
    }
  }

  if (!to_interpreter && quote && !final_round) to_interpreter = true;
  if (!to_interpreter && words.size() > word_start) {
    if (end_word()) to_interpreter = true;
  }
  if (to_interpreter) {
    if (rest) *rest = nullptr;
    return interpreter_form(line, rest, shell_name, os2_style);
  }
  if (starts.empty()) return nullptr;
  return make_argv(words, starts);
}

// The shell, its option and the command as one line, split again once.
char** interpreter_form(const char* line, const char** rest, const std::string& shell,
                        bool os2_style) {
  std::string text = shell;
  text += os2_style ? " /c " : " -c ";
  for (const char* q = line; *q != '\0'; ++q) {
    char c = *q;
    if (c == '\\' && q[1] == '\n') {
      q += 2;
      while (is_blank(*q)) ++q;
      text += os2_style ? " " : "\\ ";
      --q;
      continue;
    }
    if (c == '\n') {
      if (rest) {
        *rest = q + 1;
        break;
      }
      // A newline stays inside the command word (the second split keeps it).
      text += c;
      continue;
    }
    if (os2_style) {
      if (is_meta(c)) text += '\\';
    } else if (c == '\\' || c == '\'' || c == '"' || is_meta(c) ||
               std::isspace(static_cast<unsigned char>(c))) {
      text += '\\';
    }
    text += c;
  }
  return split_line(text.c_str(), nullptr, nullptr, nullptr, true);
}

}  // namespace

// argv[0] found along the PATH of envp: true with the start prepared in *start, or
// false with *pid settled (the program was not found: reported, with the child that
// stands for it, or -1).
bool prepare_program_start(char** argv, char** envp, int stdin_fd, int stdout_fd,
                           program_start* start, pid_t* pid) {
  start->direct = runs_without_shell(argv);
  const char* shell_value = nullptr;
  start->path_value = nullptr;
  for (char** e = envp; e && *e; ++e) {
    if (!shell_value && std::strncmp(*e, "SHELL=", 6) == 0)
      shell_value = *e + 6;
    else if (!start->path_value && std::strncmp(*e, "PATH=", 5) == 0)
      start->path_value = *e + 5;
  }
  start->shell = shell_value ? shell_value : default_shell(false);
  start->argv = argv;
  start->envp = envp;
  start->stdin_fd = stdin_fd;
  start->stdout_fd = stdout_fd;
  if (start->direct) {
    // As /bin/sh would: the search, "Command not found" and 127 for a program that is
    // not there, 126 for one that cannot be run, and a script without an interpreter
    // line run by the shell.
    // The search of a POSIX shell: no extensions, and only a file that may be
    // executed, or a name holding "/" that exists at all, is started.
    const platform::program_search found =
        platform::search_program(argv[0], start->path_value, false, start->program);
    if (found == platform::program_search::missing ||
        (found == platform::program_search::not_executable && !std::strchr(argv[0], '/'))) {
      report_error("%s: Command not found", argv[0]);
      *pid = platform::start_exited_child(127);
      return false;
    }
    return true;
  }
  if (!find_program(argv[0], start->path_value, start->program)) {
    report_error("%s: Command not found", argv[0]);
    *pid = -1;
    return false;
  }
  return true;
}

// What follows a prepared start that failed with errno `error`: the report, and for a
// file the system cannot start, its run through the shell.
pid_t finish_failed_start(const program_start& start, int error) {
  char** argv = start.argv;
  if (start.direct) {
    if (error != ENOEXEC) {
      report_error("%s: %s", start.program.c_str(), platform::error_text(error));
      return platform::start_exited_child(error == ENOENT ? 127 : 126);
    }
    std::vector<char*> args;
    std::string sh = platform::default_interpreter;
    std::string program = start.program;
    args.push_back(sh.data());
    args.push_back(program.data());
    for (char** a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    pid_t pid = platform::start_program(platform::start_mode::no_wait, sh.c_str(), args.data(),
                                        start.envp, start.stdin_fd, start.stdout_fd);
    if (pid < 0) report_system_error("spawnve: ", sh.c_str());
    return pid;
  }
  if (error != ENOEXEC) {
    // Missing or not executable: the shell could not do better.
    errno = error;
    report_system_error("spawnve: ", start.program.c_str());
    return -1;
  }

  // The file is not a program the system can start (a script without an interpreter
  // line, say): hand it to the shell. A Unix-style shell runs a script file given as
  // its argument; an OS/2-style interpreter takes "/c".
  std::string interpreter;
  if (!find_program(start.shell.c_str(), start.path_value, interpreter)) {
    report_error("%s: Shell program not found", start.shell.c_str());
    return -1;
  }
  std::vector<char*> args;
  std::string program = start.program;
  args.push_back(interpreter.data());
  std::string option = "/c";
  if (is_command_interpreter(interpreter.c_str())) args.push_back(option.data());
  args.push_back(program.data());
  for (char** a = argv + 1; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  pid_t pid = platform::start_program(platform::start_mode::no_wait, interpreter.c_str(),
                                      args.data(), start.envp, start.stdin_fd, start.stdout_fd);
  if (pid < 0) report_system_error("spawnve: ", interpreter.c_str());
  return pid;
}

namespace {

// argv[0] found along the PATH of envp and started, or retried through the shell.
pid_t start_found_program(char** argv, char** envp, int stdin_fd, int stdout_fd) {
  program_start start;
  pid_t pid = -1;
  if (!prepare_program_start(argv, envp, stdin_fd, stdout_fd, &start, &pid)) return pid;
  int error = 0;
  pid = run_program_start(start, &error);
  return pid > 0 ? pid : finish_failed_start(start, error);
}

}  // namespace

std::string default_shell(bool skip_make_shell) {
  const char* v = nullptr;
  if (!skip_make_shell) v = std::getenv("MAKE_SHELL");
  if (!v) v = std::getenv("COMSPEC");
  if (!v) v = std::getenv("OS2_SHELL");
  return v ? v : platform::default_interpreter;
}

bool is_command_interpreter(const char* path) { return platform::interpreter_takes_slash_c(path); }

bool is_builtin(const char* word) {
  for (const char* known : builtin_words)
    if (strcasecmp(word, known) == 0) return true;
  return false;
}

bool is_batch_file(const char* word) {
  if (std::strstr(word, ".cmd") || std::strstr(word, ".bat")) return true;
  if (has_extension(word)) return false;
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* path = std::getenv("PATH");
  std::string found;
  return find_program((lower + ".cmd").c_str(), path, found) ||
         find_program((lower + ".bat").c_str(), path, found);
}

bool find_in_path(const char* name, const char* path, std::string& result) {
  if (!path || *path == '\0') path = platform::default_search_path;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || (name[0] && name[1] == ':') ||
      platform::file_exists(name)) {
    result = name;
    return true;
  }
  const char* element = path;
  while (true) {
    const char* end = std::strchr(element, platform::path_list_separator);
    std::size_t length = end ? static_cast<std::size_t>(end - element) : std::strlen(element);
    std::string candidate;
    if (length == 0) {
      candidate = name;
    } else {
      candidate.assign(element, length);
      candidate += '/';
      candidate += name;
    }
    if (platform::is_executable_file(candidate.c_str())) {
      result = candidate;
      return true;
    }
    if (!end) return false;
    element = end + 1;
  }
}

bool find_program(const char* name, const char* path, std::string& result) {
  if (find_in_path(name, path, result)) return true;
  if (has_extension(name)) return false;
  for (const char* extension : platform::program_extensions)
    if (find_in_path((std::string(name) + extension).c_str(), path, result)) return true;
  return false;
}

char** build_command_argv(const char* line, const char** rest, const char* shell,
                          const char* ifs) {
  return split_line(line, rest, shell, ifs, false);
}

char** build_command_argv_for_file(const char* line, const char** rest, file_record* file) {
  int saved_warn = warn_undefined_variables;
  warn_undefined_variables = 0;
  char* shell = expand_allocated("$(SHELL)", file);
  char* ifs = expand_allocated("$(IFS)", file);
  warn_undefined_variables = saved_warn;
  char** argv = build_command_argv(line, rest, *shell ? shell : nullptr, *ifs ? ifs : nullptr);
  std::free(shell);
  std::free(ifs);
  return argv;
}

void free_argv(char** argv) {
  if (argv) std::free(argv - 1);
}

bool runs_without_shell(char** argv) { return argv && argv[-1] == &runs_directly_mark; }

pid_t run_program_start(const program_start& start, int* error) {
  pid_t pid = platform::start_program(platform::start_mode::no_wait, start.program.c_str(),
                                      start.argv, start.envp, start.stdin_fd, start.stdout_fd);
  if (pid < 0) *error = errno;
  return pid;
}

pid_t spawn_job_process(int stdin_fd, int stdout_fd, char** argv, char** envp) {
  return current_host().start_command(argv, envp, stdin_fd == 0 ? -1 : stdin_fd,
                                      stdout_fd == 1 ? -1 : stdout_fd);
}

pid_t host::start_command(char** argv, char** envp, int stdin_fd, int stdout_fd) {
  return start_found_program(argv, envp, stdin_fd, stdout_fd);
}

}  // namespace mk

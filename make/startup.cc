#include "make/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "make/builtins.h"
#include "make/dbprint.h"
#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/jobs.h"
#include "make/jobserver.h"
#include "make/reader.h"
#include "make/rulerec.h"
#include "make/rules.h"
#include "make/scripts.h"
#include "make/searchpath.h"
#include "make/switches.h"
#include "make/update.h"
#include "make/vars.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/proctree.h"

namespace mk {

std::string starting_directory;
bool starting_directory_known = false;
file_record* default_file = nullptr;
file_record* default_goal_file = nullptr;
dep_record* goals = nullptr;

namespace {

std::string original_directory;
bool original_directory_known = false;
char stdout_buffer[5120];

// Characters that get a backslash in MAKEOVERRIDES.
bool needs_quoting(char c) {
  return std::strchr("^;'\"*?[]$<>(){}|&~`\\ \t\r\n\f\v", c) != nullptr && c != '\0';
}

std::string strip_leading_dot_slash(std::string name) {
  std::size_t i = 0;
  while (name.size() - i > 2 && name[i] == '.' && name[i + 1] == '/') {
    i += 2;
    while (i < name.size() && name[i] == '/') ++i;
  }
  if (i == 0) return name;
  if (i >= name.size()) return "./";
  return name.substr(i);
}

dep_record** goals_tail = &goals;

void append_goal(file_record* f) {
  *goals_tail = new_dep("", f);
  goals_tail = &(*goals_tail)->next;
}

// Copies standard input into a temporary makefile; returns its name.
std::string read_stdin_makefile() {
  std::string name;
  int fd = platform::make_temp_file(name);
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) report_system_fatal("fopen (temporary file)");
  char block[2048];
  while (true) {
    std::size_t n = std::fread(block, 1, sizeof block, stdin);
    if (n == 0) break;
    if (std::fwrite(block, 1, n, out) != n) report_system_fatal("fwrite (temporary file)");
  }
  if (std::fprintf(out, "%s:;\n", name.c_str()) < 0 || std::fclose(out) != 0)
    report_system_fatal("fwrite (temporary file)");
  return name;
}

// The names of the makefiles read from standard input: kept across a restart.
std::vector<std::string> stdin_makefiles;
// The -f names as given (a makefile from standard input named by its copy); the restart
// passes them to the new instance.
std::vector<std::string> given_makefiles;

// Consecutive restarts, counted in the environment of each new instance: a makefile
// remade in every run (regenerated each time) ends the chain with a fatal message.
constexpr const char* restarts_variable = "MAKE_RESTARTS";
constexpr unsigned restart_limit = 100;
unsigned restarts_so_far = 0;

// Takes the count of restarts from the environment (so that neither the makefiles nor
// the commands see it).
void take_restart_count(char** envp) {
  std::size_t n = std::strlen(restarts_variable);
  for (char** e = envp; e && *e; ++e) {
    if (std::strncmp(*e, restarts_variable, n) == 0 && (*e)[n] == '=') {
      restarts_so_far = static_cast<unsigned>(std::strtoul(*e + n + 1, nullptr, 10));
      char** to = e;
      for (char** from = e + 1; *from; ++from) *to++ = *from;
      *to = nullptr;
      break;
    }
  }
}

[[noreturn]] void restart(int argc, char** argv, const std::string& remade) {
  if (restarts_so_far + 1 >= restart_limit)
    report_fatal("Makefile `%s' was remade in each of %u consecutive runs; not restarting again",
                 remade.c_str(), restart_limit);
  // A makefile copied from standard input is named by -f in the new instance.
  for (const auto& name : stdin_makefiles)
    if (file_record* f = file_lookup(name)) f->intermediate = false;
  remove_intermediate_files(false);
  if (print_data_base) data_base_print();
  if (print_directory) announce_directory(false);

  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  if (!given_makefiles.empty()) {
    std::size_t next = 0;
    for (int i = 1; i < argc && next < given_makefiles.size(); ++i) {
      if (std::strcmp(args[i], "-f") == 0) {
        if (i + 1 < argc) args[++i] = must_strdup(given_makefiles[next++].c_str());
      } else if (std::strncmp(args[i], "-f", 2) == 0) {
        args[i] = join3("-f", given_makefiles[next++].c_str(), "");
      }
    }
  }
  if (!directories.empty()) {
    if (!original_directory_known || chdir(original_directory.c_str()) != 0) {
      if (original_directory_known) report_system_error("chdir", "");
      report_fatal("Couldn't change back to original directory.");
    }
  }
  char** own = platform::process_environment();
  for (char** e = own; *e; ++e) {
    if (std::strncmp(*e, "MAKELEVEL=", 10) == 0) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "MAKELEVEL=%u", makelevel);
      *e = must_strdup(buf);
      break;
    }
  }
  std::vector<char*> env_entries;
  for (char** e = own; *e; ++e) env_entries.push_back(*e);
  std::string count = std::string(restarts_variable) + "=" + std::to_string(restarts_so_far + 1);
  env_entries.push_back(count.data());
  env_entries.push_back(nullptr);
  char** env = env_entries.data();
  if (debug) {
    std::fputs("Re-executing:", stdout);
    for (int i = 0; i < argc; ++i) std::printf(" %s", args[i]);
    std::fputc('\n', stdout);
  }
  // The new instance cannot know that output of this one was lost: say so now.
  if (!platform::flush_output(stdout)) {
    report_error("write error: %s", platform::error_text(platform::finish_standard_output()));
    std::exit(2);
  }
  std::fflush(stderr);
  jobserver_before_exec();
  // The new instance replaces this one, so our caller sees its exit status.
  std::string self = platform::running_program_path();
  platform::start_program(platform::start_mode::overlay, self.empty() ? args[0] : self.c_str(),
                          args.data(), env);
  report_system_fatal(args[0]);
}

file_time current_time_of(file_record* f) {
  if (f->last_modified != time_not_looked_up) return f->last_modified;
  // A makefile read in this run already has the time it had when it was read (from
  // the machine's own file system; a host of a test's own answers for itself).
  host& machine = current_host();
  if (!f->double_colon_head && typeid(machine) == typeid(host)) {
    file_time t = makefile_read_time_take(f);
    if (t != time_not_looked_up) return f->last_modified = t;
  }
  return file_mtime(f, false);
}

// Brings the makefiles up to date; returns only when the goals are to be updated.
void remake_makefiles(dep_record*& read, int argc, char** argv) {
  if (debug) std::puts("Updating makefiles....");
  std::vector<file_time> recorded;
  for (dep_record** link = &read; *link;) {
    dep_record* d = *link;
    file_record* f = d->file ? d->file->resolved() : file_lookup(d->name);
    if (!f) f = d->file = file_enter(d->name);
    if (f->double_colon_head) {
      file_record* loop = nullptr;
      for (file_record* e = f->double_colon_head; e; e = e->double_colon_next)
        if (!e->dependencies && e->commands) {
          loop = e;
          break;
        }
      if (loop) {
        if (debug) std::printf("Makefile `%s' might loop; not remaking it.\n", loop->name.c_str());
        *link = d->next;
        delete d;
        continue;
      }
    }
    recorded.push_back(current_time_of(f));
    link = &d->next;
  }
  build_makeflags(true, true);
  // The makefiles are remade one at a time, without job tokens.
  jobserver_pause(true);
  int status = update_goals(read, true);
  jobserver_pause(false);
  if (status == -1) return;
  if (status < 0 || status > 2) internal_error("update_goals returned %d for the makefiles", status);

  // A restart needs a makefile whose time on disk changed: a rule that runs on every
  // run but leaves its makefile as it was (or one without commands, which only counts
  // as remade) would otherwise restart make without end.
  std::string remade;
  auto changed_on_disk = [&](file_record* f, file_time before) {
    file_time now = path_mtime(f->name.c_str());
    if (now == time_missing || now == before) return false;
    if (remade.empty()) remade = f->name;
    return true;
  };
  if (status == 0) {
    std::size_t i = 0;
    for (dep_record* d = read; d; d = d->next, ++i) {
      file_record* f = d->file ? d->file->resolved() : file_lookup(d->name);
      if (f && f->updated && f->update_status == 0 && changed_on_disk(f, recorded[i]))
        restart(argc, argv, remade);
    }
  }

  bool some_remade = false, some_missing = false;
  std::size_t i = 0;
  for (dep_record* d = read; d; ++i) {
    dep_record* next = d->next;
    file_record* f = d->file ? d->file->resolved() : file_lookup(d->name);
    bool dont_care = (d->read_flags & read_flag_dont_care) != 0;
    const std::string& shown = d->name.empty() && f ? f->name : d->name;
    if (f && f->updated && f->update_status == 0) {
      if (changed_on_disk(f, recorded[i])) some_remade = true;
    } else if (f && f->updated) {
      if (!dont_care) report_error("Failed to remake makefile `%s'.", f->name.c_str());
      if (changed_on_disk(f, recorded[i])) some_remade = true;
    } else if (!dont_care) {
      if (d->read_flags & read_flag_search_path) {
        report_error("Included makefile `%s' was not found.", shown.c_str());
      } else {
        report_error("Makefile `%s' was not found", shown.c_str());
        some_missing = true;
      }
    }
    delete d;
    d = next;
  }
  read = nullptr;
  if (some_remade) restart(argc, argv, remade);
  if (some_missing) exit_program(2);
}

}  // namespace

file_record* enter_command_line_file(const std::string& given) {
  std::string name = given;
  if (!name.empty() && name[0] == '~')
    if (auto t = tilde_expand(name)) name = *t;
  name = strip_leading_dot_slash(std::move(name));
  return file_enter(std::move(name));
}

namespace {

// The arguments (response files expanded), the fatal signals, standard output, the
// program's name and the directory it was started in.
void prepare_process(int* argc, char*** argv) {
  static char empty_name[] = "";
  static char* no_args[] = {empty_name, nullptr};
  if (*argc < 1 || !(*argv)[0]) {
    *argc = 1;
    *argv = no_args;
  }
  platform::expand_arguments_in_place(argc, argv);

  // Fatal signals; one the parent ignored stays ignored.
  default_goal_file = nullptr;
  for (int sig : {SIGHUP, SIGQUIT, SIGINT, SIGTERM})
    if (platform::install_fatal_signal_handler(sig, on_fatal_signal)) platform::set_signal_ignored(sig);

  // Line-buffered standard output; the wildcard matcher reads through the directory cache.
  std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
  dir_setup_glob();

  const char* a0 = (*argv)[0];
  const char* slash = std::strrchr(a0, '/');
  const char* base = slash ? slash + 1 : a0;
  program_name = *a0 ? must_strdup(base) : "make";

  // The directory before any -C.
  errno = 0;
  original_directory = platform::current_directory();
  original_directory_known = !original_directory.empty();
  if (!original_directory_known) report_system_error("getcwd: ", "");
}

// The environment (less the count of restarts, which is ours) as variables.
void import_environment(char** envp) {
  take_restart_count(envp);
  for (char** e = envp; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    variable_record* v =
        variable_define(std::string_view(*e, static_cast<std::size_t>(eq - *e)), eq + 1,
                        origin_environment, true);
    v->exported = export_always;
  }
}

// The words of the command line that are not switches: definitions (also recorded
// in MAKEOVERRIDES) and goals.
void take_definitions_and_goals() {
  std::string overrides;
  for (std::size_t i = 1; i < other_args.size(); ++i) {
    const std::string& arg = other_args[i];
    if (arg.empty()) continue;
    std::string line = arg;
    if (try_assignment(nullptr, 0, line.data(), origin_command_line)) {
      for (char c : arg) {
        if (needs_quoting(c)) overrides += '\\';
        overrides += c;
      }
      overrides += ' ';
    } else {
      file_record* f = enter_command_line_file(arg);
      f->command_line_target = true;
      append_goal(f);
    }
  }
  if (!overrides.empty()) {
    overrides.pop_back();
    variable_define("MAKEOVERRIDES", overrides, origin_default, false);
  }
}

// argv[0] made usable for recursion, and MAKE defined from it.
void define_make_command(char** argv) {
  std::string a0 = argv[0];
  bool relative = !a0.empty() && a0[0] != '/' && a0[0] != '\\' && !(a0.size() > 1 && a0[1] == ':');
  if (original_directory_known && relative && a0.find_first_of("/\\") != std::string::npos)
    a0 = original_directory + "/" + a0;
  for (char& c : a0)
    if (c == '\\') c = '/';
  argv[0] = must_strdup(a0.c_str());
  variable_define("MAKE_COMMAND", a0, origin_default, false);
  variable_define("MAKE", "$(MAKE_COMMAND) $(MAKEOVERRIDES)", origin_default, true);
}

// The directories of -C, the nesting level, and what follows from them: whether to
// print the directory, the include path, the starting directory.
void enter_directories() {
  for (const auto& given : directories) {
    std::string dir = given;
    if (!dir.empty() && dir[0] == '~')
      if (auto t = tilde_expand(dir)) dir = *t;
    if (chdir(dir.c_str()) != 0) report_system_fatal(dir.c_str());
  }

  if (variable_record* v = variable_lookup("MAKELEVEL")) {
    const char* s = v->value.c_str();
    if (*s && *s != '-') makelevel = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  }

  if (!silent && (!directories.empty() || makelevel != 0)) print_directory = 1;
  if (no_print_directory) print_directory = 0;
  include_path_build(include_directories);
  if (directories.empty()) {
    starting_directory = original_directory;
    starting_directory_known = original_directory_known;
  } else {
    errno = 0;
    starting_directory = platform::current_directory();
    starting_directory_known = !starting_directory.empty();
    if (!starting_directory_known) report_system_error("getcwd: ", "");
  }
  if (print_directory) announce_directory(true);
}

// The makefiles named "-": copied from standard input into files of their own.
void copy_stdin_makefiles() {
  for (auto& name : makefiles) {
    if (name != "-") continue;
    name = read_stdin_makefile();
    stdin_makefiles.push_back(name);
    exclude_from_default_goal(name);
    file_record* f = file_enter(name);
    f->updated = true;
    f->update_status = 0;
    f->state = cs_finished;
    f->intermediate = true;
    f->dont_care = true;
  }
}

// The built-in suffixes, rules and variables, and the variables that makefiles read:
// the goals given, the directory after -C.
void define_built_in_data() {
  install_default_suffixes();
  install_default_suffix_rules();
  define_startup_variables();
  build_makeflags(false, false);
  define_default_variables();
  default_file = file_enter(".DEFAULT");

  std::string goal_names;
  for (dep_record* g = goals; g; g = g->next) {
    if (!goal_names.empty()) goal_names += ' ';
    goal_names += g->file->name;
  }
  variable_define("MAKECMDGOALS", goal_names, origin_default, false);
  std::string curdir = platform::current_directory();
  if (!curdir.empty()) variable_define("CURDIR", curdir, origin_file, false);
}

// Reads the makefiles, then settles what they set up: the switches of MAKEFLAGS, the
// job slots, the special targets, suffix and default rules, search paths.
dep_record* read_makefiles() {
  given_makefiles = makefiles;
  dep_record* makefiles_read = makefiles_read_all(&makefiles);
  parse_makeflags_switches("MAKEFLAGS");
  // The job slots: the parent's job server, or one of our own under -j.
  jobserver_setup();
  build_makeflags(true, false);
  if (file_lookup(".IGNORE")) ignore_errors = 1;
  if (file_lookup(".SILENT")) silent = 1;

  resolve_dependencies();
  convert_suffix_rules();
  install_default_pattern_rules();
  count_pattern_rule_limits();
  vpath_build();
  return makefiles_read;
}

// The files of -o (old: never remade) and -W (new: as if just changed).
void enter_old_and_new_files() {
  for (const auto& name : old_files) {
    file_record* f = enter_command_line_file(name);
    f->command_line_target = true;
    f->last_modified = time_very_old;
    f->updated = true;
    f->update_status = 0;
    f->state = cs_finished;
  }
  for (const auto& name : new_files) {
    file_record* f = enter_command_line_file(name);
    f->command_line_target = true;
    f->last_modified = time_infinitely_new;
  }
}

// Updates the goals (the default goal when none was given); the exit status.
int update_the_goals(bool any_makefile) {
  build_makeflags(true, false);
  if (!goals && default_goal_file) goals = new_dep("", default_goal_file);
  int status = 0;
  if (goals) {
    if (debug) std::puts("Updating goal targets....");
    switch (update_goals(goals, false)) {
      case -1:
      case 0: status = 0; break;
      case 1: status = 1; break;
      case 2: status = 2; break;
      default: internal_error("update_goals returned an unknown status");
    }
  } else if (!any_makefile) {
    report_fatal("No targets specified and no makefile found");
  } else {
    report_fatal("No targets");
  }
  return status;
}

}  // namespace

int main_sequence(int argc, char** argv, char** envp) {
  prepare_process(&argc, &argv);
  import_environment(envp);

  parse_makeflags_switches("MAKEFLAGS");
  other_args.clear();
  other_args.emplace_back(argv[0]);
  parse_switches(argc, argv, false);
  if (print_version || print_data_base || debug) print_version_banner();
  if (print_version) exit_program(0);

  take_definitions_and_goals();
  define_make_command(argv);
  enter_directories();
  copy_stdin_makefiles();
  platform::install_signal_handler(SIGCHLD, on_child_signal);
  define_built_in_data();

  dep_record* makefiles_read = read_makefiles();
  enter_old_and_new_files();
  if (makefiles_read) remake_makefiles(makefiles_read, argc, argv);
  // The makefiles examined after a failed remake are gone from the chain by now.
  bool any_makefile = makefiles_read != nullptr;
  exit_program(update_the_goals(any_makefile));
}

void goals_reset() {
  free_dep_chain(goals);
  goals = nullptr;
  goals_tail = &goals;
  default_file = default_goal_file = nullptr;
}

}  // namespace mk

#include "make/scripts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "make/archive.h"
#include "make/diagnostics.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/jobs.h"
#include "make/reader.h"
#include "make/rulerec.h"
#include "make/startup.h"
#include "make/switches.h"
#include "make/update.h"
#include "make/vars.h"
#include "platform/files.h"
#include "platform/jobsupport.h"
#include "platform/process.h"
#include "platform/proctree.h"

namespace mk {

script_file_name& script_file_name::operator=(const char* name) {
  // Names never die; most scripts in a row come from the same makefile.
  static auto* names = new std::unordered_set<std::string>;
  static const std::string* last = nullptr;
  if (!name) name = "";
  if (!last || *last != name) last = &*names->emplace(name).first;
  name_ = last;
  return *this;
}

const std::string& script_file_name::str() const {
  static const std::string empty;
  return name_ ? *name_ : empty;
}

volatile std::sig_atomic_t fatal_signal_seen = 0;

void split_commands(command_script* script) {
  if (!script || script->split) return;
  script->split = std::make_unique<command_script::split_form>();
  std::vector<std::string>& lines = script->split->lines;
  const std::string& text = script->text;
  lines.reserve(5);

  std::size_t start = 0;
  std::size_t i = 0;
  while (true) {
    if (i == text.size() || text[i] == '\n') {
      bool escaped = false;
      if (i < text.size()) {
        std::size_t backslashes = 0;
        for (std::size_t j = i; j > start && text[j - 1] == '\\'; --j) ++backslashes;
        escaped = backslashes % 2 == 1;
      }
      if (!escaped) {
        lines.emplace_back(text, start, i - start);
        if (i == text.size()) break;
        start = i + 1;
      }
    }
    ++i;
  }
  lines.shrink_to_fit();

  std::vector<unsigned char>& line_flags = script->split->line_flags;
  line_flags.assign(lines.size(), 0);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    unsigned char flags = 0;
    for (char c : line) {
      if (c == '+')
        flags |= line_recursive;
      else if (c == '@')
        flags |= line_silent;
      else if (c == '-')
        flags |= line_ignore;
      else if (c != ' ' && c != '\t')
        break;
    }
    if (!(flags & line_recursive) &&
        (line.find("$(MAKE)") != std::string::npos || line.find("${MAKE}") != std::string::npos))
      flags |= line_recursive;
    line_flags[n] = flags;
    if (flags & line_recursive) script->any_recursive = true;
  }
}

void run_file_commands(file_record* file) {
  const char* p = file->commands ? file->commands->text.c_str() : "";
  while (*p && std::strchr(" \t\n\v\f\r-@", *p)) ++p;
  if (*p == '\0') {
    file->update_status = 0;
    mark_file_finished(file);
    return;
  }
  file_variables_init(file);
  set_automatic_variables(file);
  new_job(file);
}

namespace {

// The name used in $^ and $?: the member of an archive member, else the name.
void append_dependency_name(std::string& out, const dep_record* d) {
  const std::string& name = d->dep_name();
  if (!out.empty()) out += ' ';
  if (archive_name_is_member(name)) {
    std::string archive, member;
    archive_name_split(name, &archive, &member);
    out += member;
  } else {
    out += name;
  }
}

void define_automatic(const char* name, const std::string& value, file_record* file) {
  variable_define_for_file(name, value, origin_automatic, false, file);
}

// $+ and $| of each target whose commands ran, kept apart from its own variable set
// (whose listing under -p shows the classic automatic variables only).
struct later_automatic {
  std::string every;
  std::string order_only;
  bool every_differs = false;  // else $+ is $^
};
std::unordered_map<const file_record*, later_automatic>& later_automatic_values() {
  static auto* values = new std::unordered_map<const file_record*, later_automatic>;
  return *values;
}

}  // namespace

void set_automatic_variables(file_record* file) {
  std::string target = file->name;
  std::string member;
  bool is_member = archive_name_is_member(file->name);
  if (is_member) archive_name_split(file->name, &target, &member);

  // A stem found here (by the suffixes) serves $* alone: it is kept on the record only
  // for the data base, which lists it.
  std::string suffix_stem;
  if (!file->stem) {
    const std::string& name = is_member ? member : file->name;
    std::string& stem = suffix_stem;
    file_record* suffixes = file_lookup(".SUFFIXES");
    if (!suffixes) suffixes = file_enter(".SUFFIXES");
    for (dep_record* d = suffixes->dependencies; d; d = d->next) {
      const std::string& suffix = d->dep_name();
      if (suffix.size() < name.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        stem = name.substr(0, name.size() - suffix.size());
        break;
      }
    }
    if (print_data_base) file->stem = stem;
  }

  define_automatic("@", target, file);
  define_automatic("%", member, file);
  define_automatic("*", file->stem ? *file->stem : suffix_stem, file);

  std::string first;
  dep_record* first_normal = file->dependencies;
  while (first_normal && first_normal->order_only) first_normal = first_normal->next;
  if (default_file && file->commands && file->commands == default_file->commands)
    first = target;
  else if (first_normal)
    first = first_normal->dep_name();
  define_automatic("<", first, file);

  // $+: every prerequisite in order, duplicates kept (order-only ones left out). It
  // is kept only when it differs from $^, which is most often not the case.
  std::string every;
  std::size_t before = 0, after = 0;
  for (dep_record* d = file->dependencies; d; d = d->next) {
    ++before;
    if (!d->order_only) append_dependency_name(every, d);
  }
  duplicate_dependencies_remove(file->dependencies);
  for (dep_record* d = file->dependencies; d; d = d->next) ++after;
  // $^ and $? leave the order-only prerequisites out; $| lists them.
  std::string all, changed, order_only;
  for (dep_record* d = file->dependencies; d; d = d->next) {
    if (d->order_only) {
      append_dependency_name(order_only, d);
      continue;
    }
    append_dependency_name(all, d);
    if (d->newer) append_dependency_name(changed, d);
  }
  define_automatic("^", all, file);
  define_automatic("?", changed, file);
  auto& later = later_automatic_values();
  bool differs = before != after;
  if (differs || !order_only.empty() || later.count(file)) {
    later_automatic& l = later[file];
    l.every_differs = differs;
    l.every = differs ? std::move(every) : std::string();
    l.order_only = std::move(order_only);
  }
}

void automatic_variables_release(file_record* file) {
  auto& later = later_automatic_values();
  if (!later.empty()) later.erase(file);
  if (!file->variables || !file->variables->set || file->variables->set->shared) return;
  auto& table = file->variables->set->table;
  for (auto it = table.begin(); it != table.end();) {
    variable_record* v = it->second;
    if (v->origin != origin_automatic || v->expanding) {
      ++it;
      continue;
    }
    it = table.erase(it);
    delete v;
  }
  // A set left empty goes with its place in the list; it is made again if asked for.
  if (table.empty()) file_variables_release(file);
}

const std::string* later_automatic_value(const file_record* file, char name) {
  auto& values = later_automatic_values();
  auto it = values.find(file);
  if (it == values.end()) return nullptr;
  if (name == '+') return it->second.every_differs ? &it->second.every : nullptr;
  return &it->second.order_only;
}

void delete_target_file(file_record* file, const char* on_behalf_of) {
  if (file->precious || file->phony) return;
  const char* name = file->name.c_str();
  if (archive_name_is_member(file->name)) {
    if (archive_member_date(file->name) != file->last_modified) {
      if (on_behalf_of)
        report_error("*** [%s] Archive member `%s' may be bogus; not deleted", on_behalf_of, name);
      else
        report_error("*** Archive member `%s' may be bogus; not deleted", name);
    }
    return;
  }
  if (!platform::is_regular_file(name)) return;
  if (current_host().modification_time(name) == file->last_modified) return;
  if (on_behalf_of)
    report_error("*** [%s] Deleting file `%s'", on_behalf_of, name);
  else
    report_error("*** Deleting file `%s'", name);
  if (platform::remove_file(name) != 0) report_system_error("unlink: ", name);
}

void delete_child_targets(child_record* child) {
  if (child->targets_deleted) return;
  child->targets_deleted = true;
  file_record* target = child->file;
  delete_target_file(target, nullptr);
  for (dep_record* d = target->also_makes; d; d = d->next) {
    file_record* also = d->file ? d->file : file_lookup(d->name);
    if (also) delete_target_file(also, target->name.c_str());
  }
}

namespace {

bool is_job_process(pid_t pid) {
  if (pid == shell_function_pid) return true;
  for (child_record* c = children; c; c = c->next)
    if (c->pid == pid) return true;
  return false;
}

}  // namespace

void on_fatal_signal(int sig, bool from_terminal) {
  fatal_signal_seen = 1;
  platform::set_signal_default(sig);
  // The programs that helpers are starting belong to jobs too.
  background_starts_finish_for_signal();

  // Every job, and every process it started, gets the signal (how, and why that way,
  // is told in platform/proctree.h): a job left running would write its target again
  // after that was deleted, and the next run would take the half-made file for done.
  for (child_record* c = children; c; c = c->next)
    if (c->pid > 0) platform::signal_process_tree(c->pid, sig, from_terminal);
  if (shell_function_pid > 0) platform::signal_process_tree(shell_function_pid, sig, from_terminal);
  platform::wait_for_signalled_processes(sig, from_terminal, is_job_process);
  // The jobs end before their targets are judged.
  for (child_record* c = children; c; c = c->next)
    if (c->pid > 0) platform::wait_until_child_ended(c->pid);
  // A job signalled last may have started a process after its tree was listed; that
  // process came to make when the job ended, and gets the signal now.
  platform::wait_for_signalled_processes(sig, from_terminal, is_job_process);

  for (child_record* c = children; c; c = c->next) delete_child_targets(c);
  while (children) reap_children(true, false);

  remove_intermediate_files(true);

  std::fflush(stdout);
  std::fflush(stderr);
  if (sig == SIGQUIT) std::_Exit(1);
  platform::raise_fatal_signal(sig);
}

void print_command_script(const command_script* script) {
  if (!script) return;
  std::fputs("#  commands to execute", stdout);
  if (!script->has_file_name)
    std::fputs(" (built-in):\n", stdout);
  else
    std::printf(" (from `%s', line %u):\n", script->file_name.c_str(), script->line_number);
  const char* p = script->text.c_str();
  while (*p) {
    while (*p && std::strchr(" \t\n\v\f\r", *p)) ++p;
    if (!*p) break;
    const char* end = std::strchr(p, '\n');
    if (!end) end = p + std::strlen(p);
    std::printf("\t%.*s\n", static_cast<int>(end - p), p);
    p = end;
  }
}

}  // namespace mk

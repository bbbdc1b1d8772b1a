#include "make/filetable.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include "make/diagnostics.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {

bool export_all_variables = false;

namespace {

// The table is a hash map keyed by the records' own names; the 1007 buckets of the
// listing are computed when printing, in their order (newest first in a bucket).
struct view_hash {
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
std::unordered_map<std::string_view, file_record*, view_hash>& table() {
  static auto* t = new std::unordered_map<std::string_view, file_record*, view_hash>(1 << 12);
  return *t;
}
std::uint64_t next_sequence = 0;
// Every record ever made, including double-colon followers and merged records: they
// live for the whole run.
std::vector<file_record*>& every_record() {
  static auto* v = new std::vector<file_record*>;
  return *v;
}

std::string_view strip_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  if (name.empty()) return "./";
  return name;
}

// First entries sorted into listing order: bucket, then newest first.
std::vector<file_record*> in_bucket_order(std::vector<file_record*> files) {
  std::vector<std::pair<std::uint64_t, file_record*>> keyed;
  keyed.reserve(files.size());
  for (file_record* f : files) {
    std::uint64_t bucket = name_hash(f->name) % file_buckets;
    keyed.emplace_back((bucket << 40) | ((~f->sequence) & ((1ULL << 40) - 1)), f);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) files[i] = keyed[i].second;
  return files;
}

}  // namespace

const std::string& dep_record::dep_name() const { return file && name.empty() ? file->name : name; }

dep_record* new_dep(std::string name, file_record* file) {
  dep_record* d = new dep_record;
  d->name = std::move(name);
  d->file = file;
  return d;
}

void free_dep_chain(dep_record* chain) {
  while (chain) {
    dep_record* next = chain->next;
    delete chain;
    chain = next;
  }
}

file_record* file_lookup(std::string_view name) {
  if (name.empty()) internal_error("file_lookup: empty name");
  name = strip_dot_slash(name);
  auto it = table().find(name);
  return it == table().end() ? nullptr : it->second;
}

file_record* file_enter(std::string name) {
  if (name.empty()) internal_error("file_enter: empty name");
  auto it = table().find(name);
  file_record* existing = it == table().end() ? nullptr : it->second;
  if (existing && !existing->double_colon_head) return existing;
  file_record* f = new file_record;
  f->name = std::move(name);
  f->sequence = next_sequence++;
  every_record().push_back(f);
  if (!existing) {
    table().emplace(std::string_view(f->name), f);
  } else {
    f->double_colon_head = existing;
    file_record* last = existing;
    while (last->double_colon_next) last = last->double_colon_next;
    last->double_colon_next = f;
  }
  return f;
}

std::vector<file_record*> all_files() {
  std::vector<file_record*> out;
  out.reserve(table().size());
  for (auto& [name, f] : table()) out.push_back(f);
  return out;
}

void file_rename(file_record* file, const std::string& new_name) {
  file = file->resolved();
  std::uint32_t old_bucket = name_hash(file->name) % file_buckets;
  std::uint32_t new_bucket = name_hash(new_name) % file_buckets;
  auto found = table().find(std::string_view(new_name));
  file_record* old_file = found == table().end() ? nullptr : found->second;
  if (old_file == file) return;
  bool in_table = false;
  auto self = table().find(std::string_view(file->name));
  if (self != table().end() && self->second == file) {
    table().erase(self);
    in_table = true;
  }
  std::string old_name = file->name;
  file->name = new_name;
  if (file->double_colon_head)
    for (file_record* e = file->double_colon_head; e; e = e->double_colon_next) e->name = new_name;

  if (!old_file) {
    if (in_table) {
      table().emplace(std::string_view(file->name), file);
      if (old_bucket != new_bucket) file->sequence = next_sequence++;
    }
    return;
  }

  // Merge into the record that already has the new name.
  if (file->commands) {
    if (!old_file->commands) {
      old_file->commands = file->commands;
    } else if (old_file->commands != file->commands) {
      const char* fn = file->commands->has_file_name ? file->commands->file_name.c_str() : "";
      unsigned ln = file->commands->line_number;
      if (old_file->commands->has_file_name)
        report_error_at(fn, ln, "Commands were specified for file `%s' at %s:%u,", old_name.c_str(),
                        old_file->commands->file_name.c_str(), old_file->commands->line_number);
      else
        report_error_at(fn, ln, "Commands for file `%s' were found by implicit rule search,",
                        old_name.c_str());
      report_error_at(fn, ln, "but `%s' is now considered the same file as `%s'.", old_name.c_str(),
                      new_name.c_str());
      report_error_at(fn, ln, "Commands for `%s' will be ignored in favor of those for `%s'.",
                      new_name.c_str(), old_name.c_str());
    }
  }
  if (file->dependencies) {
    dep_record** tail = &old_file->dependencies;
    while (*tail) tail = &(*tail)->next;
    *tail = file->dependencies;
    file->dependencies = nullptr;
  }
  set_list_merge(&old_file->variables, file->variables);
  if (old_file->double_colon_head && !file->double_colon_head)
    report_fatal("can't rename single-colon `%s' to double-colon `%s'", old_name.c_str(),
                 new_name.c_str());
  if (!old_file->double_colon_head && file->double_colon_head)
    report_fatal("can't rename double-colon `%s' to single-colon `%s'", old_name.c_str(),
                 new_name.c_str());
  if (file->last_modified > old_file->last_modified) old_file->last_modified = file->last_modified;
  old_file->precious |= file->precious;
  old_file->implicit_searched |= file->implicit_searched;
  old_file->being_updated |= file->being_updated;
  old_file->updated |= file->updated;
  old_file->is_target |= file->is_target;
  old_file->command_line_target |= file->command_line_target;
  old_file->phony |= file->phony;
  file->merged_into = old_file;
}

void resolve_dependencies() {
  for (file_record* first : all_files()) {
    for (file_record* f = first; f; f = f->double_colon_next) {
      for (dep_record* d = f->dependencies; d; d = d->next) {
        if (d->name.empty()) continue;
        file_record* r = file_lookup(d->name);
        d->file = r ? r : file_enter(std::move(d->name));
        d->name.clear();
      }
    }
  }
  auto mark = [](const char* special, auto&& apply) {
    file_record* s = file_lookup(special);
    if (!s) return;
    for (file_record* e = s; e; e = e->double_colon_next)
      for (dep_record* d = e->dependencies; d; d = d->next)
        if (d->file)
          for (file_record* t = d->file; t; t = t->double_colon_next) apply(t);
  };
  mark(".PRECIOUS", [](file_record* t) { t->precious = true; });
  mark(".PHONY", [](file_record* t) {
    t->phony = true;
    t->last_modified = time_missing;
  });
  if (file_record* e = file_lookup(".EXPORT_ALL_VARIABLES"); e && e->is_target)
    export_all_variables = true;
}

void remove_intermediate_files(bool on_signal) {
  if (!on_signal && just_print) return;
  std::vector<file_record*> doomed;
  for (auto& [name, f] : table())
    if (f->intermediate && !(f->precious && !f->dont_care)) doomed.push_back(f);
  if (doomed.empty()) return;
  bool printed_any = false;
  for (file_record* f : in_bucket_order(std::move(doomed))) {
    bool ok = true;
    if (!just_print) {
      if (unlink(f->name.c_str()) != 0) {
        if (errno == ENOENT) continue;
        ok = false;
      }
    }
    if (f->dont_care) continue;
    if (ok) {
      if (on_signal) {
        report_error("*** Deleting intermediate file `%s'", f->name.c_str());
      } else if (!silent) {
        std::fputs(printed_any ? " " : "rm ", stdout);
        std::fputs(f->name.c_str(), stdout);
        std::fflush(stdout);
        printed_any = true;
      }
    } else {
      int e = errno;
      if (printed_any) {
        std::fputc('\n', stdout);
        printed_any = false;
      }
      errno = e;
      report_system_error("unlink: ", f->name.c_str());
    }
  }
  if (printed_any) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

void print_file_record(file_record* f) {
  std::fputc('\n', stdout);
  if (!f->is_target) std::fputs("# Not a target:\n", stdout);
  std::printf("%s:%s", f->name.c_str(), f->double_colon_head ? ":" : "");
  for (dep_record* d = f->dependencies; d; d = d->next) std::printf(" %s", d->dep_name().c_str());
  std::fputc('\n', stdout);
  if (f->precious) std::fputs("#  Precious file (dependency of .PRECIOUS).\n", stdout);
  if (f->phony) std::fputs("#  Phony target (dependency of .PHONY).\n", stdout);
  if (f->command_line_target) std::fputs("#  Command-line target.\n", stdout);
  if (f->dont_care) std::fputs("#  A default or MAKEFILES makefile.\n", stdout);
  std::printf("#  Implicit rule search has%s been done.\n", f->implicit_searched ? "" : " not");
  if (f->stem) std::printf("#  Implicit/static pattern stem: `%s'\n", f->stem->c_str());
  if (f->intermediate) std::fputs("#  File is an intermediate dependency.\n", stdout);
  if (f->also_makes) {
    std::fputs("#  Also makes:", stdout);
    for (dep_record* d = f->also_makes; d; d = d->next) std::printf(" %s", d->dep_name().c_str());
    std::fputc('\n', stdout);
  }
  if (f->last_modified == time_not_looked_up) {
    std::fputs("#  Modification time never checked.\n", stdout);
  } else if (f->last_modified == time_missing) {
    std::fputs("#  File does not exist.\n", stdout);
  } else {
    time_t secs = static_cast<time_t>(platform::time_seconds(f->last_modified));
    char buf[64];
    const char* text = ctime_r(&secs, buf);
    std::printf("#  Last modified %.24s (%ld)\n", text ? text : "", static_cast<long>(secs));
  }
  std::printf("#  File has%s been updated.\n", f->updated ? "" : " not");
  switch (f->state) {
    case cs_running:
      std::fputs("#  Commands currently running (THIS IS A BUG).\n", stdout);
      break;
    case cs_waiting_for_deps:
      std::fputs("#  Dependencies commands running (THIS IS A BUG).\n", stdout);
      break;
    case cs_idle:
    case cs_finished:
      switch (f->update_status) {
        case 0: std::fputs("#  Successfully updated.\n", stdout); break;
        case 1: std::fputs("#  Failed to be updated.\n", stdout); break;
        case -1: break;
        default:
          std::fputs("#  Invalid value in `update_status' member!\n", stdout);
          std::fflush(stdout);
          std::fflush(stderr);
          std::abort();
      }
      break;
    default:
      std::fputs("#  Invalid value in `command_state' member!\n", stdout);
      std::fflush(stdout);
      std::fflush(stderr);
      std::abort();
  }
  if (f->variables) print_file_variables(f);
  if (f->commands) print_command_script(f->commands);
}

void print_file_table() {
  std::fputs("\n# Files\n", stdout);
  std::vector<file_record*> files = in_bucket_order(all_files());
  unsigned longest = 0, run = 0;
  std::uint64_t prev_bucket = ~0ULL;
  for (file_record* f : files) {
    std::uint64_t b = name_hash(f->name) % file_buckets;
    run = b == prev_bucket ? run + 1 : 1;
    prev_bucket = b;
    longest = std::max(longest, run);
    for (file_record* e = f; e; e = e->double_colon_next) print_file_record(e);
  }
  if (files.empty()) {
    std::fputs("\n# No files.\n", stdout);
  } else {
    std::printf("\n# %u files in %u hash buckets.\n", static_cast<unsigned>(files.size()), file_buckets);
    std::printf("# average %.1f files per bucket, max %u files in one bucket.\n",
                static_cast<double>(files.size()) / file_buckets, longest);
  }
}

}  // namespace mk

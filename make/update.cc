#include "make/update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "make/archive.h"
#include "make/diagnostics.h"
#include "make/host.h"
#include "make/implicit.h"
#include "make/jobs.h"
#include "make/nesting.h"
#include "make/prefetch.h"
#include "make/scripts.h"
#include "make/searchpath.h"
#include "make/startup.h"
#include "make/switches.h"
#include "platform/files.h"
#include "platform/jobsupport.h"

namespace mk {

namespace {

void trace(unsigned depth, const char* format, const char* name) {
  if (!debug) return;
  print_spaces(depth);
  std::printf(format, name);
  std::fflush(stdout);
}

// Statuses of several updates together: the worse one (2, could not start, beats
// 1, failed), never a mixture of the two.
int combine(int a, int b) { return std::max(a, b); }

file_time known_mtime(file_record* file, bool search) {
  return file->last_modified != time_not_looked_up ? file->last_modified
                                                   : file_mtime(file, search);
}

file_record* dep_file(dep_record* d) {
  if (!d->file) {
    d->file = file_enter(d->name);
    d->name.clear();
  }
  d->file = d->file->resolved();
  return d->file;
}

bool chain_busy(file_record* file) {
  for (file_record* e = file->double_colon_head ? file->double_colon_head : file; e;
       e = e->double_colon_next)
    if (e->state == cs_waiting_for_deps || e->state == cs_running) return true;
  return false;
}

// Every entry of a double-colon target shares one time.
void set_chain_mtime(file_record* file, file_time t) {
  if (!file->double_colon_head) {
    file->last_modified = t;
    return;
  }
  for (file_record* e = file->double_colon_head; e; e = e->double_colon_next) e->last_modified = t;
}

// A file found waiting for its dependencies stays waiting until one of the files below
// it finishes. Within one pass a file met again (through another of its dependents)
// is therefore not walked again while no file has finished since: walking every path
// each time would cost time exponential in the depth of a graph whose files share
// dependencies, since a job that runs keeps everything above it waiting.
std::uint32_t update_pass = 0;      // raised for every pass over the goals
std::uint32_t update_progress = 0;  // raised whenever a file finishes

void free_one_dep(dep_record* d) {
  d->next = nullptr;
  free_dep_chain(d);
}

}  // namespace

namespace {

// The switches as given: while the makefiles are updated, one named on the command
// line is made under them, any other without them.
struct given_switches {
  int touch, question, just_print;
};

// One pass over the entries of goal g (each entry of a double-colon goal); *status
// takes what they gave. True when the goal is done with: every entry updated, or a
// stop (*stop then set).
bool update_goal_entries(dep_record* g, bool makefiles, const given_switches& given,
                         int* status, bool* stop) {
  bool some_entry_not_updated = false;
  file_record* goal_file = dep_file(g);
  file_record* file = goal_file->double_colon_head ? goal_file->double_colon_head : goal_file;
  for (; file; file = file->double_colon_next) {
    file_time before = known_mtime(file, !makefiles);
    file = file->resolved();
    if (makefiles) {
      if (file->command_line_target) {
        touch = given.touch;
        question = given.question;
        just_print = given.just_print;
      } else {
        touch = question = just_print = 0;
      }
    }
    unsigned started_before = commands_started;
    int x = update_file(file, 0);
    file = file->resolved();
    g->commands_started += commands_started - started_before;

    if ((x != 0 || file->updated) && *status < 1) {
      if (file->update_status != 0) {
        *status = file->update_status;
        *stop = !keep_going && !question && !makefiles;
      } else if (known_mtime(file, !makefiles) != before) {
        if (!makefiles || (!just_print && !question)) *status = 0;
        if (makefiles && file->dont_care) *stop = true;
      }
    }
    if (!file->updated) some_entry_not_updated = true;
    if (*stop) break;
  }
  return *stop || !some_entry_not_updated;
}

// A goal done with that needed no command says so.
void report_goal_done(dep_record* g) {
  file_record* done = dep_file(g);
  if (done->update_status != 0 || g->commands_started != 0 || silent || question) return;
  if (done->phony || !done->commands)
    print_message("Nothing to be done for `%s'.", done->name.c_str());
  else
    print_message("`%s' is up to date.", done->name.c_str());
  std::fflush(stdout);
}

}  // namespace

int update_goals(dep_record* goal_chain, bool makefiles) {
  given_switches given{touch, question, just_print};
  unsigned saved_job_slots = job_slots;
  int status = -1;

  dep_record* goals = duplicate_deps(goal_chain);
  for (dep_record* g = goals; g; g = g->next) g->commands_started = 0;
  if (makefiles) job_slots = 1;
  if (!makefiles) mtime_prefetch_start(goals);

  while (goals) {
    start_held_jobs();
    reap_children(true, false);
    ++update_pass;

    dep_record* prev = nullptr;
    dep_record* g = goals;
    while (g) {
      bool stop = false;
      bool done = update_goal_entries(g, makefiles, given, &status, &stop);
      dep_record* next = g->next;
      if (done) {
        if (!makefiles) report_goal_done(g);
        if (prev)
          prev->next = next;
        else
          goals = next;
        free_one_dep(g);
        if (stop) break;
      } else {
        prev = g;
      }
      g = next;
    }
  }

  mtime_prefetch_end();
  if (makefiles) {
    touch = given.touch;
    question = given.question;
    just_print = given.just_print;
    job_slots = saved_job_slots;
  }
  // 1 stands for "something is out of date" only under -q; otherwise a goal that
  // failed is an error like any other.
  if (status == 1 && !makefiles && !question) status = 2;
  return status;
}

int update_file(file_record* file, unsigned depth) {
  int status = 0;
  file_record* entry = file->double_colon_head ? file->double_colon_head : file;
  for (; entry; entry = entry->double_colon_next) {
    status = combine(status, update_one_file(entry, depth));
    entry = entry->resolved();
    if (status != 0 && !keep_going) return status;
    switch (entry->state) {
      case cs_finished:
        break;
      case cs_waiting_for_deps:
      case cs_running:
        return 0;
      default:
        internal_error("`%s' command_state == %d in update_file", entry->name.c_str(),
                       static_cast<int>(entry->state));
    }
  }
  return status;
}

namespace {

// Whether `file` needs no further look in this pass: updated already, its commands
// running, or its dependencies being made with nothing finished since it was last
// looked at. *status is then what updating it gives.
bool already_considered(file_record* file, unsigned depth, int* status) {
  if (file->updated) {
    if (file->update_status > 0) {
      trace(depth, "Recently tried and failed to update file `%s'.\n", file->name.c_str());
      *status = file->update_status;
      return true;
    }
    trace(depth, "File `%s' was considered already.\n", file->name.c_str());
    *status = 0;
    return true;
  }
  switch (file->state) {
    case cs_idle:
      return false;
    case cs_waiting_for_deps:
      if (file->waiting_pass == update_pass && file->waiting_progress == update_progress) {
        trace(depth, "The dependencies of `%s' are being made.\n", file->name.c_str());
        *status = 0;
        return true;
      }
      return false;
    case cs_running:
      trace(depth, "Still updating file `%s'.\n", file->name.c_str());
      *status = 0;
      return true;
    case cs_finished:
      trace(depth, "Finished updating file `%s'.\n", file->name.c_str());
      *status = file->update_status;
      return true;
    default:
      internal_error("`%s' command_state == %d in update_file", file->name.c_str(),
                     static_cast<int>(file->state));
  }
}

// Commands for a file that has none of its own: from an implicit rule, else from
// .DEFAULT.
void find_commands(file_record* file, unsigned depth) {
  if (!file->phony && !file->commands && !file->implicit_searched) {
    if (find_implicit_rule(file, depth))
      trace(depth, "Found an implicit rule for `%s'.\n", file->name.c_str());
    else
      trace(depth, "No implicit rule found for `%s'.\n", file->name.c_str());
    file->implicit_searched = true;
  }
  if (!file->commands && !file->is_target && default_file && default_file->commands) {
    trace(depth, "Using default commands for `%s'.\n", file->name.c_str());
    file->commands = default_file->commands;
  }
}

// One target's walk over its dependencies.
struct dependency_walk {
  file_record* file;
  unsigned depth;
  file_time this_mtime;
  bool must_make;        // the target is out of date
  bool waiting = false;  // some dependency is still being made
  int status = 0;        // the worst status of the dependencies
};

// The dependencies themselves, before the target is judged.
void walk_dependencies(dependency_walk& w) {
  file_record* file = w.file;
  dep_record** link = &file->dependencies;
  while (dep_record* d = *link) {
    file_record* df = dep_file(d);
    file_time before = known_mtime(df, true);
    df = dep_file(d);
    if (df->being_updated) {
      report_error("Circular %s <- %s dependency dropped.", file->name.c_str(), df->name.c_str());
      *link = d->next;
      free_one_dep(d);
      continue;
    }
    df->parent = file;
    // An order-only prerequisite is made first, but its time never counts.
    bool order_only_newer = false;
    w.status = combine(w.status, check_dependency(df, w.depth, w.this_mtime,
                                                  d->order_only ? &order_only_newer : &w.must_make));
    df = dep_file(d);
    if (chain_busy(df)) w.waiting = true;
    if (w.status != 0 && !keep_going) break;
    if (!w.waiting) d->newer = known_mtime(df, true) != before;
    link = &d->next;
  }
}

// Intermediate files are made only when the target must be remade.
void walk_intermediates(dependency_walk& w) {
  file_record* file = w.file;
  for (dep_record* d = file->dependencies; d; d = d->next) {
    file_record* df = dep_file(d);
    if (!df->intermediate) continue;
    file_time before = known_mtime(df, true);
    df = dep_file(d);
    df->parent = file;
    w.status = combine(w.status, update_file(df, w.depth));
    df = dep_file(d);
    if (chain_busy(df)) w.waiting = true;
    if (w.status != 0 && !keep_going) break;
    if (!w.waiting)
      d->newer = (file->phony && file->commands) || known_mtime(df, true) != before;
  }
}

// Marks the dependencies newer than the target (every one when it is missing) and
// sets *must_make when one is missing; true when one changed while being made.
bool compare_dependency_times(file_record* file, unsigned depth, bool noexist,
                              file_time this_mtime, bool* must_make) {
  bool deps_changed = false;
  for (dep_record* d = file->dependencies; d; d = d->next) {
    if (d->order_only) {
      d->newer = false;
      continue;
    }
    file_time d_mtime = known_mtime(dep_file(d), true);
    file_record* df = dep_file(d);
    if (d_mtime == time_missing && !df->intermediate) *must_make = true;
    deps_changed |= d->newer;
    if (noexist || this_mtime < d_mtime) d->newer = true;
    if (debug && !noexist) {
      print_spaces(depth);
      if (d_mtime == time_missing)
        std::printf("Dependency `%s' does not exist.\n", d->dep_name().c_str());
      else
        std::printf("Dependency `%s' is %s than dependent `%s'.\n", d->dep_name().c_str(),
                    d->newer ? "newer" : "older", file->name.c_str());
      std::fflush(stdout);
    }
  }
  return deps_changed;
}

// A target whose dependencies failed.
int give_up(file_record* file, unsigned depth, int status) {
  ++update_progress;
  file->state = cs_finished;
  file->update_status = static_cast<short>(status);
  file->updated = true;
  trace(depth, "Giving up on target file `%s'.\n", file->name.c_str());
  if (depth == 0 && keep_going && !just_print && !question)
    report_error("Target `%s' not remade because of errors.", file->name.c_str());
  return status;
}

// Runs the commands of a target found out of date.
int remake_and_report(file_record* file, unsigned depth) {
  trace(depth, "Must remake target `%s'.\n", file->name.c_str());
  remake_target(file);
  if (file->state != cs_finished) {
    trace(depth, "Commands of `%s' are being run.\n", file->name.c_str());
    return 0;
  }
  switch (file->update_status) {
    case 1:
    case 2:  // a command could not be started: a failure like any other
      trace(depth, "Failed to remake target file `%s'.\n", file->name.c_str());
      break;
    case 0:
      trace(depth, "Successfully remade target file `%s'.\n", file->name.c_str());
      break;
    case -1:
      internal_error("`%s' update_status is -1 at cs_finished!", file->name.c_str());
    default:
      internal_error("`%s' update_status invalid!", file->name.c_str());
  }
  file->updated = true;
  return file->update_status;
}

}  // namespace

int update_one_file(file_record* file, unsigned depth) {
  if (nesting_too_deep()) report_fatal("dependencies nested too deeply at `%s'", file->name.c_str());
  trace(depth, "Considering target file `%s'.\n", file->name.c_str());
  int status = 0;
  if (already_considered(file, depth, &status)) return status;

  file->being_updated = true;
  file_time this_mtime = known_mtime(file, true);
  file = file->resolved();
  bool noexist = this_mtime == time_missing;
  if (noexist) trace(depth + 1, "File `%s' does not exist.\n", file->name.c_str());
  find_commands(file, depth + 1);

  dependency_walk walk{file, depth + 1, this_mtime, noexist};
  walk_dependencies(walk);
  if (walk.must_make) walk_intermediates(walk);
  file->being_updated = false;
  trace(depth + 1, "Finished dependencies of target file `%s'.\n", file->name.c_str());

  if (walk.waiting) {
    file->state = cs_waiting_for_deps;
    file->waiting_pass = update_pass;
    file->waiting_progress = update_progress;
    trace(depth, "The dependencies of `%s' are being made.\n", file->name.c_str());
    return 0;
  }
  if (walk.status != 0) return give_up(file, depth, walk.status);

  file->state = cs_idle;
  bool must_make = walk.must_make;
  bool deps_changed = compare_dependency_times(file, depth + 1, noexist, this_mtime, &must_make);
  if (file->double_colon_head && !file->dependencies) {
    must_make = true;
    trace(depth, "Target `%s' is double-colon and has no dependencies.\n", file->name.c_str());
  } else if (!noexist && file->is_target && !deps_changed && !file->commands) {
    must_make = false;
    trace(depth, "No commands for `%s' and no dependencies actually changed.\n",
          file->name.c_str());
  }

  if (!must_make) {
    trace(depth, "No need to remake target `%s'.\n", file->name.c_str());
    ++update_progress;
    file->state = cs_finished;
    file->update_status = 0;
    file->updated = true;
    return 0;
  }
  return remake_and_report(file, depth);
}

int check_dependency(file_record* file, unsigned depth, file_time target_time,
                     bool* must_remake) {
  // A file that is not intermediate goes on through update_file, whose every level
  // checks the room left; an intermediate one recurses here.
  if (file->intermediate && nesting_too_deep())
    report_fatal("dependencies nested too deeply at `%s'", file->name.c_str());
  ++depth;
  file_record* marked = file;
  marked->being_updated = true;
  int status = 0;

  if (!file->intermediate) {
    status = update_file(file, depth);
    file = file->resolved();
    file_time mtime = known_mtime(file, true);
    file = file->resolved();
    if (mtime == time_missing || mtime > target_time) *must_remake = true;
  } else {
    // An intermediate file is not made now; what it is made from decides.
    dep_record** link = &file->dependencies;
    while (dep_record* d = *link) {
      file_record* df = dep_file(d);
      if (df->being_updated) {
        report_error("Circular %s <- %s dependency dropped.", file->name.c_str(),
                     df->name.c_str());
        *link = d->next;
        free_one_dep(d);
        continue;
      }
      df->parent = file;
      status = combine(status, check_dependency(df, depth, target_time, must_remake));
      df = dep_file(d);
      if (status != 0 && !keep_going) break;
      if (df->state == cs_waiting_for_deps || df->state == cs_running)
        file->state = cs_waiting_for_deps;
      link = &d->next;
    }
  }

  marked->being_updated = false;
  file->being_updated = false;
  return status;
}

void remake_target(file_record* file) {
  if (!file->commands) {
    if (file->phony || file->is_target) {
      file->update_status = 0;
    } else if (keep_going || file->dont_care) {
      if (!file->dont_care)
        report_error("*** No rule to make target `%s'.", file->name.c_str());
      file->update_status = 1;
    } else {
      report_fatal("No rule to make target `%s'", file->name.c_str());
    }
    mark_file_finished(file);
    return;
  }
  // Commands (or touching) may change any file. One at a time, each ends before the
  // update looks at the next file, so times are read afresh from here on. In parallel
  // the update goes on while commands run, and a time read ahead is one read a little
  // earlier than the update would have read it; only what a command may have written
  // is read afresh then (see file_mtime).
  if (job_slots == 1 || not_parallel) mtime_prefetch_stop();
  split_commands(file->commands);
  if (!touch || file->commands->any_recursive)
    run_file_commands(file);
  else
    mark_file_finished(file);
}

void mark_file_finished(file_record* file) {
  ++update_progress;
  file->state = cs_finished;
  file->updated = true;
  // A long build runs thousands of commands: what each needed goes when it is over.
  // The data base lists each target's automatic variables, so -p keeps them.
  if (!print_data_base) automatic_variables_release(file);

  // A failed target is not touched (whether it failed or could not start).
  if (touch && file->update_status != 1 && file->update_status != 2) {
    bool all_recursive = false;
    if (command_script* cs = file->commands) {
      split_commands(cs);
      all_recursive = cs->any_recursive &&
                      std::all_of(cs->split->line_flags.begin(), cs->split->line_flags.end(),
                                  [](unsigned char f) { return (f & line_recursive) != 0; });
      cs->split.reset();  // split again when asked
    }
    if (!all_recursive) file->update_status = file->phony ? 0 : static_cast<short>(touch_target(file));
  }

  if (!file->phony) {
    file_time t = (just_print || question || (file->is_target && !file->commands))
                      ? time_infinitely_new
                      : time_not_looked_up;
    set_chain_mtime(file, t);
  }

  if (file->update_status != -1) {
    for (dep_record* d = file->also_makes; d; d = d->next) {
      file_record* also = dep_file(d);
      also->state = cs_finished;
      also->updated = true;
      also->update_status = file->update_status;
      if (!also->phony) {
        also->last_modified = time_not_looked_up;
        file_mtime(also, false);
      }
    }
  }
}

int touch_target(file_record* file) {
  if (!silent) {
    std::printf("touch %s\n", file->name.c_str());
    std::fflush(stdout);
  }
  if (archive_name_is_member(file->name)) return archive_touch(file->name);
  const char* step = "open";
  if (platform::touch_by_rewrite(file->name.c_str(), &step) != 0) {
    std::string text = std::string("touch: ") + step + ": ";
    report_system_error(text.c_str(), file->name.c_str());
    return 1;
  }
  return 0;
}

file_time path_mtime(const char* path) { return current_host().modification_time(path); }

namespace {

// Whether a time read ahead may stand for the file: before any command ran, always;
// after, only for a file whose own commands have not run (a target finished, or one
// entry of a double-colon target, has its time read afresh), and not for an archive
// (a member's commands change it).
bool read_ahead_time_usable(const file_record* file, bool archive) {
  return commands_started == 0 ||
         (file->state == cs_idle && !file->double_colon_head && !archive);
}

file_time looked_up_mtime(file_record* file, bool search, bool archive) {
  file_time mtime;
  if (archive_name_is_member(file->name)) {
    std::string archive, member;
    archive_name_split(file->name, &archive, &member);
    file_record* archive_file = file_lookup(archive);
    if (!archive_file) archive_file = file_enter(archive);
    file_time archive_time = looked_up_mtime(archive_file, search, true);
    archive_file = archive_file->resolved();
    if (search && archive_file->name != archive) {
      file_rename(file, archive_file->name + "(" + member + ")");
      file = file->resolved();
    }
    if (archive_time == time_missing) return time_missing;
    mtime = archive_member_date(file->name);
  } else {
    mtime = read_ahead_time_usable(file, archive) ? mtime_prefetched(file) : time_not_looked_up;
    if (mtime == time_not_looked_up) mtime = path_mtime(file->name.c_str());
    if (mtime == time_missing && search) {
      std::string name = file->name;
      file_time found_time = time_not_looked_up;
      bool found = vpath_search(name, &found_time);
      if (!found && file->name.compare(0, 2, "-l") == 0) {
        name = file->name;
        found_time = time_not_looked_up;
        found = find_library(name, &found_time);
      }
      if (found) {
        if (found_time != time_not_looked_up) file->last_modified = found_time;
        file_rename(file, name);
        file = file->resolved();
        return file->last_modified != time_not_looked_up ? file->last_modified
                                                         : file_mtime(file, search);
      }
    }
  }

  set_chain_mtime(file, mtime);
  return mtime;
}

}  // namespace

file_time file_mtime(file_record* file, bool search) { return looked_up_mtime(file, search, false); }

bool find_library(std::string& name, file_time* time) {
  std::string library = "lib" + name.substr(2) + ".a";
  file_time t = path_mtime(library.c_str());
  if (t != time_missing) {
    name = library;
    *time = t;
    return true;
  }
  std::string found = library;
  if (vpath_search(found, time)) {
    name = found;
    return true;
  }
  for (const char* dir : {"/lib", "/usr/lib", "/emx/lib"}) {
    std::string candidate = std::string(dir) + "/" + library;
    t = path_mtime(candidate.c_str());
    if (t != time_missing) {
      name = candidate;
      *time = t;
      return true;
    }
  }
  return false;
}

}  // namespace mk

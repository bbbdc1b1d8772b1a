// Reading modification times ahead of the update, on helper threads.
//
// Before the goals are updated, and as long as nothing has run that could change a
// file, the times of the plain files the goals depend on are read by helper threads in
// the order the update will ask for them; the update then takes each time from there
// instead of reading it itself. Each name is read once, by a helper or by the update (by
// both only when the update reaches a name while a helper is reading it, not to wait).
// Files the update meets only later (found by an implicit rule or along a search path)
// are read ahead by directory: the first such name of a directory hands every name the
// cache lists there with the same suffix to the helpers. Not under -p, whose data base
// shows how far each directory was read.
// The first command, touch or shell call stops the helpers and forgets what they read,
// so from then on every time is read when it is needed, as without them — until no
// command runs and a long stretch of the update has started none.
//
// Who owns what. Everything here is started, fed and stopped by the update (make's
// main thread); the helpers only read names and write times, under these rules:
// - Each entry (a queued record, a name of a directory, a search-path directory to
//   list) has a state: free, claimed, done. Whoever moves it from free to claimed (a
//   helper, or the update wanting it first) owns its result fields until it marks it
//   done (a helper), or for good (the update). The update reads a helper's time,
//   listing or identity only after it saw the state done; a helper never touches an
//   entry it did not claim.
// - A record's name is read by a helper only after claiming the record's entry, and
//   the update renames a record only after claiming or waiting for that entry, so a
//   name is never read while it changes.
// - The names of a directory are written by the update into jobs that never move and
//   then published by a count (release); helpers read only jobs below the count they
//   saw (acquire). The directory cache's strings they point to live for the run.
// - Counters that share out the work (next record, next job, next listing) are
//   taken by helpers with atomic increments; the job index, the directories offered
//   and the count of jobs made are the update's alone.
// - Stopping: the update sets the stop flag, then wakes the helpers and waits until
//   each one's work has returned; only then does it free or reuse what they could
//   see. The helper threads themselves are the run's one pool (platform/threads.h):
//   a restart hands them new work instead of making threads anew.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "make/filetable.h"
#include "platform/dirscan.h"

namespace mk {

struct dep_record;

// Starts the helpers for the files reached from the goals (nothing happens when a
// command was already started in this run, or the machine has one processor).
void mtime_prefetch_start(dep_record* goals);
// Stops the helpers and forgets every time they read; harmless when none run. What they
// had not read yet is read ahead again once nothing runs and the update has asked for a
// long run of times without starting a command.
void mtime_prefetch_stop();
// The same for good, at the end of an update.
void mtime_prefetch_end();
// The time read ahead for this record's name (as a record or with its directory), or
// time_not_looked_up when there is none (the caller then reads it itself).
file_time mtime_prefetched(const file_record* file);
// The same for a plain file's name, read ahead with the rest of its directory.
file_time mtime_prefetched(std::string_view name);
// The directories of the search paths are listed ahead too. True when this directory
// (the directory cache's copy of its name, and its identity) was: *names then holds its
// names, each followed by a NUL. False: the caller reads the directory itself.
bool directory_listed_ahead(const std::string* directory, const platform::file_identity& identity,
                            std::string* names);

// Included files read ahead. The names of one include line (the dependency files of a
// whole project, often) are read by helper threads in the order the reader takes them,
// at most a window of files ahead of it, while the reader works on the ones before.
// The reader takes each file's text from there, or reads the file itself when no
// helper has got to it or one is reading it right now (it never waits for a helper).
// Only one list is read ahead at a time (an include line inside an included file reads
// its own files itself). A shell call stops the helpers and drops what they read, as
// the command may change the files still to come; mtime_prefetch_stop does that too.
struct included_text {
  int error = 0;  // 0, or the errno value of the read
  std::string text;
  file_time time = time_not_looked_up;
};
// Starts reading the names ahead; returns a number for the takes, or 0 when nothing
// is read ahead (too few names, one processor, another list being read).
unsigned included_read_ahead_start(const std::vector<const std::string*>& names);
// The file at this place of the list that `list` started: true when a helper read it,
// which then fills *out; false when the caller must read it itself.
bool included_read_ahead_take(unsigned list, std::size_t index, included_text* out);
// Stops the helpers of that list and drops what was not taken.
void included_read_ahead_end(unsigned list);

}  // namespace mk

#include "make/prefetch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "make/archive.h"
#include "make/dircache.h"
#include "make/host.h"
#include "make/jobs.h"
#include "make/searchpath.h"
#include "make/switches.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace mk {

namespace {

// Fewer files than this are not worth starting threads for.
constexpr std::size_t least_worth_it = 256;
constexpr unsigned most_helpers = 4;
constexpr unsigned most_name_helpers = 8;

enum : unsigned char { entry_free = 0, entry_claimed = 1, entry_done = 2 };

// A name read ahead with the rest of its directory.
struct path_job {
  const std::string* directory = nullptr;  // the cache's name of the directory
  const char* name = nullptr;              // the cache's copy of the file part: the key
  std::atomic<unsigned char> state{entry_free};
  file_time time = time_not_looked_up;
};

// A search-path directory listed by a helper.
struct listing_job {
  const std::string* directory = nullptr;
  std::atomic<unsigned char> state{entry_free};
  bool listed = false;
  platform::file_identity identity;
  std::string names;  // each followed by a NUL
};

// Jobs live in blocks that never move, so helpers read them while more are added.
constexpr std::size_t job_block_bits = 12;
constexpr std::size_t job_block_size = std::size_t{1} << job_block_bits;
constexpr std::size_t most_job_blocks = 1024;

// The states and times of the records are written by the helpers a run at a time. They
// start on a cache line and a run fills whole lines of states, so that no two helpers
// write into one line: a line written on two processors in turn costs a transfer at
// every write.
constexpr std::size_t cache_line = 64;

template <class T>
struct line_deleter {
  void operator()(T* p) const { ::operator delete(p, std::align_val_t(cache_line)); }
};
template <class T>
using line_array = std::unique_ptr<T[], line_deleter<T>>;

// An array of count default-initialised elements of a type without a destructor to
// run: an atomic starts at zero (entry_free), a plain number is left as it is.
template <class T>
line_array<T> new_line_array(std::size_t count) {
  static_assert(std::is_trivially_destructible_v<T>);
  void* raw = ::operator new(std::max<std::size_t>(count, 1) * sizeof(T), std::align_val_t(cache_line));
  T* p = static_cast<T*>(raw);
  std::uninitialized_default_construct_n(p, count);
  return line_array<T>(p);
}

// One prefetch: the records in the order the update asks for them, with a state and a
// time each. A helper reads a record's name only after claiming it; the update claims
// a record before it reads its time itself, or reads it beside the helper that has
// it, and waits for that helper only before it may rename the record (a missing file;
// file_mtime is the one place that renames records), so a name never changes while
// a helper reads it.
// After the records come the directories' names, added by the update alone and
// published to the helpers by a count.
struct prefetch_state {
  std::vector<std::uint32_t> numbers;  // the records' numbers, in that order
  std::vector<const file_record*> records;
  line_array<std::atomic<unsigned char>> states;
  line_array<file_time> times;
  std::vector<std::int32_t> index_of;  // by record number; -1: not read ahead
  alignas(cache_line) std::atomic<std::size_t> next{0};
  // Set by the update when it reached a record no helper had: the helpers leave the
  // records before it to the update and go on a run past it, so that the two do not
  // go through the same records side by side (each reading the one the other has).
  // Read by the helpers at every record, it has a line of its own.
  alignas(cache_line) std::atomic<std::size_t> update_at{0};

  std::unique_ptr<listing_job[]> listings;
  std::size_t listing_count = 0;
  std::atomic<std::size_t> next_listing{0};

  std::unique_ptr<path_job[]> job_blocks[most_job_blocks];
  std::size_t jobs_made = 0;                  // by the update only
  std::atomic<std::size_t> jobs_published{0};
  std::atomic<std::size_t> next_job{0};
  hashed_slots job_index{64};  // by the name copy's address: job number + 1 (update only)
  // The directories whose names were handed out, each with the suffix they were
  // handed out for (update only).
  std::vector<std::pair<const std::string*, std::string>> directories_offered;
  std::atomic<std::uint32_t> wake{0};  // changed whenever helpers have news

  std::atomic<bool> stopping{false};
  platform::helper_group helpers;  // on the run's one pool of helper threads
  unsigned most_helpers_for_names = 0;
  bool by_directory = true;  // whole directories' names may be read ahead
};

path_job& job_at(prefetch_state* s, std::size_t i) {
  return s->job_blocks[i >> job_block_bits][i & (job_block_size - 1)];
}

std::uint32_t address_hash(const char* p) {
  return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(p) * 0x9e3779b97f4a7c15ULL) >> 32);
}

prefetch_state* active = nullptr;

// Helpers take runs of this many records at a time, so that they seldom touch the
// same counter, and never the same line of states (a run starts at a multiple of it).
constexpr std::size_t run_length = cache_line;
// How far ahead of the one it reads a helper asks for a record and for its name.
constexpr std::size_t record_distance = 8;
constexpr std::size_t name_distance = 4;

// Claims an entry for a helper and reads its time; false when the update got there first.
bool read_claimed(std::atomic<unsigned char>& state, file_time& time, const char* path) {
  unsigned char expected = entry_free;
  if (!state.compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel)) return false;
  time = current_host().modification_time(path);
  state.store(entry_done, std::memory_order_release);
  return true;
}

void read_jobs(prefetch_state* s) {
  // A path is put together on the stack (a longer one in a string): a helper that
  // allocates gets an allocator arena of its own, mapped and trimmed under the lock
  // that the update's page faults wait for.
  char buffer[1024];
  std::string long_path;
  while (true) {
    // The stop is set before the count changes, so a helper that saw the new count
    // sees the stop too and never waits on after it.
    std::uint32_t seen = s->wake.load(std::memory_order_acquire);
    if (s->stopping.load(std::memory_order_relaxed)) break;
    std::size_t published = s->jobs_published.load(std::memory_order_acquire);
    std::size_t first = s->next_job.load(std::memory_order_relaxed);
    if (first >= published) {
      s->wake.wait(seen, std::memory_order_acquire);  // until more names or the stop
      continue;
    }
    std::size_t end = std::min(published, first + run_length);
    if (!s->next_job.compare_exchange_weak(first, end, std::memory_order_relaxed)) continue;
    for (std::size_t i = first; i < end && !s->stopping.load(std::memory_order_relaxed); ++i) {
      path_job& job = job_at(s, i);
      const std::string& dir = *job.directory;
      const char* path = job.name;
      if (dir != ".") {
        bool slash = dir.back() != '/';
        std::size_t name_length = std::strlen(job.name);
        if (dir.size() + slash + name_length < sizeof buffer) {
          std::memcpy(buffer, dir.data(), dir.size());
          if (slash) buffer[dir.size()] = '/';
          std::memcpy(buffer + dir.size() + slash, job.name, name_length + 1);
          path = buffer;
        } else {
          long_path = dir;
          if (slash) long_path += '/';
          long_path += job.name;
          path = long_path.c_str();
        }
      }
      read_claimed(job.state, job.time, path);
    }
  }
}

void list_directory(listing_job& job) {
  const char* dir = job.directory->c_str();
  host& machine = current_host();
  if (!machine.file_identity_of(dir, &job.identity)) return;
  platform::directory_stream* stream = machine.open_directory(dir);
  if (!stream) return;
  const char* name;
  std::uint64_t inode;
  while (machine.read_directory(stream, &name, &inode)) {
    if (inode == 0) continue;
    job.names += name;
    job.names += '\0';
  }
  machine.close_directory(stream);
  job.listed = true;
}

void helper_loop(prefetch_state* s) {
  platform::block_all_signals_in_thread();
  while (!s->stopping.load(std::memory_order_relaxed)) {
    std::size_t i = s->next_listing.fetch_add(1, std::memory_order_relaxed);
    if (i >= s->listing_count) break;
    listing_job& job = s->listings[i];
    unsigned char expected = entry_free;
    if (!job.state.compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel)) continue;
    list_directory(job);
    job.state.store(entry_done, std::memory_order_release);
  }
  std::size_t count = s->records.size();
  while (!s->stopping.load(std::memory_order_relaxed)) {
    std::size_t first = s->next.fetch_add(run_length, std::memory_order_relaxed);
    if (first >= count) break;
    std::size_t end = std::min(count, first + run_length);
    for (std::size_t i = first; i < end && !s->stopping.load(std::memory_order_relaxed); ++i) {
      // The records lie where the reader made them, seldom in this order: each is
      // asked for a few records ahead, and its name once the record is here.
      if (i + record_distance < end) __builtin_prefetch(s->records[i + record_distance]);
      if (i + name_distance < end) __builtin_prefetch(s->records[i + name_distance]->name.data());
      if (i < s->update_at.load(std::memory_order_relaxed)) continue;  // the update's now
      read_claimed(s->states[i], s->times[i], s->records[i]->name.c_str());
    }
  }
  read_jobs(s);
}

// For an entry the update wants: true once a helper has done it, false when the update
// claimed it first or a helper is reading it right now; the update then reads it
// itself rather than wait for a helper the machine may not be running.
bool helper_did(std::atomic<unsigned char>& state) {
  unsigned char now = state.load(std::memory_order_acquire);
  if (now == entry_free) {
    unsigned char expected = entry_free;
    if (state.compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel))
      return false;  // not reached yet
    now = expected;
  }
  return now == entry_done;
}

// The time of an entry the update wants: a helper's, or time_not_looked_up when the
// update claimed it first and reads it itself.
file_time take(std::atomic<unsigned char>& state, const file_time& time) {
  return helper_did(state) ? time : time_not_looked_up;
}

// The same for a queued record. One a helper is reading right now is read by the
// update too; only when the file is missing, so that the update may go on to rename
// the record after a search, does it wait for the helper to be done with the name.
file_time take_record(std::atomic<unsigned char>& state, const file_time& time, const char* name) {
  unsigned char now = state.load(std::memory_order_acquire);
  if (now == entry_free) {
    unsigned char expected = entry_free;
    if (state.compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel))
      return time_not_looked_up;
    now = expected;
  }
  if (now == entry_done) return time;
  file_time own = current_host().modification_time(name);
  if (own != time_missing) return own;
  while (state.load(std::memory_order_acquire) != entry_done) std::this_thread::yield();
  return own;
}

std::uint32_t find_job(prefetch_state* s, const char* key) {
  return s->job_index.find(address_hash(key),
                           [&](std::uint32_t v) { return job_at(s, v - 1).name == key; });
}

// The suffix of a listed name (from its last dot; empty when it has none). Names are
// read ahead a suffix at a time: the update that asks for one `.c` file of a directory
// is likely to ask for the others, and not for the objects or dependency lists kept
// beside them.
std::string_view name_suffix(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? std::string_view(dot) : std::string_view();
}

// Hands the helpers every name listed in a directory (the cache's copy of its name)
// that has the given suffix, once per directory and suffix.
void offer_directory(prefetch_state* s, const std::string* canonical, std::string_view suffix) {
  auto& offered = s->directories_offered;
  for (const auto& [directory, offered_suffix] : offered)
    if (directory == canonical && offered_suffix == suffix) return;
  offered.emplace_back(canonical, std::string(suffix));
  std::vector<const char*> names;
  directory_listed_names(*canonical, &names);
  for (const char* n : names) {
    if (s->jobs_made == most_job_blocks * job_block_size) break;
    if (name_suffix(n) != suffix) continue;
    if (find_job(s, n)) continue;  // the same directory under another name
    std::size_t i = s->jobs_made;
    auto& block = s->job_blocks[i >> job_block_bits];
    if (!block) block.reset(new path_job[job_block_size]);
    path_job& job = job_at(s, i);
    job.directory = canonical;
    job.name = n;
    s->job_index.insert(address_hash(n), static_cast<std::uint32_t>(i + 1));
    ++s->jobs_made;
  }
  s->jobs_published.store(s->jobs_made, std::memory_order_release);
  s->wake.fetch_add(1, std::memory_order_release);
  s->wake.notify_all();
  // A directory's names are many small reads: more helpers share them.
  while (s->helpers.started() < s->most_helpers_for_names && s->jobs_made > least_worth_it)
    s->helpers.run([s] { read_jobs(s); });
}

// The files reached from the goals, each before its dependencies and those in chain
// order: the order in which the update first asks for their times.
void collect(prefetch_state* s, dep_record* goals) {
  std::vector<file_record*> stack, children;
  std::vector<char> seen;
  for (dep_record* g = goals; g; g = g->next) {
    file_record* f = g->file ? g->file : (g->name.empty() ? nullptr : file_lookup(g->name));
    if (!f) continue;
    stack.push_back(f->resolved());
    while (!stack.empty()) {
      file_record* r = stack.back();
      stack.pop_back();
      std::uint32_t n = r->sequence_in_arena;
      if (n >= seen.size()) seen.resize(std::max<std::size_t>(n + 1, seen.size() * 2), 0);
      if (seen[n]) continue;
      seen[n] = 1;
      if (r->last_modified == time_not_looked_up && !archive_name_is_member(r->name)) {
        s->numbers.push_back(n);
        s->records.push_back(r);
      }
      // Every entry of a double-colon target, each with its dependencies, pushed so
      // that the first comes off the stack first.
      children.clear();
      for (file_record* e = r->double_colon_head ? r->double_colon_head : r; e;
           e = r->double_colon_head ? e->double_colon_next : nullptr)
        for (dep_record* d = e->dependencies; d; d = d->next)
          if (d->file) children.push_back(d->file->resolved());
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
}

}  // namespace

namespace {

// The records queued but not read by the update when a command stopped the helpers:
// they are read ahead again once no command runs and the update has asked for this
// many times in a row without starting one (a long stretch of files up to date).
std::vector<const file_record*>* left_over = nullptr;
unsigned quiet_lookups = 0;
constexpr unsigned quiet_before_restart = 256;

// Starts the helpers for the records queued in s (in s->numbers and s->records).
void launch(prefetch_state* s, unsigned processors, bool list_directories) {
  std::size_t count = s->numbers.size();
  s->states = new_line_array<std::atomic<unsigned char>>(count);  // all entry_free
  s->times = new_line_array<file_time>(count);
  std::uint32_t highest = *std::max_element(s->numbers.begin(), s->numbers.end());
  s->index_of.assign(static_cast<std::size_t>(highest) + 1, -1);
  for (std::size_t i = 0; i < count; ++i) s->index_of[s->numbers[i]] = static_cast<std::int32_t>(i);
  std::vector<std::uint32_t>().swap(s->numbers);  // not needed any more
  // The data base shows how far each directory was read, which must be as far as the
  // update's questions needed: under -p no directory is read ahead.
  s->by_directory = !print_data_base;
  std::vector<const std::string*> directories;
  if (s->by_directory && list_directories) directories = vpath_directories();
  s->listing_count = directories.size();
  s->listings.reset(new listing_job[s->listing_count]);
  for (std::size_t i = 0; i < s->listing_count; ++i) s->listings[i].directory = directories[i];
  unsigned helpers = std::min(processors - 1, most_helpers);
  for (unsigned i = 0; i < helpers; ++i) s->helpers.run([s] { helper_loop(s); });
  s->most_helpers_for_names = std::min(processors - 1, most_name_helpers);
  active = s;
}

// Reads ahead again what a command left unread, when nothing runs that could change
// files.
void restart() {
  quiet_lookups = 0;
  if (children_running() || shell_function_pid > 0) return;
  std::unique_ptr<std::vector<const file_record*>> records(left_over);
  left_over = nullptr;
  auto* s = new prefetch_state;
  for (const file_record* r : *records)
    if (r->last_modified == time_not_looked_up && !r->merged_into) {
      s->numbers.push_back(r->sequence_in_arena);
      s->records.push_back(r);
    }
  if (s->numbers.size() < least_worth_it) {
    delete s;
    return;
  }
  launch(s, std::thread::hardware_concurrency(), false);
}

// Stops the helpers; the records they were given are kept for a restart when asked.
void stop(bool keep_left_over) {
  quiet_lookups = 0;
  prefetch_state* s = active;
  if (!s) return;
  active = nullptr;
  s->stopping.store(true, std::memory_order_relaxed);
  s->wake.fetch_add(1, std::memory_order_release);
  s->wake.notify_all();
  s->helpers.wait();
  if (keep_left_over) left_over = new std::vector<const file_record*>(std::move(s->records));
  delete s;
}

}  // namespace

void mtime_prefetch_start(dep_record* goals) {
  if (active || commands_started > 0) return;
  unsigned processors = std::thread::hardware_concurrency();
  if (processors < 2) return;
  auto* s = new prefetch_state;
  collect(s, goals);
  if (s->numbers.size() < least_worth_it) {
    delete s;
    return;
  }
  launch(s, processors, true);
}

namespace {

// The helpers reading an include line's files: the names (the caller's strings, which
// stay as they are until the list ends), and a state and result per name, owned as the
// record entries above are. Helpers take the next place with an atomic increment and
// read it only when it is no more than `window` places past the reader's.
struct included_state {
  unsigned number = 0;
  std::vector<const std::string*> names;
  std::unique_ptr<std::atomic<unsigned char>[]> states;
  std::unique_ptr<included_text[]> results;
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> taken{0};  // places the reader is done with (the reader's)
  std::atomic<bool> stopping{false};
  platform::helper_group helpers;  // on the run's one pool of helper threads
};

constexpr std::size_t included_least = 32;
constexpr std::size_t included_window = 1024;
// The reader wakes helpers waiting for room only this often.
constexpr std::size_t included_wake_every = included_window / 4;
// Three helpers keep ahead of the reader: one alone fell behind a reader that parses
// plain dependency lines quickly (a file costs a helper four system calls). Each
// frees only the texts it read, since memory freed by another thread than the one
// that allocated it costs a lock.
constexpr unsigned included_most_helpers = 3;

included_state* included_active = nullptr;
unsigned included_lists_started = 0;

void read_included(included_state* s) {
  platform::block_all_signals_in_thread();
  std::size_t count = s->names.size();
  std::deque<std::size_t> mine;  // the places this helper read, in order
  while (!s->stopping.load(std::memory_order_relaxed)) {
    std::size_t i = s->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) break;
    // No more than the window past the reader; a helper that has to wait waits for
    // half a window of room, so that it sleeps seldom.
    std::size_t room = included_window;
    while (true) {
      unsigned passed = s->taken.load(std::memory_order_acquire);
      if (s->stopping.load(std::memory_order_relaxed)) return;
      if (i < passed + room) break;
      room = included_window / 2;
      s->taken.wait(passed, std::memory_order_acquire);
    }
    // The texts this helper read that the reader has copied out and passed are
    // freed here, by the thread that allocated them.
    for (unsigned passed = s->taken.load(std::memory_order_acquire);
         !mine.empty() && mine.front() < passed; mine.pop_front())
      std::string().swap(s->results[mine.front()].text);
    unsigned char expected = entry_free;
    if (!s->states[i].compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel))
      continue;  // the reader got there first
    included_text& r = s->results[i];
    // Only plain files are read ahead (a FIFO or a device is read by the reader, once).
    r.error = platform::read_regular_text_file(s->names[i]->c_str(), r.text, &r.time);
    mine.push_back(i);
    s->states[i].store(r.error < 0 ? entry_claimed : entry_done, std::memory_order_release);
  }
}

void included_stop(included_state* s) {
  s->stopping.store(true, std::memory_order_relaxed);
  s->taken.fetch_add(1, std::memory_order_release);
  s->taken.notify_all();
  s->helpers.wait();
  delete s;
}

}  // namespace

unsigned included_read_ahead_start(const std::vector<const std::string*>& names) {
  if (included_active || names.size() < included_least ||
      names.size() >= std::numeric_limits<unsigned>::max())
    return 0;
  unsigned processors = std::thread::hardware_concurrency();
  if (processors < 2) return 0;
  auto* s = new included_state;
  s->number = ++included_lists_started;
  if (s->number == 0) s->number = ++included_lists_started;
  s->names = names;
  std::size_t count = names.size();
  s->states.reset(new std::atomic<unsigned char>[count]);
  for (std::size_t i = 0; i < count; ++i) s->states[i].store(entry_free, std::memory_order_relaxed);
  s->results.reset(new included_text[count]);
  unsigned helpers = std::min(processors - 1, included_most_helpers);
  for (unsigned i = 0; i < helpers; ++i) s->helpers.run([s] { read_included(s); });
  included_active = s;
  return s->number;
}

bool included_read_ahead_take(unsigned list, std::size_t index, included_text* out) {
  included_state* s = included_active;
  if (!s || s->number != list || index >= s->names.size()) return false;
  // Everything before this place is done with: the helper may read as far as a
  // window past it, and free the texts a window back.
  auto passed = static_cast<unsigned>(index);
  if (passed > s->taken.load(std::memory_order_relaxed)) {
    s->taken.store(passed, std::memory_order_release);
    if (passed % included_wake_every == 0) s->taken.notify_all();
  }
  if (!helper_did(s->states[index])) return false;
  // A copy in the reader's own memory: the helper's stays the helper's to free, since
  // memory freed by another thread than the one that allocated it costs a lock.
  const included_text& r = s->results[index];
  out->error = r.error;
  out->text.assign(r.text);
  out->time = r.time;
  return true;
}

void included_read_ahead_end(unsigned list) {
  included_state* s = included_active;
  if (!s || s->number != list) return;
  included_active = nullptr;
  included_stop(s);
}

void mtime_prefetch_stop() {
  if (included_state* s = included_active) {
    included_active = nullptr;
    included_stop(s);
  }
  stop(true);
}

void mtime_prefetch_end() {
  stop(false);
  delete left_over;
  left_over = nullptr;
}

file_time mtime_prefetched(const file_record* file) {
  prefetch_state* s = active;
  if (!s && left_over && ++quiet_lookups >= quiet_before_restart) {
    restart();
    s = active;
  }
  if (!s) return time_not_looked_up;
  std::uint32_t n = file->sequence_in_arena;
  std::int32_t i = n < s->index_of.size() ? s->index_of[n] : -1;
  // A record met only now may be in a directory read ahead; one that was queued but not
  // reached yet is the caller's to read.
  if (i < 0 || s->records[static_cast<std::size_t>(i)] != file)
    return mtime_prefetched(std::string_view(file->name));
  auto at = static_cast<std::size_t>(i);
  file_time t = take_record(s->states[at], s->times[at], file->name.c_str());
  if (t == time_not_looked_up && at >= s->update_at.load(std::memory_order_relaxed)) {
    // The update overtook the helpers: they go on a run ahead of it, from a run's
    // start.
    s->update_at.store(at + 1, std::memory_order_relaxed);
    std::size_t ahead = (at + 2 * run_length - 1) / run_length * run_length;
    std::size_t next = s->next.load(std::memory_order_relaxed);
    while (next < ahead &&
           !s->next.compare_exchange_weak(next, ahead, std::memory_order_relaxed)) {
    }
  }
  return t;
}

file_time mtime_prefetched(std::string_view name) {
  prefetch_state* s = active;
  if (!s || !s->by_directory) return time_not_looked_up;
  const std::string* directory;
  const char* key = directory_listed_name(name, &directory);
  if (!key) return time_not_looked_up;
  std::uint32_t v = find_job(s, key);
  if (!v) {
    offer_directory(s, directory, name_suffix(key));
    v = find_job(s, key);
    if (!v) return time_not_looked_up;
  }
  path_job& job = job_at(s, v - 1);
  return take(job.state, job.time);
}

bool directory_listed_ahead(const std::string* directory, const platform::file_identity& identity,
                            std::string* names) {
  prefetch_state* s = active;
  if (!s) return false;
  for (std::size_t i = 0; i < s->listing_count; ++i) {
    listing_job& job = s->listings[i];
    if (job.directory != directory) continue;
    if (!helper_did(job.state) || !job.listed || job.identity.device != identity.device ||
        job.identity.inode != identity.inode)
      return false;
    names->swap(job.names);
    return true;
  }
  return false;
}

}  // namespace mk

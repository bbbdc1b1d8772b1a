#include "make/prefetch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "make/archive.h"
#include "make/jobs.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace mk {

namespace {

// Fewer files than this are not worth starting threads for.
constexpr std::size_t least_worth_it = 256;
constexpr unsigned most_helpers = 4;

enum : unsigned char { entry_free = 0, entry_claimed = 1, entry_done = 2 };

// One prefetch: the records in the order the update asks for them, with a state and a
// time each. A helper reads a record's name only after claiming it; the update claims
// (or waits for) a record before it reads its time itself, and only then may rename
// it (file_mtime is the one place that renames records), so the two never meet.
struct prefetch_state {
  std::vector<std::uint32_t> numbers;  // the records' numbers, in that order
  std::vector<const file_record*> records;
  std::unique_ptr<std::atomic<unsigned char>[]> states;
  std::unique_ptr<file_time[]> times;
  std::vector<std::int32_t> index_of;  // by record number; -1: not read ahead
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> helpers;
};

prefetch_state* active = nullptr;

// Helpers take runs of this many records at a time, so that they seldom touch the
// same counter or the same states.
constexpr std::size_t run_length = 32;

void helper_loop(prefetch_state* s) {
  platform::block_all_signals_in_thread();
  std::size_t count = s->records.size();
  while (!s->stopping.load(std::memory_order_relaxed)) {
    std::size_t first = s->next.fetch_add(run_length, std::memory_order_relaxed);
    if (first >= count) break;
    std::size_t end = std::min(count, first + run_length);
    for (std::size_t i = first; i < end && !s->stopping.load(std::memory_order_relaxed); ++i) {
      unsigned char expected = entry_free;
      if (!s->states[i].compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel))
        continue;  // the update got there first
      s->times[i] = platform::modification_time(s->records[i]->name.c_str());
      s->states[i].store(entry_done, std::memory_order_release);
    }
  }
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

void mtime_prefetch_start(dep_record* goals) {
  if (active || commands_started > 0) return;
  unsigned processors = std::thread::hardware_concurrency();
  if (processors < 2) return;
  auto* s = new prefetch_state;
  collect(s, goals);
  std::size_t count = s->numbers.size();
  if (count < least_worth_it) {
    delete s;
    return;
  }
  s->states.reset(new std::atomic<unsigned char>[count]);
  for (std::size_t i = 0; i < count; ++i) s->states[i].store(entry_free, std::memory_order_relaxed);
  s->times.reset(new file_time[count]);
  std::uint32_t highest = *std::max_element(s->numbers.begin(), s->numbers.end());
  s->index_of.assign(static_cast<std::size_t>(highest) + 1, -1);
  for (std::size_t i = 0; i < count; ++i) s->index_of[s->numbers[i]] = static_cast<std::int32_t>(i);
  std::vector<std::uint32_t>().swap(s->numbers);  // not needed any more
  unsigned helpers = std::min(processors - 1, most_helpers);
  for (unsigned i = 0; i < helpers; ++i) s->helpers.emplace_back(helper_loop, s);
  active = s;
}

void mtime_prefetch_stop() {
  prefetch_state* s = active;
  if (!s) return;
  active = nullptr;
  s->stopping.store(true, std::memory_order_relaxed);
  for (std::thread& t : s->helpers) t.join();
  delete s;
}

file_time mtime_prefetched(const file_record* file) {
  prefetch_state* s = active;
  if (!s) return time_not_looked_up;
  std::uint32_t n = file->sequence_in_arena;
  if (n >= s->index_of.size()) return time_not_looked_up;
  std::int32_t i = s->index_of[n];
  if (i < 0) return time_not_looked_up;
  if (s->records[static_cast<std::size_t>(i)] != file) return time_not_looked_up;
  std::atomic<unsigned char>& state = s->states[i];
  unsigned char now = state.load(std::memory_order_acquire);
  if (now == entry_free) {
    unsigned char expected = entry_free;
    if (state.compare_exchange_strong(expected, entry_claimed, std::memory_order_acq_rel))
      return time_not_looked_up;  // not reached yet: the caller reads it
    now = expected;
  }
  while (now != entry_done) {  // a helper is reading it right now
    std::this_thread::yield();
    now = state.load(std::memory_order_acquire);
  }
  return s->times[i];
}

}  // namespace mk

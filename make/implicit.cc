#include "make/implicit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "make/archive.h"
#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/filetable.h"
#include "make/rules.h"
#include "make/searchpath.h"
#include "make/switches.h"

namespace mk {

namespace {

void debug_line(unsigned depth, const char* fmt, ...) MK_PRINTF(2, 3);

void debug_line(unsigned depth, const char* fmt, ...) {
  print_spaces(depth);
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::fflush(stdout);
}

bool is_match_anything(const std::string& target) { return target.size() == 1 && target[0] == '%'; }

bool has_match_anything_target(const pattern_rule* rule) {
  for (const std::string& t : rule->targets)
    if (is_match_anything(t)) return true;
  return false;
}

struct candidate {
  pattern_rule* rule;
  std::size_t target;     // index of the matching target pattern
  bool without_directory; // matched against the name without its directory
  bool dropped = false;
};

// What was found for one dependency of the rule being tried.
struct found_dependency {
  std::string name;
  file_record* intermediate = nullptr;  // a scratch record holding the rule found for it
  std::string intermediate_pattern;     // the target pattern that the intermediate matched
  // The modification time read when the search path found it, so that it is not read
  // again for the dependency's record.
  file_time time = time_not_looked_up;
  bool order_only = false;  // written after "|" in the rule
};

file_record* lookup_or_enter(const std::string& name) { return file_lookup_or_enter(name); }

void free_scratch(file_record* scratch) {
  free_dep_chain(scratch->dependencies);
  free_dep_chain(scratch->also_makes);
  delete scratch;
}

void free_found(std::vector<found_dependency>& found) {
  for (found_dependency& d : found)
    if (d.intermediate) free_scratch(d.intermediate);
  found.clear();
}

// Where the stem of `target` lies in `name`, with the directory part (dir_length
// characters, the last "/" included) removed when without_directory is set.
// False when the name does not match the pattern.
bool stem_of(std::string_view name, const pattern_rule* rule, std::size_t index,
             bool without_directory, std::size_t dir_length, std::size_t* stem_start,
             std::size_t* stem_length) {
  const std::string& target = rule->targets[index];
  std::size_t target_length = rule->target_lengths[index];
  if (target_length > name.size()) return false;
  std::size_t suffix = rule->target_suffixes[index];  // offset just after the %
  std::size_t prefix_length = suffix - 1;
  std::size_t start = prefix_length;
  std::size_t length = name.size() - target_length + 1;
  // Every part compared lies within the name: it is at least as long as the target
  // pattern without its %, plus the directory part when that is left out.
  std::size_t at = 0;
  if (without_directory) {
    if (length < dir_length) return false;
    start += dir_length;
    length -= dir_length;
    at = dir_length;
  }
  if (prefix_length && std::memcmp(name.data() + at, target.data(), prefix_length) != 0) return false;
  std::size_t suffix_length = target_length - suffix;
  if (suffix_length &&
      std::memcmp(name.data() + start + length, target.data() + suffix, suffix_length) != 0)
    return false;
  *stem_start = start;
  *stem_length = length;
  return true;
}

// The rule targets by the last character of their text after the %, so that a search
// looks only at the targets that can match the name's end; the targets ending in %
// can match any name. Kept in the list's order.
struct indexed_target {
  unsigned order;
  pattern_rule* rule;
  unsigned index;
  bool match_anything;  // the target is "%"
  bool has_slash;       // the target holds a "/"
};

struct rule_index {
  unsigned long generation = ~0UL;
  const pattern_rule* first = nullptr;
  const pattern_rule* last = nullptr;
  unsigned count = 0;
  std::vector<indexed_target> by_last_char[256];
  std::vector<indexed_target> open_ended;
  bool digit_free = true;  // no target pattern holds a digit
};

const rule_index& current_index() {
  static auto* ix = new rule_index;
  if (ix->generation != pattern_rules_generation || ix->first != pattern_rules ||
      ix->last != last_pattern_rule || ix->count != num_pattern_rules) {
    for (auto& v : ix->by_last_char) v.clear();
    ix->open_ended.clear();
    ix->digit_free = true;
    unsigned order = 0;
    for (pattern_rule* rule = pattern_rules; rule; rule = rule->next) {
      for (std::size_t i = 0; i < rule->targets.size(); ++i) {
        const std::string& t = rule->targets[i];
        indexed_target e{order++, rule, static_cast<unsigned>(i), is_match_anything(t),
                         t.find('/') != std::string::npos};
        if (has_digit(t)) ix->digit_free = false;
        if (rule->target_suffixes[i] >= t.size())
          ix->open_ended.push_back(e);
        else
          ix->by_last_char[static_cast<unsigned char>(t.back())].push_back(e);
      }
    }
    ix->generation = pattern_rules_generation;
    ix->first = pattern_rules;
    ix->last = last_pattern_rule;
    ix->count = num_pattern_rules;
  }
  return *ix;
}

// Whether a dependency name the search made up is certainly not there: not in the file
// table, not in its directory (as far as read), not along a search path. Only the
// caches are consulted, so "false" just means "look properly".
//
// While a search is being recorded for reuse (see search_memo), an answer that rests
// on the name's own characters rather than on the caches' summaries spoils the record.
struct search_recording {
  bool active = false;
  bool reusable = false;
};
search_recording recording;

//
// *presence (when given) is what the directory cache told of the name, so that the
// caller need not ask it again.
bool surely_missing(const std::string& name, const dep_record* pattern, bool without_directory,
                    name_presence* presence = nullptr) {
  // Whether the answer rests on summaries matters only to a record still reusable; the
  // caches are asked for it only then, as finding out may cost them work.
  const bool wanted = recording.active && recording.reusable;
  bool by_summary = false;
  name_presence p = directory_name_presence(name, wanted ? &by_summary : nullptr);
  if (presence) *presence = p;
  bool lacks = p == name_presence::absent;
  bool path_summary = false;
  bool missing;
  if (!vpath_surely_fails(name, &path_summary)) {
    missing = false;
  } else if (pattern->directory_missing && !without_directory) {
    missing = true;  // only a search path could find it
    by_summary = true;
  } else {
    bool table_by_summary = false;
    missing = lacks && !file_table_may_have(name, &table_by_summary);
    // The table's bits left it open: a shape that no name entered has settles it for
    // every name of the record's key.
    if (lacks && !missing && wanted && by_summary && path_summary && file_table_lacks_shape(name)) {
      missing = true;
      table_by_summary = true;
    }
    by_summary = by_summary && table_by_summary;
  }
  by_summary = by_summary && path_summary;
  if (recording.active && (!missing || !by_summary)) recording.reusable = false;
  return missing;
}

// Scratch space of one level of nested searches, reused from search to search.
struct search_buffers {
  std::vector<candidate> candidates;
  std::vector<found_dependency> found;
};

search_buffers& buffers_for(unsigned recursions) {
  static auto* levels = new std::vector<std::unique_ptr<search_buffers>>;
  while (levels->size() <= recursions) levels->push_back(std::make_unique<search_buffers>());
  return *(*levels)[recursions];
}

// Failed searches, for reuse by names that differ from an earlier one only in their
// digits. No target pattern holds a digit, so such names match the same rules at the
// same places; when every answer of the earlier search came from the caches' summaries
// (never from a name's digits) and the caches have not changed since, the search fails
// again in the same way, marking the same names (with the new digits) impossible.
// The trace of --debug needs the real search, so the record is used only without it.
//
// The marks form a tree, kept in the order the search met the names: each name was
// marked after a failed search for a rule to make it, whose own marks are its
// descendants. A name that is already impossible is rejected without that search.
struct impossible_mark {
  std::string prefix;  // text before the part taken from the parent's name
  std::size_t start = 0, length = 0;  // the part taken from the parent's name
  std::string suffix;
  std::size_t descendants = 0;  // the marks that follow it in its subtree
};
// The last characters the marked names can have, so that questions about other names
// need not wait for the marks (a mark ending in its parent's text could end in anything).
struct mark_endings {
  std::uint64_t bits[4] = {0, 0, 0, 0};
  bool any = false;
  void add(const impossible_mark& mark) {
    const std::string* end = !mark.suffix.empty() ? &mark.suffix : mark.length ? nullptr : &mark.prefix;
    if (!end || end->empty()) {
      any = true;
      return;
    }
    unsigned c = static_cast<unsigned char>(end->back());
    bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  void add(const mark_endings& other) {
    for (int i = 0; i < 4; ++i) bits[i] |= other.bits[i];
    any = any || other.any;
  }
  bool may_end(std::string_view name) const {
    if (any) return true;
    unsigned c = static_cast<unsigned char>(name.back());
    return (bits[c >> 6] >> (c & 63)) & 1;
  }
};

struct failed_search {
  std::uint64_t epoch = 0;
  unsigned long generation = 0;
  // Shared with the replays still pending, which a new record in its place leaves be.
  std::shared_ptr<const std::vector<impossible_mark>> marks;
  mark_endings endings;
  // Where its marks went: the place of each name's directory (directory_place_of) with
  // the shape of its last part. A replay marks names of the same places and shapes.
  std::vector<std::uint64_t> spots;
};
// The candidates of a name depend only on which target patterns match it where, so
// names that differ only in digits share them too (searches at the top level only:
// no rule is in use there).
struct candidate_list {
  unsigned long generation = 0;
  std::vector<candidate> candidates;  // after match-anything rules were dropped
};
struct search_memo {
  std::unordered_map<std::string, failed_search> failures;
  std::unordered_map<std::string, candidate_list> candidate_lists;
  std::vector<impossible_mark> marks;  // of the search being recorded
  std::vector<std::string> marked;     // the names it marked
};

// Replays wait until the directory cache is next asked about a name they may mark (of
// the same directory and shape; often never in a run with nothing to do): each keeps
// the searched record and the marks it reuses.
// A record's name changes only by file_rename, which makes pending marks first.
struct pending_replay {
  std::shared_ptr<const std::vector<impossible_mark>> marks;
  const file_record* file;
};
std::vector<pending_replay>& pending_replays() {
  static auto* p = new std::vector<pending_replay>;
  return *p;
}
mark_endings pending_endings;  // of every pending replay
shape_set pending_spots;       // the same
void make_pending_replays();

// The spot of a name: 0 when nothing is kept in its directory (no mark went there).
std::uint64_t spot_of(std::string_view name) {
  const void* place = directory_place_of(name);
  if (!place) return 0;
  std::size_t slash = name.rfind('/');
  std::uint64_t h = name_shape_hash(slash == std::string_view::npos ? name : name.substr(slash + 1),
                                    reinterpret_cast<std::uintptr_t>(place));
  return h ? h : 1;
}

bool pending_replays_may_name(std::string_view name) {
  if (!pending_endings.may_end(name)) return false;
  std::uint64_t spot = spot_of(name);
  return spot && pending_spots.contains(spot);
}

// Marks the subtree of marks[i] under the parent's name as the search would; returns
// the index after the subtree.
std::size_t replay_marks(const std::vector<impossible_mark>& marks, std::size_t i,
                         const std::string& parent) {
  const impossible_mark& mark = marks[i];
  std::string name = mark.prefix;
  name.append(parent, mark.start, mark.length);
  name.append(mark.suffix);
  std::size_t end = i + 1 + mark.descendants;
  // An impossible name is rejected without a search (marking a leaf again changes
  // nothing, so only names with descendants need the look).
  if (mark.descendants && file_is_impossible(name)) return end;
  for (std::size_t j = i + 1; j < end;) j = replay_marks(marks, j, name);
  file_mark_impossible(name);
  return end;
}

void make_pending_replays() {
  std::vector<pending_replay> replays;
  replays.swap(pending_replays());
  pending_endings = mark_endings();
  pending_spots = shape_set();
  for (const pending_replay& r : replays)
    for (std::size_t i = 0; i < r.marks->size();) i = replay_marks(*r.marks, i, r.file->name);
}

search_memo& memo() {
  static auto* m = new search_memo;
  return *m;
}

bool search_once(file_record* file, bool archive, unsigned depth, unsigned recursions,
                 const std::string* shape = nullptr);

bool has_parenthesis(const std::string& name) {
  return std::memchr(name.data(), '(', name.size()) || std::memchr(name.data(), ')', name.size());
}

}  // namespace

bool pattern_search(file_record* file, bool archive, unsigned depth, unsigned recursions) {
  // No target pattern ends in the name's last character and none is open-ended: no
  // rule can match, and the search would find nothing and leave nothing behind.
  const rule_index& ix = current_index();
  if (!debug && !archive && !file->name.empty()) {
    if (ix.open_ended.empty() &&
        ix.by_last_char[static_cast<unsigned char>(file->name.back())].empty())
      return false;
  }
  if (debug || archive || recursions > 0 || recording.active || !ix.digit_free ||
      !vpath_digit_free() || has_parenthesis(file->name))
    return search_once(file, archive, depth, recursions);

  // The key: the directory part as it is, the rest with every digit made 0.
  std::string key = file->name;
  std::size_t slash = key.rfind('/');
  for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < key.size(); ++i)
    if (key[i] >= '0' && key[i] <= '9') key[i] = '0';
  search_memo& m = memo();
  auto known = m.failures.find(key);
  if (known != m.failures.end() && known->second.epoch == name_state_epoch &&
      known->second.generation == pattern_rules_generation) {
    if (!known->second.marks->empty()) {
      pending_replays().push_back({known->second.marks, file});
      pending_endings.add(known->second.endings);
      for (std::uint64_t spot : known->second.spots) pending_spots.insert(spot);
      pending_impossible_marks = make_pending_replays;
      pending_marks_may_name = pending_replays_may_name;
    }
    return false;
  }

  recording.active = true;
  recording.reusable = true;
  m.marks.clear();
  m.marked.clear();
  bool found = search_once(file, archive, depth, recursions, &key);
  recording.active = false;
  if (!found && recording.reusable) {
    failed_search& f = m.failures[key];
    f.epoch = name_state_epoch;
    f.generation = pattern_rules_generation;
    f.marks = std::make_shared<const std::vector<impossible_mark>>(m.marks);
    f.endings = mark_endings();
    for (const impossible_mark& mark : *f.marks) f.endings.add(mark);
    f.spots.clear();
    for (const std::string& name : m.marked) {
      std::uint64_t spot = spot_of(name);  // never 0: the mark made the place
      if (std::find(f.spots.begin(), f.spots.end(), spot) == f.spots.end()) f.spots.push_back(spot);
    }
  }
  return found;
}

bool find_implicit_rule(file_record* file, unsigned depth) {
  if (debug) debug_line(depth, "Looking for an implicit rule for `%s'.\n", file->name.c_str());
  if (pattern_search(file, false, depth, 0)) return true;
  if (archive_name_is_member(file->name)) {
    if (debug)
      debug_line(depth, "Looking for archive-member implicit rule for `%s'.\n",
                 file->name.c_str());
    return pattern_search(file, true, depth, 0);
  }
  return false;
}

namespace {

// The state of one search for a rule to make `file`.
struct one_search {
  one_search(file_record* f, bool a, unsigned d, unsigned r, const std::string* sh)
      : file(f), archive(a), depth(d), recursions(r), shape(sh), buffers(buffers_for(r)) {}

  file_record* file;
  bool archive;
  unsigned depth;
  unsigned recursions;
  const std::string* shape;  // the name's digit-free form, when the candidates may be shared
  search_buffers& buffers;
  // The name to match; for the archive form, the member part "(...)". It stays a view
  // of the name the search began with: a nested search replaces its record's name when
  // it succeeds, so there the name is a copy; a search at the top level leaves it.
  std::string full_name_copy;
  std::string_view full_name;
  std::string_view name;
  // The directory part, up to and including the last "/".
  std::size_t dir_length = 0;
  bool has_directory = false;
  std::string_view directory;
  // The stem of the rule being tried, and where it lies in the name.
  std::string stem;
  std::size_t stem_start = 0, stem_length = 0;
};

void split_name(one_search& s) {
  if (s.recursions > 0) {
    s.full_name_copy = s.file->name;
    s.full_name = s.full_name_copy;
  } else {
    s.full_name = s.file->name;
  }
  s.name = s.full_name;
  if (s.archive) {
    std::size_t paren = s.name.find('(');
    if (paren != std::string_view::npos) s.name = s.name.substr(paren);
  }
  if (!s.archive && !archive_name_is_member(s.full_name)) {
    std::size_t slash = s.name.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < s.name.size()) {
      s.has_directory = true;
      s.dir_length = slash + 1;
    }
  }
  s.directory = s.name.substr(0, s.dir_length);
}

// The rules whose target patterns match the name, in list order, into the buffers;
// match-anything rules are dropped when a more specific one matched.
void collect_candidates(one_search& s) {
  std::vector<candidate>& candidates = s.buffers.candidates;
  candidates.clear();
  bool specific_rule_matched = false;
  candidate_list* known = nullptr;
  if (s.shape) {
    auto it = memo().candidate_lists.find(*s.shape);
    if (it != memo().candidate_lists.end() && it->second.generation == pattern_rules_generation)
      known = &it->second;
  }
  if (known) {
    candidates = known->candidates;
    return;
  }
  auto consider = [&](pattern_rule* rule, std::size_t i, bool match_anything, bool has_slash) {
    if (s.recursions > 0 && match_anything && !rule->terminal) return;
    bool without_directory = s.has_directory && !has_slash;
    std::size_t stem_start, stem_length;
    if (!stem_of(s.name, rule, i, without_directory, s.dir_length, &stem_start, &stem_length))
      return;
    if (!match_anything) specific_rule_matched = true;
    // Rules made from single suffixes keep match-anything rules away and nothing more.
    if (!rule->dependencies && !rule->commands) return;
    candidates.push_back({rule, i, without_directory});
  };
  if (debug) {
    for (pattern_rule* rule = pattern_rules; rule; rule = rule->next) {
      // Rules with dependencies but no commands only cancel others.
      if (rule->dependencies && !rule->commands) continue;
      if (rule->in_use) {
        debug_line(s.depth, "Avoiding implicit rule recursion.\n");
        continue;
      }
      for (std::size_t i = 0; i < rule->targets.size(); ++i) {
        const std::string& target = rule->targets[i];
        consider(rule, i, is_match_anything(target), target.find('/') != std::string::npos);
      }
    }
  } else if (!s.name.empty()) {
    // Only the targets that can match the name's end, merged back into list order.
    const rule_index& ix = current_index();
    const std::vector<indexed_target>& a = ix.by_last_char[static_cast<unsigned char>(s.name.back())];
    const std::vector<indexed_target>& b = ix.open_ended;
    std::size_t ia = 0, ib = 0;
    while (ia < a.size() || ib < b.size()) {
      const indexed_target& t =
          ib == b.size() || (ia < a.size() && a[ia].order < b[ib].order) ? a[ia++] : b[ib++];
      pattern_rule* rule = t.rule;
      if ((rule->dependencies && !rule->commands) || rule->in_use) continue;
      consider(rule, t.index, t.match_anything, t.has_slash);
    }
  }

  if (specific_rule_matched)
    for (candidate& c : candidates)
      if (!c.rule->terminal && has_match_anything_target(c.rule)) c.dropped = true;
  if (s.shape) {
    candidate_list& list = memo().candidate_lists[*s.shape];
    list.generation = pattern_rules_generation;
    list.candidates = candidates;
  }
}

// The dependency `dep` of candidate c, not there and with no rule found for it: marked
// impossible, and the mark recorded (as made from the stem) for the search's reuse.
void mark_impossible(one_search& s, const candidate& c, const found_dependency& dep,
                     const std::string& pattern, std::size_t percent, std::size_t mark_at) {
  file_mark_impossible(dep.name);
  if (!recording.active) return;
  memo().marked.push_back(dep.name);
  impossible_mark& mark = memo().marks[mark_at];
  if (percent == std::string::npos) {
    mark.prefix = dep.name;
  } else {
    if (c.without_directory) mark.prefix.assign(s.directory);
    mark.prefix.append(pattern, 0, percent);
    mark.start = s.stem_start;
    mark.length = s.stem_length;
    mark.suffix.assign(pattern, percent + 1, std::string::npos);
  }
  mark.descendants = memo().marks.size() - mark_at - 1;
}

// Looks for the dependency d of candidate c (pattern d names it with the stem put in):
// true, with it added to the buffers' found list, when it is there, is found along a
// search path or (in the pass that allows them) can be made as an intermediate file.
bool find_dependency(one_search& s, candidate& c, const dep_record* d, bool intermediates_allowed) {
  const std::string& pattern = d->dep_name();
  std::size_t percent = pattern.find('%');
  const char* kind = percent == std::string::npos ? "rule" : "implicit";
  found_dependency dep;
  dep.order_only = d->order_only;
  // A "/" after the stem puts digits of the name into a directory part: the names
  // made from this one, the directories asked about and the marks then differ from
  // another name's in more than the digits of their last parts, which a search kept
  // for reuse could not give.
  if (recording.active && percent != std::string::npos &&
      pattern.find('/', percent + 1) != std::string::npos)
    recording.reusable = false;
  if (percent == std::string::npos) {
    dep.name = pattern;
  } else {
    if (c.without_directory) dep.name.assign(s.directory);
    dep.name.append(pattern, 0, percent);
    dep.name += s.stem;
    dep.name.append(pattern, percent + 1, std::string::npos);
  }
  // Before intermediates are allowed, a name shown absent by the caches fails
  // the rule whether or not it is marked impossible: the mark is looked at in
  // the second pass, which tries the rule again.
  const bool checked = !debug && !intermediates_allowed;
  // What the directory cache told a check of the name: a name it lists is neither
  // impossible nor missing (no mark is made before the name is used).
  name_presence presence = name_presence::unknown;
  if (checked && surely_missing(dep.name, d, c.without_directory, &presence)) return false;
  if (presence != name_presence::present && file_is_impossible(dep.name)) {
    // Marked by this very search, the mark comes again with the search; any
    // other mark is the name's own.
    if (recording.active && std::find(memo().marked.begin(), memo().marked.end(), dep.name) ==
                                memo().marked.end())
      recording.reusable = false;
    if (debug)
      debug_line(s.depth, "Rejecting impossible %s dependency `%s'.\n", kind, dep.name.c_str());
    c.dropped = true;
    return false;
  }
  if (debug) debug_line(s.depth, "Trying %s dependency `%s'.\n", kind, dep.name.c_str());
  std::vector<found_dependency>& found = s.buffers.found;
  // A name checked above is not missing: the impossible-mark test in between asks the
  // caches only what the check asked them (the marks for the name were made then).
  bool missing = !checked && !debug && surely_missing(dep.name, d, c.without_directory, &presence);
  if (!missing && (!d->directory_missing || c.without_directory) &&
      (presence == name_presence::present || file_lookup(dep.name) ||
       (presence != name_presence::absent && file_exists(dep.name)))) {
    found.push_back(std::move(dep));
    return true;
  }
  std::string searched = dep.name;
  file_time searched_time = time_not_looked_up;
  if (!missing && vpath_search(searched, &searched_time)) {
    if (debug) debug_line(s.depth, "Found dependency as `%s'.\n", searched.c_str());
    dep.name = std::move(searched);
    dep.time = searched_time;
    found.push_back(std::move(dep));
    return true;
  }
  if (!intermediates_allowed) return false;
  if (debug)
    debug_line(s.depth, "Looking for a rule with %s file `%s'.\n", "intermediate",
               dep.name.c_str());
  file_record trial;  // kept only when a rule is found for it
  trial.name = dep.name;
  std::size_t mark_at = memo().marks.size();  // where this name's mark goes
  if (recording.active) memo().marks.emplace_back();
  if (pattern_search(&trial, false, s.depth + 1, s.recursions + 1)) {
    recording.reusable = false;
    file_record* scratch = new file_record(std::move(trial));
    dep.intermediate_pattern = scratch->name;
    scratch->name = dep.name;
    dep.intermediate = scratch;
    found.push_back(std::move(dep));
    return true;
  }
  free_dep_chain(trial.dependencies);
  free_dep_chain(trial.also_makes);
  mark_impossible(s, c, dep, pattern, percent, mark_at);
  return false;
}

// The first candidate whose dependencies are all found, trying them first without
// intermediate files, then with them; the buffers' found list then holds what was
// found for it.
candidate* choose_candidate(one_search& s) {
  std::vector<found_dependency>& found = s.buffers.found;
  found.clear();
  for (int pass = 0; pass < 2; ++pass) {
    bool intermediates_allowed = pass == 1;
    for (candidate& c : s.buffers.candidates) {
      if (c.dropped) continue;
      pattern_rule* rule = c.rule;
      if (intermediates_allowed && rule->terminal) continue;
      rule->in_use = true;
      s.stem_start = 0;
      s.stem_length = 0;
      stem_of(s.name, rule, c.target, c.without_directory, s.dir_length, &s.stem_start,
              &s.stem_length);
      s.stem.assign(s.name.substr(s.stem_start, s.stem_length));
      if (debug)
        debug_line(s.depth, "Trying pattern rule with stem `%.*s'.\n",
                   static_cast<int>(s.stem.size()), s.stem.c_str());
      bool all_found = true;
      for (dep_record* d = rule->dependencies; d; d = d->next) {
        if (!find_dependency(s, c, d, intermediates_allowed)) {
          all_found = false;
          break;
        }
      }
      rule->in_use = false;
      if (all_found) return &c;
      free_found(found);
    }
  }
  return nullptr;
}

// An intermediate file found for the chosen rule enters the file table with the rule
// found for it.
void enter_intermediate(found_dependency& dep) {
  file_record* scratch = dep.intermediate;
  file_record* imf = lookup_or_enter(dep.name);
  imf->dependencies = scratch->dependencies;
  imf->commands = scratch->commands;
  imf->stem = scratch->stem;
  scratch->dependencies = nullptr;
  if (file_record* p = file_lookup(dep.intermediate_pattern); p && p->precious)
    imf->precious = true;
  imf->intermediate = true;
  imf->implicit_searched = true;
  for (dep_record* d = imf->dependencies; d; d = d->next) {
    if (!d->file) {
      d->file = lookup_or_enter(d->name);
      d->name.clear();
    }
    // A dependency of a terminal rule is not searched for implicitly.
    if (d->terminal_dependency) d->file->implicit_searched = true;
    d->terminal_dependency = false;
  }
  free_scratch(scratch);
  dep.intermediate = nullptr;
}

// The chosen rule's dependencies, stem and commands given to the file, and its other
// targets made its also_makes.
void apply_rule(one_search& s, const candidate& chosen) {
  file_record* file = s.file;
  pattern_rule* rule = chosen.rule;
  bool nested = s.recursions > 0;
  // The caller uses the matching target pattern as the intermediate's pattern.
  if (nested) file->name = rule->targets[chosen.target];

  std::vector<found_dependency>& found = s.buffers.found;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    found_dependency& dep = *it;
    bool is_intermediate = dep.intermediate != nullptr;
    if (is_intermediate) enter_intermediate(dep);
    dep_record* d;
    if (nested) {
      d = new_dep(std::move(dep.name));
    } else {
      d = new_dep(std::string(), file_lookup_or_enter(std::move(dep.name)));
      file_record* df = d->file;
      if (dep.time != time_not_looked_up && df->last_modified == time_not_looked_up &&
          !df->double_colon_head && !df->merged_into && !archive_name_is_member(df->name))
        df->last_modified = dep.time;
    }
    d->order_only = dep.order_only;
    if (rule->terminal && !is_intermediate) {
      if (nested)
        d->terminal_dependency = true;
      else
        d->file->implicit_searched = true;
    }
    d->next = file->dependencies;
    file->dependencies = d;
  }

  file->stem = chosen.without_directory ? std::string(s.directory) + s.stem : s.stem;
  file->commands = rule->commands;

  if (rule->targets.size() > 1) {
    for (std::size_t i = 0; i < rule->targets.size(); ++i) {
      if (i == chosen.target) continue;
      const std::string& t = rule->targets[i];
      std::size_t suffix = rule->target_suffixes[i];
      std::string also = t.substr(0, suffix - 1) + s.stem + t.substr(suffix);
      dep_record* d = new_dep(std::string(), lookup_or_enter(also));
      d->next = file->also_makes;
      file->also_makes = d;
    }
  }
}

bool search_once(file_record* file, bool archive, unsigned depth, unsigned recursions,
                 const std::string* shape) {
  one_search s(file, archive, depth, recursions, shape);
  split_name(s);
  collect_candidates(s);
  candidate* chosen = choose_candidate(s);
  if (!chosen) return false;
  apply_rule(s, *chosen);
  return true;
}

}  // namespace

}  // namespace mk

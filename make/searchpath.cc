#include "make/searchpath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "make/dircache.h"
#include "make/expand.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/prefetch.h"
#include "make/switches.h"

namespace mk {

namespace {

struct vpath_entry {
  vpath_entry* next = nullptr;
  std::string pattern;                          // quoting backslashes removed
  std::size_t percent = std::string::npos;      // position of its %, or npos
  std::vector<const std::string*> directories;  // the directory cache's copies
  std::size_t max_directory_length = 0;
};

vpath_entry* vpath_list = nullptr;
vpath_entry* general_path = nullptr;
// Whether no vpath pattern holds a digit, asked at every implicit search: kept until
// the paths change.
bool digit_free_known = false;
bool digit_free = true;

vpath_entry* make_entry(const char* pattern, const char* text) {
  auto* entry = new vpath_entry;
  std::string copy(pattern);
  char* percent = find_percent(copy.data());
  entry->percent = percent ? static_cast<std::size_t>(percent - copy.data()) : std::string::npos;
  copy.resize(std::strlen(copy.c_str()));
  entry->pattern = std::move(copy);

  auto separator = [](char c) { return c == ':' || c == ' ' || c == '\t'; };
  const char* p = text;
  while (*p) {
    while (*p && separator(*p)) ++p;
    const char* start = p;
    while (*p && !separator(*p)) ++p;
    std::string_view dir(start, static_cast<std::size_t>(p - start));
    if (dir.empty()) break;
    if (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (dir.size() <= 1 && dir[0] == '.') continue;  // "." or "./": the names themselves
    if (!directory_file_exists(dir, "")) continue;
    const std::string& name = directory_canonical_name(dir);
    entry->directories.push_back(&name);
    if (name.size() > entry->max_directory_length) entry->max_directory_length = name.size();
  }
  if (entry->directories.empty()) {
    delete entry;
    return nullptr;
  }
  return entry;
}

bool entry_matches(const vpath_entry* entry, const std::string& name) {
  if (entry->percent == std::string::npos) return entry->pattern == name;
  std::string_view pattern(entry->pattern);
  return matches_around_percent(name, pattern.substr(0, entry->percent),
                                pattern.substr(entry->percent + 1));
}

// A name split for a search along the paths: its directory part (if any) and file part.
struct search_name {
  bool has_directory = false;
  std::string_view dir_part, file_part;
  explicit search_name(const std::string& name) : file_part(name) {
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      has_directory = true;
      dir_part = std::string_view(name).substr(0, slash);
      file_part = std::string_view(name).substr(slash + 1);
    }
  }
};

// The candidate for the name in one search directory; returns where its file part starts.
// It is written in place at one resize: the candidate is made for every name that
// the search along the paths is asked about.
std::size_t make_candidate(std::string& candidate, const std::string& directory, const search_name& n) {
  std::size_t head = directory.size() + (n.has_directory ? 1 + n.dir_part.size() : 0);
  char last = n.has_directory ? (n.dir_part.empty() ? '/' : n.dir_part.back())
                              : (directory.empty() ? '\0' : directory.back());
  bool ends_in_slash = last == '/';
  std::size_t file_start = head + (ends_in_slash ? 0 : 1);
  candidate.resize(file_start + n.file_part.size());
  char* out = candidate.data();
  std::memcpy(out, directory.data(), directory.size());
  out += directory.size();
  if (n.has_directory) {
    *out++ = '/';
    std::memcpy(out, n.dir_part.data(), n.dir_part.size());
    out += n.dir_part.size();
  }
  if (!ends_in_slash) *out++ = '/';
  std::memcpy(out, n.file_part.data(), n.file_part.size());
  return file_start;
}

// Tries the entry's directories for the name (split into directory and file parts).
// The candidates are built in one buffer kept between searches.
bool search_entry(const vpath_entry* entry, std::string& name, const search_name& split,
                  platform::file_time* time) {
  std::string_view file_part = split.file_part;
  static std::string candidate;
  int not_target = -1;  // whether the name is not a target, asked once a candidate is known
  for (const std::string* d : entry->directories) {
    std::size_t file_start = make_candidate(candidate, *d, split);

    file_record* known = file_lookup(candidate);
    if (known) {
      if (not_target < 0) {
        file_record* searched = file_lookup(name);
        not_target = !searched || !searched->is_target;
      }
      if (not_target || known->is_target) {
        if (time) *time = time_not_looked_up;
        name = candidate;
        return true;
      }
    }
    // The candidate's directory: what precedes the file part, without its last "/".
    std::string_view directory(candidate.data(), file_start > 1 ? file_start - 1 : file_start);
    if (!directory_file_exists(directory, file_part)) continue;
    platform::file_time t = mtime_prefetched(std::string_view(candidate));
    if (t == time_not_looked_up) t = current_host().modification_time(candidate.c_str());
    if (t == time_missing) continue;
    if (time) *time = t;
    name = candidate;
    return true;
  }
  return false;
}

void print_directories_of(const vpath_entry* entry) {
  for (std::size_t i = 0; i < entry->directories.size(); ++i)
    std::printf("%s%c", entry->directories[i]->c_str(),
                i + 1 < entry->directories.size() ? ':' : '\n');
}

}  // namespace

std::vector<const std::string*> vpath_directories() {
  std::vector<const std::string*> out;
  auto add_of = [&](const vpath_entry* e) {
    for (const std::string* d : e->directories)
      if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  };
  for (const vpath_entry* e = vpath_list; e; e = e->next) add_of(e);
  if (general_path) add_of(general_path);
  return out;
}

void vpath_define(const char* pattern, const char* directories) {
  ++name_state_epoch;  // what a search along the paths finds may change
  digit_free_known = false;
  if (!directories) {
    std::string wanted;
    std::size_t percent = std::string::npos;
    if (pattern) {
      wanted = pattern;
      char* pc = find_percent(wanted.data());
      if (pc) percent = static_cast<std::size_t>(pc - wanted.data());
      wanted.resize(std::strlen(wanted.c_str()));
    }
    vpath_entry** link = &vpath_list;
    while (*link) {
      vpath_entry* e = *link;
      if (!pattern || (e->pattern == wanted && e->percent == percent)) {
        *link = e->next;
        delete e;
      } else {
        link = &e->next;
      }
    }
    return;
  }
  vpath_entry* entry = make_entry(pattern ? pattern : "%", directories);
  if (!entry) return;
  entry->next = vpath_list;
  vpath_list = entry;
}

void vpath_build() {
  ++name_state_epoch;
  digit_free_known = false;
  vpath_entry* reversed = nullptr;
  while (vpath_list) {
    vpath_entry* e = vpath_list;
    vpath_list = e->next;
    e->next = reversed;
    reversed = e;
  }
  vpath_list = reversed;

  int saved = warn_undefined_variables;
  warn_undefined_variables = 0;
  char* text = expand_allocated("$(strip $(VPATH))", nullptr);
  warn_undefined_variables = saved;
  if (*text) general_path = make_entry("%", text);
  std::free(text);
}

bool vpath_search(std::string& name, platform::file_time* time) {
  if (name.empty() || name[0] == '/') return false;
  if (!vpath_list && !general_path) return false;
  // The split views the name, which a search changes only when it succeeds.
  search_name split(name);
  for (const vpath_entry* e = vpath_list; e; e = e->next)
    if (entry_matches(e, name) && search_entry(e, name, split, time)) return true;
  return general_path && search_entry(general_path, name, split, time);
}

bool vpath_digit_free() {
  if (!digit_free_known) {
    digit_free = true;
    for (const vpath_entry* e = vpath_list; e; e = e->next)
      for (char c : e->pattern)
        if (c >= '0' && c <= '9') digit_free = false;
    digit_free_known = true;
  }
  return digit_free;
}

bool vpath_surely_fails(const std::string& name, bool* by_summary) {
  *by_summary = true;
  if (name.empty() || name[0] == '/') return true;
  if (!vpath_list && !general_path) return true;
  // The candidates of search_entry, in its order, each shown absent by the summaries.
  search_name split(name);
  static std::string candidate;
  auto entry_fails = [&](const vpath_entry* entry) {
    for (const std::string* d : entry->directories) {
      make_candidate(candidate, *d, split);
      bool table_summary = false, directory_summary = false;
      if (file_table_may_have(candidate, &table_summary)) return false;
      if (!directory_surely_lacks(candidate, &directory_summary)) return false;
      *by_summary = *by_summary && table_summary && directory_summary;
    }
    return true;
  };
  for (const vpath_entry* e = vpath_list; e; e = e->next)
    if (entry_matches(e, name) && !entry_fails(e)) return false;
  return !general_path || entry_fails(general_path);
}

void print_vpath() {
  std::fputs("\n# VPATH Search Paths\n\n", stdout);
  unsigned count = 0;
  for (const vpath_entry* e = vpath_list; e; e = e->next) {
    ++count;
    std::printf("vpath %s ", e->pattern.c_str());
    print_directories_of(e);
  }
  if (count == 0) std::fputs("# No `vpath' search paths.\n", stdout);
  else std::printf("\n# %u `vpath' search paths.\n", count);
  if (!general_path) {
    std::fputs("\n# No general (`VPATH' variable) search path.\n", stdout);
  } else {
    std::fputs("\n# General (`VPATH' variable) search path:\n# ", stdout);
    print_directories_of(general_path);
  }
}

void vpath_reset() {
  vpath_define(nullptr, nullptr);
  delete general_path;
  general_path = nullptr;
}

}  // namespace mk

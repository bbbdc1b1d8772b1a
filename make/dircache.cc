#include "make/dircache.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "make/archive.h"
#include "make/filetable.h"
#include "platform/dirscan.h"

namespace mk {

namespace {

// The sizes the listing's hash order is reckoned with.
constexpr unsigned directory_buckets = 199;
// A tenth open stream is read to its end at once.
constexpr unsigned max_open_directories = 10;

struct view_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A name of a directory: found there, marked impossible, or both.
struct directory_entry {
  bool found = false;
  bool impossible = false;
};

// One physical directory, shared by every name that leads to it.
struct directory_contents {
  platform::file_identity identity;
  bool has_files = false;  // false: the directory could not be opened
  std::unordered_map<std::string, directory_entry, view_hash, std::equal_to<>> files;
  platform::directory_stream* stream = nullptr;  // open until read to its end
  unsigned found_count = 0;
  unsigned impossible_count = 0;
};

struct directory_record {
  std::string name;
  directory_contents* contents = nullptr;  // null: its status could not be read
  std::uint64_t sequence = 0;
};

struct identity_hash {
  std::size_t operator()(const platform::file_identity& id) const {
    return std::hash<std::uint64_t>{}(id.device * 0x9e3779b97f4a7c15ULL ^ id.inode);
  }
};
struct identity_equal {
  bool operator()(const platform::file_identity& a, const platform::file_identity& b) const {
    return a.device == b.device && a.inode == b.inode;
  }
};

// The tables live for the whole run and are never destroyed, so nothing they hold is
// ever freed, not even at exit.
auto& directories =
    *new std::unordered_map<std::string, directory_record*, view_hash, std::equal_to<>>;
auto& contents_table = *new std::unordered_map<platform::file_identity, directory_contents*,
                                               identity_hash, identity_equal>;
// Records forgotten by directory_cache_reset, kept so their names stay valid.
auto& retired_directories = *new std::vector<directory_record*>;
unsigned open_directory_count = 0;
std::uint64_t next_sequence = 0;

// Records a name read from the directory (it may already be marked impossible).
void add_found(directory_contents* c, std::string_view name) {
  directory_entry& e = c->files.try_emplace(std::string(name)).first->second;
  if (!e.found) {
    e.found = true;
    ++c->found_count;
  }
}

void close_stream(directory_contents* c) {
  platform::close_directory(c->stream);
  c->stream = nullptr;
  --open_directory_count;
}

// Reads the rest of the directory; stops early (stream left open) at `wanted` when given.
bool read_until(directory_contents* c, const std::string_view* wanted) {
  const char* name;
  std::uint64_t inode;
  while (c->stream) {
    if (!platform::read_directory(c->stream, &name, &inode)) {
      close_stream(c);
      break;
    }
    if (inode == 0) continue;
    add_found(c, name);
    if (wanted && *wanted == name) return true;
  }
  return false;
}

directory_record* directory_find(std::string_view name) {
  auto it = directories.find(name);
  if (it != directories.end()) return it->second;
  auto* dir = new directory_record;
  dir->name = std::string(name);
  dir->sequence = next_sequence++;
  directories.emplace(dir->name, dir);

  platform::file_identity id;
  if (!platform::file_identity_of(dir->name.c_str(), &id)) return dir;
  auto found = contents_table.find(id);
  if (found != contents_table.end()) {
    dir->contents = found->second;
    return dir;
  }
  auto* c = new directory_contents;
  c->identity = id;
  contents_table.emplace(id, c);
  dir->contents = c;
  c->stream = platform::open_directory(dir->name.c_str());
  if (c->stream) {
    c->has_files = true;
    if (++open_directory_count >= max_open_directories) read_until(c, nullptr);
  }
  return dir;
}

bool directory_contents_has(directory_contents* c, std::string_view name) {
  if (!c || !c->has_files) return false;
  if (name.empty()) return true;
  auto it = c->files.find(name);
  if (it != c->files.end()) return !it->second.impossible;
  return read_until(c, &name);
}

// Splits a name at its last "/": "." without one, "/" for a name directly under the root.
void split_name(std::string_view name, std::string_view* dir, std::string_view* file) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    *dir = ".";
    *file = name;
  } else {
    *dir = slash == 0 ? std::string_view("/") : name.substr(0, slash);
    *file = name.substr(slash + 1);
  }
}

// The matcher's cursor over a fully read directory.
struct glob_cursor {
  directory_contents* contents;
  decltype(directory_contents::files)::const_iterator next;
};

void* glob_open(const char* name) {
  directory_record* dir = directory_find(name);
  directory_contents* c = dir->contents;
  if (!c || !c->has_files) return nullptr;
  read_until(c, nullptr);
  return new glob_cursor{c, c->files.cbegin()};
}

const char* glob_read(void* p) {
  auto* cursor = static_cast<glob_cursor*>(p);
  while (cursor->next != cursor->contents->files.cend()) {
    auto it = cursor->next++;
    if (it->second.found && !it->second.impossible) return it->first.c_str();
  }
  return nullptr;
}

void glob_close(void* p) { delete static_cast<glob_cursor*>(p); }

void print_count(unsigned n, const char* zero) {
  if (n == 0) std::fputs(zero, stdout);
  else std::printf("%u", n);
}

}  // namespace

bool file_exists(std::string_view name) {
  if (archive_name_is_member(name)) return archive_member_date(name) != time_missing;
  std::string_view dir, file;
  split_name(name, &dir, &file);
  return directory_contents_has(directory_find(dir)->contents, file);
}

bool directory_file_exists(std::string_view directory, std::string_view file) {
  return directory_contents_has(directory_find(directory)->contents, file);
}

void file_mark_impossible(std::string_view name) {
  std::string_view dir_name, file;
  split_name(name, &dir_name, &file);
  directory_record* dir = directory_find(dir_name);
  if (!dir->contents) dir->contents = new directory_contents;  // device and inode 0
  directory_contents* c = dir->contents;
  c->has_files = true;
  directory_entry& e = c->files.try_emplace(std::string(file)).first->second;
  if (!e.impossible) {
    e.impossible = true;
    ++c->impossible_count;
  }
}

bool file_is_impossible(std::string_view name) {
  std::string_view dir_name, file;
  split_name(name, &dir_name, &file);
  directory_contents* c = directory_find(dir_name)->contents;
  if (!c || !c->has_files) return false;
  auto it = c->files.find(file);
  return it != c->files.end() && it->second.impossible;
}

const std::string& directory_canonical_name(std::string_view directory) {
  return directory_find(directory)->name;
}

void dir_setup_glob() { platform::set_wildcard_directory_operations({glob_open, glob_read, glob_close}); }

int dir_glob(const char* pattern, int flags, glob_t* result) {
  return platform::wildcard_glob(pattern, flags, nullptr, result);
}

void directory_cache_reset() {
  for (auto& [id, c] : contents_table)
    if (c->stream) close_stream(c);
  for (auto& [name, dir] : directories) retired_directories.push_back(dir);
  directories.clear();
  contents_table.clear();
}

void print_directories() {
  std::fputs("\n# Directories\n\n", stdout);
  // Hash order: by bucket, the newest record of a bucket first.
  std::vector<std::pair<unsigned, directory_record*>> order;
  order.reserve(directories.size());
  for (auto& [name, dir] : directories) order.emplace_back(name_hash(name) % directory_buckets, dir);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->sequence > b.second->sequence;
  });
  unsigned files = 0, impossible = 0;
  for (auto& [bucket, dir] : order) {
    directory_contents* c = dir->contents;
    if (!c) {
      std::printf("# %s: could not be stat'd.\n", dir->name.c_str());
      continue;
    }
    unsigned long long device = c->identity.device, inode = c->identity.inode;
    if (!c->has_files) {
      std::printf("# %s (device %llu, inode %llu): could not be opened.\n", dir->name.c_str(),
                  device, inode);
      continue;
    }
    std::printf("# %s (device %llu, inode %llu): ", dir->name.c_str(), device, inode);
    print_count(c->found_count, "No");
    std::fputs(" files, ", stdout);
    print_count(c->impossible_count, "no");
    std::fputs(" impossibilities", stdout);
    std::fputs(c->stream ? " so far.\n" : ".\n", stdout);
    files += c->found_count;
    impossible += c->impossible_count;
  }
  std::fputs("\n# ", stdout);
  print_count(files, "No");
  std::fputs(" files, ", stdout);
  print_count(impossible, "no");
  std::printf(" impossibilities in %u directories.\n", static_cast<unsigned>(directories.size()));
}

}  // namespace mk

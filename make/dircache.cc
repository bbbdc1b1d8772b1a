#include "make/dircache.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "make/archive.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/prefetch.h"
#include "platform/dirscan.h"

namespace mk {

void (*pending_impossible_marks)() = nullptr;
bool (*pending_marks_may_name)(std::string_view name) = nullptr;

namespace {

// The marks held back elsewhere, made before the cache answers anything.
inline void make_pending_marks() {
  if (void (*make)() = pending_impossible_marks) {
    pending_impossible_marks = nullptr;
    make();
  }
}

// The same before a question about one name. A mark changes only its own name's entry
// (and may make contents for a directory that had none, which no answer about another
// name of that directory can tell), so marks that cannot include the name may wait.
// Questions about a directory as a whole make every mark.
inline void make_pending_marks(std::string_view name) {
  if (!pending_impossible_marks) return;
  if (!name.empty() && name.back() != '/' && pending_marks_may_name && !pending_marks_may_name(name))
    return;
  make_pending_marks();
}

// The sizes the listing's hash order is reckoned with.
constexpr unsigned directory_buckets = 199;
// A tenth open stream is read to its end at once.
constexpr unsigned max_open_directories = 10;

struct view_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A name of a directory: found there, marked impossible, or both. Each name lives in
// the cache's arena for the whole run as one flags byte, the name and a NUL.
constexpr unsigned char entry_found = 1;
constexpr unsigned char entry_impossible = 2;

// The arena: blocks that never move, addressed by 32-bit references (block number in
// the high bits, offset in the low ones).
constexpr unsigned arena_offset_bits = 20;
constexpr std::size_t arena_block_size = std::size_t{1} << arena_offset_bits;

std::vector<unsigned char*>& arena_blocks() {
  static auto* blocks = new std::vector<unsigned char*>;
  return *blocks;
}
std::size_t arena_used = arena_block_size;  // in the last block

std::uint32_t arena_store(std::string_view name) {
  std::size_t need = name.size() + 2;
  std::vector<unsigned char*>& blocks = arena_blocks();
  if (need > arena_block_size - arena_used) {
    std::size_t size = need > arena_block_size ? need : arena_block_size;
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    if (!block) std::abort();
    blocks.push_back(block);
    arena_used = 0;
  }
  unsigned char* at = blocks.back() + arena_used;
  at[0] = 0;
  std::memcpy(at + 1, name.data(), name.size());
  at[1 + name.size()] = '\0';
  std::uint32_t ref = static_cast<std::uint32_t>((blocks.size() - 1) << arena_offset_bits | arena_used);
  // A name longer than a block fills a block of its own.
  arena_used = need > arena_block_size ? arena_block_size : arena_used + need;
  return ref;
}

unsigned char* arena_at(std::uint32_t ref) {
  return arena_blocks()[ref >> arena_offset_bits] + (ref & (arena_block_size - 1));
}

const char* entry_name(const unsigned char* entry) { return reinterpret_cast<const char*>(entry + 1); }

std::uint32_t entry_hash(std::string_view name) { return table_hash(name); }

// The names of one directory (slot values are arena references plus one). Entries are
// the flags bytes.
class entry_table {
 public:
  unsigned char* find(std::string_view name) const { return find(name, entry_hash(name)); }
  unsigned char* insert(std::string_view name) {
    std::uint32_t h = entry_hash(name);
    if (unsigned char* e = find(name, h)) return e;
    std::uint32_t ref = arena_store(name);
    slots_.insert(h, ref + 1);
    return arena_at(ref);
  }
  // Slot order, which is how the wildcard matcher is fed the names.
  std::size_t capacity() const { return slots_.capacity(); }
  unsigned char* entry(std::size_t i) const {
    std::uint32_t v = slots_.value_at(i);
    return v ? arena_at(v - 1) : nullptr;
  }

 private:
  unsigned char* find(std::string_view name, std::uint32_t h) const {
    std::uint32_t v = slots_.find(h, [&](std::uint32_t value) {
      const char* text = entry_name(arena_at(value - 1));
      // strncmp stops at the stored name's end, so a shorter one is never overread.
      return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '\0';
    });
    return v ? arena_at(v - 1) : nullptr;
  }
  hashed_slots slots_{16};
};

// One physical directory, shared by every name that leads to it.
struct directory_contents {
  platform::file_identity identity;
  bool has_files = false;  // false: the directory could not be opened
  entry_table files;
  // One bit per pair of last two characters of the names found, so that a name can be
  // shown absent without a table probe once the directory has been read to its end.
  std::uint64_t endings[4] = {0, 0, 0, 0};
  std::uint64_t beginnings[4] = {0, 0, 0, 0};  // the same for the first two characters
  platform::directory_stream* stream = nullptr;  // open until read to its end
  // The name it was first found by, until the first read asks whether it was listed
  // ahead (then null).
  const std::string* listed_as = nullptr;
  unsigned found_count = 0;
  unsigned impossible_count = 0;
  // The shapes of the names found (see name_shape_hash), made once the questions about
  // names with digits that the bits above left open would have paid for them (one in
  // 1024 names found).
  shape_set* shapes = nullptr;
  unsigned open_questions = 0;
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

unsigned ending_bit(std::string_view name) {
  unsigned last = static_cast<unsigned char>(name.back());
  unsigned before = name.size() > 1 ? static_cast<unsigned char>(name[name.size() - 2]) : 0;
  return (last * 31 + before * 7) & 255;
}

unsigned beginning_bit(std::string_view name) {
  unsigned first = static_cast<unsigned char>(name[0]);
  unsigned second = name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0;
  return (first * 31 + second * 7) & 255;
}

bool test_bit(const std::uint64_t* bits, unsigned bit) { return (bits[bit >> 6] >> (bit & 63)) & 1; }

// Sets a bit; true when it was not set before.
bool set_bit(std::uint64_t* bits, unsigned bit) {
  std::uint64_t mask = std::uint64_t{1} << (bit & 63);
  if (bits[bit >> 6] & mask) return false;
  bits[bit >> 6] |= mask;
  return true;
}

// Records a name read from the directory (it may already be marked impossible).
void add_found(directory_contents* c, std::string_view name) {
  unsigned char& e = *c->files.insert(name);
  if (!(e & entry_found)) {
    e |= entry_found;
    ++c->found_count;
    bool changed = set_bit(c->endings, ending_bit(name));
    changed |= set_bit(c->beginnings, beginning_bit(name));
    if (c->shapes) changed |= c->shapes->insert(name_shape_hash(name));
    if (changed) ++name_state_epoch;
  }
}

void close_stream(directory_contents* c) {
  ++name_state_epoch;
  current_host().close_directory(c->stream);
  c->stream = nullptr;
  --open_directory_count;
}

// Takes the names of a directory listed ahead, if it was: it is then read to its end.
bool take_listed_ahead(directory_contents* c, const std::string_view* wanted, bool* found) {
  const std::string* as = c->listed_as;
  c->listed_as = nullptr;
  std::string names;
  if (!directory_listed_ahead(as, c->identity, &names)) return false;
  *found = false;
  for (std::size_t at = 0; at < names.size();) {
    std::string_view name(names.data() + at);
    add_found(c, name);
    if (wanted && *wanted == name) *found = true;
    at += name.size() + 1;
  }
  close_stream(c);
  return true;
}

// Reads the rest of the directory; stops early (stream left open) at `wanted` when given.
bool read_until(directory_contents* c, const std::string_view* wanted) {
  bool found;
  if (c->stream && c->listed_as && take_listed_ahead(c, wanted, &found)) return found;
  const char* name;
  std::uint64_t inode;
  while (c->stream) {
    if (!current_host().read_directory(c->stream, &name, &inode)) {
      close_stream(c);
      break;
    }
    if (inode == 0) continue;
    add_found(c, name);
    if (wanted && *wanted == name) return true;
  }
  return false;
}

// The last few directories asked for, most recent first: most questions come in runs
// about one directory.
constexpr unsigned recent_size = 4;
directory_record* recent[recent_size] = {};

directory_record* remember(directory_record* dir) {
  if (recent[0] != dir) {
    unsigned i = 1;
    while (i < recent_size - 1 && recent[i] != dir) ++i;
    for (; i > 0; --i) recent[i] = recent[i - 1];
    recent[0] = dir;
  }
  return dir;
}

// The record of a directory name met before, or null.
directory_record* directory_known(std::string_view name) {
  for (directory_record* r : recent)
    if (r && r->name.size() == name.size() && std::memcmp(r->name.data(), name.data(), name.size()) == 0)
      return remember(r);
  auto it = directories.find(name);
  return it != directories.end() ? remember(it->second) : nullptr;
}

directory_record* directory_find(std::string_view name) {
  if (directory_record* known = directory_known(name)) return known;
  auto* dir = new directory_record;
  dir->name = std::string(name);
  dir->sequence = next_sequence++;
  directories.emplace(dir->name, dir);
  remember(dir);
  ++name_state_epoch;

  platform::file_identity id;
  if (!current_host().file_identity_of(dir->name.c_str(), &id)) return dir;
  auto found = contents_table.find(id);
  if (found != contents_table.end()) {
    dir->contents = found->second;
    return dir;
  }
  auto* c = new directory_contents;
  c->identity = id;
  contents_table.emplace(id, c);
  dir->contents = c;
  c->stream = current_host().open_directory(dir->name.c_str());
  c->listed_as = &dir->name;
  if (c->stream) {
    c->has_files = true;
    if (++open_directory_count >= max_open_directories) read_until(c, nullptr);
  }
  return dir;
}

bool directory_contents_has(directory_contents* c, std::string_view name) {
  if (!c || !c->has_files) return false;
  if (name.empty()) return true;
  if (const unsigned char* e = c->files.find(name)) return !(*e & entry_impossible);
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
  std::size_t next;
};

void* glob_open(const char* name) {
  make_pending_marks();
  directory_record* dir = directory_find(name);
  directory_contents* c = dir->contents;
  if (!c || !c->has_files) return nullptr;
  read_until(c, nullptr);
  return new glob_cursor{c, 0};
}

const char* glob_read(void* p) {
  auto* cursor = static_cast<glob_cursor*>(p);
  const entry_table& files = cursor->contents->files;
  while (cursor->next < files.capacity()) {
    const unsigned char* e = files.entry(cursor->next++);
    if (e && (*e & entry_found) && !(*e & entry_impossible)) return entry_name(e);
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
  make_pending_marks(name);
  if (archive_name_is_member(name)) return archive_member_date(name) != time_missing;
  std::string_view dir, file;
  split_name(name, &dir, &file);
  return directory_contents_has(directory_find(dir)->contents, file);
}

bool directory_file_exists(std::string_view directory, std::string_view file) {
  make_pending_marks(file);
  return directory_contents_has(directory_find(directory)->contents, file);
}

void file_mark_impossible(std::string_view name) {
  make_pending_marks(name);
  std::string_view dir_name, file;
  split_name(name, &dir_name, &file);
  directory_record* dir = directory_find(dir_name);
  if (!dir->contents) {
    dir->contents = new directory_contents;  // device and inode 0
    ++name_state_epoch;
  }
  directory_contents* c = dir->contents;
  c->has_files = true;
  unsigned char& e = *c->files.insert(file);
  if (!(e & entry_impossible)) {
    e |= entry_impossible;
    ++c->impossible_count;
  }
}

const void* directory_place_of(std::string_view name) {
  std::string_view dir_name, file;
  split_name(name, &dir_name, &file);
  if (directory_record* dir = directory_known(dir_name)) return dir->contents;
  // A spelling not met yet shares the place of the same directory met otherwise; a
  // directory the cache has no contents for holds nothing it knows.
  platform::file_identity id;
  if (!current_host().file_identity_of(std::string(dir_name).c_str(), &id)) return nullptr;
  auto found = contents_table.find(id);
  return found != contents_table.end() ? found->second : nullptr;
}

bool file_is_impossible(std::string_view name) {
  make_pending_marks(name);
  std::string_view dir_name, file;
  split_name(name, &dir_name, &file);
  directory_contents* c = directory_find(dir_name)->contents;
  if (!c || !c->has_files) return false;
  const unsigned char* e = c->files.find(file);
  return e && (*e & entry_impossible);
}

name_presence directory_name_presence(std::string_view name, bool* by_summary) {
  make_pending_marks(name);
  const bool wanted = by_summary != nullptr;
  bool ignored;
  if (!by_summary) by_summary = &ignored;
  *by_summary = true;
  if (archive_name_is_member(name)) return name_presence::unknown;
  std::string_view dir, file;
  split_name(name, &dir, &file);
  directory_contents* c = directory_find(dir)->contents;
  if (!c || !c->has_files || file.empty())
    return c == nullptr || !c->has_files ? name_presence::absent : name_presence::unknown;
  auto listed = [&] {
    const unsigned char* e = c->files.find(file);
    return e && (*e & entry_found) && !(*e & entry_impossible);
  };
  if (c->stream) {
    // Not read to its end: only a name read so far is known.
    return listed() ? name_presence::present : name_presence::unknown;
  }
  bool no_ending = !test_bit(c->endings, ending_bit(file));
  bool no_beginning = !test_bit(c->beginnings, beginning_bit(file));
  if ((no_ending && !has_digit(file.substr(file.size() < 2 ? 0 : file.size() - 2))) ||
      (no_beginning && !has_digit(file.substr(0, 2))))
    return name_presence::absent;
  *by_summary = false;
  if (!no_ending && !no_beginning && listed()) return name_presence::present;
  // Absent; the shapes tell whether every name that differs from it only in digits is.
  if (wanted && has_digit(file)) {
    if (!c->shapes && ++c->open_questions * 1024 >= c->found_count) {
      c->shapes = new shape_set;
      for (std::size_t i = 0; i < c->files.capacity(); ++i) {
        const unsigned char* e = c->files.entry(i);
        if (e && (*e & entry_found)) c->shapes->insert(name_shape_hash(entry_name(e)));
      }
    }
    *by_summary = c->shapes && !c->shapes->contains(name_shape_hash(file));
  }
  return name_presence::absent;
}

bool directory_surely_lacks(std::string_view name, bool* by_summary) {
  return directory_name_presence(name, by_summary) == name_presence::absent;
}

const char* directory_listed_name(std::string_view name, const std::string** directory) {
  std::string_view dir, file;
  split_name(name, &dir, &file);
  directory_record* record = directory_find(dir);
  directory_contents* c = record->contents;
  if (!c || !c->has_files || file.empty()) return nullptr;
  const unsigned char* e = c->files.find(file);
  if (!e || !(*e & entry_found)) return nullptr;
  *directory = &record->name;
  return entry_name(e);
}

void directory_listed_names(std::string_view directory, std::vector<const char*>* names) {
  directory_contents* c = directory_find(directory)->contents;
  if (!c || !c->has_files) return;
  read_until(c, nullptr);
  for (std::size_t i = 0; i < c->files.capacity(); ++i) {
    const unsigned char* e = c->files.entry(i);
    if (e && (*e & entry_found)) names->push_back(entry_name(e));
  }
}

const std::string& directory_canonical_name(std::string_view directory) {
  return directory_find(directory)->name;
}

void dir_setup_glob() { platform::set_wildcard_directory_operations({glob_open, glob_read, glob_close}); }

namespace {

bool is_glob_special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\' || c == '~'; }

// Sorts names into byte order. Most names differ in their first eight bytes, which are
// compared as one number; only names equal that far are compared further.
template <typename Name>
void sort_names(Name* names, std::size_t count) {
  struct keyed {
    std::uint64_t key;
    Name name;
  };
  std::vector<keyed> keys;
  keys.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    Name n = names[j];
    std::uint64_t k = 0;
    std::size_t i = 0;
    for (; i < 8 && n[i]; ++i) k |= std::uint64_t{static_cast<unsigned char>(n[i])} << (56 - 8 * i);
    keys.push_back({k, n});
  }
  std::sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // Equal keys without a NUL in them: both names are at least eight bytes long.
    return (a.key & 0xff) != 0 && std::strcmp(a.name + 8, b.name + 8) < 0;
  });
  for (std::size_t j = 0; j < count; ++j) names[j] = keys[j].name;
}

// "DIR/*SUFFIX" with no other special character (the commonest wildcard in makefiles)
// is matched straight from the cached names: what the matcher would give, without it.
// A name starting with "." is matched only explicitly, and "*" never matches "/".
// False when the pattern is not of that form; else *dir and the sorted names.
bool simple_glob_names(std::string_view text, std::string_view* dir, std::vector<const char*>* names) {
  std::size_t star = text.find('*');
  if (star == std::string_view::npos || star == 0 || text[star - 1] != '/' || star < 2) return false;
  *dir = text.substr(0, star - 1);
  std::string_view suffix = text.substr(star + 1);
  for (char c : *dir)
    if (is_glob_special(c)) return false;
  for (char c : suffix)
    if (is_glob_special(c) || c == '/') return false;
  if (dir->back() == '/' || *dir == "." || dir->find("//") != std::string_view::npos) return false;

  directory_contents* c = directory_find(*dir)->contents;
  if (c && c->has_files) {
    read_until(c, nullptr);
    for (std::size_t i = 0; i < c->files.capacity(); ++i) {
      const unsigned char* e = c->files.entry(i);
      if (!e || !(*e & entry_found) || (*e & entry_impossible)) continue;
      const char* name = entry_name(e);
      std::size_t length = std::strlen(name);
      if (name[0] == '.' || length < suffix.size() ||
          std::memcmp(name + length - suffix.size(), suffix.data(), suffix.size()) != 0)
        continue;
      names->push_back(name);
    }
  }
  sort_names(names->data(), names->size());
  return true;
}

// The same in glob(3)'s form; -1 when the pattern is not of that form.
int simple_glob(const char* pattern, int flags, glob_t* result) {
  std::string_view dir;
  std::vector<const char*> names;
  if (!simple_glob_names(pattern, &dir, &names)) return -1;
  if (names.empty() && !(flags & GLOB_NOCHECK)) return GLOB_NOMATCH;
  std::size_t count = names.empty() ? 1 : names.size();
  auto** paths = static_cast<char**>(std::malloc((count + 1) * sizeof(char*)));
  if (!paths) return GLOB_NOSPACE;
  if (names.empty()) {
    paths[0] = strdup(pattern);
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::size_t length = std::strlen(names[i]);
      paths[i] = static_cast<char*>(std::malloc(dir.size() + 1 + length + 1));
      if (paths[i]) {
        std::memcpy(paths[i], dir.data(), dir.size());
        paths[i][dir.size()] = '/';
        std::memcpy(paths[i] + dir.size() + 1, names[i], length + 1);
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i)
    if (!paths[i]) std::abort();
  paths[count] = nullptr;
  result->gl_pathc = count;
  result->gl_pathv = paths;
  result->gl_offs = 0;
  return 0;
}

}  // namespace

bool dir_glob_existing(std::string_view pattern, std::string& out) {
  make_pending_marks();
  std::string_view dir;
  std::vector<const char*> names;
  if (!simple_glob_names(pattern, &dir, &names)) return false;
  for (const char* n : names) {
    if (!out.empty()) out += ' ';
    out.append(dir);
    out += '/';
    out += n;
  }
  return true;
}

int dir_glob(const char* pattern, int flags, glob_t* result) {
  make_pending_marks();
  if (flags & (GLOB_NOSORT | GLOB_APPEND | GLOB_DOOFFS))
    return platform::wildcard_glob(pattern, flags, nullptr, result);
  if ((flags & ~GLOB_NOCHECK) == 0) {
    int r = simple_glob(pattern, flags, result);
    if (r >= 0) return r;
  }
  // The matcher's own sort compares through strcoll; no locale is set, so that is byte
  // order, which our sort gives much faster on large directories.
  int r = platform::wildcard_glob(pattern, flags | GLOB_NOSORT, nullptr, result);
  if (r == 0 && result->gl_pathc > 1) sort_names(result->gl_pathv, result->gl_pathc);
  return r;
}

void directory_cache_reset() {
  make_pending_marks();
  for (auto& [id, c] : contents_table)
    if (c->stream) close_stream(c);
  for (auto& [name, dir] : directories) retired_directories.push_back(dir);
  for (directory_record*& r : recent) r = nullptr;
  ++name_state_epoch;
  directories.clear();
  contents_table.clear();
}

void print_directories() {
  make_pending_marks();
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

#include "make/filetable.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/scripts.h"
#include "make/switches.h"
#include "make/vars.h"

namespace mk {

bool export_all_variables = false;
bool delete_on_error = false;
bool all_secondary = false;
bool not_parallel = false;
std::uint64_t name_state_epoch = 0;

void hashed_slots::insert(std::uint32_t h, std::uint32_t value) {
  if ((used_ + 1) * 5 > slots_.size() * 4) {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? first_size_ : old.size() * 2, slot{0, 0});
    for (const slot& s : old)
      if (s.value) *place(s.hash) = s;
  }
  *place(h) = slot{h, value};
  ++used_;
}

hashed_slots::slot* hashed_slots::place(std::uint32_t h) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].value) i = (i + 1) & mask;
  return &slots_[i];
}

void hashed_slots::erase(std::uint32_t h, std::uint32_t value) {
  if (slots_.empty()) return;
  std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].value && slots_[i].value != value) i = (i + 1) & mask;
  if (!slots_[i].value) return;
  std::size_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    if (!slots_[j].value) break;
    std::size_t home = slots_[j].hash & mask;
    // Move slot j back to i when its home is not within (i, j].
    bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!between) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = slot{0, 0};
  --used_;
}

std::uint64_t name_shape_hash(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = (seed ^ 0xcbf29ce484222325ULL) * 0x100000001b3ULL;
  for (char c : text) {
    unsigned char b = c >= '0' && c <= '9' ? '0' : static_cast<unsigned char>(c);
    h = (h ^ b) * 0x100000001b3ULL;
  }
  h ^= text.size();
  h *= 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 31);
}

std::uint32_t table_hash(std::string_view name) {
  std::uint64_t h = 0x6a09e667f3bcc909ULL ^ name.size();
  const char* p = name.data();
  std::size_t n = name.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  // The last 0-7 bytes as one little-endian word, read without a call: two
  // overlapping loads (or three bytes) cover them and give the same word.
  std::uint64_t w = 0;
  if (n >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    w = low | (static_cast<std::uint64_t>(high) << (8 * (n - 4)));
  } else if (n > 0) {
    auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
    w = byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
  }
  h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}


namespace {

// Every record ever made, including double-colon followers and merged records: they
// live for the whole run, in blocks, in the order they were made.
class record_arena {
 public:
  file_record* make() {
    if (used_ == block_size || blocks_.empty()) {
      blocks_.push_back(static_cast<file_record*>(::operator new(sizeof(file_record) * block_size)));
      used_ = 0;
    }
    ++count_;
    return new (blocks_.back() + used_++) file_record;
  }
  std::size_t size() const { return count_; }
  file_record* at(std::size_t i) const {
    std::size_t slot = first_ + i;
    return blocks_[slot / block_size] + slot % block_size;
  }
  // Starts numbering afresh; the records made so far stay allocated (and reachable), so
  // that pointers a caller still holds stay valid. The free slots of the block in use
  // serve the records made after it: a harness that resets for every small input (the
  // makefile fuzzer) would otherwise take a whole block each time.
  void retire_all() {
    if (!blocks_.empty() && used_ < block_size) {
      for (std::size_t i = 0; i + 1 < blocks_.size(); ++i) retired_.push_back(blocks_[i]);
      blocks_.erase(blocks_.begin(), blocks_.end() - 1);
      first_ = used_;
    } else {
      for (file_record* b : blocks_) retired_.push_back(b);
      blocks_.clear();
      used_ = first_ = 0;
    }
    count_ = 0;
  }

 private:
  static constexpr std::size_t block_size = 1024;
  std::vector<file_record*> blocks_;
  std::vector<file_record*> retired_;
  std::size_t used_ = 0;   // slots used in the last block
  std::size_t first_ = 0;  // the slot of record 0 in the first block
  std::size_t count_ = 0;
};
record_arena& every_record() {
  static auto* a = new record_arena;
  return *a;
}

// The table: open addressing keyed by the records' own names, eight bytes a slot (the
// name's hash and the record's number plus one), so that a probe touches a record only
// when the hashes agree. The 1007 buckets of the listing are computed when printing, in
// their order (newest first in a bucket).
class name_table {
 public:
  file_record* find(std::string_view name) const { return find(name, table_hash(name)); }
  file_record* find(std::string_view name, std::uint32_t h) const {
    std::uint32_t n = slots_.find(h, [&](std::uint32_t v) { return record(v)->name == name; });
    return n ? record(n) : nullptr;
  }
  // The name must not be in the table yet.
  void insert(file_record* file) { insert(file, table_hash(file->name)); }
  void insert(file_record* file, std::uint32_t h) { slots_.insert(h, file->sequence_in_arena + 1); }
  void erase(file_record* file) { slots_.erase(table_hash(file->name), file->sequence_in_arena + 1); }
  std::size_t size() const { return slots_.size(); }
  void clear() { slots_ = hashed_slots{1 << 10}; }
  template <typename F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < slots_.capacity(); ++i)
      if (std::uint32_t n = slots_.value_at(i)) f(record(n));
  }

 private:
  // Slot values are the records' numbers plus one.
  static file_record* record(std::uint32_t value) { return every_record().at(value - 1); }
  hashed_slots slots_{1 << 10};
};

name_table& table() {
  static auto* t = new name_table;
  return *t;
}
std::uint32_t next_sequence = 0;

// One bit per (directory part, first two characters) and one per (directory part, last
// two characters) of the last part of every name entered: most names that the implicit
// rule search makes up are shown absent by them without a probe. Pairs with a digit
// have bits of their own: a search that is reused for names differing in digits
// relies only on digit-free pairs, so only a new digit-free pair changes
// name_state_epoch.
constexpr std::size_t summary_bits = 1 << 16;
std::uint64_t name_beginnings[2][summary_bits / 64];  // [0]: digit-free pairs
std::uint64_t name_endings[2][summary_bits / 64];

struct summary_keys {
  std::size_t beginning, ending;
  bool digit_free_beginning, digit_free_ending;  // whether the pairs hold no digit
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bits of a name. Made for every name entered, it reads the name once from its end
// to its last '/', and the pairs of characters where they lie.
summary_keys summary_of(std::string_view name) {
  const char* text = name.data();
  std::size_t file_at = name.size();
  while (file_at > 0 && text[file_at - 1] != '/') --file_at;
  std::size_t dir_length = file_at == 0 ? 0 : file_at - 1;
  // Names come in runs from one directory: its hash is kept.
  static auto* last_dir = new std::string;
  static std::uint32_t last_hash = 0;
  if (dir_length != last_dir->size() || std::memcmp(text, last_dir->data(), dir_length) != 0) {
    last_dir->assign(text, dir_length);
    last_hash = dir_length == 0 ? 0 : table_hash(std::string_view(text, dir_length));
  }
  const char* file = text + file_at;
  std::size_t length = name.size() - file_at;
  // A pair's value: the salt, then each character shifted in (in 32 bits).
  auto value = [](const char* pair, std::size_t count, std::uint32_t salt) {
    std::uint32_t v = salt;
    for (std::size_t i = 0; i < count; ++i) v = v << 8 | static_cast<unsigned char>(pair[i]);
    return v;
  };
  auto mix = [](std::uint32_t v) {
    std::uint32_t x = (last_hash ^ v) * 0x9e3779b1u;
    return static_cast<std::size_t>((x ^ (x >> 15)) & (summary_bits - 1));
  };
  std::size_t count = length < 2 ? length : 2;
  const char* last = file + length - count;
  summary_keys k;
  k.beginning = mix(value(file, count, 0x5a0000));
  k.ending = mix(value(last, count, 0xa50000));
  k.digit_free_beginning = !(count > 0 && is_digit(file[0])) && !(count > 1 && is_digit(file[1]));
  k.digit_free_ending = !(count > 0 && is_digit(last[0])) && !(count > 1 && is_digit(last[1]));
  return k;
}

// Sets a bit; true when it was not set before.
bool set_bit(std::uint64_t* bits, std::size_t bit) {
  std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  if (bits[bit / 64] & mask) return false;
  bits[bit / 64] |= mask;
  return true;
}

bool test_bit(const std::uint64_t* bits, std::size_t bit) { return (bits[bit / 64] >> (bit % 64)) & 1; }

// The shapes of the names entered, by their directory part's hash and the shape of
// their last part; made by file_table_lacks_shape. Only names with a digit in their
// last part are asked about: a name without one has a shape of its own, and its exact
// answer serves as well.
shape_set* entered_shapes = nullptr;
std::size_t open_questions = 0;

std::uint64_t shape_of_entered(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return name_shape_hash(file, dir.empty() ? 0 : table_hash(dir) + 1);
}

void note_name(std::string_view name) {
  if (name.empty()) return;
  if (entered_shapes && entered_shapes->insert(shape_of_entered(name))) ++name_state_epoch;
  summary_keys k = summary_of(name);
  bool changed = set_bit(name_beginnings[k.digit_free_beginning ? 0 : 1], k.beginning) &&
                 k.digit_free_beginning;
  if (set_bit(name_endings[k.digit_free_ending ? 0 : 1], k.ending) && k.digit_free_ending)
    changed = true;
  if (changed) ++name_state_epoch;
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

namespace {

// Without the address sanitizer, elements come from large blocks and are reused
// through a free list; with it, each is its own allocation so misuse is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool pool_deps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool pool_deps = false;
#else
constexpr bool pool_deps = true;
#endif
#else
constexpr bool pool_deps = true;
#endif

union dep_cell {
  dep_cell* next_free;
  alignas(dep_record) unsigned char bytes[sizeof(dep_record)];
};
dep_cell* free_cells = nullptr;
dep_cell* block_next = nullptr;
std::size_t block_left = 0;
// The blocks stay reachable for the whole run.
std::vector<dep_cell*>& dep_blocks() {
  static auto* v = new std::vector<dep_cell*>;
  return *v;
}

}  // namespace

void* dep_record::operator new(std::size_t size) {
  if (!pool_deps || size != sizeof(dep_record)) return ::operator new(size);
  if (dep_cell* c = free_cells) {
    free_cells = c->next_free;
    return c;
  }
  if (block_left == 0) {
    constexpr std::size_t cells = 4096;
    block_next = static_cast<dep_cell*>(::operator new(sizeof(dep_cell) * cells));
    dep_blocks().push_back(block_next);
    block_left = cells;
  }
  --block_left;
  return block_next++;
}

void dep_record::operator delete(void* p) noexcept {
  if (!p) return;
  if (!pool_deps) {
    ::operator delete(p);
    return;
  }
  auto* c = static_cast<dep_cell*>(p);
  c->next_free = free_cells;
  free_cells = c;
}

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
  name = name_without_dot_slash(name);
  return table().find(name);
}

bool file_table_may_have(std::string_view name, bool* by_summary) {
  bool ignored;
  if (!by_summary) by_summary = &ignored;
  *by_summary = true;
  if (name.empty()) return false;
  name = name_without_dot_slash(name);
  summary_keys k = summary_of(name);
  bool free_first = k.digit_free_beginning, free_last = k.digit_free_ending;
  bool no_beginning = !test_bit(name_beginnings[free_first ? 0 : 1], k.beginning);
  bool no_ending = !test_bit(name_endings[free_last ? 0 : 1], k.ending);
  if (!no_beginning && !no_ending) return true;
  *by_summary = (no_beginning && free_first) || (no_ending && free_last);
  return false;
}

bool file_table_lacks_shape(std::string_view name) {
  if (name.empty()) return false;
  name = name_without_dot_slash(name);
  if (!has_digit(name.substr(name.rfind('/') + 1)) || table().find(name)) return false;
  if (!entered_shapes && ++open_questions * 4096 < table().size()) return false;
  if (!entered_shapes) {
    entered_shapes = new shape_set;
    table().for_each([](file_record* f) { entered_shapes->insert(shape_of_entered(f->name)); });
  }
  return !entered_shapes->contains(shape_of_entered(name));
}

namespace {

// A new record for a name whose hash is h; `existing` is the table's record by that
// name (the new one then joins its double-colon chain) or null.
file_record* new_record(std::string name, std::uint32_t h, file_record* existing) {
  file_record* f = every_record().make();
  f->sequence_in_arena = static_cast<std::uint32_t>(every_record().size() - 1);
  f->name = std::move(name);
  f->sequence = next_sequence++;
  if (!existing) {
    table().insert(f, h);
    note_name(f->name);
  } else {
    f->double_colon_head = existing;
    file_record* last = existing;
    while (last->double_colon_next) last = last->double_colon_next;
    last->double_colon_next = f;
  }
  return f;
}

}  // namespace

std::string_view name_without_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  if (name.empty()) return "./";
  return name;
}

file_record* file_enter(std::string name) {
  if (name.empty()) internal_error("file_enter: empty name");
  std::uint32_t h = table_hash(name);
  file_record* existing = table().find(name, h);
  if (existing && !existing->double_colon_head) return existing;
  return new_record(std::move(name), h, existing);
}

file_record* file_lookup_or_enter(std::string name, bool* made) {
  if (name.empty()) internal_error("file_lookup: empty name");
  std::string_view key = name_without_dot_slash(name);
  std::uint32_t h = table_hash(key);
  if (made) *made = false;
  if (file_record* f = table().find(key, h)) return f;
  if (made) *made = true;
  // A name that loses a leading "./" for the look-up is entered as it is written.
  if (key.size() != name.size()) return file_enter(std::move(name));
  return new_record(std::move(name), h, nullptr);
}

std::vector<file_record*> all_files() {
  std::vector<file_record*> out;
  out.reserve(table().size());
  table().for_each([&](file_record* f) { out.push_back(f); });
  return out;
}

void file_rename(file_record* file, const std::string& new_name) {
  // Marks held back for later are made from records' names: make them first.
  if (void (*make)() = pending_impossible_marks) {
    pending_impossible_marks = nullptr;
    make();
  }
  file = file->resolved();
  std::uint32_t old_bucket = name_hash(file->name) % file_buckets;
  std::uint32_t new_bucket = name_hash(new_name) % file_buckets;
  file_record* old_file = table().find(new_name);
  if (old_file == file) return;
  bool in_table = false;
  if (table().find(file->name) == file) {
    table().erase(file);
    in_table = true;
  }
  std::string old_name = file->name;
  file->name = new_name;
  if (file->double_colon_head)
    for (file_record* e = file->double_colon_head; e; e = e->double_colon_next) e->name = new_name;

  if (!old_file) {
    if (in_table) {
      table().insert(file);
      note_name(file->name);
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
  // Every record in the table or on a double-colon chain, in the order they were made
  // (records made here have no dependencies to resolve).
  record_arena& records = every_record();
  std::size_t count = records.size();
  for (std::size_t i = 0; i < count; ++i) {
    file_record* f = records.at(i);
    if (f->merged_into) continue;
    for (dep_record* d = f->dependencies; d; d = d->next) {
      if (d->name.empty()) continue;
      d->file = file_lookup_or_enter(std::move(d->name));
      d->name.clear();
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
  mark(".SECONDARY", [](file_record* t) { t->secondary = true; });
  if (file_record* e = file_lookup(".SECONDARY"); e && e->is_target && !e->dependencies)
    all_secondary = true;
  if (file_record* e = file_lookup(".DELETE_ON_ERROR"); e && e->is_target) delete_on_error = true;
  if (file_record* e = file_lookup(".NOTPARALLEL"); e && e->is_target) not_parallel = true;
}

void remove_intermediate_files(bool on_signal) {
  if (!on_signal && just_print) return;
  std::vector<file_record*> doomed;
  record_arena& records = every_record();
  for (std::size_t i = 0, n = records.size(); i < n; ++i) {
    file_record* f = records.at(i);
    if (f->intermediate && !(f->precious && !f->dont_care) && !f->secondary && !all_secondary &&
        table().find(f->name) == f)
      doomed.push_back(f);
  }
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
  for (dep_record* d = f->dependencies; d; d = d->next)
    if (!d->order_only) std::printf(" %s", d->dep_name().c_str());
  bool bar = false;
  for (dep_record* d = f->dependencies; d; d = d->next)
    if (d->order_only) {
      std::printf("%s %s", bar ? "" : " |", d->dep_name().c_str());
      bar = true;
    }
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
    // The special times print as the classic values: 1 for very old (-o) and
    // 0x7fffffff for infinitely new (-W, targets without commands).
    time_t secs = f->last_modified == time_very_old         ? 1
                  : f->last_modified == time_infinitely_new ? 0x7fffffff
                  : static_cast<time_t>(platform::time_seconds(f->last_modified));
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

void file_table_reset() {
  table().clear();
  every_record().retire_all();
  next_sequence = 0;
  std::memset(name_beginnings, 0, sizeof name_beginnings);
  std::memset(name_endings, 0, sizeof name_endings);
  delete entered_shapes;
  entered_shapes = nullptr;
  open_questions = 0;
  ++name_state_epoch;
  export_all_variables = delete_on_error = all_secondary = not_parallel = false;
}

}  // namespace mk

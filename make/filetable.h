// The file table: one record per file name, for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace mk {

using platform::file_time;
using platform::time_infinitely_new;
using platform::time_missing;
using platform::time_not_looked_up;
using platform::time_very_old;

struct command_script;
struct variable_set_list;
struct file_record;

// A text that may be absent, one pointer wide (most records never have one).
class optional_text {
 public:
  optional_text() = default;
  optional_text(const optional_text& other) : text_(other.text_ ? new std::string(*other.text_) : nullptr) {}
  optional_text(optional_text&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  ~optional_text() { delete text_; }
  optional_text& operator=(const optional_text& other) {
    if (this != &other) set(other.text_);
    return *this;
  }
  optional_text& operator=(optional_text&& other) noexcept {
    if (this != &other) {
      delete text_;
      text_ = other.text_;
      other.text_ = nullptr;
    }
    return *this;
  }
  optional_text& operator=(std::string text) {
    if (text_) *text_ = std::move(text);
    else text_ = new std::string(std::move(text));
    return *this;
  }
  optional_text& operator=(const std::optional<std::string>& text) {
    set(text ? &*text : nullptr);
    return *this;
  }
  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_; }
  void reset() {
    delete text_;
    text_ = nullptr;
  }
  friend bool operator==(const optional_text& a, std::string_view b) { return a.text_ && *a.text_ == b; }

 private:
  void set(const std::string* text) {
    if (!text) reset();
    else *this = std::string(*text);
  }
  std::string* text_ = nullptr;
};

// An element of a dependency list, of the goal chain or of the list of makefiles read.
struct dep_record {
  dep_record* next = nullptr;
  std::string name;             // empty once resolved into `file`
  file_record* file = nullptr;
  // Each list uses its own field of these:
  // dependency lists: newer than the target, or remade in this run ($? lists these);
  bool newer = false;
  // goal chain: how many commands updating the goal started;
  unsigned commands_started = 0;
  // makefiles read: the read flags (read_flag_...);
  unsigned read_flags = 0;
  // dependency patterns of a pattern rule: the directory part does not exist;
  bool directory_missing = false;
  // dependencies found by a nested implicit search: of a terminal rule, so not
  // searched for implicitly themselves.
  bool terminal_dependency = false;
  // An order-only prerequisite (written after "|"): made before the target, but its
  // time never makes the target out of date, and $^ leaves it out.
  bool order_only = false;

  // The dependency's name: its own until resolved, then its record's.
  const std::string& dep_name() const;

  // Elements come from blocks with a free list: a build graph has many of them.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
};

enum command_state : unsigned char {
  cs_idle = 0,
  cs_waiting_for_deps = 1,
  cs_running = 2,
  cs_finished = 3,
};

struct file_record {
  std::string name;
  dep_record* dependencies = nullptr;
  command_script* commands = nullptr;
  optional_text stem;
  dep_record* also_makes = nullptr;
  file_time last_modified = time_not_looked_up;
  file_record* double_colon_next = nullptr;
  file_record* merged_into = nullptr;
  variable_set_list* variables = nullptr;
  file_record* parent = nullptr;
  file_record* double_colon_head = nullptr;
  short update_status = -1;
  command_state state = cs_idle;
  // One bit each: a build graph has many records.
  bool precious : 1 = false;
  bool implicit_searched : 1 = false;
  bool being_updated : 1 = false;
  bool updated : 1 = false;
  bool is_target : 1 = false;
  bool command_line_target : 1 = false;
  bool phony : 1 = false;
  bool intermediate : 1 = false;
  bool dont_care : 1 = false;
  bool secondary : 1 = false;  // named by .SECONDARY: kept when intermediate

  // The pass of the goal update in which the record was last found waiting for its
  // dependencies, and how many files had finished by then (update engine).
  std::uint32_t waiting_pass = 0;
  std::uint32_t waiting_progress = 0;

  std::uint32_t sequence = 0;   // creation order, for the bucket listing
  std::uint32_t sequence_in_arena = 0;  // the file table's own number of the record

  // The record this one stands for: follows merged_into to its end.
  file_record* resolved() {
    file_record* f = this;
    while (f->merged_into) f = f->merged_into;
    return f;
  }
};

// The hash of a name shared by the file table, the variable tables and the directory cache.
inline std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) {
    h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    h = (h << 7) + (h >> 20);
  }
  return h;
}

inline constexpr unsigned file_buckets = 1007;

// A fast hash of a name (eight bytes at a time) for the open-addressing tables of the
// file table and the directory cache; unrelated to the listing's buckets.
std::uint32_t table_hash(std::string_view name);

// Open addressing over eight-byte slots (a name's hash and a value, 0 marking an empty
// slot), kept at most four fifths full; the owner maps values to names and compares.
class hashed_slots {
 public:
  explicit hashed_slots(std::size_t first_size) : first_size_(first_size) {}
  // The value of the first slot with hash h for which same(value) holds, or 0.
  template <typename Same>
  std::uint32_t find(std::uint32_t h, Same&& same) const {
    if (slots_.empty()) return 0;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const slot& s = slots_[i];
      if (!s.value) return 0;
      if (s.hash == h && same(s.value)) return s.value;
    }
  }
  void insert(std::uint32_t h, std::uint32_t value);
  // Removes the slot holding value (backward shifts keep every probe run unbroken).
  void erase(std::uint32_t h, std::uint32_t value);
  std::size_t size() const { return used_; }
  std::size_t capacity() const { return slots_.size(); }
  std::uint32_t value_at(std::size_t i) const { return slots_[i].value; }

 private:
  struct slot {
    std::uint32_t hash;
    std::uint32_t value;
  };
  slot* place(std::uint32_t h);
  std::vector<slot> slots_;
  std::size_t used_ = 0;
  std::size_t first_size_;
};

file_record* file_lookup(std::string_view name);
file_record* file_enter(std::string name);
// file_lookup(name), or when it finds nothing, file_enter(name) (*made, when given, then
// says so); the name is hashed once.
file_record* file_lookup_or_enter(std::string name, bool* made = nullptr);
void file_rename(file_record* file, const std::string& new_name);
void resolve_dependencies();
void remove_intermediate_files(bool on_signal);
void print_file_record(file_record* file);
void print_file_table();
// Every first entry of the table (double-colon followers hang on their chains).
std::vector<file_record*> all_files();
// False when file_lookup(name) is certainly null; true means "perhaps". Costs no probe
// of the table: it tests one bit per directory and ending of the names entered.
// *by_summary (when given) tells whether a "false" rests on a digit-free beginning or
// ending of two characters of the name's last part.
bool file_table_may_have(std::string_view name, bool* by_summary = nullptr);
// True when no name entered has the shape of `name` (name_shape_hash of its last part,
// with its directory part as it is), so that no name differing from it only in the
// digits of its last part is in the table. The shapes cost a hash of every name
// entered: they are made once the questions about names not in the table would have
// paid for them (one in 4096 names); until then the answer is false.
bool file_table_lacks_shape(std::string_view name);
// Whether the text holds a digit.
inline bool has_digit(std::string_view text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// A name's shape: its text with every digit made '0'. Names that differ only in their
// digits share it, so a shape nobody has answers for all of them at once.
std::uint64_t name_shape_hash(std::string_view text, std::uint64_t seed = 0);

// The shapes of a set of names, by hash: a shape not in it is certainly nobody's; one
// in it may belong to someone (two shapes may share a hash).
class shape_set {
 public:
  // True when the hash was not there yet.
  bool insert(std::uint64_t h) {
    if (contains(h)) return false;
    slots_.insert(static_cast<std::uint32_t>(h), high(h));
    return true;
  }
  bool contains(std::uint64_t h) const {
    std::uint32_t want = high(h);
    return slots_.find(static_cast<std::uint32_t>(h), [want](std::uint32_t v) { return v == want; });
  }

 private:
  // The upper half, never 0 (an empty slot's value): 63 bits of the hash are kept.
  static std::uint32_t high(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32) | 1; }
  hashed_slots slots_{64};
};

// Changes whenever a summary that file_table_may_have, file_table_lacks_shape or the
// directory cache answers from may have changed (a name with a new ending or shape
// entered, a directory read further):
// answers built on those summaries stay valid while it is unchanged.
extern std::uint64_t name_state_epoch;

// Empties the table and clears the special targets' switches (the records made so far
// stay allocated, so pointers still held stay valid; they are no longer found).
void file_table_reset();

// New dependency elements.
// A name with its leading "./" parts (and the slashes after them) removed, as rule
// lines and the table take it; "./" alone and a name that is nothing else give "./".
std::string_view name_without_dot_slash(std::string_view name);
dep_record* new_dep(std::string name, file_record* file = nullptr);
void free_dep_chain(dep_record* chain);

// Switched on by .EXPORT_ALL_VARIABLES or a bare "export".
extern bool export_all_variables;
// The special targets of today's makefiles, applied by resolve_dependencies:
// .DELETE_ON_ERROR (a target whose commands fail is deleted), .SECONDARY without
// prerequisites (every intermediate file is kept), .NOTPARALLEL (one job at a time).
extern bool delete_on_error;
extern bool all_secondary;
extern bool not_parallel;

}  // namespace mk

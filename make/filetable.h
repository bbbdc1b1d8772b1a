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

// An element of a dependency list, of the goal chain or of the list of makefiles read.
struct dep_record {
  dep_record* next = nullptr;
  std::string name;             // empty once resolved into `file`
  file_record* file = nullptr;
  // A changed flag (dependency lists), a count of started commands (goal chain),
  // or the read flags (makefiles read).
  std::uintptr_t changed = 0;

  // The dependency's name: its own until resolved, then its record's.
  const std::string& dep_name() const;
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
  std::optional<std::string> stem;
  dep_record* also_makes = nullptr;
  file_time last_modified = time_not_looked_up;
  file_record* double_colon_next = nullptr;
  file_record* merged_into = nullptr;
  variable_set_list* variables = nullptr;
  file_record* parent = nullptr;
  file_record* double_colon_head = nullptr;
  short update_status = -1;
  command_state state = cs_idle;
  bool precious = false;
  bool implicit_searched = false;
  bool being_updated = false;
  bool updated = false;
  bool is_target = false;
  bool command_line_target = false;
  bool phony = false;
  bool intermediate = false;
  bool dont_care = false;

  std::uint64_t sequence = 0;   // creation order, for the bucket listing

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

file_record* file_lookup(std::string_view name);
file_record* file_enter(std::string name);
void file_rename(file_record* file, const std::string& new_name);
void resolve_dependencies();
void remove_intermediate_files(bool on_signal);
void print_file_record(file_record* file);
void print_file_table();
// Every first entry of the table (double-colon followers hang on their chains).
std::vector<file_record*> all_files();

// New dependency elements.
dep_record* new_dep(std::string name, file_record* file = nullptr);
void free_dep_chain(dep_record* chain);

// Switched on by .EXPORT_ALL_VARIABLES or a bare "export".
extern bool export_all_variables;

}  // namespace mk

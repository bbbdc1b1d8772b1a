// Variables: definition with origin precedence, lookup through a chain of sets,
// assignments, the start-up variables, the environment of children, -p printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mk {

struct file_record;

enum variable_origin : unsigned char {
  origin_default = 0,
  origin_environment = 1,
  origin_file = 2,
  origin_environment_override = 3,
  origin_command_line = 4,
  origin_override = 5,
  origin_automatic = 6,
};

enum export_state : unsigned char {
  export_always = 0,
  export_never = 1,
  export_if_set = 2,
  export_default = 3,
};

struct variable_record {
  std::string name;
  std::string value;  // unexpanded text
  variable_origin origin = origin_default;
  bool recursive = true;
  bool expanding = false;
  export_state exported = export_default;
  // A target- or pattern-specific "+=": the value is what the target would see
  // without this record, a space, and this record's own text.
  bool append = false;
  std::uint64_t sequence = 0;  // definition order within its set, for the listing
};

struct name_view_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A set of variables. `bucket_count` is the size the listing reports (523 for the
// global set, 23 for a file's own, 13 for a foreach scope).
struct variable_set {
  explicit variable_set(unsigned buckets) : bucket_count(buckets) {}
  ~variable_set() {
    for (auto& entry : table) delete entry.second;
  }
  variable_set(const variable_set&) = delete;
  variable_set& operator=(const variable_set&) = delete;
  unsigned bucket_count;
  // Reached from many lists (the global set, a pattern's set): never merged into
  // another when two file records become one.
  bool shared = false;
  std::unordered_map<std::string, variable_record*, name_view_hash, std::equal_to<>> table;
  std::uint64_t next_sequence = 0;
};

struct variable_set_list {
  variable_set_list* next = nullptr;
  variable_set* set = nullptr;
  // Some other list has led into this node: it lives as long as the run.
  bool linked = false;
};

// One assignment of the unexpanded value to name in set (the global set when null): "=", ":=" (and "::="), "+=", "?=" (only when the name
// is not defined yet) and "!=" (the shell command's output, as $(shell) gives it).
// "+=" and "?=" look the old definition up through current_set_list.
enum assign_kind : unsigned char {
  assign_recursive,
  assign_simple,
  assign_append,
  assign_conditional,
  assign_shell,
};
variable_record* assign_variable(std::string_view name, const char* value, assign_kind kind,
                                 variable_origin origin, variable_set* set = nullptr);

extern variable_set& global_variable_set;
extern variable_set_list global_set_list;
extern variable_set_list* current_set_list;

// Texts of the origins: the -p label and the word of the `origin` function.
const char* origin_label(variable_origin origin);
const char* origin_word(variable_origin origin);

variable_record* variable_define_in_set(std::string_view name, std::string_view value,
                                        variable_origin origin, bool recursive,
                                        variable_set* set);
variable_record* variable_define(std::string_view name, std::string_view value,
                                 variable_origin origin, bool recursive);
variable_record* variable_define_for_file(std::string_view name, std::string_view value,
                                          variable_origin origin, bool recursive,
                                          file_record* file);
variable_record* variable_lookup(std::string_view name);
variable_record* variable_lookup_in_set(std::string_view name, variable_set* set);

// A file's list: its own set, the sets of the patterns whose pattern-specific
// variables apply to it (the most specific, the shortest stem, first), then its
// parent's list or the global list.
void file_variables_init(file_record* file);
// Frees a file's own set when it is empty (and unshared), with its place in the list
// and the places of the pattern sets linked after it, unless another list leads into
// that place; file_variables_init makes them again when asked.
void file_variables_release(file_record* file);
// The set holding the pattern-specific variables of a target pattern (made when new).
variable_set* pattern_variable_set(const std::string& pattern);
// Forgets every pattern-specific variable, for a harness that reads many makefiles in
// one process.
void pattern_variables_reset();
// Empties the global set (and the pattern-specific sets) and makes the global list the
// current one again.
void variables_reset();
// Defines a target- or pattern-specific variable in set, whose lookups go through
// lookup_list: the operators as assign_variable takes them, "+=" making an append
// record unless the set defines the name already. Unless origin is origin_override, a
// command-line (or -e environment) definition of the name keeps its value for the
// target too.
variable_record* define_specific_variable(std::string_view name, const char* value,
                                          assign_kind kind, variable_origin origin,
                                          variable_set* set, variable_set_list* lookup_list);
void scope_push();
void scope_pop();
void set_list_merge(variable_set_list** into, variable_set_list* from);

// The position after a $(...) or ${...} reference starting at p; p itself when none
// starts there (or it is not closed).
const char* past_reference(const char* p);
// The assignment operator at p ("=", ":=", "::=", "+=", "?=", "!="): its length and
// kind, or 0 when there is none.
std::size_t assignment_operator(const char* p, assign_kind* kind);

// Recognises and performs an assignment; null when the line is not one.
// `file` is null for command-line definitions. The line may be modified.
variable_record* try_assignment(const char* file, unsigned line_number, char* line,
                                variable_origin origin);

void define_startup_variables();
// NAME=value strings for a child, ending with a null entry; free with free_environment.
char** child_environment(file_record* file);
void free_environment(char** env);

void print_global_variables();
void print_file_variables(file_record* file);
void print_variable_set(variable_set* set, const char* prefix);
void print_variable(variable_record* var, const char* prefix);

// The version string, also MAKE_VERSION.
inline constexpr const char* make_version = "3.71";

}  // namespace mk

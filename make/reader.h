// Reading makefiles: logical lines, directives, conditionals, rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mk {

struct dep_record;

// Read flags of a makefile (the `changed` field of its makefiles_read element).
inline constexpr unsigned read_flag_no_default_goal = 1;
inline constexpr unsigned read_flag_search_path = 2;
inline constexpr unsigned read_flag_dont_care = 4;

// Reads MAKEFILES, then the -f names (each replaced by the name it was recorded
// under) or the default makefiles. Returns makefiles_read, newest first.
dep_record* makefiles_read_all(std::vector<std::string>* makefile_names);
void include_path_build(const std::vector<std::string>& dirs);
// ~ and ~user expanded; none when the name cannot be expanded.
std::optional<std::string> tilde_expand(const std::string& name);

}  // namespace mk

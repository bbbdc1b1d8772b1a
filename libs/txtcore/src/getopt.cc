// The option scanner: short options, long options with unique prefixes, and the
// permutation of the argument vector that puts options before operands.
//
// Ordering: by default non-options are moved after the options; a leading "+" in the
// option string, or POSIXLY_CORRECT in the environment, stops at the first non-option;
// a leading "-" returns each non-option as the argument of option code 1. "--" ends
// the options. On initialisation the variable "_PID_XIL_nonoption_argv_flags_" may
// flag arguments (a "1" per argument) that are never taken as options.
//
// Variant: the file-walking library reports every unknown short option as "illegal"
// and does not consult the non-option flags.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/environment.h"
#include "platform/identity.h"
#include "txtcore/txtcore.h"
#include "variant.h"

// The scanner's exported variables.
char* optarg = nullptr;
int optind = 0;
int opterr = 1;

namespace {

enum class ordering_mode { require_order, permute, return_in_order };

struct scanner_state {
  bool initialized = false;
  const char* nextchar = nullptr;  // position inside a cluster of short options
  int first_nonopt = 1;            // bounds of the skipped non-options
  int last_nonopt = 1;
  ordering_mode ordering = ordering_mode::permute;
  bool posixly_correct = false;
  int optopt = '?';
  std::string nonoption_flags;  // one character per argument; '1' = never an option
};

scanner_state state;

// Moves the options scanned after the skipped non-options in front of them.
void exchange(char** argv) {
  int bottom = state.first_nonopt;
  int middle = state.last_nonopt;
  int top = optind;
  std::rotate(argv + bottom, argv + middle, argv + top);
  if (static_cast<int>(state.nonoption_flags.size()) >= top) {
    std::rotate(state.nonoption_flags.begin() + bottom, state.nonoption_flags.begin() + middle,
                state.nonoption_flags.begin() + top);
  }
  state.first_nonopt += top - middle;
  state.last_nonopt = top;
}

void initialize(int argc, const char* optstring) {
  state.first_nonopt = state.last_nonopt = optind;
  state.nextchar = nullptr;
  state.posixly_correct = platform::environment_value("POSIXLY_CORRECT") != nullptr;
  if (optstring[0] == '-')
    state.ordering = ordering_mode::return_in_order;
  else if (optstring[0] == '+' || state.posixly_correct)
    state.ordering = ordering_mode::require_order;
  else
    state.ordering = ordering_mode::permute;

  state.nonoption_flags.clear();
  if (!walkcore_variant) {
    char name[64];
    snprintf(name, sizeof name, "_%d_XIL_nonoption_argv_flags_", static_cast<int>(platform::process_id()));
    if (const char* flags = platform::environment_value(name)) {
      state.nonoption_flags = flags;
      if (static_cast<int>(state.nonoption_flags.size()) < argc)
        state.nonoption_flags.resize(argc, '0');
    }
  }
  state.initialized = true;
}

bool is_nonoption(char* const* argv, int index) {
  const char* a = argv[index];
  if (a[0] != '-' || a[1] == '\0') return true;
  return index < static_cast<int>(state.nonoption_flags.size()) &&
         state.nonoption_flags[index] == '1';
}

int scan(int argc, char* const* argv_const, const char* optstring, const struct option* longopts,
         int* longind, bool long_only) {
  // The vector is permuted in place, as callers of this family expect.
  char** argv = const_cast<char**>(argv_const);
  optarg = nullptr;
  if (optind == 0 || !state.initialized) {
    if (optind == 0) optind = 1;
    initialize(argc, optstring);
  }
  if (optstring[0] == '-' || optstring[0] == '+') ++optstring;
  const bool colon_mode = optstring[0] == ':';

  // A long option is looked for only at the start of an element, never inside a
  // cluster of short options.
  bool element_start = false;
  if (state.nextchar == nullptr || *state.nextchar == '\0') {
    element_start = true;
    if (state.last_nonopt > optind) state.last_nonopt = optind;
    if (state.first_nonopt > optind) state.first_nonopt = optind;

    if (state.ordering == ordering_mode::permute) {
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != optind)
        exchange(argv);
      else if (state.last_nonopt != optind)
        state.first_nonopt = optind;
      while (optind < argc && is_nonoption(argv, optind)) ++optind;
      state.last_nonopt = optind;
    }

    if (optind < argc && strcmp(argv[optind], "--") == 0) {
      ++optind;
      if (state.first_nonopt != state.last_nonopt && state.last_nonopt != optind)
        exchange(argv);
      else if (state.first_nonopt == state.last_nonopt)
        state.first_nonopt = optind;
      state.last_nonopt = argc;
      optind = argc;
    }

    if (optind >= argc) {
      if (state.first_nonopt != state.last_nonopt) optind = state.first_nonopt;
      return -1;
    }

    if (is_nonoption(argv, optind)) {
      if (state.ordering == ordering_mode::require_order) return -1;
      optarg = argv[optind++];
      return 1;
    }

    state.nextchar = argv[optind] + 1 + (longopts != nullptr && argv[optind][1] == '-');
  }

  // Long options.
  const char* current = argv[optind];
  if (longopts != nullptr && element_start &&
      (current[1] == '-' ||
       (long_only && (current[2] != '\0' || strchr(optstring, current[1]) == nullptr)))) {
    const char* nameend = state.nextchar;
    while (*nameend != '\0' && *nameend != '=') ++nameend;
    const size_t namelen = static_cast<size_t>(nameend - state.nextchar);

    const struct option* found = nullptr;
    int found_index = -1;
    bool exact = false;
    bool ambiguous = false;
    for (int i = 0; longopts[i].name != nullptr; ++i) {
      const struct option* p = &longopts[i];
      if (strncmp(p->name, state.nextchar, namelen) != 0) continue;
      if (strlen(p->name) == namelen) {
        found = p;
        found_index = i;
        exact = true;
        break;
      }
      if (found == nullptr) {
        found = p;
        found_index = i;
      } else {
        ambiguous = true;
      }
    }

    if (ambiguous && !exact) {
      if (opterr) fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], current);
      state.nextchar += strlen(state.nextchar);
      ++optind;
      state.optopt = 0;
      return '?';
    }

    if (found != nullptr) {
      ++optind;
      if (*nameend != '\0') {
        if (found->has_arg != no_argument) {
          optarg = const_cast<char*>(nameend + 1);
        } else {
          if (opterr) {
            if (current[1] == '-')
              fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0],
                      found->name);
            else
              fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", argv[0],
                      current[0], found->name);
          }
          state.nextchar += strlen(state.nextchar);
          state.optopt = found->val;
          return '?';
        }
      } else if (found->has_arg == required_argument) {
        if (optind < argc) {
          optarg = argv[optind++];
        } else {
          if (opterr && !colon_mode)
            fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0], current);
          state.nextchar += strlen(state.nextchar);
          state.optopt = found->val;
          return colon_mode ? ':' : '?';
        }
      }
      state.nextchar += strlen(state.nextchar);
      if (longind != nullptr) *longind = found_index;
      if (found->flag != nullptr) {
        *found->flag = found->val;
        return 0;
      }
      return found->val;
    }

    // Not a long option: with a single dash in long-only mode it may still be a
    // short option.
    if (!long_only || current[1] == '-' || strchr(optstring, *state.nextchar) == nullptr) {
      if (opterr) {
        if (current[1] == '-')
          fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], state.nextchar);
        else
          fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], current[0],
                  state.nextchar);
      }
      state.nextchar = "";
      ++optind;
      state.optopt = 0;
      return '?';
    }
  }

  // Short options.
  const char c = *state.nextchar++;
  const char* entry = strchr(optstring, c);
  if (*state.nextchar == '\0') ++optind;

  if (entry == nullptr || c == ':') {
    if (opterr) {
      if (walkcore_variant || state.posixly_correct)
        fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
      else
        fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    }
    state.optopt = static_cast<unsigned char>(c);
    return '?';
  }

  int result = static_cast<unsigned char>(c);
  if (entry[1] == ':') {
    if (entry[2] == ':') {
      // Optional argument: only in the same element.
      if (*state.nextchar != '\0') {
        optarg = const_cast<char*>(state.nextchar);
        ++optind;
      } else {
        optarg = nullptr;
      }
    } else if (*state.nextchar != '\0') {
      optarg = const_cast<char*>(state.nextchar);
      ++optind;
    } else if (optind >= argc) {
      if (opterr && !colon_mode)
        fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      state.optopt = result;
      result = colon_mode ? ':' : '?';
    } else {
      optarg = argv[optind++];
    }
    state.nextchar = nullptr;
  }
  return result;
}

}  // namespace

extern "C" int getopt(int argc, char* const* argv, const char* optstring) noexcept {
  return scan(argc, argv, optstring, nullptr, nullptr, false);
}

extern "C" int getopt_long(int argc, char* const* argv, const char* optstring,
                           const struct option* longopts, int* longind) noexcept {
  return scan(argc, argv, optstring, longopts, longind, false);
}

extern "C" int getopt_long_only(int argc, char* const* argv, const char* optstring,
                                const struct option* longopts, int* longind) noexcept {
  return scan(argc, argv, optstring, longopts, longind, true);
}

#include "make/switches.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "make/dbprint.h"
#include "make/diagnostics.h"
#include "make/expand.h"
#include "make/jobserver.h"
#include "make/startup.h"
#include "make/vars.h"

namespace mk {

int debug = 0;
int environment_overrides = 0;
int ignore_errors = 0;
int keep_going = 0;
int just_print = 0;
int print_data_base = 0;
int question = 0;
int no_builtin_rules = 0;
int silent = 0;
int touch = 0;
int print_version = 0;
int print_directory = 0;
int no_print_directory = 0;
int warn_undefined_variables = 0;
int print_usage_flag = 0;
unsigned job_slots = 1;
double max_load_average = -1.0;

std::vector<std::string> directories;
std::vector<std::string> makefiles;
std::vector<std::string> include_directories;
std::vector<std::string> old_files;
std::vector<std::string> new_files;
std::vector<std::string> other_args;

namespace {

enum switch_type { flag, flag_off, string_list, positive_int, floating, ignore };

constexpr unsigned H = 1, P = 2, M = 4;

struct switch_entry {
  int c;
  switch_type type;
  void* value;
  unsigned bits;
  bool has_noarg;
  double noarg_value;
  bool has_default;
  double default_value;
  const char* long_name;
  const char* argdesc;
  const char* help;
};

const switch_entry switch_table[] = {
    {'b', ignore, nullptr, 0, false, 0, false, 0, nullptr, nullptr, "Ignored for compatibility"},
    {'C', string_list, &directories, 0, false, 0, false, 0, "directory", "DIRECTORY",
     "Change to DIRECTORY before doing anything"},
    {'d', flag, &debug, H | P, false, 0, false, 0, "debug", nullptr, "Print lots of debugging information"},
    {'e', flag, &environment_overrides, H | P, false, 0, false, 0, "environment-overrides", nullptr,
     "Environment variables override makefiles"},
    {'f', string_list, &makefiles, 0, false, 0, false, 0, "file", "FILE", "Read FILE as a makefile"},
    {'h', flag, &print_usage_flag, 0, false, 0, false, 0, "help", nullptr, "Print this message and exit"},
    {'i', flag, &ignore_errors, H | P, false, 0, false, 0, "ignore-errors", nullptr,
     "Ignore errors from commands"},
    {'I', string_list, &include_directories, H | P, false, 0, false, 0, "include-dir", "DIRECTORY",
     "Search DIRECTORY for included makefiles"},
    {'j', positive_int, &job_slots, H | P, true, 0, true, 1, "jobs", "N",
     "Allow N jobs at once; infinite jobs with no arg"},
    {'k', flag, &keep_going, H | P, false, 0, true, 0, "keep-going", nullptr,
     "Keep going when some targets can't be made"},
    {'l', floating, &max_load_average, H | P, true, -1, true, -1, "load-average", "N",
     "Don't start multiple jobs unless load is below N"},
    {'m', ignore, nullptr, 0, false, 0, false, 0, nullptr, nullptr, "-b"},
    {'n', flag, &just_print, H | P | M, false, 0, false, 0, "just-print", nullptr,
     "Don't actually run any commands; just print them"},
    {'o', string_list, &old_files, 0, false, 0, false, 0, "old-file", "FILE",
     "Consider FILE to be very old and don't remake it"},
    {'p', flag, &print_data_base, H | P, false, 0, false, 0, "print-data-base", nullptr,
     "Print make's internal database"},
    {'q', flag, &question, H | P | M, false, 0, false, 0, "question", nullptr,
     "Run no commands; exit status says if up to date"},
    {'r', flag, &no_builtin_rules, H | P, false, 0, false, 0, "no-builtin-rules", nullptr,
     "Disable the built-in implicit rules"},
    {'s', flag, &silent, H | P, false, 0, false, 0, "silent", nullptr, "Don't echo commands"},
    {'S', flag_off, &keep_going, H | P, false, 0, true, 0, "no-keep-going", nullptr, "Turns off -k"},
    {'t', flag, &touch, H | P | M, false, 0, false, 0, "touch", nullptr,
     "Touch targets instead of remaking them"},
    {'v', flag, &print_version, H | P, false, 0, false, 0, "version", nullptr,
     "Print the version number of make and exit"},
    {'w', flag, &print_directory, H | P, false, 0, false, 0, "print-directory", nullptr,
     "Print the current directory"},
    {1, flag, &no_print_directory, H | P, false, 0, false, 0, "no-print-directory", nullptr,
     "Turn off -w, even if it was turned on implicitly"},
    {'W', string_list, &new_files, 0, false, 0, false, 0, "what-if", "FILE",
     "Consider FILE to be infinitely new"},
    {2, flag, &warn_undefined_variables, H | P, false, 0, false, 0, "warn-undefined-variables", nullptr,
     "Warn when an undefined variable is referenced"},
};

struct alias {
  const char* name;
  int c;
};
const alias aliases[] = {{"quiet", 's'},      {"stop", 'S'},       {"new-file", 'W'},
                         {"assume-new", 'W'}, {"assume-old", 'o'}, {"max-load", 'l'},
                         {"dry-run", 'n'},    {"recon", 'n'},      {"makefile", 'f'}};

bool takes_argument(const switch_entry& e) {
  return e.type == string_list || e.type == positive_int || e.type == floating;
}
int argument_kind(const switch_entry& e) {
  if (!takes_argument(e)) return no_argument;
  return e.has_noarg ? optional_argument : required_argument;
}

const switch_entry* entry_for(int c) {
  for (const auto& e : switch_table)
    if (e.c == c) return &e;
  return nullptr;
}

std::string short_options;
std::vector<option> long_options;

void make_option_descriptions() {
  if (!long_options.empty()) return;
  for (const auto& e : switch_table) {
    if (std::isalnum(e.c)) {
      short_options += static_cast<char>(e.c);
      if (takes_argument(e)) short_options += e.has_noarg ? "::" : ":";
    }
  }
  for (const auto& e : switch_table)
    if (e.long_name) long_options.push_back({e.long_name, argument_kind(e), nullptr, e.c});
  for (const auto& a : aliases)
    long_options.push_back({a.name, argument_kind(*entry_for(a.c)), nullptr, a.c});
  long_options.push_back({nullptr, 0, nullptr, 0});
}

int& int_setting(const switch_entry& e) { return *static_cast<int*>(e.value); }

}  // namespace

void print_usage(bool) {
  print_version_banner_on(stderr);
  std::fprintf(stderr, "Usage: %s [options] [target] ...\n", program_name);
  std::fputs("Options:\n", stderr);
  const std::size_t n = sizeof switch_table / sizeof switch_table[0];
  for (std::size_t i = 0; i < n; ++i) {
    const switch_entry& e = switch_table[i];
    if (e.help[0] == '-') continue;
    auto args = [](const switch_entry& s, std::string& shortarg, std::string& longarg) {
      char buf[64];
      shortarg.clear();
      longarg.clear();
      if (!takes_argument(s)) return;
      if (s.has_noarg) {
        std::snprintf(buf, sizeof buf, " [%s]", s.argdesc);
        shortarg = buf;
        std::snprintf(buf, sizeof buf, "[=%s]", s.argdesc);
        longarg = buf;
      } else {
        std::snprintf(buf, sizeof buf, " %s", s.argdesc);
        shortarg = buf;
        std::snprintf(buf, sizeof buf, "=%s", s.argdesc);
        longarg = buf;
      }
    };
    std::string shortarg, longarg, buf;
    args(e, shortarg, longarg);
    bool has_short = std::isalnum(e.c);
    if (has_short) buf += std::string("  -") + static_cast<char>(e.c) + shortarg;
    if (e.long_name) {
      buf += std::string(has_short ? ", " : "  ") + "--" + e.long_name + longarg;
      for (const auto& a : aliases)
        if (a.c == e.c) buf += std::string(", --") + a.name + longarg;
    }
    for (std::size_t j = i + 1; j < n; ++j) {
      const switch_entry& later = switch_table[j];
      if (later.help[0] == '-' && later.help[1] == e.c) {
        std::string sa, la;
        args(later, sa, la);
        buf += std::string(", -") + static_cast<char>(later.c) + sa;
        if (later.long_name) buf += std::string(", --") + later.long_name + la;
      }
    }
    if (buf.size() > 28) {
      std::fprintf(stderr, "%s\n", buf.c_str());
      buf.clear();
    }
    std::fprintf(stderr, "%-30s%s.\n", buf.c_str(), e.help);
  }
  std::fflush(stderr);
}

void parse_switches(int argc, char** argv, bool from_makeflags) {
  make_option_descriptions();
  opterr = from_makeflags ? 0 : 1;
  optind = 0;  // a full re-initialisation of the parser
  bool bad = false;
  while (true) {
    int c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      bad = true;
      continue;
    }
    const switch_entry* e = entry_for(c);
    if (!e) {
      bad = true;
      continue;
    }
    bool take = !from_makeflags || (e->bits & H);
    switch (e->type) {
      case flag:
        if (take) int_setting(*e) = 1;
        break;
      case flag_off:
        if (take) int_setting(*e) = 0;
        break;
      case string_list:
        if (take) static_cast<std::vector<std::string>*>(e->value)->push_back(optarg ? optarg : "");
        break;
      case positive_int: {
        const char* arg = optarg;
        if (!arg && optind < argc && std::isdigit(static_cast<unsigned char>(argv[optind][0])))
          arg = argv[optind++];
        if (!take) break;
        if (arg) {
          long v = std::atol(arg);
          if (v < 1) {
            if (!from_makeflags)
              report_error("the `-%c' option requires a positive integral argument", e->c);
            bad = true;
          } else {
            *static_cast<unsigned*>(e->value) = static_cast<unsigned>(v);
          }
        } else {
          *static_cast<unsigned*>(e->value) = static_cast<unsigned>(e->noarg_value);
        }
        break;
      }
      case floating: {
        const char* arg = optarg;
        if (!arg && optind < argc &&
            (std::isdigit(static_cast<unsigned char>(argv[optind][0])) || argv[optind][0] == '.'))
          arg = argv[optind++];
        if (!take) break;
        *static_cast<double*>(e->value) = arg ? std::atof(arg) : e->noarg_value;
        break;
      }
      case ignore:
        break;
    }
  }
  if (from_makeflags) return;
  for (int i = optind; i < argc; ++i) {
    if (std::strcmp(argv[i], "-") == 0) continue;
    other_args.emplace_back(argv[i]);
  }
  if (bad || print_usage_flag) {
    print_usage(bad);
    exit_program(bad ? 2 : 0);
  }
}

void parse_makeflags_switches(const char* name) {
  std::string ref = std::string("$(") + name + ")";
  char* value = expand_allocated(ref.c_str(), nullptr);
  const char* v = skip_blanks(value);
  if (*v == '\0') {
    std::free(value);
    return;
  }
  std::string copy = v[0] == '-' ? std::string(v) : std::string("-") + v;
  std::free(value);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= copy.size(); ++i) {
    if (i == copy.size() || copy[i] == ' ' || copy[i] == '\t') {
      words.push_back(copy.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<char*> argv;
  std::string argv0 = program_name;
  argv.push_back(argv0.data());
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  parse_switches(static_cast<int>(argv.size() - 1), argv.data(), true);
}

void build_makeflags(bool all_switches, bool for_makefiles) {
  struct item {
    const switch_entry* e;
    bool has_arg;
    std::string arg;
  };
  std::vector<item> items;
  for (const auto& e : switch_table) {
    if (!(e.bits & P)) continue;
    if (for_makefiles && (e.bits & M)) continue;
    switch (e.type) {
      case flag:
      case flag_off: {
        int v = int_setting(e);
        bool produced = e.type == flag ? v != 0 : v == 0;
        if (produced && !(e.has_default && v == static_cast<int>(e.default_value)))
          items.push_back({&e, false, {}});
        break;
      }
      case string_list:
        if (all_switches)
          for (const auto& s : *static_cast<std::vector<std::string>*>(e.value))
            items.push_back({&e, true, s});
        break;
      case positive_int: {
        if (!all_switches) break;
        unsigned v = *static_cast<unsigned*>(e.value);
        if (e.has_default && v == static_cast<unsigned>(e.default_value)) break;
        if (e.has_noarg && v == static_cast<unsigned>(e.noarg_value)) {
          items.push_back({&e, true, {}});
        } else if (e.c == 'j') {
          items.push_back({&e, true, "1"});
        } else {
          items.push_back({&e, true, std::to_string(v)});
        }
        break;
      }
      case floating: {
        if (!all_switches) break;
        double v = *static_cast<double*>(e.value);
        if (e.has_default && v == e.default_value) break;
        if (e.has_noarg && v == e.noarg_value) {
          items.push_back({&e, true, {}});
        } else {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%g", v);
          items.push_back({&e, true, buf});
        }
        break;
      }
      case ignore:
        break;
    }
  }
  std::string text = "-";
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    bool letter = std::isalnum(it->e->c);
    if (letter)
      text += static_cast<char>(it->e->c);
    else
      text += std::string("-") + it->e->long_name;
    if (it->has_arg && !it->arg.empty()) text += (letter ? " " : "=") + it->arg;
    if (it->has_arg || !letter) text += " -";
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, " -") == 0) text.resize(text.size() - 2);
  std::string makeflags;
  if (text != "-") makeflags = text.compare(0, 2, "--") == 0 ? text : text.substr(1);
  // A make that shares job slots names its job server for the sub-makes, after the
  // classic text (which keeps its "-j 1").
  const std::string& server = jobserver_word();
  if (!server.empty()) makeflags += makeflags.empty() ? server : " " + server;
  variable_record* v = variable_define("MAKEFLAGS", makeflags, origin_file, false);
  if (!all_switches) v->exported = export_always;
  variable_define("MFLAGS", text == "-" ? "" : text, origin_environment, false);
}

void switches_reset() {
  for (int* setting : {&debug, &environment_overrides, &ignore_errors, &keep_going, &just_print,
                       &print_data_base, &question, &no_builtin_rules, &silent, &touch,
                       &print_version, &print_directory, &no_print_directory,
                       &warn_undefined_variables, &print_usage_flag})
    *setting = 0;
  job_slots = 1;
  max_load_average = -1.0;
  for (std::vector<std::string>* list :
       {&directories, &makefiles, &include_directories, &old_files, &new_files, &other_args})
    list->clear();
}

}  // namespace mk

// whoids: prints the user and group identities of the process, or of a named user.
//   whoids [OPTION]... [USERNAME]
// Numbers and names come from the system's user and group databases. A USERNAME
// that the user database knows gives that user's identities; any other USERNAME
// selects the process's own, as if none were given. A number without a name counts
// as a failed lookup (status 1): it is printed alone. -G lists the real group, the
// effective group when it differs, then the other groups the user belongs to.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdcore/cmdcore.h"
#include "libs/cmdset/cmdset.h"
#include "platform/args.h"
#include "platform/identity.h"
#include "platform/output.h"

namespace {

const char* program_name = "whoids";
int problems = 0;

[[noreturn]] void usage(int status) {
  if (status != 0) {
    std::fprintf(stderr, "Try `%s --help' for more information.\n", program_name);
    std::exit(status);
  }
  cmdset::help("whoids", program_name, "Usage: %s [OPTION]... [USERNAME]\n",
               "\n  -g, --group     print only the group ID\n"
               "  -G, --groups    print only the supplementary groups\n"
               "  -n, --name      print a name instead of a number, for -ugG\n"
               "  -r, --real      print the real ID instead of effective ID, for -ugG\n"
               "  -u, --user      print only the user ID\n"
               "      --help      display this help and exit\n"
               "      --version   output version information and exit\n"
               "\nWithout any OPTION, print some useful set of identified information.\n");
}

enum class id_kind { user, group };

// The name of a user or group number, or empty (counted as a problem) when it has none.
std::string id_name(id_kind kind, unsigned id) {
  std::string name;
  bool found = kind == id_kind::user ? platform::user_name(static_cast<uid_t>(id), name)
                                     : platform::group_name(static_cast<gid_t>(id), name);
  if (!found) {
    ++problems;
    name.clear();
  }
  return name;
}

// A number, or with names its name (the number when it has none).
void print_id(id_kind kind, unsigned id, bool names) {
  std::string name = names ? id_name(kind, id) : "";
  if (!name.empty())
    std::printf("%s", name.c_str());
  else
    std::printf("%u", id);
}

// "=NUMBER(NAME)", or "=NUMBER" alone when there is no name.
void print_labelled(const char* label, unsigned number, const std::string& name) {
  std::printf("%s=%u", label, number);
  if (!name.empty()) std::printf("(%s)", name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  program_name = platform::start_utility(&argc, &argv);
  set_program_name(program_name);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 1);

  int show_help = 0, show_version = 0;
  static const struct option long_options[] = {
      {"group", no_argument, nullptr, 'g'},   {"groups", no_argument, nullptr, 'G'},
      {"name", no_argument, nullptr, 'n'},    {"real", no_argument, nullptr, 'r'},
      {"user", no_argument, nullptr, 'u'},    {"help", no_argument, &show_help, 1},
      {"version", no_argument, &show_version, 1}, {nullptr, 0, nullptr, 0},
  };
  bool just_user = false, just_group = false, just_groups = false, names = false, real = false;
  int c;
  while ((c = getopt_long(argc, argv, "gnruG?", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'g': just_group = true; break;
      case 'G': just_groups = true; break;
      case 'n': names = true; break;
      case 'r': real = true; break;
      case 'u': just_user = true; break;
      default: usage(0);  // -? and unrecognised options alike
    }
  }
  cmdset::version_or_help("whoids", show_version, show_help, usage);
  if (just_user + just_group + just_groups > 1)
    error(1, 0, "cannot print only user and only group");
  if ((names || real) && !(just_user || just_group || just_groups))
    error(1, 0, "cannot print only names or real IDs in default format");
  if (argc - optind > 1) usage(1);

  uid_t ruid, euid;
  gid_t rgid, egid;
  std::vector<gid_t> others;
  uid_t uid;
  gid_t gid;
  if (optind < argc && platform::user_by_name(argv[optind], &uid, &gid)) {
    ruid = euid = uid;
    rgid = egid = gid;
    others = platform::user_groups(argv[optind], gid);
  } else {
    ruid = platform::real_user_id();
    euid = platform::effective_user_id();
    rgid = platform::real_group_id();
    egid = platform::effective_group_id();
    others = platform::supplementary_groups();
  }

  if (just_user) {
    print_id(id_kind::user, real ? ruid : euid, names);
  } else if (just_group) {
    print_id(id_kind::group, real ? rgid : egid, names);
  } else if (just_groups) {
    print_id(id_kind::group, rgid, names);
    if (egid != rgid) {
      std::putchar(' ');
      print_id(id_kind::group, egid, names);
    }
    for (gid_t g : others) {
      if (g == rgid || g == egid) continue;
      std::putchar(' ');
      print_id(id_kind::group, g, names);
    }
  } else {
    print_labelled("uid", ruid, id_name(id_kind::user, ruid));
    print_labelled(" gid", rgid, id_name(id_kind::group, rgid));
    if (euid != ruid) print_labelled(" euid", euid, id_name(id_kind::user, euid));
    if (egid != rgid) print_labelled(" egid", egid, id_name(id_kind::group, egid));
  }
  std::putchar('\n');
  return problems ? 1 : 0;  // standard output is checked on the way out
}

// install: copies files to a destination and gives them a permission mode, or
// creates directories with their missing parents.
//   install [OPTION]... SOURCE DEST
//   install [OPTION]... SOURCE... DIRECTORY
//   install -d [OPTION]... DIRECTORY...
//
// A file is copied to a temporary file beside its target and renamed over it once
// complete, so a failed copy never leaves a partly written file in place of a good
// one (where no temporary can be made there, the target is rewritten in place and a
// failure is reported). -o and -g apply ownership here: a name that the system does
// not know is a fatal error, and a change the system refuses makes that file fail.
// -s runs the `strip` found along PATH on each installed file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fscore/fscore.h"
#include "libs/walkcore/modechange.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/utilsys.h"
#include "platform/process.h"

namespace {

const char* const version_text = "XIL diskset 3.12";
const char* const version_number = "3.12";
const char* program_name = "install";

mode_t install_mode = 0755;
bool strip_files = false;
uid_t owner = static_cast<uid_t>(-1);
gid_t group = static_cast<gid_t>(-1);

char copy_buffer[32768];

void banner() {
  std::fflush(stdout);
  std::fprintf(stderr, "\nXIL %s, diskset version %s\n\n", "install", version_number);
}

[[noreturn]] void usage(int status) {
  banner();
  if (status != 0) {
    std::fprintf(stderr, "Try `%s --help' for more information.\n", program_name);
  } else {
    std::printf(
        "Usage: %s [OPTION]... SOURCE DEST           (1st format)\n"
        "  or:  %s [OPTION]... SOURCE... DIRECTORY   (2nd format)\n"
        "  or:  %s [OPTION]... DIRECTORY...          (3nd format)\n",
        program_name, program_name, program_name);
    std::printf(
        "\n  -c                  (ignored)\n"
        "  -d, --directory     create [leading] directories, mandatory for 3rd format\n"
        "  -g, --group=GROUP   set group ownership, instead of process' current group\n"
        "  -m, --mode=MODE     set permission mode (as in chmod), instead of 0755\n"
        "  -o, --owner=OWNER   set ownership (super-user only)\n"
        "  -s, --strip         strip symbol tables, only for 1st and 2nd formats\n"
        "      --help          display this help and exit\n"
        "      --version       output version information and exit\n");
  }
  std::fflush(stdout);
  std::exit(status == 0 ? 0 : 1);
}

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The last component of a path.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool change_owner(const char* path) {
  if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return true;
  if (chown(path, owner, group) == 0) return true;
  error(0, errno, "cannot change ownership of `%s'", path);
  return false;
}

// Creates the directory and every missing parent (parents with parent_mode); gives
// the directory itself its mode and ownership. Returns non-zero on failure, after
// reporting it.
int make_path(const char* path, mode_t mode, mode_t parent_mode) {
  std::string p = path;
  size_t pos = 0;
  for (;;) {
    size_t slash = p.find('/', pos);
    bool last = slash == std::string::npos;
    std::string prefix = last ? p : p.substr(0, slash);
    pos = last ? p.size() : slash + 1;
    // Skip empty components ("/x", "a//b", a trailing "/").
    if (!prefix.empty() && prefix.back() != '/') {
      struct stat st;
      if (stat(prefix.c_str(), &st) != 0) {
        if (mkdir(prefix.c_str(), last ? mode : parent_mode) != 0 && errno != EEXIST) {
          error(0, errno, "cannot create directory `%s'", prefix.c_str());
          return 1;
        }
      } else if (!S_ISDIR(st.st_mode)) {
        error(0, 0, "`%s' exists but is not a directory", prefix.c_str());
        return 1;
      }
    }
    if (last || pos >= p.size()) break;
  }
  if (!change_owner(path)) return 1;
  if (chmod(path, mode) != 0) {
    error(0, errno, "%s", path);
    return 1;
  }
  return 0;
}

// Carries a file's attributes over to its copy. Extended attributes and times are not
// carried over on this platform: the copy gets the mode and ownership install gives it.
void transfer_attributes(const char* /*source*/, const char* /*target*/) {}

void run_strip(const char* target) {
  std::string path = platform::find_program("strip");
  if (path.empty()) return;
  char name[] = "strip";
  char* args[] = {name, const_cast<char*>(target), nullptr};
  platform::start_program(platform::start_mode::wait, path.c_str(), args,
                          platform::process_environment());
}

int stat_retrying(const char* path, struct stat* st) {
  int r;
  do r = stat(path, st);
  while (r != 0 && errno == EINTR);
  return r;
}

// Copies source to target; 0 on success, 1 when the file failed (reported).
int install_file(const char* source, const char* target) {
  struct stat from;
  if (stat_retrying(source, &from) != 0) {
    error(0, errno, "%s", source);
    return 1;
  }
  if (!S_ISREG(from.st_mode)) {
    error(0, 0, "`%s' is not a regular file", source);
    return 1;
  }
  struct stat to;
  bool target_exists = stat_retrying(target, &to) == 0;
  if (target_exists) {
    if (!S_ISREG(to.st_mode)) {
      error(0, 0, "`%s' is not a regular file", target);
      return 1;
    }
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
      error(0, 0, "`%s' and `%s' are the same file", source, target);
      return 1;
    }
  }

  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error(0, errno, "%s", source);
    return 1;
  }
  // The copy goes to a temporary beside the target and replaces it only when whole.
  std::string temp;
  int out = platform::make_temp_file_beside(target, temp);
  bool in_place = out < 0;
  if (in_place) {
    if (target_exists) chmod(target, 0666);  // a read-only target can still be rewritten
    out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
      error(0, errno, "%s", target);
      close(in);
      return 1;
    }
  }
  const char* written = in_place ? target : temp.c_str();
  auto fail = [&](const char* name, int err) {
    error(0, err, "%s", name);
    close(in);
    close(out);
    if (!in_place) unlink(temp.c_str());
    return 1;
  };

  for (;;) {
    int n = safe_read(in, copy_buffer, sizeof copy_buffer);
    if (n < 0) return fail(source, errno);
    if (n == 0) break;
    if (full_write(out, copy_buffer, n) < 0) return fail(target, errno);
  }
  if (close(in) != 0) {
    int err = errno;
    close(out);
    if (!in_place) unlink(temp.c_str());
    error(0, err, "%s", source);
    return 1;
  }
  if (close(out) != 0) {
    error(0, errno, "%s", target);
    if (!in_place) unlink(temp.c_str());
    return 1;
  }
  if (!in_place && rename(written, target) != 0) {
    error(0, errno, "%s", target);
    unlink(temp.c_str());
    return 1;
  }
  transfer_attributes(source, target);
  if (strip_files) run_strip(target);
  if (!change_owner(target)) return 1;
  if (chmod(target, install_mode) != 0) {
    error(0, errno, "%s", target);
    return 1;
  }
  return 0;
}

int install_into(const char* source, const char* dir) {
  std::string target = std::string(dir) + "/" + base_name(source);
  return install_file(source, target.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  program_name = platform::start_utility(&argc, &argv);
  set_program_name(program_name);
  platform::check_standard_output_at_exit((std::string(program_name) + ": ").c_str(), 1);
  static char stdout_buffer[5120];
  std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
  umask(0);

  enum { opt_help = 256, opt_version };
  static const struct option long_options[] = {
      {"directory", no_argument, nullptr, 'd'},
      {"group", required_argument, nullptr, 'g'},
      {"mode", required_argument, nullptr, 'm'},
      {"owner", required_argument, nullptr, 'o'},
      {"strip", no_argument, nullptr, 's'},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0},
  };
  bool directories = false, show_help = false, show_version = false;
  const char* mode_text = nullptr;
  const char* owner_name = nullptr;
  const char* group_name = nullptr;
  int c;
  while ((c = getopt_long(argc, argv, "csdg:m:o:", long_options, nullptr)) != -1) {
    switch (c) {
      case 'c': break;
      case 'd': directories = true; break;
      case 'g': group_name = optarg; break;
      case 'm': mode_text = optarg; break;
      case 'o': owner_name = optarg; break;
      case 's': strip_files = true; break;
      case opt_help: show_help = true; break;
      case opt_version: show_version = true; break;
      default: usage(1);
    }
  }
  if (show_version) {
    std::printf("%s\n", version_text);
    std::fflush(stdout);
    return 0;
  }
  if (show_help) usage(0);
  if (strip_files && directories)
    error(1, 0, "the strip option may not be used when installing a directory");

  int operands = argc - optind;
  if (operands == 0 || (operands == 1 && !directories)) usage(0);

  if (mode_text) {
    mode_change* changes = mode_compile(mode_text, 0);
    if (changes == MODE_INVALID) error(1, 0, "invalid mode `%s'", mode_text);
    if (changes == MODE_MEMORY_EXHAUSTED) error(1, 0, "virtual memory exhausted");
    install_mode = mode_adjust(0, changes) & 0xFFFF;
    mode_free(changes);
  }
  if (owner_name) {
    uid_t uid;
    if (platform::user_by_name(owner_name, &uid, nullptr))
      owner = uid;
    else if (all_digits(owner_name))
      owner = static_cast<uid_t>(std::strtoul(owner_name, nullptr, 10));
    else
      error(1, 0, "invalid user `%s'", owner_name);
  }
  if (group_name) {
    gid_t gid;
    if (platform::group_by_name(group_name, &gid))
      group = gid;
    else if (all_digits(group_name))
      group = static_cast<gid_t>(std::strtoul(group_name, nullptr, 10));
    else
      error(1, 0, "invalid group `%s'", group_name);
  }

  int failed = 0;
  if (directories) {
    for (int i = optind; i < argc; ++i) failed |= make_path(argv[i], install_mode, install_mode);
  } else if (operands == 2) {
    const char* dest = argv[optind + 1];
    if (platform::is_directory(dest))
      failed = install_into(argv[optind], dest);
    else
      failed = install_file(argv[optind], dest);
  } else {
    const char* dir = argv[argc - 1];
    if (!platform::is_directory(dir)) usage(1);
    for (int i = optind; i < argc - 1; ++i) failed |= install_into(argv[i], dir);
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

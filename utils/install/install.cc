// install: copies files to a destination and gives them a permission mode, or
// creates directories with their missing parents.
//   install [OPTION]... SOURCE DEST
//   install [OPTION]... SOURCE... DIRECTORY
//   install -d [OPTION]... DIRECTORY...
//
// A file is copied to a temporary file beside its target and renamed over it once
// complete, so a failed copy never leaves a partly written file in place of a good
// one. Where no temporary can be made there (a directory the user cannot write, no
// free inodes), the target is rewritten in place, but only when that is safe: the
// target must be writable as it is (a read-only or busy program is never opened up
// for the rewrite) and room for the new content is reserved before the old is
// touched, so a full disk fails with the old target intact. No file is ever given a
// mode wider than the one it ends with, not even during the copy. A temporary (or a
// new target being written) is removed when install is ended by SIGTERM, SIGINT or
// SIGHUP.
// -o and -g apply ownership here: a name that the system does not know, or a number
// that is no user or group number, is a fatal error, and a change the system refuses
// makes that file fail. -d never follows a symbolic link at the last component of a
// directory name to change a mode or an owner.
// -s runs the `strip` found along PATH on each installed file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fscore/fscore.h"
#include "libs/walkcore/modechange.h"
#include "platform/args.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/progsearch.h"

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

// A user or group number: decimal digits whose value is a real number of one. The
// largest value stands for "no change" in the system's calls and is refused too.
bool parse_id_number(const char* s, unsigned* id) {
  if (!*s) return false;
  std::uint64_t v = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(*s - '0');
    if (v >= 0xFFFFFFFFu) return false;
  }
  *id = static_cast<unsigned>(v);
  return true;
}

// The file being written that is not in place yet (a temporary, or a new target), to
// be removed when a signal ends the program. Changed only with those signals blocked.
char* volatile unfinished_file = nullptr;
constexpr int cleanup_signals[] = {SIGTERM, SIGINT, SIGHUP};

void remove_unfinished_and_die(int sig) {
  if (unfinished_file) platform::remove_file(unfinished_file);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Installs the handler, except where the signal was ignored when install started
// (a background job keeps ignoring an interrupt).
void catch_cleanup_signals() {
  for (int sig : cleanup_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_unfinished_and_die;
    sigemptyset(&sa.sa_mask);
    for (int other : cleanup_signals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

// Blocks the cleanup signals while it lives, so that a file and its record change
// together.
class cleanup_signals_blocked {
 public:
  cleanup_signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~cleanup_signals_blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  cleanup_signals_blocked(const cleanup_signals_blocked&) = delete;
  cleanup_signals_blocked& operator=(const cleanup_signals_blocked&) = delete;

 private:
  sigset_t old_;
};

// Records the file (nullptr: none) as the one to remove on a signal. Call with the
// signals blocked.
void set_unfinished(const char* name) {
  char* old = unfinished_file;
  unfinished_file = name ? strdup(name) : nullptr;
  std::free(old);
}

// Removes an unfinished file and forgets it.
void remove_unfinished(const char* name) {
  cleanup_signals_blocked blocked;
  platform::remove_file(name);
  set_unfinished(nullptr);
}

// The last component of a path.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool change_owner(const char* path) {
  if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return true;
  if (platform::set_file_owner(path, owner, group) == 0) return true;
  error(0, errno, "cannot change ownership of `%s'", path);
  return false;
}

// Creates the directory and every missing parent (parents with parent_mode); gives
// the directory itself its mode and ownership, through a descriptor of the directory
// itself: a symbolic link planted at the last component is refused, never followed.
// Returns non-zero on failure, after reporting it.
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
      if (platform::file_status(prefix.c_str(), &st) != 0) {
        if (platform::make_directory(prefix.c_str(), last ? mode : parent_mode) != 0 &&
            errno != EEXIST) {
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
  // A trailing "/" would make the open follow a link at the last component.
  std::string own = path;
  while (own.size() > 1 && own.back() == '/') own.pop_back();
  const int fd = platform::open_file(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    struct stat st;
    if (platform::file_status(own.c_str(), &st, false) == 0 && S_ISLNK(st.st_mode))
      error(0, 0, "`%s' is a symbolic link: its mode and owner are left alone", path);
    else
      error(0, errno, "%s", path);
    return 1;
  }
  int failed = 0;
  if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
      platform::set_descriptor_owner(fd, owner, group) != 0) {
    error(0, errno, "cannot change ownership of `%s'", path);
    failed = 1;
  } else if (platform::set_descriptor_mode(fd, mode) != 0) {
    error(0, errno, "%s", path);
    failed = 1;
  }
  platform::close_descriptor(fd);
  return failed;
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

// Opens the target for a rewrite in place, when no temporary can be made beside it.
// A new target is created (exclusively) with `copy_mode`; an existing one is opened
// as it is, without truncating it or widening its mode, and room for `size` bytes is
// reserved in it before anything is written, so that a full disk leaves the old
// content whole. A mode wider than the final one is narrowed first. The descriptor,
// or -1 after reporting why (the old target untouched); *created tells which.
int open_in_place(const char* target, bool exists, const struct stat& old, off_t size,
                  mode_t copy_mode, bool* created) {
  *created = !exists;
  if (!exists) {
    cleanup_signals_blocked blocked;
    const int fd = platform::open_file(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, copy_mode);
    if (fd < 0) {
      error(0, errno, "%s", target);
      return -1;
    }
    set_unfinished(target);
    return fd;
  }
  const int fd = platform::open_file(target, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) {
    error(0, errno, "%s", target);
    return -1;
  }
  struct stat st;
  if (platform::descriptor_status(fd, &st) != 0 || st.st_dev != old.st_dev || st.st_ino != old.st_ino ||
      !S_ISREG(st.st_mode)) {
    error(0, 0, "`%s' is not a regular file", target);
    platform::close_descriptor(fd);
    return -1;
  }
  // The new content overwrites the old blocks; a longer one needs more, which are
  // taken first (a failure gives the old length back). Where the file system cannot
  // reserve room, a rewrite that grows the file could run out of it half-way, and is
  // refused.
  if (size > st.st_size && platform::reserve_space(fd, size) != 0) {
    const int err = errno;
    if (platform::set_descriptor_size(fd, st.st_size) != 0) {}  // nothing more to do if this fails too
    error(0, err, "%s", target);
    platform::close_descriptor(fd);
    return -1;
  }
  const mode_t narrowed = st.st_mode & 07777 & install_mode;
  if (narrowed != (st.st_mode & 07777) && platform::set_descriptor_mode(fd, narrowed) != 0) {
    error(0, errno, "%s", target);
    platform::close_descriptor(fd);
    return -1;
  }
  return fd;
}

// Copies source to target; 0 on success, 1 when the file failed (reported).
int install_file(const char* source, const char* target) {
  struct stat from;
  if (platform::file_status(source, &from) != 0) {
    error(0, errno, "%s", source);
    return 1;
  }
  if (!S_ISREG(from.st_mode)) {
    error(0, 0, "`%s' is not a regular file", source);
    return 1;
  }
  struct stat to;
  bool target_exists = platform::file_status(target, &to) == 0;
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

  int in = platform::open_file(source, O_RDONLY);
  if (in < 0) {
    error(0, errno, "%s", source);
    return 1;
  }
  // While it is written the copy is readable and writable by its owner at most, and
  // never more than the final mode allows.
  const mode_t copy_mode = install_mode & 0600;
  // The copy goes to a temporary beside the target and replaces it only when whole.
  std::string temp;
  int out;
  {
    cleanup_signals_blocked blocked;
    out = platform::make_temp_file_beside(target, temp);
    if (out >= 0) set_unfinished(temp.c_str());
  }
  const bool in_place = out < 0;
  bool created = !in_place;  // the file written is a new one, removed on failure
  if (in_place) {
    out = open_in_place(target, target_exists, to, from.st_size, copy_mode, &created);
    if (out < 0) {
      platform::close_descriptor(in);
      return 1;
    }
  } else if (platform::set_descriptor_mode(out, copy_mode) != 0) {
    error(0, errno, "%s", temp.c_str());
    platform::close_descriptor(in);
    platform::close_descriptor(out);
    remove_unfinished(temp.c_str());
    return 1;
  }
  const char* written = in_place ? target : temp.c_str();
  // Forgets a failed file: a new one is removed, an old target rewritten in place
  // stays (cut to what was written, or whole when nothing was).
  auto discard = [&] {
    if (created) remove_unfinished(written);
  };
  auto fail = [&](const char* name, int err) {
    error(0, err, "%s", name);
    platform::close_descriptor(in);
    platform::close_descriptor(out);
    discard();
    return 1;
  };

  off_t copied = 0;
  for (;;) {
    int n = safe_read(in, copy_buffer, sizeof copy_buffer);
    if (n < 0) return fail(source, errno);
    if (n == 0) break;
    if (full_write(out, copy_buffer, n) < 0) return fail(target, errno);
    copied += n;
  }
  // Rewritten in place: what the old content had beyond the new goes.
  if (in_place && !created && platform::set_descriptor_size(out, copied) != 0)
    return fail(target, errno);
  if (platform::close_descriptor(in) != 0) {
    int err = errno;
    platform::close_descriptor(out);
    discard();
    error(0, err, "%s", source);
    return 1;
  }
  if (platform::close_descriptor(out) != 0) {
    error(0, errno, "%s", target);
    discard();
    return 1;
  }
  {
    cleanup_signals_blocked blocked;
    if (!in_place && platform::rename_file(written, target) != 0) {
      error(0, errno, "%s", target);
      platform::remove_file(temp.c_str());
      set_unfinished(nullptr);
      return 1;
    }
    set_unfinished(nullptr);
  }
  transfer_attributes(source, target);
  if (strip_files) run_strip(target);
  if (!change_owner(target)) return 1;
  if (platform::set_file_mode(target, install_mode) != 0) {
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
  platform::set_creation_mask(0);
  catch_cleanup_signals();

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
    unsigned number;
    if (platform::user_by_name(owner_name, &uid, nullptr))
      owner = uid;
    else if (parse_id_number(owner_name, &number))
      owner = static_cast<uid_t>(number);
    else
      error(1, 0, "invalid user `%s'", owner_name);
  }
  if (group_name) {
    gid_t gid;
    unsigned number;
    if (platform::group_by_name(group_name, &gid))
      group = gid;
    else if (parse_id_number(group_name, &number))
      group = static_cast<gid_t>(number);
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

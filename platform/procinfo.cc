#include "platform/procinfo.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/io.h"
#include "platform/progsearch.h"

namespace platform {

namespace {

// The controlling terminal's device number from /proc/self/stat (0 when none).
unsigned long controlling_terminal() {
  FILE* f = std::fopen("/proc/self/stat", "re");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  char state;
  long ppid, pgrp, session, tty;
  if (std::sscanf(p + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty) != 5) return 0;
  return static_cast<unsigned long>(tty);
}

unsigned long process_type() {
  unsigned long tty = controlling_terminal();
  if (tty == 0) return PT_DETACHED;
  unsigned long major = (tty >> 8) & 0xfff;
  unsigned long minor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
  bool console = (major == 4 && minor < 64) || (major == 5 && minor == 1);
  return console ? PT_FULLSCREEN : PT_WINDOWABLEVIO;
}

unsigned long last_error = 0;
std::string session_title;
bool session_title_set = false;

unsigned long read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned long read32(const unsigned char* p) {
  return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
         (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// Reads an unsigned ELF field of `width` bytes in the file's byte order.
unsigned long long read_elf(const unsigned char* p, int width, bool big_endian) {
  unsigned long long v = 0;
  for (int i = 0; i < width; ++i) {
    int at = big_endian ? i : width - 1 - i;
    v = (v << 8) | p[at];
  }
  return v;
}

unsigned long ne_type(const unsigned char* h, unsigned long* flags) {
  unsigned long ne_flags = read16(h + 0x0c);
  unsigned exe_type = h[0x36];
  if (ne_flags & 0x2000) return ERROR_EXE_MARKED_INVALID;  // linker errors in the image
  unsigned long f = 0;
  bool library = ne_flags & 0x8000;
  if (exe_type == 2 || exe_type == 4) {
    // A Windows module: real or protected mode, by its protected-only flag.
    f = (ne_flags & 0x0008) ? FAPPTYP_WINDOWSPROT : FAPPTYP_WINDOWSREAL;
  } else {
    f = (ne_flags & 0x0700) >> 8;
    if (ne_flags & 0x0800) f |= FAPPTYP_BOUND;
  }
  if (library) {
    f |= FAPPTYP_DLL;
    if (ne_flags & 0x0008) f |= FAPPTYP_PROTDLL;
  }
  *flags = f;
  return NO_ERROR;
}

unsigned long lx_type(const unsigned char* h, unsigned long* flags) {
  if (h[2] != 0 || h[3] != 0) return ERROR_INVALID_EXE_SIGNATURE;  // only little-endian modules
  unsigned long mflags = read32(h + 0x10);
  if (mflags & 0x2000) return ERROR_EXE_MARKED_INVALID;  // not loadable: linker errors
  unsigned long f = FAPPTYP_32BIT | ((mflags & 0x0700) >> 8);
  switch (mflags & 0x38000) {
    case 0x00000: break;  // program
    case 0x08000: f |= FAPPTYP_DLL; break;
    case 0x18000: f |= FAPPTYP_DLL | FAPPTYP_PROTDLL; break;
    case 0x20000: f |= FAPPTYP_PHYSDRV; break;
    case 0x28000: f |= FAPPTYP_VIRTDRV; break;
    default: return ERROR_INVALID_EXE_SIGNATURE;
  }
  *flags = f;
  return NO_ERROR;
}

unsigned long elf_type(const unsigned char* data, size_t size, unsigned long* flags) {
  if (size < 52) return ERROR_INVALID_EXE_SIGNATURE;
  bool wide = data[4] == 2;
  bool big = data[5] == 2;
  if ((data[4] != 1 && data[4] != 2) || (data[5] != 1 && data[5] != 2)) return ERROR_INVALID_EXE_SIGNATURE;
  if (wide && size < 64) return ERROR_INVALID_EXE_SIGNATURE;
  unsigned long long type = read_elf(data + 16, 2, big);
  if (type == 2) {  // ET_EXEC
    *flags = FAPPTYP_WINDOWCOMPAT | FAPPTYP_32BIT;
    return NO_ERROR;
  }
  if (type != 3) return ERROR_INVALID_EXE_SIGNATURE;  // ET_DYN is a program or a library
  unsigned long long phoff = wide ? read_elf(data + 32, 8, big) : read_elf(data + 28, 4, big);
  unsigned long long phentsize = read_elf(data + (wide ? 54 : 42), 2, big);
  unsigned long long phnum = read_elf(data + (wide ? 56 : 44), 2, big);
  bool interpreter = false;
  if (phentsize >= 4) {
    for (unsigned long long i = 0; i < phnum; ++i) {
      unsigned long long at = phoff + i * phentsize;
      if (at > size || size - at < 4) break;
      if (read_elf(data + at, 4, big) == 3) {  // PT_INTERP
        interpreter = true;
        break;
      }
    }
  }
  *flags = (interpreter ? FAPPTYP_WINDOWCOMPAT : FAPPTYP_DLL) | FAPPTYP_32BIT;
  return NO_ERROR;
}

unsigned long os2_error_of(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return 110;  // ERROR_OPEN_FAILED
  }
}

}  // namespace

unsigned long query_info_blocks(process_info_block* block) {
  block->pid = getpid();
  block->parent_pid = getppid();
  block->type = process_type();
  return NO_ERROR;
}

unsigned long app_type_of_image(const unsigned char* data, size_t size, unsigned long* flags) {
  *flags = FAPPTYP_NOTSPEC;
  if (size >= 4 && std::memcmp(data, "\177ELF", 4) == 0) return elf_type(data, size, flags);
  size_t header = 0;
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    if (size < 0x40) {
      *flags = FAPPTYP_DOS;
      return NO_ERROR;
    }
    header = read32(data + 0x3c);
    // A DOS program, or the DOS stub of something this system does not run.
    if (header == 0 || header > size || size - header < 0x40 ||
        !((data[header] == 'N' && data[header + 1] == 'E') ||
          (data[header] == 'L' && (data[header + 1] == 'X' || data[header + 1] == 'E')))) {
      *flags = FAPPTYP_DOS;
      return NO_ERROR;
    }
  }
  if (size - header < 0x40) return ERROR_INVALID_EXE_SIGNATURE;
  const unsigned char* h = data + header;
  if (h[0] == 'N' && h[1] == 'E') return ne_type(h, flags);
  if (h[0] == 'L' && (h[1] == 'X' || h[1] == 'E')) return lx_type(h, flags);
  return ERROR_INVALID_EXE_SIGNATURE;
}

unsigned long query_app_type(const char* path, unsigned long* flags) {
  *flags = FAPPTYP_NOTSPEC;
  if (!path || !*path) return ERROR_INVALID_PARAMETER;
  std::string name = path;
  struct stat st;
  if (!std::strchr(path, '/') && stat(path, &st) != 0) {
    std::string found = find_program(path);
    if (!found.empty()) name = found;
  }
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os2_error_of(errno);
  static constexpr size_t limit = 64 * 1024;
  std::string data(limit, '\0');
  const ssize_t got = read_full(fd, data.data(), limit);
  if (got < 0) {
    int err = errno;
    close(fd);
    return os2_error_of(err);
  }
  const size_t have = static_cast<size_t>(got);
  close(fd);
  return app_type_of_image(reinterpret_cast<const unsigned char*>(data.data()), have, flags);
}

unsigned long query_switch_handle(pid_t pid) {
  if (pid != getpid() || process_type() == PT_DETACHED) {
    last_error = PMERR_INVALID_SWITCH_HANDLE;
    return 0;
  }
  return static_cast<unsigned long>(pid);
}

unsigned long query_switch_entry(unsigned long handle, switch_control* entry) {
  unsigned long type = process_type();
  if (handle == 0 || handle != static_cast<unsigned long>(getpid()) || type == PT_DETACHED) {
    last_error = PMERR_INVALID_SWITCH_HANDLE;
    return PMERR_INVALID_SWITCH_HANDLE;
  }
  *entry = switch_control{};
  entry->process_id = getpid();
  entry->session_id = getsid(0);
  entry->program_type = type == PT_FULLSCREEN ? PROG_FULLSCREEN : PROG_WINDOWABLEVIO;
  const std::string& title = session_title_set ? session_title : std::string(program_invocation_short_name);
  std::snprintf(entry->title, sizeof entry->title, "%s", title.c_str());
  return NO_ERROR;
}

unsigned long last_pm_error() { return last_error; }

unsigned long set_session_title(const char* title, pid_t session_id) {
  if (session_id != getsid(0)) return ERROR_SMG_INVALID_SESSION_ID;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ERROR_SMG_INVALID_SESSION_ID;
  // Control characters (C0, DEL and the UTF-8 form of C1) would let a title end
  // the sequence and send the terminal commands of its own.
  std::string clean;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(title); *p; ++p) {
    if (*p < 0x20 || *p == 0x7f) continue;
    if (*p == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) {
      ++p;
      continue;
    }
    clean += static_cast<char>(*p);
  }
  std::string sequence = "\033]0;" + clean + "\007";
  const unsigned long rc = write_all(fd, sequence.data(), sequence.size()) == 0 ? NO_ERROR
                                                                               : 29;  // ERROR_WRITE_FAULT
  close(fd);
  if (rc == NO_ERROR) {
    session_title = clean.substr(0, switch_title_size - 1);
    session_title_set = true;
  }
  return rc;
}

}  // namespace platform

#include "platform/dirscan.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstring>

namespace platform {

bool file_identity_of(const char* path, file_identity* identity) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  identity->device = static_cast<std::uint64_t>(st.st_dev);
  identity->inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

struct directory_stream {
  DIR* dir;
};

directory_stream* open_directory(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return nullptr;
  return new directory_stream{dir};
}

bool read_directory(directory_stream* stream, const char** name, std::uint64_t* inode) {
  struct dirent* ent = readdir(stream->dir);
  if (!ent) return false;
  *name = ent->d_name;
  *inode = static_cast<std::uint64_t>(ent->d_ino);
  return true;
}

void close_directory(directory_stream* stream) {
  closedir(stream->dir);
  delete stream;
}

namespace {

// Reads directories directly until a cache installs its own operations.
void* direct_open(const char* directory) { return open_directory(directory); }
const char* direct_read(void* cursor) {
  const char* name;
  std::uint64_t inode;
  auto* stream = static_cast<directory_stream*>(cursor);
  while (read_directory(stream, &name, &inode))
    if (inode != 0) return name;
  return nullptr;
}
void direct_close(void* cursor) { close_directory(static_cast<directory_stream*>(cursor)); }

directory_operations installed{direct_open, direct_read, direct_close};

// The matcher's view of an open directory: the caller's cursor and the entry handed out.
struct glob_cursor {
  void* cursor;
  struct dirent entry;
};

void* glob_open(const char* directory) {
  // glob asks for "" when the pattern has no directory part.
  void* cursor = installed.open(directory[0] ? directory : ".");
  if (!cursor) return nullptr;
  auto* g = new glob_cursor{};
  g->cursor = cursor;
  return g;
}

struct dirent* glob_read(void* p) {
  auto* g = static_cast<glob_cursor*>(p);
  for (;;) {
    const char* name = installed.read(g->cursor);
    if (!name) return nullptr;
    std::size_t n = std::strlen(name);
    if (n >= sizeof g->entry.d_name) continue;  // cannot be a real name here
    std::memcpy(g->entry.d_name, name, n + 1);
    g->entry.d_ino = 1;
    g->entry.d_type = DT_UNKNOWN;
    return &g->entry;
  }
}

void glob_close(void* p) {
  auto* g = static_cast<glob_cursor*>(p);
  installed.close(g->cursor);
  delete g;
}

int glob_stat(const char* path, struct stat* st) { return stat(path, st); }
int glob_lstat(const char* path, struct stat* st) { return lstat(path, st); }

}  // namespace

void set_wildcard_directory_operations(const directory_operations& operations) {
  installed = operations;
}

int wildcard_glob(const char* pattern, int flags, int (*error_function)(const char*, int),
                  glob_t* result) {
  result->gl_opendir = glob_open;
  result->gl_readdir = glob_read;
  result->gl_closedir = glob_close;
  result->gl_stat = glob_stat;
  result->gl_lstat = glob_lstat;
  return glob(pattern, flags | GLOB_ALTDIRFUNC, error_function, result);
}

wildcard_status expand_wildcard(const char* pattern, bool keep_unmatched,
                                std::vector<std::string>* names) {
  glob_t g;
  std::memset(&g, 0, sizeof g);
  int r = wildcard_glob(pattern, keep_unmatched ? GLOB_NOCHECK : 0, nullptr, &g);
  wildcard_status status = wildcard_ok;
  if (r == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) names->emplace_back(g.gl_pathv[i]);
  } else if (r == GLOB_NOSPACE) {
    status = wildcard_no_memory;
  } else if (r == GLOB_NOMATCH) {
    if (keep_unmatched) names->emplace_back(pattern);
  } else {
    status = wildcard_failed;
  }
  globfree(&g);
  return status;
}

bool wildcard_match(const char* pattern, const char* name) {
  return fnmatch(pattern, name, FNM_PATHNAME | FNM_PERIOD) == 0;
}

bool has_wildcard(const char* pattern) {
  bool open_bracket = false;
  for (const char* p = pattern; *p; ++p) {
    switch (*p) {
      case '\\':
        if (p[1]) ++p;
        break;
      case '*':
      case '?':
        return true;
      case '[':
        open_bracket = true;
        break;
      case ']':
        if (open_bracket) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace platform

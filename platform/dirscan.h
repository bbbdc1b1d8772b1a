// Directory services: the identity of a directory (device and inode), reading a
// directory's names one at a time, and shell-style wildcard expansion that reads
// directories through operations the caller supplies (so a cache can answer them).
#pragma once

#include <glob.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// False when the status of the path cannot be read.
bool file_identity_of(const char* path, file_identity* identity);

struct directory_stream;
// Null when the directory cannot be opened.
directory_stream* open_directory(const char* path);
// The next entry: false at the end. The name stays valid until the next call.
bool read_directory(directory_stream* stream, const char** name, std::uint64_t* inode);
void close_directory(directory_stream* stream);

// How the wildcard matcher reads a directory: open gives a cursor (null when the
// directory cannot be read), read the next name (null after the last), close frees it.
struct directory_operations {
  void* (*open)(const char* directory);
  const char* (*read)(void* cursor);
  void (*close)(void* cursor);
};
// Installed once; until then the matcher reads directories directly.
void set_wildcard_directory_operations(const directory_operations& operations);

// glob(3) with the installed directory operations (same flags, results and globfree).
int wildcard_glob(const char* pattern, int flags, int (*error_function)(const char*, int),
                  glob_t* result);

enum wildcard_status { wildcard_ok = 0, wildcard_no_memory = 1, wildcard_failed = 2 };
// Expands a pattern into names, in the matcher's (sorted) order; with keep_unmatched a
// pattern that matches nothing (or has no wildcard) gives itself.
wildcard_status expand_wildcard(const char* pattern, bool keep_unmatched,
                                std::vector<std::string>* names);

// Shell-style match of one name: "/" and a leading "." must be matched explicitly;
// a backslash quotes the next character.
bool wildcard_match(const char* pattern, const char* name);
// Whether a pattern holds "*", "?" or "[" with a later "]" (a backslash quotes).
bool has_wildcard(const char* pattern);

}  // namespace platform

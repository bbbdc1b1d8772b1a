// Finding files the way a loader would: a file along a search-path variable, an
// OS/2 module by name along LIBPATH, and an ELF library as the system's dynamic
// loader would resolve it. Nothing found here is ever loaded or run.
//
// OS/2 modules: NAME.DLL (NAME as given when it already has an extension) is looked
// for in each directory of LIBPATH (split at ":"; empty elements are skipped, "."
// names the current directory), letter case ignored as OS/2 does. Each directory is
// read once per process.
//
// ELF libraries: a name holding "/" is taken as it stands; otherwise the needing
// object's RPATH (and, while no RUNPATH is present, those of the objects that needed
// it, up to the program), LD_LIBRARY_PATH, its RUNPATH, the loader's cache
// /etc/ld.so.cache and the default directories are tried in that order. $ORIGIN
// (or ${ORIGIN}) is the directory of the needing object; an element holding any
// other "$" token is skipped. A candidate counts only when it is an ELF file of the
// needing object's class, byte order and machine, as the loader requires.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Return codes of the searches, as the OS/2 services give them.
inline constexpr int search_found = 0;
inline constexpr int search_not_found = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr int search_variable_not_set = 203;  // ERROR_ENVVAR_NOT_FOUND
inline constexpr int search_name_too_long = 206;     // ERROR_FILENAME_EXCED_RANGE

// A file (anything but a directory) named `name`: a name holding "/" is looked up as
// it stands; a bare name in the current directory and then in each directory of the
// environment variable `variable` (split at ":"; an empty element is the current
// directory). A bare name with the variable unset gives search_variable_not_set.
int search_path_variable(const char* name, const char* variable, std::string& found);

// The path made absolute (from the current directory) with ".", ".." and repeated
// "/" folded away, without following links.
std::string normalize_path(const std::string& path);

// The file of the OS/2 module `module` along LIBPATH: search_found with its path in
// `found`, search_not_found, or search_name_too_long when NAME.DLL is longer than
// a file name can be.
int find_os2_module(const std::string& module, std::string& found);

// A search list of an ELF object (":"-separated) with the directory that $ORIGIN
// stands for in it.
struct elf_search_list {
  std::string directories;
  std::string origin;
};

// What the dynamic loader knows of the object that needs a library.
struct elf_needing_object {
  unsigned char elf_class = 0;   // 1 32-bit, 2 64-bit
  unsigned char byte_order = 0;  // 1 little-endian, 2 big-endian
  std::uint16_t machine = 0;     // e_machine
  // RPATH of the object, then of the object that needed it, and so on up to the
  // program; the loader uses them only when the object itself has no RUNPATH.
  std::vector<elf_search_list> rpath_chain;
  bool has_runpath = false;
  elf_search_list runpath;
};

// The directory that $ORIGIN names for a program started from `path`: the program's
// directory with every link resolved, as the system names a running program (for a
// library, $ORIGIN is the directory of the path it was found by). The directory of
// `path` itself when it cannot be resolved.
std::string program_origin(const std::string& path);

// The file that the dynamic loader would map for the DT_NEEDED entry `name` of
// `needer`: search_found with the path in `found` (absolute, as the loader names
// it), or search_not_found.
int find_elf_library(const std::string& name, const elf_needing_object& needer, std::string& found);

// The loader cache at `cache_path`: the path of the first entry for `name` whose file
// is of the needer's kind, or empty.
std::string elf_cache_lookup(const std::string& name, const elf_needing_object& needer,
                             const char* cache_path = "/etc/ld.so.cache");

// Whether the file at `path` is an ELF object of the needer's class, byte order and
// machine.
bool elf_file_matches(const std::string& path, const elf_needing_object& needer);

}  // namespace platform

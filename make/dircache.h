// The directory cache and wildcard matching over it.
//
// Each physical directory (device and inode) is read once, lazily and only as far as a
// question needs; at most nine directory streams stay open. Names proved impossible by
// the implicit rule search are remembered here too. A name whose only "/" is its first
// character ("/name") is looked for in the root directory.
#pragma once

#include <glob.h>

#include <string>
#include <string_view>
#include <vector>

namespace mk {

// Whether a file exists, answered from the cached directory contents
// (an archive member "lib(member)" exists when its member date can be read).
bool file_exists(std::string_view name);
// Whether `file` is listed in `directory`; an empty file name asks whether the
// directory itself is readable.
bool directory_file_exists(std::string_view directory, std::string_view file);
// Records that a name cannot be made (the implicit rule search); marked names are
// never reported as existing.
void file_mark_impossible(std::string_view name);
bool file_is_impossible(std::string_view name);
// True when file_exists(name) is certainly false and finding that out needs no further
// reading of a directory (the name's directory is missing, unreadable, or read to its
// end without the name). False means "look properly". Reads nothing itself.
// *by_summary tells whether a "true" rests only on what the cache knows of the
// directory as a whole (missing, unreadable, no name with that digit-free beginning or
// ending of two characters) rather than on the name's other characters.
bool directory_surely_lacks(std::string_view name, bool* by_summary = nullptr);
// The same question with a third answer: `present` when the name's directory has been
// read as far as the name and lists it, not marked impossible (file_exists(name) is then
// true and file_is_impossible(name) false, until a mark is made). *by_summary is as for
// directory_surely_lacks when the answer is `absent`.
enum class name_presence { absent, present, unknown };
name_presence directory_name_presence(std::string_view name, bool* by_summary = nullptr);
// The cache's own copy of a name's file part, when its directory has been read as far
// as that name and lists it (nothing more is read to find out), else null; *directory
// is then the cache's copy of the directory's name. The copies live for the whole run,
// and the same file of the same directory, however named, always gives the same pointer.
const char* directory_listed_name(std::string_view name, const std::string** directory);
// Reads the directory to its end and adds the cache's copies of the names found there
// (as directory_listed_name gives them) to `names`.
void directory_listed_names(std::string_view directory, std::vector<const char*>* names);
// The cache's own copy of a directory name; equal names give the same string, which
// lives for the whole run.
const std::string& directory_canonical_name(std::string_view directory);

// Set by a module that holds impossible marks still to be made; every question to the
// cache makes them first (the hook is cleared before it is called). A question about
// one name makes them only when pending_marks_may_name (if set) says the marks may
// include that name; it is looked at only while pending_impossible_marks is set.
extern void (*pending_impossible_marks)();
extern bool (*pending_marks_may_name)(std::string_view name);
// Where the cache keeps what it knows of the names of a name's directory, shared by
// every spelling of that directory: a mark for a name changes what the cache answers
// only for names with the same place. Null while it keeps nothing there (a mark then
// makes the place). Makes no pending marks and no records.
const void* directory_place_of(std::string_view name);

// Connects the wildcard matcher to the cache (once, before any makefile is read).
void dir_setup_glob();
// glob(3) reading directories through the cache: same flags, results and globfree.
int dir_glob(const char* pattern, int flags, glob_t* result);
// $(wildcard) of one word of the commonest form, "DIR/*SUFFIX": appends the existing
// matches in the matcher's order, each after a space unless `out` is empty. False (and
// nothing appended) for a word of any other form.
bool dir_glob_existing(std::string_view pattern, std::string& out);
void print_directories();

// Forgets every directory read so far (closing open streams), for a harness that runs
// many cases in one process: a directory removed by one case and made again by the
// next may come back with the same inode. Names given out by directory_canonical_name
// stay valid.
void directory_cache_reset();

}  // namespace mk

// File services: modification times, text-mode reading, temporary files, opening and
// changing files, the running program's path and the system's error texts.
//
// Names are never case-folded here: POSIX file systems are case-sensitive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// A modification time in nanoseconds since the epoch, compared as an unsigned value.
// The special values keep their meaning whatever the resolution of the clock:
using file_time = std::uint64_t;
inline constexpr file_time time_not_looked_up = 0;         // not yet asked
inline constexpr file_time time_missing = ~file_time{0};    // the file does not exist
inline constexpr file_time time_very_old = 1;               // older than anything (-o)
inline constexpr file_time time_infinitely_new = 0x7fffffffffffffffULL;  // newer than anything (-W)

// The modification time of a file at the file system's full resolution, or
// time_missing when it cannot be looked up. A real time never equals a special value.
file_time modification_time(const char* path);
// Whole seconds of a time, as printed in listings.
std::int64_t time_seconds(file_time t);
// Sets a file's modification time (keeping the access time) to the given value.
int set_modification_time(const char* path, file_time t);
// The current time as a file_time.
file_time current_time();

// The status of a file (of a link itself when follow_links is false), asked again
// while interrupted: 0, or -1 with errno set.
int file_status(const char* path, struct stat* st, bool follow_links = true);

bool file_exists(const char* path);             // any kind of file
bool is_directory(const char* path);
bool is_regular_file(const char* path);
// Whether an open descriptor reads a regular file (not a pipe, terminal or device).
bool descriptor_is_regular_file(int fd);
// True when the file exists, is a regular file and may be executed by this process,
// as the system decides when starting it (by the effective ids and all the groups).
bool is_executable_file(const char* path);

// Reads a whole file in text mode (CR LF becomes LF). Returns 0 or an errno value.
// When `mtime` is given it receives the file's modification time, as
// modification_time(path) would give it, at no extra cost.
int read_text_file(const char* path, std::string& out, file_time* mtime = nullptr);
// The same for a regular file only, for a caller that reads files ahead of their use:
// -1 (nothing read) for anything else (a FIFO, a device, a directory) and for a file
// that cannot be opened for another reason than being missing, which the caller then
// reads with read_text_file when it comes to it.
int read_regular_text_file(const char* path, std::string& out, file_time* mtime);
// Turns every CR LF in the text into LF, in place.
void text_mode_convert(std::string& text);
// Reads a whole file unchanged. Returns 0 or an errno value. A regular file costs one
// open, one fstat, one read (when its size did not change since the fstat) and a close.
int read_binary_file(const char* path, std::string& out, file_time* mtime = nullptr);

// Makes a new temporary file (exclusive, mode 0600) in $TMPDIR or /tmp; its name is
// stored in name. Returns the open descriptor (close-on-exec) or -1 with errno set.
int make_temp_file(std::string& name, const char* prefix = "mk");
// Makes a new empty file (exclusive, mode 0600) in the directory of `beside` (the
// directory part of that path, the current directory when it has none); its name
// goes to name. Returns the open descriptor (close-on-exec), or -1 with errno set.
int make_temp_file_beside(const char* beside, std::string& name);

// The full path of the running program, or an empty string.
std::string running_program_path();

// The system's text for an error number.
const char* error_text(int err);

// The current directory, or an empty string with errno set when it cannot be read.
std::string current_directory();

// Opening and changing files: 0 (or the descriptor) on success, -1 with errno set.
// Every descriptor opened here is close-on-exec; an open that a signal interrupts is
// made again.
int open_file(const char* path, int flags, mode_t mode = 0);
int descriptor_status(int fd, struct stat* st);
int close_descriptor(int fd);
std::int64_t seek_descriptor(int fd, std::int64_t offset, int whence);
// The file's length set to `size` (cut, or grown with zeros).
int set_descriptor_size(int fd, std::int64_t size);
// Room for the first `size` bytes taken on the disk now, so that writing them later
// cannot find the disk full.
int reserve_space(int fd, std::int64_t size);
int set_file_mode(const char* path, mode_t mode);
int set_descriptor_mode(int fd, mode_t mode);
// (uid_t)-1 or (gid_t)-1 leave that id as it is.
int set_file_owner(const char* path, uid_t uid, gid_t gid);
int set_descriptor_owner(int fd, uid_t uid, gid_t gid);
int make_directory(const char* path, mode_t mode);
int rename_file(const char* from, const char* to);
// Removes a file (not a directory).
int remove_file(const char* path);
// Sets the mask of the permissions that new files do not get; gives the mask before.
mode_t set_creation_mask(mode_t mask);
// A standard I/O stream on a file (fopen's modes), close-on-exec; null with errno set.
std::FILE* open_stream(const char* path, const char* mode);

// Descriptors.
int make_pipe(int fds[2]);                    // both ends close-on-exec
int set_close_on_exec(int fd, bool on);
int duplicate_descriptor(int fd);             // the copy is close-on-exec

}  // namespace platform

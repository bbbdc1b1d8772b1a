// Profile (INI) files: values by application name and key.
//
// Each profile is one SQLite database file. Every write is one transaction, so a
// crash in the middle of a write leaves the profile as it was before or after it,
// and two processes writing the same profile at once both keep their keys (a
// writer waits for the other, up to a minute). Commits are not forced to the disk
// one by one (a power loss may lose the last ones, never corrupt the profile); a
// process that dies loses nothing it has written. New profiles are created with
// owner-only permissions. A file that is not a profile, or a damaged one, cannot be
// opened and is left exactly as it is.
//
// The user and system profiles are named by USER_INI and SYSTEM_INI, defaulting to
// ~/.os2/os2.ini and ~/.os2/os2sys.ini (the directory is made, owner-only, when a
// default profile is first opened). profile_reset switches them for this process.
//
// Names are enumerated in byte order; a list is each name followed by a NUL, with
// one more NUL after the last name, and is empty (length 0) when there are none.
// Empty application names and keys are refused, since they would end such a list.
#pragma once

#include <string>

namespace platform {

using profile_handle = long;
inline constexpr profile_handle HINI_PROFILE = 0;         // reads: user, then system; writes: user
inline constexpr profile_handle HINI_USERPROFILE = -1;
inline constexpr profile_handle HINI_SYSTEMPROFILE = -2;

// The errors of the profile calls (error class 8 in the high 16 bits).
inline constexpr unsigned long profile_error_class = 8;
inline constexpr unsigned long PMERR_INVALID_PARM = 0x1303;
inline constexpr unsigned long PMERR_NOT_IN_IDX = 0x1304;        // no such application or key
inline constexpr unsigned long PMERR_INVALID_INI_FILE = 0x1305;  // not a profile, or damaged
inline constexpr unsigned long PMERR_INI_WRITE_FAIL = 0x1306;
inline constexpr unsigned long PMERR_INI_READ_FAIL = 0x1307;
inline constexpr unsigned long PMERR_INVALID_HINI = 0x1308;      // closed or never opened
inline constexpr unsigned long PMERR_INI_OPEN_FAIL = 0x1309;     // the file cannot be made or opened

// PrfOpenProfile: opens (creating when missing) a profile; 0 on failure.
profile_handle profile_open(const char* file_name);
// PrfCloseProfile. The predefined handles cannot be closed.
bool profile_close(profile_handle handle);
// PrfQueryProfileSize: the length of a value, or of a name list when `key` (the
// keys of `app`) or `app` (every application) is null.
bool profile_query_size(profile_handle handle, const char* app, const char* key, unsigned long* size);
// PrfQueryProfileData, whole: the value or name list itself.
bool profile_query(profile_handle handle, const char* app, const char* key, std::string& value);
// PrfWriteProfileData: stores `length` bytes of `data`; a null `data` deletes the
// key, a null `key` the whole application.
bool profile_write(profile_handle handle, const char* app, const char* key, const void* data, long length);
// PrfQueryProfile: the file names of the user and system profiles.
bool profile_names(std::string& user, std::string& system);
// PrfReset: makes `user` and `system` the user and system profiles (both must open).
bool profile_reset(const char* user, const char* system);
// The error of the last failed call: class << 16 | number.
unsigned long profile_last_error();

}  // namespace platform

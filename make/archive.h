// Members of library archives in the common "!<arch>\n" format: their dates, the
// members matching a wildcard, and touching a member by rewriting its header date.
//
// A member date counts as the last instant of its second (the format keeps whole
// seconds): an object file put into the archive during that second is then not newer
// than its member, so a finished library is not remade on every run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace mk {

// Results of archive_scan besides 0 (every member offered) and a callback's value.
inline constexpr long archive_cannot_open = -1;
inline constexpr long archive_invalid = -2;

// Called for every member; a non-zero result stops the scan with that value.
// `truncated` is set when the name comes from the 16-byte header field (it may have
// been cut short).
using archive_member_function = long (*)(std::FILE* handle, const char* member_name,
                                         bool truncated, long header_offset, long data_offset,
                                         long data_size, long date, int uid, int gid, int mode,
                                         void* argument);

// True for "archive(member)": a "(" that is not the first character and a final ")".
// "archive((entry))" is the fatal "attempt to use unsupported feature" error.
bool archive_name_is_member(std::string_view name);
// Splits "archive(member)" at the first "(" and the final ")".
void archive_name_split(std::string_view name, std::string* archive, std::string* member);

long archive_scan(const char* archive, archive_member_function function, void* argument);
// Whether a header's member name stands for `wanted` (whose directory part is ignored);
// a truncated name is compared on its first 15 characters.
bool archive_member_name_equal(const char* wanted, const char* member, bool truncated);

// The member's date, or time_missing (no such member, no valid archive, date 0).
platform::file_time archive_member_date(std::string_view name);
// A member date in seconds as a time comparable with file times.
platform::file_time archive_date_time(long seconds);
// "archive(member)" for every member matching the pattern, sorted; empty when the
// pattern has no wildcard or nothing matches.
std::vector<std::string> archive_member_glob(const char* archive, const char* pattern);
// 0 done, 1 no such member, -1/-2 as archive_scan, -3 an input/output error.
int ar_member_touch(const char* archive, const char* member);
// Touches "archive(member)"; 0 success, 1 failure (reported).
int archive_touch(std::string_view name);

}  // namespace mk

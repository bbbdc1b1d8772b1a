#include "make/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "make/diagnostics.h"
#include "make/dircache.h"
#include "make/filetable.h"
#include "make/host.h"
#include "make/update.h"
#include "platform/dirscan.h"

namespace mk {

namespace {

constexpr char archive_magic[] = "!<arch>\n";
constexpr std::size_t magic_length = 8;
constexpr std::size_t header_length = 60;
// Field offsets and widths of a member header.
constexpr std::size_t name_width = 16;
constexpr std::size_t date_offset = 16, date_width = 12;
constexpr std::size_t uid_offset = 28, uid_width = 6;
constexpr std::size_t gid_offset = 34, gid_width = 6;
constexpr std::size_t mode_offset = 40, mode_width = 8;
constexpr std::size_t size_offset = 48, size_width = 10;
constexpr std::size_t terminator_offset = 58;

// The usual leading-digits conversion of a header field: blanks, a sign, digits.
long long field_number(const char* field, std::size_t width, int base) {
  std::size_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < width && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  long long value = 0;
  for (; i < width; ++i) {
    int digit = field[i] - '0';
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

// Reads n bytes at offset; false on a seek failure or a short read.
bool read_at(std::FILE* f, long offset, char* buffer, std::size_t n) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, n, f) == n;
}

struct scan_closer {
  std::FILE* f;
  ~scan_closer() { std::fclose(f); }
};

}  // namespace

bool archive_name_is_member(std::string_view name) {
  // Asked of nearly every name: the last character settles it for most.
  if (name.empty() || name.back() != ')') return false;
  std::size_t open = name.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  std::size_t end = name.size() - 1;
  if (name[open + 1] == '(' && name[end - 1] == ')')
    report_fatal("attempt to use unsupported feature: `%.*s'", static_cast<int>(name.size()),
                 name.data());
  return true;
}

void archive_name_split(std::string_view name, std::string* archive, std::string* member) {
  std::size_t open = name.find('(');
  if (open == std::string_view::npos) {
    *archive = std::string(name);
    member->clear();
    return;
  }
  *archive = std::string(name.substr(0, open));
  std::size_t end = name.size();
  if (end > open + 1 && name[end - 1] == ')') --end;
  *member = std::string(name.substr(open + 1, end - open - 1));
}

long archive_scan(const char* archive, archive_member_function function, void* argument) {
  std::FILE* f = std::fopen(archive, "rb");
  if (!f) return archive_cannot_open;
  scan_closer closer{f};

  char magic[magic_length];
  if (std::fread(magic, 1, magic_length, f) != magic_length ||
      std::memcmp(magic, archive_magic, magic_length) != 0)
    return archive_invalid;
  // Names and name tables are never longer than what the file holds.
  if (std::fseek(f, 0, SEEK_END) != 0) return archive_invalid;
  long file_size = std::ftell(f);
  if (file_size < 0) return archive_invalid;

  std::string name_table;
  bool have_name_table = false;
  long position = magic_length;
  for (;;) {
    if (std::fseek(f, position, SEEK_SET) != 0) return archive_invalid;
    char header[header_length];
    std::size_t got = std::fread(header, 1, header_length, f);
    if (got == 0) return 0;
    if (got != header_length) return archive_invalid;
    if (header[terminator_offset] != '`' || header[terminator_offset + 1] != '\n')
      return archive_invalid;

    long long size = field_number(header + size_offset, size_width, 10);
    long long date = field_number(header + date_offset, date_width, 10);
    int uid = static_cast<int>(field_number(header + uid_offset, uid_width, 10));
    int gid = static_cast<int>(field_number(header + gid_offset, gid_width, 10));
    int mode = static_cast<int>(field_number(header + mode_offset, mode_width, 8));
    // A negative size would send the scan backwards for ever.
    if (size < 0) return archive_invalid;
    long data_offset = position + static_cast<long>(header_length);

    std::string name(header, name_width);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    bool is_name_table = name == "//" || name == "ARFILENAMES/";
    if (!name.empty() && name.back() == '/') name.pop_back();

    bool truncated = true;
    if (have_name_table && !name.empty() && (name[0] == ' ' || name[0] == '/')) {
      long long offset = field_number(name.c_str() + 1, name.size() - 1, 10);
      if (offset < 0 || static_cast<std::size_t>(offset) >= name_table.size())
        return archive_invalid;
      name = name_table.c_str() + offset;
      truncated = false;
    } else if (name.compare(0, 3, "#1/") == 0) {
      long long length = field_number(name.c_str() + 3, name.size() - 3, 10);
      if (length < 0 || length > size || length > file_size - data_offset) return archive_invalid;
      std::string full(static_cast<std::size_t>(length), '\0');
      if (!read_at(f, data_offset, full.data(), full.size())) return archive_invalid;
      name.assign(full.c_str());  // a name padded with NULs ends at the first one
      truncated = false;
    }

    long result = function(f, name.c_str(), truncated, position, data_offset,
                           static_cast<long>(size), static_cast<long>(date), uid, gid, mode,
                           argument);
    if (result != 0) return result;

    if (is_name_table) {
      if (size > file_size - data_offset) return archive_invalid;
      name_table.assign(static_cast<std::size_t>(size), '\0');
      if (!read_at(f, data_offset, name_table.data(), name_table.size())) return archive_invalid;
      for (std::size_t i = 0; i < name_table.size(); ++i) {
        if (name_table[i] != '\n') continue;
        name_table[i] = '\0';
        if (i > 0 && name_table[i - 1] == '/') name_table[i - 1] = '\0';
      }
      have_name_table = true;
    }

    long long next = data_offset + size;
    if (next & 1) ++next;
    if (next > file_size + 1) return 0;  // past the end: nothing more to read
    position = static_cast<long>(next);
  }
}

bool archive_member_name_equal(const char* wanted, const char* member, bool truncated) {
  if (const char* slash = std::strrchr(wanted, '/')) wanted = slash + 1;
  if (truncated) return std::strncmp(wanted, member, 15) == 0;
  return std::strcmp(wanted, member) == 0;
}

platform::file_time archive_date_time(long seconds) {
  constexpr long long per_second = 1000000000LL;
  constexpr long long latest = static_cast<long long>(time_infinitely_new) / per_second - 1;
  if (seconds <= 0) return time_very_old + 1;
  if (seconds > latest) return time_infinitely_new - 1;
  return static_cast<platform::file_time>(seconds) * per_second + (per_second - 1);
}

namespace {

long date_of_member(std::FILE*, const char* name, bool truncated, long, long, long, long date,
                    int, int, int, void* argument) {
  return archive_member_name_equal(static_cast<const char*>(argument), name, truncated) ? date
                                                                                         : 0;
}

long offset_of_member(std::FILE*, const char* name, bool truncated, long header_offset, long,
                      long, long, int, int, int, void* argument) {
  return archive_member_name_equal(static_cast<const char*>(argument), name, truncated)
             ? header_offset
             : 0;
}

struct glob_state {
  const std::string* archive;
  const char* pattern;
  std::vector<std::string>* names;
};

long collect_matching(std::FILE*, const char* name, bool, long, long, long, long, int, int, int,
                      void* argument) {
  auto* state = static_cast<glob_state*>(argument);
  if (*name && platform::wildcard_match(state->pattern, name))
    state->names->push_back(*state->archive + "(" + name + ")");
  return 0;
}

// The archive's record with its time brought up to date (entered when missing).
void archive_time_update(const std::string& archive, bool enter_always) {
  file_record* file = file_lookup(archive);
  if (!file && (enter_always || file_exists(archive))) file = file_enter(archive);
  if (file) file_mtime(file, false);
}

}  // namespace

platform::file_time archive_member_date(std::string_view name) {
  std::string archive, member;
  archive_name_split(name, &archive, &member);
  archive_time_update(archive, false);
  long date = archive_scan(archive.c_str(), date_of_member, member.data());
  return date > 0 ? archive_date_time(date) : time_missing;
}

std::vector<std::string> archive_member_glob(const char* archive, const char* pattern) {
  std::vector<std::string> names;
  if (!platform::has_wildcard(pattern)) return names;
  std::string archive_name(archive);
  glob_state state{&archive_name, pattern, &names};
  archive_scan(archive, collect_matching, &state);
  std::sort(names.begin(), names.end());
  return names;
}

int ar_member_touch(const char* archive, const char* member) {
  long position = archive_scan(archive, offset_of_member, const_cast<char*>(member));
  if (position < 0) return static_cast<int>(position);
  if (position == 0) return 1;

  std::FILE* f = std::fopen(archive, "r+b");
  if (!f) return -3;
  auto fail = [f]() {
    int saved = errno;
    std::fclose(f);
    errno = saved;
    return -3;
  };
  char header[header_length];
  if (!read_at(f, position, header, header_length)) return fail();
  // Writing the header back unchanged makes the archive's own time now.
  if (std::fseek(f, position, SEEK_SET) != 0 || std::fwrite(header, 1, header_length, f) != header_length ||
      std::fflush(f) != 0)
    return fail();
  platform::file_time now = current_host().modification_time(archive);
  if (now == time_missing) return fail();
  char date[date_width + 1];
  std::snprintf(date, sizeof date, "%-12lld", static_cast<long long>(platform::time_seconds(now)));
  std::memcpy(header + date_offset, date, date_width);
  if (std::fseek(f, position, SEEK_SET) != 0 || std::fwrite(header, 1, header_length, f) != header_length)
    return fail();
  if (std::fclose(f) != 0) return -3;
  return 0;
}

int archive_touch(std::string_view name) {
  std::string archive, member;
  archive_name_split(name, &archive, &member);
  archive_time_update(archive, true);
  switch (ar_member_touch(archive.c_str(), member.c_str())) {
    case 0:
      return 0;
    case 1:
      report_error("touch: Member `%s' does not exist in `%s'", member.c_str(), archive.c_str());
      break;
    case -1:
      report_error("touch: Archive `%s' does not exist", archive.c_str());
      break;
    case -2:
      report_error("touch: `%s' is not a valid archive", archive.c_str());
      break;
    case -3:
      report_system_error("touch: ", archive.c_str());
      break;
    default:
      report_error("touch: Bad return code from ar_member_touch on `%.*s'",
                   static_cast<int>(name.size()), name.data());
      break;
  }
  return 1;
}

}  // namespace mk

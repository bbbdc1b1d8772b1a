#include "platform/libsearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {

namespace {

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(path_list_separator, start);
    parts.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool is_file_not_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

int search_path_variable(const char* name, const char* variable, std::string& found) {
  if (std::strlen(name) >= PATH_MAX) return search_name_too_long;
  if (std::strchr(name, '/')) {
    if (!is_file_not_directory(name)) return search_not_found;
    found = name;
    return search_found;
  }
  const char* list = getenv(variable);
  if (!list) return search_variable_not_set;
  if (is_file_not_directory(name)) {
    found = name;
    return search_found;
  }
  for (const std::string& dir : split_list(list)) {
    std::string candidate = join(dir.empty() ? "." : dir, name);
    if (is_file_not_directory(candidate)) {
      found = candidate;
      return search_found;
    }
  }
  return search_not_found;
}

std::string normalize_path(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') full = join(current_directory(), full);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string program_origin(const std::string& path) {
  std::string full = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    full = resolved;
    free(resolved);
  }
  size_t slash = full.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : full.substr(0, slash);
}

// ---------------------------------------------------------------------------
// OS/2 modules along LIBPATH.

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The entries of a directory by their upper-case names (the first of several that
// differ only in case wins, in the order the directory lists them).
using folded_directory = std::unordered_map<std::string, std::string>;

const folded_directory& read_folded_directory(const std::string& dir) {
  static std::map<std::string, std::unique_ptr<folded_directory>> cache;
  std::unique_ptr<folded_directory>& slot = cache[dir];
  if (slot) return *slot;
  slot = std::make_unique<folded_directory>();
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) slot->emplace(upper(e->d_name), e->d_name);
    closedir(d);
  }
  return *slot;
}

}  // namespace

int find_os2_module(const std::string& module, std::string& found) {
  if (module.empty() || module.find('/') != std::string::npos) return search_not_found;
  std::string file = module.find('.') == std::string::npos ? module + ".DLL" : module;
  if (file.size() > NAME_MAX) return search_name_too_long;
  const char* libpath = getenv("LIBPATH");
  if (!libpath) return search_not_found;
  const std::string key = upper(file);
  for (const std::string& dir : split_list(libpath)) {
    if (dir.empty()) continue;
    const folded_directory& entries = read_folded_directory(dir);
    auto it = entries.find(key);
    if (it == entries.end()) continue;
    std::string candidate = join(dir, it->second);
    if (is_file_not_directory(candidate)) {
      found = candidate;
      return search_found;
    }
  }
  return search_not_found;
}

// ---------------------------------------------------------------------------
// ELF libraries as the dynamic loader finds them.

namespace {

std::uint16_t ident_u16(const unsigned char* p, unsigned char byte_order) {
  return byte_order == 2 ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                         : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

// Replaces $ORIGIN and ${ORIGIN}; false when another token is present.
bool expand_origin(const std::string& element, const std::string& origin, std::string& out) {
  out.clear();
  for (size_t i = 0; i < element.size();) {
    if (element[i] != '$') {
      out += element[i++];
      continue;
    }
    if (origin.empty()) return false;
    if (element.compare(i, 7, "$ORIGIN") == 0 &&
        (i + 7 == element.size() ||
         !(std::isalnum(static_cast<unsigned char>(element[i + 7])) || element[i + 7] == '_'))) {
      out += origin;
      i += 7;
    } else if (element.compare(i, 9, "${ORIGIN}") == 0) {
      out += origin;
      i += 9;
    } else {
      return false;
    }
  }
  return true;
}

bool search_list(const std::string& name, const elf_search_list& list,
                 const elf_needing_object& needer, std::string& found) {
  for (const std::string& element : split_list(list.directories)) {
    std::string dir;
    if (!expand_origin(element, list.origin, dir)) continue;
    // The loader takes an empty element as the current directory.
    std::string candidate = join(dir.empty() ? "." : dir, name);
    if (elf_file_matches(candidate, needer)) {
      found = normalize_path(candidate);
      return true;
    }
  }
  return false;
}

const char* multiarch_directory(const elf_needing_object& needer) {
  switch (needer.machine) {
    case 62:
      return needer.elf_class == 2 ? "x86_64-linux-gnu" : "x86_64-linux-gnux32";
    case 3:
      return "i386-linux-gnu";
    case 183:
      return "aarch64-linux-gnu";
    case 40:
      return "arm-linux-gnueabihf";
    case 243:
      return "riscv64-linux-gnu";
    case 21:
      return "powerpc64le-linux-gnu";
    case 22:
      return "s390x-linux-gnu";
    default:
      return nullptr;
  }
}

std::vector<std::string> default_directories(const elf_needing_object& needer) {
  std::vector<std::string> dirs;
  if (const char* triplet = multiarch_directory(needer)) {
    dirs.push_back(std::string("/lib/") + triplet);
    dirs.push_back(std::string("/usr/lib/") + triplet);
  }
  if (needer.elf_class == 2) {
    dirs.push_back("/lib64");
    dirs.push_back("/usr/lib64");
  }
  dirs.push_back("/lib");
  dirs.push_back("/usr/lib");
  return dirs;
}

// The loader cache, read once per cache file: names with their paths in the order
// the cache lists them (the loader takes the first suitable one).
struct loader_cache {
  std::unordered_map<std::string, std::vector<std::string>> entries;
};

std::uint32_t le32(const std::string& b, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::string cache_string(const std::string& b, size_t base, std::uint32_t offset) {
  size_t at = base + offset;
  if (offset >= b.size() || at >= b.size()) return {};
  size_t end = b.find('\0', at);
  if (end == std::string::npos) return {};
  return b.substr(at, end - at);
}

void parse_cache(const std::string& b, loader_cache& cache) {
  static const char old_magic[] = "ld.so-1.7.0";
  static const char new_magic[] = "glibc-ld.so.cache1.1";
  size_t base = 0;
  if (b.compare(0, 11, old_magic) == 0 && b.size() >= 16) {
    // An old-format part first: 16-byte header and 12-byte entries, then the new
    // part on an 8-byte boundary.
    size_t old_entries = le32(b, 12);
    if (old_entries > b.size() / 12) return;
    base = (16 + old_entries * 12 + 7) & ~size_t{7};
  }
  if (base + 48 > b.size() || b.compare(base, 20, new_magic) != 0) return;
  size_t count = le32(b, base + 20);
  if (count > (b.size() - base - 48) / 24) return;
  for (size_t i = 0; i < count; ++i) {
    size_t at = base + 48 + i * 24;
    std::uint32_t flags = le32(b, at);
    std::uint64_t hwcap = le32(b, at + 16) | static_cast<std::uint64_t>(le32(b, at + 20)) << 32;
    // Entries for other library kinds or for hardware-capability subdirectories are
    // left to the loader's finer choice; the plain entry serves.
    if ((flags & 0xff) != 3 || hwcap != 0) continue;
    std::string key = cache_string(b, base, le32(b, at + 4));
    std::string value = cache_string(b, base, le32(b, at + 8));
    if (!key.empty() && !value.empty()) cache.entries[key].push_back(value);
  }
}

const loader_cache& read_cache(const char* path) {
  static std::map<std::string, std::unique_ptr<loader_cache>> caches;
  std::unique_ptr<loader_cache>& slot = caches[path];
  if (!slot) {
    slot = std::make_unique<loader_cache>();
    std::string bytes;
    if (read_binary_file(path, bytes) == 0) parse_cache(bytes, *slot);
  }
  return *slot;
}

}  // namespace

bool elf_file_matches(const std::string& path, const elf_needing_object& needer) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char ident[20];
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            pread(fd, ident, sizeof ident, 0) == static_cast<ssize_t>(sizeof ident);
  close(fd);
  return ok && std::memcmp(ident, "\177ELF", 4) == 0 && ident[4] == needer.elf_class &&
         ident[5] == needer.byte_order &&
         ident_u16(ident + 18, needer.byte_order) == needer.machine;
}

std::string elf_cache_lookup(const std::string& name, const elf_needing_object& needer,
                             const char* cache_path) {
  const loader_cache& cache = read_cache(cache_path);
  auto it = cache.entries.find(name);
  if (it == cache.entries.end()) return {};
  for (const std::string& value : it->second)
    if (elf_file_matches(value, needer)) return value;
  return {};
}

int find_elf_library(const std::string& name, const elf_needing_object& needer,
                     std::string& found) {
  if (name.empty()) return search_not_found;
  if (name.find('/') != std::string::npos) {
    if (!elf_file_matches(name, needer)) return search_not_found;
    found = normalize_path(name);
    return search_found;
  }
  if (!needer.has_runpath) {
    for (const elf_search_list& list : needer.rpath_chain)
      if (search_list(name, list, needer, found)) return search_found;
  }
  if (const char* env = getenv("LD_LIBRARY_PATH"); env && *env) {
    if (search_list(name, {env, {}}, needer, found)) return search_found;
  }
  if (needer.has_runpath && search_list(name, needer.runpath, needer, found)) return search_found;
  std::string cached = elf_cache_lookup(name, needer);
  if (!cached.empty()) {
    found = cached;
    return search_found;
  }
  for (const std::string& dir : default_directories(needer)) {
    std::string candidate = join(dir, name);
    if (elf_file_matches(candidate, needer)) {
      found = normalize_path(candidate);
      return search_found;
    }
  }
  return search_not_found;
}

}  // namespace platform

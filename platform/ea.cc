#include "platform/ea.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace platform {

struct ea_descriptor {
  std::vector<ea_entry> entries;
  std::vector<std::uint8_t> fea2list;  // handed out by ead_get_fea2list
};

namespace {

struct buffer_info {
  std::size_t size;
  bool freeable;
};

std::set<const void*>& live_descriptors() {
  static std::set<const void*> s;
  return s;
}
std::map<const void*, buffer_info>& live_buffers() {
  static std::map<const void*, buffer_info> m;
  return m;
}

int fail(int error) {
  errno = error;
  return -1;
}

// The descriptor's FEA2LIST is no longer valid once the descriptor changes.
void changed(ead d) {
  if (!d->fea2list.empty()) live_buffers().erase(d->fea2list.data());
  d->fea2list.clear();
  d->fea2list.shrink_to_fit();
}

bool valid_name(const char* name) {
  if (name == nullptr) return false;
  const std::size_t len = std::strlen(name);
  const std::string_view companion = std::string_view(ea_flags_prefix).substr(5);  // after "user."
  return len >= 1 && len <= ea_max_name && std::string_view(name).substr(0, companion.size()) != companion;
}

bool valid_index(ead d, int index) { return index >= 1 && static_cast<std::size_t>(index) <= d->entries.size(); }

// The xattr calls, by path or by descriptor.
struct file_ref {
  const char* path;
  int handle;
  bool by_path() const { return path != nullptr && *path != '\0'; }
};

ssize_t x_get(const file_ref& f, const std::string& name, void* buf, std::size_t size) {
  return f.by_path() ? getxattr(f.path, name.c_str(), buf, size) : fgetxattr(f.handle, name.c_str(), buf, size);
}
int x_set(const file_ref& f, const std::string& name, const void* buf, std::size_t size) {
  return f.by_path() ? setxattr(f.path, name.c_str(), buf, size, 0) : fsetxattr(f.handle, name.c_str(), buf, size, 0);
}
int x_remove(const file_ref& f, const std::string& name) {
  return f.by_path() ? removexattr(f.path, name.c_str()) : fremovexattr(f.handle, name.c_str());
}
ssize_t x_list(const file_ref& f, char* buf, std::size_t size) {
  return f.by_path() ? listxattr(f.path, buf, size) : flistxattr(f.handle, buf, size);
}

std::string value_name(const std::string& name) { return "user." + name; }
std::string flags_name(const std::string& name) { return ea_flags_prefix + name; }

// Reads one xattr whole. 1: read; 0: it does not exist; -1: error (errno set).
int read_xattr(const file_ref& f, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t n = x_get(f, name, nullptr, 0);
    if (n < 0) return errno == ENODATA ? 0 : -1;
    value.resize(static_cast<std::size_t>(n));
    n = x_get(f, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return 1;
    }
    if (errno == ENODATA) return 0;
    if (errno != ERANGE) return -1;  // grew in between: ask again
  }
}

// One attribute: its value and flags. 1, 0 or -1 as read_xattr.
int read_attribute(const file_ref& f, const std::string& name, ea_entry& e) {
  int r = read_xattr(f, value_name(name), e.value);
  if (r <= 0) return r;
  if (e.value.size() > ea_max_value) return fail(E2BIG);
  std::string flags;
  int fr = read_xattr(f, flags_name(name), flags);
  if (fr < 0) return -1;
  e.name = name;
  e.flags = fr == 1 && !flags.empty() ? static_cast<std::uint8_t>(flags[0]) : 0;
  return 1;
}

int remove_ignoring_missing(const file_ref& f, const std::string& name) {
  if (x_remove(f, name) == 0 || errno == ENODATA) return 0;
  return -1;
}

int write_attribute(const file_ref& f, const std::string& name, std::uint8_t flags, const void* value,
                    std::size_t size) {
  if (size == 0) {
    if (remove_ignoring_missing(f, value_name(name)) != 0) return -1;
    return remove_ignoring_missing(f, flags_name(name));
  }
  if (x_set(f, value_name(name), value, size) != 0) return -1;
  if (flags != 0) return x_set(f, flags_name(name), &flags, 1);
  return remove_ignoring_missing(f, flags_name(name));
}

// The EA names of a file (without "user."), companions left out.
int list_attributes(const file_ref& f, std::vector<std::string>& names) {
  std::string buf;
  for (;;) {
    ssize_t n = x_list(f, nullptr, 0);
    if (n < 0) return -1;
    buf.resize(static_cast<std::size_t>(n));
    n = x_list(f, buf.data(), buf.size());
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) return -1;
  }
  for (std::size_t pos = 0; pos < buf.size();) {
    std::string name(buf.c_str() + pos);
    pos += name.size() + 1;
    if (name.rfind("user.", 0) != 0 || name.rfind(ea_flags_prefix, 0) == 0 || name.size() == 5) continue;
    names.push_back(name.substr(5));
  }
  return 0;
}

void* hand_out(const std::vector<std::uint8_t>& bytes) {
  void* p = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (p == nullptr) return nullptr;
  std::memcpy(p, bytes.data(), bytes.size());
  live_buffers()[p] = {bytes.size(), true};
  return p;
}

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
void append16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void append_name_value(std::vector<std::uint8_t>& v, const ea_entry& e) {
  v.insert(v.end(), e.name.begin(), e.name.end());
  v.push_back(0);
  v.insert(v.end(), e.value.begin(), e.value.end());
}

// The bytes of a list buffer: a registered buffer with its size, else whatever its
// own length field says, as far as that memory can be read.
bool list_bytes(const void* src, std::span<const std::uint8_t>& bytes) {
  auto it = live_buffers().find(src);
  if (it != live_buffers().end()) {
    bytes = {static_cast<const std::uint8_t*>(src), it->second.size};
    return true;
  }
  if (src == nullptr || !memory_readable(src, 4)) return false;
  const std::uint32_t size = get32(static_cast<const std::uint8_t*>(src));
  if (size < 4 || size > (1u << 24) || !memory_readable(src, size)) return false;
  bytes = {static_cast<const std::uint8_t*>(src), size};
  return true;
}

// Copies bytes through a pipe: the kernel reports EFAULT for memory that cannot be
// read (or written back), where touching it directly would fault. The raw system
// calls keep instrumented builds from checking the range themselves.
bool probe(const void* address, std::size_t size, bool writable) {
  static int fds[2] = {-1, -1};
  if (fds[0] < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const int saved = errno;
  bool ok = address != nullptr;
  const char* p = static_cast<const char*>(address);
  char sink[4096];
  while (ok && size > 0) {
    const std::size_t chunk = std::min(size, sizeof sink);
    const long w = syscall(SYS_write, fds[1], p, chunk);
    if (w <= 0) {
      ok = false;
      break;
    }
    if (writable) {
      // The same bytes go back where they came from; EFAULT if that is read-only.
      if (syscall(SYS_read, fds[0], const_cast<char*>(p), static_cast<std::size_t>(w)) != w) {
        while (syscall(SYS_read, fds[0], sink, sizeof sink) > 0) {
        }
        ok = false;
        break;
      }
    } else {
      while (syscall(SYS_read, fds[0], sink, sizeof sink) > 0) {
      }
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  errno = saved;
  return ok;
}

}  // namespace

bool memory_readable(const void* address, std::size_t size) { return probe(address, size, false); }
bool memory_writable(void* address, std::size_t size) { return probe(address, size, true); }

bool ead_is_live(const void* d) { return d != nullptr && live_descriptors().count(d) != 0; }

bool ea_buffer_is_live(const void* buffer, bool freeable) {
  auto it = live_buffers().find(buffer);
  return it != live_buffers().end() && (!freeable || it->second.freeable);
}

// Single attributes.

int ea_get(ea_record* dst, const char* path, int handle, const char* name) {
  if (!valid_name(name)) return fail(EINVAL);
  ea_entry e;
  const int r = read_attribute({path, handle}, name, e);
  if (r < 0) return -1;
  dst->flags = e.flags;
  dst->size = static_cast<int>(e.value.size());
  dst->value = nullptr;
  if (r == 1 && !e.value.empty()) {
    dst->value = hand_out(std::vector<std::uint8_t>(e.value.begin(), e.value.end()));
    if (dst->value == nullptr) return fail(ENOMEM);
  }
  return 0;
}

int ea_put(const ea_record* src, const char* path, int handle, const char* name) {
  if (!valid_name(name) || src->size < 0 || static_cast<std::size_t>(src->size) > ea_max_value ||
      (src->size > 0 && src->value == nullptr))
    return fail(EINVAL);
  return write_attribute({path, handle}, name, static_cast<std::uint8_t>(src->flags), src->value,
                         static_cast<std::size_t>(src->size));
}

int ea_remove(const char* path, int handle, const char* name) {
  if (!valid_name(name)) return fail(EINVAL);
  return write_attribute({path, handle}, name, 0, nullptr, 0);
}

void ea_free_buffer(void* buffer) {
  auto it = live_buffers().find(buffer);
  if (it == live_buffers().end() || !it->second.freeable) return;
  live_buffers().erase(it);
  std::free(buffer);
}

// Descriptors.

ead ead_create() {
  ead d = new ea_descriptor;
  live_descriptors().insert(d);
  return d;
}

void ead_destroy(ead d) {
  changed(d);
  live_descriptors().erase(d);
  delete d;
}

int ead_add(ead d, const char* name, int flags, const void* value, int size) {
  if (!valid_name(name) || size < 0 || static_cast<std::size_t>(size) > ea_max_value ||
      (size > 0 && value == nullptr))
    return fail(EINVAL);
  changed(d);
  ea_entry e{name, static_cast<std::uint8_t>(flags), {}};
  if (size > 0) e.value.assign(static_cast<const char*>(value), static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < d->entries.size(); ++i)
    if (d->entries[i].name == e.name) {
      d->entries[i] = std::move(e);
      return static_cast<int>(i + 1);
    }
  d->entries.push_back(std::move(e));
  return static_cast<int>(d->entries.size());
}

int ead_replace(ead d, int index, int flags, const void* value, int size) {
  if (!valid_index(d, index) || size < 0 || static_cast<std::size_t>(size) > ea_max_value ||
      (size > 0 && value == nullptr))
    return fail(EINVAL);
  changed(d);
  ea_entry& e = d->entries[index - 1];
  e.flags = static_cast<std::uint8_t>(flags);
  e.value.clear();
  if (size > 0) e.value.assign(static_cast<const char*>(value), static_cast<std::size_t>(size));
  return 0;
}

void ead_clear(ead d) {
  changed(d);
  d->entries.clear();
}

int ead_copy(ead dst, ead src, int src_index) {
  if (!valid_index(src, src_index)) return fail(EINVAL);
  const ea_entry e = src->entries[src_index - 1];
  return ead_add(dst, e.name.c_str(), e.flags, e.value.data(), static_cast<int>(e.value.size()));
}

int ead_count(ead d) { return static_cast<int>(d->entries.size()); }

int ead_delete(ead d, int index) {
  if (!valid_index(d, index)) return fail(EINVAL);
  changed(d);
  d->entries.erase(d->entries.begin() + (index - 1));
  return 0;
}

int ead_find(ead d, const char* name) {
  for (std::size_t i = 0; i < d->entries.size(); ++i)
    if (d->entries[i].name == name) return static_cast<int>(i + 1);
  return fail(ENOENT);
}

int ead_get_flags(ead d, int index) {
  if (!valid_index(d, index)) return fail(EINVAL);
  return d->entries[index - 1].flags;
}

const char* ead_get_name(ead d, int index) {
  if (!valid_index(d, index)) {
    errno = EINVAL;
    return nullptr;
  }
  return d->entries[index - 1].name.c_str();
}

int ead_name_len(ead d, int index) {
  if (!valid_index(d, index)) return fail(EINVAL);
  return static_cast<int>(d->entries[index - 1].name.size());
}

const void* ead_get_value(ead d, int index) {
  if (!valid_index(d, index)) {
    errno = EINVAL;
    return nullptr;
  }
  return d->entries[index - 1].value.data();
}

int ead_value_size(ead d, int index) {
  if (!valid_index(d, index)) return fail(EINVAL);
  return static_cast<int>(d->entries[index - 1].value.size());
}

void ead_sort(ead d) {
  changed(d);
  std::stable_sort(d->entries.begin(), d->entries.end(),
                   [](const ea_entry& a, const ea_entry& b) { return a.name < b.name; });
}

int ead_read(ead d, const char* path, int handle, int flags) {
  const file_ref f{path, handle};
  std::vector<std::string> names;
  if (list_attributes(f, names) != 0) return -1;
  std::vector<ea_entry> read;
  for (const std::string& name : names) {
    ea_entry e;
    const int r = read_attribute(f, name, e);
    if (r < 0) return -1;
    if (r == 1) read.push_back(std::move(e));
  }
  changed(d);
  if ((flags & ead_merge) == 0) {
    d->entries = std::move(read);
    return 0;
  }
  for (ea_entry& e : read) ead_add(d, e.name.c_str(), e.flags, e.value.data(), static_cast<int>(e.value.size()));
  return 0;
}

int ead_write(ead d, const char* path, int handle, int flags) {
  const file_ref f{path, handle};
  // Everything the descriptor holds is written before anything else is removed, so a
  // failure leaves no attribute of the file lost.
  for (const ea_entry& e : d->entries)
    if (write_attribute(f, e.name, e.flags, e.value.data(), e.value.size()) != 0) return -1;
  if ((flags & ead_merge) != 0) return 0;
  std::vector<std::string> names;
  if (list_attributes(f, names) != 0) return -1;
  for (const std::string& name : names) {
    const bool kept = std::any_of(d->entries.begin(), d->entries.end(), [&](const ea_entry& e) { return e.name == name; });
    if (!kept && write_attribute(f, name, 0, nullptr, 0) != 0) return -1;
  }
  return 0;
}

int ead_fea2list_size(ead d) { return static_cast<int>(build_fea2list(d->entries).size()); }

const void* ead_get_fea2list(ead d) {
  changed(d);
  d->fea2list = build_fea2list(d->entries);
  live_buffers()[d->fea2list.data()] = {d->fea2list.size(), false};
  return d->fea2list.data();
}

int ead_use_fea2list(ead d, const void* src) {
  std::span<const std::uint8_t> bytes;
  std::vector<ea_entry> entries;
  if (!list_bytes(src, bytes) || !parse_fea2list(bytes, entries)) return fail(EINVAL);
  changed(d);
  d->entries = std::move(entries);
  return 0;
}

namespace {
// A new buffer with the list at `src` in the other layout.
void* convert(const void* src, bool (*parse)(std::span<const std::uint8_t>, std::vector<ea_entry>&),
              std::vector<std::uint8_t> (*build)(const std::vector<ea_entry>&)) {
  std::span<const std::uint8_t> bytes;
  std::vector<ea_entry> entries;
  if (!list_bytes(src, bytes) || !parse(bytes, entries)) {
    errno = EINVAL;
    return nullptr;
  }
  return hand_out(build(entries));
}
}  // namespace

void* ead_fea2list_to_fealist(const void* src) { return convert(src, parse_fea2list, build_fealist); }
void* ead_fealist_to_fea2list(const void* src) { return convert(src, parse_fealist, build_fea2list); }

// The list layouts. FEA2LIST: a 32-bit list length, then per entry a 32-bit offset
// of the next entry (0 on the last), the flag byte, the name length byte, a 16-bit
// value length, the name with a NUL, the value; entries start on 4-byte boundaries.
// FEALIST: the same without the offsets, entries packed.

bool parse_fea2list(std::span<const std::uint8_t> bytes, std::vector<ea_entry>& entries) {
  entries.clear();
  if (bytes.size() < 4) return false;
  const std::size_t total = get32(bytes.data());
  if (total < 4 || total > bytes.size()) return false;
  std::vector<ea_entry> out;
  std::size_t at = 4;
  while (at < total) {
    if (total - at < 8) return false;
    const std::uint8_t* p = bytes.data() + at;
    const std::size_t next = get32(p), name_len = p[5], value_len = get16(p + 6);
    const std::size_t size = 8 + name_len + 1 + value_len;
    if (name_len == 0 || size > total - at || p[8 + name_len] != 0) return false;
    const char* name = reinterpret_cast<const char*>(p + 8);
    if (std::memchr(name, 0, name_len) != nullptr) return false;
    out.push_back({std::string(name, name_len), p[4], std::string(reinterpret_cast<const char*>(p + 9 + name_len), value_len)});
    if (next == 0) break;
    if (next < size || next >= total - at) return false;
    at += next;
  }
  entries = std::move(out);
  return true;
}

bool parse_fealist(std::span<const std::uint8_t> bytes, std::vector<ea_entry>& entries) {
  entries.clear();
  if (bytes.size() < 4) return false;
  const std::size_t total = get32(bytes.data());
  if (total < 4 || total > bytes.size()) return false;
  std::vector<ea_entry> out;
  std::size_t at = 4;
  while (at < total) {
    if (total - at < 4) return false;
    const std::uint8_t* p = bytes.data() + at;
    const std::size_t name_len = p[1], value_len = get16(p + 2);
    const std::size_t size = 4 + name_len + 1 + value_len;
    if (name_len == 0 || size > total - at || p[4 + name_len] != 0) return false;
    const char* name = reinterpret_cast<const char*>(p + 4);
    if (std::memchr(name, 0, name_len) != nullptr) return false;
    out.push_back({std::string(name, name_len), p[0], std::string(reinterpret_cast<const char*>(p + 5 + name_len), value_len)});
    at += size;
  }
  entries = std::move(out);
  return true;
}

std::vector<std::uint8_t> build_fea2list(const std::vector<ea_entry>& entries) {
  std::vector<std::uint8_t> v(4, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ea_entry& e = entries[i];
    const std::size_t start = v.size();
    v.resize(start + 4, 0);  // offset of the next entry, filled in below
    v.push_back(e.flags);
    v.push_back(static_cast<std::uint8_t>(e.name.size()));
    append16(v, static_cast<std::uint16_t>(e.value.size()));
    append_name_value(v, e);
    if (i + 1 < entries.size()) {
      v.resize((v.size() + 3) & ~std::size_t{3}, 0);
      put32(v, start, static_cast<std::uint32_t>(v.size() - start));
    }
  }
  put32(v, 0, static_cast<std::uint32_t>(v.size()));
  return v;
}

std::vector<std::uint8_t> build_fealist(const std::vector<ea_entry>& entries) {
  std::vector<std::uint8_t> v(4, 0);
  for (const ea_entry& e : entries) {
    v.push_back(e.flags);
    v.push_back(static_cast<std::uint8_t>(e.name.size()));
    append16(v, static_cast<std::uint16_t>(e.value.size()));
    append_name_value(v, e);
  }
  put32(v, 0, static_cast<std::uint32_t>(v.size()));
  return v;
}

}  // namespace platform

#include "os2tools/dllwalk/module_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dllwalk {

file_source::file_source(int fd) : fd_(fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    size_ = static_cast<std::uint64_t>(st.st_size);
}

bool file_source::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t got = pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank under us
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool memory_source::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  if (n > 0) std::memcpy(buffer, data_ + offset, n);
  return true;
}

namespace {

// Little- or big-endian fields of a header read into memory.
struct field_reader {
  bool big = false;
  std::uint64_t get(const unsigned char* p, int width) const {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      int at = big ? i : width - 1 - i;
      v = v << 8 | p[at];
    }
    return v;
  }
};

bool read_u(const byte_source& src, std::uint64_t offset, int width, const field_reader& f,
            std::uint64_t& value) {
  unsigned char b[8];
  if (!src.read_at(offset, b, static_cast<std::size_t>(width))) return false;
  value = f.get(b, width);
  return true;
}

bool is_dos_signature(const char* s) {
  return std::memcmp(s, "NE", 2) == 0 || std::memcmp(s, "LE", 2) == 0 ||
         std::memcmp(s, "PE", 2) == 0;
}

void read_lx(const byte_source& src, std::uint64_t header, module_info& info) {
  const field_reader le;
  std::uint64_t order, table, count;
  if (!read_u(src, header + 2, 2, le, order)) return;
  if (order != 0) {
    info.format = module_format::big_endian;
    return;
  }
  if (!read_u(src, header + 0x70, 4, le, table) || !read_u(src, header + 0x74, 4, le, count))
    return;
  info.format = module_format::lx;
  std::uint64_t at = header + table;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char length;
    char name[256];
    if (!src.read_at(at, &length, 1) || !src.read_at(at + 1, name, length)) {
      info.truncated = true;
      return;
    }
    info.imports.emplace_back(name, length);
    at += 1 + std::uint64_t{length};
  }
}

// The file offset of virtual address `address` within a loadable segment's file
// bytes, and how many of those bytes follow it.
struct load_segment {
  std::uint64_t offset, vaddr, filesz;
};

bool map_address(const std::vector<load_segment>& loads, std::uint64_t address,
                 std::uint64_t& offset, std::uint64_t& available) {
  for (const load_segment& s : loads) {
    if (address >= s.vaddr && address - s.vaddr < s.filesz) {
      offset = s.offset + (address - s.vaddr);
      available = s.filesz - (address - s.vaddr);
      return true;
    }
  }
  return false;
}

void read_elf(const byte_source& src, module_info& info) {
  unsigned char ident[64];
  const std::uint64_t file_size = src.size();
  if (!src.read_at(0, ident, 20)) return;
  const unsigned char cls = ident[4], data = ident[5];
  if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return;
  field_reader f;
  f.big = data == 2;
  const bool wide = cls == 2;
  const std::size_t header_size = wide ? 64 : 52;
  if (!src.read_at(0, ident, header_size)) return;
  info.elf_class = cls;
  info.byte_order = data;
  info.machine = static_cast<std::uint16_t>(f.get(ident + 18, 2));
  const std::uint64_t phoff = wide ? f.get(ident + 32, 8) : f.get(ident + 28, 4);
  const std::uint64_t phentsize = f.get(ident + (wide ? 54 : 42), 2);
  const std::uint64_t phnum = f.get(ident + (wide ? 56 : 44), 2);
  const std::uint64_t phsize = wide ? 56 : 32;
  if (phnum > 0 && phentsize < phsize) return;

  std::vector<load_segment> loads;
  bool have_dynamic = false;
  std::uint64_t dyn_offset = 0, dyn_size = 0;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    unsigned char ph[56];
    if (!src.read_at(phoff + i * phentsize, ph, phsize)) return;
    const std::uint64_t type = f.get(ph, 4);
    const std::uint64_t offset = wide ? f.get(ph + 8, 8) : f.get(ph + 4, 4);
    const std::uint64_t vaddr = wide ? f.get(ph + 16, 8) : f.get(ph + 8, 4);
    const std::uint64_t filesz = wide ? f.get(ph + 32, 8) : f.get(ph + 16, 4);
    if (type == 1) loads.push_back({offset, vaddr, filesz});
    if (type == 2 && !have_dynamic) {
      have_dynamic = true;
      dyn_offset = offset;
      dyn_size = filesz;
    }
  }
  info.format = module_format::elf;
  if (!have_dynamic) return;  // a static program needs nothing

  // The dynamic section, as far as the file holds it.
  const std::uint64_t entry_size = wide ? 16 : 8;
  std::vector<std::uint64_t> needed;
  std::uint64_t strtab = 0, strsz = 0, rpath = 0, runpath = 0;
  bool have_strtab = false, have_strsz = false;
  if (dyn_offset > file_size) dyn_size = 0;
  dyn_size = std::min(dyn_size, file_size - std::min(dyn_offset, file_size));
  for (std::uint64_t at = 0; at + entry_size <= dyn_size; at += entry_size) {
    unsigned char d[16];
    if (!src.read_at(dyn_offset + at, d, entry_size)) break;
    const std::uint64_t tag = f.get(d, wide ? 8 : 4);
    const std::uint64_t value = wide ? f.get(d + 8, 8) : f.get(d + 4, 4);
    if (tag == 0) break;
    switch (tag) {
      case 1:
        needed.push_back(value);
        break;
      case 5:
        strtab = value;
        have_strtab = true;
        break;
      case 10:
        strsz = value;
        have_strsz = true;
        break;
      case 15:
        rpath = value;
        info.has_rpath = true;
        break;
      case 29:
        runpath = value;
        info.has_runpath = true;
        break;
      default:
        break;
    }
  }
  if (needed.empty() && !info.has_rpath && !info.has_runpath) return;

  // The string table, read once; its size is bounded by the file.
  std::uint64_t str_offset = 0, available = 0;
  std::string strings;
  if (have_strtab && map_address(loads, strtab, str_offset, available)) {
    std::uint64_t length = have_strsz ? std::min(strsz, available) : available;
    length = std::min(length, file_size - std::min(str_offset, file_size));
    strings.resize(static_cast<std::size_t>(length));
    if (!src.read_at(str_offset, strings.data(), strings.size())) strings.clear();
  }
  auto string_at = [&](std::uint64_t index, std::string& out) {
    if (index >= strings.size()) return false;
    std::size_t end = strings.find('\0', static_cast<std::size_t>(index));
    if (end == std::string::npos) return false;
    out = strings.substr(static_cast<std::size_t>(index), end - static_cast<std::size_t>(index));
    return true;
  };
  if (info.has_rpath && !string_at(rpath, info.rpath)) info.has_rpath = false;
  if (info.has_runpath && !string_at(runpath, info.runpath)) info.has_runpath = false;
  for (std::uint64_t index : needed) {
    std::string name;
    if (!string_at(index, name)) {
      info.truncated = true;
      continue;
    }
    info.imports.push_back(std::move(name));
  }
}

}  // namespace

module_info read_module(const byte_source& src) {
  module_info info;
  char signature[4];
  if (!src.read_at(0, signature, 2)) return info;
  if (is_dos_signature(signature)) {
    info.format = module_format::dos;
    return info;
  }
  std::uint64_t header = 0;
  if (std::memcmp(signature, "MZ", 2) == 0) {
    const field_reader le;
    if (!read_u(src, 0x3C, 4, le, header) || !src.read_at(header, signature, 2)) return info;
  } else if (src.read_at(0, signature, 4) && std::memcmp(signature, "\177ELF", 4) == 0) {
    read_elf(src, info);
    return info;
  }
  if (is_dos_signature(signature)) {
    info.format = module_format::dos;
  } else if (std::memcmp(signature, "LX", 2) == 0) {
    read_lx(src, header, info);
  }
  return info;
}

}  // namespace dllwalk

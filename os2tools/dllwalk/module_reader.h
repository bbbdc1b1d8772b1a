// Reading the list of libraries that a module file needs: the import module table of
// an OS/2 32-bit (LX) module, or the DT_NEEDED entries of an ELF object with its
// library search lists. Every offset and count is taken from the file and checked
// against its size, so a damaged file gives a format verdict, never a stray read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dllwalk {

// Bytes at given offsets of a file or a buffer.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly n bytes at offset, or false (nothing read past the end).
  virtual bool read_at(std::uint64_t offset, void* buffer, std::size_t n) const = 0;
};

// An open descriptor; anything but a regular file has no bytes to read.
class file_source : public byte_source {
 public:
  explicit file_source(int fd);
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t n) const override;

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

class memory_source : public byte_source {
 public:
  memory_source(const void* data, std::size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t n) const override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

enum class module_format {
  lx,          // an OS/2 32-bit module
  elf,         // an ELF program or library
  dos,         // NE, LE or PE: refused
  invalid,     // anything else, or a header cut short
  big_endian,  // an LX module in big-endian byte or word order: refused
};

struct module_info {
  module_format format = module_format::invalid;
  // LX: the import module names in table order; ELF: the DT_NEEDED names in order.
  std::vector<std::string> imports;
  // The table ran past the end of the file (or an ELF name past its string table):
  // the names before that point are in imports.
  bool truncated = false;
  // ELF only.
  unsigned char elf_class = 0;
  unsigned char byte_order = 0;
  std::uint16_t machine = 0;
  bool has_rpath = false;
  std::string rpath;
  bool has_runpath = false;
  std::string runpath;
};

module_info read_module(const byte_source& source);

}  // namespace dllwalk

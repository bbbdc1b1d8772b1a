// The emx extended-attribute facility (single attributes, EA descriptors and the
// FEA2LIST/FEALIST buffers of OS/2) over Linux extended attributes.
//
// EA NAME is the xattr "user.NAME", its value the xattr's bytes; a non-zero flag byte
// is kept in a companion xattr "user.OS2-EA-FLAGS.NAME", so a round trip loses
// nothing and every xattr tool sees the attribute under its own name. As on OS/2 an
// attribute written with an empty value is deleted, a value holds at most 65535
// bytes and a name 1 to 255 bytes. Names are taken as they are, never case-folded.
//
// Operations that touch a file use `path` when it is neither null nor empty, else the
// open descriptor `handle`. Results follow emx: 0 (or a count, size or index) for
// success, -1 with errno set for failure. Descriptor indices count from 1.
//
// Buffers that the facility allocates for the caller (a value fetched by ea_get, the
// result of a list conversion) are released with ea_free_buffer. A descriptor's own
// FEA2LIST (ead_get_fea2list) and value addresses (ead_get_value) stay the
// descriptor's, valid until it next changes. The facility keeps a register of what it
// handed out, so that a caller holding raw addresses (the Perl module) can refuse one
// it never got or that was freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One attribute's flags, size and value address (emx's struct _ea).
struct ea_record {
  int flags;
  int size;
  void* value;
};

struct ea_descriptor;
using ead = ea_descriptor*;

inline constexpr int ead_merge = 1;        // ead_read, ead_write: merge with what is there
inline constexpr std::size_t ea_max_value = 65535;
inline constexpr std::size_t ea_max_name = 255;
inline constexpr const char* ea_flags_prefix = "user.OS2-EA-FLAGS.";

// Single attributes. ea_get of an attribute that does not exist succeeds with size 0
// and a null value.
int ea_get(ea_record* dst, const char* path, int handle, const char* name);
int ea_put(const ea_record* src, const char* path, int handle, const char* name);
int ea_remove(const char* path, int handle, const char* name);
void ea_free_buffer(void* buffer);

// EA descriptors.
ead ead_create();
void ead_destroy(ead d);
int ead_add(ead d, const char* name, int flags, const void* value, int size);
int ead_replace(ead d, int index, int flags, const void* value, int size);
void ead_clear(ead d);
int ead_copy(ead dst, ead src, int src_index);
int ead_count(ead d);
int ead_delete(ead d, int index);
int ead_find(ead d, const char* name);  // index, or -1 (ENOENT)
int ead_get_flags(ead d, int index);
const char* ead_get_name(ead d, int index);
int ead_name_len(ead d, int index);
const void* ead_get_value(ead d, int index);
int ead_value_size(ead d, int index);
void ead_sort(ead d);  // by name, byte order
int ead_read(ead d, const char* path, int handle, int flags);
int ead_write(ead d, const char* path, int handle, int flags);
int ead_fea2list_size(ead d);
const void* ead_get_fea2list(ead d);
int ead_use_fea2list(ead d, const void* src);
void* ead_fea2list_to_fealist(const void* src);
void* ead_fealist_to_fea2list(const void* src);

// The register of what the facility handed out.
bool ead_is_live(const void* d);
// A buffer the caller may free (freeable) or read (any live buffer, the descriptors'
// own FEA2LISTs included).
bool ea_buffer_is_live(const void* buffer, bool freeable);
// Whether `size` bytes at `address` can be read (or read and written) without a fault.
bool memory_readable(const void* address, std::size_t size);
bool memory_writable(void* address, std::size_t size);

// The list layouts, on plain bytes (little-endian, as OS/2 has them).
struct ea_entry {
  std::string name;
  std::uint8_t flags = 0;
  std::string value;
};
// Parse a whole list; false (nothing kept) when the bytes are not a valid list.
bool parse_fea2list(std::span<const std::uint8_t> bytes, std::vector<ea_entry>& entries);
bool parse_fealist(std::span<const std::uint8_t> bytes, std::vector<ea_entry>& entries);
std::vector<std::uint8_t> build_fea2list(const std::vector<ea_entry>& entries);
std::vector<std::uint8_t> build_fealist(const std::vector<ea_entry>& entries);

}  // namespace platform

// OS2::ExtAttr: the extended attributes of files, one-to-one over the platform's EA
// facility. Descriptors and buffers cross into Perl as integers (their addresses); an
// integer that is not a live descriptor, or not a buffer that the facility handed
// out, croaks instead of being followed. Indices count from 1; `value` of an entry
// whose recorded size is 0 is the empty string.
#include <cstring>

#include "perl/frame/frame.h"
#include "platform/ea.h"

namespace {

using perl_frame::xs;

[[noreturn]] void refuse(const xs& call, int i, const char* what) {
  PerlInterpreter* my_perl = call.interpreter();
  croak("OS2::ExtAttr::%s: %" IVdf " is not %s", call.entry()->name, SvIV(call.arg(i)), what);
}

platform::ead descriptor(const xs& call, int i) {
  void* p = call.address(i);
  if (!platform::ead_is_live(p)) refuse(call, i, "a live EA descriptor");
  return static_cast<platform::ead>(p);
}

// A value given as an address and a size must be readable memory.
const void* value_at(const xs& call, int i, IV size) {
  void* p = call.address(i);
  if (size > 0 && !platform::memory_readable(p, static_cast<std::size_t>(size)))
    refuse(call, i, "an address of readable memory of that size");
  return p;
}

int as_int(IV v) { return static_cast<int>(v); }

#define EA_FUNCTION(fn) void fn(pTHX_ CV* cv)

EA_FUNCTION(ea_value) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const int index = as_int(call.integer(1));
  const int size = platform::ead_value_size(d, index);
  if (size == -1) croak("Error getting size of EA: %s", std::strerror(errno));
  call.string_result(static_cast<const char*>(platform::ead_get_value(d, index)), static_cast<std::size_t>(size));
}

EA_FUNCTION(ea_replace_sv) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const int index = as_int(call.integer(1));
  const std::string_view value = call.bytes(2);
  const int flag = call.has(3) ? as_int(call.integer(3)) : 0;
  call.integer_result(platform::ead_replace(d, index, flag, value.data(), static_cast<int>(value.size())));
}

EA_FUNCTION(ea_add_sv) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const char* name = call.string(1);
  const std::string_view value = call.bytes(2);
  const int flag = call.has(3) ? as_int(call.integer(3)) : 0;
  call.integer_result(platform::ead_add(d, name, flag, value.data(), static_cast<int>(value.size())));
}

EA_FUNCTION(ea_free) {
  xs call(aTHX_ cv);
  void* p = call.address(0);
  if (!platform::ea_buffer_is_live(p, true)) refuse(call, 0, "a buffer that OS2::ExtAttr handed out");
  platform::ea_free_buffer(p);
  call.empty_result();
}

EA_FUNCTION(ea_get) {
  xs call(aTHX_ cv);
  void* dst = call.address(0);
  const char* path = call.string(1);
  const int handle = as_int(call.integer(2));
  const char* name = call.string(3);
  if (!platform::memory_writable(dst, sizeof(platform::ea_record)))
    refuse(call, 0, "the address of a writable attribute record");
  call.integer_result(platform::ea_get(static_cast<platform::ea_record*>(dst), path, handle, name));
}

EA_FUNCTION(ea_put) {
  xs call(aTHX_ cv);
  void* src = call.address(0);
  const char* path = call.string(1);
  const int handle = as_int(call.integer(2));
  const char* name = call.string(3);
  if (!platform::memory_readable(src, sizeof(platform::ea_record)))
    refuse(call, 0, "the address of an attribute record");
  platform::ea_record record;
  std::memcpy(&record, src, sizeof record);
  if (record.size > 0 && !platform::memory_readable(record.value, static_cast<std::size_t>(record.size)))
    refuse(call, 0, "an attribute record with a readable value");
  call.integer_result(platform::ea_put(&record, path, handle, name));
}

EA_FUNCTION(ea_remove) {
  xs call(aTHX_ cv);
  const char* path = call.string(0);
  const int handle = as_int(call.integer(1));
  const char* name = call.string(2);
  call.integer_result(platform::ea_remove(path, handle, name));
}

EA_FUNCTION(ead_add) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const char* name = call.string(1);
  const int flags = as_int(call.integer(2));
  const IV size = call.integer(4);
  const void* value = value_at(call, 3, size);
  call.integer_result(platform::ead_add(d, name, flags, value, as_int(size)));
}

EA_FUNCTION(ead_clear) {
  xs call(aTHX_ cv);
  platform::ead_clear(descriptor(call, 0));
  call.empty_result();
}

EA_FUNCTION(ead_copy) {
  xs call(aTHX_ cv);
  platform::ead dst = descriptor(call, 0);
  platform::ead src = descriptor(call, 1);
  call.integer_result(platform::ead_copy(dst, src, as_int(call.integer(2))));
}

EA_FUNCTION(ead_count) {
  xs call(aTHX_ cv);
  call.integer_result(platform::ead_count(descriptor(call, 0)));
}

EA_FUNCTION(ead_create) {
  xs call(aTHX_ cv);
  call.address_result(platform::ead_create());
}

EA_FUNCTION(ead_delete) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_delete(d, as_int(call.integer(1))));
}

EA_FUNCTION(ead_destroy) {
  xs call(aTHX_ cv);
  platform::ead_destroy(descriptor(call, 0));
  call.empty_result();
}

EA_FUNCTION(ead_fea2list_size) {
  xs call(aTHX_ cv);
  call.integer_result(platform::ead_fea2list_size(descriptor(call, 0)));
}

EA_FUNCTION(ead_fea2list_to_fealist) {
  xs call(aTHX_ cv);
  call.address_result(platform::ead_fea2list_to_fealist(call.address(0)));
}

EA_FUNCTION(ead_fealist_to_fea2list) {
  xs call(aTHX_ cv);
  call.address_result(platform::ead_fealist_to_fea2list(call.address(0)));
}

EA_FUNCTION(ead_find) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_find(d, call.string(1)));
}

EA_FUNCTION(ead_get_fea2list) {
  xs call(aTHX_ cv);
  call.address_result(platform::ead_get_fea2list(descriptor(call, 0)));
}

EA_FUNCTION(ead_get_flags) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_get_flags(d, as_int(call.integer(1))));
}

EA_FUNCTION(ead_get_name) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const char* name = platform::ead_get_name(d, as_int(call.integer(1)));
  if (name == nullptr)
    call.undef_result();
  else
    call.string_result(name, std::strlen(name));
}

EA_FUNCTION(ead_get_value) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.address_result(platform::ead_get_value(d, as_int(call.integer(1))));
}

EA_FUNCTION(ead_name_len) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_name_len(d, as_int(call.integer(1))));
}

EA_FUNCTION(ead_read) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const char* path = call.string(1);
  const int handle = as_int(call.integer(2));
  const int flags = as_int(call.integer(3));
  call.integer_result(platform::ead_read(d, path, handle, flags));
}

EA_FUNCTION(ead_replace) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const int index = as_int(call.integer(1));
  const int flags = as_int(call.integer(2));
  const IV size = call.integer(4);
  const void* value = value_at(call, 3, size);
  call.integer_result(platform::ead_replace(d, index, flags, value, as_int(size)));
}

EA_FUNCTION(ead_sort) {
  xs call(aTHX_ cv);
  platform::ead_sort(descriptor(call, 0));
  call.empty_result();
}

EA_FUNCTION(ead_use_fea2list) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_use_fea2list(d, call.address(1)));
}

EA_FUNCTION(ead_value_size) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  call.integer_result(platform::ead_value_size(d, as_int(call.integer(1))));
}

EA_FUNCTION(ead_write) {
  xs call(aTHX_ cv);
  platform::ead d = descriptor(call, 0);
  const char* path = call.string(1);
  const int handle = as_int(call.integer(2));
  const int flags = as_int(call.integer(3));
  call.integer_result(platform::ead_write(d, path, handle, flags));
}

const perl_frame::function functions[] = {
    {"value", ea_value, "ead, index", 2, 2},
    {"replace", ea_replace_sv, "ead, index, sv, flag = 0", 3, 4},
    {"add", ea_add_sv, "ead, name, sv, flag = 0", 3, 4},
    {"_free", ea_free, "ptr", 1, 1},
    {"_get", ea_get, "dst, path, handle, name", 4, 4},
    {"_put", ea_put, "src, path, handle, name", 4, 4},
    {"_remove", ea_remove, "path, handle, name", 3, 3},
    {"_add", ead_add, "ead, name, flags, value, size", 5, 5},
    {"_clear", ead_clear, "ead", 1, 1},
    {"_copy", ead_copy, "dst_ead, src_ead, src_index", 3, 3},
    {"_count", ead_count, "ead", 1, 1},
    {"_create", ead_create, "", 0, 0},
    {"_delete", ead_delete, "ead, index", 2, 2},
    {"_destroy", ead_destroy, "ead", 1, 1},
    {"_fea2list_size", ead_fea2list_size, "ead", 1, 1},
    {"_fea2list_to_fealist", ead_fea2list_to_fealist, "src", 1, 1},
    {"_fealist_to_fea2list", ead_fealist_to_fea2list, "src", 1, 1},
    {"_find", ead_find, "ead, name", 2, 2},
    {"_get_fea2list", ead_get_fea2list, "ead", 1, 1},
    {"_get_flags", ead_get_flags, "ead, index", 2, 2},
    {"_get_name", ead_get_name, "ead, index", 2, 2},
    {"_get_value", ead_get_value, "ead, index", 2, 2},
    {"_name_len", ead_name_len, "ead, index", 2, 2},
    {"_read", ead_read, "ead, path, handle, flags", 4, 4},
    {"_replace", ead_replace, "ead, index, flags, value, size", 5, 5},
    {"_sort", ead_sort, "ead", 1, 1},
    {"_use_fea2list", ead_use_fea2list, "ead, src", 2, 2},
    {"_value_size", ead_value_size, "ead, index", 2, 2},
    {"_write", ead_write, "ead, path, handle, flags", 4, 4},
};

}  // namespace

PERL_FRAME_BOOT(boot_OS2__ExtAttr, "OS2::ExtAttr", "0.01", functions, nullptr)

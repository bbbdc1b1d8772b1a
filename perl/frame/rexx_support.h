// What the REXX-related extensions share: the debug switch, the scratch arrays and
// the direct call of a function written to the REXX external-function interface.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "perl/frame/frame.h"
#include "platform/rexx.h"

namespace perl_frame {

// On when PERL_REXX_DEBUG exists (any value), read once by the module's boot entry.
extern bool rexx_debug;
void read_rexx_debug_switch();

// A module-wide array that grows on demand: when a call needs more entries than it
// holds it is released and reallocated with room for twice the needed number.
template <typename T>
class scratch_array {
 public:
  T* reserve(std::size_t needed) {
    if (needed > size_ || data_ == nullptr) {
      std::free(data_);
      size_ = needed * 2;
      data_ = static_cast<T*>(std::calloc(size_ == 0 ? 1 : size_, sizeof(T)));
      if (data_ == nullptr) size_ = 0;
    }
    return data_;
  }
  std::size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

extern scratch_array<RXSTRING> rexx_arguments;

// name, address, queue = "SESSION", arguments...: calls the function at `address`
// with the REXX external-function interface and returns its result string when it
// returns 0, else undef. `header` starts the debug line ("VARPOOL::call");
// `perl_name` is the function's full Perl name, for its messages.
void rexx_direct_call(xs& call, const char* header, const char* perl_name);

}  // namespace perl_frame

namespace perl_frame {

// The REXX variable-pool requests shared by OS2::REXX (_set, _fetch, _drop, _next)
// and VARPOOL (set, fetch, drop, next), which differ in their debug headers and in
// two details.
struct pool_variant {
  const char* set_header;    // "VARPOOL::_set"
  const char* fetch_header;  // "VARPOOL::_fetch"
  const char* next_header;   // "VARPOOL::_next"
  bool fetch_length_is_smaller;  // fetch: the smaller of the descriptor's length and the value-length field
  bool next_error_dies;          // next: an error other than the end dies instead of ending the list
};

extern scratch_array<SHVBLOCK> rexx_requests;

// The interface, or a croak "REXX not available\n".
const platform::rexx_entries& rexx_or_croak(pTHX);

void rexx_pool_set(xs& call, const pool_variant& v);
void rexx_pool_fetch(xs& call, const pool_variant& v);
void rexx_pool_drop(xs& call);
void rexx_pool_next(xs& call, const pool_variant& v);

// The four as Perl functions of a module, for its function table.
template <const pool_variant& V>
void pool_set_function(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  rexx_pool_set(call, V);
}
template <const pool_variant& V>
void pool_fetch_function(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  rexx_pool_fetch(call, V);
}
template <const pool_variant& V>
void pool_next_function(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  rexx_pool_next(call, V);
}
void pool_drop_function(pTHX_ CV* cv);

}  // namespace perl_frame

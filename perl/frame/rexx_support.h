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
// returns 0, else undef. `header` starts the debug line ("VARPOOL::call").
void rexx_direct_call(xs& call, const char* header);

}  // namespace perl_frame

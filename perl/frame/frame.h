// What every Perl extension library of the toolset shares: the boot entry with its
// version check and registration, the calling convention of the Perl functions
// (argument counts, argument conversion, results) and the `constant` convention.
//
// Writing an extension (see perl/eaxs/ for a full one):
//
//   #include "perl/frame/frame.h"
//
//   namespace {
//   void add_one(pTHX_ CV* cv) {               // one Perl function
//     perl_frame::xs call(aTHX_ cv);            // takes the arguments off the stack and
//     call.integer_result(call.integer(0) + 1); // croaks with the usage text on a bad count
//   }
//   const perl_frame::function functions[] = {  // registration order
//     {"add_one", add_one, "n", 1, 1},           // Usage: My::Pkg::add_one(n), exactly 1
//   };
//   void initialise(pTHX) {}                    // module set-up after registration (may be null)
//   }  // namespace
//
//   PERL_FRAME_BOOT(boot_My__Pkg, "My::Pkg", "0.01", functions, initialise)
//
// A null version makes an earlier-generation module: no version check at boot. The
// CMake side (perl/frame/perl_extension.cmake) builds the library, exports only its
// boot symbol, embeds its description record and writes its .pm into build/perl:
//
//   toolset_perl_extension(mylib PACKAGE My::Pkg VERSION 0.01 SOURCES mylib.cc)
//   toolset_perl_test(perl_mylib SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/mylib.t)
//
// Perl reports errors by unwinding with longjmp: a croak skips C++ destructors. Build
// no object that owns memory before the last point at which the function can croak
// (argument conversion included: a string value can run magic that dies), or free it
// by hand; the helpers below croak only at those points.
#pragma once

#include <cerrno>
#include <cstddef>
#include <span>
#include <string_view>

#ifndef PERL_NO_GET_CONTEXT
#define PERL_NO_GET_CONTEXT
#endif
extern "C" {
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>
}
// perl.h defines these as macros; they clash with the standard library.
#undef do_open
#undef do_close
#undef load_module

namespace perl_frame {

// One Perl function of a module, registered as "<package>::<name>".
struct function {
  const char* name;
  XSUBADDR_t body;
  // The parameter list of the usage text, as it is printed: "ead, index, sv, flag = 0".
  const char* parameters;
  int min_args;
  int max_args;  // -1: no upper limit
  const char* prototype = nullptr;
};

// The arguments and the results of one call of a Perl function (what dXSARGS and the
// XSRETURN macros do in hand-written XS code).
class xs {
 public:
  // Takes the call's arguments off the Perl stack and, when the function was
  // registered through the frame, checks their count against its signature: a count
  // outside the range croaks with "Usage: <package>::<name>(<parameters>)" before
  // anything else happens.
  xs(pTHX_ CV* cv);
  // Only takes the arguments; the caller checks their count itself.
  struct unchecked_t {};
  xs(pTHX_ CV* cv, unchecked_t);

  int count() const { return items_; }
  SV* arg(int i) const { return PL_stack_base[ax_ + i]; }
  bool has(int i) const { return i < items_; }

  // Argument conversion by declared kind.
  IV integer(int i) const { return SvIV(arg(i)); }
  void* address(int i) const { return INT2PTR(void*, SvIV(arg(i))); }
  const char* string(int i) const { return SvPV_nolen(arg(i)); }
  // The bytes of the string value with their length (NULs included).
  std::string_view bytes(int i) const {
    STRLEN len = 0;
    const char* p = SvPV(arg(i), len);
    return {p, len};
  }

  // Croaks with the function's usage text.
  [[noreturn]] void usage() const;

  // Results: one fresh temporary scalar with its set-magic run, a list, or nothing.
  void integer_result(IV value);
  void address_result(const void* p) { integer_result(PTR2IV(p)); }
  void string_result(const char* p, std::size_t len);
  void string_result(std::string_view s) { string_result(s.data(), s.size()); }
  void undef_result();
  void sv_result(SV* mortal);  // a value that is already mortal
  void empty_result();
  // A list of mortal values; the stack grows as needed.
  void list_result(std::span<SV* const> mortals);
  void true_result();
  // Results written in place of the arguments: put(i, mortal) for i < count(), then
  // results(n).
  void put(int i, SV* mortal) { PL_stack_base[ax_ + i] = mortal; }
  void results(int n) { PL_stack_sp = PL_stack_base + ax_ + n - 1; }

  // The function's entry, when it was registered through the frame.
  const function* entry() const { return static_cast<const function*>(CvXSUBANY(cv_).any_ptr); }
  PerlInterpreter* interpreter() const { return my_perl; }
  CV* cv() const { return cv_; }

 private:
  PerlInterpreter* my_perl;
  CV* cv_;
  I32 ax_;
  I32 items_;
};

// The module version check of a current-generation boot entry: the second argument of
// the boot call, else $<module>::XS_VERSION, else $<module>::VERSION must equal
// `compiled` as strings; croaks with the mismatch message, passes when no value exists.
void check_version(const xs& call, const char* compiled);

// Registers the functions in the given order.
void register_functions(pTHX_ const char* package, std::span<const function> functions,
                        const char* file);

// The whole boot entry: version check (when `version` is not null), registration,
// the module's initialisation (when not null), then Perl's true value.
void boot(pTHX_ CV* cv, const char* package, const char* version,
          std::span<const function> functions, void (*initialise)(pTHX), const char* file);

// One named integer constant of a module's constant table.
struct constant_entry {
  const char* name;
  IV value;
};

// The `constant` lookup: the value of the name in the table; for a name that is not
// there, errno (Perl's $!) becomes EINVAL and the result is 0. `clear_errno` first
// sets errno to 0, as the modules with a real table do.
IV constant_value(const char* name, std::span<const constant_entry> table, bool clear_errno);

// A `constant(name, arg)` function for a module that knows no names at all.
void constant_without_names(pTHX_ CV* cv);

// The OS/2 error record of a failed system call: the code (its error class in the
// high 16 bits) becomes the module's last OS/2 error and errno, Perl's $!, the marker
// 12345679 that says the failure was an OS/2 one. ($^E is $! on this platform, so the
// code itself reaches the script only through the messages that name it.)
inline constexpr int os2_error_marker = 12345679;
void record_os2_error(unsigned long code, unsigned long error_class);
unsigned long last_os2_error();

}  // namespace perl_frame

// Defines the library's one exported entry.
#define PERL_FRAME_BOOT(symbol, package, version, functions, initialise)          \
  extern "C" void symbol(pTHX_ CV* cv);                                           \
  extern "C" void symbol(pTHX_ CV* cv) {                                          \
    perl_frame::boot(aTHX_ cv, package, version, functions, initialise, __FILE__); \
  }

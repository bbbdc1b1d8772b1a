#include "perl/frame/rexx_support.h"

#include <cstdio>

#include "platform/modules.h"

namespace perl_frame {

bool rexx_debug = false;
scratch_array<RXSTRING> rexx_arguments;

void read_rexx_debug_switch() { rexx_debug = std::getenv("PERL_REXX_DEBUG") != nullptr; }

void rexx_direct_call(xs& call, const char* header) {
  PerlInterpreter* my_perl = call.interpreter();
  const char* name = call.string(0);
  void* address = call.address(1);
  const char* queue = call.has(2) ? call.string(2) : "";
  if (*queue == '\0') queue = "SESSION";
  const int count = call.count() > 3 ? call.count() - 3 : 0;
  // A number that is not inside any loaded module cannot be a function: refuse it
  // rather than jump there.
  if (!platform::address_in_loaded_module(address))
    croak("%s: %" IVdf " is not the address of a function", header, PTR2IV(address));
  RXSTRING* args = rexx_arguments.reserve(static_cast<std::size_t>(count));
  if (args == nullptr) croak("Out of memory!");
  for (int i = 0; i < count; ++i) {
    STRLEN len = 0;
    char* p = SvPV(call.arg(3 + i), len);
    args[i].strlength = len;
    args[i].strptr = p;
  }
  if (rexx_debug) {
    std::fprintf(stderr, "%s name: '%s' args:", header, name);
    for (int i = 0; i < count; ++i)
      std::fprintf(stderr, " '%.*s'", static_cast<int>(args[i].strlength), args[i].strptr);
    std::fputc('\n', stderr);
  }
  char buffer[256];
  RXSTRING result;
  result.strlength = sizeof buffer;
  result.strptr = buffer;
  auto* function = reinterpret_cast<RexxFunctionHandler*>(address);
  const APIRET rc = function(name, static_cast<ULONG>(count), args, queue, &result);
  if (rexx_debug)
    std::fprintf(stderr, "  rc=%lX, result='%.*s'\n", static_cast<unsigned long>(rc),
                 result.strptr != nullptr ? static_cast<int>(result.strlength) : 0,
                 result.strptr != nullptr ? result.strptr : "");
  SV* value = &PL_sv_undef;
  if (rc == 0)
    value = sv_2mortal(result.strptr != nullptr ? newSVpvn(result.strptr, result.strlength) : newSVpvn("", 0));
  if (result.strptr != nullptr && result.strptr != buffer) platform::rexx_free(result.strptr);
  call.sv_result(value);
}

}  // namespace perl_frame

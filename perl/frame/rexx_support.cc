#include "perl/frame/rexx_support.h"

#include <cstdio>
#include <cstring>

#include "platform/modules.h"

namespace perl_frame {

bool rexx_debug = false;
scratch_array<RXSTRING> rexx_arguments;

void read_rexx_debug_switch() { rexx_debug = std::getenv("PERL_REXX_DEBUG") != nullptr; }

void rexx_direct_call(xs& call, const char* header, const char* perl_name) {
  PerlInterpreter* my_perl = call.interpreter();
  const char* name = call.string(0);
  void* address = call.address(1);
  const char* queue = call.has(2) ? call.string(2) : "";
  if (*queue == '\0') queue = "SESSION";
  const int count = call.count() > 3 ? call.count() - 3 : 0;
  // A number that is not inside any loaded module cannot be a function: refuse it
  // rather than jump there.
  if (!platform::address_in_loaded_module(address))
    croak("%s: %" IVdf " is not the address of a function", perl_name, PTR2IV(address));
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

namespace perl_frame {

scratch_array<SHVBLOCK> rexx_requests;

const platform::rexx_entries& rexx_or_croak(pTHX) {
  const platform::rexx_entries* rexx = platform::rexx_interface();
  if (rexx == nullptr) croak("REXX not available\n");
  return *rexx;
}

namespace {

// One request block per name (and value), chained; null when memory ran out.
SHVBLOCK* chain_requests(pTHX_ xs& call, int count, UCHAR code, bool with_values) {
  SHVBLOCK* blocks = rexx_requests.reserve(static_cast<std::size_t>(count));
  if (blocks == nullptr) croak("Out of memory!");
  for (int i = 0; i < count; ++i) {
    SHVBLOCK& b = blocks[i];
    STRLEN len = 0;
    char* name = SvPV(call.arg(with_values ? 2 * i : i), len);
    b.shvnext = i + 1 < count ? &blocks[i + 1] : nullptr;
    b.shvname.strptr = name;
    b.shvname.strlength = len;
    b.shvnamelen = len;
    b.shvvalue.strptr = nullptr;
    b.shvvalue.strlength = 0;
    b.shvvaluelen = 0;
    b.shvcode = code;
    b.shvret = 0;
    if (with_values) {
      static char empty[] = "";
      char* value = empty;
      STRLEN vlen = 0;
      if (2 * i + 1 < call.count()) value = SvPV(call.arg(2 * i + 1), vlen);
      b.shvvalue.strptr = value;
      b.shvvalue.strlength = vlen;
      b.shvvaluelen = vlen;
    }
  }
  return blocks;
}

int length_of(const RXSTRING& s) { return static_cast<int>(s.strlength); }

}  // namespace

void rexx_pool_set(xs& call, const pool_variant& v) {
  PerlInterpreter* my_perl = call.interpreter();
  const platform::rexx_entries& rexx = rexx_or_croak(aTHX);
  const int count = (call.count() + 1) / 2;
  SHVBLOCK* blocks = chain_requests(aTHX_ call, count, RXSHV_SET, true);
  if (rexx_debug) {
    std::fputs(v.set_header, stderr);
    for (int i = 0; i < count; ++i)
      std::fprintf(stderr, " %.*s='%.*s'", length_of(blocks[i].shvname), blocks[i].shvname.strptr,
                   length_of(blocks[i].shvvalue), blocks[i].shvvalue.strptr);
    std::fputc('\n', stderr);
  }
  const APIRET rc = rexx.variable_pool(blocks);
  if (rexx_debug) std::fprintf(stderr, "  rc=%lX\n", static_cast<unsigned long>(rc));
  call.integer_result(rc <= 1 ? 1 : 0);
}

void rexx_pool_fetch(xs& call, const pool_variant& v) {
  PerlInterpreter* my_perl = call.interpreter();
  const platform::rexx_entries& rexx = rexx_or_croak(aTHX);
  const int count = call.count();
  SHVBLOCK* blocks = chain_requests(aTHX_ call, count, RXSHV_FETCH, false);
  if (rexx_debug) {
    std::fputs(v.fetch_header, stderr);
    for (int i = 0; i < count; ++i) std::fprintf(stderr, " '%s'", SvPV_nolen(call.arg(i)));
    std::fputc('\n', stderr);
  }
  const APIRET rc = rexx.variable_pool(blocks);
  if (rc >= 2) {
    if (rexx_debug) std::fprintf(stderr, "  rc=%lX\n", static_cast<unsigned long>(rc));
    for (int i = 0; i < count; ++i) platform::rexx_free(blocks[i].shvvalue.strptr);
    call.empty_result();
    return;
  }
  // The values replace the arguments on the stack, one for one.
  for (int i = 0; i < count; ++i) {
    SHVBLOCK& b = blocks[i];
    ULONG len = b.shvvalue.strlength;
    if (v.fetch_length_is_smaller && b.shvvaluelen < len) len = b.shvvaluelen;
    SV* value = &PL_sv_undef;
    if ((b.shvret & RXSHV_NEWV) == 0 && b.shvvalue.strptr != nullptr)
      value = sv_2mortal(newSVpvn(b.shvvalue.strptr, len));
    if (rexx_debug)
      std::fprintf(stderr, "  %.*s='%.*s'\n", length_of(b.shvname), b.shvname.strptr, static_cast<int>(len),
                   b.shvvalue.strptr != nullptr ? b.shvvalue.strptr : "");
    platform::rexx_free(b.shvvalue.strptr);
    b.shvvalue.strptr = nullptr;
    call.put(i, value);
  }
  call.results(count);
}

void rexx_pool_drop(xs& call) {
  PerlInterpreter* my_perl = call.interpreter();
  const platform::rexx_entries& rexx = rexx_or_croak(aTHX);
  SHVBLOCK* blocks = chain_requests(aTHX_ call, call.count(), RXSHV_DROPV, false);
  const APIRET rc = rexx.variable_pool(blocks);
  call.integer_result(rc <= 1 ? 1 : 0);
}

void pool_drop_function(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  rexx_pool_drop(call);
}

void rexx_pool_next(xs& call, const pool_variant& v) {
  PerlInterpreter* my_perl = call.interpreter();
  const platform::rexx_entries& rexx = rexx_or_croak(aTHX);
  STRLEN stem_len = 0;
  const char* stem = SvPV(call.arg(0), stem_len);
  if (rexx_debug) std::fprintf(stderr, "%s stem='%s'\n", v.next_header, stem);
  char name[4096];
  SHVBLOCK b;
  b.shvvalue.strptr = nullptr;
  for (;;) {
    platform::rexx_free(b.shvvalue.strptr);
    b.shvnext = nullptr;
    b.shvname.strptr = name;
    b.shvname.strlength = sizeof name;
    b.shvnamelen = sizeof name;
    b.shvvalue.strptr = nullptr;
    b.shvvalue.strlength = 0;
    b.shvvaluelen = 0;
    b.shvcode = RXSHV_NEXTV;
    b.shvret = 0;
    const APIRET rc = rexx.variable_pool(&b);
    if (rc != 0) {
      platform::rexx_free(b.shvvalue.strptr);
      if (rc == RXSHV_LVAR || !v.next_error_dies) {
        if (rexx_debug) std::fprintf(stderr, "  rc=%lX\n", static_cast<unsigned long>(rc));
        call.empty_result();
        return;
      }
      croak("Error %i when in _next", static_cast<int>(rc));
    }
    ULONG name_len = b.shvname.strlength < b.shvnamelen ? b.shvname.strlength : b.shvnamelen;
    if (name_len < stem_len || std::memcmp(name, stem, stem_len) != 0) continue;
    ULONG value_len = b.shvvalue.strlength < b.shvvaluelen ? b.shvvalue.strlength : b.shvvaluelen;
    if (rexx_debug)
      std::fprintf(stderr, "  %.*s='%.*s'\n", static_cast<int>(name_len), name, static_cast<int>(value_len),
                   b.shvvalue.strptr != nullptr ? b.shvvalue.strptr : "");
    SV* pair[2] = {sv_2mortal(newSVpvn(name + stem_len, name_len - stem_len)),
                   b.shvvalue.strptr != nullptr ? sv_2mortal(newSVpvn(b.shvvalue.strptr, value_len)) : &PL_sv_undef};
    platform::rexx_free(b.shvvalue.strptr);
    call.list_result(pair);
    return;
  }
}

}  // namespace perl_frame

// OS2::REXX: runs REXX programs in this process and lets them call back into Perl
// and reach their variable pool from there.
//
// The interpreter is the system's REXX library (platform/rexx.h), loaded by name for
// every evaluation. There are no OS/2 exception handlers to register around the
// calls back from REXX on this platform.
#include <cstring>

#include "perl/frame/frame.h"
#include "perl/frame/rexx_support.h"
#include "platform/modules.h"

namespace {

using perl_frame::xs;

bool in_rexx = false;       // the re-entry guard
SV* pending = nullptr;      // the pending code reference, owned
PerlInterpreter* bridge_perl = nullptr;

void set_pending(pTHX_ SV* code) {
  SV* old = pending;
  pending = code != nullptr ? SvREFCNT_inc_simple_NN(code) : nullptr;
  SvREFCNT_dec(old);
}

// Steps shared by both bridges once the Perl call is made: the single defined value
// becomes REXX's result, in REXX's own buffer up to 256 bytes, else in a new one.
APIRET finish_bridge(pTHX_ int count, PRXSTRING result) {
  dSP;
  APIRET rc = count == 1 ? 0 : 1;
  if (count == 1) {
    SV* value = POPs;
    if (!SvOK(value)) {
      // REXX's buffer holds nothing of ours: an undefined value reads as "".
      result->strlength = 0;
    } else {
      STRLEN len = 0;
      const char* p = SvPV(value, len);
      // REXX's buffer serves when the value fits it (it is 256 bytes).
      char* target = result->strptr;
      if (len > 256 || target == nullptr || len > result->strlength) {
        target = static_cast<char*>(platform::rexx_allocate(len == 0 ? 1 : len));
        if (target == nullptr) rc = 1;
      }
      if (target != nullptr) {
        std::memcpy(target, p, len);
        result->strptr = target;
        result->strlength = len;
      }
    }
  } else {
    SP -= count;
  }
  PUTBACK;
  FREETMPS;
  LEAVE;
  return rc;
}

// Runs the pending code reference, emptying the slot; the name is not looked at.
APIRET APIENTRY pending_bridge(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
  PerlInterpreter* my_perl = bridge_perl;
  dSP;
  ENTER;
  SAVETMPS;
  int count = 0;
  if (pending != nullptr) {
    SV* code = sv_2mortal(pending);  // the slot's reference dies with this scope
    pending = nullptr;
    PUSHMARK(SP);
    PUTBACK;
    count = call_sv(code, G_SCALAR | G_EVAL);
  }
  return finish_bridge(aTHX_ count, result);
}

// Runs the Perl subroutine that bears the name REXX called, with the arguments as
// NUL-terminated strings (an omitted argument ends them).
APIRET APIENTRY named_bridge(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  PerlInterpreter* my_perl = bridge_perl;
  dSP;
  ENTER;
  SAVETMPS;
  PUSHMARK(SP);
  for (ULONG i = 0; i < argc && argv[i].strptr != nullptr; ++i) XPUSHs(sv_2mortal(newSVpv(argv[i].strptr, 0)));
  PUTBACK;
  const int count = call_pv(name, G_SCALAR | G_EVAL);
  return finish_bridge(aTHX_ count, result);
}

// Runs a REXX program given as text; with a function name, REXX may call it and
// reach `bridge`. Returns the program's result (mortal) or croaks.
SV* evaluate(pTHX_ const char* text, STRLEN len, const char* function, RexxFunctionHandler* bridge) {
  if (in_rexx) croak("Attempt to reenter into REXX compartment");
  in_rexx = true;
  platform::module_handle rexx_module = nullptr, api_module = nullptr;
  char failing[200];
  void *start = nullptr, *register_function = nullptr, *deregister_function = nullptr;
  if (platform::load_module("REXX", failing, sizeof failing, &rexx_module) != 0 ||
      platform::load_module("REXXAPI", failing, sizeof failing, &api_module) != 0 ||
      platform::query_procedure(rexx_module, "RexxStart", &start) != 0 ||
      platform::query_procedure(api_module, "RexxRegisterFunctionExe", &register_function) != 0 ||
      platform::query_procedure(api_module, "RexxDeregisterFunction", &deregister_function) != 0) {
    if (rexx_module != nullptr) platform::free_module(rexx_module);
    if (api_module != nullptr) platform::free_module(api_module);
    in_rexx = false;
    croak("REXX not available\n");
  }
  auto rexx_start = reinterpret_cast<decltype(&::RexxStart)>(start);
  auto rexx_register = reinterpret_cast<decltype(&::RexxRegisterFunctionExe)>(register_function);
  auto rexx_deregister = reinterpret_cast<decltype(&::RexxDeregisterFunction)>(deregister_function);

  bridge_perl = aTHX;
  // What $@ says afterwards is about the Perl code that REXX called, not older news.
  sv_setpvs(ERRSV, "");
  if (function != nullptr) rexx_register(function, bridge);
  RXSTRING args = {0, nullptr};
  RXSTRING instore[2] = {{len, const_cast<char*>(text)}, {0, nullptr}};
  RXSTRING result = {0, nullptr};
  SHORT rexx_rc = 0;
  const APIRET rc = rexx_start(0, &args, "StartPerl", instore, "Perl", RXSUBROUTINE, nullptr, &rexx_rc, &result);

  in_rexx = false;
  rexx_deregister("StartPerl");
  platform::rexx_free(instore[1].strptr);  // the tokenised image, if REXX made one
  SV* value = &PL_sv_undef;
  if (result.strptr != nullptr) {
    value = sv_2mortal(newSVpvn(result.strptr, result.strlength));
    platform::rexx_free(result.strptr);
  }
  platform::free_module(api_module);
  platform::free_module(rexx_module);

  if (rc == 0 && !SvTRUE(ERRSV)) return value;
  if (SvTRUE(ERRSV)) croak("Error inside perl function called from REXX compartment.\n%s", SvPV_nolen(ERRSV));
  croak("REXX compartment returned non-zero status %li", static_cast<long>(rc));
}

void rexx_call(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  set_pending(aTHX_ call.arg(0));
  static const char program[] = "return StartPerl()\r\n";
  call.sv_result(evaluate(aTHX_ program, sizeof program - 1, "StartPerl", pending_bridge));
}

void rexx_eval(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  const std::string_view text = call.bytes(0);
  set_pending(aTHX_ nullptr);
  call.sv_result(evaluate(aTHX_ text.data(), text.size(), nullptr, nullptr));
}

void rexx_eval_with(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  const std::string_view text = call.bytes(0);
  const char* name = call.string(1);
  set_pending(aTHX_ call.arg(2));
  call.sv_result(evaluate(aTHX_ text.data(), text.size(), name, pending_bridge));
}

void rexx_register(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  const char* name = call.string(0);
  const platform::rexx_entries& rexx = perl_frame::rexx_or_croak(aTHX);
  bridge_perl = aTHX;
  call.integer_result(static_cast<IV>(rexx.register_function(name, named_bridge)));
}

const perl_frame::pool_variant pool = {"VARPOOL::_set", "VARPOOL::_fetch", "VARPOOL::_next", true, true};

const perl_frame::function functions[] = {
    {"constant", perl_frame::constant_without_names, "name, arg", 2, 2},
    {"_set", perl_frame::pool_set_function<pool>, "name, value, ...", 2, -1},
    {"_fetch", perl_frame::pool_fetch_function<pool>, "name, ...", 1, -1},
    {"_next", perl_frame::pool_next_function<pool>, "stem", 1, 1},
    {"_drop", perl_frame::pool_drop_function, "name, ...", 1, -1},
    {"_register", rexx_register, "name", 1, 1},
    {"REXX_call", rexx_call, "cv", 1, 1, "&"},
    {"REXX_eval", rexx_eval, "cmd", 1, 1},
    {"REXX_eval_with", rexx_eval_with, "cmd, name, cv", 3, 3},
};

void initialise(pTHX) {
  perl_frame::rexx_requests.reserve(8);
  perl_frame::rexx_arguments.reserve(8);
  perl_frame::read_rexx_debug_switch();
}

}  // namespace

PERL_FRAME_BOOT(boot_OS2__REXX, "OS2::REXX", "0.22", functions, initialise)

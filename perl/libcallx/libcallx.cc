// OS2::DLL: calls a function written to the REXX external-function interface through
// its address; the package's Perl code finds the address.
#include "perl/frame/frame.h"
#include "perl/frame/rexx_support.h"

namespace {

void call_function(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  perl_frame::rexx_direct_call(call, "VARPOOL::_call", "OS2::DLL::_call");
}

const perl_frame::function functions[] = {
    {"_call", call_function, "name, address, queue=\"SESSION\", ...", 2, -1},
};

void initialise(pTHX) {
  perl_frame::rexx_arguments.reserve(8);
  perl_frame::read_rexx_debug_switch();
}

}  // namespace

PERL_FRAME_BOOT(boot_OS2__DLL, "OS2::DLL", "0.01", functions, initialise)

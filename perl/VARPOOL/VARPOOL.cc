// VARPOOL: the variable pool of the REXX program that called into Perl, and the
// direct call of a REXX-style function by address. An earlier-generation module: no
// version check at boot.
#include "perl/frame/frame.h"
#include "perl/frame/rexx_support.h"

namespace {

using perl_frame::xs;

const perl_frame::pool_variant pool = {"VARPOOL::set", "VARPOOL::fetch", "VARPOOL::next", false, false};

void direct_call(pTHX_ CV* cv) {
  xs call(aTHX_ cv);
  perl_frame::rexx_direct_call(call, "VARPOOL::call", "VARPOOL::call");
}
const perl_frame::function functions[] = {
    {"constant", perl_frame::constant_without_names, "name,arg", 2, 2},
    {"call", direct_call, "name, address, queue=\"SESSION\", ...", 2, -1},
    {"set", perl_frame::pool_set_function<pool>, "name,value,...", 2, -1},
    {"fetch", perl_frame::pool_fetch_function<pool>, "name, ...", 1, -1},
    {"next", perl_frame::pool_next_function<pool>, "stem", 1, 1},
    {"drop", perl_frame::pool_drop_function, "name,...", 1, -1},
};

void initialise(pTHX) {
  perl_frame::rexx_arguments.reserve(8);
  perl_frame::rexx_requests.reserve(8);
  perl_frame::read_rexx_debug_switch();
}

}  // namespace

PERL_FRAME_BOOT(boot_VARPOOL, "VARPOOL", nullptr, functions, initialise)

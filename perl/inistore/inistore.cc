// OS2::PrfDB (functions in OS2::Prf): profile (INI) files by application and key.
//
// The profile calls are the platform's profile store (platform/profile.h): each
// profile one SQLite database, every write a transaction of its own. A failed call
// leaves the error (error class in the high 16 bits) as the module's last OS/2 error
// and $! at the marker 12345679. Profile handles are plain integers; one that was
// closed or never opened makes the call fail, like any other profile error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "perl/frame/frame.h"
#include "platform/profile.h"

namespace {

constexpr std::size_t name_buffer_size = 257;  // a profile name with its NUL

void record() {
  unsigned long e = platform::profile_last_error();
  perl_frame::record_os2_error(e & 0xffff, e >> 16);
}

// A string argument, or null for undef.
const char* optional_string(const perl_frame::xs& call, int i) {
  return SvOK(call.arg(i)) ? call.string(i) : nullptr;
}

// The current profile names, in buffers of the size the profile calls use; false
// when they cannot be told. The lengths count the NUL.
bool query_names(char user[name_buffer_size], std::size_t* user_length, char system[name_buffer_size],
                 std::size_t* system_length) {
  std::string u, s;
  if (!platform::profile_names(u, s)) return false;
  *user_length = u.size() + 1;
  *system_length = s.size() + 1;
  std::snprintf(user, name_buffer_size, "%s", u.c_str());
  std::snprintf(system, name_buffer_size, "%s", s.c_str());
  return true;
}

void Open(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  platform::profile_handle h = platform::profile_open(optional_string(call, 0));
  if (h == 0) record();
  call.integer_result(h);
}

void Close(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  bool ok = platform::profile_close(call.integer(0));
  if (!ok) record();
  call.integer_result(ok);
}

void Get(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV handle = call.integer(0);
  const char* app = optional_string(call, 1);
  const char* key = optional_string(call, 2);
  // The value goes straight into the result: nothing below can croak.
  std::string value;
  bool ok = platform::profile_query(handle, app, key, value);
  if (!ok) {
    record();
  } else if (!value.empty() || (app && key)) {
    SV* sv = sv_newmortal();
    sv_setpvn_mg(sv, value.data(), value.size());
    call.sv_result(sv);
    return;
  }
  call.undef_result();
}

void Set(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV handle = call.integer(0);
  const char* app = optional_string(call, 1);
  const char* key = optional_string(call, 2);
  SV* s = call.arg(3);
  const char* data = nullptr;
  STRLEN have = 0;
  if (SvOK(s)) data = SvPV(s, have);
  // Without a length, a defined value is taken as its string, with that string's length.
  IV length = call.has(4) ? call.integer(4) : (data ? static_cast<IV>(have) : -1);
  bool ok;
  if (data && (length < 0 || static_cast<STRLEN>(length) > have)) {
    // More bytes than the value holds would be read from beyond it.
    ok = false;
    perl_frame::record_os2_error(platform::PMERR_INVALID_PARM, platform::profile_error_class);
  } else {
    ok = platform::profile_write(handle, app, key, data, static_cast<long>(length));
    if (!ok) record();
  }
  call.integer_result(ok);
}

void GetLength(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV handle = call.integer(0);
  const char* app = optional_string(call, 1);
  const char* key = optional_string(call, 2);
  unsigned long size = 0;
  if (!platform::profile_query_size(handle, app, key, &size)) {
    record();
    call.integer_result(-1);
    return;
  }
  call.integer_result(static_cast<IV>(size));
}

void System(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  IV which = call.integer(0);
  if (which < 0 || which > 2) croak("Wrong profile id %i", static_cast<int>(which));
  call.integer_result(-which);
}

void Profiles(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  char user[name_buffer_size], system[name_buffer_size];
  std::size_t user_length, system_length;
  if (!query_names(user, &user_length, system, &system_length)) {
    record();
    call.undef_result();
    return;
  }
  if (user_length > name_buffer_size || system_length > name_buffer_size) croak("Panic: Profile names too long");
  AV* names = newAV();
  av_push(names, newSVpvn(user, user_length - 1));
  av_push(names, newSVpvn(system, system_length - 1));
  call.sv_result(sv_2mortal(newRV_noinc(reinterpret_cast<SV*>(names))));
}

void SetUser(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  SV* sv = call.arg(0);
  if (!SvPOK(sv)) croak("User profile name not defined");
  STRLEN length = 0;
  const char* name = SvPV(sv, length);
  if (length > 256) croak("User profile name too long");
  char user[name_buffer_size], system[name_buffer_size];
  std::size_t user_length, system_length;
  bool ok = query_names(user, &user_length, system, &system_length);
  if (ok && system_length > name_buffer_size) croak("Panic: System profile name too long");
  ok = ok && platform::profile_reset(name, system);
  if (!ok) record();
  call.integer_result(ok);
}

const perl_frame::function functions[] = {
    {"Open", Open, "pszFileName", 1, 1},
    {"Close", Close, "hini", 1, 1},
    {"Get", Get, "hini, app, key", 3, 3},
    {"Set", Set, "hini, app, key, s, l = (SvPOK(ST(3)) ? SvCUR(ST(3)): -1)", 4, 5},
    {"GetLength", GetLength, "hini, app, key", 3, 3},
    {"System", System, "key", 1, 1},
    {"Profiles", Profiles, "", 0, 0},
    {"SetUser", SetUser, "sv", 1, 1},
};

// There is no anchor block to set up here: the profile store needs none.

}  // namespace

PERL_FRAME_BOOT(boot_OS2__PrfDB, "OS2::Prf", "0.02", functions, nullptr)

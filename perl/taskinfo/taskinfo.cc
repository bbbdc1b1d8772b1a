// OS2::Process: the process type, application types of files, the task-list entry
// of the process and its session title.
//
// The process, application-type and task-list services are the platform's
// emulations (platform/procinfo.h tells how each maps to this system). OS/2
// failures leave their code as the module's last OS/2 error and $! at the marker
// 12345679; the messages that croak name the code.
#include <cerrno>
#include <cstring>

#include "perl/frame/frame.h"
#include "platform/procinfo.h"

namespace {

constexpr unsigned long os2_error_class = 8;

const perl_frame::constant_entry constants[] = {
    {"P_BACKGROUND", 0x1000}, {"P_DEBUG", 3},         {"P_DEFAULT", 0},        {"P_DETACH", 5},
    {"P_FOREGROUND", 0},      {"P_FULLSCREEN", 0x300}, {"P_MAXIMIZE", 0x200},  {"P_MINIMIZE", 0x100},
    {"P_NOCLOSE", 0x2000},    {"P_NOSESSION", 0x4000}, {"P_NOWAIT", 1},        {"P_OVERLAY", 2},
    {"P_PM", 6},              {"P_QUOTE", 0x10000},    {"P_SESSION", 4},       {"P_TILDE", 0x20000},
    {"P_UNRELATED", 0x40000}, {"P_WAIT", 0},           {"P_WINDOWED", 0x400},
    {"T_NOTWINDOWCOMPAT", 1}, {"T_WINDOWCOMPAT", 2},   {"T_WINDOWAPI", 3},     {"T_BOUND", 8},
    {"T_DLL", 0x10},          {"T_DOS", 0x20},         {"T_PHYSDRV", 0x40},    {"T_VIRTDRV", 0x80},
    {"T_PROTDLL", 0x100},     {"T_32BIT", 0x4000},
};

void record(unsigned long rc) { perl_frame::record_os2_error(rc, os2_error_class); }

void constant(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  const char* name = call.string(0);
  IV value = 0;
  // Only the two groups are looked at: any other name is unknown.
  if ((name[0] == 'P' || name[0] == 'T') && name[1] == '_') {
    value = perl_frame::constant_value(name, constants, true);
  } else {
    errno = EINVAL;
  }
  int error = errno;
  SV* sv = sv_newmortal();
  sv_setuv_mg(sv, static_cast<UV>(value));
  call.sv_result(sv);
  errno = error;
}

void my_type(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  platform::process_info_block pib;
  unsigned long rc = platform::query_info_blocks(&pib);
  if (rc != 0) {
    record(rc);
    call.undef_result();
    return;
  }
  static const char* const names[] = {"FS", "DOS", "VIO", "PM", "DETACH"};
  const char* name = pib.type < 5 ? names[pib.type] : "UNKNOWN";
  call.string_result(name, std::strlen(name));
}

void file_type(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  const char* path = call.string(0);
  unsigned long flags = 0;
  unsigned long rc = platform::query_app_type(path, &flags);
  if (rc != 0) {
    record(rc);
    if (rc == platform::ERROR_INVALID_EXE_SIGNATURE) croak("Invalid EXE signature");
    if (rc == platform::ERROR_EXE_MARKED_INVALID) croak("EXE marked invalid");
    croak("DosQueryAppType err %ld", static_cast<long>(rc));
  }
  SV* sv = sv_newmortal();
  sv_setuv_mg(sv, flags);
  call.sv_result(sv);
}

// The task-list entry of this process; croaks when there is none.
void switch_entry(pTHX_ platform::switch_control* entry) {
  platform::process_info_block pib;
  unsigned long rc = platform::query_info_blocks(&pib);
  if (rc != 0) {
    record(rc);
    croak("DosGetInfoBlocks err %ld", static_cast<long>(rc));
  }
  unsigned long handle = platform::query_switch_handle(pib.pid);
  if (handle == 0) {
    record(platform::last_pm_error());
    croak("WinQuerySwitchHandle err %ld", static_cast<long>(platform::last_pm_error()));
  }
  rc = platform::query_switch_entry(handle, entry);
  if (rc != 0) {
    record(rc);
    croak("WinQuerySwitchEntry err %ld", static_cast<long>(rc));
  }
}

void process_entry(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  platform::switch_control entry;
  switch_entry(aTHX_ & entry);
  SV* values[] = {
      sv_2mortal(newSVpv(entry.title, 0)),
      sv_2mortal(newSVnv(static_cast<NV>(entry.window))),
      sv_2mortal(newSVnv(static_cast<NV>(entry.icon))),
      sv_2mortal(newSViv(static_cast<IV>(entry.program))),
      sv_2mortal(newSViv(static_cast<IV>(entry.process_id))),
      sv_2mortal(newSViv(static_cast<IV>(entry.session_id))),
      sv_2mortal(newSViv(entry.visibility != platform::SWL_INVISIBLE)),
      sv_2mortal(newSViv(entry.visibility == platform::SWL_GRAYED)),
      sv_2mortal(newSViv(entry.jump == platform::SWL_JUMPABLE)),
      sv_2mortal(newSViv(static_cast<IV>(entry.program_type))),
  };
  call.list_result(values);
}

void set_title(pTHX_ CV* cv) {
  perl_frame::xs call(aTHX_ cv);
  const char* title = call.string(0);
  platform::switch_control entry;
  switch_entry(aTHX_ & entry);
  unsigned long rc = platform::set_session_title(title, entry.session_id);
  if (rc != 0) {
    record(rc);
    call.sv_result(&PL_sv_no);
    return;
  }
  call.true_result();
}

const perl_frame::function functions[] = {
    {"constant", constant, "name, arg", 2, 2},
    {"my_type", my_type, "", 0, 0},
    {"file_type", file_type, "path", 1, 1},
    {"process_entry", process_entry, "", 0, 0},
    {"set_title", set_title, "s", 1, 1},
};

}  // namespace

PERL_FRAME_BOOT(boot_OS2__Process, "OS2::Process", "0.2", functions, nullptr)

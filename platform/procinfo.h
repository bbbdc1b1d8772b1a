// Emulations of three OS/2 process services: the process information block, the
// application-type query and the Presentation Manager task list (with the session
// title).
//
// Process type: a process whose controlling terminal is a virtual console of the
// system (/dev/ttyN, /dev/console) is a full-screen session ("FS"); one with any
// other controlling terminal (a terminal emulator, ssh) is a windowed text-mode
// session ("VIO"); one with no controlling terminal is detached ("DETACH"). No
// process here is a Presentation Manager program.
//
// Application type: OS/2 programs (LX, LE and NE headers, with or without a DOS
// stub) are typed by their header flags; a DOS program (MZ with no OS/2 header)
// is FAPPTYP_DOS. ELF files take the nearest OS/2 flags: a program (one with a
// program interpreter, or ET_EXEC) is a window-compatible text-mode program,
// a shared library a DLL, both with FAPPTYP_32BIT. Anything else is
// ERROR_INVALID_EXE_SIGNATURE; an OS/2 module whose linker marked it as having
// errors is ERROR_EXE_MARKED_INVALID. A name without "/" that does not exist is
// searched for along PATH as programs are.
//
// Task list: only the calling process has an entry, and only while it has a
// controlling terminal (a detached process has none, as on OS/2). The entry's
// title is the last one set through set_session_title, else the program's name;
// the session is the process's session. Setting the title writes the xterm
// title sequence to the controlling terminal (never to standard output), with
// control characters left out so that a title cannot drive the terminal.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// OS/2 return codes these services give.
inline constexpr unsigned long NO_ERROR = 0;
inline constexpr unsigned long ERROR_FILE_NOT_FOUND = 2;
inline constexpr unsigned long ERROR_PATH_NOT_FOUND = 3;
inline constexpr unsigned long ERROR_ACCESS_DENIED = 5;
inline constexpr unsigned long ERROR_INVALID_PARAMETER = 87;
inline constexpr unsigned long ERROR_INVALID_EXE_SIGNATURE = 191;
inline constexpr unsigned long ERROR_EXE_MARKED_INVALID = 192;
inline constexpr unsigned long ERROR_SMG_INVALID_SESSION_ID = 460;
// The Presentation Manager error of a failed task-list query.
inline constexpr unsigned long PMERR_INVALID_SWITCH_HANDLE = 0x1206;

// Process types of the information block.
enum : unsigned long {
  PT_FULLSCREEN = 0,
  PT_REALMODE = 1,
  PT_WINDOWABLEVIO = 2,
  PT_PM = 3,
  PT_DETACHED = 4,
};

struct process_info_block {
  pid_t pid = 0;
  pid_t parent_pid = 0;
  unsigned long type = PT_DETACHED;
};

// DosGetInfoBlocks: the calling process's block.
unsigned long query_info_blocks(process_info_block* block);

// Application-type flags.
enum : unsigned long {
  FAPPTYP_NOTSPEC = 0x0000,
  FAPPTYP_NOTWINDOWCOMPAT = 0x0001,
  FAPPTYP_WINDOWCOMPAT = 0x0002,
  FAPPTYP_WINDOWAPI = 0x0003,
  FAPPTYP_BOUND = 0x0008,
  FAPPTYP_DLL = 0x0010,
  FAPPTYP_DOS = 0x0020,
  FAPPTYP_PHYSDRV = 0x0040,
  FAPPTYP_VIRTDRV = 0x0080,
  FAPPTYP_PROTDLL = 0x0100,
  FAPPTYP_WINDOWSREAL = 0x0200,
  FAPPTYP_WINDOWSPROT = 0x0400,
  FAPPTYP_32BIT = 0x4000,
};

// DosQueryAppType: the flags of the program or library in `path`.
unsigned long query_app_type(const char* path, unsigned long* flags);
// The same over the first bytes of a file (query_app_type reads up to 64 KiB:
// every header it looks at must lie in them).
unsigned long app_type_of_image(const unsigned char* data, size_t size, unsigned long* flags);

// Task-list entry (SWCNTRL).
inline constexpr size_t switch_title_size = 64;
enum : unsigned {
  SWL_INVISIBLE = 1,
  SWL_GRAYED = 2,
  SWL_VISIBLE = 4,
  SWL_NOTJUMPABLE = 1,
  SWL_JUMPABLE = 2,
};
enum : unsigned long {
  PROG_DEFAULT = 0,
  PROG_FULLSCREEN = 1,
  PROG_WINDOWABLEVIO = 2,
  PROG_PM = 3,
};
struct switch_control {
  std::uint32_t window = 0;
  std::uint32_t icon = 0;
  std::uint32_t program = 0;
  pid_t process_id = 0;
  pid_t session_id = 0;
  unsigned visibility = SWL_VISIBLE;
  unsigned jump = SWL_JUMPABLE;
  char title[switch_title_size] = {};
  unsigned long program_type = PROG_DEFAULT;
};

// WinQuerySwitchHandle for a process (no window): a handle, or 0 when the
// process has no entry (the reason is then given by last_pm_error).
unsigned long query_switch_handle(pid_t pid);
// WinQuerySwitchEntry: 0 on success, else an error code.
unsigned long query_switch_entry(unsigned long handle, switch_control* entry);
// WinGetLastError for the services above.
unsigned long last_pm_error();

// DosSmSetTitle: sets the title of session `session_id` (it must be the calling
// process's session); 0 on success.
unsigned long set_session_title(const char* title, pid_t session_id);

}  // namespace platform

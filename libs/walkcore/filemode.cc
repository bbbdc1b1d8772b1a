// The ten-character mode text of long listings: a type letter and nine permission
// letters. Set-user-ID, set-group-ID and sticky bits are not shown.
#include "libs/walkcore/walkcore.h"

extern "C" {

void mode_string(unsigned short mode, char* buf) {
  switch (mode & 0xE000) {
    case 0x2000: buf[0] = 'c'; break;
    case 0x4000: buf[0] = 'd'; break;
    case 0x8000: buf[0] = '-'; break;
    case 0xC000: buf[0] = 's'; break;
    default: buf[0] = '?'; break;
  }
  static const char letters[] = "rwx";
  for (int i = 0; i < 9; ++i) buf[1 + i] = (mode & (0400 >> i)) ? letters[i % 3] : '-';
}

void filemodestring(const struct stat* status, char* buf) {
  mode_string(static_cast<unsigned short>(status->st_mode), buf);
}

}  // extern "C"

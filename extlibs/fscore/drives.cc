// The floppy-drive operations over the device named by BLOCKCONV_DRIVE_A/_B, and the
// read routine that serves descriptors and drive values alike.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "fscore/fscore.h"

namespace {

// Open drives: handle -> descriptor of the device (-1 when closed).
std::vector<int> open_drives;

int descriptor_of(int handle) {
  if (handle < 0 || handle >= static_cast<int>(open_drives.size()) || open_drives[handle] < 0) {
    errno = EBADF;
    return -1;
  }
  return open_drives[handle];
}

}  // namespace

extern "C" int fs_is_drive(const char* name) {
  return name != nullptr &&
         (name[0] == 'A' || name[0] == 'B' || name[0] == 'a' || name[0] == 'b') &&
         name[1] == ':' && name[2] == '\0';
}

extern "C" int fs_drive_open(const char* name, int flags, int /*logical_parameters*/) {
  if (!fs_is_drive(name)) {
    errno = ENODEV;
    return -1;
  }
  const bool second = name[0] == 'B' || name[0] == 'b';
  const char* variable = second ? "BLOCKCONV_DRIVE_B" : "BLOCKCONV_DRIVE_A";
  const char* device = getenv(variable);
  if (device == nullptr || *device == '\0') {
    error(0, 0, "drive %c: has no device here: set %s to the device or image to use",
          second ? 'B' : 'A', variable);
    errno = ENODEV;
    return -1;
  }
  // Drives are never created or truncated: they exist or they do not.
  const int fd = open(device, flags & ~(O_CREAT | O_TRUNC));
  if (fd < 0) return -1;
  for (size_t i = 0; i < open_drives.size(); ++i) {
    if (open_drives[i] < 0) {
      open_drives[i] = fd;
      return static_cast<int>(i);
    }
  }
  open_drives.push_back(fd);
  return static_cast<int>(open_drives.size() - 1);
}

extern "C" int fs_drive_read(int handle, void* buf, int n) {
  const int fd = descriptor_of(handle);
  return fd < 0 ? -1 : safe_read(fd, buf, n);
}

extern "C" int fs_drive_write(int handle, const void* buf, int n) {
  const int fd = descriptor_of(handle);
  return fd < 0 ? -1 : full_write(fd, buf, n);
}

extern "C" long fs_drive_seek(int handle, long offset, int origin) {
  const int fd = descriptor_of(handle);
  if (fd < 0) return -1;
  return static_cast<long>(lseek(fd, offset, origin == 0 ? SEEK_SET : SEEK_CUR));
}

extern "C" int fs_drive_close(int handle) {
  const int fd = descriptor_of(handle);
  if (fd < 0) return -1;
  open_drives[handle] = -1;
  return close(fd);
}

extern "C" int fs_read(int fd, void* buf, int n) {
  if (fd >= FS_DRIVE_BASE) return fs_drive_read(fd - FS_DRIVE_BASE, buf, n);
  return safe_read(fd, buf, n);
}

#include "platform/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/identity.h"

namespace platform {
namespace {

// Makes the directory (mode 0700) when it is missing, then checks that it is ours
// alone: a real directory, owned by us, closed to everyone else.
bool private_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != effective_user_id() || (st.st_mode & 077) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

void close_keeping_errno(int fd) {
  int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
}

}  // namespace

std::string runtime_directory() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    struct stat st;
    if (lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == effective_user_id() && (st.st_mode & 077) == 0)
      return xdg;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
  dir += "/os2-runtime-" + std::to_string(effective_user_id());
  if (!private_directory(dir)) return "";
  return dir;
}

std::string socket_path(const char* name) {
  std::string dir = runtime_directory();
  if (dir.empty()) return "";
  dir += "/socket";
  if (!private_directory(dir)) return "";
  return dir + "/" + name;
}

int open_socket_pair(const char* name, int* own, int* child) {
  *own = *child = -1;
  std::string path = socket_path(name);
  if (path.empty()) return -1;
  // A path too long for a socket address is reached through the directory's
  // descriptor instead ("/proc/self/fd/N/NAME").
  std::string bound_name = path;
  int dir_fd = -1;
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    dir_fd = open(path.substr(0, path.rfind('/')).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    bound_name = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
    if (bound_name.size() >= sizeof(sockaddr_un{}.sun_path)) {
      close(dir_fd);
      errno = ENAMETOOLONG;
      return -1;
    }
  }
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, bound_name.c_str(), bound_name.size());

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    close_keeping_errno(dir_fd);
    return -1;
  }
  int connected = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connected < 0) {
    close_keeping_errno(listener);
    close_keeping_errno(dir_fd);
    return -1;
  }
  // A name left behind by an earlier process with our number: the directory is ours
  // alone, so whatever stands there is ours to remove.
  unlink(path.c_str());
  int accepted = -1;
  bool bound = false;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    bound = true;
    if (listen(listener, 1) == 0 &&
        connect(connected, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  int saved = errno;
  if (bound) unlink(path.c_str());
  close(listener);
  if (dir_fd >= 0) close(dir_fd);
  if (accepted < 0) {
    close(connected);
    errno = saved;
    return -1;
  }
  *own = accepted;
  *child = connected;
  return 0;
}

ssize_t socket_send(int fd, const void* data, std::size_t n) {
  for (;;) {
    ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent >= 0 || errno != EINTR) return sent;
  }
}

ssize_t socket_receive(int fd, void* data, std::size_t n, bool wait) {
  return recv(fd, data, n, wait ? 0 : MSG_DONTWAIT);
}

void close_socket(int fd) {
  if (fd >= 0) close(fd);
}

bool is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace platform

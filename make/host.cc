#include "make/host.h"

#include "platform/jobsupport.h"

namespace mk {

namespace {
host real_machine;
host* installed = &real_machine;
}  // namespace

platform::file_time host::modification_time(const char* path) {
  return platform::modification_time(path);
}

bool host::file_identity_of(const char* path, platform::file_identity* identity) {
  return platform::file_identity_of(path, identity);
}

platform::directory_stream* host::open_directory(const char* path) {
  return platform::open_directory(path);
}

bool host::read_directory(platform::directory_stream* stream, const char** name,
                          std::uint64_t* inode) {
  return platform::read_directory(stream, name, inode);
}

void host::close_directory(platform::directory_stream* stream) { platform::close_directory(stream); }

// host::start_command is with the program search, in invoke.cc.

pid_t host::peek_ended_child(bool block) { return platform::peek_ended_child(block); }

pid_t host::wait_for_child(pid_t pid, bool block, platform::child_status* status) {
  return platform::wait_for_child(pid, block, status);
}

host& current_host() { return *installed; }

bool real_machine_installed() { return installed == &real_machine; }

host* install_host(host* replacement) {
  host* previous = installed == &real_machine ? nullptr : installed;
  installed = replacement ? replacement : &real_machine;
  return previous;
}

}  // namespace mk

#include "os2tools/dllwalk/walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "os2tools/dllwalk/module_reader.h"
#include "platform/output.h"

namespace dllwalk {

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void walker::message(const char* text) {
  // The line being printed on standard output must come before the message.
  std::fflush(out_);
  std::fputs(text, err_);
  std::fflush(err_);
}

void walker::list_file(const std::string& path) { list_file(path, {}); }

void walker::list_file(const std::string& path,
                       const std::vector<platform::elf_search_list>& parent_rpaths) {
  for (int i = 0; i < depth_; ++i) std::fputs("  ", out_);
  std::fputs(path.c_str(), out_);
  if (std::find(current_path_.begin(), current_path_.end(), path) != current_path_.end()) {
    std::fputs("\n", out_);
    return;
  }
  // Non-blocking, so that a FIFO named in a search path cannot stop the walk.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fputs("  *\n", out_);
    return;
  }
  module_info info;
  {
    file_source source(fd);
    info = read_module(source);
  }
  close(fd);

  switch (info.format) {
    case module_format::dos:
      message("\nDOS executable files are not supported.\n");
      return;
    case module_format::invalid:
      message("\nInvalid file format.\n");
      return;
    case module_format::big_endian:
      message("\nBig endian format not supported.\n");
      return;
    case module_format::lx:
    case module_format::elf:
      break;
  }
  std::fputs("\n", out_);
  ++depth_;
  current_path_.push_back(path);

  if (info.format == module_format::lx) {
    for (const std::string& import : info.imports) {
      const std::string name = import.substr(0, import.find('\0'));
      std::string found;
      int rc = platform::find_os2_module(name, found);
      if (rc == platform::search_found) {
        list_file(platform::normalize_path(found), {});
      } else if (rc == platform::search_not_found) {
        std::fprintf(out_, "%s not found.\n", name.c_str());
      } else {
        std::fflush(out_);
        std::fprintf(err_, "%s seems corrupted (rc=%lu)\n", name.c_str(),
                     static_cast<unsigned long>(rc));
        std::fflush(err_);
      }
    }
  } else {
    platform::elf_needing_object needer;
    needer.elf_class = info.elf_class;
    needer.byte_order = info.byte_order;
    needer.machine = info.machine;
    // The program's $ORIGIN is where it really lies; a library's, where it was found.
    const std::string origin = depth_ == 1 ? platform::program_origin(path) : directory_of(path);
    // An object with a RUNPATH has its RPATH ignored, for its own needs and for
    // those of the objects it brings in.
    if (info.has_rpath && !info.has_runpath) needer.rpath_chain.push_back({info.rpath, origin});
    needer.rpath_chain.insert(needer.rpath_chain.end(), parent_rpaths.begin(), parent_rpaths.end());
    needer.has_runpath = info.has_runpath;
    needer.runpath = {info.runpath, origin};
    for (const std::string& name : info.imports) {
      std::string found;
      if (platform::find_elf_library(name, needer, found) == platform::search_found)
        list_file(found, needer.rpath_chain);
      else
        std::fprintf(out_, "%s not found.\n", name.c_str());
    }
  }
  if (info.truncated) message("\nInvalid file format.\n");
  current_path_.pop_back();
  --depth_;
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc != 2) return 1;
  std::string name = argv[1];
  bool retried = false;
  for (;;) {
    std::string found;
    int rc = platform::search_path_variable(name.c_str(), "PATH", found);
    if (rc == platform::search_found) {
      walker(out, err).list_file(platform::normalize_path(found));
      platform::flush_output(out);
      return 0;
    }
    if (rc == platform::search_not_found && !retried) {
      retried = true;
      name += ".exe";
      continue;
    }
    if (rc == platform::search_not_found) {
      std::fputs("The file is not found.\n", err);
      return 2;
    }
    if (rc == platform::search_variable_not_set) {
      std::fputs("PATH is not set.\n", err);
      return 203;
    }
    std::fputs("Unknown error occured!\n", err);
    return rc;
  }
}

}  // namespace dllwalk

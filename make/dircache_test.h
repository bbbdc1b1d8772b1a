// Test directories for the tests of modules that read through the directory cache.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/support/harness.h"

namespace mk_test {

// The cache lives for the whole process, so directories are never removed while the
// tests run (a removed directory's inode could come back for a new one).
struct test_dir {
  test_dir() {
    static testsupport::ScratchDir root_dir;
    testsupport::ScratchDir* root = &root_dir;
    static int count = 0;
    base = root->path() + "/t" + std::to_string(count++);
    root->mkdir(base.substr(root->path().size() + 1));
  }
  const std::string& path() const { return base; }
  std::string operator/(const std::string& relative) const { return base + "/" + relative; }
  void write(const std::string& relative, const std::string& contents) const {
    std::string full = *this / relative;
    for (std::size_t slash = full.find('/', base.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1))
      ::mkdir(full.substr(0, slash).c_str(), 0755);
    std::FILE* f = std::fopen(full.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }
  void mkdir(const std::string& relative) const { ::mkdir((*this / relative).c_str(), 0755); }
  std::string base;
};

}  // namespace mk_test

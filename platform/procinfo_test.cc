#include "platform/procinfo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using bytes = std::vector<unsigned char>;

void put16(bytes& b, size_t at, unsigned v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = v & 0xff;
  b[at + 1] = (v >> 8) & 0xff;
}
void put32(bytes& b, size_t at, unsigned long v) {
  put16(b, at, v & 0xffff);
  put16(b, at + 2, (v >> 16) & 0xffff);
}

// A DOS stub pointing at a new header of `kind` ("LX", "LE", "NE") at 0x80.
bytes os2_module(const char* kind, unsigned long flags) {
  bytes b(0x80 + 0xc0, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3c, 0x80);
  b[0x80] = kind[0];
  b[0x81] = kind[1];
  if (kind[0] == 'N') {
    put16(b, 0x80 + 0x0c, flags & 0xffff);
    b[0x80 + 0x36] = (flags >> 16) & 0xff;  // target system
  } else {
    put32(b, 0x80 + 0x10, flags);
  }
  return b;
}

// A 64-bit little-endian ELF file of `type` with or without a PT_INTERP header.
bytes elf(unsigned type, bool interpreter) {
  bytes b(64 + 2 * 56, 0);
  std::memcpy(b.data(), "\177ELF", 4);
  b[4] = 2;
  b[5] = 1;
  put16(b, 16, type);
  put32(b, 32, 64);  // e_phoff
  put16(b, 54, 56);  // e_phentsize
  put16(b, 56, 2);   // e_phnum
  put32(b, 64, 1);   // PT_LOAD
  put32(b, 64 + 56, interpreter ? 3 : 6);
  return b;
}

unsigned long type_of(const bytes& b, unsigned long* flags) {
  return platform::app_type_of_image(b.data(), b.size(), flags);
}

TEST(AppType, ModulesAreTypedByTheirHeaderFlags) {
  struct row {
    const char* what;
    bytes image;
    unsigned long rc;
    unsigned long flags;
  };
  bytes mz_only(0x40, 0);
  mz_only[0] = 'M';
  mz_only[1] = 'Z';
  bytes bare_lx = os2_module("LX", 0x200);
  bare_lx.erase(bare_lx.begin(), bare_lx.begin() + 0x80);
  bytes big_endian_lx = os2_module("LX", 0x200);
  big_endian_lx[0x82] = 1;
  const row rows[] = {
      {"LX windowed PM program", os2_module("LX", 0x300), 0, 0x4003},
      {"LX text-mode window-compatible program", os2_module("LX", 0x200), 0, 0x4002},
      {"LX without a DOS stub", bare_lx, 0, 0x4002},
      {"LX DLL", os2_module("LX", 0x8000 | 0x4), 0, 0x4010},
      {"LX protected-memory DLL", os2_module("LX", 0x18000), 0, 0x4110},
      {"LX physical device driver", os2_module("LX", 0x20000), 0, 0x4040},
      {"LE virtual device driver", os2_module("LE", 0x28000), 0, 0x4080},
      {"LX marked as not loadable", os2_module("LX", 0x2300), 192, 0},
      {"LX of the other byte order", big_endian_lx, 191, 0},
      {"NE OS/2 program, bound", os2_module("NE", 0x010000 | 0x0800 | 0x0200), 0, 0x000a},
      {"NE OS/2 DLL", os2_module("NE", 0x010000 | 0x8000 | 0x0008), 0, 0x0110},
      {"NE Windows program", os2_module("NE", 0x020000 | 0x0008 | 0x0300), 0, 0x0400},
      {"NE with errors in the image", os2_module("NE", 0x010000 | 0x2000 | 0x0200), 192, 0},
      {"DOS program", mz_only, 0, 0x0020},
      {"ELF program with an interpreter", elf(3, true), 0, 0x4002},
      {"ELF fixed-address program", elf(2, false), 0, 0x4002},
      {"ELF shared library", elf(3, false), 0, 0x4010},
      {"ELF object file", elf(1, false), 191, 0},
      {"script", bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, 191, 0},
      {"empty file", bytes{}, 191, 0},
  };
  for (const row& r : rows) {
    unsigned long flags = 0xdead;
    EXPECT_EQ(type_of(r.image, &flags), r.rc) << r.what;
    if (r.rc == 0) {
      EXPECT_EQ(flags, r.flags) << r.what;
    }
  }
}

TEST(AppType, TruncatedHeadersAreNeverReadPastTheirEnd) {
  bytes lx = os2_module("LX", 0x200);
  // A stub too short to hold its new header is only a DOS program.
  for (size_t size : {size_t{2}, size_t{0x3f}, size_t{0x82}, size_t{0x80 + 0x20}}) {
    unsigned long flags = 0;
    EXPECT_EQ(platform::app_type_of_image(lx.data(), size, &flags), 0u) << size;
    EXPECT_EQ(flags, 0x20u) << size;
  }
  bytes bare(lx.begin() + 0x80, lx.end());
  bytes elf_program = elf(3, true);
  unsigned long flags = 0;
  EXPECT_EQ(platform::app_type_of_image(bare.data(), 0x20, &flags), 191u);
  EXPECT_EQ(platform::app_type_of_image(elf_program.data(), 40, &flags), 191u);
  // Program headers cut off: no interpreter seen, so a library.
  EXPECT_EQ(platform::app_type_of_image(elf_program.data(), 64 + 56, &flags), 0u);
  EXPECT_EQ(flags, 0x4010u);
}

TEST(AppType, FilesAreFoundAndErrorsGiveOs2Codes) {
  unsigned long flags = 0;
  EXPECT_EQ(platform::query_app_type("/proc/self/exe", &flags), 0u);
  EXPECT_EQ(flags, 0x4002u);  // this test program
  EXPECT_EQ(platform::query_app_type("sh", &flags), 0u) << "found along PATH";
  EXPECT_EQ(flags, 0x4002u);
  testsupport::ScratchDir dir;
  dir.write("script", "#!/bin/sh\n", 0755);
  EXPECT_EQ(platform::query_app_type((dir / "script").c_str(), &flags), 191u);
  EXPECT_EQ(platform::query_app_type((dir / "missing").c_str(), &flags), 2u);
  EXPECT_EQ(platform::query_app_type((dir / "script/x").c_str(), &flags), 3u);
}

TEST(ProcessInfo, ADetachedProcessHasNoTaskListEntry) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // no controlling terminal from here on
    platform::process_info_block pib;
    unsigned long answers[4] = {platform::query_info_blocks(&pib), pib.type,
                                platform::query_switch_handle(getpid()),
                                platform::set_session_title("x", getsid(0))};
    ssize_t n = write(fds[1], answers, sizeof answers);
    _exit(n == sizeof answers && pib.pid == getpid() ? 0 : 1);
  }
  close(fds[1]);
  unsigned long answers[4] = {};
  ASSERT_EQ(read(fds[0], answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
  close(fds[0]);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(answers[0], 0u);
  EXPECT_EQ(answers[1], platform::PT_DETACHED);
  EXPECT_EQ(answers[2], 0u);
  EXPECT_EQ(answers[3], platform::ERROR_SMG_INVALID_SESSION_ID);
}

}  // namespace

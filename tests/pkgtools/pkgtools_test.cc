// Black-box tests of pkgfront, pkgmeta and pkgbody: real packages from rpmbuild, cut
// into their sections and checked against the package's own bytes; damaged packages,
// open failures and failed writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/support/harness.h"

using testsupport::run;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;

namespace {

const char* const rpmbuild_path = "/usr/bin/rpmbuild";

std::uint32_t be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// A package and the offsets of its sections, worked out from its own bytes.
struct Package {
  std::string path;
  std::string bytes;
  std::size_t header_at = 0;   // after the lead and the padded signature
  std::size_t payload_at = 0;  // after the main header
  std::string lead() const { return bytes.substr(0, 96); }
  std::string header() const { return bytes.substr(header_at, payload_at - header_at); }
  std::string payload() const { return bytes.substr(payload_at); }
};

Package sections_of(const std::string& path) {
  Package p;
  p.path = path;
  p.bytes = testsupport::read_file(path);
  std::size_t sig = 16 + 16 * std::size_t(be32(p.bytes, 96 + 8)) + be32(p.bytes, 96 + 12);
  p.header_at = 96 + sig + (8 - sig % 8) % 8;
  p.payload_at = p.header_at + 16 + 16 * std::size_t(be32(p.bytes, p.header_at + 8)) +
                 be32(p.bytes, p.header_at + 12);
  return p;
}

// Contents that compress a little but not to nothing, larger than a copy block.
std::string sample_data() {
  std::string data;
  std::uint32_t x = 12345;
  while (data.size() < 700 * 1024) {
    x = x * 1103515245 + 12345;
    data += "line " + std::to_string(x % 100000) + "\n";
  }
  return data;
}

struct Compression {
  const char* name;
  const char* payload_macro;  // rpmbuild's _binary_payload
  const char* unpack;         // the system's own tool for it, reading standard input
};
const Compression compressions[] = {
    {"gzip", "w9.gzdio", "gzip -dc"},
    {"xz", "w2.xzdio", "xz -dc"},
    {"zstd", "w3.zstdio", "zstd -dc"},
    {"none", "w0.ufdio", "cat"},
};

// Builds one package per compression, once for the whole suite, in a private rpmbuild
// tree (its own _topdir, temporary directory and HOME) inside the scratch directory.
class PackageTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(rpmbuild_path, X_OK) != 0) return;
    dir_ = new ScratchDir;
    dir_->write("data.txt", sample_data());
    dir_->mkdir("home");
    dir_->mkdir("tmp");
    dir_->write("top/recipes/sample.rpmrecipe",
                "Name: sample\nVersion: 1.0\nRelease: 1%{?dist}\nSummary: sample package\n"
                "License: MIT\nBuildArch: noarch\n%description\nA sample package.\n"
                "%install\nmkdir -p %{buildroot}/opt/sample\n"
                "cp " + *dir_ / "data.txt" + " %{buildroot}/opt/sample/data.txt\n"
                "%files\n/opt/sample/data.txt\n");
    for (const Compression& c : compressions) {
      RunOptions o;
      o.args = {"--define", "_topdir " + *dir_ / "top", "--define", "_tmppath " + *dir_ / "tmp",
                "--define", std::string("_binary_payload ") + c.payload_macro,
                "--define", std::string("dist .") + c.name, "--quiet", "-bb",
                *dir_ / "top/recipes/sample.rpmrecipe"};
      o.env_set = {{"HOME", *dir_ / "home"}};
      o.timeout_seconds = 240;
      RunResult r = run(rpmbuild_path, o);
      if (r.status != 0) {
        build_error_ = std::string("rpmbuild failed for ") + c.name + ": " + r.err;
        return;
      }
      std::string path = *dir_ / ("top/RPMS/noarch/sample-1.0-1." + std::string(c.name) + ".noarch.rpm");
      if (testsupport::read_file(path).size() < 200) {
        build_error_ = "rpmbuild made no package " + path;
        return;
      }
      (*packages_)[c.name] = sections_of(path);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    packages_->clear();
  }
  void SetUp() override {
    if (access(rpmbuild_path, X_OK) != 0) GTEST_SKIP() << "rpmbuild is not installed (package rpm)";
    ASSERT_EQ(build_error_, "");
  }

  static const Package& package(const char* name) { return packages_->at(name); }
  static ScratchDir& dir() { return *dir_; }

  static ScratchDir* dir_;
  static std::string build_error_;
  static std::unique_ptr<std::map<std::string, Package>> packages_;
};
ScratchDir* PackageTools::dir_ = nullptr;
std::string PackageTools::build_error_;
std::unique_ptr<std::map<std::string, Package>> PackageTools::packages_ =
    std::make_unique<std::map<std::string, Package>>();

RunResult tool(const std::string& program, std::vector<std::string> args,
               std::optional<std::string> input = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.argv0 = program;
  o.stdin_data = std::move(input);
  return run(testsupport::program_path(program), o);
}

TEST_F(PackageTools, SectionsAreThePackagesOwnBytes) {
  for (const Compression& c : compressions) {
    const Package& p = package(c.name);
    ASSERT_EQ(be32(p.header(), 0), 0x8eade801u) << c.name;
    struct {
      const char* program;
      std::string expected;
    } cuts[] = {{"pkgfront", p.lead()}, {"pkgmeta", p.header()}, {"pkgbody", p.payload()}};
    for (const auto& cut : cuts) {
      RunResult named = tool(cut.program, {p.path, "ignored-extra-argument"});
      EXPECT_EQ(named.status, 0) << cut.program << " " << c.name << ": " << named.err;
      EXPECT_EQ(named.err, "");
      EXPECT_TRUE(named.out == cut.expected) << cut.program << " " << c.name << " wrote "
                                             << named.out.size() << " bytes, not "
                                             << cut.expected.size();
      RunResult piped = tool(cut.program, {}, p.bytes);
      EXPECT_EQ(piped.status, 0) << cut.program << " " << c.name << ": " << piped.err;
      EXPECT_TRUE(piped.out == cut.expected) << cut.program << " " << c.name << " from standard input";
    }
    // The three outputs together are the package less its signature.
    EXPECT_EQ(p.lead().size() + p.header().size() + p.payload().size() + (p.header_at - 96),
              p.bytes.size());
  }
}

TEST_F(PackageTools, PayloadUnpacksWithTheSystemsTools) {
  const std::string data = dir().read("data.txt");
  for (const Compression& c : compressions) {
    std::string body = dir() / (std::string("body.") + c.name);
    RunOptions o;
    o.args = {"-c", "\"$1\" \"$2\" > \"$3\" && " + std::string(c.unpack) +
                        " < \"$3\" | cpio -i --quiet --to-stdout ./opt/sample/data.txt",
              "sh", testsupport::program_path("pkgbody"), package(c.name).path, body};
    RunResult r = run("/bin/sh", o);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out == data) << c.name << ": unpacked " << r.out.size() << " bytes";
  }
}

// A package of major version 2 keeps its header without the magic; pkgmeta still
// writes it with the magic, and pkgbody finds the payload after it.
TEST_F(PackageTools, OldPackageHeaderWithoutMagic) {
  const Package& p = package("gzip");
  std::string old = p.bytes;
  old[4] = 2;
  old.erase(p.header_at, 8);
  dir().write("old.rpm", old);
  RunResult meta = tool("pkgmeta", {}, old);
  EXPECT_EQ(meta.status, 0) << meta.err;
  EXPECT_TRUE(meta.out == p.header());
  RunResult body = tool("pkgbody", {dir() / "old.rpm"});
  EXPECT_EQ(body.status, 0) << body.err;
  EXPECT_TRUE(body.out == p.payload());
  RunResult front = tool("pkgfront", {dir() / "old.rpm"});
  EXPECT_TRUE(front.out == old.substr(0, 96));
}

TEST_F(PackageTools, DamagedPackagesFailLoudly) {
  const Package& p = package("xz");
  std::string bad_lead = p.bytes;
  bad_lead[0] = 'X';
  std::string bad_sig = p.bytes;
  bad_sig[96] = 'X';
  std::string huge_sig = p.bytes;
  huge_sig[96 + 13] = '\x7f';
  std::string bad_header = p.bytes;
  bad_header[p.header_at + 1] = 'X';
  std::string header_past_end = p.bytes;
  header_past_end[p.header_at + 13] = '\x7f';
  struct Case {
    const char* what;
    std::string input;
    std::string problem;  // "" where pkgfront, which reads only the lead, succeeds
    std::string front_problem;
  } cases[] = {
      {"empty", "", "not a package: the lead is incomplete", "not a package: the lead is incomplete"},
      {"in the lead", p.bytes.substr(0, 50), "not a package: the lead is incomplete",
       "not a package: the lead is incomplete"},
      {"bad lead magic", bad_lead, "not a package: bad lead magic", "not a package: bad lead magic"},
      {"after the lead", p.lead(), "damaged package: the signature runs past the end", ""},
      {"in the signature", p.bytes.substr(0, 96 + 40),
       "damaged package: the signature runs past the end", ""},
      {"bad signature magic", bad_sig, "damaged package: bad signature magic", ""},
      {"signature past the end", huge_sig, "damaged package: the signature runs past the end", ""},
      {"after the signature", p.bytes.substr(0, p.header_at),
       "damaged package: the header is incomplete or unreadable", ""},
      {"in the header", p.bytes.substr(0, p.payload_at - 10),
       "damaged package: the header is incomplete or unreadable", ""},
      {"bad header magic", bad_header, "damaged package: the header is incomplete or unreadable", ""},
      {"header past the end", header_past_end,
       "damaged package: the header is incomplete or unreadable", ""},
  };
  for (const Case& c : cases) {
    dir().write("damaged.rpm", c.input);
    for (const char* program : {"pkgfront", "pkgmeta", "pkgbody"}) {
      bool front = std::string(program) == "pkgfront";
      const std::string& problem = front ? c.front_problem : c.problem;
      RunResult named = tool(program, {dir() / "damaged.rpm"});
      RunResult piped = tool(program, {}, c.input);
      if (problem.empty()) {
        EXPECT_EQ(named.status, 0) << program << " " << c.what << ": " << named.err;
        continue;
      }
      EXPECT_EQ(named.status, 1) << program << " " << c.what;
      EXPECT_EQ(named.out, "") << program << " " << c.what;
      EXPECT_EQ(named.err, std::string(program) + ": " + dir() / "damaged.rpm" + ": " + problem + "\n")
          << c.what;
      EXPECT_EQ(piped.status, 1) << program << " " << c.what;
      EXPECT_EQ(piped.out, "") << program << " " << c.what;
      EXPECT_EQ(piped.err, std::string(program) + ": standard input: " + problem + "\n") << c.what;
    }
  }
}

TEST_F(PackageTools, OpenFailureNamesTheInput) {
  std::string missing = dir() / "no-such.rpm";
  struct {
    const char* program;
    std::string prefix;
  } cases[] = {{"pkgfront", missing}, {"pkgmeta", "input"}, {"pkgbody", "input"}};
  for (const auto& c : cases) {
    RunResult r = tool(c.program, {missing});
    EXPECT_EQ(r.status, 1) << c.program;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.prefix + ": No such file or directory\n") << c.program;
  }
}

// Runs a program with its standard output on a pipe whose reading end is already
// closed; gives its exit status, its standard error in *err.
int run_into_closed_pipe(const std::string& program, const std::string& package, std::string* err) {
  int out[2], errs[2];
  if (pipe(out) != 0 || pipe(errs) != 0) return -1;
  close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errs[1], 2);
  posix_spawn_file_actions_addclose(&actions, errs[0]);
  std::string path = testsupport::program_path(program);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(package.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(errs[1]);
  if (rc != 0) return -1;
  char buf[512];
  ssize_t n;
  while ((n = read(errs[0], buf, sizeof buf)) > 0) err->append(buf, static_cast<std::size_t>(n));
  close(errs[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PackageTools, FailedWritesAreReported) {
  const Package& p = package("none");
  for (const char* program : {"pkgfront", "pkgmeta", "pkgbody"}) {
    RunOptions o;
    o.args = {"-c", "exec \"$1\" \"$2\" > /dev/full", "sh", testsupport::program_path(program), p.path};
    RunResult full = run("/bin/sh", o);
    EXPECT_EQ(full.status, 1) << program;
    EXPECT_EQ(full.err, std::string(program) + ": write error: No space left on device\n");

    std::string err;
    EXPECT_EQ(run_into_closed_pipe(program, p.path, &err), 1) << program;
    EXPECT_EQ(err, std::string(program) + ": write error: Broken pipe\n");
  }
}

}  // namespace

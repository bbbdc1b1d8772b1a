// Running the built make in a scratch directory, as a user would.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/harness.h"

namespace maketest {

// make with the given arguments in dir, with no make settings from our environment.
testsupport::RunResult make(const testsupport::ScratchDir& dir, std::vector<std::string> args = {},
                            testsupport::RunOptions options = {});

// A make started in the background, in a session (and so a process group) of its own,
// with the signals it handles at their default, its output in make.out and make.err of
// the directory. `prelude` runs in the shell first.
struct Running {
  pid_t pid = -1;
};
Running start_make(const testsupport::ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& prelude = "");
// Waits until the file exists (polling); false when make ended first.
bool wait_for_file(const std::string& path, const Running& r);
// Waits for make to end.
platform::child_status finish(const Running& r);

// Lines of text that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);

}  // namespace maketest

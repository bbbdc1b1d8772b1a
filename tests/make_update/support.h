// Running the built make in a scratch directory, as a user would.
#pragma once

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace maketest {

// make with the given arguments in dir, with no make settings from our environment.
testsupport::RunResult make(const testsupport::ScratchDir& dir, std::vector<std::string> args = {},
                            testsupport::RunOptions options = {});

// Lines of text that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);

}  // namespace maketest

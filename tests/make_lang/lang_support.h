// What the makefile-construct tests share: running make on a makefile and reading
// back what a goal printed.
#pragma once

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace langtest {

using testsupport::RunResult;
using testsupport::ScratchDir;

// Writes the makefile and runs make with the arguments in that directory.
RunResult make_with(const ScratchDir& dir, const std::string& makefile,
                    std::vector<std::string> args = {});

// The makefile followed by a goal that prints the expansion of `expression` between
// markers; the value printed (without the markers), or "<status N: error text>"
// when make failed.
std::string value_after(const std::string& makefile, const std::string& expression,
                        std::vector<std::string> args = {});

}  // namespace langtest

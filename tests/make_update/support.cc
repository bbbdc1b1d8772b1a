#include "tests/make_update/support.h"

namespace maketest {

testsupport::RunResult make(const testsupport::ScratchDir& dir, std::vector<std::string> args,
                            testsupport::RunOptions options) {
  options.args = std::move(args);
  options.cwd = dir.path();
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES", "MAKE_SHELL",
                           "COMSPEC", "OS2_SHELL", "MAKEOVERRIDES"})
    options.env_unset.push_back(name);
  if (options.timeout_seconds == 60) options.timeout_seconds = 30;
  return testsupport::run(testsupport::program_path("make"), options);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : testsupport::lines(text))
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace maketest

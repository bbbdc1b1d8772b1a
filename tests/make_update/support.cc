#include "tests/make_update/support.h"

namespace maketest {

testsupport::RunResult make(const testsupport::ScratchDir& dir, std::vector<std::string> args,
                            testsupport::RunOptions options) {
  if (options.timeout_seconds == 60) options.timeout_seconds = 30;
  return testsupport::run_make(dir, std::move(args), std::move(options));
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : testsupport::lines(text))
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace maketest

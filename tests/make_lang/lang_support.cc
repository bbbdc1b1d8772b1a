#include "tests/make_lang/lang_support.h"

namespace langtest {

RunResult make_with(const ScratchDir& dir, const std::string& makefile,
                    std::vector<std::string> args) {
  dir.write("Makefile", makefile);
  return testsupport::run_make(dir, std::move(args));
}

std::string value_after(const std::string& makefile, const std::string& expression,
                        std::vector<std::string> args) {
  ScratchDir dir;
  args.insert(args.begin(), "lang_show");
  RunResult r = make_with(dir, makefile + "\nlang_show:\n\t@printf '@@%s@@\\n' '" + expression + "'\n",
                          std::move(args));
  if (r.status != 0) return "<status " + std::to_string(r.status) + ": " + r.err + ">";
  std::string out = r.out;
  std::size_t open = out.find("@@");
  std::size_t close = out.rfind("@@");
  if (open == std::string::npos || close == open) return "<no value: " + out + ">";
  return out.substr(open + 2, close - open - 2);
}

}  // namespace langtest

// scriptstub: makes a script runnable as a program. A copy of this program placed
// beside a script, under the script's name plus ".exe" (foo.exe beside foo), finds
// the script by its own name, reads the interpreter from the script's "#!" line
// ("/bin/sh" when there is none) and runs it with the script's path and the copy's
// own arguments, ending with the interpreter's exit status.
//
// Programs here have no extension of their own, so only an ".exe" ending (in any
// letter case) is taken off the copy's name; any other "." stays part of the
// script's name. A copy without that ending would name itself as the script: that
// is refused with a message rather than run as a shell script.
// The argument list has no fixed size: every word of the interpreter line and every
// argument is passed on. An interpreter line longer than the 999 characters read
// is refused, not cut short. When the interpreter cannot be started, or the copy
// cannot be run at all, the status is 255 (the failed start's -1); an interpreter
// ended by a signal gives 128 plus the signal number.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/output.h"
#include "platform/process.h"

namespace {

constexpr std::size_t line_buffer_size = 1000;
constexpr int start_failed = 255;
const char* const default_interpreter = "/bin/sh";

std::string program_name;

int fail(const std::string& text) {
  fprintf(stderr, "%s: %s\n", program_name.c_str(), text.c_str());
  return start_failed;
}

// The path that names the script: the copy's own path, less its ".exe" ending,
// with "\" written as "/".
std::string script_path_of(std::string path) {
  std::size_t last_slash = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (last_slash == std::string::npos || dot > last_slash) &&
      strcasecmp(path.c_str() + dot, ".exe") == 0)
    path.erase(dot);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

enum class first_line { none, interpreter, too_long };

// Reads the script's first line in text mode; on an interpreter line, its words.
first_line read_interpreter(const std::string& script, std::vector<std::string>& words) {
  FILE* f = fopen(script.c_str(), "r");
  if (!f) return first_line::none;
  char line[line_buffer_size];
  bool got = fgets(line, sizeof line, f) != nullptr;
  // A line that fills the buffer is whole when only its line end is left.
  bool cut = false;
  if (got && strchr(line, '\n') == nullptr) {
    int next = fgetc(f);
    if (next == '\r') next = fgetc(f);
    cut = next != EOF && next != '\n';
  }
  fclose(f);
  if (!got || strncmp(line, "#!", 2) != 0) return first_line::none;
  if (cut) return first_line::too_long;
  std::string rest = line + 2;
  // Text mode: a CR before the line feed is no part of the line.
  std::size_t crlf = rest.find("\r\n");
  if (crlf != std::string::npos) rest.erase(crlf, 1);
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t end = rest.find_first_of(" \n", pos);
    if (end == std::string::npos) end = rest.size();
    if (end > pos) words.push_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  return words.empty() ? first_line::none : first_line::interpreter;
}

}  // namespace

int main(int argc, char** argv) {
  const char* arg0 = argc > 0 && argv[0] ? argv[0] : "scriptstub";
  program_name = arg0;
  std::size_t slash = program_name.find_last_of("/\\");
  if (slash != std::string::npos) program_name.erase(0, slash + 1);
  platform::check_standard_output_at_exit((program_name + ": ").c_str(), start_failed);

  // Started by a bare name, the copy asks for its own full path.
  std::string self = platform::running_program_path();
  std::string own_path = strpbrk(arg0, "/\\") ? std::string(arg0) : self;
  if (own_path.empty()) return fail("cannot find the program's own path");
  std::string script = script_path_of(own_path);
  if (!self.empty() && same_file(script, self))
    return fail(script + ": is this program itself; name the copy " + script + ".exe");

  std::vector<std::string> command;
  switch (read_interpreter(script, command)) {
    case first_line::too_long:
      return fail(script + ": the interpreter line is longer than " +
                  std::to_string(line_buffer_size - 1) + " characters");
    case first_line::none:
      command.assign(1, default_interpreter);
      break;
    case first_line::interpreter:
      break;
  }
  command.push_back(script);
  for (int i = 1; i < argc; ++i) command.push_back(argv[i]);

  std::vector<char*> args;
  for (std::string& word : command) args.push_back(word.data());
  args.push_back(nullptr);
  int status = platform::start_program(platform::start_mode::wait, args[0], args.data(),
                                       platform::process_environment());
  if (status < 0) return fail("cannot run " + command[0] + ": " + platform::error_text(errno));
  return status;
}

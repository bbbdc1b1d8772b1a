// The condition evaluator's expression: parsed and evaluated in one left-to-right
// pass over the arguments, following the POSIX rules by argument count.
#pragma once

#include <string>

namespace test_expr {

struct outcome {
  bool syntax_error = false;
  bool value = false;    // the expression's truth when there was no syntax error
  std::string message;   // the syntax error's text, with its newline
};

// Evaluates argv[1] .. argv[argc - 1] (argv[0] is the program name and is not read).
// Never ends the program: a syntax error comes back in the outcome.
outcome evaluate(int argc, char* const* argv);

// The integer syntax of the operands: blanks and tabs around an optional sign and
// decimal digits, whose value must fit a signed 32-bit integer (a larger one is no
// integer: it is refused, never taken as another number).
bool parse_integer(const char* text, int* value);

}  // namespace test_expr

// Messages, checked allocation, token scanning and the orderly exit of make.
//
// Every message goes through these operations, which fix its prefix ("make: ",
// "make[2]: ", or "FILE:LINE: " while reading), its stream and what follows.
#pragma once

#include <cstddef>

namespace mk {

struct dep_record;

// Set by the main sequence.
extern const char* program_name;
extern unsigned makelevel;

#define MK_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Standard output, program prefix, newline, flush.
void print_message(const char* fmt, ...) MK_PRINTF(1, 2);
// Standard error, program prefix, newline, flush.
void report_error(const char* fmt, ...) MK_PRINTF(1, 2);
// Standard error, "*** " after the prefix, ".  Stop." after the text; exit_program(2).
[[noreturn]] void report_fatal(const char* fmt, ...) MK_PRINTF(1, 2);
// With a makefile position: "FILE:LINE: ".
void report_error_at(const char* file, unsigned line, const char* fmt, ...) MK_PRINTF(3, 4);
[[noreturn]] void report_fatal_at(const char* file, unsigned line, const char* fmt, ...)
    MK_PRINTF(3, 4);
// "TEXTNAME: system message" (text usually ends in ": ").
void report_system_error(const char* text, const char* name);
// Fatal "NAME: system message".
[[noreturn]] void report_system_fatal(const char* name);
// Reports with the reading position when a makefile is being read, else plainly.
void report_error_here(const char* fmt, ...) MK_PRINTF(1, 2);
[[noreturn]] void report_fatal_here(const char* fmt, ...) MK_PRINTF(1, 2);
// An internal inconsistency: "internal error: ..." on standard error, then abort.
[[noreturn]] void internal_error(const char* fmt, ...) MK_PRINTF(1, 2);

// Allocation that ends the run with "virtual memory exhausted" instead of failing.
void* must_alloc(std::size_t size);
void* must_realloc(void* block, std::size_t size);
char* must_strdup(const char* text);
// A new string of the first n characters of text.
char* copy_counted(const char* text, std::size_t n);
char* join3(const char* first, const char* second, const char* third);

// Token scanning; a blank is a space or a tab.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
char* skip_blanks(const char* p);
char* token_end(const char* p);
// Skips blanks from *p; returns the token's start (or null at the end), moves *p past it.
char* next_token_span(const char** p, std::size_t* length);
char* find_char_in_range(const char* start, const char* limit, char c);
void print_spaces(unsigned n);

// Makefile line utilities.
void join_continued_lines(char* line);
void strip_comment(char* line);

// A copy of a dependency chain, element by element.
dep_record* duplicate_deps(const dep_record* chain);

// The orderly end of the process; a second call exits at once.
[[noreturn]] void exit_program(int status);
// When set, exit_program calls it first: a harness that runs make's code many times in
// one process (a fuzz target) ends the run its own way. It must not return.
extern void (*exit_program_hook)(int status);
// "make: Entering directory `DIR'" / "Leaving"; leaving only after entering.
void announce_directory(bool entering);

}  // namespace mk

// Splits a ";"-separated search-path list into its elements, one per call.
#include <cstdlib>
#include <cstring>

#include "libs/walkcore/walkcore.h"

namespace {
char* stored = nullptr;       // private copy of the last list given
char* position = nullptr;     // where the next element starts
bool after_separator = false; // the previous element was followed by ";"
char current_directory[] = ".";
}  // namespace

// A non-null list replaces the stored one (and gives null); each call with null gives
// the next element, "." for an empty one, and null after the last.
extern "C" char* next_element(const char* list) {
  if (list) {
    std::free(stored);
    stored = strdup(list);
    position = stored;
    after_separator = false;
    return nullptr;
  }
  if (!position) return nullptr;
  if (*position == '\0') {
    if (!after_separator) return nullptr;
    after_separator = false;
    return current_directory;
  }
  char* start = position;
  char* sep = std::strchr(start, ';');
  if (sep) {
    *sep = '\0';
    position = sep + 1;
    after_separator = true;
  } else {
    position = start + std::strlen(start);
    after_separator = false;
  }
  return *start ? start : current_directory;
}

#include "natlang/natlang.h"

#include <libintl.h>

// The C library's own catalogue-change counter.
extern "C" int _nl_msg_cat_cntr;

extern "C" const char* natlang_bindtextdomain(const char* domain, const char* directory) {
  return bindtextdomain(domain, directory);
}

extern "C" const char* natlang_textdomain(const char* domain) { return textdomain(domain); }

extern "C" const char* natlang_gettext(const char* message) { return gettext(message); }

extern "C" int natlang_catalogue_changes(void) { return _nl_msg_cat_cntr; }

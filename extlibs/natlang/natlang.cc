#include "natlang/natlang.h"

#include <libintl.h>
#include <locale.h>

// The C library's own catalogue-change counter.
extern "C" int _nl_msg_cat_cntr;

namespace {

// The C library looks messages up only for a message locale set by the program;
// without one every message would stay untranslated. The character type follows
// too, so that translations are shown in the user's character set.
void follow_user_locale() {
  static const bool done = [] {
    setlocale(LC_MESSAGES, "");
    setlocale(LC_CTYPE, "");
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" const char* natlang_bindtextdomain(const char* domain, const char* directory) {
  follow_user_locale();
  return bindtextdomain(domain, directory);
}

extern "C" const char* natlang_textdomain(const char* domain) {
  follow_user_locale();
  return textdomain(domain);
}

extern "C" const char* natlang_gettext(const char* message) { return gettext(message); }

extern "C" int natlang_catalogue_changes(void) { return _nl_msg_cat_cntr; }

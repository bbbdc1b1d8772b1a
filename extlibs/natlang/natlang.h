// natlang: message catalogues, through the C library's gettext. A message without a
// translation comes back unchanged. Catalogues are the C library's compiled ones
// (DIRECTORY/LANGUAGE/LC_MESSAGES/DOMAIN.mo), chosen by the user's environment
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): binding or choosing a domain sets the
// process's message and character-type locale from it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

const char* natlang_bindtextdomain(const char* domain, const char* directory);
const char* natlang_textdomain(const char* domain);
const char* natlang_gettext(const char* message);
// The catalogue-change counter: it moves whenever a catalogue is loaded or the
// domain or locale changes, so that callers caching translations look them up again.
int natlang_catalogue_changes(void);

#ifdef __cplusplus
}
#endif

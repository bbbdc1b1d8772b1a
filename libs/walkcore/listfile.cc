// One long-listing line of a file, and names printed with escapes.
#include <cstdio>
#include <ctime>

#include "libs/walkcore/walkcore.h"

extern "C" {

void print_name_with_quoting(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned char c = *p;
    switch (c) {
      case '\b': std::fputs("\\b", stdout); break;
      case '\t': std::fputs("\\t", stdout); break;
      case '\n': std::fputs("\\n", stdout); break;
      case '\f': std::fputs("\\f", stdout); break;
      case '\r': std::fputs("\\r", stdout); break;
      case ' ': std::fputs("\\ ", stdout); break;
      case '"': std::fputs("\\\"", stdout); break;
      default:
        if (c >= 0x21 && c <= 0xFE && c != 0x7F)
          std::putchar(c);
        else
          std::printf("\\%03o", c);
    }
  }
}

// The time is shown as "Mmm dd hh:mm" for files at most 180 days old and at most an
// hour in the future, otherwise as "Mmm dd  yyyy", from the calendar-time text
// "Www Mmm dd hh:mm:ss yyyy".
void list_file(const char* name, const struct stat* status) {
  char mode[11];
  filemodestring(status, mode);
  mode[10] = '\0';

  std::time_t when = status->st_mtime;
  std::time_t now = std::time(nullptr);
  char text[32] = "??? ??? ?? ??:??:?? ????\n";
  struct tm parts;
  if (localtime_r(&when, &parts)) std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
  char shown[13];
  bool recent = now - when <= 15552000 && when - now <= 3600;
  if (recent)
    std::snprintf(shown, sizeof shown, "%.12s", text + 4);
  else
    std::snprintf(shown, sizeof shown, "%.6s  %.4s", text + 4, text + 20);

  std::printf("%s %8lu %s ", mode, static_cast<unsigned long>(status->st_size), shown);
  print_name_with_quoting(name);
  std::putchar('\n');
}

}  // extern "C"

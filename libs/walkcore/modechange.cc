// Permission changes given as octal numbers or as chmod-style symbolic clauses
// ("u+x,go-w", "a=rX", "u=g"), compiled into a list and applied to a mode.
#include <sys/stat.h>

#include <cstdlib>

#include "libs/walkcore/modechange.h"
#include "platform/files.h"

namespace {

void free_list(mode_change* p) {
  while (p) {
    mode_change* next = p->next;
    std::free(p);
    p = next;
  }
}

unsigned operator_mask_bit(char op) {
  return op == '=' ? mode_mask_equals : op == '+' ? mode_mask_plus : mode_mask_minus;
}

}  // namespace

extern "C" {

struct mode_change* mode_compile(const char* text, unsigned masked_ops) {
  // A number made only of octal digits sets the whole mode.
  const char* p = text;
  unsigned long number = 0;
  while (*p >= '0' && *p <= '7') {
    number = number * 8 + static_cast<unsigned>(*p - '0');
    if (number > 07777) return MODE_INVALID;
    ++p;
  }
  if (p != text && *p == '\0') {
    mode_change* c = static_cast<mode_change*>(std::malloc(sizeof(mode_change)));
    if (!c) return MODE_MEMORY_EXHAUSTED;
    c->op = '=';
    c->flags = 0;
    c->affected = 07777;
    c->value = static_cast<unsigned short>(number);
    c->next = nullptr;
    return c;
  }

  // Read the file-creation mask without changing it.
  mode_t mask = platform::set_creation_mask(0);
  platform::set_creation_mask(mask);

  mode_change* head = nullptr;
  mode_change** tail = &head;
  p = text;
  for (;;) {
    unsigned affected = 0;
    for (;; ++p) {
      if (*p == 'u') affected |= 04700;
      else if (*p == 'g') affected |= 02070;
      else if (*p == 'o') affected |= 01007;
      else if (*p == 'a') affected |= 07777;
      else break;
    }
    unsigned ops_to_mask = 0;
    if (affected == 0) {
      affected = 07777;
      ops_to_mask = masked_ops;
    }
    if (*p != '=' && *p != '+' && *p != '-') goto invalid;
    while (*p == '=' || *p == '+' || *p == '-') {
      char op = *p++;
      unsigned bits = affected;
      if (ops_to_mask & operator_mask_bit(op)) bits &= ~static_cast<unsigned>(mask);
      mode_change* c = static_cast<mode_change*>(std::malloc(sizeof(mode_change)));
      if (!c) {
        free_list(head);
        return MODE_MEMORY_EXHAUSTED;
      }
      c->op = op;
      c->flags = 0;
      c->affected = static_cast<unsigned short>(bits);
      c->value = 0;
      c->next = nullptr;
      *tail = c;
      tail = &c->next;
      for (bool more = true; more; ) {
        switch (*p) {
          case 'r': c->value |= 0444 & bits; break;
          case 'w': c->value |= 0222 & bits; break;
          case 'X': c->flags |= mode_x_if_any_x; c->value |= 0111 & bits; break;
          case 'x': c->value |= 0111 & bits; break;
          case 's': c->value |= 06000 & bits; break;
          case 't': c->value |= 01000 & bits; break;
          case 'u': case 'g': case 'o':
            // Copying a class's bits must be the operation's only letter.
            if (c->value || c->flags) goto invalid;
            c->value = *p == 'u' ? 0700 : *p == 'g' ? 0070 : 0007;
            c->flags |= mode_copy_existing;
            if (p[1] && p[1] != ',' && p[1] != '=' && p[1] != '+' && p[1] != '-') goto invalid;
            break;
          default: more = false; continue;
        }
        ++p;
      }
    }
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == '\0') return head;
    goto invalid;
  }
invalid:
  free_list(head);
  return MODE_INVALID;
}

unsigned short mode_adjust(unsigned short oldmode, const struct mode_change* changes) {
  unsigned newmode = oldmode & 07777;
  for (const mode_change* c = changes; c; c = c->next) {
    unsigned value = c->value;
    if (c->flags & mode_copy_existing) {
      unsigned bits = newmode & value;
      if (value == 0700) bits >>= 6;
      else if (value == 0070) bits >>= 3;
      value = ((bits << 6) | (bits << 3) | bits) & c->affected;
    }
    if ((c->flags & mode_x_if_any_x) && !S_ISDIR(oldmode) && !(newmode & 0111)) value &= ~0111u;
    switch (c->op) {
      case '=': newmode = (newmode & ~static_cast<unsigned>(c->affected)) | value; break;
      case '+': newmode |= value; break;
      case '-': newmode &= ~value; break;
    }
  }
  return static_cast<unsigned short>(newmode & 07777);
}

void mode_free(struct mode_change* changes) { free_list(changes); }

}  // extern "C"

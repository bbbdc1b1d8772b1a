// Permission changes: chmod-style symbolic or octal mode texts compiled into a list
// of changes (mode_compile) and applied to a mode (mode_adjust). Part of the
// file-walking library; programs that carry their own copy build modechange.cc.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One permission change of a list built by mode_compile.
struct mode_change {
  char op;                // '=', '+' or '-'
  unsigned char flags;    // mode_x_if_any_x, mode_copy_existing
  unsigned short affected;  // the permission bits the change may touch
  unsigned short value;     // the bits it sets or clears (a class mask when copying)
  struct mode_change* next;
};

enum {
  mode_x_if_any_x = 1,     // execute only for directories or when some execute bit is set
  mode_copy_existing = 2,  // value names a class (0700, 0070, 0007) whose bits are copied
};
// masked_ops bits of mode_compile: remove the file-creation mask from the affected
// bits of clauses without user letters, for these operators.
enum { mode_mask_equals = 1, mode_mask_plus = 2, mode_mask_minus = 4 };

// The two failure results of mode_compile.
#define MODE_INVALID ((struct mode_change*)0)
#define MODE_MEMORY_EXHAUSTED ((struct mode_change*)1)

unsigned short mode_adjust(unsigned short oldmode, const struct mode_change* changes);
struct mode_change* mode_compile(const char* text, unsigned masked_ops);
void mode_free(struct mode_change* changes);

#ifdef __cplusplus
}
#endif

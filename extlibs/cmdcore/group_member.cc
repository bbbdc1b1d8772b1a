// Group membership of the process, from its real identities.
#include "cmdcore/cmdcore.h"
#include "platform/identity.h"

extern "C" int group_member(gid_t gid) noexcept {
  if (gid == platform::effective_group_id()) return 1;
  for (gid_t g : platform::supplementary_groups())
    if (g == gid) return 1;
  return 0;
}

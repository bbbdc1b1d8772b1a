#include "make/jobs.h"

namespace mk {

unsigned job_slots_used = 0;

void reap_children(bool, bool) {}
void on_child_signal(int) {}
bool children_running() { return job_slots_used > 0; }

}  // namespace mk

// Job control: running children, their reaping and reporting.
#pragma once

namespace mk {

extern unsigned job_slots_used;

// Collect finished children; wait when `block` and none has finished.
void reap_children(bool block, bool error);
void on_child_signal(int sig);
bool children_running();

}  // namespace mk

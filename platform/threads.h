// Helper threads: a program that starts threads for background work keeps the signals
// it handles on its main thread.
#pragma once

namespace platform {

// Blocks every signal in the calling thread; a helper thread calls it before its work,
// so that signals meant for the process reach the main thread.
void block_all_signals_in_thread();

}  // namespace platform

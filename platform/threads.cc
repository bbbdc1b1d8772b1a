#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

void block_all_signals_in_thread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform

#include "platform/stack.h"

#include <pthread.h>
#include <signal.h>

#include <cstdint>

namespace platform {

namespace {

struct large_stack_call {
  int (*body)(void*);
  void* argument;
  sigset_t mask;
  int result;
};

void* large_stack_thread(void* p) {
  auto* call = static_cast<large_stack_call*>(p);
  pthread_sigmask(SIG_SETMASK, &call->mask, nullptr);
  call->result = call->body(call->argument);
  return nullptr;
}

// The lowest usable address of the calling thread's stack, found once per thread.
thread_local std::uintptr_t stack_low = 0;
thread_local bool stack_known = false;

}  // namespace

int run_on_large_stack(int (*body)(void*), void* argument, std::size_t size) {
  large_stack_call call{body, argument, {}, 0};
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &call.mask);

  pthread_t thread;
  bool started = false;
  // A smaller stack when the system will not reserve the large one.
  for (std::size_t want = size; !started && want >= (std::size_t{16} << 20); want /= 4) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) break;
    if (pthread_attr_setstacksize(&attr, want) == 0)
      started = pthread_create(&thread, &attr, large_stack_thread, &call) == 0;
    pthread_attr_destroy(&attr);
  }
  if (started) pthread_join(thread, nullptr);
  pthread_sigmask(SIG_SETMASK, &call.mask, nullptr);
  if (!started) return body(argument);
  return call.result;
}

std::size_t stack_room() {
  if (!stack_known) {
    stack_known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* address = nullptr;
      std::size_t size = 0;
      std::size_t guard = 0;
      if (pthread_attr_getstack(&attr, &address, &size) == 0 && size != 0) {
        pthread_attr_getguardsize(&attr, &guard);
        stack_low = reinterpret_cast<std::uintptr_t>(address) + guard;
      }
      pthread_attr_destroy(&attr);
    }
  }
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (stack_low == 0) return SIZE_MAX;
  return here > stack_low ? here - stack_low : 0;
}

}  // namespace platform

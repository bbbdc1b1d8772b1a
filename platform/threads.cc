#include "platform/threads.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

struct helper_pool_access {
  static unsigned& running(helper_group& g) { return g.running_; }
};

namespace {

struct helper_pool {
  std::mutex lock;
  std::condition_variable work_waiting;  // for idle helpers
  std::condition_variable work_returned;  // for groups' waits
  std::deque<std::pair<helper_group*, std::function<void()>>> queue;
  unsigned idle = 0;
  unsigned made = 0;
};

// Made on first use and never destroyed: helpers may be waiting on it at exit.
helper_pool& pool() {
  static auto* p = new helper_pool;
  return *p;
}

void helper_main() {
  block_all_signals_in_thread();
  helper_pool& p = pool();
  std::unique_lock<std::mutex> hold(p.lock);
  for (;;) {
    while (p.queue.empty()) {
      ++p.idle;
      p.work_waiting.wait(hold);
      --p.idle;
    }
    auto [group, work] = std::move(p.queue.front());
    p.queue.pop_front();
    hold.unlock();
    work();
    work = nullptr;  // what it holds goes before the group hears of the end
    hold.lock();
    if (--helper_pool_access::running(*group) == 0) p.work_returned.notify_all();
  }
}

}  // namespace

void helper_group::run(std::function<void()> work) {
  helper_pool& p = pool();
  ++started_;
  std::lock_guard<std::mutex> hold(p.lock);
  ++running_;
  p.queue.emplace_back(this, std::move(work));
  if (p.queue.size() > p.idle) {
    std::thread(helper_main).detach();
    ++p.made;
  } else {
    p.work_waiting.notify_one();
  }
}

void helper_group::wait() {
  helper_pool& p = pool();
  std::unique_lock<std::mutex> hold(p.lock);
  p.work_returned.wait(hold, [this] { return running_ == 0; });
}

unsigned helper_threads_made() {
  helper_pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.made;
}

void block_all_signals_in_thread() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform

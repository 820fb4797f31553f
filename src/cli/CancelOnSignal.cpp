/*
 * Routes SIGINT, SIGTERM and SIGHUP to a cancel callback run on a dedicated watcher thread that
 * waits for them with sigwait. BlockSignals must mask the set first, or the signals are not held
 * for sigwait. SIGUSR2 lets the destructor wake the watcher so it can exit.
 */
#include "cli/CancelOnSignal.h"

#include <pthread.h>
#include <signal.h>

namespace kalvort::cli {
namespace {

sigset_t signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR2);  // wakes the watcher when the command ends
  return set;
}

}  // namespace

void CancelOnSignal::BlockSignals() {
  sigset_t set = signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CancelOnSignal::CancelOnSignal(std::function<void()> cancel) : cancel_(std::move(cancel)) {
  watcher_ = std::thread([this] {
    sigset_t set = signals();
    for (;;) {
      int sig = 0;
      // A failed sigwait is simply retried.
      if (sigwait(&set, &sig) != 0) continue;
      // Checked after each wake-up, so the destructor's SIGUSR2 ends the loop without calling
      // cancel_.
      if (done_.load()) return;
      cancelled_ = true;
      cancel_();
    }
  });
}

CancelOnSignal::~CancelOnSignal() {
  // done_ is set before the wake-up signal so the watcher sees it when sigwait returns.
  done_ = true;
  pthread_kill(watcher_.native_handle(), SIGUSR2);
  watcher_.join();
}

}  // namespace kalvort::cli

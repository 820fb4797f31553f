#include "support/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kalvort::app {

namespace {
// Nice value of background work: against the window's thread (nice 0) its threads get about a
// third of the share, and all of the processor otherwise. Not lower: the same threads answer the
// controllers within their time-outs, also while other programs keep the machine busy.
constexpr int kBackgroundNice = 5;
}  // namespace

void LowerThreadPriority() {
  // On Linux the nice value belongs to the thread (its id as a process id), and new threads
  // inherit it.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (getpriority(PRIO_PROCESS, tid) < kBackgroundNice) setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

}  // namespace kalvort::app

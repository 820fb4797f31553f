#include "support/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kalvort::app {

namespace {
// Nice value of background work: its threads get a small share while the window's thread wants
// the processor, and all of it otherwise.
constexpr int kBackgroundNice = 19;
}  // namespace

void LowerThreadPriority() {
  // On Linux the nice value belongs to the thread (its id as a process id), and new threads
  // inherit it.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (getpriority(PRIO_PROCESS, tid) < kBackgroundNice) setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

}  // namespace kalvort::app

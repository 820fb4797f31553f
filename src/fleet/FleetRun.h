#pragma once
// FleetRun: one command on many controllers side by side. Each controller gets a job of its own
// (its own device object, socket and chain); at most `jobs` run at a time, each on a thread of the
// run, and a controller that is silent, busy or failing holds up nothing but its own job. Both
// kalvort-cli and the desktop program run their many-controller commands through it.
//
// Threads. Run() blocks its caller until every controller has its outcome. A job runs on one of
// the run's threads; the callbacks come from those threads (progress also from a device's worker
// thread), `finished` one call at a time. Cancel() may be called from any thread: the running
// chains end as cancelled at their next step, and controllers not yet started are not touched.
// Cancel(index) does the same for one controller; the others go on.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "workflow/DeviceTarget.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::fleet {

// How one controller's command ended.
struct ControllerOutcome {
  bool ok = false;
  TransferStatus status = TransferStatus::Ok;
  // One line in the user's words (UTF-8): what was done ("записано 20 программ") or why not (the
  // command's own message).
  std::string text;
  // The module was changed and the command did not complete: its content is incomplete.
  bool incomplete = false;
  // The file the command wrote (a read's output), empty when none.
  std::string file;
  double seconds = 0;
};

// Descriptors a running controller may hold at once: its socket and a file it writes (a read's
// output, a module copy, the history log).
inline constexpr int kDescriptorsPerController = 2;
// Descriptors kept free for the rest of the program beside those open when a run starts: the
// standard streams, the settings file, the log, a save's folder.
inline constexpr int kDescriptorReserve = 16;

// How many controllers may run at once within the process's limit of open files
// (RLIMIT_NOFILE, `ulimit -n`): `jobs`, or fewer when the descriptors left would run out, never
// below 1. `limit` (optional) gets the limit; -1 when there is none.
int JobsWithinDescriptorLimit(int jobs, long long *limit = nullptr);

// What the job of one controller sees of the run.
class ControllerRun {
 public:
  ControllerRun(size_t index, const workflow::DeviceTarget &target, class FleetRun &run)
      : index_(index), target_(target), run_(run) {}

  size_t Index() const { return index_; }
  const workflow::DeviceTarget &Target() const { return target_; }
  // Set once the run or this controller is cancelled; for the steps of a job between chains.
  const std::atomic<bool> &CancelFlag() const;
  bool Cancelled() const { return CancelFlag().load(); }
  // The chain object Cancel() is to reach while it runs; null before it goes. A transfer attached
  // after the run was cancelled is cancelled at once.
  void Attach(ProjectTransfer *transfer);
  // Where this controller stands, 0..100 of its whole command (any thread).
  void Progress(int percent);
  // The step this controller is at, in the user's words (any thread).
  void Status(const std::string &text);

 private:
  size_t index_;
  const workflow::DeviceTarget &target_;
  FleetRun &run_;
};

struct FleetCallbacks {
  std::function<void(size_t index)> started;
  std::function<void(size_t index, int percent)> progress;
  std::function<void(size_t index, const std::string &text)> status;
  // One call at a time, as each controller finishes (a controller never started because the run
  // was cancelled first finishes too, as cancelled).
  std::function<void(size_t index, const ControllerOutcome &outcome)> finished;
};

class FleetRun {
 public:
  using Job = std::function<ControllerOutcome(ControllerRun &)>;

  // `jobs` is clamped to 1 .. the number of controllers, and kept within the descriptor limit.
  FleetRun(std::vector<workflow::DeviceTarget> targets, int jobs);
  FleetRun(const FleetRun &) = delete;
  FleetRun &operator=(const FleetRun &) = delete;

  const std::vector<workflow::DeviceTarget> &Targets() const { return targets_; }
  int Jobs() const { return jobs_; }

  // Runs `job` for every controller, then returns their outcomes in the order of the targets.
  // A job's `seconds` is filled in here when the job leaves it at 0.
  std::vector<ControllerOutcome> Run(const Job &job, const FleetCallbacks &callbacks);
  // Any thread: ends every running chain and starts no more controllers.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  // Any thread: ends the chain of controller `index` (the target's place), or keeps it from
  // starting; the other controllers go on.
  void Cancel(size_t index);
  bool Cancelled(size_t index) const;

 private:
  friend class ControllerRun;
  void attach(size_t index, ProjectTransfer *transfer);

  std::vector<workflow::DeviceTarget> targets_;
  int jobs_;
  const FleetCallbacks *callbacks_ = nullptr;
  std::atomic<bool> cancelled_{false};
  // By controller: set by Cancel(index) and by Cancel(); each controller's chains follow its own.
  std::unique_ptr<std::atomic<bool>[]> controller_cancelled_;
  std::mutex lock_;
  std::vector<ProjectTransfer *> running_;  // guarded by lock_, by controller
};

// The outcome of a controller whose command was cancelled before it started.
ControllerOutcome NotStarted();

// The summary line of a run: "Успешно: 7 из 8. С ошибкой: 1." and "Отменено: N." when some were
// cancelled (UTF-8).
std::string SummaryText(const std::vector<ControllerOutcome> &outcomes);

}  // namespace kalvort::fleet

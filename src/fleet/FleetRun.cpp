/*
 * Runs one job per controller on a fixed pool of threads and collects the outcomes by target
 * index. Threads pull the next index from a shared atomic counter, so each controller is taken
 * exactly once and a thread that finishes early takes more. Cancellation goes through a
 * per-controller atomic flag and the ProjectTransfer each job attaches. lock_ guards running_, so
 * Cancel can reach transfers while jobs attach and detach them. callbacks_ is set only while Run
 * is active, which ControllerRun's Progress and Status rely on.
 */
#include "fleet/FleetRun.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kalvort::fleet {

const std::atomic<bool> &ControllerRun::CancelFlag() const { return run_.controller_cancelled_[index_]; }

void ControllerRun::Attach(ProjectTransfer *transfer) { run_.attach(index_, transfer); }

void ControllerRun::Progress(int percent) {
  // Out-of-range percentages are clamped, so the callback only ever sees 0..100.
  if (run_.callbacks_->progress) run_.callbacks_->progress(index_, std::clamp(percent, 0, 100));
}

void ControllerRun::Status(const std::string &text) {
  if (run_.callbacks_->status) run_.callbacks_->status(index_, text);
}

int JobsWithinDescriptorLimit(int jobs, long long *limit) {
  if (limit) *limit = -1;
  rlimit files{};
  // When the limit cannot be read or is unlimited, only the lower bound of 1 applies.
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return std::max(jobs, 1);
  if (limit) *limit = static_cast<long long>(files.rlim_cur);
  // The descriptors open now, the one that lists them among them.
  long long open = 0;
  std::error_code ec;
  // If /proc/self/fd cannot be listed, ec ends the loop and the count stays as far as it got.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
  const long long left = static_cast<long long>(files.rlim_cur) - open - kDescriptorReserve;
  // Example: a limit of 1024 with 10 open leaves 1024 - 10 - 16 = 998, room for 499 controllers;
  // when left is negative the result is still 1.
  const long long fit = std::max(left / kDescriptorsPerController, 1LL);
  return static_cast<int>(std::clamp<long long>(jobs, 1, fit));
}

// jobs is clamped first to 1..target count, then to what the descriptors allow; an empty target
// list still gives one job.
FleetRun::FleetRun(std::vector<workflow::DeviceTarget> targets, int jobs)
    : targets_(std::move(targets)),
      jobs_(JobsWithinDescriptorLimit(std::clamp(jobs, 1, std::max(1, static_cast<int>(targets_.size()))))),
      controller_cancelled_(std::make_unique<std::atomic<bool>[]>(targets_.size())),
      running_(targets_.size(), nullptr) {}

void FleetRun::attach(size_t index, ProjectTransfer *transfer) {
  // The transfer follows its controller's flag: a chain it starts after a cancel (between the copy
  // and the write, say) ends as cancelled at once, where Cancel() alone would reach only a
  // running one.
  if (transfer) transfer->FollowCancelFlag(&controller_cancelled_[index]);
  std::lock_guard guard(lock_);
  running_[index] = transfer;
}

void FleetRun::Cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  // Flags are set under lock_ before any transfer is cancelled, so a job attaching later finds its
  // flag already set.
  for (size_t i = 0; i < targets_.size(); ++i) controller_cancelled_[i] = true;
  for (ProjectTransfer *transfer : running_)
    if (transfer) transfer->Cancel();
}

void FleetRun::Cancel(size_t index) {
  if (index >= targets_.size()) return;
  std::lock_guard guard(lock_);
  controller_cancelled_[index] = true;
  if (running_[index]) running_[index]->Cancel();
}

bool FleetRun::Cancelled(size_t index) const {
  return index < targets_.size() && controller_cancelled_[index].load();
}

ControllerOutcome NotStarted() {
  ControllerOutcome outcome;
  outcome.status = TransferStatus::Cancelled;
  outcome.text = "Текущее действие отменено";
  return outcome;
}

std::vector<ControllerOutcome> FleetRun::Run(const Job &job, const FleetCallbacks &callbacks) {
  callbacks_ = &callbacks;
  std::vector<ControllerOutcome> outcomes(targets_.size());
  std::atomic<size_t> next{0};
  std::mutex finished_lock;
  auto work = [&] {
    for (;;) {
      const size_t index = next.fetch_add(1);
      if (index >= targets_.size()) return;
      ControllerOutcome outcome;
      // A controller cancelled before its turn is never started; it gets NotStarted's outcome but
      // still goes through finished.
      if (controller_cancelled_[index].load()) {
        outcome = NotStarted();
      } else {
        if (callbacks.started) callbacks.started(index);
        const auto start = std::chrono::steady_clock::now();
        ControllerRun run(index, targets_[index], *this);
        outcome = job(run);
        // Detaches the transfer, so a later Cancel never reaches it after its job has returned.
        attach(index, nullptr);
        if (outcome.seconds <= 0)
          outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      // finished_lock serialises writes to outcomes together with the finished callback, which
      // gives finished its one-call-at-a-time rule.
      std::lock_guard guard(finished_lock);
      outcomes[index] = outcome;
      if (callbacks.finished) callbacks.finished(index, outcomes[index]);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(jobs_));
  for (int i = 0; i < jobs_; ++i) threads.emplace_back(work);
  for (auto &thread : threads) thread.join();
  // Cleared only after every thread has joined, so no callback reads it after Run.
  callbacks_ = nullptr;
  return outcomes;
}

std::string SummaryText(const std::vector<ControllerOutcome> &outcomes) {
  size_t ok = 0, cancelled = 0;
  for (const auto &outcome : outcomes) {
    if (outcome.ok) ++ok;
    else if (outcome.status == TransferStatus::Cancelled) ++cancelled;
  }
  // Anything neither ok nor cancelled counts as failed; an ok outcome counts as ok whatever its
  // status.
  const size_t failed = outcomes.size() - ok - cancelled;
  std::string text = "Успешно: " + std::to_string(ok) + " из " + std::to_string(outcomes.size()) + ".";
  // Example: 7 ok and 1 failed of 8 gives "Успешно: 7 из 8. С ошибкой: 1."; zero counts are left
  // out.
  if (failed) text += " С ошибкой: " + std::to_string(failed) + ".";
  if (cancelled) text += " Отменено: " + std::to_string(cancelled) + ".";
  return text;
}

}  // namespace kalvort::fleet

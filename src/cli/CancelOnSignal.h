#pragma once
// Ctrl+C and termination requests cancel the running device command, so the modules and the
// controllers are left in order (each device closed and released) instead of mid-transfer.
// The signals are blocked in every thread and taken by a watcher thread with sigwait.

#include <atomic>
#include <functional>
#include <thread>

namespace kalvort::cli {

class CancelOnSignal {
 public:
  // Call before any other thread exists, so that every thread inherits the mask.
  static void BlockSignals();

  // `cancel` runs on the watcher thread for each signal that arrives while this object lives.
  explicit CancelOnSignal(std::function<void()> cancel);
  ~CancelOnSignal();
  CancelOnSignal(const CancelOnSignal &) = delete;
  CancelOnSignal &operator=(const CancelOnSignal &) = delete;

  bool Cancelled() const { return cancelled_.load(); }
  const std::atomic<bool> &Flag() const { return cancelled_; }

 private:
  std::function<void()> cancel_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
  std::thread watcher_;
};

}  // namespace kalvort::cli

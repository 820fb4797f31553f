#pragma once
// FleetStatusPoller: the status of every known controller at once, for the windows that show many
// controllers. A round reads each controller's status through FleetRun (up to kJobs side by side)
// on a background worker of the poller's own; each controller's reading is handed back to the
// window's thread as soon as it comes, so a silent controller delays only its own row. The next
// round starts kIntervalMs after the last one ended, while someone holds the poll and nobody has
// paused it. The device sessions are kept from round to round (one per controller).
//
// The same worker runs the many-controller writes (run()): queued behind a round in flight, a
// write never meets a status reading of its own controllers.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "workflow/DeviceTarget.h"

namespace kalvort::app {
class BackgroundWorker;
}

// A known controller: its name as the user gave it and its address.
struct FleetController {
  QString name;
  kalvort::workflow::DeviceTarget target;
};

class FleetStatusPoller : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 2000;
  static constexpr int kJobs = 16;

  explicit FleetStatusPoller(QObject *parent = nullptr);
  ~FleetStatusPoller() override;

  // The controllers polled, their module (dstSMP or dstWMP) taken from `subtype`. The readings so
  // far are dropped; a round in flight reports nothing more.
  void setControllers(std::vector<FleetController> controllers);
  const std::vector<FleetController> &controllers() const { return controllers_; }
  // Refused while a write has the poll paused.
  void setSubtype(kalvort::TDevSubtype subtype);
  kalvort::TDevSubtype subtype() const { return subtype_; }
  void setTimeoutFactor(int factor) { timeout_factor_ = factor; }
  int timeoutFactor() const { return timeout_factor_; }
  // The targets of the controllers with the module chosen.
  std::vector<kalvort::workflow::DeviceTarget> targets() const;

  // The last reading of a controller; none before its first.
  const std::optional<kalvort::fleet::ControllerStatus> &status(size_t row) const { return statuses_[row]; }

  // A window that shows the status holds the poll while it is open (the first hold starts a round
  // at once); a write pauses it while it runs. Counted: every hold and pause needs its release.
  void hold();
  void release();
  void pause();
  void resume();
  bool polling() const { return holds_ > 0 && pauses_ == 0; }
  bool roundRunning() const { return round_running_; }

  // The poller's worker, for the jobs that must not meet a status reading (the writes).
  kalvort::app::BackgroundWorker &worker() { return *worker_; }

 signals:
  void controllersChanged();
  void subtypeChanged();
  void statusRead(int row);
  void roundFinished();

 private:
  struct Sessions;
  void startRound();
  void restart();

  std::vector<FleetController> controllers_;
  std::vector<std::optional<kalvort::fleet::ControllerStatus>> statuses_;
  kalvort::TDevSubtype subtype_ = kalvort::dstSMP;
  int timeout_factor_ = 3;
  std::shared_ptr<Sessions> sessions_;  // used by the rounds' jobs only, on the worker
  unsigned generation_ = 0;             // raised whenever the controllers or the module change
  int holds_ = 0;
  int pauses_ = 0;
  bool round_running_ = false;
  QTimer next_round_;
  std::unique_ptr<kalvort::app::BackgroundWorker> worker_;
};

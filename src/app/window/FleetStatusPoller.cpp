/*
 * Runs the poll rounds the header describes. Each round hands one FleetRun job to the poller's
 * worker; the job reads every controller through a session kept in the shared Sessions block and
 * posts each reading back to the window's thread. A generation number, raised by restart(), makes
 * readings from before a change of controllers or module fall away. hold/release and pause/resume
 * only count. A round starts when polling() turns true and no round runs, and the single-shot
 * timer arms the next one only after each round's end.
 */
#include "window/FleetStatusPoller.h"

#include "fleet/FleetRun.h"
#include "support/BackgroundWorker.h"
#include "support/ThreadPriority.h"
#include "workflow/DeviceSession.h"

using kalvort::fleet::ControllerStatus;
using kalvort::workflow::DeviceSession;

// A round reads with the targets and timeout this block was made with, even if the poller's change
// meanwhile; restart() drops the block and the next round makes a fresh one.
struct FleetStatusPoller::Sessions {
  std::vector<kalvort::workflow::DeviceTarget> targets;
  int timeout_factor = 3;
  // Made by the first round that reads the controller; a round's job is the only user.
  std::vector<std::unique_ptr<DeviceSession>> sessions;
};

FleetStatusPoller::FleetStatusPoller(QObject *parent)
    : QObject(parent), worker_(std::make_unique<kalvort::app::BackgroundWorker>()) {
  // Single shot: the next round is armed only when the current one has ended, so rounds never
  // overlap however long a silent controller keeps one busy.
  next_round_.setSingleShot(true);
  next_round_.setInterval(kIntervalMs);
  connect(&next_round_, &QTimer::timeout, this, &FleetStatusPoller::startRound);
}

FleetStatusPoller::~FleetStatusPoller() = default;

std::vector<kalvort::workflow::DeviceTarget> FleetStatusPoller::targets() const {
  std::vector<kalvort::workflow::DeviceTarget> targets;
  targets.reserve(controllers_.size());
  for (const FleetController &c : controllers_) {
    targets.push_back(c.target);
    // Each target is read over the network with the one module chosen for all, whatever the stored
    // target says.
    targets.back().usb = false;
    targets.back().subtype = subtype_;
  }
  return targets;
}

void FleetStatusPoller::setControllers(std::vector<FleetController> controllers) {
  controllers_ = std::move(controllers);
  restart();
  emit controllersChanged();
}

void FleetStatusPoller::setSubtype(kalvort::TDevSubtype subtype) {
  if (subtype == subtype_) return;
  // A write runs on the module chosen: its rows stay as they are (the views show the module still).
  if (pauses_ > 0) {
    // subtypeChanged still goes out, so a view that offered the new module shows the poller's
    // unchanged one again.
    emit subtypeChanged();
    return;
  }
  subtype_ = subtype;
  restart();
  emit subtypeChanged();
  emit controllersChanged();
}

void FleetStatusPoller::restart() {
  // Readings of a round in flight carry the old generation and are dropped when they arrive.
  ++generation_;
  // Each row goes back to "no reading", and the list matches the new controllers in size, so
  // status(row) stays in range.
  statuses_.assign(controllers_.size(), std::nullopt);
  // The old sessions go with the last job that uses them, on the worker.
  sessions_.reset();
  // A round in flight is left to finish; its end sees the new generation and starts the next round
  // at once.
  if (polling() && !round_running_) {
    next_round_.stop();
    startRound();
  }
}

void FleetStatusPoller::hold() {
  // Only the first hold starts a round: with two windows shown, holds_ is 2 and one round runs.
  if (++holds_ == 1 && polling() && !round_running_) startRound();
}

void FleetStatusPoller::release() {
  // Only the timer stops: a round in flight runs to its end, which then sees polling() false and
  // arms nothing.
  if (--holds_ == 0) next_round_.stop();
}

void FleetStatusPoller::pause() {
  ++pauses_;
  next_round_.stop();
}

void FleetStatusPoller::resume() {
  if (--pauses_ == 0 && polling() && !round_running_) startRound();
}

void FleetStatusPoller::startRound() {
  // With no controllers no round runs and round_running_ stays false, so the restart after
  // setControllers can start one.
  if (!polling() || round_running_ || controllers_.empty()) return;
  if (!sessions_) {
    sessions_ = std::make_shared<Sessions>();
    sessions_->targets = targets();
    sessions_->timeout_factor = timeout_factor_;
    // One empty slot per controller, filled by that controller's first reading.
    sessions_->sessions.resize(sessions_->targets.size());
  }
  round_running_ = true;
  auto back = worker_->handback(this);
  worker_->run(
      back,
      [sessions = sessions_, back, generation = generation_, this] {
        kalvort::app::LowerThreadPriority();
        kalvort::fleet::FleetRun run(sessions->targets, kJobs);
        run.Run(
            [&](kalvort::fleet::ControllerRun &controller) {
              kalvort::app::LowerThreadPriority();
              const size_t i = controller.Index();
              ControllerStatus status;
              std::string error;
              // A session that could not be made is tried again next round; until then the row's
              // device text carries the error.
              if (!sessions->sessions[i])
                sessions->sessions[i] = DeviceSession::Create(controller.Target(), sessions->timeout_factor, error);
              if (sessions->sessions[i])
                status = kalvort::fleet::ReadStatus(*sessions->sessions[i]);
              else
                status.texts.device = error;
              // `this` is reached only while the poller (the hand-back's context) is there.
              back->post([this, generation, i, status] {
                // A reading from before a restart, or for a row no longer listed, is dropped.
                if (generation != generation_ || i >= statuses_.size()) return;
                statuses_[i] = status;
                emit statusRead(static_cast<int>(i));
              });
              // An empty outcome: a status round writes nothing.
              return kalvort::fleet::ControllerOutcome{};
            },
            {});
      },
      [this, generation = generation_] {
        // Runs on the window's thread once the whole job has returned.
        round_running_ = false;
        emit roundFinished();
        if (!polling()) return;
        // Controllers or module changed meanwhile: their first readings are due now.
        if (generation != generation_)
          startRound();
        else
          next_round_.start();
      });
}

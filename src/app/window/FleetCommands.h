#pragma once
// FleetCommands: "Устройства в сети" and "Записать на несколько устройств…" in "Модуль памяти".
// It owns the status poller the two windows share (with its worker, which also runs the writes)
// and the two windows; the known controllers are the window's list of network devices.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/DeviceTypes.h"
#include "project/Settings.h"

class FleetStatusPoller;
class FleetStatusWindow;
class FleetWriteDialog;
class ProjectDocument;
class QWidget;
class UserDialogs;

class FleetCommands : public QObject {
  Q_OBJECT

 public:
  FleetCommands(ProjectDocument &document, UserDialogs &dialogs, QWidget &window,
                std::function<const std::vector<kalvort::TNetDevice> &()> netDevices, QObject *parent = nullptr);
  ~FleetCommands() override;

  void setHistorySettings(const kalvort::HistorySettings &settings) { history_settings_ = settings; }
  FleetStatusPoller &poller() const { return *poller_; }
  // Null before first opened (the write dialog: also once closed).
  FleetStatusWindow *statusForm() const;
  FleetWriteDialog *writeForm() const;

 public slots:
  // "Устройства в сети".
  void showStatus();
  // "Записать на несколько устройств…".
  void writeToMany();
  // The window's list of network devices changed: the poller takes it afresh, unless a write runs.
  void takeControllers();
  // The project may have changed: the windows' free space follows it.
  void followProject();

 private:

  ProjectDocument &document_;
  UserDialogs &dialogs_;
  QWidget &window_;
  std::function<const std::vector<kalvort::TNetDevice> &()> net_devices_;
  kalvort::HistorySettings history_settings_;
  std::unique_ptr<FleetStatusPoller> poller_;
  QPointer<FleetStatusWindow> status_form_;
  QPointer<FleetWriteDialog> write_form_;
  uint64_t followed_revision_ = 0;  // the project's revision the windows show
};

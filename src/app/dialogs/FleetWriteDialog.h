#pragma once
// FleetWriteDialog, "Запись на несколько устройств": the known controllers with their live status
// and a check box each, the module to write (СМП / ВМП), "Начать" and "Отмена". "Начать" asks,
// converts a copy of the project once on the poller's worker (the window's project stays as it
// is; a program that does not convert stops everything before any controller is touched), then
// writes it to every checked controller side by side through FleetRun, showing each one's
// progress and result as they come and the summary when all are done. "Отмена" cancels every
// controller's chain; "Отменить запись на этом устройстве" in a row's context menu cancels that
// controller's only. The status poll pauses while a write runs.
//
// The dialog is not modal and deletes itself when closed; closed while a write runs, it cancels
// the write, hides, and goes when the run has returned (the window's thread never waits for it).

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

#include "fleet/ControllerCommands.h"
#include "project/Project.h"

class FleetStatusModel;
class QAction;
class FleetStatusPoller;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class UserDialogs;

// What a write takes from the window when it starts.
struct FleetWriteSetup {
  // The window's project as it is now, for the space each module keeps after the write.
  std::function<const kalvort::TDevCatalog &()> programs;
  // A copy of the project as it is now, with binaries and texts of its own (the window may change
  // the project's own in place while the write reads the copy).
  std::function<std::shared_ptr<kalvort::Project>()> copy_project;
  // The time-out factor and the module history's settings.
  std::function<kalvort::fleet::ControllerSettings()> settings;
  // The project's file, named in the modules' logs; empty when the project is not a saved file.
  std::function<std::string()> file_name;
};

class FleetWriteDialog : public QDialog {
  Q_OBJECT

 public:
  FleetWriteDialog(FleetStatusPoller &poller, UserDialogs &dialogs, FleetWriteSetup setup, QWidget *parent = nullptr);
  ~FleetWriteDialog() override;

  FleetStatusModel &model() const { return *model_; }
  bool running() const { return run_ != nullptr; }
  // The last write's summary line (empty before the first write ends).
  QString summary() const;

 public slots:
  void start();
  void cancel();
  // Cancels the write on the controller of model row `row` only; the others go on.
  void cancelController(size_t row);
  // The window's project changed: the free space follows it (after a write that runs).
  void projectChanged();

 signals:
  // A write ended (every controller has its outcome, or the conversion refused the project).
  void runFinished();

 protected:
  void done(int result) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  struct Run;
  void runOnWorker(std::shared_ptr<Run> run);
  void refreshProgress(const std::shared_ptr<Run> &run);
  void finish(Run &run);
  void updateButtons();

  FleetStatusPoller &poller_;
  UserDialogs &dialogs_;
  FleetWriteSetup setup_;
  FleetStatusModel *model_ = nullptr;
  bool project_changed_while_running_ = false;
  std::shared_ptr<Run> run_;
  // When the table last took the controllers' progress; at most one refresh per kRefreshMs.
  static constexpr qint64 kRefreshMs = 100;
  QElapsedTimer refreshed_;
  bool holding_ = false;
  bool closing_ = false;

  QTableView *table_ = nullptr;
  QRadioButton *smp_ = nullptr;
  QRadioButton *wmp_ = nullptr;
  QPushButton *start_ = nullptr;
  QPushButton *cancel_ = nullptr;
  QPushButton *close_ = nullptr;
  QAction *cancel_row_ = nullptr;  // the table's context menu
  QLineEdit *summary_ = nullptr;
};

#pragma once
// FleetStatusWindow, "Устройства в сети": the status of every known controller at once, refreshed
// by the poller every two seconds while the window is shown. Not modal; the module whose status is
// shown (СМП / ВМП) is the poller's, shared with the write to many controllers.

#include <QWidget>

namespace kalvort {
class TDevCatalog;
}
class FleetStatusModel;
class FleetStatusPoller;
class QComboBox;
class QLabel;
class QTableView;

class FleetStatusWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FleetStatusWindow(FleetStatusPoller &poller, QWidget *parent = nullptr);
  ~FleetStatusWindow() override;

  FleetStatusModel &model() const { return *model_; }
  // The project, for the space each module has left after a write.
  void setProject(const kalvort::TDevCatalog &programs);

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  FleetStatusPoller &poller_;
  FleetStatusModel *model_ = nullptr;
  QTableView *table_ = nullptr;
  QComboBox *module_ = nullptr;
  QLabel *empty_ = nullptr;
  bool holding_ = false;
};

#pragma once
// FleetStatusModel: the known controllers as a table -- name, address, the device's words, the
// module and the space the project leaves on it -- fed by a FleetStatusPoller. For the write to
// many controllers it adds a check box per controller (the ones written) and, while a write runs
// and after it, each controller's progress and result.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "fleet/FleetRun.h"

class FleetStatusPoller;

class FleetStatusModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Name, Address, Device, Module, Free, Progress, Result };
  // The progress of a row, 0..100, or -1 when it has none to show.
  static constexpr int ProgressRole = Qt::UserRole;

  // `forWriting`: check boxes and the Progress and Result columns.
  FleetStatusModel(FleetStatusPoller &poller, bool forWriting, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

  // The project's bytes: the free space shown is the module's size less these.
  void setProjectBytes(int64_t bytes);
  // The rows checked, in order.
  std::vector<size_t> checkedRows() const;
  void setChecked(size_t row, bool checked);

  // ---- A write ----
  // `rows` are written: their progress and results start afresh, the others' are cleared. The
  // check boxes are fixed until endRun().
  void beginRun(const std::vector<size_t> &rows);
  // Rows' progress (-1: waiting) and their steps in the user's words, taken in one go (one change
  // for the view); a row that has its outcome keeps it.
  struct RunProgress {
    size_t row;
    int percent;
    QString step;
  };
  void setRunProgress(const std::vector<RunProgress> &progress);
  void setOutcome(size_t row, const kalvort::fleet::ControllerOutcome &outcome);
  void endRun();
  bool running() const { return running_; }
  QString resultText(size_t row) const { return rows_[row].result; }
  // Column widths that fit the usual texts (a view that sizes its columns to their contents
  // measures every row at every change: too slow for tens of controllers reporting at once).
  static int preferredWidth(int column);
  int progress(size_t row) const { return rows_[row].progress; }

 private:
  struct Row {
    bool checked = true;
    int progress = -1;
    QString result;
    bool done = false;
    bool failed = false;
  };
  QString statusText(size_t row, int column) const;
  // The module's size less the project's bytes (negative: the project does not fit).
  int64_t freeAfterWrite(const kalvort::fleet::ControllerStatus &status) const;
  bool lacksSpace(size_t row) const;
  void rowsChanged(int first, int last, int firstColumn, int lastColumn);

  FleetStatusPoller &poller_;
  bool for_writing_;
  bool running_ = false;
  int64_t project_bytes_ = 0;
  std::vector<Row> rows_;
};

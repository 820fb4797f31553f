#pragma once
// FleetStatusModel: the known controllers as a table -- name, address, the device's words, the
// module and the space the project leaves on it -- fed by a FleetStatusPoller. For the write to
// many controllers it adds a check box per controller (the ones written; until the user sets one,
// ticked when its controller answers with a module) and, while a write runs and after it, each
// controller's progress and result.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "device/DevCatalog.h"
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

  // The project to be written: the free space shown is what a module keeps once the project is
  // written to it, its catalog area and each program's pages counted as the write lays them out.
  void setProject(const kalvort::TDevCatalog &programs);
  // The rows checked, in order.
  std::vector<size_t> checkedRows() const;
  // The user's choice: the row keeps it from then on.
  void setChecked(size_t row, bool checked);
  // The row is part of the write that runs and has no outcome yet.
  bool rowWriting(size_t row) const;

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
    bool checked = false;
    bool checked_by_user = false;
    bool in_run = false;
    int progress = -1;
    QString result;
    bool done = false;
    bool failed = false;
  };
  QString statusText(size_t row, int column) const;
  // The bytes the module keeps once the project is written (negative: the project does not fit);
  // none while the module's geometry is not known.
  std::optional<int64_t> freeAfterWrite(const kalvort::fleet::ControllerStatus &status) const;
  // Until the user sets it, a row is checked when its controller answers and has a module.
  void checkByStatus(size_t row);
  bool lacksSpace(size_t row) const;
  void rowsChanged(int first, int last, int firstColumn, int lastColumn);

  FleetStatusPoller &poller_;
  bool for_writing_;
  bool running_ = false;
  std::unique_ptr<kalvort::TDevCatalog> project_;
  // The project's last page by the page size of a module kind, worked out when first needed.
  mutable std::map<int, int> last_pages_;
  std::vector<Row> rows_;
};

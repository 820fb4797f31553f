/*
 * A table model of the controllers the poller knows, either status-only or, with forWriting, with
 * a checkbox on Name and progress and result columns for a write. The text columns are read from
 * the poller's latest status on each data call; rows_ holds only the check, progress and result.
 * Free space after writing comes from a private copy of the catalog via ProjectLastPage, cached
 * per page size until setProject. A write runs as beginRun, then setRunProgress and setOutcome per
 * row, then endRun. While it runs, checks are frozen and not recomputed from status.
 */
#include "window/FleetStatusModel.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

#include "fleet/ControllerList.h"
#include "window/FleetStatusPoller.h"
#include "workflow/ProjectTransfer.h"
#include "workflow/DeviceStatus.h"

FleetStatusModel::FleetStatusModel(FleetStatusPoller &poller, bool forWriting, QObject *parent)
    : QAbstractTableModel(parent),
      poller_(poller),
      for_writing_(forWriting),
      project_(std::make_unique<kalvort::TDevCatalog>()),
      rows_(poller.controllers().size()) {
  for (size_t row = 0; row < rows_.size(); ++row) checkByStatus(row);
  connect(&poller_, &FleetStatusPoller::controllersChanged, this, [this] {
    beginResetModel();
    // A new controller list drops every row's state, including the user's own checks.
    rows_.assign(poller_.controllers().size(), Row{});
    for (size_t row = 0; row < rows_.size(); ++row) checkByStatus(row);
    endResetModel();
  });
  connect(&poller_, &FleetStatusPoller::statusRead, this, [this](int row) {
    const bool was = rows_[static_cast<size_t>(row)].checked;
    checkByStatus(static_cast<size_t>(row));
    // If the check flipped, the repaint starts at Name, where the checkbox is; otherwise it starts
    // at Device. Both end at Free.
    rowsChanged(row, row, was != rows_[static_cast<size_t>(row)].checked ? Name : Device, Free);
  });
}

void FleetStatusModel::checkByStatus(size_t row) {
  Row &r = rows_[row];
  // Auto-checks only in write mode, outside a run, and on rows the user never touched, so a user's
  // choice always wins over status.
  if (!for_writing_ || running_ || r.checked_by_user) return;
  const auto &status = poller_.status(row);
  r.checked = status && status->texts.connected && status->snapshot.state.MP_connected;
}

int FleetStatusModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FleetStatusModel::columnCount(const QModelIndex &parent) const {
  if (parent.isValid()) return 0;
  return for_writing_ ? Result + 1 : Free + 1;
}

QString FleetStatusModel::statusText(size_t row, int column) const {
  const FleetController &controller = poller_.controllers()[row];
  switch (column) {
    case Name: return controller.name;
    case Address: return QString::fromStdString(kalvort::fleet::ControllerLabel(controller.target));
    default: break;
  }
  const auto &status = poller_.status(row);
  // Before the first status arrives, only Device shows text ("опрос…"); the other columns stay
  // blank.
  if (!status) return column == Device ? QStringLiteral("опрос…") : QString();
  const kalvort::workflow::StatusTexts &texts = status->texts;
  if (column == Device) return QString::fromStdString(texts.device);
  // A controller that is not connected shows nothing past Device. One without a module shows
  // kNoModule under Module and leaves Free blank.
  if (!texts.connected) return {};
  const kalvort::TDeviceState &state = status->snapshot.state;
  if (column == Module)
    return state.MP_connected ? QString::fromStdString(texts.module).trimmed()
                              : QString::fromUtf8(kalvort::workflow::kNoModule);
  if (!state.MP_connected) return {};
  const std::optional<int64_t> free = freeAfterWrite(*status);
  if (!free) return {};
  // A negative value means the project would not fit.
  return *free < 0 ? QStringLiteral("не хватает места") : QStringLiteral("%1 байт").arg(*free);
}

std::optional<int64_t> FleetStatusModel::freeAfterWrite(const kalvort::fleet::ControllerStatus &status) const {
  const kalvort::TDeviceState &state = status.snapshot.state;
  // Without a reported page size and page count, free space is unknown and the cell stays blank.
  if (state.MP_page_size <= 0 || state.MP_page_all <= 0) return std::nullopt;
  auto last = last_pages_.find(state.MP_page_size);
  // The last page is computed once per page size, so controllers sharing a page size reuse it.
  if (last == last_pages_.end())
    last = last_pages_.emplace(state.MP_page_size, kalvort::ProjectLastPage(*project_, state.MP_page_size)).first;
  // For example, with 64 pages of 256 bytes and a last page of 9, the result is (64-1-9)*256 =
  // 13824. With a last page of 70 it is (63-70)*256 = -1792, which shows as "не хватает места".
  return (int64_t{state.MP_page_all} - 1 - last->second) * state.MP_page_size;
}

bool FleetStatusModel::lacksSpace(size_t row) const {
  const auto &status = poller_.status(row);
  if (!status || !status->texts.connected || !status->snapshot.state.MP_connected) return false;
  const std::optional<int64_t> free = freeAfterWrite(*status);
  return free && *free < 0;
}

QVariant FleetStatusModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const size_t row = static_cast<size_t>(index.row());
  const Row &r = rows_[row];
  const int column = index.column();
  // The checkbox exists only in write mode and only on Name.
  if (role == Qt::CheckStateRole && for_writing_ && column == Name) return r.checked ? Qt::Checked : Qt::Unchecked;
  if (role == ProgressRole && column == Progress) return r.progress;
  // Failed results and a Free cell lacking space both use the same dark red.
  if (role == Qt::ForegroundRole && column == Result && r.failed) return QBrush(QColor(0xB0, 0x00, 0x20));
  if (role == Qt::ForegroundRole && column == Free && lacksSpace(row))
    return QBrush(QColor(0xB0, 0x00, 0x20));
  // A tooltip shows the same text as the cell.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // A progress of -1 shows no percentage.
  if (column == Progress) return r.progress >= 0 ? QStringLiteral("%1%").arg(r.progress) : QString();
  if (column == Result) return r.result;
  return statusText(row, column);
}

QVariant FleetStatusModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char *const kTitles[] = {"Устройство", "Адрес", "Состояние", "Модуль", "Свободно после записи",
                                        "Ход записи", "Результат"};
  return section >= 0 && section <= Result ? QString::fromUtf8(kTitles[section]) : QVariant();
}

Qt::ItemFlags FleetStatusModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Checking is possible only outside a run; setData goes through flags, so it refuses changes
  // during a run as well.
  if (for_writing_ && index.column() == Name && !running_) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool FleetStatusModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) return false;
  // setChecked marks the row as the user's choice, so later statuses leave it alone.
  setChecked(static_cast<size_t>(index.row()), value.toInt() == Qt::Checked);
  return true;
}

void FleetStatusModel::setProject(const kalvort::TDevCatalog &programs) {
  project_->CopyCatalogFrom(programs);
  // Cached last pages were computed from the old catalog and must not outlive it.
  last_pages_.clear();
  if (!rows_.empty()) rowsChanged(0, static_cast<int>(rows_.size()) - 1, Free, Free);
}

std::vector<size_t> FleetStatusModel::checkedRows() const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].checked) rows.push_back(i);
  return rows;
}

void FleetStatusModel::setChecked(size_t row, bool checked) {
  rows_[row].checked = checked;
  rows_[row].checked_by_user = true;
  rowsChanged(static_cast<int>(row), static_cast<int>(row), Name, Name);
}

void FleetStatusModel::beginRun(const std::vector<size_t> &rows) {
  running_ = true;
  for (Row &r : rows_) {
    // Every row keeps its check and loses its progress, result, done and failed state. Only the
    // rows given are marked as waiting and in the run.
    const Row before = r;
    r = Row{};
    r.checked = before.checked;
    r.checked_by_user = before.checked_by_user;
  }
  for (size_t row : rows) {
    rows_[row].result = QStringLiteral("ожидание");
    rows_[row].in_run = true;
  }
  if (!rows_.empty()) rowsChanged(0, static_cast<int>(rows_.size()) - 1, Name, columnCount() - 1);
}

bool FleetStatusModel::rowWriting(size_t row) const {
  return running_ && row < rows_.size() && rows_[row].in_run && !rows_[row].done;
}

void FleetStatusModel::setRunProgress(const std::vector<RunProgress> &progress) {
  int first = static_cast<int>(rows_.size()), last = -1;
  for (const RunProgress &p : progress) {
    Row &r = rows_[p.row];
    // Finished rows are skipped, as are rows whose percentage is unchanged with no new step. An
    // empty step keeps the result text shown.
    if (r.done || (r.progress == p.percent && (p.step.isEmpty() || r.result == p.step))) continue;
    r.progress = p.percent;
    if (!p.step.isEmpty()) r.result = p.step;
    // All changed rows are joined into one dataChanged span from the lowest to the highest, so
    // unchanged rows in between are repainted too.
    first = std::min(first, static_cast<int>(p.row));
    last = std::max(last, static_cast<int>(p.row));
  }
  if (last >= 0) rowsChanged(first, last, Progress, Result);
}

int FleetStatusModel::preferredWidth(int column) {
  static const int kWidths[] = {140, 100, 170, 130, 160, 100, 200};
  // Unknown columns get 100.
  return column >= 0 && column <= Result ? kWidths[column] : 100;
}

void FleetStatusModel::setOutcome(size_t row, const kalvort::fleet::ControllerOutcome &outcome) {
  Row &r = rows_[row];
  r.done = true;
  r.failed = !outcome.ok;
  // A controller that failed before any of the write was done shows no bar; one stopped midway
  // keeps the bar where it stopped.
  if (outcome.ok) r.progress = 100;
  else if (r.progress <= 0) r.progress = -1;
  r.result = QString::fromStdString(outcome.text);
  rowsChanged(static_cast<int>(row), static_cast<int>(row), Progress, Result);
}

void FleetStatusModel::endRun() {
  running_ = false;
  // Only Name is repainted, because the end of the run makes its checkbox editable again.
  if (!rows_.empty()) rowsChanged(0, static_cast<int>(rows_.size()) - 1, Name, Name);
}

void FleetStatusModel::rowsChanged(int first, int last, int firstColumn, int lastColumn) {
  // Clamped for the status-only form, which has no Progress or Result. For example,
  // setRunProgress's Progress..Result becomes Progress..Free, which is empty, and the call returns
  // without emitting.
  if (lastColumn >= columnCount()) lastColumn = columnCount() - 1;
  if (firstColumn > lastColumn) return;
  emit dataChanged(index(first, firstColumn), index(last, lastColumn));
}

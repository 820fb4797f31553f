/*
 * Lists a device's module history, newest entry first, and acts on the backup copy of the selected
 * entry. load reads the store on a background worker, which reverses the entries, checks whether
 * each backup still exists as a regular file and formats every row; fill then moves the results in
 * on the window's thread. entries_, present_ and the model's rows share one index, so a selected
 * row number indexes all three. Opening and writing are enabled only while the selected entry's
 * copy exists; the folder button follows whether the history folder exists.
 */
#include "dialogs/ModuleHistoryDialog.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "base/RussianCount.h"
#include "support/BackgroundWorker.h"
#include "support/UserDialogs.h"

using kalvort::history::HistoryEntry;

namespace {

// kColumns sizes Row and the header table; it has to match the number of Column values.
constexpr int kColumns = 6;
// Each value is the column's index in the model.
enum Column { kTime, kCommand, kPrograms, kBytes, kResult, kCopy };
// A cell shows at most this many characters: a module name or path made long on purpose must not
// cost the table its speed.
constexpr int kMaxCellText = 200;

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(text);
  return button;
}

// A 250-character cell becomes its first 200 characters followed by one ellipsis, 201 in all;
// shorter text is left as it is.
QString capped(QString cell) {
  if (cell.size() > kMaxCellText) cell = cell.left(kMaxCellText) + QStringLiteral("…");
  return cell;
}

// A negative count is shown as a dash instead of a number.
QString countText(int64_t n) { return n < 0 ? QStringLiteral("—") : QString::number(n); }

}  // namespace

// The rows as the worker made them; the window's thread only swaps them in.
class ModuleHistoryModel : public QAbstractTableModel {
 public:
  using Row = std::array<QString, kColumns>;
  using QAbstractTableModel::QAbstractTableModel;

  // A full reset makes the view drop its old rows and selection before the new ones arrive.
  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  int rowCount(const QModelIndex &parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
    if (role == Qt::DisplayRole) return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    // Only the two count columns are right-aligned, so their digits line up.
    if (role == Qt::TextAlignmentRole && (index.column() == kPrograms || index.column() == kBytes))
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char *const kHeaders[kColumns] = {"Время", "Команда", "Программ", "Байт", "Результат", "Копия"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
    return QString::fromUtf8(kHeaders[section]);
  }

 private:
  std::vector<Row> rows_;
};

// Filled on the worker and moved into the dialog by fill; entries, present and rows are built in
// one loop, so they have the same length and order.
struct ModuleHistoryDialog::Read {
  std::vector<HistoryEntry> entries;
  std::vector<bool> present;
  std::vector<ModuleHistoryModel::Row> rows;
  std::string error;
};

ModuleHistoryDialog::ModuleHistoryDialog(UserDialogs &dialogs, QWidget *parent)
    : QDialog(parent), openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }), dialogs_(dialogs),
      worker_(std::make_unique<kalvort::app::BackgroundWorker>()) {
  setObjectName(QStringLiteral("ModuleHistoryForm"));
  setWindowTitle(QStringLiteral("История МП"));
  setAccessibleName(windowTitle());
  summary_label_ = new QLabel(this);
  summary_label_->setObjectName(QStringLiteral("SummaryLabel"));
  summary_label_->setAccessibleName(QStringLiteral("Записей"));
  summary_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  model_ = new ModuleHistoryModel(this);
  grid_ = new QTableView(this);
  grid_->setModel(model_);
  grid_->setObjectName(QStringLiteral("HistoryGrid"));
  grid_->setAccessibleName(QStringLiteral("История МП"));
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setWordWrap(false);
  grid_->horizontalHeader()->setStretchLastSection(true);
  // Widths from the first rows only: the rest of a long log is never measured.
  grid_->horizontalHeader()->setResizeContentsPrecision(100);
  // Whether the copy buttons are enabled depends on the selected row, so they are updated on every
  // selection change.
  connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ModuleHistoryDialog::updateButtons);

  open_button_ = makeButton(this, "OpenCopyButton", QStringLiteral("Открыть как проект"));
  write_button_ = makeButton(this, "WriteCopyButton", QStringLiteral("Записать в МП"));
  folder_button_ = makeButton(this, "ShowFolderButton", QStringLiteral("Показать папку"));
  connect(open_button_, &QPushButton::clicked, this, [this] {
    const QString copy = selectedCopy();
    if (copy.isEmpty()) return;
    hide();
    // The signal is sent on a later turn of the event loop, after the click has been handled and
    // the dialog is hidden.
    QTimer::singleShot(0, this, [this, copy] { emit openAsProjectRequested(copy); });
  });
  connect(write_button_, &QPushButton::clicked, this, [this] {
    if (selectedCopy().isEmpty()) return;
    // The dialog stays up while the question is asked: "Нет" returns to it.
    const HistoryEntry entry = entries_[static_cast<size_t>(selectedRow())];
    QTimer::singleShot(0, this, [this, entry] { emit writeToModuleRequested(entry); });
  });
  connect(folder_button_, &QPushButton::clicked, this, &ModuleHistoryDialog::showFolder);
  auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  close->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
  close->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Закрыть"));
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(open_button_);
  buttons->addWidget(write_button_);
  buttons->addWidget(folder_button_);
  buttons->addStretch();
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(summary_label_);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
  resize(820, 400);
  updateButtons();
}

ModuleHistoryDialog::~ModuleHistoryDialog() = default;

void ModuleHistoryDialog::load(const std::filesystem::path &root, const std::string &device, const QString &deviceName) {
  // The store is captured by value for the worker, while the folder is taken here on the window's
  // thread for the folder button.
  const kalvort::history::HistoryStore store(root, device);
  folder_ = store.Folder();
  setWindowTitle(QStringLiteral("История МП — ") + deviceName);
  setAccessibleName(windowTitle());
  worker_->run<Read>(
      this,
      [store] {
        Read read;
        store.Read(read.entries, read.error);
        // The entries are reversed, so the last one read becomes the first row.
        std::reverse(read.entries.begin(), read.entries.end());
        for (const HistoryEntry &e : read.entries) {
          // With an error code the check never throws, and symlink_status means a link to a file
          // does not count as a present copy.
          std::error_code ec;
          const bool present =
              !e.backup.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(e.backup, ec));
          read.present.push_back(present);
          read.rows.push_back({capped(TimeText(e.time)), capped(CommandText(e.command)), countText(e.programs),
                               countText(e.bytes), capped(ResultText(e.result)), CopyText(e, present)});
        }
        return read;
      },
      [this](Read &read) { fill(read); });
}

void ModuleHistoryDialog::fill(Read &read) {
  entries_ = std::move(read.entries);
  present_ = std::move(read.present);
  model_->setRows(std::move(read.rows));
  // Columns are measured only after the new rows are in.
  grid_->resizeColumnsToContents();
  // A read error replaces the count in the summary line.
  summary_label_->setText(read.error.empty() ? QStringLiteral("Записей: %1").arg(entries_.size())
                                             : QString::fromStdString(read.error));
  // The newest entry is selected, which enables its copy buttons when its copy is present.
  if (!entries_.empty()) grid_->selectRow(0);
  updateButtons();
  emit loaded();
}

int ModuleHistoryDialog::selectedRow() const {
  const QModelIndexList rows = grid_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

QString ModuleHistoryDialog::selectedCopy() const {
  const int row = selectedRow();
  // Gives an empty string when nothing is selected, when the row lies outside the entries, or when
  // the copy is gone.
  if (row < 0 || static_cast<size_t>(row) >= entries_.size() || !present_[static_cast<size_t>(row)]) return {};
  return QString::fromStdString(entries_[static_cast<size_t>(row)].backup);
}

void ModuleHistoryDialog::updateButtons() {
  const bool copy = !selectedCopy().isEmpty();
  open_button_->setEnabled(copy);
  write_button_->setEnabled(copy);
  std::error_code ec;
  // Checked each time the buttons update, so the folder button follows the folder as it is now.
  folder_button_->setEnabled(!folder_.empty() && std::filesystem::is_directory(folder_, ec));
}

void ModuleHistoryDialog::showFolder() {
  const QString folder = QString::fromStdString(folder_.string());
  // openUrl fails when no handler opens the folder; the path is then shown in a message instead.
  if (openUrl(QUrl::fromLocalFile(folder))) return;
  // No file manager: the path, to be copied from the message.
  dialogs_.inform(this, QStringLiteral("История МП"),
                  QStringLiteral("Не удалось открыть папку. Копии МП хранятся в папке:\n") + folder);
}

// The cases: no backup gives "нет", a backup that has gone gives "удалена", a ".bin" file is an
// image shown with its size, and any other backup gives its program count in the matching noun
// form, so 3 programs and 1024 bytes read "3 программы, 1024 байт".
QString ModuleHistoryDialog::CopyText(const HistoryEntry &entry, bool present) {
  if (entry.backup.empty()) return QStringLiteral("нет");
  if (!present) return QStringLiteral("удалена");
  const QString bytes = QStringLiteral("%1 байт").arg(entry.backup_bytes);
  if (std::filesystem::path(entry.backup).extension() == ".bin") return QStringLiteral("образ, ") + bytes;
  static const char *const kPrograms[] = {"программа", "программы", "программ"};
  return QStringLiteral("%1 %2, ").arg(entry.backup_programs).arg(QString::fromUtf8(
             kPrograms[kalvort::RussianCountForm(entry.backup_programs)])) +
         bytes;
}

QString ModuleHistoryDialog::CommandText(const std::string &command) {
  if (command == "write-project") return QStringLiteral("Записать в МП");
  if (command == "write-image") return QStringLiteral("Записать образ на МП");
  if (command == "erase") return QStringLiteral("Быстрая очистка МП");
  if (command == "erase-full") return QStringLiteral("Полная очистка МП");
  if (command == "test") return QStringLiteral("Быстрая проверка МП");
  if (command == "test-full") return QStringLiteral("Полная проверка МП");
  if (command == "restore") return QStringLiteral("Восстановление из истории");
  // A command without a text of its own is shown as stored.
  return QString::fromStdString(command);
}

QString ModuleHistoryDialog::ResultText(const std::string &result) {
  if (result == kalvort::history::kResultDone) return QStringLiteral("выполнено");
  if (result == kalvort::history::kResultFailed) return QStringLiteral("ошибка");
  if (result == kalvort::history::kResultCancelled) return QStringLiteral("отменено");
  // Any other result is shown as stored.
  return QString::fromStdString(result);
}

// The stored time is parsed as ISO and shown in local time; text that does not parse is shown
// unchanged.
QString ModuleHistoryDialog::TimeText(const std::string &utc) {
  QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
  if (!t.isValid()) return QString::fromStdString(utc);
  return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

#include "dialogs/ModuleHistoryDialog.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "support/BackgroundWorker.h"

using kalvort::history::HistoryEntry;

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(text);
  return button;
}

}  // namespace

ModuleHistoryDialog::ModuleHistoryDialog(QWidget *parent)
    : QDialog(parent), openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      worker_(std::make_unique<kalvort::app::BackgroundWorker>()) {
  setObjectName(QStringLiteral("ModuleHistoryForm"));
  setWindowTitle(QStringLiteral("История МП"));
  setAccessibleName(windowTitle());
  summary_label_ = new QLabel(this);
  summary_label_->setObjectName(QStringLiteral("SummaryLabel"));
  summary_label_->setAccessibleName(QStringLiteral("Записей"));
  grid_ = new QTableWidget(0, 5, this);
  grid_->setObjectName(QStringLiteral("HistoryGrid"));
  grid_->setAccessibleName(QStringLiteral("История МП"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Команда"), QStringLiteral("Программ"),
                                    QStringLiteral("Байт"), QStringLiteral("Результат")});
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->horizontalHeader()->setStretchLastSection(true);
  connect(grid_, &QTableWidget::itemSelectionChanged, this, &ModuleHistoryDialog::updateButtons);

  open_button_ = makeButton(this, "OpenCopyButton", QStringLiteral("Открыть как проект"));
  write_button_ = makeButton(this, "WriteCopyButton", QStringLiteral("Записать в МП"));
  folder_button_ = makeButton(this, "ShowFolderButton", QStringLiteral("Показать папку"));
  connect(open_button_, &QPushButton::clicked, this,
          [this] { requestWithCopy(&ModuleHistoryDialog::openAsProjectRequested); });
  connect(write_button_, &QPushButton::clicked, this,
          [this] { requestWithCopy(&ModuleHistoryDialog::writeToModuleRequested); });
  connect(folder_button_, &QPushButton::clicked, this,
          [this] { openUrl(QUrl::fromLocalFile(QString::fromStdString(folder_.string()))); });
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
  resize(720, 400);
  updateButtons();
}

ModuleHistoryDialog::~ModuleHistoryDialog() = default;

void ModuleHistoryDialog::load(const std::filesystem::path &root, const std::string &device) {
  const kalvort::history::HistoryStore store(root, device);
  folder_ = store.Folder();
  worker_->run<Read>(
      this,
      [store] {
        Read read;
        store.Read(read.entries, read.error);
        std::reverse(read.entries.begin(), read.entries.end());
        for (const HistoryEntry &e : read.entries) {
          std::error_code ec;
          read.present.push_back(!e.backup.empty() && std::filesystem::is_regular_file(e.backup, ec));
        }
        return read;
      },
      [this](Read &read) { fill(read); });
}

void ModuleHistoryDialog::fill(Read &read) {
  entries_ = std::move(read.entries);
  present_ = std::move(read.present);
  grid_->clearContents();
  grid_->setRowCount(static_cast<int>(entries_.size()));
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const HistoryEntry &e = entries_[static_cast<size_t>(row)];
    const auto number = [](int64_t n) {
      auto *item = new QTableWidgetItem(QString::number(n));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return item;
    };
    grid_->setItem(row, 0, new QTableWidgetItem(TimeText(e.time)));
    grid_->setItem(row, 1, new QTableWidgetItem(CommandText(e.command)));
    grid_->setItem(row, 2, number(e.programs));
    grid_->setItem(row, 3, number(e.bytes));
    grid_->setItem(row, 4, new QTableWidgetItem(ResultText(e.result)));
  }
  grid_->resizeColumnsToContents();
  summary_label_->setText(read.error.empty() ? QStringLiteral("Записей: %1").arg(entries_.size())
                                             : QString::fromStdString(read.error));
  if (!entries_.empty()) grid_->selectRow(0);
  updateButtons();
  emit loaded();
}

QString ModuleHistoryDialog::selectedCopy() const {
  const QList<QTableWidgetItem *> selected = grid_->selectedItems();
  if (selected.isEmpty()) return {};
  const size_t row = static_cast<size_t>(selected.front()->row());
  if (row >= entries_.size() || !present_[row]) return {};
  return QString::fromStdString(entries_[row].backup);
}

void ModuleHistoryDialog::updateButtons() {
  const bool copy = !selectedCopy().isEmpty();
  open_button_->setEnabled(copy);
  write_button_->setEnabled(copy);
  std::error_code ec;
  folder_button_->setEnabled(!folder_.empty() && std::filesystem::is_directory(folder_, ec));
}

void ModuleHistoryDialog::requestWithCopy(void (ModuleHistoryDialog::*request)(const QString &)) {
  const QString copy = selectedCopy();
  if (copy.isEmpty()) return;
  hide();
  QTimer::singleShot(0, this, [this, request, copy] { emit(this->*request)(copy); });
}

QString ModuleHistoryDialog::CommandText(const std::string &command) {
  if (command == "write-project") return QStringLiteral("Записать в МП");
  if (command == "write-image") return QStringLiteral("Записать образ на МП");
  if (command == "erase") return QStringLiteral("Быстрая очистка МП");
  if (command == "erase-full") return QStringLiteral("Полная очистка МП");
  if (command == "test") return QStringLiteral("Быстрая проверка МП");
  if (command == "test-full") return QStringLiteral("Полная проверка МП");
  if (command == "restore") return QStringLiteral("Восстановление из истории");
  return QString::fromStdString(command);
}

QString ModuleHistoryDialog::ResultText(const std::string &result) {
  if (result == kalvort::history::kResultDone) return QStringLiteral("выполнено");
  if (result == kalvort::history::kResultFailed) return QStringLiteral("ошибка");
  if (result == kalvort::history::kResultCancelled) return QStringLiteral("отменено");
  return QString::fromStdString(result);
}

QString ModuleHistoryDialog::TimeText(const std::string &utc) {
  QDateTime t = QDateTime::fromString(QString::fromStdString(utc), Qt::ISODate);
  if (!t.isValid()) return QString::fromStdString(utc);
  return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

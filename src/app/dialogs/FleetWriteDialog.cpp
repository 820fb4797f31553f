#include "dialogs/FleetWriteDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "base/RussianCount.h"
#include "fleet/FleetRun.h"
#include "support/BackgroundWorker.h"
#include "support/ThreadPriority.h"
#include "support/UserDialogs.h"
#include "widgets/ProgressBarDelegate.h"
#include "window/FleetStatusModel.h"
#include "window/FleetStatusPoller.h"
#include "workflow/DeviceTarget.h"
#include "workflow/ProjectTransfer.h"
#include "support/HelpTopic.h"

using kalvort::fleet::ControllerOutcome;

namespace {

// "3 устройства", "5 устройств", "21 устройство".
QString countedDevices(size_t count) {
  static const char *const nouns[3] = {"устройство", "устройства", "устройств"};
  const char *noun = nouns[kalvort::RussianCountForm(static_cast<long long>(count))];
  return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(noun));
}

}  // namespace

// One write while it runs: shared by the dialog and the job on the poller's worker, so that the
// dialog may cancel it and let it go at any time.
struct FleetWriteDialog::Run {
  Run(std::vector<kalvort::workflow::DeviceTarget> targets, std::vector<size_t> rows)
      : fleet(std::move(targets), FleetStatusPoller::kJobs),
        rows(std::move(rows)),
        progress(this->rows.size()),
        steps(this->rows.size()) {
    for (auto &p : progress) p = -1;
  }

  kalvort::fleet::FleetRun fleet;
  std::vector<size_t> rows;  // the model's row of each controller of the run
  std::shared_ptr<kalvort::Project> project;
  kalvort::fleet::ControllerSettings settings;
  std::string file;
  std::shared_ptr<kalvort::app::Handback> back;

  // Progress hand-over: the latest of every controller, and whether a post to the dialog is on
  // its way (many controllers report often: the dialog takes them in one go).
  std::vector<std::atomic<int>> progress;
  std::mutex lock;
  std::vector<std::string> steps;  // guarded by lock
  std::atomic<bool> posted{false};

  // Set on the worker before the dialog reads them: the project as converted once the conversion
  // has passed (before any controller reports), the rest in finish().
  kalvort::TransferResult conversion;
  std::shared_ptr<kalvort::TDevCatalog> converted;
  bool converted_shown = false;  // the dialog's: the table took the converted project
  std::vector<ControllerOutcome> outcomes;
};

FleetWriteDialog::FleetWriteDialog(FleetStatusPoller &poller, UserDialogs &dialogs, FleetWriteSetup setup,
                                   QWidget *parent)
    : QDialog(parent), poller_(poller), dialogs_(dialogs), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("FleetWriteDialog"));
  setWindowTitle(QStringLiteral("Запись на несколько устройств"));
  setModal(false);
  resize(1040, 420);

  model_ = new FleetStatusModel(poller_, true, this);
  model_->setProject(setup_.programs());
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("FleetWriteTable"));
  table_->setAccessibleName(QStringLiteral("Устройства"));
  table_->setModel(model_);
  table_->setItemDelegateForColumn(FleetStatusModel::Progress,
                                   new ProgressBarDelegate(FleetStatusModel::ProgressRole, table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A right click selects the row; its menu cancels that controller's write.
  cancel_row_ = new QAction(QStringLiteral("Отменить запись на этом устройстве"), table_);
  cancel_row_->setObjectName(QStringLiteral("FleetCancelRow"));
  table_->addAction(cancel_row_);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(cancel_row_, &QAction::triggered, this, [this] {
    const QModelIndex current = table_->currentIndex();
    if (current.isValid()) cancelController(static_cast<size_t>(current.row()));
  });
  table_->verticalHeader()->hide();
  for (int column = 0; column < model_->columnCount(); ++column)
    table_->horizontalHeader()->resizeSection(column, FleetStatusModel::preferredWidth(column));
  table_->horizontalHeader()->setStretchLastSection(true);

  auto *module = new QGroupBox(QStringLiteral("Модуль"), this);
  module->setAccessibleName(QStringLiteral("Модуль"));
  smp_ = new QRadioButton(QStringLiteral("СМП"), module);
  smp_->setObjectName(QStringLiteral("FleetSmp"));
  smp_->setAccessibleName(QStringLiteral("СМП"));
  wmp_ = new QRadioButton(QStringLiteral("ВМП"), module);
  wmp_->setObjectName(QStringLiteral("FleetWmp"));
  wmp_->setAccessibleName(QStringLiteral("ВМП"));
  (poller_.subtype() == kalvort::dstWMP ? wmp_ : smp_)->setChecked(true);
  auto *moduleRow = new QHBoxLayout(module);
  moduleRow->addWidget(smp_);
  moduleRow->addWidget(wmp_);
  moduleRow->addStretch(1);
  connect(smp_, &QRadioButton::toggled, this, [this](bool on) {
    if (!running()) poller_.setSubtype(on ? kalvort::dstSMP : kalvort::dstWMP);
  });
  connect(&poller_, &FleetStatusPoller::subtypeChanged, this, [this] {
    (poller_.subtype() == kalvort::dstWMP ? wmp_ : smp_)->setChecked(true);
  });

  // A read-only line, not a label: a new text does not lay the dialog out again (with tens of rows
  // that costs the window's thread more than the text is worth).
  summary_ = new QLineEdit(this);
  summary_->setObjectName(QStringLiteral("FleetSummary"));
  summary_->setAccessibleName(QStringLiteral("Итог"));
  summary_->setReadOnly(true);
  summary_->setFrame(false);
  summary_->setFocusPolicy(Qt::NoFocus);
  QPalette plain = summary_->palette();
  plain.setColor(QPalette::Base, Qt::transparent);
  summary_->setPalette(plain);

  auto *buttons = new QDialogButtonBox(this);
  start_ = buttons->addButton(QStringLiteral("Начать"), QDialogButtonBox::ActionRole);
  start_->setObjectName(QStringLiteral("FleetStart"));
  start_->setAccessibleName(QStringLiteral("Начать"));
  cancel_ = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::ActionRole);
  cancel_->setObjectName(QStringLiteral("FleetCancel"));
  cancel_->setAccessibleName(QStringLiteral("Отмена"));
  close_ = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
  close_->setObjectName(QStringLiteral("FleetClose"));
  close_->setAccessibleName(QStringLiteral("Закрыть"));
  // Return starts (the question that follows defaults to "Нет").
  start_->setDefault(true);
  connect(start_, &QPushButton::clicked, this, &FleetWriteDialog::start);
  connect(cancel_, &QPushButton::clicked, this, &FleetWriteDialog::cancel);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(module);
  layout->addWidget(summary_);
  layout->addWidget(buttons);
  updateButtons();
  kalvort::app::setHelpTopic(this, kalvort::app::guide::kFleet);
}

FleetWriteDialog::~FleetWriteDialog() {
  if (run_) {
    run_->fleet.Cancel();
    run_->back->close();
  }
  if (holding_) poller_.release();
  if (run_) poller_.resume();
}

QString FleetWriteDialog::summary() const { return summary_->text(); }

void FleetWriteDialog::updateButtons() {
  start_->setEnabled(!running());
  cancel_->setEnabled(running());
  smp_->setEnabled(!running());
  wmp_->setEnabled(!running());
  cancel_row_->setEnabled(running());
}

void FleetWriteDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!std::exchange(holding_, true)) poller_.hold();
}

void FleetWriteDialog::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  if (std::exchange(holding_, false)) poller_.release();
}

void FleetWriteDialog::done(int result) {
  QDialog::done(result);
  if (!running()) {
    deleteLater();
    return;
  }
  // The chains end at their next step; the dialog goes once the run has returned.
  closing_ = true;
  cancel();
}

void FleetWriteDialog::cancel() {
  if (run_) run_->fleet.Cancel();
}

void FleetWriteDialog::cancelController(size_t row) {
  if (!run_ || !model_->rowWriting(row)) return;
  const auto place = std::find(run_->rows.begin(), run_->rows.end(), row);
  if (place != run_->rows.end()) run_->fleet.Cancel(static_cast<size_t>(place - run_->rows.begin()));
}

void FleetWriteDialog::projectChanged() {
  // A write shows the project it converted until it ends.
  if (running())
    project_changed_while_running_ = true;
  else
    model_->setProject(setup_.programs());
}

void FleetWriteDialog::start() {
  if (running()) return;
  const std::vector<size_t> rows = model_->checkedRows();
  const QString title = QStringLiteral("Запись на несколько устройств");
  if (rows.empty()) {
    dialogs_.ask(this, QMessageBox::Warning, title, QStringLiteral("Не отмечено ни одного устройства."),
                 QMessageBox::Ok);
    return;
  }
  // Overwrites every module checked: the safe answer is the default.
  if (dialogs_.ask(this, QMessageBox::Question, title,
                   QStringLiteral("Записать проект на %1?").arg(countedDevices(rows.size())),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;

  const std::vector<kalvort::workflow::DeviceTarget> all = poller_.targets();
  std::vector<kalvort::workflow::DeviceTarget> targets;
  for (size_t row : rows) targets.push_back(all[row]);
  auto run = std::make_shared<Run>(std::move(targets), rows);
  run->project = setup_.copy_project();
  run->settings = setup_.settings();
  run->file = setup_.file_name();
  run->back = poller_.worker().handback(this);
  run_ = run;
  project_changed_while_running_ = false;

  model_->beginRun(rows);
  summary_->setText(QStringLiteral("Подготовка проекта…"));
  updateButtons();
  // A round in flight returns before the write starts: it is on the same worker.
  poller_.pause();
  runOnWorker(run);
}

void FleetWriteDialog::runOnWorker(std::shared_ptr<Run> run) {
  poller_.worker().run(
      run->back,
      [this, run] {
        kalvort::app::LowerThreadPriority();
        // The project is converted once for every controller, by the rules of their kind (every
        // controller takes the same processed 2C42 programs), without talking to any of them.
        run->conversion = kalvort::ProjectTransfer::ConvertForWrite(
            *run->project, kalvort::workflow::ProjectDeviceType(run->fleet.Targets().front()));
        if (!run->conversion.ok()) return;
        run->converted = std::make_shared<kalvort::TDevCatalog>();
        run->converted->CopyCatalogFrom(run->project->Programs());

        // `this` is reached only through the hand-back, i.e. while the dialog is there.
        const auto report = [this, run] {
          if (!run->posted.exchange(true)) run->back->post([this, run] { refreshProgress(run); });
        };
        kalvort::fleet::FleetCallbacks callbacks;
        callbacks.started = [run, report](size_t i) {
          run->progress[i] = 0;
          report();
        };
        callbacks.progress = [run, report](size_t i, int percent) {
          run->progress[i] = percent;
          report();
        };
        callbacks.status = [run, report](size_t i, const std::string &text) {
          {
            std::lock_guard guard(run->lock);
            run->steps[i] = text;
          }
          report();
        };
        callbacks.finished = [this, run](size_t i, const ControllerOutcome &outcome) {
          run->back->post([this, run, i, outcome] { model_->setOutcome(run->rows[i], outcome); });
        };
        run->outcomes = run->fleet.Run(
            [run](kalvort::fleet::ControllerRun &controller) {
              kalvort::app::LowerThreadPriority();
              return kalvort::fleet::WriteProjectOn(controller, *run->project, run->settings, run->file);
            },
            callbacks);
      },
      [this, run] { finish(*run); });
}

void FleetWriteDialog::refreshProgress(const std::shared_ptr<Run> &shared) {
  // A refresh put off past its run's end has nothing more to show.
  if (shared != run_) return;
  // Tens of controllers report all the time: the table takes their reports a few times a second.
  const qint64 since = refreshed_.isValid() ? refreshed_.elapsed() : kRefreshMs;
  if (since < kRefreshMs) {
    QTimer::singleShot(static_cast<int>(kRefreshMs - since), this, [this, shared] { refreshProgress(shared); });
    return;
  }
  refreshed_.start();
  Run &run = *shared;
  run.posted = false;
  if (run.converted && !std::exchange(run.converted_shown, true)) model_->setProject(*run.converted);
  std::vector<std::string> steps;
  {
    std::lock_guard guard(run.lock);
    steps = run.steps;
  }
  std::vector<FleetStatusModel::RunProgress> progress;
  for (size_t i = 0; i < run.rows.size(); ++i) {
    const int percent = run.progress[i].load();
    if (percent >= 0) progress.push_back({run.rows[i], percent, QString::fromStdString(steps[i])});
  }
  model_->setRunProgress(progress);
}

void FleetWriteDialog::finish(Run &run) {
  run_.reset();
  poller_.resume();
  model_->endRun();
  if (!run.conversion.ok()) {
    std::vector<FleetStatusModel::RunProgress> none;
    for (size_t row : run.rows) none.push_back({row, -1, QStringLiteral("не записано")});
    model_->setRunProgress(none);
    std::string message = run.conversion.message;
    // A program that does not convert is named with its line, as the program list names it.
    const kalvort::TDevCatalog &programs = run.project->Programs();
    if (run.conversion.entry_index >= 0 && run.conversion.entry_index < programs.CatalogCount())
      message = kalvort::ConversionFailureText(programs.Catalog(run.conversion.entry_index), run.conversion.conversion);
    const QString text = QString::fromStdString(message);
    summary_->setText(QStringLiteral("Проект не записан. ") + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (!closing_)
      dialogs_.ask(this, QMessageBox::Warning,
                   run.conversion.title.empty() ? QStringLiteral("Ошибка") : QString::fromStdString(run.conversion.title),
                   text, QMessageBox::Ok);
  } else {
    if (!project_changed_while_running_) model_->setProject(*run.converted);
    for (size_t i = 0; i < run.outcomes.size(); ++i) model_->setOutcome(run.rows[i], run.outcomes[i]);
    summary_->setText(QString::fromStdString(kalvort::fleet::SummaryText(run.outcomes)));
  }
  if (std::exchange(project_changed_while_running_, false)) model_->setProject(setup_.programs());
  summary_->setCursorPosition(0);
  updateButtons();
  emit runFinished();
  if (closing_) deleteLater();
}

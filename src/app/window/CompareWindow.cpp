/*
 * Compares the project's programs with another catalog's (a project file's or the module's) and
 * shows the differences side by side: a list of program pairs above, the two texts below.
 * compare() stores the sides and starts startPairing(), which pairs the programs on the background
 * worker and fills the list. Each current row runs showSelected(), which builds both texts and
 * their line diff on the worker, loads them into the two DiffViews and, once both have finished
 * loading, calls textsLoaded() to apply the diff and go to a change. Each start bumps generation_
 * and sets the shared cancel flag, so a result that arrives after a newer start is dropped. Long
 * texts and diffs are released on the worker through dispose().
 */
#include "window/CompareWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/BackgroundWorker.h"
#include "widgets/DiffView.h"

using kalvort::ProgramText;
using kalvort::TDevCatalog;
using kalvort::TDevCatalogEntry;
using kalvort::compare::LineDiff;
using kalvort::compare::PairState;
using kalvort::compare::ProgramContent;
using kalvort::compare::ProgramPair;

namespace {

// A program without text is compared by its bytes, sixteen to a line in hex.
std::shared_ptr<const ProgramText> linesOf(const ProgramContent &content) {
  // A program with text is shown as it is; only a binary goes through the hex dump below.
  if (content.isText()) return content.text;
  auto lines = std::make_shared<ProgramText>();
  // No bytes at all gives an empty text, not a null pointer.
  if (!content.bytes) return lines;
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  const auto &bytes = *content.bytes;
  // Example: 20 bytes give two lines, the first with 16 pairs of hex digits separated by spaces,
  // the second with 4; the byte 0x1F is written "1F".
  for (size_t at = 0; at < bytes.size(); at += 16) {
    std::u16string line;
    for (size_t i = at; i < std::min(at + 16, bytes.size()); ++i) {
      if (i > at) line += u' ';
      line += kDigits[bytes[i] >> 4];
      line += kDigits[bytes[i] & 15];
    }
    lines->push_back(std::move(line));
  }
  return lines;
}

std::shared_ptr<const ProgramText> sideLines(const TDevCatalog &catalog, int index,
                                             const kalvort::PostProcessOptions &options, bool written) {
  // A negative index means the program is missing on this side, so that side shows an empty text
  // and every line of the other side differs.
  if (index < 0) return std::make_shared<ProgramText>();
  const TDevCatalogEntry entry = catalog.Catalog(index);
  // When comparing against the module, `written` selects the image a write would give rather than
  // the content in the catalog, matching how the pairs were judged.
  return linesOf(written ? kalvort::compare::WrittenContentOf(entry, options)
                         : kalvort::compare::ContentOf(entry, options));
}

// A text-only tool button for an action. The button follows the action's enabled state and
// shortcut, and it gets the action's text as its accessible name.
QToolButton *buttonFor(QAction *action, const char *name, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAccessibleName(action->text());
  return button;
}

}  // namespace

// The comparison is a separate top-level window even though it has a parent. `take` is called for
// "Взять в проект" and returns the project's new programs, or null when nothing changed.
CompareWindow::CompareWindow(Take take, QWidget *parent)
    : QWidget(parent, Qt::Window), take_(std::move(take)), worker_(std::make_unique<kalvort::app::BackgroundWorker>()) {
  setObjectName(QStringLiteral("CompareForm"));
  setWindowTitle(QStringLiteral("Сравнение"));
  setAccessibleName(QStringLiteral("Сравнение"));
  resize(1100, 700);

  list_ = new QTableWidget(0, 3, this);
  list_->setObjectName(QStringLiteral("ProgramList"));
  list_->setAccessibleName(QStringLiteral("Программы"));
  list_->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Программа"), QStringLiteral("Состояние")});
  list_->verticalHeader()->hide();
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->horizontalHeader()->setStretchLastSection(true);
  // A change of column within the same row does not reload the texts; only a different row does.
  connect(list_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous_row, int) {
    if (row != previous_row) showSelected();
  });

  project_view_ = new DiffView(DiffView::Side::A, this);
  project_view_->setObjectName(QStringLiteral("ProjectText"));
  project_view_->setAccessibleName(QStringLiteral("Текст в проекте"));
  other_view_ = new DiffView(DiffView::Side::B, this);
  other_view_->setObjectName(QStringLiteral("OtherText"));
  project_heading_ = new QLabel(QStringLiteral("Проект"), this);
  project_heading_->setObjectName(QStringLiteral("ProjectHeading"));
  project_heading_->setAccessibleName(QStringLiteral("Проект"));
  other_heading_ = new QLabel(this);
  other_heading_->setObjectName(QStringLiteral("OtherHeading"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("CompareStatus"));
  status_->setAccessibleName(QStringLiteral("Состояние сравнения"));
  for (DiffView *view : {project_view_, other_view_}) {
    view->setDisposer([this](std::shared_ptr<QObject> garbage) { dispose(std::move(garbage)); });
    // Either view can finish loading first. textsLoaded() is queued only when the last of the two
    // finishes while texts are expected, so it runs once both are ready.
    connect(view, &CodeEditor::workFinished, this, [this] {
      if (loading_texts_ && !project_view_->loading() && !other_view_->loading())
        QMetaObject::invokeMethod(this, &CompareWindow::textsLoaded, Qt::QueuedConnection);
    });
  }
  // Vertical scrolling is mapped line by line through the diff, because the two texts can have
  // different line counts.
  connect(project_view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { syncScroll(*project_view_, *other_view_); });
  connect(other_view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { syncScroll(*other_view_, *project_view_); });
  // Horizontal positions are copied as they are. Setting a scroll bar to the value it already has
  // emits nothing, so the two connections do not loop.
  connect(project_view_->horizontalScrollBar(), &QScrollBar::valueChanged, other_view_->horizontalScrollBar(),
          &QScrollBar::setValue);
  connect(other_view_->horizontalScrollBar(), &QScrollBar::valueChanged, project_view_->horizontalScrollBar(),
          &QScrollBar::setValue);

  next_action_ = new QAction(QStringLiteral("Следующее отличие"), this);
  next_action_->setObjectName(QStringLiteral("NextDifferenceAction"));
  next_action_->setShortcut(QKeySequence(Qt::Key_F7));
  previous_action_ = new QAction(QStringLiteral("Предыдущее отличие"), this);
  previous_action_->setObjectName(QStringLiteral("PreviousDifferenceAction"));
  previous_action_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7));
  take_action_ = new QAction(QStringLiteral("Взять в проект"), this);
  take_action_->setObjectName(QStringLiteral("TakeAction"));
  for (QAction *a : {next_action_, previous_action_, take_action_}) {
    // Window-wide shortcuts, so F7 and Shift+F7 work whichever child has focus.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  connect(next_action_, &QAction::triggered, this, &CompareWindow::nextDifference);
  connect(previous_action_, &QAction::triggered, this, &CompareWindow::previousDifference);
  // Queued: the take may ask about the editor's unconfirmed text.
  connect(take_action_, &QAction::triggered, this, &CompareWindow::takeIntoProject, Qt::QueuedConnection);

  ignore_space_ = new QCheckBox(QStringLiteral("Не учитывать пробелы"), this);
  ignore_space_->setObjectName(QStringLiteral("IgnoreSpace"));
  ignore_space_->setAccessibleName(ignore_space_->text());
  ignore_space_->setToolTip(QStringLiteral("Сравнивать строки без пробелов, пустые строки не считать отличиями"));
  connect(ignore_space_, &QCheckBox::toggled, this, [this](bool ignore) {
    // The option is kept in sides_, so later pairings and diffs use it.
    sides_.options.ignore_space = ignore;
    // Paired afresh (which programs are the same may change), the selected one kept.
    if (sides_.project && sides_.other) {
      const int row = list_->currentRow();
      // The selected pair's catalog number is passed on, so the same program stays selected after
      // re-pairing if it still has a row.
      startPairing(row >= 0 && row < static_cast<int>(pairs_.size()) ? pairs_[static_cast<size_t>(row)].cat_num : -1);
    }
  });

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(buttonFor(previous_action_, "PreviousDifferenceButton", this));
  buttons->addWidget(buttonFor(next_action_, "NextDifferenceButton", this));
  buttons->addWidget(buttonFor(take_action_, "TakeButton", this));
  buttons->addWidget(ignore_space_);
  buttons->addWidget(status_, 1);

  auto *texts = new QWidget(this);
  auto *grid = new QHBoxLayout(texts);
  grid->setContentsMargins(0, 0, 0, 0);
  for (auto [heading, view] : {std::pair{project_heading_, project_view_}, std::pair{other_heading_, other_view_}}) {
    auto *column = new QVBoxLayout;
    column->addWidget(heading);
    column->addWidget(view, 1);
    grid->addLayout(column, 1);
  }
  auto *splitter = new QSplitter(Qt::Vertical, this);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(list_);
  splitter->addWidget(texts);
  splitter->setSizes({180, 520});

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(splitter, 1);
  updateCommands();
}

// Stops a diff still running on the worker, so it ends early instead of finishing for a window
// that is gone.
CompareWindow::~CompareWindow() {
  if (cancel_) cancel_->store(true);
}

// The "only in the other side" wording comes from the sides, so it names either the file or the
// module.
QString CompareWindow::stateText(const ProgramPair &pair) const {
  switch (pair.state) {
    case PairState::Same: return QStringLiteral("одинаковые");
    case PairState::Changed: return QStringLiteral("изменена");
    case PairState::OnlyInA: return QStringLiteral("только в проекте");
    case PairState::OnlyInB: return sides_.only_other;
  }
  return {};
}

// While any stage is running, the list and the change indices may not match what the views show,
// so navigation and take are refused.
bool CompareWindow::busy() const { return pairing_ || diffing_ || loading_texts_; }

void CompareWindow::compare(CompareSides sides) {
  sides_ = std::move(sides);
  // The checkbox state outlives each comparison: a new comparison starts with the option the user
  // last chose.
  sides_.options.ignore_space = ignore_space_->isChecked();
  setWindowTitle(QStringLiteral("Сравнение: проект и %1").arg(sides_.other_name));
  other_heading_->setText(sides_.other_name);
  other_heading_->setAccessibleName(sides_.other_name);
  other_view_->setAccessibleName(QStringLiteral("Текст: %1").arg(sides_.other_name));
  startPairing(-1);
}

// `keep_cat_num` is the catalog number whose row should be selected after pairing; -1 selects the
// first differing row.
void CompareWindow::startPairing(int keep_cat_num) {
  struct Paired {
    std::vector<ProgramPair> pairs;
    std::vector<QString> titles;
  };
  // A diff still running belongs to the old pairing; cancelling it and bumping the generation make
  // its result be dropped.
  if (cancel_) cancel_->store(true);
  const unsigned generation = ++generation_;
  pairing_ = true;
  loading_texts_ = false;
  status_->setText(QStringLiteral("Сравнение…"));
  updateCommands();
  worker_->run<Paired>(
      this,
      [sides = sides_] {
        Paired r;
        r.pairs = kalvort::compare::PairPrograms(*sides.project, *sides.other, sides.options);
        for (const ProgramPair &p : r.pairs) {
          // The title is taken from the project's program when it exists, otherwise from the other
          // side's.
          const TDevCatalogEntry e = p.a_index >= 0 ? sides.project->Catalog(p.a_index) : sides.other->Catalog(p.b_index);
          r.titles.push_back(QString::fromStdString(kalvort::compare::ProgramTitle(e)));
        }
        return r;
      },
      [this, generation, keep_cat_num](Paired &r) {
        // A newer pairing or selection started meanwhile: this result is stale and is ignored.
        if (generation != generation_) return;
        pairing_ = false;
        pairs_ = std::move(r.pairs);
        titles_ = std::move(r.titles);
        fillList(keep_cat_num);
        emit paired();
      });
}

void CompareWindow::fillList(int keep_cat_num) {
  // Signals are blocked so that filling the list and setting the current cell do not call
  // showSelected() for each change; it is called once at the end.
  const QSignalBlocker quiet(list_);
  list_->setRowCount(static_cast<int>(pairs_.size()));
  int keep_row = -1, first_differing = -1;
  for (int row = 0; row < static_cast<int>(pairs_.size()); ++row) {
    const ProgramPair &p = pairs_[static_cast<size_t>(row)];
    // Numbered from 1, as the catalog list shows the same program.
    list_->setItem(row, 0, new QTableWidgetItem(QString::number(p.cat_num + 1)));
    list_->setItem(row, 1, new QTableWidgetItem(titles_[static_cast<size_t>(row)]));
    list_->setItem(row, 2, new QTableWidgetItem(stateText(p)));
    if (p.cat_num == keep_cat_num) keep_row = row;
    if (first_differing < 0 && p.state != PairState::Same) first_differing = row;
  }
  list_->resizeColumnToContents(0);
  list_->resizeColumnToContents(1);
  // Example: states Same, Changed, Same with no kept number select row 1; all Same selects row 0;
  // no pairs select nothing.
  int row = keep_row >= 0 ? keep_row : std::max(first_differing, 0);
  if (pairs_.empty()) row = -1;
  list_->setCurrentCell(row, 0);
  if (row >= 0) list_->selectRow(row);
  showSelected();
}

void CompareWindow::showSelected() {
  // Any diff in progress is for the previous row: cancelled, and its result invalidated by the new
  // generation.
  if (cancel_) cancel_->store(true);
  const unsigned generation = ++generation_;
  current_change_ = -1;
  project_view_->setDiff(nullptr);
  other_view_->setDiff(nullptr);
  // The views no longer hold the old diff, so its last reference is released on the worker.
  dispose(std::exchange(diff_, nullptr));
  shown_changes_.clear();
  loading_texts_ = false;
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(pairs_.size())) {
    diffing_ = false;
    project_view_->setPlainText(QString());
    other_view_->setPlainText(QString());
    // With pairs but no current row the status is left empty; "no programs" appears only when the
    // list is empty.
    status_->setText(pairs_.empty() ? QStringLiteral("Программ нет") : QString());
    updateCommands();
    return;
  }
  struct Shown {
    std::shared_ptr<const ProgramText> a, b;
    std::shared_ptr<LineDiff> diff;
  };
  // The worker checks this flag before starting and passes it into the diff, which can stop
  // partway and mark its result cancelled.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  cancel_ = cancel;
  diffing_ = true;
  status_->setText(QStringLiteral("Сравнение…"));
  updateCommands();
  worker_->run<Shown>(
      this,
      [sides = sides_, pair = pairs_[static_cast<size_t>(row)], cancel] {
        Shown r;
        if (cancel->load()) return r;
        const bool written = sides.options.by_written_image;
        r.a = sideLines(*sides.project, pair.a_index, sides.options.a, written);
        r.b = sideLines(*sides.other, pair.b_index, sides.options.b, written);
        kalvort::compare::DiffControl control;
        control.cancel = cancel.get();
        control.words = true;
        control.ignore_space = sides.options.ignore_space;
        r.diff = std::make_shared<LineDiff>(kalvort::compare::DiffLines<char16_t>(*r.a, *r.b, control));
        return r;
      },
      [this, generation](Shown &r) {
        // The result is dropped if a newer selection started, if the job was cancelled before it
        // began (no diff), or if the diff itself was cancelled.
        if (generation != generation_ || !r.diff || r.diff->cancelled) {
          // A dropped result's texts may be long: freed on the worker too.
          dispose(std::move(r.a));
          dispose(std::move(r.b));
          dispose(std::move(r.diff));
          return;
        }
        diffing_ = false;
        diff_ = r.diff;
        // The previous texts stay alive until the views hold the new ones, then are released on
        // the worker.
        auto old_a = std::exchange(shown_a_, r.a), old_b = std::exchange(shown_b_, r.b);
        project_view_->loadLines(std::move(r.a));
        other_view_->loadLines(std::move(r.b));
        dispose(std::move(old_a));
        dispose(std::move(old_b));
        loading_texts_ = true;
        // If neither view started any background loading, the workFinished signal will not come,
        // so textsLoaded() is called directly.
        if (!project_view_->loading() && !other_view_->loading()) textsLoaded();
      });
}

void CompareWindow::textsLoaded() {
  // Guards against a queued call arriving after a new selection has cleared the flag.
  if (!loading_texts_) return;
  loading_texts_ = false;
  project_view_->setDiff(diff_);
  other_view_->setDiff(diff_);
  // The pending jump is consumed here, so it applies only to the texts loaded after the row change
  // that set it.
  const Jump jump = std::exchange(pending_jump_, Jump::None);
  shown_changes_.clear();
  if (diff_)
    for (size_t i = 0; i < diff_->changes.size(); ++i)
      if (!diff_->changes[i].ignorable) shown_changes_.push_back(i);
  const int changes = static_cast<int>(shown_changes_.size());
  if (changes == 0) {
    status_->setText(QStringLiteral("Тексты одинаковые"));
  } else {
    goToChange(jump == Jump::Last ? changes - 1 : 0);
  }
  updateCommands();
  emit shown();
}

void CompareWindow::goToChange(int index) {
  if (!diff_ || index < 0 || index >= static_cast<int>(shown_changes_.size())) return;
  current_change_ = index;
  const auto &c = diff_->changes[shown_changes_[static_cast<size_t>(index)]];
  const auto place = [](DiffView &view, size_t line) {
    // A change can begin past the last line (for example, lines appended at the end), so the line
    // is clamped to the last block.
    const int last = std::max(view.document()->blockCount() - 1, 0);
    QTextCursor cursor(view.document()->findBlockByNumber(std::min(static_cast<int>(line), last)));
    view.setTextCursor(cursor);
  };
  // syncing_ suppresses syncScroll() while both cursors move. Afterwards only the project view is
  // centred and the other view follows through one syncScroll().
  syncing_ = true;
  place(*project_view_, c.a_begin);
  place(*other_view_, c.b_begin);
  project_view_->centerCursor();
  syncing_ = false;
  syncScroll(*project_view_, *other_view_);
  // Shown from 1. Example: index 1 of 5 changes reads "Отличие 2 из 5".
  status_->setText(QStringLiteral("Отличие %1 из %2").arg(index + 1).arg(shown_changes_.size()));
  updateCommands();
}

// Walks from the current row in the direction of `step` (+1 or -1) to the nearest pair that is not
// Same; -1 when none is left.
int CompareWindow::differingRow(int step) const {
  for (int row = list_->currentRow() + step; row >= 0 && row < static_cast<int>(pairs_.size()); row += step)
    if (pairs_[static_cast<size_t>(row)].state != PairState::Same) return row;
  return -1;
}

void CompareWindow::nextDifference() {
  if (busy()) return;
  // The next change within the current program comes first; only after its last change does
  // navigation move to the next differing program.
  if (diff_ && current_change_ + 1 < static_cast<int>(shown_changes_.size())) return goToChange(current_change_ + 1);
  const int row = differingRow(1);
  if (row < 0) return;
  pending_jump_ = Jump::First;
  // This row change is not blocked, so it calls showSelected(); textsLoaded() then goes to the
  // first change because of pending_jump_.
  list_->setCurrentCell(row, 0);
}

void CompareWindow::previousDifference() {
  if (busy()) return;
  if (diff_ && current_change_ > 0) return goToChange(current_change_ - 1);
  const int row = differingRow(-1);
  if (row < 0) return;
  // Moving back into the previous program lands on its last change, so stepping backwards
  // continues without a gap.
  pending_jump_ = Jump::Last;
  list_->setCurrentCell(row, 0);
}

void CompareWindow::takeIntoProject() {
  const int row = list_->currentRow();
  if (busy() || row < 0 || row >= static_cast<int>(pairs_.size())) return;
  const ProgramPair pair = pairs_[static_cast<size_t>(row)];
  // Only a pair the other side actually has, and whose contents differ, can be taken.
  if (pair.b_index < 0 || pair.state == PairState::Same) return;
  auto project = take_(sides_.other->Catalog(pair.b_index));
  if (!project) return;
  // The project side is replaced by the catalog `take` returned, and the pairs are rebuilt so the
  // taken program shows as the same, keeping its row selected.
  sides_.project = std::move(project);
  startPairing(pair.cat_num);
}

void CompareWindow::updateCommands() {
  const int row = list_->currentRow();
  const bool known = !busy() && row >= 0 && row < static_cast<int>(pairs_.size());
  const ProgramPair *pair = known ? &pairs_[static_cast<size_t>(row)] : nullptr;
  // Take is enabled only for a settled row whose other side has the program and differs, the same
  // conditions takeIntoProject() checks.
  take_action_->setEnabled(pair && pair->b_index >= 0 && pair->state != PairState::Same);
  next_action_->setEnabled(!busy());
  previous_action_->setEnabled(!busy());
}

void CompareWindow::dispose(std::shared_ptr<const void> garbage) {
  // The worker's job holds the last reference and resets it there, so freeing a long text or diff
  // does not hold up the window's thread; `mutable` lets the captured copy be reset.
  if (garbage) worker_->run(this, [garbage = std::move(garbage)]() mutable { garbage.reset(); });
}

void CompareWindow::syncScroll(DiffView &from, DiffView &to) {
  // Scrolling while either view is still loading, or before a diff exists, has no line mapping to
  // follow.
  if (syncing_ || !diff_ || from.loading() || to.loading()) return;
  // Setting the other bar emits its valueChanged; syncing_ stops that from mapping back to this
  // view again.
  syncing_ = true;
  // Without wrapped lines the bar counts lines: its value is the first line in view.
  const DiffView::Side side = &from == project_view_ ? DiffView::Side::A : DiffView::Side::B;
  to.verticalScrollBar()->setValue(DiffView::lineOnOtherSide(*diff_, side, from.verticalScrollBar()->value()));
  syncing_ = false;
}

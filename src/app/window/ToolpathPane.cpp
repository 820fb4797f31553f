/*
 * Shows the toolpath of the program text in the editor: the text is read into a path on a
 * background worker, then drawn in a ToolpathView, summed up as a move count, rapid and feed
 * lengths and per-axis bounds, and its problems are listed. textShown asks for a read at once and
 * fits the picture. textChanged restarts a 400 ms single-shot timer, so a read follows a pause in
 * typing. read defers itself while the pane is hidden (stale_) or while another read runs
 * (read_again_). Each result carries the shown_text_ count taken when its read began, and is
 * dropped if the editor has moved on to another text. Clicks on a move or a problem emit
 * lineChosen with a zero-based line.
 */
#include "window/ToolpathPane.h"

#include <QAbstractListModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <new>
#include <utility>

#include "support/BackgroundWorker.h"
#include "widgets/ToolpathView.h"

using kalvort::toolpath::Path;

// The problems of the path as the list's rows: "Строка 7: G76".
class ToolpathProblemModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Resetting the model makes the list re-read every row; a null path gives zero rows.
  void setPath(std::shared_ptr<const Path> path) {
    beginResetModel();
    path_ = std::move(path);
    endResetModel();
  }
  // Takes a row the list view reports, which exists only while path_ holds that many problems.
  int lineAt(int row) const { return path_->problems[static_cast<size_t>(row)].line; }

  // A flat list: no index has children, and no path means no rows.
  int rowCount(const QModelIndex &parent = QModelIndex()) const override {
    return parent.isValid() || !path_ ? 0 : static_cast<int>(path_->problems.size());
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
      return {};
    const auto &problem = path_->problems[static_cast<size_t>(index.row())];
    return QStringLiteral("Строка %1: %2").arg(problem.line).arg(QString::fromStdString(problem.text));
  }

 private:
  // Shares the path with the pane, so the problems stay alive as long as the list shows them.
  std::shared_ptr<const Path> path_;
};

namespace {

// Every edit restarts the timer, so the text is read once, 400 ms after the last of a run of
// edits.
constexpr int kPauseMs = 400;  // after the last change before the text is read again

// Said in place of the summary when a text could not be read or its picture drawn.
const QString kOutOfMemory = QStringLiteral("Недостаточно памяти.");

// `text` is the pane's shown_text_ count when the read began; the result is used only if it still
// matches on return.
struct ReadResult {
  bool out_of_memory = false;
  std::shared_ptr<const Path> path;
  kalvort::toolpath::Bounds bounds;
  kalvort::toolpath::Lengths lengths;
  unsigned text = 0;
};

// Three decimals with the Russian decimal comma, e.g. 12.5 gives "12,500".
QString Millimetres(double value) { return QLocale(QLocale::Russian).toString(value, 'f', 3); }

}  // namespace

// The rear tool post box stays hidden until the first read learns the project is a lathe.
ToolpathPane::ToolpathPane(Services services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), worker_(new kalvort::app::BackgroundWorker(this)) {
  setObjectName(QStringLiteral("ToolpathPane"));
  setAccessibleName(QStringLiteral("Траектория"));
  setMinimumWidth(200);

  toggle_action_ = new QAction(QStringLiteral("Траектория"), this);
  toggle_action_->setObjectName(QStringLiteral("ToolpathAction"));
  toggle_action_->setCheckable(true);
  toggle_action_->setChecked(true);
  toggle_action_->setToolTip(QStringLiteral("Показать или скрыть траекторию инструмента"));
  // Hiding the pane through this action makes later reads wait until it shows again.
  connect(toggle_action_, &QAction::toggled, this, &QWidget::setVisible);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto *bar = new QHBoxLayout;
  auto *title = new QLabel(QStringLiteral("<b>Траектория</b>"), this);
  bar->addWidget(title);
  view_selector_ = new QComboBox(this);
  view_selector_->setObjectName(QStringLiteral("ToolpathViewSelector"));
  view_selector_->setAccessibleName(QStringLiteral("Вид траектории"));
  view_selector_->setToolTip(QStringLiteral("Вид траектории"));
  view_selector_->addItems({QStringLiteral("XY"), QStringLiteral("XZ"), QStringLiteral("YZ")});
  bar->addWidget(view_selector_);
  rear_tool_post_ = new QCheckBox(QStringLiteral("Задний резцедержатель"), this);
  rear_tool_post_->setObjectName(QStringLiteral("RearToolPost"));
  rear_tool_post_->setAccessibleName(QStringLiteral("Задний резцедержатель"));
  rear_tool_post_->setToolTip(QStringLiteral("Ось X направлена вниз"));
  rear_tool_post_->setVisible(false);
  bar->addWidget(rear_tool_post_);
  bar->addStretch(1);
  fit_button_ = new QToolButton(this);
  fit_button_->setObjectName(QStringLiteral("ToolpathFit"));
  fit_button_->setText(QStringLiteral("Вписать"));
  fit_button_->setAccessibleName(QStringLiteral("Вписать"));
  fit_button_->setToolTip(QStringLiteral("Показать траекторию целиком"));
  bar->addWidget(fit_button_);
  layout->addLayout(bar);

  view_ = new ToolpathView(*worker_, this);
  view_->setObjectName(QStringLiteral("ToolpathDrawing"));
  view_->setAccessibleName(QStringLiteral("Траектория инструмента"));
  layout->addWidget(view_, 1);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("ToolpathSummary"));
  summary_->setAccessibleName(QStringLiteral("Размеры и длина траектории"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);
  problems_title_ = new QLabel(this);
  problems_title_->setVisible(false);
  layout->addWidget(problems_title_);
  problems_ = new ToolpathProblemModel(this);
  problems_view_ = new QListView(this);
  problems_view_->setObjectName(QStringLiteral("ToolpathProblems"));
  problems_view_->setAccessibleName(QStringLiteral("Замечания к траектории"));
  problems_view_->setModel(problems_);
  problems_view_->setUniformItemSizes(true);
  problems_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // About six rows high, so a long problem list scrolls instead of crowding out the drawing.
  problems_view_->setMaximumHeight(problems_view_->fontMetrics().height() * 6 + 8);
  problems_view_->setVisible(false);
  layout->addWidget(problems_view_);

  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  // Reads after an edit do not fit the picture, so the user's zoom and pan are kept while typing.
  connect(&pause_, &QTimer::timeout, this, [this] { read(false); });
  connect(view_selector_, &QComboBox::currentIndexChanged, this, &ToolpathPane::applyProjection);
  connect(rear_tool_post_, &QCheckBox::toggled, this, &ToolpathPane::applyProjection);
  connect(fit_button_, &QToolButton::clicked, view_, &ToolpathView::fitToPath);
  connect(view_, &ToolpathView::outOfMemory, this, [this] { summary_->setText(kOutOfMemory); });
  // Once a later picture draws, the summary replaces an earlier out-of-memory message.
  connect(view_, &ToolpathView::pictureDrawn, this, [this] {
    if (summary_->text() == kOutOfMemory && path_) showSummary();
  });
  // The view and the problem list give one-based lines; lineChosen is zero-based, as
  // setCaretLine's +1 mirrors.
  connect(view_, &ToolpathView::moveClicked, this, [this](int line) { emit lineChosen(line - 1); });
  connect(problems_view_, &QListView::clicked, this,
          [this](const QModelIndex &index) { emit lineChosen(problems_->lineAt(index.row()) - 1); });
  connect(problems_view_, &QListView::activated, this,
          [this](const QModelIndex &index) { emit lineChosen(problems_->lineAt(index.row()) - 1); });
}

ToolpathPane::~ToolpathPane() = default;

void ToolpathPane::setRearToolPost(bool on) { rear_tool_post_->setChecked(on); }
bool ToolpathPane::rearToolPost() const { return rear_tool_post_->isChecked(); }
void ToolpathPane::setView(View view) { view_selector_->setCurrentIndex(static_cast<int>(view)); }
ToolpathPane::View ToolpathPane::view() const { return static_cast<View>(view_selector_->currentIndex()); }

QString ToolpathPane::summary() const { return summary_->text(); }

QStringList ToolpathPane::problemRows() const {
  QStringList rows;
  for (int row = 0; row < problems_->rowCount(); ++row) rows << problems_->index(row).data().toString();
  return rows;
}

// Bumping the counter makes any read still running for the previous text be dropped when it
// returns.
void ToolpathPane::textShown() {
  ++shown_text_;
  pause_.stop();
  read(true);
}

void ToolpathPane::textChanged() { pause_.start(); }

void ToolpathPane::setCaretLine(int line) { view_->setHighlightedLine(line + 1); }

// A read asked for while hidden runs now, and keeps a fit that was asked for then.
void ToolpathPane::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (std::exchange(stale_, false)) read(std::exchange(fit_pending_, false));
}

// fit_pending_ accumulates, so a fit asked for while hidden or while another read runs is still
// applied by the read that finally shows a result.
void ToolpathPane::read(bool fit) {
  fit_pending_ = fit_pending_ || fit;
  if (!isVisible()) {
    // Read when the pane shows again.
    stale_ = true;
    return;
  }
  // Only one read runs at a time; many requests meanwhile collapse into a single follow-up read.
  if (reading_) {
    read_again_ = true;
    return;
  }
  const bool lathe = services_.lathe();
  // The first read, and each change of project type, resets the view and the rear tool post box.
  if (lathe != lathe_ || !type_known_) {
    // The project type chooses the view: a lathe from the front, a mill from above.
    lathe_ = lathe;
    type_known_ = true;
    rear_tool_post_->setVisible(lathe_);
    setView(lathe_ ? View::XZ : View::XY);
    applyProjection();
  }
  const QString text = services_.programText();
  // A null text means no program is shown; the pane is emptied only on textShown, since that is
  // what requests a fit.
  if (text.isNull()) {
    if (!std::exchange(fit_pending_, false)) return;  // an edit while no program text is shown
    path_.reset();
    problems_->setPath(nullptr);
    view_->setPath(nullptr, {}, true);
    showSummary();
    return;
  }
  reading_ = true;
  summary_->setText(QStringLiteral("Расчёт траектории..."));
  const kalvort::toolpath::Options options{lathe_};
  // Captured by value, because shown_text_ may change before the result comes back.
  const unsigned shown = shown_text_;
  worker_->run<ReadResult>(
      this,
      [text, options, shown] {
        ReadResult result;
        result.text = shown;
        try {
          // The QString's UTF-16 data is viewed without a copy; `text`, captured by value, keeps
          // that data alive for the whole job.
          auto path = std::make_shared<Path>(kalvort::toolpath::Interpret(
              std::u16string_view(reinterpret_cast<const char16_t *>(text.constData()), static_cast<size_t>(text.size())),
              options));
          result.bounds = kalvort::toolpath::PathBounds(*path);
          result.lengths = kalvort::toolpath::PathLengths(*path);
          result.path = std::move(path);
        } catch (const std::bad_alloc &) {
          // The path stays null, so the pane clears the drawing and then shows the memory message
          // in place of the summary.
          result.out_of_memory = true;
        }
        return result;
      },
      [this](ReadResult &result) {
        // Cleared for dropped results too; otherwise no later read could start.
        reading_ = false;
        // A result for a text the editor no longer shows is dropped.
        if (result.text == shown_text_) {
          path_ = std::move(result.path);
          bounds_ = result.bounds;
          lengths_ = result.lengths;
          problems_->setPath(path_);
          view_->setPath(path_, bounds_, std::exchange(fit_pending_, false));
          showSummary();
          // Nothing is drawn of a text that did not fit in memory.
          if (result.out_of_memory) summary_->setText(kOutOfMemory);
          emit pathShown();
        }
        // The follow-up read passes false, but a fit still held in fit_pending_ is applied by it.
        if (std::exchange(read_again_, false)) read(false);
      });
}

// The rear tool post box is enabled only for a lathe seen in XZ. Axes are numbered 0, 1, 2 for X,
// Y, Z, as in showSummary.
void ToolpathPane::applyProjection() {
  const View chosen = view();
  rear_tool_post_->setEnabled(lathe_ && chosen == View::XZ);
  ToolpathView::Projection projection;
  switch (chosen) {
    case View::XY: projection = {0, 1, false}; break;
    // A lathe seen from the front: Z to the right, X up (down behind the spindle's axis).
    case View::XZ: projection = lathe_ ? ToolpathView::Projection{2, 0, rear_tool_post_->isChecked()} : ToolpathView::Projection{0, 2, false}; break;
    case View::YZ: projection = {1, 2, false}; break;
  }
  view_->setProjection(projection);
}

// With 3 moves, rapid 10 and feed 25.5 it shows "Перемещений: 3. Ускоренные: 10,000 мм, рабочие:
// 25,500 мм.", followed by an X, Y and Z range line.
void ToolpathPane::showSummary() {
  const bool problems = path_ && !path_->problems.empty();
  problems_title_->setVisible(problems);
  problems_view_->setVisible(problems);
  if (!path_) {
    summary_->clear();
    return;
  }
  if (problems) problems_title_->setText(QStringLiteral("Замечания: %1").arg(path_->problems.size()));
  const QLocale russian(QLocale::Russian);
  QString text = QStringLiteral("Перемещений: %1. Ускоренные: %2 мм, рабочие: %3 мм.")
                     .arg(russian.toString(static_cast<qlonglong>(path_->moves.size())), Millimetres(lengths_.rapid),
                          Millimetres(lengths_.feed));
  // The bounds line is added only when the path has at least one move.
  if (!path_->moves.empty()) {
    text += QLatin1Char('\n');
    const char axes[] = "XYZ";
    for (int axis = 0; axis < 3; ++axis) {
      using kalvort::app::drawing::Projection;
      text += QStringLiteral("%1: %2 … %3 мм").arg(QLatin1Char(axes[axis]))
                  .arg(Millimetres(Projection::Coordinate(bounds_.min, axis)), Millimetres(Projection::Coordinate(bounds_.max, axis)));
      if (axis < 2) text += QStringLiteral("; ");
    }
  }
  summary_->setText(text);
}

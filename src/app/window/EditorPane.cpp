// The editor pane: its actions and tool bars, what the editor shows, and the commands that need the
// editor only.

#include "window/EditorPane.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "base/MemoryRoom.h"
#include "dialogs/FindReplaceDialog.h"
#include "formats/ProgramViews.h"
#include "formats/TextEdits.h"
#include "support/Actions.h"
#include "support/UserDialogs.h"
#include "widgets/CodeEditor.h"
#include "widgets/ProgramHighlighter.h"
#include "widgets/QtText.h"
#include "window/ConversionProgress.h"

using namespace kalvort;

namespace {

// What the editor's text document takes to show a text, as measured: about 600 bytes a line and
// 30 a character (the layout of a long line is the costly part).
uint64_t ShowingCost(uint64_t chars, uint64_t lines) { return chars * 30 + lines * 600; }

// The hex dump's size: a line ("000010: AB AB ... ") for every 16 bytes.
uint64_t HexDumpLines(size_t length) { return length / 16 + 1; }
// Characters in one dump line: 8 for the offset and its colon and space ("000010: "), 3 for each
// of the 16 bytes ("AB "), and 1 for the line break, so 57; 1000 bytes give 1000 / 16 + 1 = 63
// lines and 63 * 57 = 3591 characters.
constexpr uint64_t kHexDumpLineChars = 8 + 16 * 3 + 1;

// Whether `font` draws every control picture (U+2400 to U+241F and U+2421 for DEL); without them
// a picture is an empty box that hides which character it stands for.
bool DrawsControlPictures(const QFont &font) {
  // The metrics of the editor's current font are asked, so a change of font can change the answer
  // on the next show.
  const QFontMetrics metrics(font);
  // The 32 pictures from U+2400 to U+241F stand for 0x00 to 0x1F, checked one by one; the first
  // one missing ends the check with false.
  for (char16_t c = 0x2400; c <= 0x241F; ++c)
    if (!metrics.inFont(QChar(c))) return false;
  return metrics.inFont(QChar(0x2421));
}

// A raw line with its control characters visible: their pictures where the font has them, else in
// caret notation ("^A" for 0x01, "^?" for DEL).
QString VisibleRawLine(const std::u16string &line, bool pictures) {
  // With pictures the whole line goes to VisibleControlText; the caret notation below is built
  // here only when the font lacks them.
  if (pictures) return fromU16(VisibleControlText(line));
  QString out;
  out.reserve(static_cast<qsizetype>(line.size()));
  for (char16_t c : line) {
    // Each character below 0x20, and DEL, becomes two characters, which is why showRawBytes
    // reserves room for twice the bytes.
    if (c < 0x20 || c == 0x7F) {
      out += QLatin1Char('^');
      // Adding 0x40 maps 0x01 to 'A', 0x1B to '[' and 0x00 to '@'; DEL has no such letter and gets
      // '?'.
      out += QChar(c == 0x7F ? u'?' : static_cast<char16_t>(c + 0x40));
    } else {
      out += QChar(c);
    }
  }
  return out;
}

// The tool bar's object name is its visible title, and its icons are fixed at 18 by 18 pixels.
QToolBar *PaneToolBar(const QString &name, QWidget *parent) {
  auto *bar = new QToolBar(name, parent);
  bar->setObjectName(name);
  bar->setIconSize(QSize(18, 18));
  bar->setAccessibleName(name);
  return bar;
}

}  // namespace

// The order is needed: the tool bars add the actions createActions makes, and connectActions
// connects to the editor that createToolBars makes.
EditorPane::EditorPane(UserDialogs &dialogs, Services services, QWidget *parent)
    : QWidget(parent), dialogs_(dialogs), services_(std::move(services)) {
  setObjectName(QStringLiteral("RightPane"));
  setMinimumWidth(200);
  createActions();
  createToolBars();
  connectActions();
}

EditorPane::~EditorPane() = default;

void EditorPane::createActions() {
  // One table entry per action: the member to fill, as a pointer to member, and the text, name,
  // shortcut and icon to make it from.
  struct ActionSpec {
    QAction *EditorPane::*member;
    kalvort::app::ActionText text;
  };

  // "Вырезать" shares Ctrl+X with "Удалить файл из проекта": the clipboard commands act only where
  // the editor pane has the focus.
  static const ActionSpec kActions[] = {
      {&EditorPane::run_action_, {"EditorRunAction", "Выполнить действие", nullptr, QKeySequence(Qt::CTRL | Qt::Key_G), "media-playback-start"}},
      {&EditorPane::check_action_, {"CheckFileAction", "Проверить файл", nullptr, {}, "tools-check-spelling"}},
      {&EditorPane::ok_action_, {"EditorOkAction", "Подтвердить изменения", nullptr, {}, "dialog-ok"}},
      {&EditorPane::cancel_action_, {"EditorCancelAction", "Отменить изменения", nullptr, {}, "dialog-cancel"}},
      {&EditorPane::search_action_, {"EditorSearchAction", "Поиск", nullptr, QKeySequence(Qt::CTRL | Qt::Key_F), "edit-find"}},
      {&EditorPane::replace_action_, {"EditorReplaceAction", "Замена", nullptr, QKeySequence(Qt::CTRL | Qt::Key_H), "edit-find-replace"}},
      {&EditorPane::zoom_in_action_, {"EditorZoomInAction", "Увеличить", nullptr, {}, "zoom-in"}},
      {&EditorPane::zoom_out_action_, {"EditorZoomOutAction", "Уменьшить", nullptr, {}, "zoom-out"}},
      {&EditorPane::open_file_action_, {"EditorOpenFileAction", "Открыть файл", nullptr, {}, "document-open"}},
      {&EditorPane::save_file_action_, {"EditorSaveFileAction", "Сохранить файл", nullptr, {}, "document-save"}},
      {&EditorPane::cut_action_, {"EditorCutAction", "Вырезать", nullptr, QKeySequence(Qt::CTRL | Qt::Key_X), "edit-cut"}},
      {&EditorPane::copy_action_, {"EditorCopyAction", "Копировать", nullptr, QKeySequence(Qt::CTRL | Qt::Key_C), "edit-copy"}},
      {&EditorPane::paste_action_, {"EditorPasteAction", "Вставить", nullptr, QKeySequence(Qt::CTRL | Qt::Key_V), "edit-paste"}},
      {&EditorPane::select_all_action_, {"EditorSelectAllAction", "Выделить все", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A), "edit-select-all"}},
      {&EditorPane::undo_action_, {"EditorUndoAction", "Отменить", nullptr, QKeySequence(Qt::CTRL | Qt::Key_Z), "edit-undo"}},
      {&EditorPane::hex_view_action_, {"HexViewAction", "HEX", "Шестнадцатеричный вид", {}, nullptr}},
  };
  // Every member listed in the table is set here, so a new action needs only its member and a
  // table entry.
  for (const ActionSpec &def : kActions) this->*def.member = kalvort::app::MakeAction(def.text, this);
  // The HEX switch is the only checkable action; its checked state is what hexView() reports.
  hex_view_action_->setCheckable(true);
  hex_view_action_->setToolTip(QStringLiteral("HEX"));
  // The clipboard commands act where the editor pane has the focus: that keeps "Вырезать" apart
  // from the catalog's command on the same Ctrl+X.
  for (QAction *a : {cut_action_, copy_action_, paste_action_, select_all_action_, undo_action_}) {
    // Adding the action to the pane itself makes the pane one of the widgets whose focus the
    // shortcut context is checked against.
    addAction(a);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
}

// The file and edit tool bars (the edit one with the action selector) above the editor.
void EditorPane::createToolBars() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  file_tool_bar_ = PaneToolBar(QStringLiteral("Файл программы"), this);
  file_tool_bar_->addAction(open_file_action_);
  file_tool_bar_->addAction(save_file_action_);
  file_tool_bar_->addAction(hex_view_action_);
  // widgetForAction gives the tool bar's button for the switch; the cast can give null, and then
  // the button keeps the tool bar's icon style and default name.
  hex_switch_button_ = qobject_cast<QToolButton *>(file_tool_bar_->widgetForAction(hex_view_action_));
  if (hex_switch_button_) {
    // Text only, since the switch action is made without an icon and shows its "HEX" text.
    hex_switch_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    hex_switch_button_->setObjectName(QStringLiteral("HexSwitchButton"));
  }
  for (QAction *a : {check_action_, ok_action_, cancel_action_, zoom_in_action_, zoom_out_action_})
    file_tool_bar_->addAction(a);
  layout->addWidget(file_tool_bar_);
  edit_tool_bar_ = PaneToolBar(QStringLiteral("Правка"), this);
  for (QAction *a : {copy_action_, cut_action_, paste_action_, search_action_, replace_action_})
    edit_tool_bar_->addAction(a);
  // The selector stays empty until fillActionSelector fills it for a project type; 24 characters
  // is its least width.
  action_selector_ = new QComboBox(edit_tool_bar_);
  action_selector_->setObjectName(QStringLiteral("ActionSelector"));
  action_selector_->setAccessibleName(QStringLiteral("Действие"));
  action_selector_->setToolTip(QStringLiteral("Действие"));
  action_selector_->setMinimumContentsLength(24);
  edit_tool_bar_->addWidget(action_selector_);
  edit_tool_bar_->addAction(run_action_);
  layout->addWidget(edit_tool_bar_);
  // The editor starts read-only; after each show finishShowing sets it, so only the text view of a
  // program can be edited.
  editor_ = new CodeEditor(this);
  editor_->setObjectName(QStringLiteral("EditorWidget"));
  editor_->setAccessibleName(QStringLiteral("Редактор"));
  editor_->setReadOnly(true);
  editor_->setDisposer(services_.dispose);
  // Stretch 1 gives the editor all the height the two tool bars leave.
  layout->addWidget(editor_, 1);
  // The highlighter is attached once, here; startShowing turns it on only for the text view.
  highlighter_ = new ProgramHighlighter(editor_);
}

void EditorPane::connectActions() {
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // loading_ is set by startShowing and around replaceProgramText, so a text the program puts in
    // is never taken for an edit.
    if (loading_) return;
    // A replace-all in slices says so once, when every hit is replaced.
    if (view_ == View::Text && editor_->work() == CodeEditor::Work::None) emit programTextChanged();
    // textEdited is emitted only once per shown text: text_changed_ is cleared again only by
    // startShowing, or restored by replaceProgramText.
    if (text_changed_) return;
    text_changed_ = true;
    emit textEdited();
  });
  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    const int line = editor_->textCursor().blockNumber();
    // std::exchange stores the new block number and yields the old one, so moves within the same
    // line emit nothing.
    if (line != std::exchange(caret_line_, line)) emit caretLineChanged(line);
  });
  // Work the editor does in slices shows in the progress window once it takes a while.
  connect(editor_, &CodeEditor::workProgress, this, [this](int percent) {
    // The progress window is made on the first progress report of a piece of work; its title is
    // taken from the kind of work running at that moment, and it lives until workFinished or
    // finishShowing resets it.
    if (!work_progress_)
      work_progress_ = std::make_unique<ConversionProgress>(
          services_.progressWindow(), window(),
          editor_->work() == CodeEditor::Work::Loading ? QStringLiteral("Загрузка текста...") : QStringLiteral("Замена..."));
    work_progress_->sink()(percent);
  });
  connect(editor_, &CodeEditor::workFinished, this, [this] {
    work_progress_.reset();
    // A sliced load ends the show begun by startShowing; any other sliced work in the text view
    // reports the program text changed once, here, since the textChanged handler held back during
    // it.
    if (loading_)
      finishShowing();
    else if (view_ == View::Text)
      emit programTextChanged();
  });
  connect(run_action_, &QAction::triggered, this, &EditorPane::runEdit);
  connect(check_action_, &QAction::triggered, this, &EditorPane::checkRequested);
  connect(ok_action_, &QAction::triggered, this, &EditorPane::confirmRequested);
  connect(cancel_action_, &QAction::triggered, this, &EditorPane::discardRequested);
  connect(open_file_action_, &QAction::triggered, this, &EditorPane::openFileRequested);
  connect(save_file_action_, &QAction::triggered, this, &EditorPane::saveFileRequested);
  connect(hex_view_action_, &QAction::triggered, this, &EditorPane::hexViewToggled);
  // Each dialog is made on first use and kept; find and replace keep separate dialogs in separate
  // members.
  connect(search_action_, &QAction::triggered, this, [this] { showFindDialog(find_dialog_, false); });
  connect(replace_action_, &QAction::triggered, this, [this] { showFindDialog(replace_dialog_, true); });
  connect(zoom_in_action_, &QAction::triggered, editor_, &CodeEditor::zoomInOnePoint);
  connect(zoom_out_action_, &QAction::triggered, editor_, &CodeEditor::zoomOutOnePoint);
  connect(cut_action_, &QAction::triggered, editor_, &QPlainTextEdit::cut);
  connect(copy_action_, &QAction::triggered, editor_, &QPlainTextEdit::copy);
  connect(paste_action_, &QAction::triggered, editor_, &QPlainTextEdit::paste);
  connect(select_all_action_, &QAction::triggered, editor_, &QPlainTextEdit::selectAll);
  connect(undo_action_, &QAction::triggered, editor_, &QPlainTextEdit::undo);
}

// ---- What the editor shows ----

void EditorPane::reportOutOfMemory() {
  // From a queued call: the failure may come from inside a handler of any object, and one message
  // stands for any number of failures before it is shown.
  if (out_of_memory_pending_) return;
  // The flag is cleared only once the error call has returned, so failures until then queue no
  // second message.
  out_of_memory_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        dialogs_.error(window(), QStringLiteral("Ошибка"), QStringLiteral("Недостаточно памяти."));
        out_of_memory_pending_ = false;
      },
      Qt::QueuedConnection);
}

bool EditorPane::roomToShow(uint64_t chars, uint64_t lines) {
  // Example: 10000 characters in 200 lines cost 10000 * 30 + 200 * 600 = 420000 bytes to ask
  // HasMemoryFor about.
  if (HasMemoryFor(ShowingCost(chars, lines))) return true;
  reportOutOfMemory();
  return false;
}

void EditorPane::showText(const QString &text, View view) {
  // startShowing resets the per-show state and blocks the textChanged handler before the editor
  // gets any text.
  startShowing(view);
  editor_->loadText(text);
  // A load done at once finishes here; a load the editor does in slices finishes later from
  // workFinished.
  finishShowingUnlessLoading();
}

void EditorPane::startShowing(View view) {
  loading_ = true;
  view_ = view;
  // A read-only wish or failing line left from an earlier show must not carry over to this one.
  read_only_after_load_ = false;
  failing_line_after_load_ = -1;
  highlighter_->setActive(view == View::Text);
  editor_->setReadOnly(true);
  // Cleared so the first edit of the new text emits textEdited again.
  text_changed_ = false;
}

void EditorPane::finishShowingUnlessLoading() {
  // editor_->loading() is true only while the editor loads in slices; workFinished then calls
  // finishShowing.
  if (!editor_->loading()) finishShowing();
}

void EditorPane::finishShowing() {
  work_progress_.reset();
  // Hex, raw and empty views are always read-only; the text view follows a setReadOnly request
  // made during the load.
  editor_->setReadOnly(view_ != View::Text || read_only_after_load_);
  loading_ = false;
  // A failing line asked for during the load is shown now that its block exists; the member is
  // reset to -1 at the same time.
  if (failing_line_after_load_ >= 0) showFailingLine(std::exchange(failing_line_after_load_, -1));
  emit textShown();
}

bool EditorPane::loading() const { return editor_->loading(); }

QString EditorPane::programText() const {
  // An empty string is returned whenever the editor's text is not, or not yet, the whole program
  // text.
  if (view_ != View::Text || loading_ || editor_->work() != CodeEditor::Work::None) return QString();
  return editor_->rawText();
}

void EditorPane::showProgramText(const ProgramText &lines) {
  showProgramText(std::make_shared<const ProgramText>(lines));
}

void EditorPane::showProgramText(std::shared_ptr<const ProgramText> lines) {
  // Checked before anything is copied: a text too big for the memory left costs nothing.
  uint64_t chars = lines->empty() ? 0 : lines->size() - 1;
  for (const auto &line : *lines) chars += line.size();
  // With too little memory the pane shows nothing, so an earlier text does not stay on screen as
  // if it were this one.
  if (!roomToShow(chars, lines->size())) {
    showNothing();
    return;
  }
  startShowing(View::Text);
  // The shared lines pass to the editor as they are; only the pointer moves.
  editor_->loadLines(std::move(lines));
  finishShowingUnlessLoading();
}

void EditorPane::replaceProgramText(const ProgramText &lines) {
  // Counted up front but used only on the path that replaces the text in place.
  uint64_t chars = lines.empty() ? 0 : lines.size() - 1;
  for (const auto &line : lines) chars += line.size();
  // Outside the text view, or while a show is still loading, there is no text to replace in place,
  // so a full show is done.
  if (view_ != View::Text || loading_) {
    showProgramText(lines);
    return;
  }
  if (!roomToShow(chars, lines.size())) {
    showNothing();
    return;
  }
  // Not an edit of the user's: the editor's text stays the program's own.
  const bool changed = text_changed_;
  loading_ = true;
  const bool replaced = editor_->replaceWholeText(fromU16Lines(lines).join(QLatin1Char('\n')));
  loading_ = false;
  // When the editor does not replace the text in place, a full show takes over, and with it the
  // reset edit state.
  if (!replaced) {
    showProgramText(lines);
    return;
  }
  text_changed_ = changed;
  // Emitted once, here, since the textChanged handler was held back during the replacement.
  emit programTextChanged();
}

void EditorPane::showHex(const uint8_t *bytes, size_t length) {
  // Checked before the dump is built: its text is about three and a half times the bytes.
  if (!roomToShow(HexDumpLines(length) * kHexDumpLineChars, HexDumpLines(length))) {
    showNothing();
    return;
  }
  // The wait cursor covers building the dump and the editor's load; a load in slices may still run
  // once the cursor is restored.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  showText(QString::fromLatin1(HexDumpText(bytes, length)), View::Hex);
  QApplication::restoreOverrideCursor();
}

void EditorPane::showRawBytes(const uint8_t *bytes, size_t length) {
  // A text the memory cannot take is not shown, here as for a program's text and its hex dump.
  const ProgramLines raw = bytes ? RawBinaryLines(bytes, length) : ProgramLines{};
  uint64_t chars = 0;
  // The + 1 counts each line's break.
  for (const auto &line : raw) chars += line.size() + 1;
  if (!roomToShow(chars * 2, raw.size())) {  // caret notation takes up to two characters a byte
    showNothing();
    return;
  }
  QStringList lines;
  // The font is checked once per show, not once per line.
  const bool pictures = DrawsControlPictures(editor_->font());
  for (const auto &line : raw) lines.append(VisibleRawLine(line, pictures));
  showText(lines.join(QLatin1Char('\n')), View::Raw);
}

void EditorPane::showNothing() {
  showText(QString(), View::None);
  editor_->setReadOnly(true);
}

void EditorPane::showFailingLine(int line) {
  // During a load the block may not exist yet: the line is kept, and finishShowing shows it.
  if (editor_->loading()) {
    failing_line_after_load_ = line;
    return;
  }
  const QTextBlock block = editor_->document()->findBlockByNumber(line);
  // Only a line that exists and has text is selected to its end, centred and marked; in every case
  // the focus goes to the editor.
  if (line >= 0 && block.isValid() && !block.text().isEmpty()) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    editor_->centerCursor();
    editor_->setErrorLine(line);
  }
  editor_->setFocus();
}

void EditorPane::goToLine(int line) {
  const QTextBlock block = editor_->document()->findBlockByNumber(line);
  // Unlike showFailingLine, a line asked for during a load is dropped rather than kept; the editor
  // still gets the focus.
  if (!editor_->loading() && block.isValid()) {
    editor_->setTextCursor(QTextCursor(block));
    editor_->centerCursor();
  }
  editor_->setFocus();
}

void EditorPane::setReadOnly(bool readOnly) {
  // While the editor loads, the wish is kept for finishShowing, which would otherwise set
  // read-only over it.
  if (editor_->loading())
    read_only_after_load_ = readOnly;
  else
    editor_->setReadOnly(readOnly);
}

QStringList EditorPane::lines() const {
  // rawText separates lines with U+2029, the paragraph separator, and not with '\n'.
  QStringList out = editor_->rawText().split(QChar::ParagraphSeparator);
  // An empty editor is one empty line: no lines.
  if (out.size() == 1 && out.front().isEmpty()) out.clear();
  return out;
}

void EditorPane::copyProgramText(ProgramText &lines) const {
  const QString raw = editor_->rawText();
  const auto *chars = reinterpret_cast<const char16_t *>(raw.utf16());
  const qsizetype size = raw.size();
  // Written over the lines there are: a text confirmed again mostly keeps its storage.
  lines.resize(raw.isEmpty() ? 0 : static_cast<size_t>(std::count(chars, chars + size, u'\u2029')) + 1);
  size_t line = 0;
  // The loop stops once every line is filled; the last line ends at the text's end, where i ==
  // size.
  for (qsizetype start = 0, i = 0; line < lines.size(); ++i) {
    if (i == size || chars[i] == u'\u2029') {
      // assign writes over a line's storage in place, which is what lets a text confirmed again
      // keep most of it.
      lines[line++].assign(chars + start, static_cast<size_t>(i - start));
      start = i + 1;
    }
  }
}

bool EditorPane::hexView() const { return hex_view_action_->isChecked(); }
// setChecked does not emit QAction::triggered, so setting the switch from code emits no
// hexViewToggled.
void EditorPane::setHexView(bool on) { hex_view_action_->setChecked(on); }

// ---- The action selector ----

void EditorPane::fillActionSelector(int projectType) {
  // The items must match the order of the edit tables in runEdit: project type 0 has three, type 1
  // has two.
  action_selector_->clear();
  if (projectType == 0) {
    action_selector_->addItems({QStringLiteral("Добавить NULL в конец кадра"), QStringLiteral("Убрать все NULL"),
                                QStringLiteral("Убрать все пробелы")});
  } else if (projectType == 1) {
    action_selector_->addItems({QStringLiteral("Удалить номера кадров"), QStringLiteral("Перенумеровать кадры")});
  } else {
    // For any other type the selector is left empty and disabled, and the run action is disabled
    // with it.
    action_selector_->setEnabled(false);
    run_action_->setEnabled(false);
    return;
  }
  action_selector_->setCurrentIndex(0);
}

int EditorPane::savedAction() const {
  // An empty selector reports -1; saved_action_ then gives the answer instead.
  return action_selector_->currentIndex() >= 0 ? action_selector_->currentIndex() : saved_action_;
}

// ---- Commands ----

void EditorPane::applyCommands(const workflow::CommandSet &enabled) {
  using workflow::Command;
  // Each command of the set is bound to its action; applyCommands enables an action exactly when
  // its command is in the set.
  const std::pair<Command, QAction *> actions[] = {
      {Command::RunEdit, run_action_},           {Command::CheckFile, check_action_},
      {Command::ConfirmText, ok_action_},        {Command::DiscardText, cancel_action_},
      {Command::Find, search_action_},           {Command::Replace, replace_action_},
      {Command::ZoomIn, zoom_in_action_},        {Command::ZoomOut, zoom_out_action_},
      {Command::OpenTextFile, open_file_action_}, {Command::SaveTextFile, save_file_action_},
      {Command::Cut, cut_action_},               {Command::Copy, copy_action_},
      {Command::Paste, paste_action_},           {Command::SelectAll, select_all_action_},
      {Command::Undo, undo_action_},
  };
  for (const auto &[command, action] : actions) action->setEnabled(workflow::Has(enabled, command));
  // The selector has no action of its own and takes its own command.
  action_selector_->setEnabled(workflow::Has(enabled, Command::EditSelector));
}

void EditorPane::fillMenu(QMenu &menu) const {
  menu.addAction(open_file_action_);
  menu.addAction(save_file_action_);
  menu.addSeparator();
  menu.addAction(undo_action_);
  menu.addAction(cut_action_);
  menu.addAction(copy_action_);
  menu.addAction(paste_action_);
  menu.addAction(select_all_action_);
  menu.addSeparator();
  menu.addAction(search_action_);
  menu.addAction(replace_action_);
  menu.addSeparator();
  menu.addAction(check_action_);
  menu.addAction(ok_action_);
  menu.addAction(cancel_action_);
  menu.addAction(run_action_);
  menu.addSeparator();
  menu.addAction(hex_view_action_);
  menu.addAction(zoom_in_action_);
  menu.addAction(zoom_out_action_);
}

// The 15 command actions, without the HEX switch, which fillMenu does show.
QList<QAction *> EditorPane::commandActions() const {
  return {run_action_,       check_action_,     ok_action_,   cancel_action_, search_action_,
          replace_action_,   zoom_in_action_,   zoom_out_action_, open_file_action_, save_file_action_,
          cut_action_,       copy_action_,      paste_action_, select_all_action_, undo_action_};
}

// The dialog pointer is passed by reference so the member keeps the dialog made here; its parent
// is the pane, which owns it.
void EditorPane::showFindDialog(FindReplaceDialog *&dialog, bool replace) {
  if (!dialog) {
    const auto mode = replace ? FindReplaceDialog::Mode::Replace : FindReplaceDialog::Mode::Find;
    dialog = new FindReplaceDialog(mode, *editor_, dialogs_, this);
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void EditorPane::runEdit() {
  struct Edit {
    const char *status;
    void (*run)(ProgramLines &, const ProgressSink &);
  };
  // The edit tables are indexed by the selector's current index, so each one follows the item
  // order fillActionSelector gives for its type.
  static const Edit k2C42[] = {{"Добавление NULL в конец кадра", AddNULL},
                               {"Удаление всех NULL", RemoveNULL},
                               {"Удаление всех пробелов", RemoveSpace}};
  // A null run marks renumbering, which is done as RemoveNum followed by SetNewNum.
  static const Edit kNC31[] = {{"Удаление номеров кадров", RemoveNum}, {"Перенумерация кадров", nullptr}};
  const int choice = action_selector_->currentIndex();
  const int type = services_.projectType();
  const Edit *edit = nullptr;
  // An index out of range, or another project type, leaves edit null, and nothing is changed.
  if (type == 0 && choice >= 0 && choice < 3) edit = &k2C42[choice];
  if (type == 1 && choice >= 0 && choice < 2) edit = &kNC31[choice];
  if (edit && view_ == View::Text) {
    // Updates stay off until the whole text is replaced; the inner block closes the progress
    // window before they come back on.
    editor_->setUpdatesEnabled(false);
    {
      ConversionProgress progress(services_.progressWindow(), window(), QString::fromUtf8(edit->status));
      // The edit works on a copy of the editor's lines, written back in one go below.
      ProgramLines lines = toU16Lines(editor_->lines());
      if (edit->run) {
        edit->run(lines, progress.sink());
      } else {
        RemoveNum(lines, progress.sink());
        SetNewNum(lines, progress.sink());
      }
      // One undoable step over the whole text.
      QTextCursor cursor(editor_->document());
      // One edit block over the whole document makes the edit one undo step; its textChanged
      // reaches the handler with loading_ clear.
      cursor.beginEditBlock();
      cursor.select(QTextCursor::Document);
      cursor.insertText(fromU16Lines(lines).join(QLatin1Char('\n')));
      cursor.endEditBlock();
    }
    editor_->setUpdatesEnabled(true);
  }
  // Set directly and emitted on every call, not only on the first change as in the textChanged
  // handler.
  text_changed_ = true;
  emit textEdited();
}

/*
 * Shows the project's program catalog as a table of rows from `CatalogModel`. Add, new, remove,
 * properties, move and save-list commands act on the `TDevCatalog` held by the document. Every
 * change follows the same steps: change the catalog, call `CalculateMPStat`, refresh the model
 * with selection signals blocked, choose the current entry, select its row and emit `edited`. The
 * commands are built from `kActions` with shortcuts that fire only while the pane has focus. Files
 * dropped on a target widget arrive through `FileDropFilter` after the drop has ended, and they go
 * through the same `addFiles` as the file dialog.
 */
#include "window/CatalogPane.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "base/SafeSave.h"
#include "dialogs/FilePropertiesDialog.h"
#include "project/Options.h"
#include "project/Project.h"
#include "project/ProjectBuild.h"
#include "support/Actions.h"
#include "support/UserDialogs.h"
#include "widgets/QtText.h"
#include "window/CatalogModel.h"
#include "window/ProjectDocument.h"
#include "workflow/CatalogListing.h"

using namespace kalvort;
using kalvort::workflow::Command;

namespace {

// Dialog titles and texts used by several commands.
const QString kWarning = QStringLiteral("Предупреждение");
const QString kError = QStringLiteral("Ошибка");
const QString kOpenError = QStringLiteral("Ошибка открытия файла.");
const QString kSlotTaken = QStringLiteral("Программа с таким номером существует.\nЗаменить?");

// One row of the command table: the command, and the text, shortcut and icon that `MakeAction`
// gets for it.
struct ActionSpec {
  Command command;
  kalvort::app::ActionText text;
};

// In the order of the window's main action list. "Удалить файл из проекта" shares Ctrl+X with the
// editor's "Вырезать": each acts only where its pane has the focus.
const ActionSpec kActions[] = {
    {Command::AddFiles, {"AddFileToCatalog", "Добавить файл в проект", "Добавить файл(ы)", QKeySequence(Qt::CTRL | Qt::Key_I), "list-add"}},
    {Command::NewFile, {"AddNewFileToCatalog", "Создать файл в проекте", nullptr, QKeySequence(Qt::CTRL | Qt::Key_W), "document-new"}},
    {Command::RemoveFiles, {"RemFileFromCatalog", "Удалить файл из проекта", "Удалить файл(ы)", QKeySequence(Qt::CTRL | Qt::Key_X), "list-remove"}},
    {Command::FileProperties, {"FilePropCatalog", "Свойства файла", "Свойства файла(ов)", QKeySequence(Qt::ALT | Qt::Key_Return), "document-properties"}},
    {Command::MoveUp, {"FileUpCatalog", "Вверх по каталогу", nullptr, QKeySequence(Qt::CTRL | Qt::Key_U), "go-up"}},
    {Command::MoveDown, {"FileDownCatalog", "Вниз по каталогу", nullptr, QKeySequence(Qt::CTRL | Qt::Key_D), "go-down"}},
    {Command::SaveList, {"SaveCatAsTxtAction", "Сохранить список файлов", nullptr, {}, "document-save-as"}},
};

// Files dropped from the desktop: local file URLs only.
class FileDropFilter : public QObject {
 public:
  // `drop` is called with the local paths from a drop.
  FileDropFilter(QObject *parent, std::function<void(const QStringList &)> drop)
      : QObject(parent), drop_(std::move(drop)) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // In Qt a drag-enter event is a kind of drag-move event, so the cast covers both event
      // types.
      auto *drag = static_cast<QDragMoveEvent *>(event);
      // Accepts only when a local file is among the URLs, so other drags are shown as refused.
      if (!localFiles(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto *drop = static_cast<QDropEvent *>(event);
      const QStringList files = localFiles(drop->mimeData());
      if (!files.isEmpty()) {
        drop->acceptProposedAction();
        // Asked about after the drop has ended: the properties dialog must not run inside the
        // drag and drop handling, whose objects go when it ends.
        QMetaObject::invokeMethod(this, [this, files] { drop_(files); }, Qt::QueuedConnection);
        return true;
      }
    }
    // Events that were not handled go on to the target unchanged.
    return QObject::eventFilter(watched, event);
  }

 private:
  static QStringList localFiles(const QMimeData *mime) {
    QStringList files;
    // A null or URL-less payload gives an empty list; remote URLs are skipped.
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl &url : mime->urls())
      if (url.isLocalFile()) files.append(url.toLocalFile());
    return files;
  }

  std::function<void(const QStringList &)> drop_;
};

}  // namespace

CatalogPane::CatalogPane(ProjectDocument &document, UserDialogs &dialogs, QWidget *parent)
    : QWidget(parent), document_(document), dialogs_(dialogs) {
  // `createWidgets` puts the actions into the tool bar and the menu, so the actions must exist
  // first. `setColumnWidths` needs the table.
  createActions();
  createWidgets();
  setColumnWidths();
}

FilePropertiesDialog &CatalogPane::propertiesDialog() {
  // Made on first use and parented to the pane. Adding, creating and editing files share it, so
  // each caller sets its title and options again.
  if (!properties_dialog_) properties_dialog_ = new FilePropertiesDialog(this);
  return *properties_dialog_;
}

void CatalogPane::createActions() {
  for (const ActionSpec &def : kActions) {
    QAction *action = kalvort::app::MakeAction(def.text, this);
    // The shortcuts act while the focus is in the pane: that keeps the shared Ctrl+X apart.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Added to the pane so their shortcuts are live for it and its children.
    addAction(action);
    // `actions_` keeps the order of `kActions`; `action()` searches it by command.
    actions_.emplace_back(def.command, action);
  }
  connect(action(Command::AddFiles), &QAction::triggered, this, &CatalogPane::addFilesFromDialog);
  connect(action(Command::NewFile), &QAction::triggered, this, &CatalogPane::addNewFile);
  connect(action(Command::RemoveFiles), &QAction::triggered, this, &CatalogPane::removeSelected);
  connect(action(Command::FileProperties), &QAction::triggered, this, &CatalogPane::editProperties);
  connect(action(Command::MoveUp), &QAction::triggered, this, [this] { moveSelection(false); });
  connect(action(Command::MoveDown), &QAction::triggered, this, [this] { moveSelection(true); });
  connect(action(Command::SaveList), &QAction::triggered, this, &CatalogPane::saveList);
}

// The tool bar, the list and the list's context menu.
void CatalogPane::createWidgets() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  const QString title = QStringLiteral("Каталог");
  toolBar_ = new QToolBar(title, this);
  toolBar_->setObjectName(title);
  toolBar_->setIconSize(QSize(18, 18));
  toolBar_->setAccessibleName(title);
  for (Command c : {Command::NewFile, Command::AddFiles, Command::RemoveFiles, Command::FileProperties,
                    Command::MoveUp, Command::MoveDown})
    toolBar_->addAction(action(c));
  layout->addWidget(toolBar_);

  model_ = new CatalogModel(this);
  view_ = new QTableView(this);
  view_->setModel(model_);
  view_->setObjectName(QStringLiteral("CatalogTable"));
  view_->setAccessibleName(title);
  view_->verticalHeader()->hide();
  // The table is read-only, selects whole rows and keeps the selection one contiguous run.
  // `moveSelection` relies on that when it shifts first and last by one.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->verticalHeader()->setDefaultSectionSize(kCatalogRowHeight);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view_->setWordWrap(false);
  layout->addWidget(view_, 1);
  // Focus given to the pane goes to the table, which is what makes the pane's shortcuts fire while
  // the list is used.
  setFocusProxy(view_);
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CatalogPane::onSelectionChanged);
  connect(view_, &QAbstractItemView::doubleClicked, this, &CatalogPane::editProperties);

  contextMenu_ = new QMenu(this);
  for (Command c : {Command::NewFile, Command::AddFiles, Command::RemoveFiles, Command::FileProperties,
                    Command::SaveList})
    contextMenu_->addAction(action(c));
  contextMenu_->addSeparator();
  // The marker separator: `setContextActions` inserts actions before it, between the two
  // separators and above Up and Down.
  contextActionsEnd_ = contextMenu_->addSeparator();
  contextMenu_->addAction(action(Command::MoveUp));
  contextMenu_->addAction(action(Command::MoveDown));
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in viewport coordinates; the menu needs global ones.
  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { contextMenu_->popup(view_->viewport()->mapToGlobal(pos)); });
}

void CatalogPane::setColumnWidths() {
  // The listed widths suit a narrow system font; a column is never narrower than its header text,
  // and the two number columns fit four digits, so nothing is cut whatever font the desktop uses.
  QHeaderView *header = view_->horizontalHeader();
  // Width of four digits plus a margin for the cell.
  const int numberWidth = view_->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8;
  // The date column fits a date and time of the longest form (two-digit hour), plus the cell's
  // margins.
  const QString widestDate = QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)).toString(CatalogModel::dateFormat());
  const int dateWidth = view_->fontMetrics().horizontalAdvance(widestDate) + 12;
  // The first two columns hold numbers and the last holds the date; each gets the widest of its
  // listed width, its header's hint and its content width.
  for (int c = 0; c < kCatalogColumnCount; ++c) {
    int width = std::max(kCatalogColumnWidths[c], header->sectionSizeHint(c));
    if (c < 2) width = std::max(width, numberWidth);
    if (c == kCatalogColumnCount - 1) width = std::max(width, dateWidth);
    view_->setColumnWidth(c, width);
  }
  // Set after the widths, so the user can drag the columns from there.
  header->setSectionResizeMode(QHeaderView::Interactive);
}

int CatalogPane::preferredListWidth() const {
  // Width of all the columns, plus both frame sides and room for a vertical scroll bar.
  return view_->horizontalHeader()->length() + 2 * view_->frameWidth() +
         view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
}

QAction *CatalogPane::action(Command command) const {
  for (const auto &[c, a] : actions_)
    if (c == command) return a;
  // Commands missing from `kActions` give null.
  return nullptr;
}

void CatalogPane::applyCommands(const workflow::CommandSet &enabled) {
  // Each action is enabled exactly when its command is in the given set.
  for (const auto &[command, a] : actions_) a->setEnabled(workflow::Has(enabled, command));
}

void CatalogPane::setContextActions(const QList<QAction *> &actions) {
  contextMenu_->insertActions(contextActionsEnd_, actions);
}

void CatalogPane::takeFileDropsOn(QWidget &target) {
  target.setAcceptDrops(true);
  // The filter is parented to the pane, so it lives as long as the pane and not the target.
  target.installEventFilter(new FileDropFilter(this, [this](const QStringList &files) { dropFiles(files); }));
}

const CatalogModel &CatalogPane::model() const { return *model_; }

// A negative entry means a row that stands for no catalog entry; the commands below check for it.
int CatalogPane::entryAt(int row) const { return model_->entryAt(row); }

int CatalogPane::rowOf(int index) const { return model_->rowOf(index); }

QList<int> CatalogPane::selectedRows() const {
  QList<int> rows;
  for (const QModelIndex &index : view_->selectionModel()->selectedRows()) rows.append(index.row());
  // Sorted, since the selection model does not promise its order and callers use front and back as
  // the top and bottom rows.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int CatalogPane::selectedEntry() const {
  const QList<int> rows = selectedRows();
  // -1 when nothing is selected or the top row has no entry.
  return rows.isEmpty() ? -1 : entryAt(rows.front());
}

void CatalogPane::selectRows(int first, int last, bool notify) {
  {
    QItemSelectionModel *selection = view_->selectionModel();
    // Blocked so the clear and select steps do not each run `onSelectionChanged`; `notify` runs it
    // once at the end.
    const QSignalBlocker block(selection);
    selection->clearSelection();
    const int rows = model_->rowCount();
    // A `first` outside the rows leaves the selection empty. `last` is clamped to [first, rows-1]:
    // with 5 rows, (3, 9) selects rows 3 to 4.
    if (first >= 0 && first < rows) {
      last = std::clamp(last, first, rows - 1);
      const QModelIndex top = model_->index(first, 0);
      selection->select(QItemSelection(top, model_->index(last, kCatalogColumnCount - 1)),
                        QItemSelectionModel::Select);
      selection->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
      view_->scrollTo(top);
    }
  }
  // With the signals blocked the table is not told to repaint, so it is asked here.
  view_->viewport()->update();
  if (notify) onSelectionChanged();
}

void CatalogPane::refresh() {
  // Rows that remain keep their selection; the selection handler does not run for the refresh.
  const QSignalBlocker block(view_->selectionModel());
  model_->refresh(document_.programs());
}

void CatalogPane::refresh(CatalogModel::Rows rows) {
  const QSignalBlocker block(view_->selectionModel());
  // Takes rows built elsewhere instead of building them from the catalog.
  model_->take(std::move(rows), document_.programs());
}

void CatalogPane::onSelectionChanged() {
  // A set `selectionMuted_` swallows exactly one notification and then clears itself.
  if (selectionMuted_) {
    selectionMuted_ = false;
    return;
  }
  emit selectionChanged();
}

bool CatalogPane::confirmSlotReplacement() {
  // The replacement deletes the other program: the default answer keeps it.
  return dialogs_.ask(this, QMessageBox::Warning, kWarning, kSlotTaken, QMessageBox::Ok | QMessageBox::Cancel,
                      QMessageBox::Cancel) == QMessageBox::Ok;
}

bool CatalogPane::addFile(const QString &file, int progNum, const QString &name, bool text) {
  TDevCatalog &catalog = document_.programs();
  TDevCatalogEntry entry;
  // An empty `file` is the path `addNewFile` takes for a program with no file behind it.
  if (MakeProgramEntry(toPath(file), static_cast<uint16_t>(progNum), toU16(name), text, document_.nc31Mode(), entry) !=
      AddFileResult::Added) {
    // A file that cannot be read (gone, not allowed, not a regular file, too large) is not added.
    dialogs_.error(this, kError, kOpenError);
    return false;
  }
  if (entry.cat_num >= 0) {
    // Another entry holding the same slot is removed only after the user agrees; refusing adds
    // nothing.
    const int other = catalog.GetCatalogEntryNumByCatNum(entry.cat_num);
    if (other >= 0) {
      if (!confirmSlotReplacement()) return false;
      catalog.RemCatalogEntry(false, other);
    }
  }
  if (!catalog.AddCatalogEntry(entry)) return false;
  // The new entry is taken to be the last one in the catalog.
  const int index = catalog.CatalogCount() - 1;
  catalog.CalculateMPStat();
  // The model is refreshed before `rowOf`, so the new entry has a row to select.
  refresh();
  emit currentEntryChosen(index);
  const int row = rowOf(index);
  selectRows(row, row, true);
  return true;
}

void CatalogPane::addFiles(const QStringList &files, bool cancelStops) {
  TDevCatalog &catalog = document_.programs();
  if (files.isEmpty()) return;
  FilePropertiesDialog &dialog = propertiesDialog();
  dialog.setWindowTitle(QStringLiteral("Добавление файла"));
  // The "for all" choice is offered only when two or more files come at once.
  dialog.setForAllOffered(files.size() >= 2);
  // Each file's dialog starts from the text or binary choice made for the one before.
  dialog.setProperties({0, QString(), document_.options().processing.enabled});
  bool for_all = false;
  bool all_text = true;
  bool any_added = false;
  for (const QString &file : files) {
    // Only a regular file is read: a FIFO or a device would block or never end. Refused before its
    // properties are asked for.
    if (!QFileInfo(file).isFile()) {
      dialogs_.error(this, kError, kOpenError);
      continue;
    }
    // Proposed anew for each file, after the ones already added, so each file gets its own
    // suggestion.
    const int number = ProposeProgNum(catalog, document_.nc31Mode());
    const QString name = QFileInfo(file).fileName();
    if (for_all) {
      // After "for all", the remaining files are added without the dialog, each with its proposed
      // number, its file name and the text choice made then.
      any_added |= addFile(file, number, name, all_text);
      continue;
    }
    dialog.setProperties({number, name, dialog.properties().text});
    if (dialog.exec() != QDialog::Accepted) {
      // From the file dialog, Cancel stops the whole batch; for a drop it skips only that file.
      if (cancelStops) break;
      continue;
    }
    const FileProperties chosen = dialog.properties();
    if (dialog.forAllChosen()) {
      for_all = true;
      all_text = chosen.text;
    }
    any_added |= addFile(file, chosen.number, chosen.name, chosen.text);
  }
  // `edited` is sent once for the batch, and only if a file got in.
  if (any_added) emit edited();
}

void CatalogPane::dropFiles(const QStringList &files) {
  // The dropped files' dialog comes up over the window that took them.
  window()->raise();
  window()->activateWindow();
  addFiles(files, false);
}

void CatalogPane::addFilesFromDialog() {
  const QStringList files =
      dialogs_.openFileNames(this, QStringLiteral("Добавление файла в проект"), QStringLiteral("Все файлы (*)"));
  addFiles(files, true);
}

void CatalogPane::addNewFile() {
  FilePropertiesDialog &dialog = propertiesDialog();
  dialog.setWindowTitle(QStringLiteral("Добавление файла"));
  dialog.setForAllOffered(false);
  dialog.setProperties({ProposeProgNum(document_.programs(), document_.nc31Mode()), QStringLiteral("Программа"), true});
  // A new program is always text, so the choice is locked while the dialog is open and unlocked
  // after, for the other callers.
  dialog.setTypeEditable(false);
  if (dialog.exec() == QDialog::Accepted) {
    const FileProperties chosen = dialog.properties();
    addFile(QString(), chosen.number, chosen.name, true);
  }
  dialog.setTypeEditable(true);
  // Marked changed even when the dialog was cancelled, as the command always did.
  emit edited();
}

void CatalogPane::removeSelected() {
  TDevCatalog &catalog = document_.programs();
  const QList<int> rows = selectedRows();
  // Nothing happens unless the top selected row has an entry.
  if (rows.isEmpty() || entryAt(rows.front()) < 0) return;
  if (dialogs_.ask(this, QMessageBox::Warning, kWarning, QStringLiteral("Удалить файл(ы)?"),
                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  QList<int> entries;
  for (int row : rows)
    if (const int index = entryAt(row); index >= 0) entries.append(index);
  // Highest index first, so the indices still to remove stay valid.
  std::sort(entries.begin(), entries.end(), std::greater<int>());
  const bool nc31 = document_.nc31Mode();
  // Highest index first; for example entries 2, 3 and 4 are removed as 4, 3, 2.
  for (int index : entries) catalog.RemCatalogEntry(!nc31, index);
  catalog.CalculateMPStat();
  refresh();
  // Keeps the selection at the old top row, or at the new last row if the list got shorter. An
  // empty list gives -1, and `selectRows` then clears the selection.
  const int row = std::min(rows.front(), model_->rowCount() - 1);
  selectRows(row, row, true);
  emit edited();
}

void CatalogPane::moveSelection(bool down) {
  TDevCatalog &catalog = document_.programs();
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) return;
  const int first = rows.front(), last = rows.back();
  const int edge = down ? entryAt(last) : entryAt(first);
  if (edge < 0) return;
  // Down is refused at the bottom row or when the edge entry's `cat_num` is at `MaxProgNum() - 1`;
  // up is refused at row 0 or at `cat_num` 0.
  if (down ? last >= model_->rowCount() - 1 || catalog.Catalog(edge).cat_num >= catalog.MaxProgNum() - 1
           : first == 0 || catalog.Catalog(edge).cat_num == 0)
    return;
  // Chooses between moving by program number and by catalog number, from the mode and the project
  // options.
  const bool by_prog_num =
      document_.nc31Mode() ||
      (document_.options().processing.project_type == 0 && !document_.options().keep_program_numbers);
  QList<int> entries;
  for (int row : rows) entries.append(entryAt(row));
  // Moving down, the entries go from the bottom of the selection up, so each moves in the
  // direction of travel starting from the leading edge.
  if (down) std::reverse(entries.begin(), entries.end());
  for (int index : entries) {
    if (index < 0) continue;
    if (down)
      by_prog_num ? catalog.CatalogEntryDownProgNum(index) : catalog.CatalogEntryDownCatNum(index);
    else
      by_prog_num ? catalog.CatalogEntryUpProgNum(index) : catalog.CatalogEntryUpCatNum(index);
  }
  refresh();
  emit currentEntryChosen(entries.front());
  const int shift = down ? 1 : -1;
  // The selection follows the block by one row; `selectRows` clamps it to the table.
  selectRows(first + shift, last + shift, true);
  emit edited();
}

void CatalogPane::editProperties() {
  TDevCatalog &catalog = document_.programs();
  const QList<int> rows = selectedRows();
  if (rows.isEmpty()) return;
  const int first = entryAt(rows.front());
  if (first < 0) return;
  const bool nc31 = document_.nc31Mode();
  const TDevCatalogEntry preset = catalog.Catalog(first);
  // Number and name are edited only for a single selection; for several, only the text choice
  // applies, and each entry's `cat_num` is reset to -1.
  const bool single = rows.size() == 1;
  FilePropertiesDialog &dialog = propertiesDialog();
  dialog.setWindowTitle(QStringLiteral("Свойства"));
  dialog.setForAllOffered(false);
  dialog.setProperties({nc31 ? RaiseNc31ProgNum(preset.prog_num) : preset.prog_num,
                        fromU16(ByteArrayToString(preset.code, kCatalogCodeSize - 1)), preset.need_p_proc});
  dialog.setNumberAndNameEditable(single);
  if (dialog.exec() != QDialog::Accepted) return;
  const FileProperties chosen = dialog.properties();

  // Entries by identity: a replacement below removes an entry and shifts the indices.
  std::vector<std::shared_ptr<ProgramText>> targets;
  for (int row : rows)
    if (const int index = entryAt(row); index >= 0) targets.push_back(catalog.Catalog(index).text);
  auto indexOf = [&catalog](const std::shared_ptr<ProgramText> &text) {
    for (int i = 0; i < catalog.CatalogCount(); ++i)
      if (catalog.Catalog(i).text == text) return i;
    return -1;
  };
  for (const auto &target : targets) {
    const int index = indexOf(target);
    if (index < 0) continue;
    TDevCatalogEntry e = catalog.Catalog(index);
    // Turning a binary entry into text marks its text as not valid.
    if (!e.need_p_proc && chosen.text) e.file_txt_valid = false;  // the text will come from the binary
    e.need_p_proc = chosen.text;
    int stored = index;
    if (single) {
      e.prog_num = static_cast<uint16_t>(chosen.number);
      StringToCatalogEntry(toU16(chosen.name), e);
      // In nc31 mode the slot comes from the raised number; otherwise -1, which the check below
      // treats as none.
      e.cat_num = nc31 ? RaiseNc31ProgNum(chosen.number) - 13 : -1;
      const int other = e.cat_num >= 0 ? catalog.GetCatalogEntryNumByCatNum(e.cat_num, index) : -1;
      if (other >= 0) {
        // Refusing the replacement leaves this entry unchanged and goes on to the next one.
        if (!confirmSlotReplacement()) continue;
        catalog.ChangeCatalogEntry(e, index);
        catalog.ReplaceCatalogEntry(other, index);
        stored = other < index ? other : other - 1;
      } else {
        catalog.ChangeCatalogEntry(e, index);
      }
    } else {
      e.cat_num = -1;
      catalog.ChangeCatalogEntry(e, index);
    }
    // The current entry follows its program to where it is stored now.
    const int current = document_.currentEntryIndex();
    // The current entry is told its new index when it was the edited entry or was stored to.
    if (stored == current || index == current) emit currentEntryChosen(stored);
    catalog.CalculateMPStat();
    // Refreshed after each entry, so the next one is looked up and selected against the catalog as
    // it now is.
    refresh();
    const int row = rowOf(document_.currentEntryIndex());
    selectRows(row, row, true);
  }
  emit edited();
}

void CatalogPane::saveList() {
  QString file = dialogs_.saveFileName(this, QStringLiteral("Сохранение файла"), QStringLiteral("Каталог (*.txt)"),
                                       replaceSuffix(document_.fileName(), QStringLiteral("txt")));
  if (file.isEmpty()) return;
  // The name is completed with the .txt suffix before the existence check, so the check covers the
  // file that will be written.
  file = withDefaultSuffix(file, QStringLiteral("txt"));
  if (QFileInfo::exists(file) &&
      dialogs_.ask(this, QMessageBox::Warning, kWarning, QStringLiteral("Такой файл существует. Перезаписать?"),
                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::u16string> header;
  // The first row holds the column titles; each following row holds a table row's cells as the
  // model shows them.
  for (const char16_t *t : kCatalogColumnTitles) header.emplace_back(t);
  rows.push_back(std::move(header));
  for (int r = 0; r < model_->rowCount(); ++r) {
    std::vector<std::u16string> cells;
    for (int c = 0; c < kCatalogColumnCount; ++c) cells.push_back(toU16(model_->cellText(r, c)));
    rows.push_back(std::move(cells));
  }
  std::string error;
  // Written through `SafeSaveFile`; a failure shows a general message.
  if (!SafeSaveFile(toPath(file), CatalogListFileBytes(rows), &error))
    dialogs_.error(this, kError, QStringLiteral("Ошибка сохранения файла!"));
}

// The catalog list and its commands, and the project commands, on a window with the virtual
// USB programmer.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include "dialogs/FilePropertiesDialog.h"
#include "dialogs/SettingsDialog.h"
#include "support/ScriptedDialogs.h"
#include "widgets/CodeEditor.h"
#include "widgets/QtText.h"
#include "window/CatalogModel.h"
#include "window/CatalogPane.h"
#include "window/MainWindow.h"
#include "window/ProgramEditing.h"
#include "window/ProjectCommands.h"
#include "base/CodePage.h"
#include "support/AppTest.h"
#include "support/DialogWidgets.h"
#include "support/EditorWidgets.h"
#include "window/EditorPane.h"
#include "support/CatalogPrograms.h"
#include "support/WindowFixture.h"
#include "project/ProjectFile.h"
#include "workflow/DeviceSession.h"

using namespace kalvort;
using kalvort::apptest::NamedChild;

namespace {

// The catalog pane's file properties dialog.
FilePropertiesDialog *PropForm(MainWindow &window) { return window.findChild<FilePropertiesDialog *>(); }

// The dialog's widgets, by their object names.
template <class T>
T *Field(FilePropertiesDialog &form, const char *name) {
  // findChild searches the whole widget tree under the dialog and gives null when no child has
  // this type and object name, so callers rely on the dialog having the widget they ask for.
  return form.findChild<T *>(QString::fromLatin1(name));
}

// Answers the next showings of the file properties dialog, one function per showing.
void AnswerPropDialogs(MainWindow &window, QList<std::function<void(FilePropertiesDialog &)>> answers) {
  // Parented to the window so it is destroyed with the window if answers are left over. It polls
  // every 5 ms because the command shows the dialog modally, and the timer keeps firing inside
  // that dialog's event loop.
  auto *timer = new QTimer(&window);
  timer->setInterval(5);
  // The answers are captured by value and the lambda is mutable, so takeFirst consumes this
  // timer's own copy, one answer per showing. With two answers, the first showing runs answer one
  // and clicks OK. Polling goes on until the second showing runs answer two, which empties the
  // list and ends the timer.
  QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, answers]() mutable {
    FilePropertiesDialog *form = PropForm(window);  // made when first shown
    // Ticks with no dialog yet, or between showings, consume nothing. Because the OK click hides
    // the dialog, the same showing is never answered twice.
    if (!form || !form->isVisible()) return;
    auto answer = answers.takeFirst();
    answer(*form);
    // OK is clicked only if the answer left the dialog open; an answer that clicked the cancel
    // button has already closed it.
    if (form->isVisible()) Field<QPushButton>(*form, "okButton")->click();
    // deleteLater rather than delete, because this runs inside the timer's own timeout handler.
    if (answers.isEmpty()) timer->deleteLater();
  });
  timer->start();
}

// The text the catalog list shows at this row and column, read from the pane's model rather than
// from the catalog.
QString cell(const MainWindow &w, int row, int column) {
  return w.catalogPane().model().cellText(row, column);
}

// The QFile closes when it goes out of scope, so the bytes are on disk before the path is
// returned.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

// A text program entry whose text defaults to the single line "G01", the line several tests later
// expect in the editor.
TDevCatalogEntry textEntry(int cat_num, uint16_t prog_num, const char16_t *name, ProgramText lines = {u"G01"}) {
  return kalvort::testing::TextEntry(cat_num, prog_num, name, std::move(lines));
}

}  // namespace

// Each test slot gets a freshly opened window from init and closes it in cleanup. The scripted
// dialogs record every question in asked and every file dialog caption in fileCaptions. They give
// queued answers from answers and paths from files, where several paths joined by "\n" stand for
// one multiple selection.
class CatalogViewTest : public QObject, kalvort::apptest::WindowFixture {
  Q_OBJECT

  QTemporaryDir dir;

  // A QVERIFY failure inside this void helper returns from add only; the calling slot carries on.
  void add(TDevCatalogEntry e) {
    QVERIFY(catalog().AddCatalogEntry(e));
  }

  // Runs a catalog command as its menu item does.
  void run(const char *name) {
    // Some commands start file work that finishes later, so the wait keeps the checks from running
    // before the command is done.
    apptest::ActionNamed(*window, name)->trigger();
    QVERIFY(apptest::WaitForFileWork(*window));
  }
  // Runs a command the command rules disable here: the command itself must do nothing.
  void runEvenIfDisabled(const char *name) {
    // Enabling the action by hand bypasses the command rules, so only the command's own guards
    // stand between it and the catalog. Nothing should start, so there is no wait.
    QAction *command = apptest::ActionNamed(*window, name);
    command->setEnabled(true);
    command->trigger();
  }

 private slots:
  void init() { QVERIFY(openWindow()); }
  void cleanup() { closeWindow(); }

  // An empty catalog still shows one row, with empty cells, across seven columns.
  void emptyCatalogShowsOneEmptyRow() {
    QCOMPARE(window->catalogPane().model().rowCount(), 1);
    QCOMPARE(window->catalogPane().model().columnCount(), 7);
    QCOMPARE(window->catalogPane().model().headerData(3, Qt::Horizontal).toString(), QStringLiteral("Разм.текст"));
    auto *list = window->findChild<QTableView *>(QStringLiteral("CatalogTable"));
    QCOMPARE(list->columnWidth(2), 116);
    // A header title is never cut: "Разм.текст" is wider than its listed 60 pixels.
    QVERIFY(list->columnWidth(3) >= list->horizontalHeader()->sectionSizeHint(3));
    QVERIFY(cell(*window, 0, 0).isEmpty());
    QVERIFY(apptest::EditorOf(*window)->isReadOnly());
    // All four commands are forced on with no entry. The checks that follow show that none asked a
    // question or marked the project changed.
    for (const char *name : {"RemFileFromCatalog", "FileUpCatalog", "FileDownCatalog", "FilePropCatalog"})
      runEvenIfDisabled(name);
    QVERIFY(dialogs.asked.isEmpty());
    QVERIFY(!window->projectDocument().changed());
  }

  // Two entries share slot 1, and only "second", added first, is listed, so there are two rows.
  // The list is ordered by slot, so "first" (slot 0, added second) is row 0, shown as " 1": the
  // slot counted from one, with a leading space. Row 1 maps back to catalog index 0.
  void listInSlotOrderFirstOfARepeatedSlot() {
    add(textEntry(1, 2, u"second"));
    add(textEntry(0, 1, u"first"));
    add(textEntry(1, 3, u"twin"));
    window->catalogPane().refresh();
    QCOMPARE(window->catalogPane().model().rowCount(), 2);
    QCOMPARE(cell(*window, 0, 0), QStringLiteral(" 1"));
    QCOMPARE(cell(*window, 0, 2), QStringLiteral("first"));
    QCOMPARE(cell(*window, 1, 2), QStringLiteral("second"));
    QCOMPARE(cell(*window, 1, 5), QStringLiteral("Да"));
    // Russian dates whatever the desktop's locale.
    const QString date = cell(*window, 0, 6);
    // Only the shape dd.mm.yyyy h:mm:ss is checked, not the value.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d$")).match(date).hasMatch(),
             qPrintable(date));
    QCOMPARE(window->catalogPane().entryAt(1), 0);
    // Selecting a row makes its catalog entry current and loads that entry's text into the editor.
    window->catalogPane().selectRows(1, 1, true);
    QCOMPARE(window->projectDocument().currentEntryIndex(), 0);
    QCOMPARE(apptest::EditorOf(*window)->lines(), QStringList{QStringLiteral("G01")});
  }

  // With this device type and project type 1, the first new file is offered number 13 and goes to
  // slot 0. Number 5, typed at the second showing, gives slot 4. Number 17 later lands on that
  // same taken slot, which is what sets off the question.
  void nc31NumberingRaisesAndDerivesTheSlot() {
    window->projectDocument().setDeviceType(dtProg);
    window->projectDocument().options().processing.project_type = 1;
    window->projectDocument().options().processing.enabled = true;
    // Two answers for the two showings. The first only checks the offered number, the second types
    // 5, and the helper clicks OK after each.
    AnswerPropDialogs(*window, {[](FilePropertiesDialog &f) { QCOMPARE(f.properties().number, 13); },
                                [](FilePropertiesDialog &f) { Field<QLineEdit>(f, "numberEdit")->setText(QStringLiteral("5")); }});
    run("AddNewFileToCatalog");
    run("AddNewFileToCatalog");
    QCOMPARE(catalog().CatalogCount(), 2);
    QCOMPARE(catalog().Catalog(0).prog_num, 13);
    QCOMPARE(catalog().Catalog(0).cat_num, 0);
    QCOMPARE(catalog().Catalog(1).prog_num, 5);  // raised to 17 for its slot only
    QCOMPARE(catalog().Catalog(1).cat_num, 4);
    QCOMPARE(cell(*window, 1, 0), QStringLiteral(" 5"));

    // A number whose slot is taken asks (one line break, no stray CR); left unanswered, as by Enter,
    // the question keeps the old entry.
    AnswerPropDialogs(*window, {[](FilePropertiesDialog &f) { Field<QLineEdit>(f, "numberEdit")->setText(QStringLiteral("17")); }});
    // No answer is queued, so the question gets its default, Cancel, and entry 1 keeps number 5.
    run("AddNewFileToCatalog");
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Программа с таким номером существует.\nЗаменить?"));
    QCOMPARE(dialogs.asked[0].defaultButton, QMessageBox::Cancel);
    QCOMPARE(catalog().CatalogCount(), 2);
    QCOMPARE(catalog().Catalog(1).prog_num, 5);
  }

  // Cancelling a new file adds nothing, yet the project is already marked changed. The type group
  // is disabled only while a new file is being created; the dialog object outlives its showing, so
  // it can be checked afterwards.
  void createCancelledStillMarksTheProjectChanged() {
    AnswerPropDialogs(*window, {[](FilePropertiesDialog &f) {
      QVERIFY(!Field<QGroupBox>(f, "typeGroup")->isEnabled());
      QCOMPARE(f.properties().name, QStringLiteral("Программа"));
      Field<QPushButton>(f, "cancelButton")->click();
    }});
    run("AddNewFileToCatalog");
    QCOMPARE(catalog().CatalogCount(), 0);
    QVERIFY(window->projectDocument().changed());
    QVERIFY(Field<QGroupBox>(*PropForm(*window), "typeGroup")->isEnabled());
  }

  // One showing with "for all" checked covers all three files. They get program numbers 1 to 3 in
  // drop order, each needs post-processing, and each entry's code field reads back as its file
  // name.
  void threeDroppedFilesWithForAllShowTheDialogOnce() {
    const QStringList files = {writeFile(dir, "a.txt", "G01\r\n"), writeFile(dir, "b.txt", "G02\r\n"),
                               writeFile(dir, "c.bin", "\x01\x02")};
    int shown = 0;
    AnswerPropDialogs(*window, {[&](FilePropertiesDialog &f) {
      ++shown;
      QVERIFY(Field<QCheckBox>(f, "forAllCheck")->isVisible());
      Field<QCheckBox>(f, "forAllCheck")->setChecked(true);
    }});
    // Dropped from the desktop: the drop ends first, the files' properties are asked afterwards.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &file : files) urls << QUrl::fromLocalFile(file);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Both events are sent straight to the window; the drop is accepted only after the enter event
    // was.
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QVERIFY(drop.isAccepted());
    // The drop returns before any dialog or entry exists. QTRY_COMPARE spins the event loop until
    // the deferred work has added all three.
    QCOMPARE(shown, 0);
    QCOMPARE(catalog().CatalogCount(), 0);
    QTRY_COMPARE(catalog().CatalogCount(), 3);
    QCOMPARE(shown, 1);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
      names << QString::fromStdU16String(ByteArrayToString(catalog().Catalog(i).code, 128));
      QCOMPARE(int(catalog().Catalog(i).prog_num), i + 1);
      QVERIFY(catalog().Catalog(i).need_p_proc);
    }
    QCOMPARE(names, (QStringList{"a.txt", "b.txt", "c.bin"}));
    QVERIFY(window->projectDocument().changed());
  }

  void addCancelStopsTheRemainingFiles() {
    // Two files in one selection: cancelling the properties of a.txt also drops b.txt, so nothing
    // is added.
    dialogs.files = {writeFile(dir, "a.txt", "G01") + "\n" + writeFile(dir, "b.txt", "G02")};
    AnswerPropDialogs(*window, {[](FilePropertiesDialog &f) { Field<QPushButton>(f, "cancelButton")->click(); }});
    run("AddFileToCatalog");
    QCOMPARE(dialogs.fileCaptions.value(0), QStringLiteral("Добавление файла в проект"));
    QCOMPARE(catalog().CatalogCount(), 0);
  }

  // A FIFO or a device is never read (that would block the window): adding it or opening it in
  // the editor ends at once with the open error, before any properties are asked for; the other
  // files are added, and the project stays as it was when nothing was.
  void fifoAndDeviceAreRefusedAtOnce() {
    const QString fifo = dir.filePath(QStringLiteral("канал"));
    // A named pipe in the temporary folder; opening it for reading would wait for a writer.
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // One answer for the one file that gets as far as its properties (b.txt, at the end).
    bool propertiesAsked = false;
    AnswerPropDialogs(*window, {[&](FilePropertiesDialog &) { propertiesAsked = true; }});
    // Each pass clears the recorded questions and expects exactly one critical error, no
    // properties showing, no entry and an unchanged project.
    for (const QString &file : {fifo, QStringLiteral("/dev/zero")}) {
      dialogs.asked.clear();
      dialogs.files = {file};
      run("AddFileToCatalog");
      QCOMPARE(dialogs.asked.size(), 1);
      QCOMPARE(dialogs.asked[0].icon, QMessageBox::Critical);
      QCOMPARE(dialogs.asked[0].title, QStringLiteral("Ошибка"));
      QCOMPARE(dialogs.asked[0].text, QStringLiteral("Ошибка открытия файла."));
      QVERIFY(!propertiesAsked);
      QCOMPARE(catalog().CatalogCount(), 0);
      QVERIFY(!window->projectDocument().changed());
    }

    add(textEntry(0, 1, u"a", {u"G01"}));
    window->catalogPane().refresh();
    window->catalogPane().selectRows(0, 0, false);
    dialogs.asked.clear();
    // Ok answers the first question, whether to replace the text, so the open error is the second
    // question. The entry's text and the editor stay as they were.
    dialogs.answers = {QMessageBox::Ok};  // replace the text
    dialogs.files = {fifo};
    window->programEditing().openTextFile();
    QCOMPARE(dialogs.asked.size(), 2);
    QCOMPARE(dialogs.asked[1].text, QStringLiteral("Ошибка открытия файла."));
    QCOMPARE(*catalog().Catalog(0).text, ProgramText{u"G01"});
    QVERIFY(!window->editorPane().textChanged());

    // With a regular file beside it, that file is still added.
    dialogs.asked.clear();
    // The pipe fails and b.txt then reaches its properties. The count is 2 because entry "a" was
    // added above.
    dialogs.files = {fifo + "\n" + writeFile(dir, "b.txt", "G02")};
    run("AddFileToCatalog");
    QCOMPARE(dialogs.asked.size(), 1);
    QVERIFY(propertiesAsked);
    QCOMPARE(catalog().CatalogCount(), 2);
    QVERIFY(window->projectDocument().changed());
  }

  // With room for three slots and entries at slots 0 and 2, Up on the first row and Down on the
  // last row, forced on, change nothing.
  void upAtTheFirstSlotAndDownAtTheLastDoNothing() {
    catalog().SetMaxProgNum(3);
    add(textEntry(0, 1, u"a"));
    add(textEntry(2, 2, u"b"));
    window->catalogPane().refresh();
    window->catalogPane().selectRows(0, 0, true);
    runEvenIfDisabled("FileUpCatalog");
    window->catalogPane().selectRows(1, 1, true);
    runEvenIfDisabled("FileDownCatalog");
    QCOMPARE(catalog().Catalog(0).cat_num, 0);
    QCOMPARE(catalog().Catalog(1).cat_num, 2);
    QVERIFY(!window->projectDocument().changed());

    // Row 1 (slot 2) moves up. The two entries swap slots and keep their numbers, and the
    // selection follows the moved entry to row 0, where catalog entry 1 is now current.
    run("FileUpCatalog");  // exchanges slots with the entry above
    QCOMPARE(catalog().Catalog(1).cat_num, 0);
    QCOMPARE(catalog().Catalog(0).cat_num, 2);
    QCOMPARE(catalog().Catalog(1).prog_num, 2);  // 2С42 keeping program numbers: moved by slot
    QCOMPARE(window->catalogPane().selectedRows(), QList<int>{0});
    QCOMPARE(window->projectDocument().currentEntryIndex(), 1);
    QVERIFY(window->projectDocument().changed());
  }

  // Ctrl+X removes files while the focus is in the left pane (the list or the device selector);
  // in the editor the same keys are the editor's.
  void ctrlXRemovesOnlyWhereTheCatalogHasTheFocus() {
    add(textEntry(0, 1, u"a"));
    window->catalogPane().refresh();
    window->catalogPane().selectRows(0, 0, true);
    // The window must be shown and active for key clicks to reach the focused widget.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *list = window->findChild<QTableView *>(QStringLiteral("CatalogTable"));
    for (QWidget *focus : {static_cast<QWidget *>(list), static_cast<QWidget *>(kalvort::apptest::DeviceSelectorOf(*window)),
                           static_cast<QWidget *>(apptest::EditorOf(*window))}) {
      dialogs.asked.clear();
      focus->setFocus();
      QTRY_VERIFY(focus->hasFocus());
      // In the editor, Ctrl+X cuts the selected text; selecting all leaves the editor empty
      // afterwards.
      if (focus == apptest::EditorOf(*window)) apptest::EditorOf(*window)->selectAll();
      QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);  // the question is answered Cancel
      // value(0) gives a default record with empty text when nothing was asked, which is what the
      // editor case expects. In the two left-pane widgets the removal question is asked and, with
      // no answer queued, the entry stays.
      QCOMPARE(dialogs.asked.value(0).text, focus == apptest::EditorOf(*window) ? QString() : QStringLiteral("Удалить файл(ы)?"));
    }
    QCOMPARE(catalog().CatalogCount(), 1);
    QCOMPARE(apptest::EditorOf(*window)->toPlainText(), QString());  // cut
  }

  void removeClosesTheGapAndSelectsTheNextRow() {
    add(textEntry(0, 1, u"a"));
    add(textEntry(1, 2, u"b"));
    add(textEntry(2, 3, u"c"));
    window->catalogPane().refresh();
    // Rows 0 and 1 ("a" and "b") are removed. "c" moves from slot 2 to slot 0, and its row becomes
    // the current entry.
    window->catalogPane().selectRows(0, 1, true);
    dialogs.answers = {QMessageBox::Ok};
    run("RemFileFromCatalog");
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Удалить файл(ы)?"));
    QCOMPARE(catalog().CatalogCount(), 1);
    QCOMPARE(catalog().Catalog(0).cat_num, 0);
    QCOMPARE(window->projectDocument().currentEntryIndex(), 0);
  }

  void listFileHasTheHeaderLineAndTabs() {
    add(textEntry(0, 7, u"Вал"));
    window->catalogPane().refresh();
    const QString file = dir.filePath("list");
    dialogs.files = {file};
    // The chosen name gets ".txt" appended.
    run("SaveCatAsTxtAction");
    QFile f(file + ".txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Splitting on '\n' leaves each line's '\r' at its end, so the header is compared with its
    // trailing tab and '\r', byte for byte.
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines[0], QByteArray("\xB9\t\xB9 \xEF.\t\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5\t\xD0\xE0\xE7\xEC.\xF2\xE5\xEA\xF1\xF2\t"
                                  "\xD0\xE0\xE7\xEC.\xEE\xE1\xF0.\t\xCE\xE1\xF0.\t\xC4\xE0\xF2\xE0\t\r"));
    // The row starts with the shown slot " 1", then the program number 7, tab separated.
    QVERIFY(lines[1].startsWith(" 1\t7\t\xC2\xE0\xEB\t5\t---\t\xC4\xE0\t"));

    // A list file that cannot be written is reported, not half written.
    dialogs.files = {dir.filePath("missing/list.txt")};
    run("SaveCatAsTxtAction");
    QCOMPARE(dialogs.asked.last().text, QStringLiteral("Ошибка сохранения файла!"));
  }

  void saveCancelledOrFailedKeepsTheProjectChanged() {
    add(textEntry(0, 1, u"a"));
    window->projectDocument().setChanged(true);
    // An empty path is what a cancelled file dialog gives.
    dialogs.files = {QString()};
    QVERIFY(!apptest::SaveAs(*window));
    QVERIFY(window->projectDocument().changed());

    const QString existing = writeFile(dir, "old.kvt", "old");
    dialogs.files = {existing};
    // Declining to overwrite an existing file keeps the project changed, under its default name.
    dialogs.answers = {QMessageBox::Cancel};
    QVERIFY(!apptest::SaveAs(*window));
    QVERIFY(window->projectDocument().changed());
    QCOMPARE(window->projectDocument().fileName(), QStringLiteral("Проект.kvt"));

    dialogs.files = {dir.filePath("no/such/folder/p.kvt")};
    QVERIFY(!apptest::SaveAs(*window));
    QCOMPARE(dialogs.asked.last().text, QStringLiteral("Ошибка сохранения файла!"));
    QVERIFY(window->projectDocument().changed());

    // A name without an extension is saved with ".kvt" appended, which clears the changed mark.
    dialogs.files = {dir.filePath("good")};
    QVERIFY(apptest::SaveAs(*window));
    QVERIFY(!window->projectDocument().changed());
    QCOMPARE(window->projectDocument().fileName(), dir.filePath("good.kvt"));
  }

  void failedOpenKeepsThePreviousProject() {
    add(textEntry(0, 1, u"kept"));
    window->catalogPane().refresh();
    window->catalogPane().selectRows(0, 0, true);
    const QString caption = window->windowTitle();
    // Content that is not a project: the window title, file name, catalog and editor all stay as
    // they were.
    dialogs.files = {writeFile(dir, "bad.kvt", "not a project")};
    run("ProjectOpenAction");
    QCOMPARE(dialogs.asked.last().text, QStringLiteral("Ошибка открытия файла."));
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->projectDocument().fileName(), QStringLiteral("Проект.kvt"));
    QCOMPARE(catalog().CatalogCount(), 1);
    QCOMPARE(cell(*window, 0, 2), QStringLiteral("kept"));
    QCOMPARE(apptest::EditorOf(*window)->lines(), QStringList{QStringLiteral("G01")});
  }

  void newProjectAsksFirstAndTakesTheOptionsBack() {
    add(textEntry(0, 1, u"old"));
    window->projectDocument().setChanged(true);
    // Cancel on the unsaved-project question leaves the catalog alone.
    dialogs.answers = {QMessageBox::Cancel};
    run("ProjectNewAction");
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Текущий проект не сохранен. Продолжить?"));
    QCOMPARE(catalog().CatalogCount(), 1);

    window->projectDocument().setDeviceType(dtProg);
    dialogs.answers = {QMessageBox::Ok};
    // A zero-delay single shot runs once the settings dialog's modal event loop is spinning, so
    // the active modal widget is that dialog.
    QTimer::singleShot(0, [] {
      auto *form = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
      QVERIFY(form);
      NamedChild<QComboBox>(*form, "ProjectTypeCombo")->setCurrentIndex(1);
      NamedChild<QCheckBox>(*form, "DelSpaceCheck")->setChecked(false);
      NamedChild<QPushButton>(*form, "OkButton")->click();
    });
    run("ProjectNewAction");
    // Project type index 1 and the unchecked space option come back into the new project's
    // options, while the catalog is emptied and left unchanged.
    QCOMPARE(window->projectDocument().options().processing.project_type, 1);
    QVERIFY(!window->projectDocument().options().drop_spaces);
    QCOMPARE(catalog().CatalogCount(), 0);
    QVERIFY(!window->projectDocument().changed());
    QCOMPARE(window->windowTitle(), QStringLiteral("Калворт v1.1.7 - Проект.kvt"));
  }

  void openAfterSaveRestoresTheProject() {
    add(textEntry(0, 4, u"one", {u"G01 X1", u"M30"}));
    const QString file = dir.filePath("round.kvt");
    dialogs.files = {file};
    QVERIFY(apptest::SaveAs(*window));
    // Reset first, so the entry can only come back from the file.
    window->projectCommands().resetProject();
    QCOMPARE(catalog().CatalogCount(), 0);
    QVERIFY(apptest::OpenFile(*window, file));
    QCOMPARE(window->windowTitle(), QStringLiteral("Калворт v1.1.7 - ") + file);
    QCOMPARE(catalog().CatalogCount(), 1);
    QCOMPARE(apptest::EditorOf(*window)->lines(), (QStringList{"G01 X1", "M30"}));
  }

  // A file with more programs than the catalog holds: the open says how many were taken, and a save
  // over that file asks first, leaving it whole unless the answer is yes.
  void projectBeyondTheCatalogIsNeverCutSilently() {
    ProjectContent content;
    // Five more programs than the catalog holds, written straight to the file. With room for N,
    // the open loads N and reports both counts.
    const int in_file = catalog().MaxProgNum() + 5;
    for (int i = 0; i < in_file; ++i)
      content.entries.push_back(textEntry(i, static_cast<uint16_t>(i + 1), u"P"));
    const QString file = dir.filePath("big.kvt");
    QCOMPARE(WriteProjectContent(toPath(file), content), ProjectError::None);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A snapshot of the bytes, to show that a declined save leaves the file whole.
    const QByteArray before = f.readAll();
    f.close();

    QVERIFY(apptest::OpenFile(*window, file));
    QCOMPARE(catalog().CatalogCount(), catalog().MaxProgNum());
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Проект содержит %1 программ, загружено %2.")
                                              .arg(in_file)
                                              .arg(catalog().MaxProgNum()));
    dialogs.asked.clear();

    dialogs.files = {file};
    // No answer is queued, so the question's default, No, is taken and the save returns false.
    QVERIFY(!apptest::SaveAs(*window));  // the default answer keeps the file
    QCOMPARE(dialogs.asked.value(0).text,
             QStringLiteral("Файл содержит программы, которые не были загружены. Перезаписать?"));
    QCOMPARE(dialogs.asked.value(0).defaultButton, QMessageBox::No);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();

    dialogs.files = {file};
    // With Yes, the file is rewritten and reads back with exactly the N loaded programs.
    dialogs.answers = {QMessageBox::Yes};
    QVERIFY(apptest::SaveAs(*window));
    ProjectContent back;
    QCOMPARE(ReadProjectContent(toPath(file), back), ProjectError::None);
    QCOMPARE(static_cast<int>(back.entries.size()), catalog().MaxProgNum());
  }
};

KALVORT_APP_TEST_MAIN(CatalogViewTest)
#include "CatalogViewTest.moc"

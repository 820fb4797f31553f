// The editor pane: showing an entry (text, hex dump, raw bytes), the checks with their error
// line, the confirm and cancel commands and the editor's changed flag.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>

#include <sys/resource.h>

#include <new>

#include "support/ScriptedDialogs.h"
#include "widgets/CodeEditor.h"
#include "window/CatalogModel.h"
#include "dialogs/ProgressWindow.h"
#include "window/CatalogPane.h"
#include "window/DeviceCommands.h"
#include "window/EditorPane.h"
#include "window/MainWindow.h"
#include "window/ProgramEditing.h"
#include "window/ProjectCommands.h"
#include "formats/PostProcess.h"
#include "support/AppTest.h"
#include "support/DialogWidgets.h"
#include "support/EditorWidgets.h"
#include "support/CatalogPrograms.h"
#include "support/WindowFixture.h"
#include "workflow/DeviceSession.h"

using namespace kalvort;
using kalvort::apptest::ActionNamed;
using kalvort::apptest::ActionSelectorOf;
using kalvort::apptest::EditorOf;
using kalvort::apptest::NamedChild;

namespace {

// Builds a catalog entry whose program number is one above its catalog number (cat_num 0 gives
// program 1), names it through StringToCatalogEntry and gives it an empty, non-null text.
TDevCatalogEntry entry(int cat_num, const char16_t *name) {
  TDevCatalogEntry e;
  e.cat_num = cat_num;
  e.prog_num = static_cast<uint16_t>(cat_num + 1);
  StringToCatalogEntry(name, e);
  e.text = std::make_shared<ProgramText>();
  return e;
}

// Follows the same numbering as entry() and names the entry "text", so messages about catalog
// entry 0 read "Программа 1 (text)".
TDevCatalogEntry textEntry(int cat_num, ProgramText lines) {
  return kalvort::testing::TextEntry(cat_num, static_cast<uint16_t>(cat_num + 1), u"text", std::move(lines));
}

// Starts from entry(), so it also carries an empty text, then attaches the bytes as the program
// image; prog_size is the byte count, so 20 bytes give 20.
TDevCatalogEntry binaryEntry(int cat_num, std::vector<uint8_t> bytes) {
  TDevCatalogEntry e = entry(cat_num, u"binary");
  e.prog_size = static_cast<uint32_t>(bytes.size());
  e.p_buffer = std::make_shared<ProgramImage>(std::move(bytes));
  e.file_bin_valid = true;
  return e;
}

}  // namespace

// window, dialogs and catalog() are used here without being declared in this class, so they come
// from WindowFixture; init opens a new window before each slot and cleanup closes it, so no state
// passes between slots.
class EditorPaneTest : public QObject, kalvort::apptest::WindowFixture {
  Q_OBJECT

  void show(std::vector<TDevCatalogEntry> entries, int row = 0) {
    // QVERIFY in a void helper only returns from show(), so a rejected entry is recorded as a
    // failure while the calling slot keeps running.
    for (auto &e : entries) QVERIFY(catalog().AddCatalogEntry(e));
    // The pane is refreshed before selecting so the new entries have rows; selecting row `row`
    // puts that entry into the editor.
    window->catalogPane().refresh();
    window->catalogPane().selectRows(row, row, true);
  }
  // QTextCursor::selectedText marks line breaks with U+2029, so the tests compare it only with
  // single lines.
  QString selected() const { return editor()->textCursor().selectedText(); }
  CodeEditor *editor() const { return EditorOf(*window); }
  QAction *hexSwitch() const { return ActionNamed(*window, "HexViewAction"); }

 private slots:
  void init() { QVERIFY(openWindowConverting2C42()); }
  void cleanup() { closeWindow(); }

  // At 16 bytes a line, 20 bytes give two lines, the second starting at offset 000010 (hex 16)
  // with the four bytes left; exactly 16 bytes give one line, and an entry with no image gives
  // none.
  void hexViewWritesSixteenBytesALine() {
    std::vector<uint8_t> twenty(20, 0xAB), sixteen(16, 0x01);
    show({binaryEntry(0, twenty), binaryEntry(1, sixteen), entry(2, u"empty")});
    hexSwitch()->trigger();  // on: the entry is shown again as a hex dump
    QVERIFY(hexSwitch()->isChecked());
    QCOMPARE(editor()->blockCount(), 2);
    QCOMPARE(editor()->document()->findBlockByNumber(1).text(), QStringLiteral("000010: AB AB AB AB "));
    QVERIFY(editor()->isReadOnly());
    window->catalogPane().selectRows(1, 1, true);
    QCOMPARE(editor()->lines().size(), 1);
    window->catalogPane().selectRows(2, 2, true);
    QVERIFY(editor()->lines().isEmpty());
    hexSwitch()->setChecked(false);
  }

  // The line break CR LF splits the bytes into two lines, and the display ends at the zero byte,
  // so the trailing 'X' never appears.
  void rawBytesAreShownReadOnlyAndNeverTakenBack() {
    show({binaryEntry(0, {'G', '1', 0x01, '\r', '\n', 'M', 0x7F, 0, 'X'})});
    // Control characters in a form the editor's font can draw: their pictures, else "^A".
    const QFontMetrics metrics(editor()->font());
    // Only when the font has both control pictures is the picture form expected; otherwise 0x01
    // shows as ^A and 0x7F as ^?.
    if (metrics.inFont(QChar(0x2401)) && metrics.inFont(QChar(0x2421)))
      QCOMPARE(editor()->lines(), (QStringList{QStringLiteral("G1\u2401"), QStringLiteral("M\u2421")}));
    else
      QCOMPARE(editor()->lines(), (QStringList{QStringLiteral("G1^A"), QStringLiteral("M^?")}));
    QVERIFY(editor()->isReadOnly());
    // Confirming while raw bytes are shown stores nothing: the binary stays valid, no text is made
    // and the project is not marked changed.
    window->programEditing().confirmText();
    const TDevCatalogEntry e = catalog().Catalog(0);
    QVERIFY(e.file_bin_valid);
    QVERIFY(!e.file_txt_valid);
    QVERIFY(e.text->empty());
    QVERIFY(!window->projectDocument().changed());
  }

  void checkFileSelectsTheLineWithTheWrongCharacter() {
    show({textEntry(0, {u"%", u"G01 X10", u"G01 Xж", u"M30"})});
    window->programEditing().checkProgram();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Проверка"));
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Неверный символ «ж» (код 0xE6).\nПрограмма 1 (text), строка 3."));
    QCOMPARE(selected(), QStringLiteral("G01 Xж"));
    QCOMPARE(editor()->textCursor().blockNumber(), 2);
    QCOMPARE(editor()->errorLine(), 2);
    QVERIFY(!window->editorPane().textChanged());
    QCOMPARE(catalog().Catalog(0).file_error_code, feProcessError);
    QCOMPARE(window->catalogPane().model().cellText(0, 0), QStringLiteral("!1"));
  }

  // With processing.project_type set to 1, the second "N1" on the third line is reported as a
  // wrong block number.
  void checkFileReportsARepeatedBlockNumber() {
    window->projectDocument().options().processing.project_type = 1;
    show({textEntry(0, {u"N0 G01", u"N1 X5", u"N1 M30"})});
    window->programEditing().checkProgram();
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Неверный номер кадра.\nПрограмма 1 (text), строка 3."));
  }

  // The unconfirmed edit is offered for storing first (Ok); the stored text then has three lines,
  // the binary is valid, the project is changed and the editor's flag is cleared.
  void checkFileSucceedsAndMarksTheBinaryValid() {
    show({textEntry(0, {u"G01 X10", u"M30"})});
    editor()->appendPlainText(QStringLiteral("M02"));
    QVERIFY(window->editorPane().textChanged());
    dialogs.answers = {QMessageBox::Ok};
    ActionNamed(*window, "CheckFileAction")->trigger();
    QCOMPARE(dialogs.asked.size(), 2);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Сохранить изменения и проверить?"));
    QCOMPARE(dialogs.asked[1].text, QStringLiteral("Проверка прошла успешно."));
    QVERIFY(catalog().Catalog(0).file_bin_valid);
    QCOMPARE(catalog().Catalog(0).text->size(), size_t{3});
    QVERIFY(window->projectDocument().changed());
    QVERIFY(!window->editorPane().textChanged());
  }

  // The first entry already has a one-byte valid binary, and its prog_size staying 1 shows it was
  // skipped; the check stops at the second entry, makes it current and selects its bad line, and
  // the third keeps feOK.
  void checkProjectStopsAtTheFirstFailure() {
    auto converted = textEntry(0, {u"G01"});
    converted.file_bin_valid = true;  // valid binaries are not converted again
    converted.p_buffer = std::make_shared<ProgramImage>(ProgramImage{1});
    converted.prog_size = 1;
    show({converted, textEntry(1, {u"G01", u"ы"}), textEntry(2, {u"Я"})});
    ActionNamed(*window, "CheckAllFilesAction")->trigger();
    // The project check is file work of the window, so the dialogs are read only after it has
    // finished.
    QVERIFY(kalvort::apptest::WaitForFileWork(*window));
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Неверный символ «ы» (код 0xFB).\nПрограмма 2 (text), строка 2."));
    QCOMPARE(window->projectDocument().currentEntryIndex(), 1);
    QCOMPARE(window->catalogPane().selectedRows(), QList<int>{1});
    QCOMPARE(selected(), QStringLiteral("ы"));
    QCOMPARE(catalog().Catalog(0).prog_size, 1u);
    QCOMPARE(catalog().Catalog(2).file_error_code, feOK);  // never reached
  }

  // Without an edit, discarding asks nothing; after an edit, Ok to the one question puts back the
  // stored text and clears the flag.
  void cancelWithoutChangesReshowsWithoutAsking() {
    show({textEntry(0, {u"G01"})});
    window->programEditing().discardText();
    QVERIFY(dialogs.asked.isEmpty());
    editor()->appendPlainText(QStringLiteral("X1"));
    dialogs.answers = {QMessageBox::Ok};
    ActionNamed(*window, "EditorCancelAction")->trigger();
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Отменить изменения?"));
    QCOMPARE(editor()->lines(), QStringList{QStringLiteral("G01")});
    QVERIFY(!window->editorPane().textChanged());
  }

  // The editor always shows the entry it will store into: Отмена stays on the edited program, Нет
  // drops the edit and shows the new one, Да stores into the edited program and then moves.
  void leavingAnEditedEntryAsksFirst() {
    show({textEntry(0, {u"G01"}), textEntry(1, {u"G02"})});
    editor()->appendPlainText(QStringLiteral("X1"));
    dialogs.answers = {QMessageBox::Cancel};
    // After Cancel, the pick of row 1 is refused: both the document's current entry and the pane's
    // selection stay on 0, and the edit is kept.
    window->catalogPane().selectRows(1, 1, true);
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Текст изменен. Сохранить?"));
    QCOMPARE(dialogs.asked.value(0).defaultButton, QMessageBox::Cancel);
    QVERIFY(window->editorPane().textChanged());
    QCOMPARE(window->projectDocument().currentEntryIndex(), 0);
    QCOMPARE(window->catalogPane().selectedEntry(), 0);
    QCOMPARE(editor()->lines(), (QStringList{"G01", "X1"}));

    // After Нет the edit is dropped, and entry 0 keeps its single stored line.
    dialogs.answers = {QMessageBox::No};
    window->catalogPane().selectRows(1, 1, true);
    QVERIFY(!window->editorPane().textChanged());
    QCOMPARE(window->catalogPane().selectedEntry(), 1);
    QCOMPARE(editor()->lines(), QStringList{QStringLiteral("G02")});
    QCOMPARE(catalog().Catalog(0).text->size(), size_t{1});  // the edit was dropped
    // Confirming now stores into the program shown, never into the one left.
    editor()->appendPlainText(QStringLiteral("X2"));
    // Ok answers the confirmation question, and the text goes into entry 1, the entry shown.
    dialogs.answers = {QMessageBox::Ok};
    window->programEditing().confirmText();
    QCOMPARE(*catalog().Catalog(1).text, (ProgramText{u"G02", u"X2"}));
    QCOMPARE(*catalog().Catalog(0).text, ProgramText{u"G01"});

    editor()->appendPlainText(QStringLiteral("X3"));
    // Да stores "X3" into entry 1, the entry being edited, before entry 0 is shown, and marks the
    // project changed.
    dialogs.answers = {QMessageBox::Yes};
    window->catalogPane().selectRows(0, 0, true);
    QCOMPARE(*catalog().Catalog(1).text, (ProgramText{u"G02", u"X2", u"X3"}));
    QVERIFY(window->projectDocument().changed());
    QCOMPARE(editor()->lines(), QStringList{QStringLiteral("G01")});
  }

  void closingAsksAboutUnconfirmedText() {
    show({textEntry(0, {u"G01"})});
    editor()->appendPlainText(QStringLiteral("X1"));
    dialogs.answers = {QMessageBox::Cancel};
    // close() returns false when the text question is cancelled, so the window stays open with the
    // edit.
    QVERIFY(!window->close());
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Текст изменен. Сохранить?"));
    QVERIFY(window->editorPane().textChanged());
    // Да takes the text into the project, which then is unsaved: the project question follows.
    dialogs.asked.clear();
    // Answers are used in order: Да for the text, then Нет for the project question that the
    // stored text brings up, after which close() succeeds.
    dialogs.answers = {QMessageBox::Yes, QMessageBox::No};
    QVERIFY(window->close());
    QCOMPARE(dialogs.asked.size(), 2);
    QCOMPARE(dialogs.asked.value(1).text, QStringLiteral("Сохранить проект?"));
  }

  // Running the action only changes the editor; Ok then asks once, stores the lines ending in "^",
  // marks the binary invalid and clears the editor's flag.
  void okTakesTheTextAndRunEditsIt() {
    show({textEntry(0, {u"G01", u"X1"})});
    ActionNamed(*window, "EditorRunAction")->trigger();  // 2С42, first action: NULL at every line end
    QCOMPARE(editor()->lines(), (QStringList{"G01^", "X1^"}));
    QVERIFY(window->editorPane().textChanged());
    dialogs.answers = {QMessageBox::Ok};
    ActionNamed(*window, "EditorOkAction")->trigger();
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Сохранить изменения?"));
    QCOMPARE(*catalog().Catalog(0).text, (ProgramText{u"G01^", u"X1^"}));
    QVERIFY(!catalog().Catalog(0).file_bin_valid);
    QVERIFY(window->projectDocument().changed());
    QVERIFY(!window->editorPane().textChanged());
  }

  // A long program comes in from the event loop, read-only until it is all in; a failing line
  // found meanwhile is selected once it is there; confirming keeps the text in the editor.
  void aLongProgramComesInAndIsKeptOnConfirm() {
    ProgramText lines{u"%"};
    for (int i = 1; i < 60000; ++i) lines.push_back(u"G01 X" + std::u16string(1, char16_t(u'0' + i % 10)) + u" Z-5");
    lines[50000] = u"G01 Xж";
    show({textEntry(0, lines)});
    // Right after showing, the text is still coming in: the editor is read-only, yet
    // editorPane().lines() already holds all 60000 lines.
    QVERIFY(window->editorPane().loading());
    QVERIFY(editor()->isReadOnly());
    QCOMPARE(window->editorPane().lines().size(), 60000);  // the whole text, also while it comes in
    QTRY_VERIFY_WITH_TIMEOUT(!window->editorPane().loading(), 20000);
    QVERIFY(!editor()->isReadOnly());
    QVERIFY(!window->editorPane().textChanged());

    window->programEditing().checkProgram();  // the failing program is shown again, then its line
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Неверный символ «ж» (код 0xE6).\nПрограмма 1 (text), строка 50001."));
    // Showing the failing program again restarts the loading, so the cursor and selection at block
    // 50000 are read only once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window->editorPane().loading(), 20000);
    QCOMPARE(editor()->textCursor().blockNumber(), 50000);
    QCOMPARE(selected(), QStringLiteral("G01 Xж"));
    QCOMPARE(editor()->errorLine(), 50000);

    editor()->textCursor().insertText(QStringLiteral("G01 X7"));
    QVERIFY(window->editorPane().textChanged());
    dialogs.answers = {QMessageBox::Ok};
    ActionNamed(*window, "EditorOkAction")->trigger();
    QCOMPARE((*catalog().Catalog(0).text)[50000], std::u16string(u"G01 X7"));
    QCOMPARE(catalog().Catalog(0).text->size(), size_t{60000});
    // After Ok the editor keeps its document: no new load, the cursor stays on block 50000 and the
    // undo history remains.
    QVERIFY(!window->editorPane().loading());  // not loaded again
    QCOMPARE(editor()->textCursor().blockNumber(), 50000);
    QVERIFY(editor()->document()->isUndoAvailable());
  }

  // "Выполнить действие" is one undo step: one Ctrl+Z gives back the text as it was.
  void runIsUndoneByOneCtrlZ() {
    // The cursor starts at the first line, so the typed "%" joins "N1 G01 X1"; typed holds the
    // text after typing, before the action.
    show({textEntry(0, {u"N1 G01 X1", u"N2 M30", u"N3"})});
    editor()->setFocus();
    QTest::keyClicks(editor(), QStringLiteral("%"));
    const QStringList typed = editor()->lines();
    ActionSelectorOf(*window)->setCurrentIndex(2);  // 2С42: remove every space
    ActionNamed(*window, "EditorRunAction")->trigger();
    QCOMPARE(editor()->lines(), (QStringList{"%N1G01X1", "N2M30", "N3"}));
    // The first Ctrl+Z undoes the whole action at once, the second undoes the typing.
    QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor()->lines(), typed);
    QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor()->lines(), (QStringList{"N1 G01 X1", "N2 M30", "N3"}));
  }

  // The binary is written from the text, then the text is cleared and marked invalid; showing the
  // entry converts the binary back, without spaces, and marks the text valid again.
  void binaryOfAProcessedEntryIsConvertedWhenShown() {
    auto e = textEntry(0, {u"G01 X10", u"M30"});
    QVERIFY(catalog().AddCatalogEntry(e));
    PostProcessOptions options;
    QVERIFY(RunWritePostprocess(catalog(), 0, options));
    catalog().FileTxtValidClear(0);
    catalog().Catalog(0).text->clear();
    window->catalogPane().refresh();
    window->catalogPane().selectRows(0, 0, true);
    QCOMPARE(editor()->lines(), (QStringList{"G01X10", "M30"}));  // spaces dropped by the writer
    QVERIFY(catalog().Catalog(0).file_txt_valid);
    QCOMPARE(window->catalogPane().model().cellText(0, 3), QStringLiteral("13"));
    QVERIFY(!editor()->isReadOnly());
    QVERIFY(!window->editorPane().textChanged());
    // The conversion ran in the shared progress window, which is hidden again with its cancel
    // button usable for the device commands.
    QVERIFY(window->deviceCommands().hasProgressForm());
    // The conversion used the device commands' progress form, which is hidden afterwards with its
    // cancel button enabled.
    QVERIFY(!window->deviceCommands().progressForm().isVisible());
    QVERIFY(NamedChild<QPushButton>(window->deviceCommands().progressForm(), "CancelButton")->isEnabled());
  }

  // Opening a UTF-16LE file with a byte order mark asks to replace the text, loads two lines, sets
  // the editor's flag and marks the binary invalid.
  void openFileKeepsItsByteOrderMarkOnSave() {
    QTemporaryDir dir;
    show({textEntry(0, {u"G01"})});
    const QString in = dir.filePath("in.txt"), out = dir.filePath("out.txt");
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xFE" "G\0" "2\0\r\0\n\0" "\x16\x04", 12));  // UTF-16LE "G2", "Ж"
    f.close();
    dialogs.answers = {QMessageBox::Ok};
    dialogs.files = {in};
    ActionNamed(*window, "EditorOpenFileAction")->trigger();
    QCOMPARE(dialogs.asked.value(0).text, QStringLiteral("Заменить текстовый файл?"));
    QCOMPARE(editor()->lines(), (QStringList{"G2", "Ж"}));
    QVERIFY(window->editorPane().textChanged());
    QVERIFY(!catalog().Catalog(0).file_bin_valid);
    window->editorPane().setTextChanged(false);
    dialogs.files = {out};
    ActionNamed(*window, "EditorSaveFileAction")->trigger();
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved file keeps the byte order mark and encoding, and the last line also gets CR LF, so
    // the 12 bytes read become 16 bytes written.
    QCOMPARE(saved.readAll(), QByteArray("\xFF\xFE" "G\0" "2\0\r\0\n\0" "\x16\x04\r\0\n\0", 16));
  }

  // A handler that runs out of memory ends its own work only: the window says so and goes on.
  void outOfMemoryInAHandlerIsReported() {
    // The exception comes from a slot run by the event loop; the window must report it through its
    // dialogs within 5 seconds and go on.
    QTimer::singleShot(0, window.get(), [] { throw std::bad_alloc(); });
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.asked.value(0).text, QStringLiteral("Недостаточно памяти."), 5000);
  }

  // A program too big for the memory left is not shown (text and hex dump alike), the entry stays
  // as it is, and the next program is shown as usual.
  void aProgramBeyondTheMemoryLeftIsNotShown() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("an address-space limit breaks the sanitizers' own mappings");
#endif
    // A 10 million character line, an 8 million byte image and a small program that stays
    // showable.
    show({textEntry(0, {std::u16string(10'000'000, u'X')}), binaryEntry(1, std::vector<uint8_t>(8'000'000, 1)),
          textEntry(2, {u"G01 X1"})});
    // The small program is shown first, so the big entries are shown only after the limit is in
    // place.
    window->catalogPane().selectRows(2, 2, true);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &old), 0);
    // The first field of /proc/self/statm is the process's total size in pages.
    std::FILE *f = std::fopen("/proc/self/statm", "re");
    unsigned long long pages = 0;
    QVERIFY(f && std::fscanf(f, "%llu", &pages) == 1);
    std::fclose(f);
    rlimit tight = old;
    // The soft limit is the current size plus 150 MiB (150 << 20 bytes): 100000 pages of 4096
    // bytes give 409600000 + 157286400 bytes.
    tight.rlim_cur = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{150} << 20);
    // Only rlim_cur is lowered and the hard limit is kept, so the old limit can be set again.
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);

    window->catalogPane().selectRows(0, 0, true);
    const bool textShown = !editor()->document()->isEmpty();
    hexSwitch()->setChecked(true);
    window->catalogPane().selectRows(1, 1, true);
    const bool dumpShown = !editor()->document()->isEmpty();
    hexSwitch()->setChecked(false);
    window->catalogPane().selectRows(2, 2, true);
    // The limit is restored before any QVERIFY, since a failing check returns from the slot and
    // would leave the process limited.
    QCOMPARE(::setrlimit(RLIMIT_AS, &old), 0);

    QVERIFY(!textShown);
    QVERIFY(!dumpShown);
    QCOMPARE(editor()->lines(), QStringList{"G01 X1"});
    // Not showing the entry leaves it whole: all 10 million characters are still in the catalog.
    QCOMPARE(catalog().Catalog(0).text->front().size(), size_t{10'000'000});
    // The memory report may come later from the event loop, so it is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.asked.value(0).text, QStringLiteral("Недостаточно памяти."), 5000);
  }

  void aSlashInTheNameIsNotProposedAsAFolder() {
    TDevCatalogEntry e = textEntry(0, {u"G01"});
    StringToCatalogEntry(u"ВАЛ/2", e);
    show({e});
    window->programEditing().saveProgramFile();  // the dialog is cancelled
    // The slash in the name "ВАЛ/2" becomes an underscore in the proposed file name, so it is not
    // read as a folder.
    QCOMPARE(QFileInfo(dialogs.fileDirs.value(0)).fileName(), QStringLiteral("ВАЛ_2"));
    QCOMPARE(QFileInfo(dialogs.fileDirs.value(0)).path(), window->projectCommands().fileDialogFolder());
  }

  void zoomActionsStopAtTheLimits() {
    show({textEntry(0, {u"G01"})});  // an empty project has no editor commands
    QAction *zoomIn = ActionNamed(*window, "EditorZoomInAction");
    QAction *zoomOut = ActionNamed(*window, "EditorZoomOutAction");
    // 60 steps each way exceed the range, so the size must stop at 48 going up and at 8 going
    // down.
    for (int i = 0; i < 60; ++i) zoomIn->trigger();
    QCOMPARE(editor()->pointSize(), 48);
    for (int i = 0; i < 60; ++i) zoomOut->trigger();
    QCOMPARE(editor()->pointSize(), 8);
  }
};

// The class with Q_OBJECT is declared in this .cpp file, so the moc output included below is
// needed to build it.
KALVORT_APP_TEST_MAIN(EditorPaneTest)
#include "EditorPaneTest.moc"

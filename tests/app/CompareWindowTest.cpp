// The comparison window: "Сравнить…" with a second project file and with the module, the states
// listed, going from difference to difference, the two texts scrolled together, "Взять в проект",
// and "Показать различия" after "Сверить с МП".

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "dialogs/VerifyDialog.h"
#include "project/ProjectFile.h"
#include "support/AppTest.h"
#include "support/CatalogPrograms.h"
#include "support/DialogWidgets.h"
#include "support/EditorWidgets.h"
#include "support/WindowFixture.h"
#include "widgets/DiffView.h"
#include "window/CatalogPane.h"
#include "window/CompareCommands.h"
#include "window/CompareWindow.h"
#include "window/DeviceCommands.h"
#include "window/DeviceController.h"
#include "window/MainWindow.h"

using kalvort::ProgramText;
using kalvort::TDevCatalog;
using kalvort::apptest::ActionNamed;
using kalvort::apptest::NamedChild;
using kalvort::apptest::WaitFor;
using kalvort::testing::Program;
using Button = QMessageBox::StandardButton;

namespace {

const ProgramText kSix = {u"N1 G01 X100", u"N2", u"N3", u"N4", u"N5", u"N6 X1"};
const ProgramText kSixChanged = {u"N1 G01 X150", u"N2", u"N3", u"N4", u"N5", u"N6 X2"};

// The project's programs, and the second project's: 0 the same, 1 changed at its first and last
// line, 2 only in the project, 5 only in the file.
const std::vector<Program> kProject = {
    {0, u"ОДИН", {u"G00 Z5", u"M30"}, {}}, {1, u"ДВА", kSix, {}}, {2, u"ТРИ", {u"M02"}, {}}};
const std::vector<Program> kFile = {
    {0, u"ОДИН", {u"G00 Z5", u"M30"}, {}}, {1, u"ДВА", kSixChanged, {}}, {5, u"ШЕСТЬ", {u"G01 X1", u"M02"}, {}}};

QStringList states(const CompareWindow &form) {
  QStringList out;
  for (const auto &pair : form.pairs()) out << QString::number(pair.cat_num) + QLatin1Char(' ') + form.stateText(pair);
  return out;
}

int caretLine(const DiffView &view) { return view.textCursor().blockNumber(); }

}  // namespace

class CompareWindowTest : public QObject, kalvort::apptest::WindowFixture {
  Q_OBJECT

  QTemporaryDir dir;

  // The comparison window once it shows the selected program with its differences.
  CompareWindow *shownForm() {
    CompareWindow *form = nullptr;
    const bool ready = WaitFor([&] {
      form = window->compareCommands().compareForm();
      return form && form->isVisible() && !form->busy() && !form->pairs().empty();
    }, 20000);
    return ready ? form : nullptr;
  }

  // "Сравнить…" with the second project (written to a file first), its program 1 under
  // `numberOfOne` when one is given.
  CompareWindow *compareWithFile(int numberOfOne = -1) {
    TDevCatalog other;
    if (!kalvort::testing::AddPrograms(other, kFile)) return nullptr;
    // Program 5 under a number of its own, which the project can take as it is.
    kalvort::TDevCatalogEntry six = other.Catalog(2);
    six.prog_num = 9;
    other.SetCatalog(2, six);
    if (numberOfOne >= 0) {
      kalvort::TDevCatalogEntry one = other.Catalog(1);
      one.prog_num = static_cast<uint16_t>(numberOfOne);
      other.SetCatalog(1, one);
    }
    kalvort::ProjectOptions options;
    options.processing = window->projectDocument().options().processing;
    const QString file = dir.filePath(QStringLiteral("другой.kvt"));
    if (kalvort::SaveProjectFile(file.toStdString(), &other, options) != kalvort::ProjectError::None) return nullptr;
    dialogs.answers = {Button::Yes};
    dialogs.files = {file};
    ActionNamed(*window, "ProjectCompareAction")->trigger();
    return shownForm();
  }

  void selectRow(CompareWindow &form, int row) {
    NamedChild<QTableWidget>(form, "ProgramList")->setCurrentCell(row, 0);
    QVERIFY(WaitFor([&] { return !form.busy(); }));
  }

 private slots:
  void init() {
    QVERIFY(openWindowConverting2C42());
    QVERIFY(kalvort::testing::AddPrograms(catalog(), kProject));
    window->catalogPane().refresh();
  }
  void cleanup() { closeWindow(); }

  // The programs with their states; the changed one shown first, standing at its first change;
  // F7 and Shift+F7 go from change to change and on to the next program that differs.
  void comparesWithASecondProjectFile() {
    CompareWindow *form = compareWithFile();
    QVERIFY(form);
    QCOMPARE(dialogs.asked.last().title, QStringLiteral("Сравнить"));
    QCOMPARE(dialogs.asked.last().defaultButton, Button::Yes);
    QCOMPARE(dialogs.fileCaptions.last(), QStringLiteral("Сравнить с проектом"));
    QCOMPARE(states(*form), (QStringList{"0 одинаковые", "1 изменена", "2 только в проекте", "5 только в файле"}));
    QCOMPARE(form->windowTitle(), QStringLiteral("Сравнение: проект и другой.kvt"));
    QCOMPARE(NamedChild<QTableWidget>(*form, "ProgramList")->currentRow(), 1);
    QCOMPARE(form->projectView().toPlainText(), QStringLiteral("N1 G01 X100\nN2\nN3\nN4\nN5\nN6 X1"));
    QCOMPARE(form->otherView().toPlainText(), QStringLiteral("N1 G01 X150\nN2\nN3\nN4\nN5\nN6 X2"));
    // The words that differ, not the whole line.
    const auto &first = form->projectView().diff()->changes.front();
    QCOMPARE(first.pairs.size(), size_t{1});
    QCOMPARE(first.pairs[0].a_words, (std::vector<kalvort::compare::Span>{{7, 4}}));
    QCOMPARE(form->currentChange(), 0);
    QCOMPARE(caretLine(form->projectView()), 0);

    QTest::keyClick(form, Qt::Key_F7);
    QCOMPARE(form->currentChange(), 1);
    QCOMPARE(caretLine(form->projectView()), 5);
    QCOMPARE(caretLine(form->otherView()), 5);
    QCOMPARE(NamedChild<QLabel>(*form, "CompareStatus")->text(), QStringLiteral("Отличие 2 из 2"));
    QTest::keyClick(form, Qt::Key_F7, Qt::ShiftModifier);
    QCOMPARE(form->currentChange(), 0);
    QCOMPARE(caretLine(form->projectView()), 0);
    // Past the last change: the next program that differs, at its first change.
    QTest::keyClick(form, Qt::Key_F7);
    QTest::keyClick(form, Qt::Key_F7);
    QVERIFY(WaitFor([&] { return !form->busy(); }));
    QCOMPARE(NamedChild<QTableWidget>(*form, "ProgramList")->currentRow(), 2);
    QCOMPARE(form->currentChange(), 0);
    QCOMPARE(form->projectView().toPlainText(), QStringLiteral("M02"));
    QCOMPARE(form->otherView().toPlainText(), QString());
    // Nothing the other side holds to take.
    QVERIFY(!ActionNamed(*form, "TakeAction")->isEnabled());
  }

  // "Взять в проект": the file's program replaces the project's (the editor showing it when it is
  // the selected entry) or is added; the project is marked changed and the pair is the same now.
  // A program the project has no room for leaves the project as it was.
  void takesTheOtherSidesProgramIntoTheProject() {
    window->catalogPane().selectRows(1, 1, true);
    QCOMPARE(window->projectDocument().currentEntryIndex(), 1);
    window->projectDocument().setChanged(false);
    CompareWindow *form = compareWithFile();
    QVERIFY(form);
    QCOMPARE(NamedChild<QTableWidget>(*form, "ProgramList")->currentRow(), 1);
    // The project's text would change: asked first, and the default leaves it as it is.
    dialogs.asked.clear();
    NamedChild<QToolButton>(*form, "TakeButton")->click();
    QVERIFY(WaitFor([&] { return !dialogs.asked.isEmpty(); }));
    QCOMPARE(dialogs.asked.last().title, QStringLiteral("Взять в проект"));
    QCOMPARE(dialogs.asked.last().text, QStringLiteral("Заменить программу 1 (ДВА) в проекте программой из файла другой.kvt?"));
    QCOMPARE(dialogs.asked.last().defaultButton, Button::No);
    QCOMPARE(*catalog().Catalog(1).text, kSix);
    QVERIFY(!window->projectDocument().changed());
    dialogs.answers = {Button::Yes};
    NamedChild<QToolButton>(*form, "TakeButton")->click();
    QVERIFY(WaitFor([&] { return !form->busy() && form->stateText(form->pairs()[1]) == "одинаковые"; }));
    QCOMPARE(*catalog().Catalog(1).text, kSixChanged);
    QVERIFY(window->projectDocument().changed());
    QCOMPARE(kalvort::apptest::EditorOf(*window)->toPlainText(), QStringLiteral("N1 G01 X150\nN2\nN3\nN4\nN5\nN6 X2"));
    QCOMPARE(NamedChild<QTableWidget>(*form, "ProgramList")->currentRow(), 1);

    // The program only in the file, with no room left in the project: nothing changes.
    catalog().SetMaxProgNum(3);
    selectRow(*form, 3);
    QCOMPARE(form->pairs()[3].cat_num, 5);
    dialogs.asked.clear();
    ActionNamed(*form, "TakeAction")->trigger();
    QVERIFY(WaitFor([&] { return !dialogs.asked.isEmpty(); }));
    QCOMPARE(dialogs.asked.last().text, QStringLiteral("Программа не помещается в проект."));
    QCOMPARE(catalog().CatalogCount(), 3);
    QCOMPARE(form->stateText(form->pairs()[3]), QStringLiteral("только в файле"));

    // With room it is added under its catalog number.
    catalog().SetMaxProgNum(100);
    ActionNamed(*form, "TakeAction")->trigger();
    QVERIFY(WaitFor([&] { return catalog().CatalogCount() == 4 && !form->busy(); }));
    QVERIFY(catalog().GetCatalogEntryNumByCatNum(5) >= 0);
    QCOMPARE(states(*form), (QStringList{"0 одинаковые", "1 одинаковые", "5 одинаковые", "2 только в проекте"}));
  }

  // A program taken under a number another program of the project has gets a number of its own:
  // the project never holds two programs under one number.
  void takenProgramKeepsNumbersUnique() {
    const uint16_t taken_number = catalog().Catalog(2).prog_num;
    CompareWindow *form = compareWithFile(taken_number);
    QVERIFY(form);
    dialogs.answers = {Button::Yes};
    ActionNamed(*form, "TakeAction")->trigger();
    QVERIFY(WaitFor([&] { return window->projectDocument().changed() && !form->busy(); }));
    QCOMPARE(*catalog().Catalog(1).text, kSixChanged);
    QCOMPARE(catalog().Catalog(2).prog_num, taken_number);
    QVERIFY(catalog().Catalog(1).prog_num != taken_number);
    QCOMPARE(form->stateText(form->pairs()[1]), QStringLiteral("изменена"));  // its number differs
  }

  // "Не учитывать пробелы": a program that differs only in spaces and blank lines is the same, and
  // in one that differs, the blank lines are no difference to go to.
  void ignoringSpaceLeavesBlanksOut() {
    ProgramText spaced = kSix, changed = kSixChanged;
    spaced[1] = u"  N2";
    spaced.insert(spaced.begin() + 3, u"");
    changed.insert(changed.begin() + 2, 3, u"");
    auto project = std::make_shared<TDevCatalog>(), other = std::make_shared<TDevCatalog>();
    QVERIFY(kalvort::testing::AddPrograms(*project, {{0, u"A", kSix, {}}, {1, u"B", kSix, {}}}));
    QVERIFY(kalvort::testing::AddPrograms(*other, {{0, u"A", spaced, {}}, {1, u"B", changed, {}}}));
    CompareWindow form([](const kalvort::TDevCatalogEntry &) { return nullptr; });
    form.show();
    form.compare({project, other, {}, QStringLiteral("МП"), QStringLiteral("только в МП")});
    QVERIFY(WaitFor([&] { return !form.busy() && !form.pairs().empty(); }));
    QCOMPARE(states(form), (QStringList{"0 изменена", "1 изменена"}));
    auto *ignore = NamedChild<QCheckBox>(form, "IgnoreSpace");
    QCOMPARE(ignore->text(), QStringLiteral("Не учитывать пробелы"));
    ignore->click();
    QVERIFY(WaitFor([&] { return !form.busy() && states(form) == QStringList{"0 одинаковые", "1 изменена"}; }));
    QCOMPARE(NamedChild<QTableWidget>(form, "ProgramList")->currentRow(), 0);  // the selection stays
    QCOMPARE(NamedChild<QLabel>(form, "CompareStatus")->text(), QStringLiteral("Тексты одинаковые"));
    selectRow(form, 1);
    QCOMPARE(NamedChild<QLabel>(form, "CompareStatus")->text(), QStringLiteral("Отличие 1 из 2"));
    QTest::keyClick(&form, Qt::Key_F7);
    QCOMPARE(caretLine(form.otherView()), 8);  // the last line, past the blank lines
    ignore->click();
    QVERIFY(WaitFor([&] { return !form.busy() && states(form) == QStringList{"0 изменена", "1 изменена"}; }));
  }

  // The two texts scroll together: a line on one side brings the line that stands for it on the
  // other into view, across the lines only one side holds.
  void scrollsTheTwoTextsTogether() {
    ProgramText a, b;
    for (int i = 0; i < 400; ++i) a.push_back(u"N" + std::u16string(QString::number(i).toStdU16String()));
    b = a;
    b.insert(b.begin() + 50, 20, u"G04");  // 20 lines only the other side holds
    auto project = std::make_shared<TDevCatalog>(), other = std::make_shared<TDevCatalog>();
    QVERIFY(kalvort::testing::AddPrograms(*project, {{0, u"A", a, {}}}));
    QVERIFY(kalvort::testing::AddPrograms(*other, {{0, u"A", b, {}}}));
    CompareWindow form([](const kalvort::TDevCatalogEntry &) { return nullptr; });
    form.resize(900, 600);
    form.show();
    form.compare({project, other, {}, QStringLiteral("МП"), QStringLiteral("только в МП")});
    QVERIFY(WaitFor([&] { return !form.busy() && !form.pairs().empty(); }));
    QCOMPARE(states(form), QStringList{"0 изменена"});
    form.projectView().verticalScrollBar()->setValue(10);
    QCOMPARE(form.otherView().verticalScrollBar()->value(), 10);
    form.projectView().verticalScrollBar()->setValue(200);
    QCOMPARE(form.otherView().verticalScrollBar()->value(), 220);
    form.otherView().verticalScrollBar()->setValue(60);  // inside the inserted lines
    QCOMPARE(form.projectView().verticalScrollBar()->value(), 50);
  }

  // With the module: read as "Сверить с МП" reads it, a program is the same when the module holds
  // what a write gives it; "Показать различия" after "Сверить с МП" opens the same comparison.
  void comparesWithTheModuleAndFromVerify() {
    dialogs.answers = {Button::Yes};
    ActionNamed(*window, "DeviceBurnAction")->trigger();
    QVERIFY(WaitFor([&] { return !window->deviceController().commandRunning(); }, 30000));
    QVERIFY(WaitFor([&] { return window->isEnabled(); }));
    // The project's program 1 changes after the write.
    kalvort::TDevCatalogEntry changed = kalvort::testing::TextEntry(1, catalog().Catalog(1).prog_num, u"ДВА", kSixChanged);
    catalog().SetCatalog(1, changed);

    dialogs.asked.clear();
    dialogs.answers = {Button::No};
    ActionNamed(*window, "ProjectCompareAction")->trigger();
    CompareWindow *form = shownForm();
    QVERIFY(form);
    QCOMPARE(states(*form), (QStringList{"0 одинаковые", "1 изменена", "2 одинаковые"}));
    QCOMPARE(form->windowTitle(), QStringLiteral("Сравнение: проект и МП"));
    // Both as the module holds them (a write drops the spaces).
    QCOMPARE(form->projectView().toPlainText(), QStringLiteral("N1G01X150\nN2\nN3\nN4\nN5\nN6X2"));
    QCOMPARE(form->otherView().toPlainText(), QStringLiteral("N1G01X100\nN2\nN3\nN4\nN5\nN6X1"));
    QCOMPARE(catalog().CatalogCount(), 3);  // the project stays as it was

    form->close();
    ActionNamed(*window, "DeviceVerifyAction")->trigger();
    QVERIFY(WaitFor([&] { return !window->deviceController().commandRunning(); }, 30000));
    VerifyDialog *verify = window->deviceCommands().verifyForm();
    QVERIFY(verify && verify->isVisible());
    auto *show = NamedChild<QPushButton>(*verify, "ShowDifferencesButton");
    QVERIFY(show->isVisible());
    show->click();
    QVERIFY(!verify->isVisible());
    QVERIFY(WaitFor([&] { return form->isVisible(); }));
    QVERIFY(shownForm());
    QCOMPARE(states(*form), (QStringList{"0 одинаковые", "1 изменена", "2 одинаковые"}));
    // "Взять в проект" would put the module's read-back text in place of the project's: asked
    // first, the default doing nothing; taken, the program is the module's.
    dialogs.asked.clear();
    ActionNamed(*form, "TakeAction")->trigger();
    QVERIFY(WaitFor([&] { return !dialogs.asked.isEmpty(); }));
    QCOMPARE(dialogs.asked.last().text,
             QStringLiteral("Заменить программу 1 (ДВА) в проекте программой из МП? Текст, прочитанный из МП, "
                            "может не содержать пробелов и пустых строк текста проекта."));
    QCOMPARE(dialogs.asked.last().defaultButton, Button::No);
    QCOMPARE(*catalog().Catalog(1).text, kSixChanged);
    dialogs.answers = {Button::Yes};
    ActionNamed(*form, "TakeAction")->trigger();
    QVERIFY(WaitFor([&] { return !form->busy() && form->stateText(form->pairs()[1]) == "одинаковые"; }));
    const auto taken = kalvort::compare::ContentOf(
        catalog().Catalog(1), kalvort::PostProcessOptionsFor(window->projectDocument().options()));
    QVERIFY(taken.isText());
    QCOMPARE(*taken.text, (ProgramText{u"N1G01X100", u"N2", u"N3", u"N4", u"N5", u"N6X1"}));
  }
};

KALVORT_APP_TEST_MAIN(CompareWindowTest)
#include "CompareWindowTest.moc"

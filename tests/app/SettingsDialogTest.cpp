// "Настройки проекта": what the dialog enables, what OK and Отмена hand back, and what the
// window does with it.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include "dialogs/SettingsDialog.h"
#include "formats/PostProcess.h"
#include "support/CatalogPrograms.h"
#include "support/EditorWidgets.h"
#include "widgets/CodeEditor.h"
#include "window/CatalogPane.h"
#include "window/EditorPane.h"
#include "support/AppTest.h"
#include "support/DialogWidgets.h"
#include "support/ScriptedDialogs.h"
#include "window/DeviceController.h"
#include "window/MainWindow.h"
#include "workflow/DeviceSession.h"

using kalvort::apptest::NamedChild;
using kalvort::apptest::WaitFor;
using kalvort::apptest::WaitForDeviceStatus;

namespace {

// Runs `edit` on the settings dialog once it is shown modally, then presses its OK or Отмена.
void WhenDialogShows(const std::function<void(SettingsDialog &)> &edit, bool ok) {
  // The check is queued rather than made now because the caller opens the dialog only afterwards,
  // through OptionsActionExecute, whose modal event loop then runs the queued call.
  QTimer::singleShot(0, [edit, ok] {
    auto *form = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
    if (!form) {
      // No SettingsDialog is the active modal widget yet, so the same edit and button choice are
      // tried again every 10 ms, with no limit on the retries.
      QTimer::singleShot(10, [edit, ok] { WhenDialogShows(edit, ok); });
      return;
    }
    edit(*form);
    // Clicking OK or Отмена closes the dialog and ends its modal loop, which lets the caller's
    // OptionsActionExecute return.
    NamedChild<QPushButton>(*form, ok ? "OkButton" : "CancelButton")->click();
  });
}

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives whether the project type is fixed (a controller), whether processing is on, and
  // the expected enabled state of the type list and the merge box. For example, a controller with
  // processing on keeps the type list disabled, while the merge box follows processing alone.
  void enablingRules_data() {
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("process");
    QTest::addColumn<bool>("typeList");
    QTest::addColumn<bool>("merge");
    QTest::newRow("programmer, processing") << false << true << true << true;
    QTest::newRow("programmer, no processing") << false << false << false << false;
    QTest::newRow("controller, processing") << true << true << false << true;
  }
  void enablingRules() {
    QFETCH(bool, fixed);
    QFETCH(bool, process);
    QFETCH(bool, typeList);
    QFETCH(bool, merge);
    SettingsDialog form;
    kalvort::Options options;
    options.processing.enabled = process;
    // A factor of 4 differs from the 3 a fresh dialog hands back, so the slider check proves the
    // value comes from the options given.
    options.timeout_factor = 4;
    form.setProjectTypeFixed(fixed);
    form.setOptions(options);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Настройки проекта"));
    QCOMPARE(NamedChild<QSlider>(form, "TimeoutSlider")->value(), 4);
    QCOMPARE(NamedChild<QComboBox>(form, "ProjectTypeCombo")->isEnabled(), typeList);
    QCOMPARE(NamedChild<QCheckBox>(form, "MergeCheck")->isEnabled(), merge);
    // Ticking the box later switches the type list (never for a controller); the НЦ-31 box stays.
    NamedChild<QCheckBox>(form, "ProcessCheck")->click();
    // The click inverts processing, so the expected state uses the old value. For "programmer, no
    // processing" the list turns enabled, since !false && !false holds. For the controller row it
    // stays disabled whatever the box says.
    QCOMPARE(NamedChild<QComboBox>(form, "ProjectTypeCombo")->isEnabled(), !fixed && !process);
    QCOMPARE(NamedChild<QCheckBox>(form, "MergeCheck")->isEnabled(), merge);
  }

  // Scripts and accessibility tools reach every control through its object name.
  void everyControlHasItsObjectName() {
    SettingsDialog form;
    // The control's name is the failure message, so a failing run says which control has no object
    // name.
    for (const char *name : {"TimeoutSlider", "ProcessCheck", "ProjectTypeCombo", "Nc31Group", "MergeCheck",
                             "Format2C42Group", "FixProgNumCheck", "DelSpaceCheck", "DelEmptyCheck", "Vz200Check",
                             "OkButton", "CancelButton"})
      QVERIFY2(form.findChild<QWidget *>(QString::fromLatin1(name)), name);
  }

  // After Отмена, options() still holds the values a fresh dialog starts with (factor 3, type 0),
  // though four controls were changed. Showing the dialog again puts the slider back at 3, so the
  // controls are refilled from the kept options. OK then copies all four edits.
  void okCopiesAndCancelKeeps() {
    SettingsDialog form;
    form.show();
    NamedChild<QSlider>(form, "TimeoutSlider")->setValue(5);
    NamedChild<QComboBox>(form, "ProjectTypeCombo")->setCurrentIndex(1);
    NamedChild<QCheckBox>(form, "Vz200Check")->setChecked(true);
    NamedChild<QCheckBox>(form, "DelSpaceCheck")->setChecked(false);
    NamedChild<QPushButton>(form, "CancelButton")->click();
    QCOMPARE(form.options().timeout_factor, 3);
    QCOMPARE(form.options().processing.project_type, 0);
    form.show();
    QCOMPARE(NamedChild<QSlider>(form, "TimeoutSlider")->value(), 3);
    NamedChild<QSlider>(form, "TimeoutSlider")->setValue(5);
    NamedChild<QComboBox>(form, "ProjectTypeCombo")->setCurrentIndex(1);
    NamedChild<QCheckBox>(form, "Vz200Check")->setChecked(true);
    NamedChild<QCheckBox>(form, "DelSpaceCheck")->setChecked(false);
    NamedChild<QPushButton>(form, "OkButton")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.options().timeout_factor, 5);
    QCOMPARE(form.options().processing.project_type, 1);
    QVERIFY(form.options().vz20_format);
    QVERIFY(!form.options().drop_spaces);
  }

  void windowTakesTheOptions() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    // The spy counts over the whole test: 0 after the slider-only change, 1 after the type change.
    QSignalSpy reprocess(&window, &MainWindow::reprocessRequested);

    // The slider alone: the new factor reaches the device, nothing is reprocessed.
    WhenDialogShows([](SettingsDialog &f) { NamedChild<QSlider>(f, "TimeoutSlider")->setValue(5); }, true);
    // WhenDialogShows must be armed before this call, because the call does not return until the
    // modal dialog closes.
    window.OptionsActionExecute();
    QCOMPARE(window.projectDocument().options().timeout_factor, 5);
    QCOMPARE(window.deviceController().session()->Device().TimeoutFactor(), 5);
    QCOMPARE(reprocess.count(), 0);

    // Another project type on the programmer: reprocessed.
    WhenDialogShows([](SettingsDialog &f) { NamedChild<QComboBox>(f, "ProjectTypeCombo")->setCurrentIndex(1); }, true);
    window.OptionsActionExecute();
    QCOMPARE(window.projectDocument().options().processing.project_type, 1);
    QCOMPARE(reprocess.count(), 1);

    // Отмена changes nothing.
    WhenDialogShows(
        [](SettingsDialog &f) {
          NamedChild<QSlider>(f, "TimeoutSlider")->setValue(1);
          NamedChild<QCheckBox>(f, "MergeCheck")->setChecked(true);
        },
        false);
    // Cancelled, the factor stays at the 5 taken in the first step and the merge option stays off.
    window.OptionsActionExecute();
    QCOMPARE(window.projectDocument().options().timeout_factor, 5);
    QVERIFY(!window.projectDocument().options().merge_nc31_words);
  }

  // A new project type derives the shown program's text anew by the other format. The window asks
  // first (by default the type and the text stay, the other options are taken); agreed, the new
  // text is one step that "Отменить" takes back.
  void projectTypeChangeAsksBeforeTheTextIsConverted() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    kalvort::TDevCatalog &catalog = window.projectDocument().programs();
    // Processing is on with type 0, so choosing index 1 is a real change of project type and
    // prompts the question.
    window.projectDocument().options().processing.enabled = true;
    window.projectDocument().options().processing.project_type = 0;
    kalvort::TDevCatalogEntry entry = kalvort::testing::TextEntry(0, 1, u"ВАЛ", {u"G01 X10", u"M30"});
    QVERIFY(catalog.AddCatalogEntry(entry));
    QVERIFY(kalvort::RunWritePostprocess(catalog, 0, kalvort::PostProcessOptions{}));
    window.catalogPane().refresh();
    // Selecting the only catalog row loads its text into the editor checked below.
    window.catalogPane().selectRows(0, 0, true);
    CodeEditor *editor = kalvort::apptest::EditorOf(window);
    const QStringList shown{"G01 X10", "M30"};
    QCOMPARE(editor->lines(), shown);
    const auto chooseNc31 = [](SettingsDialog &f) {
      NamedChild<QComboBox>(f, "ProjectTypeCombo")->setCurrentIndex(1);
      NamedChild<QSlider>(f, "TimeoutSlider")->setValue(4);
    };

    // With no scripted answer, the question gets its default, Cancel. Only the type and the text
    // are kept back, so the factor of 4 is still applied.
    WhenDialogShows(chooseNc31, true);
    window.OptionsActionExecute();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Текст программы будет преобразован для нового типа проекта. Продолжить?"));
    QCOMPARE(dialogs.asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(dialogs.asked[0].defaultButton, QMessageBox::Cancel);
    QCOMPARE(window.projectDocument().options().processing.project_type, 0);
    QCOMPARE(window.projectDocument().options().timeout_factor, 4);
    QCOMPARE(editor->lines(), shown);
    // The stored program text is untouched as well as the shown one.
    QCOMPARE(*catalog.Catalog(0).text, (kalvort::ProgramText{u"G01 X10", u"M30"}));

    dialogs.answers = {QMessageBox::Ok};
    WhenDialogShows(chooseNc31, true);
    window.OptionsActionExecute();
    QCOMPARE(dialogs.asked.size(), 2);
    QCOMPARE(window.projectDocument().options().processing.project_type, 1);
    QVERIFY(editor->lines() != shown);
    // The converted text does not count as an edit of the program, but undoing the conversion
    // does.
    QVERIFY(!window.editorPane().textChanged());
    editor->undo();
    QCOMPARE(editor->lines(), shown);
    QVERIFY(window.editorPane().textChanged());
  }

  void networkDeviceKeepsTheProjectType2C42() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    // One network device is listed, and selector index 1 picks it. The wait lasts until the device
    // exists and no creation is pending, so the dialog opens for that device.
    window.setNetworkDevices({{"127.0.0.251", u"A"}});
    kalvort::apptest::DeviceSelectorOf(window)->setCurrentIndex(1);
    window.DeviceSelectorChanged();
    QVERIFY(WaitFor([&] { return window.deviceController().hasDevice() &&
                                 !window.deviceController().creationPending(); }));
    QCOMPARE(window.projectDocument().options().processing.project_type, 0);
    // The flag starts true, so the check below also fails if the lambda never ran.
    bool typeListEnabled = true;
    WhenDialogShows(
        [&](SettingsDialog &f) {
          auto *typeList = NamedChild<QComboBox>(f, "ProjectTypeCombo");
          typeListEnabled = typeList->isEnabled();
          typeList->setCurrentIndex(1);  // what a script could still do: OK keeps 0
        },
        true);
    window.OptionsActionExecute();
    QVERIFY(!typeListEnabled);
    // The dialog's OK hands back type 0 despite index 1 being chosen, so the window keeps the type
    // while a network device is selected.
    QCOMPARE(window.projectDocument().options().processing.project_type, 0);
  }
};

KALVORT_APP_TEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"

// The module's history from the window, against the virtual USB programmer: the copy taken before
// an overwrite and its log line, the command after the copy left as it would run without one, a
// copy that cannot be saved (the question, and the module left as it was on its default answer),
// and the "История МП" window: its title and table, opening a copy as the project, writing it back
// (refused when the copy changed) and showing the folder.

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <filesystem>
#include <map>

#include "device/DevCatalog.h"
#include "dialogs/ModuleHistoryDialog.h"
#include "history/HistoryStore.h"
#include "project/ProjectFile.h"
#include "support/AppTest.h"
#include "support/CatalogPrograms.h"
#include "support/DialogWidgets.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "window/DeviceCommands.h"
#include "window/DeviceController.h"
#include "window/MainWindow.h"

using kalvort::ProgramImage;
using kalvort::apptest::NamedChild;
using kalvort::apptest::WaitFor;
using kalvort::apptest::WaitForDeviceStatus;
using kalvort::testing::Program;
using Button = QMessageBox::StandardButton;

namespace {

const std::vector<Program> kA = {
    {0, u"А-0", {}, ProgramImage(700, 0x11)},
    {3, u"А-3", {}, ProgramImage(300, 0x12)},
};
const std::vector<Program> kB = {
    {1, u"Б-1", {}, ProgramImage(500, 0x21)},
};

using Contents = std::map<int, ProgramImage>;

Contents contentsOf(const kalvort::TDevCatalog &catalog) {
  Contents out;
  for (int i = 0; i < catalog.CatalogCount(); ++i)
    out[catalog.Catalog(i).cat_num] = kalvort::testing::BytesOf(catalog.Catalog(i));
  return out;
}

Contents contentsOfFile(const std::string &file) {
  kalvort::TDevCatalog catalog;
  catalog.SetMaxProgNum(1000);
  kalvort::ProjectOptions options;
  if (kalvort::OpenProjectFile(file, catalog, options) != kalvort::ProjectError::None) return {};
  return contentsOf(catalog);
}

QString cell(QTableView *grid, int row, int column) {
  return grid->model()->index(row, column).data().toString();
}

std::vector<kalvort::history::HistoryEntry> usbLog() {
  const kalvort::history::HistoryStore store(kalvort::history::HistoryRoot(), "usb");
  std::vector<kalvort::history::HistoryEntry> entries;
  std::string error;
  store.Read(entries, error);
  return entries;
}

}  // namespace

class ModuleHistoryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<MainWindow> window;

  kalvort::TDevCatalog &programs() { return window->projectDocument().programs(); }
  DeviceCommands &commands() { return window->deviceCommands(); }

  bool run(void (DeviceCommands::*command)()) {
    (commands().*command)();
    return WaitFor([&] { return !window->deviceController().commandRunning(); }, 30000);
  }

  // The project replaced by `content`, unchanged for the questions that follow, and written. The
  // programs as the write laid them out (as a read gives them back); empty when the write hung.
  Contents write(const std::vector<Program> &content) {
    programs().CatalogClear();
    if (!kalvort::testing::AddPrograms(programs(), content)) return {};
    window->projectDocument().setChanged(false);
    dialogs->answers = {Button::Yes};
    if (!run(&DeviceCommands::DeviceBurnActionExecute)) return {};
    return contentsOf(programs());
  }

  // What the module holds, read into the project.
  Contents module() {
    window->projectDocument().setChanged(false);
    if (!run(&DeviceCommands::DeviceRereadActionExecute)) return {};
    return contentsOf(programs());
  }

  ModuleHistoryDialog *openHistory() {
    commands().DeviceHistoryActionExecute();
    ModuleHistoryDialog *form = commands().historyForm();
    if (!form) return nullptr;
    QSignalSpy loaded(form, &ModuleHistoryDialog::loaded);
    return loaded.wait(5000) ? form : nullptr;
  }

 private slots:
  void init() {
    QDir(QString::fromStdString(kalvort::history::HistoryRoot().string())).removeRecursively();
    QFile::remove(qEnvironmentVariable("KALVORT_VIRTUAL_MODULE"));
    dialogs = std::make_unique<ScriptedDialogs>();
    window = std::make_unique<MainWindow>(*dialogs);
    window->show();
    QVERIFY(WaitForDeviceStatus(*window));
  }
  void cleanup() {
    window.reset();
    dialogs.reset();
  }

  // Write A then B: two log lines, the second one's copy holds A; the history window lists them
  // newest first, writes A back (itself copying B first) and opens the copy as the project.
  void writeTwiceThenRestoreAndOpen() {
    const Contents a = write(kA);
    QSignalSpy steps(&window->deviceController(), &DeviceController::chainStatusChanged);
    const Contents b = write(kB);
    QVERIFY(!a.empty() && !b.empty());
    // The progress window showed the copy's step before the write's.
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.first().first().toString(), QStringLiteral("Резервная копия МП…"));
    auto log = usbLog();
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(log[0].command, std::string("write-project"));
    QVERIFY(log[0].backup.empty());  // a blank module needs no copy
    QCOMPARE(log[1].result, std::string("done"));
    QCOMPARE(log[1].programs, 1);  // B written
    QCOMPARE(log[1].backup_programs, 2);  // A kept
    QVERIFY(contentsOfFile(log[1].backup) == a);
    QCOMPARE(module(), b);

    // A line far too long to be one of the log's is passed over, the others shown.
    const auto logFile = std::filesystem::path(log[1].backup).parent_path() / kalvort::history::kLogName;
    kalvort::test::writeFileBytes(logFile, kalvort::test::readFileBytes(logFile) + "{\"id\":3,\"module\":\"" +
                                               std::string(20 << 20, 'M') + "\"}\n");
    ModuleHistoryDialog *form = openHistory();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("История МП — СМП на программаторе USB"));
    auto *grid = NamedChild<QTableView>(*form, "HistoryGrid");
    auto *openButton = NamedChild<QPushButton>(*form, "OpenCopyButton");
    auto *writeButton = NamedChild<QPushButton>(*form, "WriteCopyButton");
    auto *folderButton = NamedChild<QPushButton>(*form, "ShowFolderButton");
    for (QWidget *w : std::initializer_list<QWidget *>{grid, openButton, writeButton, folderButton})
      QVERIFY(!w->accessibleName().isEmpty());
    // The columns tell what the command wrote (B); the copy, of A, is a column of its own.
    QCOMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(cell(grid, 0, 1), QStringLiteral("Записать в МП"));
    QCOMPARE(cell(grid, 0, 2), QStringLiteral("1"));
    QCOMPARE(cell(grid, 0, 3), QStringLiteral("500"));
    QCOMPARE(cell(grid, 0, 4), QStringLiteral("выполнено"));
    QCOMPARE(cell(grid, 0, 5), QStringLiteral("2 программы, 1000 байт"));
    QCOMPARE(cell(grid, 1, 2), QStringLiteral("2"));
    QCOMPARE(cell(grid, 1, 5), QStringLiteral("нет"));
    // The older line has no copy: nothing to open or write.
    grid->selectRow(1);
    QVERIFY(!openButton->isEnabled() && !writeButton->isEnabled());
    grid->clearSelection();
    QVERIFY(!openButton->isEnabled() && !writeButton->isEnabled());
    grid->selectRow(0);
    QVERIFY(openButton->isEnabled() && writeButton->isEnabled());

    QUrl opened;
    form->openUrl = [&](const QUrl &url) {
      opened = url;
      return true;
    };
    const QString folder = QString::fromStdString(kalvort::history::HistoryRoot().string()) + "/usb";
    folderButton->click();
    QCOMPARE(opened, QUrl::fromLocalFile(folder));
    // No file manager: the path is shown instead.
    form->openUrl = [](const QUrl &) { return false; };
    dialogs->asked.clear();
    folderButton->click();
    QCOMPARE(dialogs->asked.size(), 1);
    QVERIFY(dialogs->asked.first().text.endsWith(folder));

    // The question is asked over the history window; its default leaves both as they were.
    dialogs->asked.clear();
    writeButton->click();
    QVERIFY(WaitFor([&] { return dialogs->asked.size() == 1; }));
    QCOMPARE(dialogs->asked.first().defaultButton, QMessageBox::No);
    QVERIFY(form->isVisible());
    QCOMPARE(usbLog().size(), size_t(2));

    // A copy changed since it was taken is not written; the module keeps B.
    const std::string saved = kalvort::test::readFileBytes(log[1].backup);
    kalvort::test::writeFileBytes(log[1].backup, saved.substr(0, saved.size() / 2));
    dialogs->asked.clear();
    dialogs->answers = {Button::Yes};
    writeButton->click();
    QVERIFY(WaitFor([&] { return dialogs->asked.size() == 2 && !window->deviceController().commandRunning(); }, 30000));
    QVERIFY(dialogs->asked[1].text.contains(QStringLiteral("Копия изменена после записи")));
    QVERIFY(dialogs->asked[1].text.contains(QStringLiteral("МП не изменен.")));
    QCOMPARE(usbLog().size(), size_t(2));
    QCOMPARE(module(), b);
    kalvort::test::writeFileBytes(log[1].backup, saved);
    QVERIFY(openHistory() == form);
    grid->selectRow(0);

    // Written back: the usual question, then a copy of B before A goes on the module.
    dialogs->asked.clear();
    dialogs->answers = {Button::Yes};
    writeButton->click();
    QVERIFY(WaitFor([&] { return usbLog().size() == 3 && !window->deviceController().commandRunning(); }, 30000));
    QCOMPARE(dialogs->asked.size(), 1);
    QCOMPARE(dialogs->asked.first().text, QStringLiteral("Записать проект на модуль?"));
    QCOMPARE(dialogs->asked.first().defaultButton, QMessageBox::No);
    log = usbLog();
    QCOMPARE(log.size(), size_t(3));
    QCOMPARE(log[2].command, std::string("restore"));
    QCOMPARE(log[2].result, std::string("done"));
    QCOMPARE(QString::fromStdString(log[2].file), QString::fromStdString(log[1].backup));
    QVERIFY(contentsOfFile(log[2].backup) == b);
    QCOMPARE(module(), a);

    // Opened as the project: unsaved changes are asked about first ("Нет": not saved).
    QVERIFY(!form->isVisible());
    QVERIFY(openHistory() == form);
    QCOMPARE(grid->model()->rowCount(), 3);
    grid->selectRow(1);
    programs().CatalogClear();
    window->projectDocument().setChanged(true);
    dialogs->asked.clear();
    dialogs->answers = {Button::No};
    openButton->click();
    QVERIFY(WaitFor([&] { return window->projectDocument().fileName() == QString::fromStdString(log[1].backup); }));
    QVERIFY(kalvort::apptest::WaitForFileWork(*window));
    QCOMPARE(dialogs->asked.size(), 1);
    QCOMPARE(contentsOf(programs()), a);
  }

  // The window's quick erase covers the catalog area of its project, whether the module's copy is
  // taken first or not: a program the copy read beyond that area stays on the module.
  void quickEraseAfterTheCopyErasesWhatItWouldWithout() {
    constexpr int page = 264;
    for (const bool copy : {true, false}) {
      QVERIFY(!write({{0, u"Д-0", {}, ProgramImage(3000, 0x33)}}).empty());  // pages 100..111
      // A window started anew: its device holds nothing of the module yet.
      window = std::make_unique<MainWindow>(*dialogs);
      window->show();
      QVERIFY(WaitForDeviceStatus(*window));
      kalvort::HistorySettings settings;
      settings.backup = copy;
      commands().setHistorySettings(settings);
      dialogs->answers = {Button::Ok};
      QVERIFY(run(&DeviceCommands::DeviceClearSMPCatActionExecute));
      QCOMPARE(usbLog().back().backup.empty(), !copy);
      QFile file(qEnvironmentVariable("KALVORT_VIRTUAL_MODULE"));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      QCOMPARE(bytes.left(104 * page), QByteArray(104 * page, '\xFF'));  // blocks 0..12
      QCOMPARE(bytes.mid(104 * page, 3000 - 4 * page), QByteArray(3000 - 4 * page, '\x33'));
    }
  }

  // A copy that cannot be saved asks whether to go on; its default answer leaves the module as it
  // was, "Да" writes without a copy, and copies turned off do not ask at all.
  void copyThatFailsAsks() {
    const Contents a = write(kA);
    QVERIFY(!a.empty());
    // A read-only data folder whose "kalvort" is a file: no history folder can be made in it,
    // whoever runs the test.
    QTemporaryDir data;
    QFile blocker(data.path() + "/kalvort");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::ExeOwner));
    kalvort::apptest::ScopedEnv xdg("XDG_DATA_HOME", data.path().toUtf8().constData());

    dialogs->asked.clear();
    QVERIFY(!write(kB).empty());  // "Да" to the write, the default to the copy's question
    QCOMPARE(dialogs->asked.size(), 2);
    const auto question = dialogs->asked[1];
    QVERIFY(question.text.startsWith(QStringLiteral("Не удалось сохранить резервную копию МП.\n")));
    QVERIFY(question.text.contains(data.path()));  // the cause names the folder
    QVERIFY(question.text.endsWith(QStringLiteral("Продолжить без копии?")));
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QVERIFY(window->isEnabled());
    QCOMPARE(module(), a);

    // Erase and test ask the same way.
    dialogs->asked.clear();
    dialogs->answers = {Button::Ok};
    QVERIFY(run(&DeviceCommands::DeviceClearSMPCatActionExecute));
    QCOMPARE(dialogs->asked.size(), 2);
    QVERIFY(dialogs->asked[1].text.endsWith(QStringLiteral("Продолжить без копии?")));
    QCOMPARE(module(), a);

    programs().CatalogClear();
    QVERIFY(kalvort::testing::AddPrograms(programs(), kB));
    dialogs->answers = {Button::Yes, Button::Yes};
    QVERIFY(run(&DeviceCommands::DeviceBurnActionExecute));
    const Contents b = contentsOf(programs());
    QCOMPARE(module(), b);

    kalvort::HistorySettings off;
    off.backup = false;
    commands().setHistorySettings(off);
    dialogs->asked.clear();
    QVERIFY(!write(kA).empty());
    QCOMPARE(dialogs->asked.size(), 1);
    QCOMPARE(module(), a);
    QVERIFY(QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
};

KALVORT_APP_TEST_MAIN(ModuleHistoryTest)
#include "ModuleHistoryTest.moc"

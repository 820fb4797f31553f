// "Устройства в сети" and "Записать на несколько устройств…" against three controller simulators on
// loopback addresses: one that works, one that never answers and one whose module fails every
// write. The status table fills with each controller's words, the write gives each controller its
// own result and the summary, "Отмена" stops every chain, and closing the dialog while it writes
// never blocks the window.

#include <QAbstractItemModel>
#include <QAction>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QSignalSpy>

#include "dialogs/FleetWriteDialog.h"
#include "support/AppTest.h"
#include "support/CatalogPrograms.h"
#include "support/DialogWidgets.h"
#include "support/LoopbackSimulator.h"
#include "support/ScriptedDialogs.h"
#include "window/FleetCommands.h"
#include "window/FleetStatusModel.h"
#include "window/FleetStatusPoller.h"
#include "window/FleetStatusWindow.h"
#include "window/MainWindow.h"

using kalvort::apptest::ActionNamed;
using kalvort::apptest::NamedChild;
using kalvort::apptest::WaitFor;
using kalvort::apptest::WaitForDeviceStatus;
using Button = QMessageBox::StandardButton;
using Column = FleetStatusModel::Column;

namespace {

enum Row { Good, Silent, Failing };

QString cell(const QAbstractItemModel &model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

}  // namespace

class FleetWindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<MainWindow> window;
  std::vector<std::unique_ptr<kalvort::sim::UrvellSimulator>> sims;

  kalvort::sim::UrvellSimulator &sim(Row row) { return *sims[static_cast<size_t>(row)]; }

  FleetWriteDialog *openWriteDialog() {
    window->updateCommandStates();
    ActionNamed(*window, "FleetWriteAction")->trigger();
    FleetWriteDialog *dialog = window->fleetCommands().writeForm();
    return dialog && dialog->isVisible() ? dialog : nullptr;
  }

  // Starts a write with "Да" to the question; false when it did not start.
  bool startWrite(FleetWriteDialog &dialog) {
    dialogs->answers = {Button::Yes};
    NamedChild<QPushButton>(dialog, "FleetStart")->click();
    return dialog.running();
  }

 private slots:
  void init() {
    dialogs = std::make_unique<ScriptedDialogs>();
    window = std::make_unique<MainWindow>(*dialogs);
    window->show();
    QVERIFY(WaitForDeviceStatus(*window));
    sims.clear();
    for (Row row : {Good, Silent, Failing}) {
      kalvort::sim::UrvellConfig config;
      if (row == Silent) config.faults.stop_after = 0;
      sims.push_back(kalvort::test::startLoopbackSimulator(std::make_shared<kalvort::sim::ModuleMemory>(1), nullptr, config));
      QVERIFY(sims.back());
    }
    sim(Failing).SMP().FailOperation(kalvort::sim::ModuleOp::Write, 0, -1);
    window->setNetworkDevices({{sim(Good).Config().address, u"Токарный 1"},
                               {sim(Silent).Config().address, u"Фрезерный 2"},
                               {sim(Failing).Config().address, u"Токарный 3"}});
  }

  void cleanup() {
    window.reset();
    sims.clear();
  }

  // The status of every controller: the one that answers is shown within a round's first second,
  // whatever the silent one costs; the free space follows the project.
  void statusWindowShowsEveryController() {
    QVERIFY(kalvort::testing::AddBinaryPrograms(window->projectDocument().programs(),
                                                {kalvort::testing::PatternImage(4000, 1)}));
    window->projectDocument().programs().CalculateMPStat();
    QElapsedTimer shown;
    shown.start();
    ActionNamed(*window, "FleetStatusAction")->trigger();
    FleetStatusWindow *form = window->fleetCommands().statusForm();
    QVERIFY(form && form->isVisible());
    const FleetStatusModel &model = form->model();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(cell(model, Silent, Column::Name), QStringLiteral("Фрезерный 2"));
    QCOMPARE(cell(model, Silent, Column::Address), QString::fromStdString(sim(Silent).Config().address));
    QVERIFY(WaitFor([&] { return !cell(model, Good, Column::Module).isEmpty(); }, 1500));
    QVERIFY2(shown.elapsed() < 1500, qPrintable(QString::number(shown.elapsed())));
    QVERIFY(cell(model, Good, Column::Device).startsWith(QStringLiteral("Модуль Урвелл. v ")));
    QVERIFY(cell(model, Good, Column::Module).startsWith(QStringLiteral("СМП-")));
    const kalvort::TDeviceState state = window->fleetCommands().poller().status(Good)->snapshot.state;
    // What a write takes: the catalog area, a page per slot, and each program's pages after it.
    const auto freeAfter = [&](std::initializer_list<int64_t> programs) {
      int64_t pages = window->projectDocument().programs().MaxProgNum();
      for (int64_t bytes : programs) pages += bytes / state.MP_page_size + 1;
      return QStringLiteral("%1 байт").arg((int64_t{state.MP_page_all} - pages) * state.MP_page_size);
    };
    QCOMPARE(cell(model, Good, Column::Free), freeAfter({4000}));
    QVERIFY(WaitFor([&] { return cell(model, Silent, Column::Device) == QStringLiteral("Устройство не отвечает"); }, 20000));
    QCOMPARE(cell(model, Silent, Column::Module), QString());

    // The project changes in the window: the space follows it, down to a project larger than the module.
    QVERIFY(kalvort::testing::AddPrograms(window->projectDocument().programs(),
                                          {{1, u"P1", {}, kalvort::testing::PatternImage(3000, 2)}}));
    window->updateCommandStates();
    QCOMPARE(cell(model, Good, Column::Free), freeAfter({4000, 3000}));
    QVERIFY(kalvort::testing::AddPrograms(window->projectDocument().programs(),
                                          {{2, u"P2", {}, kalvort::testing::PatternImage(state.MP_size, 3)}}));
    window->updateCommandStates();
    QCOMPARE(cell(model, Good, Column::Free), QStringLiteral("не хватает места"));

    // Rounds go on every two seconds while the window is shown, and stop when it is hidden.
    const uint64_t before = sim(Good).Requests();
    QVERIFY(WaitFor([&] { return sim(Good).Requests() > before; }, 8000));
    form->hide();
    QVERIFY(WaitFor([&] { return !window->fleetCommands().poller().roundRunning(); }, 20000));
    const uint64_t idle = sim(Good).Requests();
    QTest::qWait(2500);
    QCOMPARE(sim(Good).Requests(), idle);
  }

  // The write: asked first (default "Нет"), then each controller's result and the summary; the
  // project in the window is converted on a copy and stays as it was.
  void writeGivesEachControllerItsResult() {
    kalvort::TDevCatalog &programs = window->projectDocument().programs();
    QVERIFY(kalvort::testing::AddPrograms(programs, {{0, u"ВАЛ-1", {u"G01 X1", u"M02"}, {}},
                                                     {3, u"BIN", {}, kalvort::testing::PatternImage(900, 7)}}));
    FleetWriteDialog *dialog = openWriteDialog();
    QVERIFY(dialog);
    const uint64_t untouched = sim(Good).SMP().Generation();
    // The silent controller is ticked by hand: it is not by default.
    dialog->model().setChecked(Silent, true);
    QVERIFY(WaitFor([&] { return dialog->model().checkedRows() == std::vector<size_t>{Good, Silent, Failing}; }));

    dialogs->answers = {Button::No};
    NamedChild<QPushButton>(*dialog, "FleetStart")->click();
    QVERIFY(!dialog->running());
    QCOMPARE(dialogs->asked.last().text, QStringLiteral("Записать проект на 3 устройства?"));
    QCOMPARE(dialogs->asked.last().defaultButton, QMessageBox::No);
    QCOMPARE(sim(Good).SMP().Generation(), untouched);

    QSignalSpy finished(dialog, &FleetWriteDialog::runFinished);
    QVERIFY(startWrite(*dialog));
    QVERIFY(finished.wait(60000));
    const FleetStatusModel &model = dialog->model();
    QCOMPARE(model.resultText(Good), QStringLiteral("записаны 2 программы"));
    QCOMPARE(model.progress(Good), 100);
    QCOMPARE(model.resultText(Silent), QStringLiteral("Устройство не отвечает"));
    QCOMPARE(model.progress(Silent), -1);  // nothing written: no bar
    QVERIFY(!model.resultText(Failing).isEmpty());
    QVERIFY(model.resultText(Failing) != model.resultText(Good));
    QCOMPARE(dialog->summary(), QStringLiteral("Успешно: 1 из 3. С ошибкой: 2."));
    QVERIFY(sim(Good).SMP().Generation() != untouched);
    // The text program got its binary on the copy only.
    QVERIFY(!programs.Catalog(0).p_buffer || programs.Catalog(0).p_buffer->empty());
    QVERIFY(!dialog->running() && NamedChild<QPushButton>(*dialog, "FleetStart")->isEnabled());

    // Only the checked ones are written.
    QSignalSpy again(dialog, &FleetWriteDialog::runFinished);
    dialog->model().setChecked(Silent, false);
    dialog->model().setChecked(Failing, false);
    const uint64_t written = sim(Good).SMP().Generation();
    QVERIFY(startWrite(*dialog));
    QCOMPARE(dialogs->asked.last().text, QStringLiteral("Записать проект на 1 устройство?"));
    QVERIFY(again.wait(30000));
    QCOMPARE(dialog->summary(), QStringLiteral("Успешно: 1 из 1."));
    QCOMPARE(model.resultText(Silent), QString());
    QVERIFY(sim(Good).SMP().Generation() != written);
  }

  // A program that does not convert: its message, no controller touched.
  void programThatDoesNotConvertWritesNothing() {
    QVERIFY(kalvort::testing::AddPrograms(window->projectDocument().programs(), {{0, u"ПЛОХАЯ", {u"G01 Xя"}, {}}}));
    FleetWriteDialog *dialog = openWriteDialog();
    QVERIFY(dialog);
    QVERIFY(WaitFor([&] { return dialog->model().checkedRows() == std::vector<size_t>{Good, Failing}; }));
    const uint64_t untouched = sim(Good).SMP().Generation();
    QSignalSpy finished(dialog, &FleetWriteDialog::runFinished);
    QVERIFY(startWrite(*dialog));
    QVERIFY(finished.wait(20000));
    QCOMPARE(dialogs->asked.last().text, QStringLiteral("Неверный символ «я» (код 0xFF).\nПрограмма 1 (ПЛОХАЯ), строка 1."));
    QVERIFY(dialog->summary().startsWith(QStringLiteral("Проект не записан")));
    QCOMPARE(dialog->model().resultText(Good), QStringLiteral("не записано"));
    QCOMPARE(sim(Good).SMP().Generation(), untouched);
  }

  // Two controllers that work, slowed down so that they are still writing when cancelled, and a
  // project of four programs: the write dialog on them, both ticked.
  FleetWriteDialog *openOnTwoSlowControllers() {
    std::vector<kalvort::ProgramImage> images;
    for (uint32_t i = 0; i < 4; ++i) images.push_back(kalvort::testing::PatternImage(6000, i));
    if (!kalvort::testing::AddBinaryPrograms(window->projectDocument().programs(), images)) return nullptr;
    kalvort::sim::UrvellConfig slow;
    slow.faults.delay_ms = 5;
    sims.push_back(kalvort::test::startLoopbackSimulator(std::make_shared<kalvort::sim::ModuleMemory>(1), nullptr, slow));
    if (!sims.back()) return nullptr;
    sim(Good).SetFaults(slow.faults);
    window->setNetworkDevices({{sim(Good).Config().address, u"Токарный 1"}, {sims.back()->Config().address, u"Токарный 4"}});
    FleetWriteDialog *dialog = openWriteDialog();
    if (!dialog || !WaitFor([&] { return dialog->model().checkedRows().size() == 2; })) return nullptr;
    return dialog;
  }

  // Only controllers that answer with a module are ticked at first; a tick the user sets stays
  // through the rounds of the status poll.
  void controllersWithoutAModuleAreNotTicked() {
    QVERIFY(kalvort::testing::AddBinaryPrograms(window->projectDocument().programs(),
                                                {kalvort::testing::PatternImage(100, 1)}));
    FleetWriteDialog *dialog = openWriteDialog();
    QVERIFY(dialog);
    const FleetStatusModel &model = dialog->model();
    QVERIFY(WaitFor([&] { return cell(model, Silent, Column::Device) == QStringLiteral("Устройство не отвечает"); }, 20000));
    QCOMPARE(model.checkedRows(), (std::vector<size_t>{Good, Failing}));
    // The space left follows the project here too.
    const QString space = cell(model, Good, Column::Free);
    QVERIFY(kalvort::testing::AddPrograms(window->projectDocument().programs(),
                                          {{1, u"P1", {}, kalvort::testing::PatternImage(5000, 2)}}));
    window->updateCommandStates();
    QVERIFY(cell(model, Good, Column::Free) != space);
    // The built-in modules: the simulators have none.
    NamedChild<QRadioButton>(*dialog, "FleetWmp")->click();
    QVERIFY(WaitFor([&] { return cell(model, Good, Column::Module) == QStringLiteral("МП не подключен") &&
                                 cell(model, Failing, Column::Module) == QStringLiteral("МП не подключен"); }, 10000));
    QVERIFY(model.checkedRows().empty());
    dialog->model().setChecked(Good, true);
    QSignalSpy round(&window->fleetCommands().poller(), &FleetStatusPoller::roundFinished);
    QVERIFY(round.wait(20000));
    QCOMPARE(model.checkedRows(), std::vector<size_t>{Good});
  }

  // One controller's write cancelled from its row: the other one writes to the end.
  void cancellingOneRowLeavesTheOthersWriting() {
    FleetWriteDialog *dialog = openOnTwoSlowControllers();
    QVERIFY(dialog);
    const FleetStatusModel &model = dialog->model();
    const int second = 1;
    QSignalSpy finished(dialog, &FleetWriteDialog::runFinished);
    QVERIFY(startWrite(*dialog));
    QVERIFY(WaitFor([&] { return model.progress(second) > 0; }, 30000));
    auto *table = NamedChild<QTableView>(*dialog, "FleetWriteTable");
    table->setCurrentIndex(model.index(second, Column::Name));
    auto *cancelRow = NamedChild<QAction>(*dialog, "FleetCancelRow");
    QVERIFY(table->actions().contains(cancelRow));
    QVERIFY(cancelRow->isEnabled());
    cancelRow->trigger();
    QVERIFY(finished.wait(30000));
    QCOMPARE(dialog->summary(), QStringLiteral("Успешно: 1 из 2. Отменено: 1."));
    QCOMPARE(model.resultText(Good), QStringLiteral("записаны 4 программы"));
    QVERIFY2(model.resultText(second).contains(QStringLiteral("отмен")), qPrintable(model.resultText(second)));
    QVERIFY(!cancelRow->isEnabled());
  }

  // "Отмена" ends every chain; closing the dialog while it writes hides it at once and lets the
  // run end on its own.
  void cancelStopsEveryChainAndCloseNeverBlocks() {
    FleetWriteDialog *dialog = openOnTwoSlowControllers();
    QVERIFY(dialog);
    const FleetStatusModel &model = dialog->model();
    const int second = 1;

    QSignalSpy finished(dialog, &FleetWriteDialog::runFinished);
    QVERIFY(startWrite(*dialog));
    QVERIFY2(WaitFor([&] { return model.progress(Good) > 0 && model.progress(second) > 0; }, 30000),
             qPrintable(model.resultText(Good) + " | " + model.resultText(second) + " | " + dialog->summary()));
    NamedChild<QPushButton>(*dialog, "FleetCancel")->click();
    QVERIFY(finished.wait(15000));
    QCOMPARE(dialog->summary(), QStringLiteral("Успешно: 0 из 2. Отменено: 2."));
    for (int row : {0, second})
      QVERIFY2(model.resultText(row).contains(QStringLiteral("отмен")), qPrintable(model.resultText(row)));

    QVERIFY(startWrite(*dialog));
    QVERIFY(WaitFor([&] { return model.progress(Good) > 0; }, 30000));
    QPointer<FleetWriteDialog> closing(dialog);
    QElapsedTimer timer;
    timer.start();
    dialog->close();
    QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!closing->isVisible());
    QVERIFY(WaitFor([&] { return closing.isNull(); }, 15000));
    QVERIFY(!window->fleetCommands().writeForm());
  }
};

KALVORT_APP_TEST_MAIN(FleetWindowsTest)
#include "FleetWindowsTest.moc"

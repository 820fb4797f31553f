// The device selector: its entries and tags, what a pick does to the device object, and the
// project question of a device change.

#include <QComboBox>
#include <QFileInfo>
#include <QTemporaryDir>

#include "sim/UrvellSimulator.h"
#include "support/AppTest.h"
#include "support/LoopbackSimulator.h"
#include "support/ScriptedDialogs.h"
#include "transport/LANDeviceUnit.h"
#include "window/DeviceController.h"
#include "window/EditorPane.h"
#include "window/MainWindow.h"
#include "window/StatusLine.h"
#include "workflow/DeviceSession.h"

using kalvort::apptest::WaitFor;
using kalvort::apptest::WaitForDeviceStatus;

class DeviceSelectionTest : public QObject {
  Q_OBJECT

  // Picks selector entry `index` and waits until its device object is in place.
  static bool Pick(MainWindow &window, int index) {
    kalvort::apptest::DeviceSelectorOf(window)->setCurrentIndex(index);
    window.DeviceSelectorChanged();
    return WaitFor([&] { return window.deviceController().hasDevice() &&
           !window.deviceController().creationPending(); });
  }

 private slots:
  void entriesTagsAndPicks() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    // Two controllers with nothing listening: the device objects are made all the same.
    window.setNetworkDevices({{"127.0.0.251", u"A"}, {"127.0.0.252", u"B"}});
    // The selector still names the device in use.
    QCOMPARE(window.chosenDeviceRow(), 0);
    QCOMPARE(kalvort::apptest::DeviceSelectorOf(window)->currentIndex(), 0);
    QStringList texts;
    QList<int> tags;
    for (int i = 0; i < kalvort::apptest::DeviceSelectorOf(window)->count(); ++i) {
      texts << kalvort::apptest::DeviceSelectorOf(window)->itemText(i);
      tags << kalvort::apptest::DeviceSelectorOf(window)->itemData(i).toInt();
    }
    QCOMPARE(texts, (QStringList{"СМП на программаторе USB", "СМП на Урвелл - A", "ВМП на Урвелл - A",
                                 "СМП на Урвелл - B", "ВМП на Урвелл - B"}));
    QCOMPARE(tags, (QList<int>{0, 1, 1001, 2, 1002}));

    QVERIFY(Pick(window, 4));
    QCOMPARE(window.chosenNetworkDevice(), 1);
    QCOMPARE(window.projectDocument().deviceType(), kalvort::dtWMP2C42);
    const kalvort::workflow::DeviceTarget &target = window.deviceController().session()->Target();
    QVERIFY(!target.usb);
    QCOMPARE(target.ip, std::string("127.0.0.252"));
    QCOMPARE(target.port, uint16_t{30000});
    QCOMPARE(target.subtype, kalvort::dstWMP);
    auto *lan = dynamic_cast<kalvort::TLANDeviceClass *>(&window.deviceController().session()->Device());
    QVERIFY(lan);
    QCOMPARE(lan->DevSubtype(), kalvort::dstWMP);
    QCOMPARE(window.projectDocument().programs().MaxProgNum(), 100);

    // The entry already in use: nothing happens.
    const kalvort::workflow::DeviceSession *before = window.deviceController().session();
    window.DeviceSelectorChanged();
    QVERIFY(!window.deviceController().creationPending());
    QCOMPARE(window.deviceController().session(), before);

    // The other module of the same controller: a new device object.
    QVERIFY(Pick(window, 3));
    QCOMPARE(window.projectDocument().deviceType(), kalvort::dtSMP2C42);
    QCOMPARE(window.deviceController().session()->Target().subtype, kalvort::dstSMP);
    QCOMPARE(window.chosenNetworkDevice(), 1);

    QVERIFY(Pick(window, 0));
    QCOMPARE(window.projectDocument().deviceType(), kalvort::dtProg);
    QVERIFY(window.deviceController().session()->Target().usb);
    QCOMPARE(window.chosenNetworkDevice(), -1);
    QVERIFY(dialogs.asked.isEmpty());
  }

  // A device change discards the project as every other discard does: "Сохранить проект?" with
  // Да, Нет and Отмена (the default). Only a save that happened or "Нет" let the device change; the
  // project then starts afresh.
  void unsavedProjectIsOfferedForSavingFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("changesDevice");
    QTest::newRow("Да") << int(QMessageBox::Yes) << true << true;
    QTest::newRow("Да, save dialog cancelled") << int(QMessageBox::Yes) << false << false;
    QTest::newRow("Нет") << int(QMessageBox::No) << false << true;
    QTest::newRow("Отмена") << int(QMessageBox::Cancel) << false << false;
  }
  void unsavedProjectIsOfferedForSavingFirst() {
    QFETCH(int, answer);
    QFETCH(bool, saved);
    QFETCH(bool, changesDevice);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("цех.kvt"));
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    window.setNetworkDevices({{"127.0.0.251", u"A"}});
    kalvort::apptest::AddProgram(window, 10);
    window.projectDocument().setChanged(true);
    dialogs.answers = {static_cast<QMessageBox::StandardButton>(answer)};
    dialogs.files = {saved ? file : QString()};
    QComboBox *selector = kalvort::apptest::DeviceSelectorOf(window);
    selector->setCurrentIndex(1);
    window.DeviceSelectorChanged();
    QVERIFY(kalvort::apptest::WaitForFileWork(window));
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].title, QStringLiteral("Проект не сохранен"));
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Сохранить проект?"));
    QCOMPARE(dialogs.asked[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(dialogs.asked[0].defaultButton, QMessageBox::Cancel);
    QCOMPARE(QFileInfo::exists(file), saved);
    if (changesDevice) {
      QVERIFY(WaitFor([&] { return window.deviceController().hasDevice() &&
                                   !window.deviceController().session()->Target().usb; }));
      QCOMPARE(selector->currentIndex(), 1);
      QCOMPARE(window.projectDocument().fileName(), QStringLiteral("Проект.kvt"));
      QVERIFY(!window.projectDocument().changed());
      QCOMPARE(window.windowTitle(), QStringLiteral("Калворт v1.1.7 - Проект.kvt"));
      QCOMPARE(window.projectDocument().programs().CatalogCount(), 0);
    } else {
      // The USB programmer stays, and the selector says so; the project is as it was.
      QCOMPARE(selector->currentIndex(), 0);
      QCOMPARE(window.chosenDeviceRow(), 0);
      QVERIFY(!window.deviceController().creationPending());
      QVERIFY(window.deviceController().session()->Target().usb);
      QCOMPARE(window.projectDocument().deviceType(), kalvort::dtProg);
      QVERIFY(window.projectDocument().changed());
      QCOMPARE(window.projectDocument().programs().CatalogCount(), 1);
    }
  }

  // Text typed and not confirmed is settled first, as on closing: "Отмена" there keeps everything.
  void unconfirmedTextIsSettledBeforeTheProject() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    window.setNetworkDevices({{"127.0.0.251", u"A"}});
    kalvort::apptest::AddProgram(window, 10);
    window.projectDocument().setChanged(true);
    window.editorPane().setTextChanged(true);
    dialogs.answers = {QMessageBox::Cancel};
    kalvort::apptest::DeviceSelectorOf(window)->setCurrentIndex(1);
    window.DeviceSelectorChanged();
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Текст изменен. Сохранить?"));
    QCOMPARE(kalvort::apptest::DeviceSelectorOf(window)->currentIndex(), 0);
    QVERIFY(window.deviceController().session()->Target().usb);
    QVERIFY(window.editorPane().textChanged());
    QCOMPARE(window.projectDocument().programs().CatalogCount(), 1);
    window.editorPane().setTextChanged(false);
    window.projectDocument().setChanged(false);
  }

  // The selector always names the device in use. A new list keeps the chosen controller wherever
  // it now stands (known by its address); a list without it makes the window take the USB
  // programmer at once, before any command could reach the controller, and say so.
  void listChangesKeepOrOpenlyLeaveTheChosenController() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    QComboBox *selector = kalvort::apptest::DeviceSelectorOf(window);
    window.setNetworkDevices({{"127.0.0.251", u"A"}, {"127.0.0.252", u"B"}});
    QVERIFY(Pick(window, 4));
    const kalvort::workflow::DeviceSession *controller = window.deviceController().session();

    window.setNetworkDevices({{"127.0.0.252", u"B2"}, {"127.0.0.253", u"C"}});
    QCOMPARE(selector->currentText(), QStringLiteral("ВМП на Урвелл - B2"));
    QCOMPARE(window.chosenDeviceRow(), 2);
    QCOMPARE(window.chosenNetworkDevice(), 0);
    QVERIFY(!window.deviceController().creationPending());
    QCOMPARE(window.deviceController().session(), controller);

    // Unsaved changes are offered for saving; "Отмена" keeps the project, the controller goes anyway.
    kalvort::apptest::AddProgram(window, 10);
    window.projectDocument().setChanged(true);
    dialogs.answers = {QMessageBox::Cancel};
    window.setNetworkDevices({{"127.0.0.253", u"C"}});
    QCOMPARE(selector->currentIndex(), 0);
    QCOMPARE(selector->currentText(), QStringLiteral("СМП на программаторе USB"));
    QCOMPARE(window.chosenDeviceRow(), 0);
    QCOMPARE(window.chosenNetworkDevice(), -1);
    QVERIFY(!window.deviceController().hasDevice());
    QVERIFY(!kalvort::apptest::ActionNamed(window, "DeviceBurnAction")->isEnabled());
    QCOMPARE(window.statusLine().panelText(StatusLine::Device), QString());
    QCOMPARE(window.statusLine().summary(), QStringLiteral("Устройства нет в списке. Выбран программатор USB."));
    QCOMPARE(dialogs.asked.size(), 1);
    QCOMPARE(dialogs.asked[0].text, QStringLiteral("Сохранить проект?"));
    QVERIFY(window.projectDocument().changed());
    QCOMPARE(window.projectDocument().programs().CatalogCount(), 1);
    QVERIFY(WaitForDeviceStatus(window));
    QVERIFY(window.deviceController().session()->Target().usb);
    QCOMPARE(window.projectDocument().deviceType(), kalvort::dtProg);
    QCOMPARE(window.statusLine().panelText(StatusLine::Device), QStringLiteral("Программатор. v 2.0.9"));
  }

  // An unchanged project is not asked about and keeps its programs on the new device object.
  void unchangedProjectMovesToTheNewDevice() {
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    window.setNetworkDevices({{"127.0.0.251", u"A"}});
    kalvort::apptest::AddProgram(window, 10);
    kalvort::apptest::AddProgram(window, 20);
    window.projectDocument().setFileName(QStringLiteral("/tmp/цех.kvt"));
    QVERIFY(Pick(window, 1));
    QVERIFY(dialogs.asked.isEmpty());
    QCOMPARE(window.projectDocument().fileName(), QStringLiteral("/tmp/цех.kvt"));
    QCOMPARE(window.projectDocument().programs().CatalogCount(), 2);
    QCOMPARE(window.projectDocument().programs().Catalog(1).prog_size, 20u);
  }

  // Quick successive picks: only the last one's device object stays.
  void latestPickWins() {
    kalvort::sim::UrvellConfig config;
    config.faults.delay_ms = 100;  // a slow controller: its object takes a while to make
    auto controller = kalvort::test::startLoopbackSimulator(std::make_shared<kalvort::sim::ModuleMemory>(1), nullptr, config);
    QVERIFY(controller);
    ScriptedDialogs dialogs;
    MainWindow window(dialogs);
    QVERIFY(WaitForDeviceStatus(window));
    window.setNetworkDevices({{controller->Config().address, u"A"}});
    kalvort::apptest::DeviceSelectorOf(window)->setCurrentIndex(1);
    window.DeviceSelectorChanged();
    kalvort::apptest::DeviceSelectorOf(window)->setCurrentIndex(0);
    window.DeviceSelectorChanged();
    QVERIFY(WaitFor([&] { return window.deviceController().hasDevice() &&
                                 !window.deviceController().creationPending(); }));
    QTest::qWait(300);
    QVERIFY(window.deviceController().session()->Target().usb);
    QCOMPARE(window.projectDocument().deviceType(), kalvort::dtProg);
  }
};

KALVORT_APP_TEST_MAIN(DeviceSelectionTest)
#include "DeviceSelectionTest.moc"

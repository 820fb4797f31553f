// The write to many controllers from the window: a project of 20 text programs (converted once)
// written to 32 in-process controller simulators at once through "Записать на несколько
// устройств…", with the status poll of the same 32 before it. Prints the wall time and the longest
// time the window's event loop was kept from running (goal: 25 ms at most).
//
// Usage: bench_fleet_write [RUNS] [CONTROLLERS]   (defaults 3 and 32; offscreen)

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "EventLoopWatch.h"
#include "device/DevCatalog.h"
#include "dialogs/FleetWriteDialog.h"
#include "sim/UrvellSimulator.h"
#include "support/LargeBlocks.h"
#include "support/ScriptedDialogs.h"
#include "support/ThreadPriority.h"
#include "window/DeviceController.h"
#include "window/FleetCommands.h"
#include "window/FleetStatusModel.h"
#include "window/FleetStatusPoller.h"
#include "window/MainWindow.h"
#include "../ShopProject.h"

using kalvort::bench::TimingApplication;
using kalvort::bench::waitUntil;

int main(int argc, char **argv) {
  // As the program does at its start.
  kalvort::app::KeepLargeBlocksMapped();
  QTemporaryDir root;
  kalvort::bench::UseTemporaryFolders(root.path());
  TimingApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int count = argc > 2 ? std::clamp(atoi(argv[2]), 1, 250) : 32;

  std::vector<std::unique_ptr<kalvort::sim::UrvellSimulator>> sims;
  std::vector<kalvort::TNetDevice> devices;
  // The simulators stand for machines of their own: their threads (started from a thread of low
  // priority, whose priority they inherit) take the processor only when the window's thread does
  // not want it. Addresses another program holds already are passed over.
  std::thread starter([&] {
    kalvort::app::LowerThreadPriority();
    for (int host = 1; host < 255 && static_cast<int>(sims.size()) < count; ++host) {
      kalvort::sim::UrvellConfig config;
      config.address = "127.0.93." + std::to_string(host);
      auto sim = std::make_unique<kalvort::sim::UrvellSimulator>(config, std::make_shared<kalvort::sim::ModuleMemory>(),
                                                                 nullptr);
      if (!sim->Start()) continue;
      sims.push_back(std::move(sim));
      devices.push_back({config.address, u"Станок " + std::u16string(1, char16_t(u'0' + host % 10))});
    }
  });
  starter.join();
  if (static_cast<int>(sims.size()) < count) {
    std::fprintf(stderr, "only %zu simulators started\n", sims.size());
    return 1;
  }

  ScriptedDialogs dialogs;
  MainWindow window(dialogs);
  window.show();
  waitUntil([&] { return window.deviceController().hasDevice(); });
  window.setNetworkDevices(devices);
  kalvort::bench::FillTextPrograms(window.projectDocument().programs());
  window.updateCommandStates();

  app.startWatch();
  window.findChild<QAction *>(QStringLiteral("FleetWriteAction"))->trigger();
  FleetWriteDialog *dialog = window.fleetCommands().writeForm();
  if (!dialog) {
    std::fprintf(stderr, "no write dialog\n");
    return 1;
  }
  // The first status round of all of them.
  FleetStatusPoller &poller = window.fleetCommands().poller();
  waitUntil([&] {
    for (size_t i = 0; i < poller.controllers().size(); ++i)
      if (!poller.status(i)) return false;
    return true;
  });
  std::printf("status of %d controllers: longest block %.2f ms\n", count, app.longestMs());

  std::vector<double> blocks;
  for (int run = 0; run < runs; ++run) {
    dialogs.answers = {QMessageBox::Yes};
    bool started = false;
    const double seconds = kalvort::bench::RunAsEvent(
        app,
        [&] {
          dialog->findChild<QPushButton *>(QStringLiteral("FleetStart"))->click();
          started = dialog->running();
        },
        [&] { return started && !dialog->running(); });
    blocks.push_back(app.longestMs());
    std::printf("write of 20 programs to %d controllers: %.2f s, longest block %.2f ms (%s; processor time of the "
                "longest in it %.2f ms); %s\n",
                count, seconds, app.longestMs(), qPrintable(app.longestWhat()), app.longestCpuMs(),
                qPrintable(dialog->summary()));
  }
  std::sort(blocks.begin(), blocks.end());
  std::printf("longest block over %d runs: best %.2f ms, worst %.2f ms (goal <= 25 ms)\n", runs, blocks.front(),
              blocks.back());
  // The table's paint alone, repeated with the machine otherwise quiet (the simulators idle): how
  // much of a long block is the paint's own cost.
  {
    QWidget *view = dialog->findChild<QWidget *>(QStringLiteral("FleetWriteTable"));
    std::vector<double> paints;
    for (int i = 0; i < 100; ++i) {
      QElapsedTimer t;
      t.start();
      view->repaint();
      paints.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(paints.begin(), paints.end());
    std::printf("the table painted 100 times: median %.2f ms, slowest %.2f ms\n", paints[50], paints.back());
  }
  dialog->close();
  return blocks.back() <= 25.0 ? 0 : 2;
}

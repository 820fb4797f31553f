// The comparison window with two 1,000,000-line programs that differ in 1 % of their lines: the
// longest time the window's thread is kept from running while the two are paired, diffed and
// shown side by side with their differences, while F7 / Shift+F7 go from difference to difference,
// while the texts are scrolled together, and while another program is shown and this one again.
// The yardstick, in the same run: two editors of the same kind given the same two texts without a
// comparison, as the main window's editor loads a program.
//
// Goal: no single event of the window's thread longer than 25 ms. The machine's own stalls are
// printed first: on a shared or virtual machine a block about that long is the machine's.
//
// Usage: bench_compare_window [LINES] [--heap-as-is]   (default 1000000; offscreen; runs in a temporary
// folder; --heap-as-is: without the program's setting of large blocks, support/LargeBlocks.h)
// With KALVORT_BENCH_WHAT=1 each step also names its longest event (type, receiver, its parent).

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "EventLoopWatch.h"
#include "device/DevCatalog.h"
#include "support/LargeBlocks.h"
#include "widgets/CodeEditor.h"
#include "widgets/DiffView.h"
#include "window/CompareWindow.h"

namespace {

using kalvort::bench::TimingApplication;
using kalvort::bench::waitUntil;

TimingApplication *g_app = nullptr;

struct Step {
  double seconds = 0;
  double longest_ms = 0;
  double longest_cpu_ms = 0;
};

// Runs `work` as an event of the window's thread, then waits for `done`: the time to `done` and
// the longest event meanwhile.
Step timed(const std::function<void()> &work, const std::function<bool()> &done = [] { return true; }) {
  const double seconds = kalvort::bench::RunAsEvent(*g_app, work, done);
  return {seconds, g_app->longestMs(), g_app->longestCpuMs()};
}

// A lathe table; in the changed copy every hundredth line has another X.
std::shared_ptr<kalvort::ProgramText> programText(int lines, bool changed) {
  auto text = std::make_shared<kalvort::ProgramText>();
  text->reserve(static_cast<size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    const int x = changed && i % 100 == 50 ? 100000 + i : i % 10000;
    const QString line = QStringLiteral("N%1 G01 X%2 Z%3").arg(i).arg(x).arg(i % 8);
    text->emplace_back(reinterpret_cast<const char16_t *>(line.utf16()), static_cast<size_t>(line.size()));
  }
  return text;
}

std::shared_ptr<kalvort::TDevCatalog> catalogOf(std::shared_ptr<kalvort::ProgramText> big) {
  auto catalog = std::make_shared<kalvort::TDevCatalog>();
  const std::pair<int, std::shared_ptr<kalvort::ProgramText>> programs[] = {
      {1, std::move(big)}, {2, std::make_shared<kalvort::ProgramText>(kalvort::ProgramText{u"M02"})}};
  for (const auto &[number, text] : programs) {
    kalvort::TDevCatalogEntry e;
    e.cat_num = number;
    e.prog_num = static_cast<uint16_t>(number);
    kalvort::StringToCatalogEntry(u"BIG", e);
    e.file_txt_valid = true;
    e.text = text;
    catalog->AddCatalogEntry(e);
  }
  return catalog;
}

void report(const char *what, const Step &s, const Step &yardstick) {
  std::printf("%-40s %7.3f s  longest block %6.1f ms (%.2f x yardstick), working %6.1f ms (%.2f x)   goal <= 25 ms\n",
              what, s.seconds, s.longest_ms, s.longest_ms / std::max(yardstick.longest_ms, 1e-3), s.longest_cpu_ms,
              s.longest_cpu_ms / std::max(yardstick.longest_cpu_ms, 1e-3));
  if (getenv("KALVORT_BENCH_WHAT")) std::printf("   longest: %s\n", qPrintable(g_app->longestWhat()));
}

// The yardstick, in a process of its own so that neither run inherits the other's heap: the two
// texts loaded into two editors side by side, as the main window's editor loads a program.
int runYardstick(int lines) {
  auto a = programText(lines, false), b = programText(lines, true);
  QWidget pane;
  CodeEditor left(&pane), right(&pane);
  left.setGeometry(0, 0, 500, 700);
  right.setGeometry(500, 0, 500, 700);
  pane.resize(1000, 700);
  pane.show();
  const Step load = timed(
      [&] {
        left.loadLines(a);
        right.loadLines(b);
      },
      [&] { return !left.loading() && !right.loading(); });
  std::printf("%.4f %.2f %.2f\n", load.seconds, load.longest_ms, load.longest_cpu_ms);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool yardstick_only = argc > 1 && QByteArray(argv[1]) == "--yardstick";
  int lines = 1000000;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') lines = std::max(1000, atoi(argv[i]));
  // As the program starts (src/app/main.cpp); --heap-as-is leaves the C library's default.
  const bool heap_as_is = QByteArray(argv[argc - 1]) == "--heap-as-is";
  if (!heap_as_is) kalvort::app::KeepLargeBlocksMapped();
  QTemporaryDir root;
  kalvort::bench::UseTemporaryFolders(root.path());
  TimingApplication app(argc, argv);
  g_app = &app;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (yardstick_only) return runYardstick(lines);

  Step yardstick;
  {
    QProcess run;
    QStringList args{QStringLiteral("--yardstick"), QString::number(lines)};
    if (heap_as_is) args << QStringLiteral("--heap-as-is");
    run.start(QCoreApplication::applicationFilePath(), args);
    run.waitForFinished(-1);
    const QList<QByteArray> figures = run.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() == 3) yardstick = {figures[0].toDouble(), figures[1].toDouble(), figures[2].toDouble()};
  }
  std::printf("two programs of %d lines, %d lines differ\n", lines, (lines + 49) / 100);
  std::printf("this machine: a loop that only reads the clock was stalled for up to %.1f ms in 3 s\n",
              kalvort::bench::LongestStallMs(3.0));
  std::printf("%-40s %7.3f s  longest block %6.1f ms, working %6.1f ms   (yardstick)\n", "two editors load the texts",
              yardstick.seconds, yardstick.longest_ms, yardstick.longest_cpu_ms);
  auto a = programText(lines, false), b = programText(lines, true);

  CompareWindow form([](const kalvort::TDevCatalogEntry &) { return nullptr; });
  form.resize(1100, 800);
  form.show();
  waitUntil([&] { return form.isVisible(); });
  CompareSides sides{catalogOf(a), catalogOf(b), {}, QStringLiteral("МП"), QStringLiteral("только в МП")};
  bool shown = false;
  QObject::connect(&form, &CompareWindow::shown, [&] { shown = true; });
  report("paired, diffed and shown", timed([&] { form.compare(sides); }, [&] { return shown && !form.busy(); }),
         yardstick);
  const int changes = form.projectView().diff() ? static_cast<int>(form.projectView().diff()->changes.size()) : 0;
  std::printf("differences found: %d\n", changes);

  // Each key press an event of its own, as the user gives them.
  int presses = 0;
  report("F7 x 200, then Shift+F7 x 100", timed([&] {
           for (int i = 0; i < 300; ++i)
             QMetaObject::invokeMethod(
                 &form,
                 [&, i] {
                   i < 200 ? form.nextDifference() : form.previousDifference();
                   ++presses;
                 },
                 Qt::QueuedConnection);
         }, [&] { return presses == 300; }),
         yardstick);
  std::printf("at difference %d after the presses\n", form.currentChange() + 1);
  int scrolled = 0;
  report("scrolled together to 10 places", timed([&] {
           for (int i = 1; i <= 10; ++i)
             QMetaObject::invokeMethod(
                 &form,
                 [&, i] {
                   form.projectView().verticalScrollBar()->setValue(lines / 11 * i);
                   ++scrolled;
                 },
                 Qt::QueuedConnection);
         }, [&] { return scrolled == 10; }),
         yardstick);
  // The small program chosen in the list, then the big one again.
  auto *list = form.findChild<QTableWidget *>(QStringLiteral("ProgramList"));
  shown = false;
  report("another program shown", timed([&] { list->setCurrentCell(1, 0); }, [&] { return shown && !form.busy(); }),
         yardstick);
  shown = false;
  report("the big one shown again", timed([&] { list->setCurrentCell(0, 0); }, [&] { return shown && !form.busy(); }),
         yardstick);
  return 0;
}

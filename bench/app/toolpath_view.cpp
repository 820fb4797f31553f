// The toolpath pane at shop scale. First the time a picture of the path takes at 10^4, 10^5 and
// 10^6 moves: drawn on the worker (with its level of detail) beside the yardstick of every move
// drawn as it is, and painted on the window's thread (the picture as it stands, and moved and
// scaled after a zoom). Then a program of a million lines in the window with the pane shown: the
// time until its path is drawn and the longest time the window's thread is held meanwhile, and
// while the drawing is zoomed, panned and clicked and the text is edited.
//
// Goals: a frame within 50 ms; no single event of the window's thread longer than 25 ms.
//
// Usage: bench_toolpath_view [LINES]   (default 1000000; offscreen; runs in a temporary folder)
// With KALVORT_BENCH_WHAT=1 each step also names its longest event (type, receiver, its parent).

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "../MillProgram.h"
#include "EventLoopWatch.h"
#include "support/BackgroundWorker.h"
#include "support/LargeBlocks.h"
#include "support/ScriptedDialogs.h"
#include "widgets/CodeEditor.h"
#include "widgets/ToolpathDrawing.h"
#include "widgets/ToolpathView.h"
#include "window/CatalogPane.h"
#include "window/MainWindow.h"
#include "window/ToolpathPane.h"

namespace {

using kalvort::bench::TimingApplication;
using kalvort::bench::waitUntil;
namespace drawing = kalvort::app::drawing;
namespace toolpath = kalvort::toolpath;

TimingApplication *g_app = nullptr;
constexpr int kRounds = 5;
const QSize kPicture(700, 600);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MedianMs(const std::function<void()> &work) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  return Median(times);
}

std::u16string ProgramText(size_t lines) {
  std::u16string text;
  for (const std::string &line : kalvort::bench::MillFinishingPass(lines)) {
    text.append(line.begin(), line.end());
    text += u'\n';
  }
  return text;
}

// Every move drawn as it is: straight moves as lines, arcs as 32 chords, no pixel merged.
void DrawEveryMove(const toolpath::Path &path, const drawing::Projection &view, const drawing::Transform &t) {
  QImage image(kPicture, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QVector<QPointF> points;
  for (const toolpath::Move &m : path.moves) {
    points.append(t.toScreen(view, m.from));
    if (m.isArc())
      for (int i = 1; i < 32; ++i) points.append(t.toScreen(view, toolpath::ArcPoint(m, i / 32.0)));
    points.append(t.toScreen(view, m.to));
    painter.setPen(QPen(m.kind == toolpath::MoveKind::Rapid ? Qt::red : Qt::blue, 1, m.kind == toolpath::MoveKind::Rapid ? Qt::DashLine : Qt::SolidLine));
    painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
    points.clear();
  }
}

void FrameTimes() {
  std::printf("%-10s %12s %12s %14s %14s %12s\n", "moves", "picture ms", "every move", "paint ms", "paint zoomed", "goal");
  kalvort::app::BackgroundWorker worker;
  for (const size_t moves : {size_t{10000}, size_t{100000}, size_t{1000000}}) {
    const std::u16string text = ProgramText(moves);
    auto path = std::make_shared<toolpath::Path>(toolpath::Interpret(text, toolpath::Options{}));
    const toolpath::Bounds bounds = toolpath::PathBounds(*path);
    const drawing::Projection view{0, 1, false};
    const drawing::Transform fit = drawing::FitTransform(bounds, view, kPicture);
    const double picture = MedianMs([&] { drawing::RenderPath(*path, view, fit, kPicture, 1.0); });
    const double every = MedianMs([&] { DrawEveryMove(*path, view, fit); });

    ToolpathView widget(worker);
    widget.resize(kPicture);
    widget.show();
    widget.setPath(path, bounds, true);
    widget.setHighlightedLine(static_cast<int>(moves / 2));
    waitUntil([&] { return widget.pictureCurrent(); });
    const double paint = MedianMs([&] { widget.repaint(); });
    // Zoomed in: the last picture is moved and scaled until the new one is drawn.
    widget.zoomAround(QPointF(300, 300), 1.25);
    const double zoomed = MedianMs([&] { widget.repaint(); });
    waitUntil([&] { return widget.pictureCurrent(); });
    std::printf("%-10zu %12.1f %12.1f %14.2f %14.2f %12s\n", path->moves.size(), picture, every, paint, zoomed, "<= 50 ms");
  }
}

struct Step {
  double seconds = 0;
  double longest_ms = 0;
};

Step Timed(const std::function<void()> &work, const std::function<bool()> &done) {
  const double seconds = kalvort::bench::RunAsEvent(*g_app, work, done);
  if (getenv("KALVORT_BENCH_WHAT")) std::printf("   longest: %s\n", qPrintable(g_app->longestWhat()));
  return {seconds, g_app->longestMs()};
}

void Report(const char *what, const Step &s) {
  std::printf("%-46s %8.3f s  longest block %7.1f ms   goal <= 25 ms\n", what, s.seconds, s.longest_ms);
}

void InTheWindow(int lines) {
  ScriptedDialogs dialogs;
  MainWindow window(dialogs);
  window.resize(1600, 900);
  window.show();
  waitUntil([&] { return window.isVisible(); });
  ToolpathPane &pane = window.toolpathPane();
  pane.toggleAction()->setChecked(true);
  ToolpathView &view = pane.drawing();
  CodeEditor *editor = window.findChild<CodeEditor *>(QStringLiteral("EditorWidget"));
  {
    kalvort::TDevCatalogEntry entry;
    entry.cat_num = 1;
    kalvort::StringToCatalogEntry(u"ЧИСТОВАЯ", entry);
    auto text = std::make_shared<kalvort::ProgramText>();
    for (const std::string &line : kalvort::bench::MillFinishingPass(static_cast<size_t>(lines)))
      text->emplace_back(line.begin(), line.end());
    entry.text = text;
    entry.file_txt_valid = true;
    window.projectDocument().programs().AddCatalogEntry(entry);
    window.catalogPane().refresh();
  }
  std::printf("\nthe window, a program of %d lines, the toolpath pane %d x %d\n", lines, view.width(), view.height());
  int shown = 0, chosen = 0;
  QObject::connect(&pane, &ToolpathPane::pathShown, [&] { ++shown; });
  QObject::connect(&pane, &ToolpathPane::lineChosen, [&] { ++chosen; });
  auto drawn = [&] { return shown > 0 && !pane.reading() && pane.path() && !pane.path()->moves.empty() && view.pictureCurrent(); };
  waitUntil([&] { return !pane.reading(); });
  shown = 0;
  // The editor's own load first (see bench_big_program), then what the pane does once it is in.
  Report("shown in the editor", Timed([&] { window.catalogPane().selectRows(0, 0, true); },
                                      [&] { return editor->blockCount() >= lines && editor->work() == CodeEditor::Work::None; }));
  Report("then read and drawn", Timed([] {}, drawn));
  std::printf("   %zu moves; the last picture took %.1f ms on the worker\n", pane.path()->moves.size(), view.lastDrawingMs());

  Step zoom;
  for (int i = 0; i < 8; ++i) {
    const QPointF at(view.width() * 0.4, view.height() * 0.6);
    const Step s = Timed(
        [&] {
          QWheelEvent wheel(at, view.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
          QApplication::sendEvent(&view, &wheel);
        },
        [&] { return view.pictureCurrent(); });
    zoom.seconds += s.seconds;
    zoom.longest_ms = std::max(zoom.longest_ms, s.longest_ms);
  }
  Report("8 wheel steps, each drawn", zoom);
  Report("panned by a drag and drawn", Timed(
                                           [&] {
                                             QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), Qt::LeftButton, Qt::LeftButton, {});
                                             QApplication::sendEvent(&view, &press);
                                             for (int x = 110; x <= 300; x += 10) {
                                               QMouseEvent move(QEvent::MouseMove, QPointF(x, 120), view.mapToGlobal(QPointF(x, 120)), Qt::NoButton, Qt::LeftButton, {});
                                               QApplication::sendEvent(&view, &move);
                                             }
                                             QMouseEvent release(QEvent::MouseButtonRelease, QPointF(300, 120), view.mapToGlobal(QPointF(300, 120)), Qt::LeftButton, Qt::NoButton, {});
                                             QApplication::sendEvent(&view, &release);
                                           },
                                           [&] { return view.pictureCurrent(); }));
  Report("\"Вписать\", then a click on a move", Timed(
                                                 [&] {
                                                   view.fitToPath();
                                                   const QPointF at = view.transform().toScreen(40, 0);
                                                   QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
                                                   QApplication::sendEvent(&view, &press);
                                                   QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
                                                   QApplication::sendEvent(&view, &release);
                                                 },
                                                 [&] { return chosen > 0; }));
  // The first edit after a load costs the editor alone a while (its buffers grow); the pane's
  // part is what follows it.
  Report("the editor's first edit after the load", Timed([&] { editor->insertPlainText(QStringLiteral(" ")); }, [] { return true; }));
  waitUntil(drawn);
  shown = 0;
  Report("a line typed, read again and drawn", Timed(
                                                  [&] {
                                                    editor->moveCursor(QTextCursor::End);
                                                    editor->insertPlainText(QStringLiteral("\nG1 X0 Y0 Z10"));
                                                  },
                                                  drawn));
}

}  // namespace

int main(int argc, char **argv) {
  const int lines = argc > 1 ? std::max(1000, atoi(argv[1])) : 1000000;
  // The program's own setting of how large blocks of memory are kept.
  kalvort::app::KeepLargeBlocksMapped();
  QTemporaryDir root;
  kalvort::bench::UseTemporaryFolders(root.path());
  TimingApplication app(argc, argv);
  g_app = &app;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  FrameTimes();
  InTheWindow(lines);
  return 0;
}

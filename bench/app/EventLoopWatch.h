#pragma once
// What the desktop benchmarks measure on the window's thread: the longest time one event kept the
// event loop from running, and a wait that runs the event loop as the program does; and the
// surroundings they run the window in.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <functional>

namespace kalvort::bench {

// Times every event the window's thread delivers, less the events delivered inside it (a nested
// event loop keeps the window alive): the longest such time is the longest the window could not
// repaint or react. Beside it, the longest processor time of the thread in one outermost event:
// on a machine shared with other work the wall-clock figure also counts the time the thread
// waited for a processor.
class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject *receiver, QEvent *event) override {
    const bool outermost = depth_ == 0;
    const double cpu_start = outermost ? threadCpuMs() : 0;
    // The event may delete its receiver (a deferred delete, a single-shot timer's own object):
    // its class is taken before, its name and owner only while it is still there.
    const QMetaObject *meta = receiver->metaObject();
    const QPointer<QObject> alive(receiver);
    const qint64 start = clock_.nsecsElapsed();
    const qint64 nested_before = nested_;
    ++depth_;
    const bool result = QApplication::notify(receiver, event);
    --depth_;
    const qint64 total = clock_.nsecsElapsed() - start;
    const qint64 own = total - (nested_ - nested_before);
    if (own > longest_) {
      longest_ = own;
      const QObject *owner = alive ? receiver->parent() : nullptr;
      longest_what_ = QStringLiteral("%1 to %2 %3 (in %4)")
                          .arg(static_cast<int>(event->type()))
                          .arg(QString::fromLatin1(meta->className()),
                               alive ? receiver->objectName() : QStringLiteral("(deleted)"),
                               owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("-"));
    }
    // The caller sees this delivery as one nested stretch, whatever it delivered inside.
    nested_ = nested_before + total;
    if (outermost) longest_cpu_ = std::max(longest_cpu_, threadCpuMs() - cpu_start);
    return result;
  }
  void startWatch() {
    clock_.start();
    longest_ = 0;
    longest_cpu_ = 0;
  }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }
  double longestCpuMs() const { return longest_cpu_; }
  // The longest event's type and receiver ("12 to QWidget Name").
  QString longestWhat() const { return longest_what_; }

 private:
  QElapsedTimer clock_;
  int depth_ = 0;
  qint64 nested_ = 0;
  qint64 longest_ = 0;
  QString longest_what_;
  double longest_cpu_ = 0;

  static double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
};

// Runs the event loop (waiting for events, as the program does) until `done`.
inline void waitUntil(const std::function<bool()> &done) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  if (!done()) loop.exec();
}

// Runs `work` as an event of the window's thread, then the event loop until `done`: the seconds
// that took. The longest event meanwhile is the application's longestMs() afterwards.
template <class App>
double RunAsEvent(App &app, const std::function<void()> &work, const std::function<bool()> &done) {
  QElapsedTimer t;
  app.startWatch();
  t.start();
  bool ran = false;
  QMetaObject::invokeMethod(
      &app,
      [&] {
        work();
        ran = true;
      },
      Qt::QueuedConnection);
  waitUntil([&] { return ran && done(); });
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// The machine's own stalls: the longest time a loop that does nothing but read the clock, on the
// calling thread, for `seconds`, went between two readings. On a shared or virtual machine the
// thread is now and then kept off the processor for tens of milliseconds; an event that took about
// that long may have been stalled, not working. Benchmarks print it beside their figures.
inline double LongestStallMs(double seconds) {
  QElapsedTimer clock;
  clock.start();
  const qint64 end = static_cast<qint64>(seconds * 1e9);
  qint64 last = 0, longest = 0;
  for (qint64 now = 0; now < end; now = clock.nsecsElapsed()) {
    longest = std::max(longest, now - last);
    last = now;
  }
  return static_cast<double>(longest) / 1e6;
}

// The window's surroundings for a benchmark: its settings, data and runtime folders under `root`
// (a temporary folder), the virtual programmer's module there too, loopback networking only, the
// offscreen platform. Called before the application object is made.
inline void UseTemporaryFolders(const QString &root) {
  for (const char *sub : {"config", "data", "runtime"}) QDir(root).mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
  qputenv("KALVORT_CONFIG", (root + "/config/kalvort.ini").toUtf8());
  qputenv("KALVORT_VIRTUAL_MODULE", (root + "/data/module.bin").toUtf8());
  qputenv("KALVORT_LOOPBACK_ONLY", "1");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("KALVORT_USB_DRIVER");
  qunsetenv("KALVORT_VIRTUAL_KIND");
}

}  // namespace kalvort::bench

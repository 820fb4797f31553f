// The toolpath pane on its own: what it reads and shows (summary, problems, the view the project
// type calls for), that edits are read after a pause, clicks on moves and problems, the drawing
// with its highlighted line, zoom, pan and "Вписать"; and the drawing's picking of moves.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "support/AppTest.h"
#include "support/BackgroundWorker.h"
#include "widgets/ToolpathDrawing.h"
#include "widgets/ToolpathView.h"
#include "window/ToolpathPane.h"

using kalvort::app::drawing::FitTransform;
using kalvort::app::drawing::Projection;
using kalvort::app::drawing::RenderPath;
using kalvort::app::drawing::Transform;
namespace toolpath = kalvort::toolpath;

namespace {

// Line 2 draws nothing (the tool is there), line 3 a feed of 10 mm along X, line 4 is a cycle the
// reader skips, line 5 a quarter arc up to Y10, line 6 a rapid back.
const QString kMill = QStringLiteral("%\nG0 X0 Y0\nG1 X10 F100\nG76 X5\nG3 X0 Y10 R10\nG0 X0 Y0\n");

// A smoothed line of one pixel may fall across two: the darkest pixel drawn at `at` and above and
// below it (a picture's empty pixels are transparent).
QColor LineColour(const QImage &image, QPoint at) {
  QColor darkest = Qt::transparent;
  for (const QPoint p : {at, at + QPoint(0, -1), at + QPoint(0, 1)}) {
    const QColor c = image.pixelColor(p);
    if (c.alpha() > 0 && (darkest.alpha() == 0 || c.lightness() < darkest.lightness())) darkest = c;
  }
  return darkest;
}

// Feeds are drawn blue, the highlight magenta, the grid grey (smoothing pales them, not their hue).
bool FeedBlue(const QColor &c) { return c.blue() - c.red() > 40; }
bool Highlighted(const QColor &c) { return c.red() - c.green() > 60 && c.red() > c.blue(); }

// An address-space limit of `room` bytes beyond what the process holds now, lifted when it goes.
class AddressLimit {
 public:
  explicit AddressLimit(rlim_t room) {
    getrlimit(RLIMIT_AS, &old_);
    unsigned long long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "re")) {
      if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit tight = old_;
    tight.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    set_ = pages > 0 && setrlimit(RLIMIT_AS, &tight) == 0;
  }
  ~AddressLimit() {
    if (set_) setrlimit(RLIMIT_AS, &old_);
  }
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

}  // namespace

class ToolpathPaneTest : public QObject {
  Q_OBJECT

  QString text;
  bool lathe = false;
  std::unique_ptr<ToolpathPane> pane;

  ToolpathView &drawing() const { return pane->drawing(); }
  QPointF screen(double h, double v) const { return drawing().transform().toScreen(h, v); }
  bool showText(const QString &program) {
    text = program;
    QSignalSpy shown(pane.get(), &ToolpathPane::pathShown);
    pane->textShown();
    return shown.wait(5000);
  }
  bool pictureDrawn() {
    return QTest::qWaitFor([this] { return drawing().pictureCurrent(); }, 5000);
  }

 private slots:
  void init() {
    text.clear();
    lathe = false;
    pane = std::make_unique<ToolpathPane>(ToolpathPane::Services{[this] { return text; }, [this] { return lathe; }});
    pane->resize(420, 520);
    pane->show();
  }
  void cleanup() { pane.reset(); }

  void millProgramIsSummedUpWithItsProblems() {
    QVERIFY(showText(kMill));
    QCOMPARE(pane->path()->moves.size(), size_t{3});
    QCOMPARE(pane->summary(), QStringLiteral("Перемещений: 3. Ускоренные: 10,000 мм, рабочие: 25,708 мм.\n"
                                             "X: 0,000 … 10,000 мм; Y: 0,000 … 10,000 мм; Z: 0,000 … 0,000 мм"));
    QCOMPARE(pane->problemRows(), QStringList{QStringLiteral("Строка 4: G76")});
    QCOMPARE(pane->view(), ToolpathPane::View::XY);
    QCOMPARE(drawing().projection(), (Projection{0, 1, false}));
    QVERIFY(pane->findChild<QCheckBox *>(QStringLiteral("RearToolPost"))->isHidden());
    // Every control is named for screen readers.
    for (QWidget *w : pane->findChildren<QWidget *>())
      if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w) ||
          w == &drawing())
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));

    // No program text (a hex dump shown): nothing drawn, nothing said.
    QVERIFY(!showText(QString()));
    QVERIFY(!pane->path());
    QCOMPARE(pane->summary(), QString());
    QVERIFY(pane->problemRows().isEmpty());
  }

  // A lathe is seen from the front, Z to the right and X up; the rear tool post turns X down.
  void latheViewFollowsTheToolPost() {
    lathe = true;
    QVERIFY(showText(QStringLiteral("G0 X40 Z5\nG1 Z-20\n")));
    QCOMPARE(pane->view(), ToolpathPane::View::XZ);
    QCOMPARE(drawing().projection(), (Projection{2, 0, false}));
    QCOMPARE(pane->path()->moves[0].to.x, 20.0);  // X is a diameter
    auto *rear = pane->findChild<QCheckBox *>(QStringLiteral("RearToolPost"));
    QVERIFY(rear->isVisible() && rear->isEnabled());
    rear->click();
    QCOMPARE(drawing().projection(), (Projection{2, 0, true}));
    // The tool at X20 now stands below the axis.
    QVERIFY(screen(5, -20).y() > screen(5, 0).y());
    pane->setView(ToolpathPane::View::YZ);
    QCOMPARE(drawing().projection(), (Projection{1, 2, false}));
    QVERIFY(!rear->isEnabled());

    // A mill project again: from above.
    lathe = false;
    QVERIFY(showText(kMill));
    QCOMPARE(pane->view(), ToolpathPane::View::XY);
    QVERIFY(rear->isHidden());
  }

  // Typing is read once the typing pauses, and the view stays where the user put it.
  void editsAreReadAfterAPause() {
    QVERIFY(showText(kMill));
    drawing().zoomAround(QPointF(100, 100), 2);
    const Transform zoomed = drawing().transform();
    QSignalSpy shown(pane.get(), &ToolpathPane::pathShown);
    text = kMill + QStringLiteral("G1 X20\n");
    pane->textChanged();
    QTest::qWait(100);
    pane->textChanged();
    QCOMPARE(shown.count(), 0);
    QVERIFY(shown.wait(5000));
    QCOMPARE(pane->path()->moves.size(), size_t{4});
    QCOMPARE(drawing().transform(), zoomed);
    QTest::qWait(500);
    QCOMPARE(shown.count(), 1);
  }

  // A click on a move names its line, a click beside the path nothing; so does a problem's row.
  void clicksNameTheLine() {
    QVERIFY(showText(kMill));
    QVERIFY(pictureDrawn());
    QSignalSpy chosen(pane.get(), &ToolpathPane::lineChosen);
    QTest::mouseClick(&drawing(), Qt::LeftButton, {}, screen(8, 8).toPoint());  // inside the arc, off it
    const double half = std::sqrt(0.5) * 10;
    QTest::mouseClick(&drawing(), Qt::LeftButton, {}, screen(half, half).toPoint());  // on the arc
    QVERIFY(chosen.wait(5000));
    QCOMPARE(chosen.takeFirst().at(0).toInt(), 4);  // the arc's line, from 0
    QTest::mouseClick(&drawing(), Qt::LeftButton, {}, screen(5, 0).toPoint());
    QVERIFY(chosen.wait(5000));
    QCOMPARE(chosen.takeFirst().at(0).toInt(), 2);

    auto *problems = pane->findChild<QListView *>(QStringLiteral("ToolpathProblems"));
    const QRect row = problems->visualRect(problems->model()->index(0, 0));
    QTest::mouseClick(problems->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.takeFirst().at(0).toInt(), 3);
  }

  // The picture shows feeds where they are, the caret's line highlighted over them.
  void drawingShowsTheMovesAndTheCaretLine() {
    QVERIFY(showText(kMill));
    QVERIFY(pictureDrawn());
    const QPoint on_feed = screen(5, 0).toPoint(), empty = screen(5, 5).toPoint() + QPoint(3, 3);
    QImage shot = drawing().grab().toImage();
    QVERIFY(FeedBlue(LineColour(shot, on_feed)));
    QVERIFY(!FeedBlue(LineColour(shot, empty)));
    pane->setCaretLine(2);
    shot = drawing().grab().toImage();
    QVERIFY(Highlighted(LineColour(shot, on_feed)));
    pane->setCaretLine(0);
    shot = drawing().grab().toImage();
    QVERIFY(FeedBlue(LineColour(shot, on_feed)));
  }

  // A path of many moves is set pixel by pixel where its steps are short: the same picture.
  void manyShortMovesArePlottedWhereTheyRun() {
    QString program;
    for (int pass = 0; pass < 60; ++pass) {
      for (int step = 1; step <= 1000; ++step) program += QStringLiteral("G1 X%1\n").arg(step / 100.0);
      program += QStringLiteral("G0 Y2\nX0\nY0\n");  // back above the feeds
    }
    const toolpath::Path path = toolpath::Interpret(program.toStdU16String(), toolpath::Options{});
    QCOMPARE(path.moves.size(), size_t{60180});
    const Projection view{0, 1, false};
    const Transform t = FitTransform(toolpath::PathBounds(path), view, QSize(400, 300));
    const QImage picture = RenderPath(path, view, t, QSize(400, 300), 1.0);
    for (const double x : {0.5, 5.0, 9.5}) {
      const QPoint on = t.toScreen(x, 0).toPoint();
      QVERIFY2(FeedBlue(LineColour(picture, on)), qPrintable(QString::number(x)));
      QCOMPARE(qAlpha(picture.pixel(on + QPoint(0, 10))), 0);  // below the line: nothing
    }
  }

  // Coordinates no machine reaches are listed as problems and not drawn; the grid stays a few
  // lines however far the view is taken; a problem's text is cut, however long its line.
  void coordinatesOutOfReachAndLongProblemLines() {
    QVERIFY(showText(QStringLiteral("G0 X10 Y10\nG0 X10000000000000000000000\nG1 X%1\nG1 Y20\n%2\n")
                         .arg(QString(400, QLatin1Char('9')), QString(2'000'000, QChar(u'Ж')))));
    QCOMPARE(pane->path()->moves.size(), size_t{2});
    const QStringList rows = pane->problemRows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], QStringLiteral("Строка 2: число вне пределов ±1000000 мм: X10000000000000000000000"));
    for (const QString &row : rows) QVERIFY2(row.size() < 300, qPrintable(row.left(80)));
    QVERIFY(rows[2].endsWith(QStringLiteral("…")));
    QVERIFY(pictureDrawn());
    QVERIFY(!drawing().grab().isNull());

    // Handed a box far out (where adding a grid step to a coordinate leaves it as it was), the
    // view still paints a bounded grid.
    kalvort::app::BackgroundWorker worker;
    ToolpathView far(worker);
    far.resize(300, 200);
    far.setPath(std::make_shared<toolpath::Path>(), toolpath::Bounds{{1e22, 0, 0}, {1e22, 1e-3, 0}}, true);
    QVERIFY(far.transform().toView(QPointF(0, 0)).x() > 1e21);
    QVERIFY(!far.grab().isNull());
  }

  // Zoomed far into 60,000 full circles, only the part on screen is cut into chords: the picture
  // is drawn in a few megabytes, where every circle's 4096 chords once took gigabytes.
  void deepZoomIntoManyCirclesDrawsWithinMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("an address-space limit breaks the sanitizers' own mappings");
#endif
    QString program = QStringLiteral("G0 X100 Y0\n");
    for (int i = 0; i < 60000; ++i) program += QStringLiteral("G2 I-100\n");
    QVERIFY(showText(program));
    QVERIFY(pictureDrawn());
    const QPointF on_circle = screen(100, 0);
    for (int i = 0; i < 60 && drawing().transform().scale < 1e4; ++i) drawing().zoomAround(on_circle, 1.25);
    QCOMPARE(drawing().transform().scale, 1e4);
    QSignalSpy failed(&drawing(), &ToolpathView::outOfMemory);
    {
      AddressLimit limit(rlim_t{200} << 20);
      QVERIFY(limit.set());
      QVERIFY(pictureDrawn());
    }
    QCOMPARE(failed.count(), 0);
    QVERIFY(FeedBlue(LineColour(drawing().grab().toImage(), on_circle.toPoint())));
  }

  // A text that does not fit in the memory left is not drawn, the pane says so and goes on.
  void lackOfMemoryIsSaid() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("an address-space limit breaks the sanitizers' own mappings");
#endif
    // A million moves take 88 MB, beyond what malloc keeps at hand.
    const QString program = QStringLiteral("G1 X1\nG1 X2\n").repeated(500000);
    {
      AddressLimit limit(rlim_t{12} << 20);
      QVERIFY(limit.set());
      QVERIFY(showText(program));
    }
    QCOMPARE(pane->summary(), QStringLiteral("Недостаточно памяти."));
    QVERIFY(!pane->path());
    QVERIFY(showText(kMill));
    QCOMPARE(pane->path()->moves.size(), size_t{3});
    QVERIFY(pane->summary().startsWith(QStringLiteral("Перемещений: 3.")));
  }

  // The wheel zooms around the pointer, a drag pans, "Вписать" shows the whole path again.
  void zoomPanAndFit() {
    QVERIFY(showText(kMill));
    const Transform fitted = drawing().transform();
    const QPointF at(150, 120);
    const QPointF under = drawing().transform().toView(at);
    QWheelEvent wheel(at, drawing().mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&drawing(), &wheel);
    QCOMPARE(drawing().transform().scale, fitted.scale * 1.25);
    const QPointF still = drawing().transform().toView(at);
    QVERIFY(std::abs(still.x() - under.x()) < 1e-9 && std::abs(still.y() - under.y()) < 1e-9);

    const Transform before = drawing().transform();
    QTest::mousePress(&drawing(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&drawing(), QPoint(130, 90));
    QTest::mouseRelease(&drawing(), Qt::LeftButton, {}, QPoint(130, 90));
    QCOMPARE(drawing().transform().offset, before.offset + QPointF(30, -10));

    pane->findChild<QToolButton *>(QStringLiteral("ToolpathFit"))->click();
    QCOMPARE(drawing().transform(), fitted);
  }
};

KALVORT_APP_TEST_MAIN(ToolpathPaneTest)
#include "ToolpathPaneTest.moc"

/*
 * Keeps a picture of the shared path, drawn off the window's thread by `RenderPath`, and paints it
 * each time over a grid, scaled from the transform it was drawn with to the present one, with the
 * highlighted line's moves and a scale bar on top. Zooming, panning, resizing, a new path and a
 * new projection all change `transform_` or `projection_` and then call `viewChanged`, which
 * repaints at once and asks for a new picture. `drawPicture` keeps at most one picture in the
 * works and redraws when its result is stale. A click that is not a drag is looked up on the
 * worker too, and it is reported only if the path is still the one shown.
 */
#include "widgets/ToolpathView.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "support/BackgroundWorker.h"

using kalvort::app::drawing::DrawMoves;
using kalvort::app::drawing::FitTransform;
using kalvort::app::drawing::MoveAt;
using kalvort::app::drawing::Pens;
using kalvort::app::drawing::RenderPath;

namespace {

// Screen distance within which a click still picks a move, passed to `MoveAt`.
constexpr double kClickTolerance = 5;  // pixels
constexpr int kDragDistance = 4;      // pixels the pointer moves before a press is a drag
constexpr double kGridSpacing = 50;   // pixels between grid lines, at least
// Cap on the count of lines along one side, so that a near-zero scale or a huge offset cannot make
// the grid loop run without end.
constexpr double kMostGridLines = 1000;  // a side of the grid; a screen holds far fewer at 50 pixels

const QColor kBackground(0xff, 0xff, 0xff);
const QColor kGridLine(0xe8, 0xe8, 0xe8);
const QColor kAxisLine(0xb0, 0xb0, 0xb0);
const QColor kHighlight(0xe6, 0x00, 0x7e);

// Maps an axis 0, 1 or 2 to its letter for the axes sign.
QChar AxisLetter(int axis) { return QChar(u"XYZ"[axis]); }

}  // namespace

ToolpathView::ToolpathView(kalvort::app::BackgroundWorker &worker, QWidget *parent) : QWidget(parent), worker_(worker) {
  // `paintEvent` fills the whole rectangle first, so Qt need not clear the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With tracking off, move events arrive only while a button is held, which is all the drag
  // needs.
  setMouseTracking(false);
  setCursor(Qt::OpenHandCursor);
}

ToolpathView::~ToolpathView() = default;

void ToolpathView::setPath(std::shared_ptr<const Path> path, const kalvort::toolpath::Bounds &bounds, bool fit) {
  path_ = std::move(path);
  bounds_ = bounds;
  if (fit) {
    follow_fit_ = true;
    transform_ = FitTransform(bounds_, projection_, size());
    // Another program: its picture is not the last one moved about.
    picture_ = QImage();
    picture_path_.reset();
  }
  // Works out the move range again against the new path, since the same line can span other moves
  // there.
  setHighlightedLine(highlighted_line_);
  viewChanged();
}

void ToolpathView::setProjection(const Projection &projection) {
  if (projection == projection_) return;
  projection_ = projection;
  picture_ = QImage();
  picture_path_.reset();
  fitToPath();
}

void ToolpathView::setHighlightedLine(int line) {
  highlighted_line_ = line;
  std::pair<int, int> moves{0, 0};
  if (path_ && line > 0) {
    // The moves come in the order of their lines.
    const auto &all = path_->moves;
    const auto first = std::partition_point(all.begin(), all.end(), [line](const auto &m) { return m.line < line; });
    const auto last = std::partition_point(first, all.end(), [line](const auto &m) { return m.line <= line; });
    moves = {static_cast<int>(first - all.begin()), static_cast<int>(last - all.begin())};
  }
  // Repaints only when the range really changed.
  if (moves != highlighted_moves_) {
    highlighted_moves_ = moves;
    update();
  }
}

void ToolpathView::fitToPath() {
  follow_fit_ = true;
  transform_ = FitTransform(bounds_, projection_, size());
  viewChanged();
}

void ToolpathView::zoomAround(QPointF at, double factor) {
  // Keeps the view point under `at` fixed. With offset (100,100), scale 1 and `at` (150,50),
  // `fixed` is (50,50). At scale 2 the offset becomes (50,150), and `toScreen(50,50)` is (150,50)
  // again.
  const QPointF fixed = transform_.toView(at);
  // The clamp stops repeated wheel steps from sending the scale to zero or infinity.
  transform_.scale = std::clamp(transform_.scale * factor, 1e-4, 1e4);
  transform_.offset = QPointF(at.x() - fixed.x() * transform_.scale, at.y() + fixed.y() * transform_.scale);
  // Once the user has zoomed, a resize no longer refits the path.
  follow_fit_ = false;
  viewChanged();
}

bool ToolpathView::pictureCurrent() const {
  // A picture still being drawn counts as not current, so callers wait for its result.
  return !drawing_ && picture_path_ == path_ && picture_projection_ == projection_ && picture_transform_ == transform_ &&
         picture_size_ == size();
}

void ToolpathView::viewChanged() {
  update();
  drawPicture();
}

void ToolpathView::drawPicture() {
  // A hidden view or an empty path asks for nothing; `showEvent` catches up when the view is
  // shown.
  if (!isVisible() || !path_) return;
  if (drawing_) {
    // One picture at a time: a request made while one is being drawn only sets a flag, and the
    // finished one then asks again with the latest view.
    draw_again_ = true;
    return;
  }
  drawing_ = true;
  struct Picture {
    QImage image;
    double ms = 0;
    bool out_of_memory = false;
  };
  // Copies of the path pointer, view, size and ratio go to the worker, so it never reads members
  // that the user may change meanwhile.
  const auto path = path_;
  const Projection projection = projection_;
  const Transform transform = transform_;
  const QSize size = this->size();
  const qreal ratio = devicePixelRatioF();
  worker_.run<Picture>(
      this,
      [=] {
        QElapsedTimer clock;
        clock.start();
        Picture picture;
        try {
          // An out-of-memory error is kept as a flag in the result instead of escaping the worker.
          picture.image = RenderPath(*path, projection, transform, size, ratio);
        } catch (const std::bad_alloc &) {
          picture.out_of_memory = true;
        }
        picture.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return picture;
      },
      [this, path, projection, transform, size](Picture &picture) {
        drawing_ = false;
        // The result is stored together with the view it was drawn for; `paintEvent` and
        // `pictureCurrent` compare these against the present view.
        picture_ = std::move(picture.image);
        picture_size_ = size;
        picture_path_ = path;
        picture_projection_ = projection;
        picture_transform_ = transform;
        last_drawing_ms_ = picture.ms;
        update();
        // A view that could not be drawn shows no picture until the view changes: asked again
        // at once, it would fail again.
        if (picture.out_of_memory) emit outOfMemory();
        // Asks again if requests came in during the drawing or if the view moved on.
        if (std::exchange(draw_again_, false) || !pictureCurrent())
          drawPicture();
        // When a new request has just started, `drawing_` is set and `pictureCurrent` is false, so
        // `pictureDrawn` fires only for a picture that is both final and present.
        if (pictureCurrent() && !picture.out_of_memory) emit pictureDrawn();
      });
}

void ToolpathView::pickAt(QPointF at) {
  if (!path_) return;
  const auto path = path_;
  const Projection projection = projection_;
  const Transform transform = transform_;
  worker_.run<int>(
      this, [=] { return MoveAt(*path, projection, transform, at, kClickTolerance); },
      [this, path](int &index) {
        // A result for a path that was replaced in the meantime is dropped, since its index would
        // point into other moves.
        if (index >= 0 && path == path_) emit moveClicked(path->moves[static_cast<size_t>(index)].line);
      });
}

// ---- painting ----

void ToolpathView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  paintGrid(painter);
  // A picture from another projection would show other axes, so only the grid is painted until the
  // new one arrives.
  if (!picture_.isNull() && picture_projection_ == projection_) {
    // The last picture, moved and scaled from the view it was drawn in to the present one.
    painter.save();
    // Maps each image pixel p to `transform_.offset + k * (p - picture_transform_.offset)`. Screen
    // points drawn at the old scale thus land where the present scale puts them.
    const double k = transform_.scale / picture_transform_.scale;
    painter.translate(transform_.offset);
    painter.scale(k, k);
    painter.translate(-picture_transform_.offset);
    painter.drawImage(QPointF(0, 0), picture_);
    painter.restore();
  }
  // The highlight is drawn here on the window's thread, over the picture, in the present view.
  if (path_ && highlighted_moves_.first < highlighted_moves_.second) {
    painter.setRenderHint(QPainter::Antialiasing);
    const auto *moves = path_->moves.data();
    Pens pens;
    pens.rapid = pens.feed = kHighlight;
    pens.width = 3;
    DrawMoves(painter, moves + highlighted_moves_.first, moves + highlighted_moves_.second, projection_, transform_,
              QRectF(rect()), pens);
  }
  paintScale(painter);
}

double ToolpathView::gridStep() const {
  // At a scale of 2 px/mm the wanted step is 25 mm and the power is 10. Then 1×10 and 2×10 fall
  // short, and 5×10 gives 50 mm.
  const double wanted = kGridSpacing / transform_.scale;
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  for (const double m : {1.0, 2.0, 5.0})
    if (m * power >= wanted) return m * power;
  return 10 * power;
}

void ToolpathView::paintGrid(QPainter &painter) const {
  const double step = gridStep();
  // Both screen corners in view coordinates; since v grows upward, the bottom edge has the smaller
  // v.
  const QPointF top_left = transform_.toView(QPointF(0, 0)), bottom_right = transform_.toView(QPointF(width(), height()));
  // Counted lines, the n-th at (first + n) * step: far from zero, adding one step (or one) to a
  // coordinate may leave it as it was. A range not finite or wider than a screen holds draws none.
  const auto lines = [step](double from, double to, auto &&draw) {
    const double first = std::ceil(from / step), last = std::floor(to / step);
    if (!std::isfinite(first) || !std::isfinite(last) || !(last - first <= kMostGridLines)) return;
    const int count = static_cast<int>(last - first);
    for (int n = 0; n <= count; ++n) draw((first + n) * step, first + n == 0);
  };
  // Adding 0.5 to a rounded coordinate puts a one-pixel line on a pixel's centre, so it stays
  // sharp.
  lines(top_left.x(), bottom_right.x(), [&](double h, bool axis) {
    const double x = std::round(transform_.toScreen(h, 0).x()) + 0.5;
    painter.setPen(axis ? kAxisLine : kGridLine);
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
  });
  // Horizontal lines run from the bottom edge's v to the top edge's v, since that is the ascending
  // order.
  lines(bottom_right.y(), top_left.y(), [&](double v, bool axis) {
    const double y = std::round(transform_.toScreen(0, v).y()) + 0.5;
    painter.setPen(axis ? kAxisLine : kGridLine);
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
  });
}

// A bar one grid step long with its length in millimetres, and the two axes' directions.
void ToolpathView::paintScale(QPainter &painter) const {
  const double step = gridStep();
  const QFontMetrics metrics = painter.fontMetrics();
  // Baseline of the scale text, above the font's descent and a margin.
  const int base = height() - metrics.descent() - 6;
  const double bar = step * transform_.scale;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(QPointF(10, base - 4), QPointF(10 + bar, base - 4));
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(QPointF(10, base - 8), QPointF(10, base));
  painter.drawLine(QPointF(10 + bar, base - 8), QPointF(10 + bar, base));
  // The Russian locale writes the step with its own decimal separator; 'g', 6 keeps steps such as
  // 0.5 or 200 short.
  const QString length = QLocale(QLocale::Russian).toString(step, 'g', 6) + QStringLiteral(" мм");
  painter.drawText(QPointF(16 + bar, base), length);

  // The axes: the horizontal one to the right, the vertical one up (or down, flipped).
  const int x0 = width() - 40, y0 = base - 4;
  // On screen, y grows downward, so -1 points the vertical arrow up and +1 points it down for a
  // flipped view.
  const int up = projection_.vertical_down ? 1 : -1;
  painter.drawLine(x0, y0, x0 + 24, y0);
  painter.drawLine(x0 + 24, y0, x0 + 19, y0 - 3);
  painter.drawLine(x0 + 24, y0, x0 + 19, y0 + 3);
  painter.drawText(QPointF(x0 + 27, y0 + metrics.ascent() / 2.0 - 1), QString(AxisLetter(projection_.horizontal)));
  const int tip = y0 + up * 24;
  painter.drawLine(x0, y0, x0, tip);
  painter.drawLine(x0, tip, x0 - 3, tip - up * 5);
  painter.drawLine(x0, tip, x0 + 3, tip - up * 5);
  painter.drawText(QPointF(x0 + 5, tip + (up < 0 ? metrics.ascent() / 2.0 : 0)), QString(AxisLetter(projection_.vertical)));
}

// ---- the view follows the widget and the pointer ----

void ToolpathView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Until the user zooms or pans, the path is fitted again to the new size.
  if (follow_fit_) transform_ = FitTransform(bounds_, projection_, size());
  viewChanged();
}

void ToolpathView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // `drawPicture` did nothing while the view was hidden, so a stale picture is redrawn here.
  if (!pictureCurrent()) drawPicture();
}

void ToolpathView::wheelEvent(QWheelEvent *event) {
  // One notch is 120 units of angle, so each notch zooms by 1.25 and a notch back zooms by 0.8.
  // Finer devices give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAround(event->position(), std::pow(1.25, steps));
  event->accept();
}

void ToolpathView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  dragging_ = false;
  press_at_ = event->position();
  // The drag is measured from the press, so each move sets the transform from this saved copy.
  press_transform_ = transform_;
}

void ToolpathView::mouseMoveEvent(QMouseEvent *event) {
  if (!pressed_) return;
  const QPointF moved = event->position() - press_at_;
  // Movements under 4 pixels (Manhattan) still count as a click.
  if (!dragging_ && moved.manhattanLength() < kDragDistance) return;
  if (!dragging_) setCursor(Qt::ClosedHandCursor);
  dragging_ = true;
  transform_ = press_transform_;
  // The total movement since the press is added to the transform saved at the press, so small
  // errors do not add up over many events.
  transform_.offset += moved;
  follow_fit_ = false;
  viewChanged();
}

void ToolpathView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  if (dragging_)
    setCursor(Qt::OpenHandCursor);
  else
    pickAt(event->position());
  dragging_ = false;
}

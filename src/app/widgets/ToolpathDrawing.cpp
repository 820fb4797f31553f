#include "widgets/ToolpathDrawing.h"

#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace kalvort::app::drawing {

using kalvort::toolpath::MoveKind;
using kalvort::toolpath::Plane;

namespace {

constexpr double kMinScale = 1e-4;  // pixels per millimetre: 10 km across a 1000-pixel picture
constexpr double kMaxScale = 1e4;   // a tenth of a micrometre to the pixel
constexpr int kMaxChords = 4096;
// Antialiased lines cost several times plain ones; beyond this many moves the picture is plain.
constexpr size_t kMostSmoothMoves = 50000;

// An arc's plane axes (a, b) and its normal n, as point indices.
struct ArcAxes {
  int a, b, n;
};
ArcAxes AxesOf(Plane plane) {
  switch (plane) {
    case Plane::XY: return {0, 1, 2};
    case Plane::ZX: return {2, 0, 1};
    case Plane::YZ: return {1, 2, 0};
  }
  return {0, 1, 2};
}

void Set(Point &p, int axis, double value) { (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = value; }
double Get(const Point &p, int axis) { return Projection::Coordinate(p, axis); }

double ArcRadius(const Move &arc) {
  const ArcAxes axes = AxesOf(arc.plane);
  return std::hypot(Get(arc.from, axes.a) - Get(arc.center, axes.a), Get(arc.from, axes.b) - Get(arc.center, axes.b));
}

// The screen box that holds a move whole (an arc: its full circle, which also holds a helix's
// turns seen from the side).
QRectF ScreenBox(const Move &m, const Projection &view, const Transform &t) {
  const QPointF from = t.toScreen(view, m.from), to = t.toScreen(view, m.to);
  QRectF box = QRectF(from, to).normalized();
  if (m.isArc()) {
    const double r = ArcRadius(m) * t.scale;
    const QPointF c = t.toScreen(view, m.center);
    box |= QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
  }
  return box;
}

bool Outside(const QRectF &box, const QRectF &clip) {
  return box.right() < clip.left() || box.left() > clip.right() || box.bottom() < clip.top() || box.top() > clip.bottom();
}

// Calls add(p) with the screen points of a move after its start: a straight move's end, an arc's
// chord ends (chords within a quarter pixel of the arc).
template <class Add>
void TraceMove(const Move &m, const Projection &view, const Transform &t, Add &&add) {
  if (!m.isArc()) {
    add(t.toScreen(view, m.to));
    return;
  }
  const ArcAxes axes = AxesOf(m.plane);
  const double r = ArcRadius(m), r_px = r * t.scale;
  const double sweep = kalvort::toolpath::ArcSweep(m);
  int chords = 1;
  if (r_px > 0.5) {
    const double step = 2 * std::acos(std::max(-1.0, 1 - 0.25 / r_px));
    chords = static_cast<int>(std::clamp(std::ceil(sweep / step), 1.0, static_cast<double>(kMaxChords)));
  }
  const double a0 = std::atan2(Get(m.from, axes.b) - Get(m.center, axes.b), Get(m.from, axes.a) - Get(m.center, axes.a));
  const double turn = m.kind == MoveKind::CounterClockwise ? sweep : -sweep;
  const double n0 = Get(m.from, axes.n), dn = Get(m.to, axes.n) - n0;
  for (int i = 1; i < chords; ++i) {
    const double f = static_cast<double>(i) / chords, angle = a0 + turn * f;
    Point p;
    Set(p, axes.a, Get(m.center, axes.a) + r * std::cos(angle));
    Set(p, axes.b, Get(m.center, axes.b) + r * std::sin(angle));
    Set(p, axes.n, n0 + dn * f);
    add(t.toScreen(view, p));
  }
  add(t.toScreen(view, m.to));
}

bool SamePixel(QPointF p, QPointF q) {
  return std::floor(p.x()) == std::floor(q.x()) && std::floor(p.y()) == std::floor(q.y());
}

QPen PenFor(bool rapid, const Pens &pens) {
  QPen pen(rapid ? pens.rapid : pens.feed, pens.width, rapid ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setCosmetic(true);
  return pen;
}

double SegmentDistance(QPointF p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y(), length2 = dx * dx + dy * dy;
  double f = length2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length2 : 0;
  f = std::clamp(f, 0.0, 1.0);
  return std::hypot(p.x() - a.x() - f * dx, p.y() - a.y() - f * dy);
}

}  // namespace

Transform FitTransform(const kalvort::toolpath::Bounds &bounds, const Projection &view, QSize size) {
  const double h0 = view.h(bounds.min), h1 = view.h(bounds.max);
  const double v0 = std::min(view.v(bounds.min), view.v(bounds.max)), v1 = std::max(view.v(bounds.min), view.v(bounds.max));
  const double margin = 28;  // clear of the scale under the drawing
  const double width = std::max(1.0, size.width() - 2 * margin), height = std::max(1.0, size.height() - 2 * margin);
  double scale = kMaxScale;
  if (h1 - h0 > 1e-9) scale = std::min(scale, width / (h1 - h0));
  if (v1 - v0 > 1e-9) scale = std::min(scale, height / (v1 - v0));
  if (scale == kMaxScale) scale = 10;  // a point: ten pixels to the millimetre
  scale = std::clamp(scale, kMinScale, kMaxScale);
  Transform t;
  t.scale = scale;
  t.offset = QPointF(size.width() / 2.0 - (h0 + h1) / 2 * scale, size.height() / 2.0 + (v0 + v1) / 2 * scale);
  return t;
}

void DrawMoves(QPainter &painter, const Move *begin, const Move *end, const Projection &view, const Transform &transform,
               const QRectF &clip, const Pens &pens) {
  QVector<QPointF> line;
  bool rapid = false;
  auto flush = [&] {
    if (line.size() >= 2) {
      painter.setPen(PenFor(rapid, pens));
      painter.drawPolyline(line.constData(), static_cast<int>(line.size()));
    }
    line.clear();
  };
  for (const Move *m = begin; m != end; ++m) {
    const bool move_rapid = m->kind == MoveKind::Rapid;
    if (move_rapid != rapid || line.isEmpty()) {
      flush();
      rapid = move_rapid;
      line.append(transform.toScreen(view, m->from));
    }
    if (Outside(ScreenBox(*m, view, transform), clip)) {
      // Wholly beside the picture: the line is lifted and goes on from the move's end.
      flush();
      line.append(transform.toScreen(view, m->to));
      continue;
    }
    // Points on the pixel of the last one kept add nothing; the next that leaves it is kept.
    TraceMove(*m, view, transform, [&line](QPointF p) {
      if (!SamePixel(p, line.back())) line.append(p);
    });
  }
  flush();
}

QImage RenderPath(const Path &path, const Projection &view, const Transform &transform, QSize size, qreal pixel_ratio) {
  QImage image(size * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixel_ratio);
  image.fill(Qt::transparent);
  if (path.moves.empty() || size.isEmpty()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, path.moves.size() <= kMostSmoothMoves);
  const Move *moves = path.moves.data();
  DrawMoves(painter, moves, moves + path.moves.size(), view, transform, QRectF(QPointF(0, 0), QSizeF(size)), Pens{});
  return image;
}

int MoveAt(const Path &path, const Projection &view, const Transform &transform, QPointF at, double tolerance) {
  int nearest = -1;
  double best = tolerance;
  const QRectF near(at.x() - tolerance, at.y() - tolerance, 2 * tolerance, 2 * tolerance);
  for (size_t i = 0; i < path.moves.size(); ++i) {
    const Move &m = path.moves[i];
    if (Outside(ScreenBox(m, view, transform), near)) continue;
    QPointF from = transform.toScreen(view, m.from);
    TraceMove(m, view, transform, [&](QPointF p) {
      const double d = SegmentDistance(at, from, p);
      if (d <= best) {
        best = d;
        nearest = static_cast<int>(i);
      }
      from = p;
    });
  }
  return nearest;
}

}  // namespace kalvort::app::drawing

#include "widgets/ToolpathDrawing.h"

#include <QPainter>
#include <QPen>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace kalvort::app::drawing {

using kalvort::toolpath::MoveKind;

namespace {

constexpr double kMinScale = 1e-4;  // pixels per millimetre: 10 km across a 1000-pixel picture
constexpr double kMaxScale = 1e4;   // a tenth of a micrometre to the pixel
constexpr double kPi = 3.14159265358979323846;
// Segments kept before they are drawn: a picture's memory stays bounded however much shows.
constexpr qsizetype kMostHeldSegments = qsizetype{1} << 16;
// Antialiased lines cost several times plain ones; beyond this many moves the picture is plain.
constexpr size_t kMostSmoothMoves = 50000;

// A move as it lands on screen: its ends and, for an arc, its centre and radius in pixels.
struct OnScreen {
  QPointF from, to;
  QPointF center;
  double radius = 0;     // millimetres; 0 for a straight move
  double radius_px = 0;  // pixels
};

OnScreen Place(const Move &m, QPointF from, const Projection &view, const Transform &t) {
  OnScreen s;
  s.from = from;
  s.to = t.toScreen(view, m.to);
  if (m.isArc()) {
    s.radius = kalvort::toolpath::ArcRadius(m);
    s.radius_px = s.radius * t.scale;
    s.center = t.toScreen(view, m.center);
  }
  return s;
}

// Wholly beside `clip`: an arc by its full circle, which also holds a helix's turns seen from the side.
bool Outside(const OnScreen &s, const QRectF &clip) {
  double left = std::min(s.from.x(), s.to.x()), right = std::max(s.from.x(), s.to.x());
  double top = std::min(s.from.y(), s.to.y()), bottom = std::max(s.from.y(), s.to.y());
  if (s.radius_px > 0) {
    left = std::min(left, s.center.x() - s.radius_px);
    right = std::max(right, s.center.x() + s.radius_px);
    top = std::min(top, s.center.y() - s.radius_px);
    bottom = std::max(bottom, s.center.y() + s.radius_px);
  }
  return right < clip.left() || left > clip.right() || bottom < clip.top() || top > clip.bottom();
}

// Clips the segment [from, to] to `box` (Liang-Barsky): false when no part of it is inside.
bool ClipSegment(QPointF &from, QPointF &to, const QRectF &box) {
  const double dx = to.x() - from.x(), dy = to.y() - from.y();
  double enter = 0, leave = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {from.x() - box.left(), box.right() - from.x(), from.y() - box.top(), box.bottom() - from.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) enter = std::max(enter, r);
    else leave = std::min(leave, r);
    if (enter > leave) return false;
  }
  const QPointF start = from;
  if (enter > 0) from = QPointF(start.x() + enter * dx, start.y() + enter * dy);
  if (leave < 1) to = QPointF(start.x() + leave * dx, start.y() + leave * dy);
  return true;
}

// Calls add(p) with the screen points of a move after its start, and jump(p) where the pen lifts
// to p: a straight move's part inside `clip` (a move may run far beyond the screen); an arc's
// chords within a quarter pixel of it where it passes `clip`, and one jump over each stretch
// beside it (an arc smaller than a pixel is one chord). An arc is halved until its pieces are
// that flat or beside the clip, so a circle a million pixels wide costs the chords of the few
// hundred pixels that show.
template <class Add, class Jump>
void TraceMove(const Move &m, const OnScreen &s, const Projection &view, const Transform &t, const QRectF &clip,
               Add &&add, Jump &&jump) {
  if (s.radius_px <= 0.5) {
    QPointF from = s.from, to = s.to;
    if (!ClipSegment(from, to, clip)) return jump(s.to);
    if (from != s.from) jump(from);
    add(to);
    if (to != s.to) jump(s.to);
    return;
  }
  const kalvort::toolpath::ArcWalk walk(m);
  // A piece of the arc lies within its sagitta of its chord, seen from any side.
  const auto sagitta = [&](double fractions) { return s.radius_px * (1 - std::cos(walk.sweep() * fractions / 2)); };
  const auto piece = [&](auto &&self, double f0, QPointF p0, double f1, QPointF p1) -> void {
    const double bulge = sagitta(f1 - f0), fm = (f0 + f1) / 2;
    if (bulge > 0.25 && fm != f0 && fm != f1) {
      if (!QRectF(p0, p1).normalized().adjusted(-bulge, -bulge, bulge, bulge).intersects(clip)) return jump(p1);
      const QPointF pm = t.toScreen(view, walk.at(fm));
      self(self, f0, p0, fm, pm);
      self(self, fm, pm, f1, p1);
      return;
    }
    if (QRectF(p0, p1).normalized().adjusted(-1, -1, 1, 1).intersects(clip)) add(p1);
    else jump(p1);
  };
  // Quarters at most, so that a piece's box around its chord holds it.
  const int quarters = static_cast<int>(std::clamp(std::ceil(walk.sweep() / (kPi / 2)), 1.0, 4.0));
  QPointF from = s.from;
  for (int i = 1; i <= quarters; ++i) {
    const double f0 = static_cast<double>(i - 1) / quarters, f1 = static_cast<double>(i) / quarters;
    const QPointF to = i == quarters ? s.to : t.toScreen(view, walk.at(f1));
    piece(piece, f0, from, f1, to);
    from = to;
  }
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

// Calls segment(from, to, rapid) with the screen segments of moves [begin, end): steps that stay
// on the pixel of the last point kept are merged into the next that leaves it, and a move wholly
// beside `clip` lifts the pen (the next segment starts at its end).
template <class Segment>
void TraceSegments(const Move *begin, const Move *end, const Projection &view, const Transform &t, const QRectF &clip,
                   Segment &&segment) {
  if (begin == end) return;
  QPointF last = t.toScreen(view, begin->from);
  // Each move starts where the one before it ended: its start is not placed again.
  QPointF from = last;
  for (const Move *m = begin; m != end; ++m) {
    const OnScreen s = Place(*m, from, view, t);
    from = s.to;
    if (Outside(s, clip)) {
      last = s.to;
      continue;
    }
    const bool rapid = m->kind == MoveKind::Rapid;
    TraceMove(
        *m, s, view, t, clip,
        [&](QPointF p) {
          if (SamePixel(p, last)) return;
          segment(last, p, rapid);
          last = p;
        },
        [&](QPointF p) { last = p; });
  }
}

// A path of many moves: a segment of a few pixels is set pixel by pixel straight into the image
// (at a million moves nearly all are that short), longer ones are drawn by QPainter afterwards.
void PlotMoves(QImage &image, const Move *begin, const Move *end, const Projection &view, const Transform &t) {
  constexpr int kMostPlotted = 8;  // pixels along a segment set one by one
  const Pens pens;
  const QRgb colours[2] = {pens.feed.rgb(), pens.rapid.rgb()};
  uchar *const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int width = image.width(), height = image.height();
  QVector<QLineF> long_segments[2];
  auto plot = [&](int x, int y, QRgb colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) reinterpret_cast<QRgb *>(bits + y * stride)[x] = colour;
  };
  QPainter painter(&image);
  const auto drawLong = [&](bool rapid) {
    painter.setPen(PenFor(rapid, pens));
    painter.drawLines(long_segments[rapid].constData(), static_cast<int>(long_segments[rapid].size()));
    long_segments[rapid].clear();
  };
  TraceSegments(begin, end, view, t, QRectF(0, 0, width, height), [&](QPointF from, QPointF to, bool rapid) {
    const double x0 = std::floor(from.x()), y0 = std::floor(from.y());
    const double dx = std::floor(to.x()) - x0, dy = std::floor(to.y()) - y0;
    const double steps = std::max(std::abs(dx), std::abs(dy));
    if (steps > kMostPlotted) {
      long_segments[rapid].append(QLineF(from, to));
      if (long_segments[rapid].size() >= kMostHeldSegments) drawLong(rapid);
      return;
    }
    for (int i = 0; i <= steps; ++i) {
      const double f = steps > 0 ? i / steps : 0;
      plot(static_cast<int>(x0 + std::round(dx * f)), static_cast<int>(y0 + std::round(dy * f)), colours[rapid]);
    }
  });
  for (const bool rapid : {false, true})
    if (!long_segments[rapid].isEmpty()) drawLong(rapid);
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
  // Joined segments of one kind make one polyline, so that dashes and corners run on through them.
  QVector<QPointF> line;
  bool rapid = false;
  auto flush = [&] {
    if (line.size() >= 2) {
      painter.setPen(PenFor(rapid, pens));
      painter.drawPolyline(line.constData(), static_cast<int>(line.size()));
    }
    line.clear();
  };
  TraceSegments(begin, end, view, transform, clip, [&](QPointF from, QPointF to, bool segment_rapid) {
    if (segment_rapid != rapid || line.isEmpty() || line.back() != from) {
      flush();
      rapid = segment_rapid;
      line.append(from);
    }
    line.append(to);
    // A long polyline goes on from its last point after it is drawn.
    if (line.size() >= kMostHeldSegments) {
      flush();
      line.append(to);
    }
  });
  flush();
}

QImage RenderPath(const Path &path, const Projection &view, const Transform &transform, QSize size, qreal pixel_ratio) {
  QImage image(size * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!path.moves.empty() && !size.isEmpty()) {
    // Drawn in the image's own pixels.
    Transform in_pixels = transform;
    in_pixels.scale *= pixel_ratio;
    in_pixels.offset *= pixel_ratio;
    const QRectF clip(QPointF(0, 0), QSizeF(image.size()));
    const Move *moves = path.moves.data();
    if (path.moves.size() <= kMostSmoothMoves) {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      Pens pens;
      pens.width = pixel_ratio;
      DrawMoves(painter, moves, moves + path.moves.size(), view, in_pixels, clip, pens);
    } else {
      PlotMoves(image, moves, moves + path.moves.size(), view, in_pixels);
    }
  }
  image.setDevicePixelRatio(pixel_ratio);
  return image;
}

int MoveAt(const Path &path, const Projection &view, const Transform &transform, QPointF at, double tolerance) {
  int nearest = -1;
  double best = tolerance;
  const QRectF near(at.x() - tolerance, at.y() - tolerance, 2 * tolerance, 2 * tolerance);
  for (size_t i = 0; i < path.moves.size(); ++i) {
    const Move &m = path.moves[i];
    const OnScreen s = Place(m, transform.toScreen(view, m.from), view, transform);
    if (Outside(s, near)) continue;
    QPointF from = s.from;
    TraceMove(
        m, s, view, transform, near,
        [&](QPointF p) {
          const double d = SegmentDistance(at, from, p);
          if (d <= best) {
            best = d;
            nearest = static_cast<int>(i);
          }
          from = p;
        },
        [&](QPointF p) { from = p; });
  }
  return nearest;
}

}  // namespace kalvort::app::drawing

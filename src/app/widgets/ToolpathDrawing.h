#pragma once
// How a toolpath is put on screen: the view (which two axes, which way up), the scale and offset
// that map millimetres to pixels, drawing moves as polylines, and finding the move under a point.
//
// Drawing keeps to the pixels: consecutive points that land on the same pixel are one, arcs are cut
// into chords no further than a quarter pixel from the arc, and moves wholly beside the picture are
// skipped, so a path of a million moves costs about one pass over its moves. These functions use no
// widget: the view runs them on a worker thread into an image.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <memory>

#include "toolpath/Toolpath.h"

class QPainter;

namespace kalvort::app::drawing {

using kalvort::toolpath::Move;
using kalvort::toolpath::Path;
using kalvort::toolpath::Point;

// Which axes the picture shows: 0 X, 1 Y, 2 Z; the vertical one may point down.
struct Projection {
  int horizontal = 0;
  int vertical = 1;
  bool vertical_down = false;

  double h(const Point &p) const { return Coordinate(p, horizontal); }
  double v(const Point &p) const { return vertical_down ? -Coordinate(p, vertical) : Coordinate(p, vertical); }
  bool operator==(const Projection &) const = default;

  static double Coordinate(const Point &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
};

// Millimetres to pixels: screen x = offset.x + h * scale, screen y = offset.y - v * scale.
struct Transform {
  double scale = 1;  // pixels per millimetre
  QPointF offset;

  QPointF toScreen(double h, double v) const { return {offset.x() + h * scale, offset.y() - v * scale}; }
  QPointF toScreen(const Projection &view, const Point &p) const { return toScreen(view.h(p), view.v(p)); }
  // The view's coordinates (h, v) at a screen point.
  QPointF toView(QPointF screen) const {
    return {(screen.x() - offset.x()) / scale, (offset.y() - screen.y()) / scale};
  }
  bool operator==(const Transform &) const = default;
};

// The transform that shows `bounds` whole in `size` pixels, centred, with a margin.
Transform FitTransform(const kalvort::toolpath::Bounds &bounds, const Projection &view, QSize size);

struct Pens {
  QColor rapid{0xc0, 0x39, 0x2b};  // dashed
  QColor feed{0x1f, 0x4e, 0x8c};   // solid
  qreal width = 1;
};

// Draws moves [begin, end) with `painter`, rapids dashed, feeds and arcs solid; `clip` is the
// screen area that shows.
void DrawMoves(QPainter &painter, const Move *begin, const Move *end, const Projection &view, const Transform &transform,
               const QRectF &clip, const Pens &pens);

// The whole path drawn into a transparent image of `size` device-independent pixels.
QImage RenderPath(const Path &path, const Projection &view, const Transform &transform, QSize size, qreal pixel_ratio);

// The index of the move nearest to `at` (screen) within `tolerance` pixels; -1 when none is.
int MoveAt(const Path &path, const Projection &view, const Transform &transform, QPointF at, double tolerance);

}  // namespace kalvort::app::drawing

#pragma once
// The toolpath drawing: the path in one of its views over a millimetre grid with a scale, the moves
// of one line highlighted. The wheel zooms around the pointer, dragging pans, a click on a move says
// which line it came from.
//
// The path is drawn into an image on a worker thread (see ToolpathDrawing.h); the widget paints the
// last image, scaled and moved to the present view while a new one is drawn, so a path of a million
// moves never holds the window's thread for longer than painting an image.

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <memory>

#include "toolpath/Toolpath.h"
#include "widgets/ToolpathDrawing.h"

namespace kalvort::app {
class BackgroundWorker;
}

class ToolpathView : public QWidget {
  Q_OBJECT

 public:
  using Path = kalvort::toolpath::Path;
  using Projection = kalvort::app::drawing::Projection;
  using Transform = kalvort::app::drawing::Transform;

  ToolpathView(kalvort::app::BackgroundWorker &worker, QWidget *parent = nullptr);
  ~ToolpathView() override;

  // The path to show (null: none) and the box around it. A new program is fitted into the view; a
  // changed text of the same program keeps the view where it is.
  void setPath(std::shared_ptr<const Path> path, const kalvort::toolpath::Bounds &bounds, bool fit);
  void setProjection(const Projection &projection);
  Projection projection() const { return projection_; }
  // The moves of line `line` (from 1; 0: none) are highlighted.
  void setHighlightedLine(int line);
  // Shows the whole path ("Вписать").
  void fitToPath();
  // Zooms by `factor` keeping the point under `at` (widget pixels) where it is.
  void zoomAround(QPointF at, double factor);

  Transform transform() const { return transform_; }
  // The picture shows the present path in the present view.
  bool pictureCurrent() const;
  // The time the last picture took to draw on the worker.
  double lastDrawingMs() const { return last_drawing_ms_; }

  QSize sizeHint() const override { return {320, 320}; }
  QSize minimumSizeHint() const override { return {120, 120}; }

 signals:
  // A click landed on a move of line `line` (from 1).
  void moveClicked(int line);
  // A new picture is shown.
  void pictureDrawn();
  // The picture of the present view could not be drawn for lack of memory; none is shown.
  void outOfMemory();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  // Asks the worker for a picture of the present view; one at a time, the latest view wins.
  void drawPicture();
  void viewChanged();
  void pickAt(QPointF at);
  void paintGrid(QPainter &painter) const;
  void paintScale(QPainter &painter) const;
  // The grid's step in millimetres: 1, 2 or 5 times a power of ten, at least ~50 pixels apart.
  double gridStep() const;

  kalvort::app::BackgroundWorker &worker_;
  std::shared_ptr<const Path> path_;
  kalvort::toolpath::Bounds bounds_;
  Projection projection_;
  Transform transform_;
  bool follow_fit_ = true;  // until the user zooms or pans, a resize fits the path again
  int highlighted_line_ = 0;
  std::pair<int, int> highlighted_moves_{0, 0};  // [first, last) in path_->moves

  // The last picture and what it shows.
  QImage picture_;
  std::shared_ptr<const Path> picture_path_;
  Projection picture_projection_;
  Transform picture_transform_;
  QSize picture_size_;
  bool drawing_ = false;       // a picture is being drawn on the worker
  bool draw_again_ = false;    // the view changed meanwhile
  double last_drawing_ms_ = 0;

  // A press of the left button: a click unless the pointer moves, then a drag.
  QPointF press_at_;
  Transform press_transform_;
  bool pressed_ = false;
  bool dragging_ = false;
};

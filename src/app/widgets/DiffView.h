#pragma once
// DiffView: one side of a comparison, read-only. The lines that differ from the other side are
// painted on a coloured ground and the words that differ inside them on a stronger one; where the
// other side has lines this side lacks, a rule is drawn between the lines around the gap. Only the
// lines in view are looked at when painting, so a text of a million lines costs nothing more to
// show than in the editor.

#include <memory>

#include "compare/LineDiff.h"
#include "widgets/CodeEditor.h"

class DiffView : public CodeEditor {
  Q_OBJECT

 public:
  enum class Side { A, B };

  explicit DiffView(Side side, QWidget *parent = nullptr);

  // The differences to paint (null: none), as found between side A and side B.
  void setDiff(std::shared_ptr<const kalvort::compare::LineDiff> diff);
  const kalvort::compare::LineDiff *diff() const { return diff_.get(); }

  // The line of the other side that stands where `line` of this side stands: the same offset
  // past the last change before it, or inside a change the line it is paired with (its last line
  // when it has fewer).
  static int lineOnOtherSide(const kalvort::compare::LineDiff &diff, Side side, int line);

  // Colours of a changed line and of a changed word.
  static QColor lineColour(Side side);
  static QColor wordColour(Side side);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  Side side_;
  std::shared_ptr<const kalvort::compare::LineDiff> diff_;
};

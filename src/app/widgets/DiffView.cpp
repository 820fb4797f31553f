#include "widgets/DiffView.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

using kalvort::compare::Change;
using kalvort::compare::LineDiff;
using kalvort::compare::Span;

namespace {

size_t beginOf(const Change &c, DiffView::Side side) { return side == DiffView::Side::A ? c.a_begin : c.b_begin; }
size_t countOf(const Change &c, DiffView::Side side) { return side == DiffView::Side::A ? c.a_count : c.b_count; }

// The change that covers `line` or, when none does, the last one before it; null when none.
const Change *changeAtOrBefore(const LineDiff &diff, DiffView::Side side, size_t line) {
  auto after = std::upper_bound(diff.changes.begin(), diff.changes.end(), line,
                                [side](size_t l, const Change &c) { return l < beginOf(c, side); });
  return after == diff.changes.begin() ? nullptr : &*(after - 1);
}

}  // namespace

DiffView::DiffView(Side side, QWidget *parent) : CodeEditor(parent), side_(side) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  // Two views load side by side, their slices taking turns: short ones keep each turn of the
  // window's events well within what a user notices.
  setSliceNanoseconds(8'000'000);
}

void DiffView::setDiff(std::shared_ptr<const LineDiff> diff) {
  diff_ = std::move(diff);
  viewport()->update();
}

int DiffView::lineOnOtherSide(const LineDiff &diff, Side side, int line) {
  const Side other = side == Side::A ? Side::B : Side::A;
  const size_t at = static_cast<size_t>(std::max(line, 0));
  const Change *c = changeAtOrBefore(diff, side, at);
  if (!c) return static_cast<int>(at);
  const size_t offset = at - beginOf(*c, side);
  if (offset < countOf(*c, side)) {
    const size_t count = countOf(*c, other);
    return static_cast<int>(beginOf(*c, other) + (count == 0 ? 0 : std::min(offset, count - 1)));
  }
  return static_cast<int>(beginOf(*c, other) + countOf(*c, other) + (offset - countOf(*c, side)));
}

QColor DiffView::lineColour(Side side) { return side == Side::A ? QColor(0xFF, 0xE4, 0xE1) : QColor(0xE0, 0xF5, 0xDF); }
QColor DiffView::wordColour(Side side) { return side == Side::A ? QColor(0xF4, 0xA8, 0xA0) : QColor(0x9E, 0xDB, 0x9A); }

void DiffView::paintEvent(QPaintEvent *event) {
  if (diff_ && !diff_->changes.empty()) {
    QPainter painter(viewport());
    const QPointF offset = contentOffset();
    const int width = viewport()->width();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
      const QRectF box = blockBoundingGeometry(block).translated(offset);
      if (box.top() > event->rect().bottom()) break;
      const size_t line = static_cast<size_t>(block.blockNumber());
      const Change *c = changeAtOrBefore(*diff_, side_, line);
      if (!c || c->ignorable) continue;
      const size_t begin = beginOf(*c, side_), count = countOf(*c, side_);
      if (count == 0) {
        // The other side has lines here that this one lacks: a rule above the line after the gap.
        if (line == begin) painter.fillRect(QRectF(0, box.top(), width, 2), wordColour(side_).darker(130));
        continue;
      }
      if (line >= begin + count) continue;
      painter.fillRect(QRectF(0, box.top(), width, box.height()), lineColour(side_));
      const size_t index = line - begin;
      if (index >= c->pairs.size() || !block.layout() || block.layout()->lineCount() == 0) continue;
      const auto &words = side_ == Side::A ? c->pairs[index].a_words : c->pairs[index].b_words;
      const QTextLine text_line = block.layout()->lineAt(0);
      for (const Span &w : words) {
        const qreal x1 = text_line.cursorToX(static_cast<int>(w.begin));
        const qreal x2 = text_line.cursorToX(static_cast<int>(w.begin + w.length));
        painter.fillRect(QRectF(box.left() + x1, box.top(), std::max<qreal>(x2 - x1, 2), box.height()),
                         wordColour(side_));
      }
    }
    // A change at the very end of a side with no lines of its own there: the rule below the text.
    const Change &last = diff_->changes.back();
    if (!last.ignorable && countOf(last, side_) == 0 &&
        static_cast<int>(beginOf(last, side_)) >= document()->blockCount()) {
      const QTextBlock end = document()->lastBlock();
      const QRectF box = blockBoundingGeometry(end).translated(offset);
      painter.fillRect(QRectF(0, box.bottom() - 2, width, 2), wordColour(side_).darker(130));
    }
  }
  CodeEditor::paintEvent(event);
}

/*
 * Paints the cell as a horizontal progress bar labelled with its percentage, using the style of
 * the cell's widget or, without one, the application's style. A missing or negative value gets the
 * ordinary cell painting.
 */
#include "widgets/ProgressBarDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionProgressBar>

void ProgressBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const QVariant value = index.data(role_);
  if (!value.isValid() || value.toInt() < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = value.toInt();
  bar.text = QStringLiteral("%1%").arg(bar.progress);
  bar.textVisible = true;
  // Keeps the cell's own state, such as selection, and sets the bar to lie horizontally.
  bar.state = option.state | QStyle::State_Horizontal;
  const QWidget *widget = option.widget;
  QStyle *style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

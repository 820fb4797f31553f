#pragma once
// Paints a progress bar in a table cell whose model gives a percentage (0..100) under `role`;
// a cell with a negative one is painted as usual.

#include <QStyledItemDelegate>

class ProgressBarDelegate : public QStyledItemDelegate {
 public:
  ProgressBarDelegate(int role, QObject *parent = nullptr) : QStyledItemDelegate(parent), role_(role) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

 private:
  int role_;
};

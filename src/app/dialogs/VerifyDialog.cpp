/*
 * Shows the result of comparing the project with the module. setDifferences fills one table row
 * per difference, or hides the table and the "Показать различия" button when there are none. It
 * then sizes the dialog to match and writes the count into the summary line.
 */
#include "dialogs/VerifyDialog.h"
#include "support/HelpTopic.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

VerifyDialog::VerifyDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VerifyForm"));
  setWindowTitle(QStringLiteral("Сверить с МП"));
  summary_label_ = new QLabel(this);
  summary_label_->setObjectName(QStringLiteral("SummaryLabel"));
  diff_grid_ = new QTableWidget(0, 3, this);
  diff_grid_->setObjectName(QStringLiteral("DiffGrid"));
  diff_grid_->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Имя"), QStringLiteral("Различие")});
  diff_grid_->verticalHeader()->hide();
  diff_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  diff_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  diff_grid_->horizontalHeader()->setStretchLastSection(true);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  show_button_ = buttons->addButton(QStringLiteral("Показать различия"), QDialogButtonBox::ActionRole);
  show_button_->setObjectName(QStringLiteral("ShowDifferencesButton"));
  show_button_->setAccessibleName(show_button_->text());
  // The dialog is closed before the request is emitted, so the receiver sees it already closed.
  connect(show_button_, &QPushButton::clicked, this, [this] {
    accept();
    emit showDifferencesRequested();
  });

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(summary_label_);
  layout->addWidget(diff_grid_);
  layout->addWidget(buttons);
  kalvort::app::setHelpTopic(this, kalvort::app::guide::kDevice);
}

void VerifyDialog::setDifferences(const std::vector<kalvort::VerifyDifference> &differences) {
  // The row count is set up front, and the rows are then filled in order by a counter running
  // beside the loop.
  diff_grid_->setRowCount(static_cast<int>(differences.size()));
  int row = 0;
  for (const auto &d : differences) {
    // Numbered from 1, as the catalog list shows the same program.
    diff_grid_->setItem(row, 0, new QTableWidgetItem(d.cat_num >= 0 ? QString::number(d.cat_num + 1) : QString()));
    diff_grid_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(d.name)));
    diff_grid_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(d.what)));
    ++row;
  }
  diff_grid_->resizeColumnToContents(0);
  diff_grid_->resizeColumnToContents(1);
  diff_grid_->setVisible(!differences.empty());
  show_button_->setVisible(!differences.empty());
  // Without a table the dialog shrinks to its line and button.
  if (differences.empty())
    adjustSize();
  else
    resize(640, 360);
  // The summary line shows the number of differences, for example "Различий: 3" for three rows.
  summary_label_->setText(differences.empty()
                            ? QStringLiteral("Проект и МП совпадают.")
                            : QStringLiteral("Различий: %1").arg(differences.size()));
}

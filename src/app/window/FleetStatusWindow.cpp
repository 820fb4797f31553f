/*
 * Builds the status window: a table over a FleetStatusModel made without check boxes or write
 * columns, and a combo box that sets the poller's module. The window holds the poller's poll only
 * while it is shown; holding_ records whether it holds, so each hold gets exactly one release,
 * even when the window is destroyed while shown.
 */
#include "window/FleetStatusWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "window/FleetStatusModel.h"
#include "window/FleetStatusPoller.h"

FleetStatusWindow::FleetStatusWindow(FleetStatusPoller &poller, QWidget *parent)
    : QWidget(parent, Qt::Window), poller_(poller) {
  setObjectName(QStringLiteral("FleetStatusWindow"));
  setWindowTitle(QStringLiteral("Устройства в сети"));
  resize(760, 360);

  model_ = new FleetStatusModel(poller_, false, this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("FleetStatusTable"));
  table_->setAccessibleName(QStringLiteral("Устройства в сети"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  // Fixed widths from preferredWidth, not sized to the contents, which would measure every row at
  // every reading.
  for (int column = 0; column < model_->columnCount(); ++column)
    table_->horizontalHeader()->resizeSection(column, FleetStatusModel::preferredWidth(column));
  table_->horizontalHeader()->setStretchLastSection(true);

  auto *label = new QLabel(QStringLiteral("Модуль:"), this);
  module_ = new QComboBox(this);
  module_->setObjectName(QStringLiteral("FleetStatusModule"));
  module_->setAccessibleName(QStringLiteral("Модуль"));
  module_->addItem(QStringLiteral("СМП"), static_cast<int>(kalvort::dstSMP));
  module_->addItem(QStringLiteral("ВМП"), static_cast<int>(kalvort::dstWMP));
  label->setBuddy(module_);
  // Index 0 is СМП and 1 ВМП, in the order added; any other subtype shows as СМП.
  module_->setCurrentIndex(poller_.subtype() == kalvort::dstWMP ? 1 : 0);
  // activated fires only on the user's choice, not on setCurrentIndex, so the subtypeChanged
  // handler below setting the box does not call back into the poller.
  connect(module_, &QComboBox::activated, this, [this](int index) {
    poller_.setSubtype(static_cast<kalvort::TDevSubtype>(module_->itemData(index).toInt()));
  });
  connect(&poller_, &FleetStatusPoller::subtypeChanged, this,
          [this] { module_->setCurrentIndex(poller_.subtype() == kalvort::dstWMP ? 1 : 0); });

  empty_ = new QLabel(QStringLiteral("Список сетевых устройств пуст: добавьте их в окне «Поиск сетевого устройства»."), this);
  empty_->setObjectName(QStringLiteral("FleetStatusEmpty"));
  empty_->setWordWrap(true);
  // The hint shows only while the poller has no controllers; the table stays in the layout either
  // way.
  const auto showEmpty = [this] { empty_->setVisible(poller_.controllers().empty()); };
  connect(&poller_, &FleetStatusPoller::controllersChanged, this, showEmpty);
  showEmpty();

  auto *top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(module_);
  top->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(empty_);
  layout->addWidget(table_, 1);
}

FleetStatusWindow::~FleetStatusWindow() {
  // A window destroyed while shown still holds the poll: the hold is released here.
  if (holding_) poller_.release();
}

void FleetStatusWindow::setProject(const kalvort::TDevCatalog &programs) { model_->setProject(programs); }

void FleetStatusWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Repeated show events hold only once, as holding_ is already true.
  if (!std::exchange(holding_, true)) poller_.hold();
}

void FleetStatusWindow::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (std::exchange(holding_, false)) poller_.release();
}

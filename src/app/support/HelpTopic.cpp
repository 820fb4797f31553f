/*
 * Connects a window to one page of the user's guide: a window-wide F1 shortcut and, when the
 * window holds a button box, an added help button both open that page through
 * HelpWindow::showGuide.
 */
#include "support/HelpTopic.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QString>
#include <QWidget>

#include "dialogs/HelpWindow.h"

namespace kalvort::app {

QStringList helpTopicPages() {
  // Lists each guide constant once, in the header's order, so a test can check that every page is
  // bundled.
  return {guide::kContents, guide::kProject, guide::kEditor, guide::kToolpath, guide::kSettings, guide::kDevice,
          guide::kNetwork,  guide::kHistory, guide::kCompare, guide::kFleet,    guide::kMessages};
}

void setHelpTopic(QWidget *window, const QString &page) {
  // The shortcut is a child of the window, so it goes away with the window.
  auto *key = new QShortcut(QKeySequence::HelpContents, window);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, window, [window, page] { HelpWindow::showGuide(window, page); });
  // Only the first button box findChild returns gets the button; a window without one has just the
  // shortcut.
  if (auto *box = window->findChild<QDialogButtonBox *>()) {
    QPushButton *help = box->addButton(QDialogButtonBox::Help);
    help->setText(QStringLiteral("Справка"));
    help->setIcon(QIcon());  // the style's help image reads as a red cross beside the text
    help->setAccessibleName(QStringLiteral("Справка"));
    help->setAutoDefault(false);
    QObject::connect(box, &QDialogButtonBox::helpRequested, window,
                     [window, page] { HelpWindow::showGuide(window, page); });
  }
}

}  // namespace kalvort::app

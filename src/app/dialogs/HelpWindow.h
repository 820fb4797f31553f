#pragma once
// "Руководство пользователя": the user's guide (Markdown pages bundled with the program) in a
// window of its own, with back, forward and the contents. One help window per top-level window:
// opened from a modal dialog it belongs to that dialog, so that it takes input while the dialog is
// open, and goes with it.

#include <QWidget>

class QTextBrowser;
class QToolButton;

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // The guide's first page; every other page is linked from it.
  static QString contentsPage();

  // Shows `page` (a file name of the guide, such as "network.md") in the help window of the window
  // that holds `from`, made when there is none, and brings it forward.
  static HelpWindow *showGuide(QWidget *from, const QString &page);

  void showPage(const QString &page);
  // The page shown, a file name of the guide.
  QString currentPage() const;
  QTextBrowser *browser() const { return browser_; }

 private:
  explicit HelpWindow(QWidget *owner);

  QTextBrowser *browser_ = nullptr;
  QToolButton *back_ = nullptr;
  QToolButton *forward_ = nullptr;
  QToolButton *contents_ = nullptr;
};

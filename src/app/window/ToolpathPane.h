#pragma once
// The "Траектория" pane beside the editor: the path of the program the editor shows, drawn in the
// view the project type calls for (a mill from above, XY; a lathe from the front, Z to the right
// and X up, or down for a rear tool post), with a choice of view, "Вписать", the path's bounds and
// lengths, and the problems the reader found. A click on a move or a problem names its line; the
// moves of the editor's line are highlighted. The path follows the text after a short pause and
// is read on a worker thread of the pane's own.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "toolpath/Toolpath.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QToolButton;
class ToolpathView;
class ToolpathProblemModel;

namespace kalvort::app {
class BackgroundWorker;
}

class ToolpathPane : public QWidget {
  Q_OBJECT

 public:
  // What the pane takes from the window around it.
  struct Services {
    // The program text the editor shows (see EditorPane::programText); null when none.
    std::function<QString()> programText;
    // Whether the project's programs are for a lathe (X written as a diameter).
    std::function<bool()> lathe;
  };

  // The views offered, in the selector's order.
  enum class View { XY, XZ, YZ };

  ToolpathPane(Services services, QWidget *parent = nullptr);
  ~ToolpathPane() override;

  // "Траектория": checked while the pane shows.
  QAction *toggleAction() const { return toggle_action_; }
  void setRearToolPost(bool on);
  bool rearToolPost() const;
  void setView(View view);
  View view() const;

  // What the pane shows, for its tests: the path read last (null before any), the summary under
  // the drawing and the problems' rows; whether a text is being read.
  std::shared_ptr<const kalvort::toolpath::Path> path() const { return path_; }
  QString summary() const;
  QStringList problemRows() const;
  bool reading() const { return reading_; }
  ToolpathView &drawing() const { return *view_; }

 public slots:
  // The editor shows a new text: read it now and fit the drawing to it.
  void textShown();
  // The program text was changed: read it again after a pause, the view kept.
  void textChanged();
  // The editor's caret is on line `line` (from 0).
  void setCaretLine(int line);

 signals:
  // A move or a problem of line `line` (from 0) was clicked.
  void lineChosen(int line);
  // A text was read and its path shown.
  void pathShown();

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void read(bool fit);
  void applyProjection();
  void showSummary();

  Services services_;
  kalvort::app::BackgroundWorker *worker_;
  QAction *toggle_action_ = nullptr;
  QComboBox *view_selector_ = nullptr;
  QCheckBox *rear_tool_post_ = nullptr;
  QToolButton *fit_button_ = nullptr;
  ToolpathView *view_ = nullptr;
  QLabel *summary_ = nullptr;
  QLabel *problems_title_ = nullptr;
  QListView *problems_view_ = nullptr;
  ToolpathProblemModel *problems_ = nullptr;
  QTimer pause_;

  std::shared_ptr<const kalvort::toolpath::Path> path_;
  kalvort::toolpath::Bounds bounds_;
  kalvort::toolpath::Lengths lengths_;
  bool lathe_ = false;
  bool type_known_ = false;  // the view was chosen for the project type
  bool reading_ = false;
  bool read_again_ = false;  // the text changed while it was read
  bool fit_pending_ = false;
  bool stale_ = false;       // a text came while the pane was hidden
  unsigned shown_text_ = 0;  // texts the editor has shown; a path of an earlier one is dropped
};

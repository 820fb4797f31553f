#pragma once
// CompareWindow: the project beside another set of programs (a second project file, the module).
// A list of the programs paired by catalog number with their state, and for the selected one the
// two texts side by side, read-only, with the lines and words that differ painted and the two
// scrolled together. "Следующее отличие" / "Предыдущее отличие" (F7 / Shift+F7) go from change
// to change and on to the next program that differs; "Взять в проект" puts the other side's
// program into the project; "Не учитывать пробелы" compares without spaces and blank lines.
//
// The pairing and each program's diff run on a worker of the window's own; the window's thread
// only fills the list and hands the texts to the views, which take them in slices. A diff asked
// for while another runs cancels it, and a result that comes back after another selection is
// dropped.

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "compare/LineDiff.h"
#include "compare/ProjectCompare.h"
#include "device/DevCatalog.h"

class DiffView;
class QAction;
class QCheckBox;
class QLabel;
class QTableWidget;

namespace kalvort::app {
class BackgroundWorker;
}

// What is compared: the project's programs as they were when the comparison began, and the other
// side's (neither changes afterwards: a program taken into the project makes a new copy).
struct CompareSides {
  std::shared_ptr<const kalvort::TDevCatalog> project;
  std::shared_ptr<const kalvort::TDevCatalog> other;
  kalvort::compare::PairOptions options;
  QString other_name;  // the other side's heading: "МП" or the file's name
  QString only_other;  // the state of a program only the other side holds: "только в МП", ...
};

class CompareWindow : public QWidget {
  Q_OBJECT

 public:
  // Puts `entry` (the other side's program) into the project. Returns the project's programs as
  // they are now, or null when it could not (the project then stays as it was).
  using Take = std::function<std::shared_ptr<const kalvort::TDevCatalog>(const kalvort::TDevCatalogEntry &entry)>;

  explicit CompareWindow(Take take, QWidget *parent = nullptr);
  ~CompareWindow() override;

  // Compares afresh (the window's title and the other side's heading follow `sides`).
  void compare(CompareSides sides);

  // The pairs listed, in the list's order.
  const std::vector<kalvort::compare::ProgramPair> &pairs() const { return pairs_; }
  // The state shown for a pair.
  QString stateText(const kalvort::compare::ProgramPair &pair) const;
  // The change the views stand at in the selected program (-1: none yet), counting only the
  // changes shown (with "Не учитывать пробелы", changes of blank lines are none).
  int currentChange() const { return current_change_; }
  // Pairing, a diff or the texts' load is under way.
  bool busy() const;
  DiffView &projectView() const { return *project_view_; }
  DiffView &otherView() const { return *other_view_; }

 public slots:
  void nextDifference();
  void previousDifference();
  void takeIntoProject();

 signals:
  // The list was filled from a finished pairing.
  void paired();
  // The selected program's texts are in both views with their differences.
  void shown();

 private:
  enum class Jump { None, First, Last };
  void startPairing(int keep_cat_num);
  void fillList(int keep_cat_num);
  void showSelected();
  void textsLoaded();
  void goToChange(int index);
  // The next (step 1) or previous (step -1) program in the list that differs; -1 when none.
  int differingRow(int step) const;
  void updateCommands();
  void syncScroll(DiffView &from, DiffView &to);
  // Lets `garbage` go on the worker, after the jobs given before.
  void dispose(std::shared_ptr<const void> garbage);

  Take take_;
  std::unique_ptr<kalvort::app::BackgroundWorker> worker_;
  CompareSides sides_;
  std::vector<kalvort::compare::ProgramPair> pairs_;
  std::vector<QString> titles_;  // a title per pair
  std::shared_ptr<const kalvort::compare::LineDiff> diff_;
  std::vector<size_t> shown_changes_;  // the changes of diff_ that are differences, by index
  // The texts shown: a converted text of a million lines takes a while to free, which is done on
  // the worker when another is shown.
  std::shared_ptr<const kalvort::ProgramText> shown_a_, shown_b_;
  std::shared_ptr<std::atomic<bool>> cancel_;  // of the diff running
  unsigned generation_ = 0;                     // raised by every pairing and diff asked for
  bool pairing_ = false;
  bool diffing_ = false;
  bool loading_texts_ = false;
  bool syncing_ = false;
  int current_change_ = -1;
  Jump pending_jump_ = Jump::None;

  QTableWidget *list_ = nullptr;
  DiffView *project_view_ = nullptr;
  DiffView *other_view_ = nullptr;
  QLabel *project_heading_ = nullptr;
  QLabel *other_heading_ = nullptr;
  QLabel *status_ = nullptr;
  QAction *next_action_ = nullptr;
  QAction *previous_action_ = nullptr;
  QAction *take_action_ = nullptr;
  QCheckBox *ignore_space_ = nullptr;
};

#pragma once
// "История МП": the log of one device's module, newest first (time, command, programs, bytes,
// result), and what can be done with a copy it lists: open it as the project, write it back to the
// module, show the folder the copies are kept in. The log is read on a worker of the dialog's own;
// the window's thread only fills the table.
//
// The dialog does not run the commands itself: it hides and asks for them by signals, which reach
// the receivers through the event loop (never from inside the dialog's button handler).

#include <QDialog>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kalvort::app {
class BackgroundWorker;
}

class ModuleHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ModuleHistoryDialog(QWidget *parent = nullptr);
  ~ModuleHistoryDialog() override;

  // Reads the log of `device`'s folder under `root` off the window's thread; loaded() follows.
  void load(const std::filesystem::path &root, const std::string &device);
  // The lines shown, newest first, and whether each one's copy is still there.
  const std::vector<kalvort::history::HistoryEntry> &entries() const { return entries_; }
  // The copy of the selected line; empty when none is selected or it has no copy.
  QString selectedCopy() const;

  // Opens the folder of the copies; tests replace it so that no file manager is started.
  std::function<bool(const QUrl &)> openUrl;

  // The table's texts for the log's command and result words.
  static QString CommandText(const std::string &command);
  static QString ResultText(const std::string &result);
  // "10.12.2026 17:05:02" in local time for the log's "2026-12-10T14:05:02Z".
  static QString TimeText(const std::string &utc);

 signals:
  void loaded();
  void openAsProjectRequested(const QString &copy);
  void writeToModuleRequested(const QString &copy);

 private:
  struct Read {
    std::vector<kalvort::history::HistoryEntry> entries;
    std::vector<bool> present;
    std::string error;
  };
  void fill(Read &read);
  void updateButtons();
  // Hides the dialog, then emits `request` with the selected copy through the event loop.
  void requestWithCopy(void (ModuleHistoryDialog::*request)(const QString &));

  std::unique_ptr<kalvort::app::BackgroundWorker> worker_;
  std::filesystem::path folder_;
  std::vector<kalvort::history::HistoryEntry> entries_;
  std::vector<bool> present_;
  QLabel *summary_label_ = nullptr;
  QTableWidget *grid_ = nullptr;
  QPushButton *open_button_ = nullptr;
  QPushButton *write_button_ = nullptr;
  QPushButton *folder_button_ = nullptr;
};

#pragma once
// "История МП": the log of one device's module, newest first (time, command, programs and bytes it
// wrote or erased, result, the copy taken before it), and what can be done with a copy it lists:
// open it as the project, write it back to the module, show the folder the copies are kept in. The
// title names the device. The log is read and every cell's text made on a worker of the dialog's
// own; the window's thread only swaps the finished rows into the table's model.
//
// The dialog does not run the commands itself: it asks for them by signals, which reach the
// receivers through the event loop (never from inside the dialog's button handler). Opening a copy
// hides the dialog first; writing one back leaves it up for the question, whose receiver hides it
// once the write goes ahead.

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
class QTableView;
class UserDialogs;

namespace kalvort::app {
class BackgroundWorker;
}

class ModuleHistoryModel;

class ModuleHistoryDialog : public QDialog {
  Q_OBJECT
 public:
  ModuleHistoryDialog(UserDialogs &dialogs, QWidget *parent = nullptr);
  ~ModuleHistoryDialog() override;

  // Reads the log of `device`'s folder under `root` off the window's thread; loaded() follows.
  // `deviceName` names the device in the title ("СМП на программаторе USB").
  void load(const std::filesystem::path &root, const std::string &device, const QString &deviceName);
  // The lines shown, newest first.
  const std::vector<kalvort::history::HistoryEntry> &entries() const { return entries_; }
  // The copy of the selected line; empty when none is selected or it has no copy.
  QString selectedCopy() const;

  // Opens the folder of the copies; false when nothing opened it. Tests replace it so that no file
  // manager is started.
  std::function<bool(const QUrl &)> openUrl;

  // The table's texts for the log's command and result words.
  static QString CommandText(const std::string &command);
  static QString ResultText(const std::string &result);
  // "10.12.2026 17:05:02" in local time for the log's "2026-12-10T14:05:02Z".
  static QString TimeText(const std::string &utc);
  // The copy's column: "2 программы, 1000 байт", "образ, 540672 байт", "удалена" or "нет".
  static QString CopyText(const kalvort::history::HistoryEntry &entry, bool present);

 signals:
  void loaded();
  void openAsProjectRequested(const QString &copy);
  // The selected line, whose copy is to be written back.
  void writeToModuleRequested(const kalvort::history::HistoryEntry &entry);

 private:
  struct Read;
  void fill(Read &read);
  void updateButtons();
  int selectedRow() const;
  void showFolder();

  UserDialogs &dialogs_;
  std::unique_ptr<kalvort::app::BackgroundWorker> worker_;
  std::filesystem::path folder_;
  std::vector<kalvort::history::HistoryEntry> entries_;
  std::vector<bool> present_;
  ModuleHistoryModel *model_ = nullptr;
  QLabel *summary_label_ = nullptr;
  QTableView *grid_ = nullptr;
  QPushButton *open_button_ = nullptr;
  QPushButton *write_button_ = nullptr;
  QPushButton *folder_button_ = nullptr;
};

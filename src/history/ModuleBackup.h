#pragma once
// The copy of a module taken before a command that overwrites it (a project or image write, an
// erase, a test), and the log line every such command leaves. Both front ends use it the same
// way, on the thread that runs the command's chain:
//
//   ModuleHistory history(target, settings.history);
//   BackupResult copy = history.TakeCopy(device, transfer, read_options, "write-project", callbacks, cancel);
//   if (copy.outcome == BackupOutcome::Failed) -> ask / refuse, the module untouched
//   TransferResult r = transfer.RunWriteProject(project);
//   history.Record(command, &copy, file, &written, ResultWord(r.status), module, error);
//
// The copy reads the module's catalog as a project read does, and gives the device its own catalog
// back afterwards, so the command runs as it would without a copy; when it reads, the programs it
// lists (binaries as held, control-sum errors and all) are stored as a project file; when it does
// not read, the whole image is stored, unless it is blank; a module whose catalog is empty needs
// no copy.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "device/DeviceClass.h"
#include "history/HistoryStore.h"
#include "project/Options.h"
#include "project/Settings.h"
#include "workflow/DeviceTarget.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::history {

enum class BackupOutcome {
  Done,       // the copy is saved in `file`
  NotNeeded,  // the module is blank, or copies are turned off
  Failed,     // no copy: the module cannot be read or the copy cannot be saved (`cause`)
  Cancelled,  // cancelled while the copy was taken; the command must not start
};

struct BackupResult {
  BackupOutcome outcome = BackupOutcome::NotNeeded;
  // Failed: why, in the user's words (UTF-8, one line).
  std::string cause;
  // The module's read. OpenFailed or NoModule: the device was not reached, and the command would
  // fail the same way: show this result as the command's own.
  TransferResult read;
  std::filesystem::path file;  // Done: the copy
  std::string module;          // the module as the status line names it, when it was reached
  int programs = 0;            // programs in the copy (0 for an image)
  int64_t bytes = 0;           // bytes of its programs, or of the image
  int64_t file_size = 0;       // Done: the copy's file as saved, and its SHA-256 (hex)
  std::string sha256;
};

// What a command writes to the module, for its log line: the programs of a project and their
// bytes, or an image's bytes. An erase or a test logs what the module held (its copy).
struct CommandExtent {
  int programs = 0;
  int64_t bytes = 0;
};
// The programs of a catalog laid out for a write and their bytes.
CommandExtent ExtentOf(const TDevCatalog &programs);

// The headline of a failed copy; the cause follows it.
inline constexpr char kBackupFailed[] = "Не удалось сохранить резервную копию МП.";
// The status text of the copy step.
inline constexpr char kBackupStatus[] = "Резервная копия МП…";

struct BackupCallbacks {
  std::function<void(int position)> progress;  // the device's worker thread, 0..100 of a step
  std::function<void(const std::string &text)> status;  // the caller's thread, kBackupStatus and the step
};

// Removes the copy of `copy` (a command refused before it changed the module needs none) and
// marks it NotNeeded.
void DropCopy(BackupResult &copy);
// The log's word for a command's outcome.
const char *ResultWord(TransferStatus status);
// The module as the status line names it ("СМП-2000"), from the state the device read last; the
// device is not asked again.
std::string ModuleName(const TDeviceClass &device, TDeviceType kind);

class ModuleHistory {
 public:
  ModuleHistory(const workflow::DeviceTarget &target, const HistorySettings &settings,
                std::filesystem::path root = HistoryRoot());

  const HistoryStore &Store() const { return store_; }
  // Copies turned off in the settings (backup=0).
  bool Enabled() const { return settings_.backup; }

  // Takes the copy before `command` through `transfer` (whose callbacks are put back when it
  // returns). `read_options`: how a project read would read this module. `cancel` is looked at
  // between the steps; a step in flight is cancelled with transfer.Cancel().
  BackupResult TakeCopy(TDeviceClass &device, ProjectTransfer &transfer, const Options &read_options,
                        const std::string &command, const BackupCallbacks &callbacks,
                        const std::atomic<bool> &cancel);

  // Logs one command run on this module and removes the copies beyond the limits. `copy` null:
  // none was tried (--no-backup). `file`: the file the command wrote or read, empty when none.
  // `written`: what the command writes; null for an erase or a test (what the copy holds).
  bool Record(const std::string &command, const BackupResult *copy, const std::string &file,
              const CommandExtent *written, const char *result, const std::string &module, std::string &error);

  // Tests fix the clock.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  HistorySettings settings_;
  HistoryStore store_;
  std::function<std::time_t()> clock_;
};

}  // namespace kalvort::history

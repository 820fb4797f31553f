#pragma once
// A command that overwrites the module (write the project or an image, erase, test, restore a
// copy), run as one chain on the thread that owns the device: the copy of the module first
// (ModuleHistory), then the command, then the line of the module's log. A copy that fails asks
// whether to go on without one; unless the answer is yes the module is left as it was. The desktop
// program runs it on its device worker, the many-controller commands on each controller's thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "history/HistoryStore.h"
#include "project/Options.h"
#include "project/Settings.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::workflow {
class DeviceSession;
}

namespace kalvort::history {

struct CommandExtent;

struct ModuleOverwrite {
  // The device the command runs on; it outlives the chain (the controller lets it go only once
  // the worker's jobs have returned).
  workflow::DeviceSession *session = nullptr;
  HistorySettings settings;
  std::filesystem::path root = HistoryRoot();  // where the copies and the log go
  // How a project read would read this module (the copy keeps its processing).
  Options read_options;
  std::string command;  // the log's word: "write-project", "erase-full", "restore", ...
  std::string file;     // the file the command writes to the module, empty when none
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Worker's thread: asks whether to run the command without a copy (the copy's cause given).
  // Unset: the command does not run.
  std::function<bool(const std::string &cause)> go_on_without_copy;

  // Worker's thread. Runs `run` on `transfer` between the copy and the log line. A copy refused
  // by the user ends with Refused and no message: nothing to show, the module untouched; without
  // anyone to ask, Refused with the copy's failure as its message. `written`: what the command
  // writes, for the log line (null for an erase or a test).
  TransferResult Run(ProjectTransfer &transfer, const std::function<TransferResult(ProjectTransfer &)> &run,
                     const CommandExtent *written = nullptr) const;
};

}  // namespace kalvort::history

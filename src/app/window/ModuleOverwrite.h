#pragma once
// A window command that overwrites the module (write the project or an image, erase, test,
// restore a copy), run on the device controller's worker as one chain: the copy of the module
// first (history::ModuleHistory, as kalvort-cli takes it), then the command, then the line of the
// module's log. A copy that fails asks whether to go on without one; unless the answer is yes the
// module is left as it was.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "project/Options.h"
#include "project/Settings.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::workflow {
class DeviceSession;
}

struct ModuleOverwrite {
  // The device the command runs on; it outlives the chain (the controller lets it go only once
  // the worker's jobs have returned).
  kalvort::workflow::DeviceSession *session = nullptr;
  kalvort::HistorySettings settings;
  // How a project read would read this module (the copy keeps its processing).
  kalvort::Options read_options;
  std::string command;  // the log's word: "write-project", "erase-full", "restore", ...
  std::string file;     // the file the command writes to the module, empty when none
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Worker's thread: asks whether to run the command without a copy (the copy's cause given).
  std::function<bool(const std::string &cause)> go_on_without_copy;

  // Worker's thread. Runs `run` on `transfer` between the copy and the log line. A copy refused
  // by the user ends with Refused and no message: nothing to show, the module untouched.
  kalvort::TransferResult Run(kalvort::ProjectTransfer &transfer,
                              const std::function<kalvort::TransferResult(kalvort::ProjectTransfer &)> &run) const;
};

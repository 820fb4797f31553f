#pragma once
// kalvort-cli device on several controllers at once: status, write-project, verify, read-project
// and read-image run through a FleetRun; one line per controller as it finishes, then the summary.

#include <string>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "project/Options.h"
#include "project/Project.h"
#include "workflow/DeviceTarget.h"

namespace kalvort::cli {

inline constexpr int kDefaultJobs = 16;
inline constexpr int kMaxJobs = 256;

struct FleetCommandOptions {
  std::vector<workflow::DeviceTarget> targets;
  int jobs = kDefaultJobs;
  fleet::ControllerSettings settings;
  Options read_options;  // how read-project reads a module
};

// The commands that run on several controllers.
bool FleetCommand(const std::string &command);

// Runs `command` on every controller. `project` is the opened and converted project of
// write-project and verify (left alone for the others); `file` the command's file. Ctrl+C and
// termination requests cancel every controller's chain. Exit 0 when every controller succeeded.
int runFleetCommand(const std::string &command, const std::string &file, const Project &project,
                    const FleetCommandOptions &options);

}  // namespace kalvort::cli

#include "cli/FleetCommand.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/CancelOnSignal.h"
#include "cli/CliCommand.h"
#include "base/RussianCount.h"
#include "fleet/ControllerList.h"
#include "fleet/FleetRun.h"

namespace kalvort::cli {
namespace {

// "127.0.0.5 СМП: записано 20 программ, 2.1 с"
std::string FinishedLine(const workflow::DeviceTarget &target, const fleet::ControllerOutcome &outcome) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", outcome.seconds);
  std::string line = fleet::ControllerLabel(target) + (target.subtype == dstWMP ? " ВМП: " : " СМП: ") + outcome.text;
  if (outcome.incomplete && outcome.text.find(kIncompleteModule) == std::string::npos)
    line += " " + std::string(kIncompleteModule);
  // The time follows the outcome's last sentence without its full stop.
  if (line.ends_with('.')) line.pop_back();
  return line + ", " + seconds + " с";
}

}  // namespace

bool FleetCommand(const std::string &command) {
  return command == "status" || command == "write-project" || command == "verify" || command == "read-project" ||
         command == "read-image";
}

int runFleetCommand(const std::string &command, const std::string &file, const Project &project,
                    const FleetCommandOptions &options) {
  fleet::FleetRun run(options.targets, options.jobs);
  // Fewer at a time than asked for: the limit of open files leaves no more sockets.
  const size_t asked = std::min(options.targets.size(), static_cast<size_t>(std::max(options.jobs, 1)));
  if (static_cast<size_t>(run.Jobs()) < asked) {
    long long limit = -1;
    fleet::JobsWithinDescriptorLimit(run.Jobs(), &limit);
    // After "не более" the noun stands in the genitive: 1, 21 устройства; otherwise устройств.
    const char *noun = RussianCountForm(run.Jobs()) == 0 ? "устройства" : "устройств";
    std::cerr << "kalvort-cli: Одновременно не более " << run.Jobs() << " " << noun
              << ": предел открытых файлов (ulimit -n) " << limit << ".\n";
  }
  const fleet::ControllerSettings &settings = options.settings;
  fleet::FleetRun::Job job;
  if (command == "write-project")
    job = [&](fleet::ControllerRun &c) { return fleet::WriteProjectOn(c, project, settings, file); };
  else if (command == "verify")
    job = [&](fleet::ControllerRun &c) { return fleet::VerifyOn(c, project, settings); };
  else if (command == "read-project")
    job = [&](fleet::ControllerRun &c) { return fleet::ReadProjectOn(c, options.read_options, settings, file); };
  else if (command == "read-image")
    job = [&](fleet::ControllerRun &c) { return fleet::ReadImageOn(c, settings, file); };
  else
    job = [&](fleet::ControllerRun &c) { return fleet::StatusOn(c, settings); };

  fleet::FleetCallbacks callbacks;
  // The run calls `finished` one controller at a time: each line goes out whole, as it finishes.
  callbacks.finished = [&run](size_t index, const fleet::ControllerOutcome &outcome) {
    std::cout << FinishedLine(run.Targets()[index], outcome) << std::endl;
  };
  std::vector<fleet::ControllerOutcome> outcomes;
  {
    CancelOnSignal cancel([&run] { run.Cancel(); });
    outcomes = run.Run(job, callbacks);
  }
  std::cout << fleet::SummaryText(outcomes) << std::endl;
  for (const auto &outcome : outcomes)
    if (!outcome.ok) return kExitFailed;
  return kExitOk;
}

}  // namespace kalvort::cli

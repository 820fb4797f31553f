#pragma once
// The commands one controller of a FleetRun runs: each makes the controller's own device object,
// runs its chain with the run's cancel and progress, and ends with the controller's outcome in
// one line (the file a read wrote in its `file`). The project write keeps the module's history as
// a single write does: the copy of the module before it, the log line after it; a copy that fails
// leaves the module untouched (nobody is asked when many controllers are written at once).

#include <filesystem>
#include <string>

#include "fleet/FleetRun.h"
#include "history/HistoryStore.h"
#include "project/Project.h"
#include "project/Settings.h"
#include "workflow/DeviceSession.h"
#include "workflow/DeviceStatus.h"

namespace kalvort::fleet {

struct ControllerSettings {
  int timeout_factor = 3;  // 1..5
  HistorySettings history;
  bool backup = true;      // take the module's copy before a write (when the history's backup is on)
  std::filesystem::path history_root = history::HistoryRoot();
};

// Writes `project` to the controller's module. The project must have been converted for writing
// (ProjectTransfer::ConvertForWrite) and be left alone while the run lasts: each controller writes
// a catalog of its own that shares the project's binaries. `file` names the project in the log.
ControllerOutcome WriteProjectOn(ControllerRun &run, const Project &project, const ControllerSettings &settings,
                                 const std::string &file);

// Compares `project` (opened and converted as for WriteProjectOn) with the controller's module:
// "Проект и МП совпадают" or the number of differences and the first of them.
ControllerOutcome VerifyOn(ControllerRun &run, const Project &project, const ControllerSettings &settings);

// Reads the controller's project into FileNameFor(file, target), read with `options` (a networked
// controller's projects are processed 2С42 programs). Programs read with a control-sum error are
// saved too, marked, and the controller's outcome is then a failure that names them.
ControllerOutcome ReadProjectOn(ControllerRun &run, const Options &options, const ControllerSettings &settings,
                                const std::string &file);

// Reads the controller's module image into FileNameFor(file, target), saved only when the read
// completed.
ControllerOutcome ReadImageOn(ControllerRun &run, const ControllerSettings &settings, const std::string &file);

// One status reading: "Модуль Урвелл. v 2.1.0, СМП-2000"; fails when the controller does not
// answer, another station holds the module or no module is in it.
ControllerOutcome StatusOn(ControllerRun &run, const ControllerSettings &settings);

// One status reading of a controller through its session: the snapshot and the status line's words.
struct ControllerStatus {
  workflow::DeviceSnapshot snapshot;
  workflow::StatusTexts texts;
  // The module answers and is free: commands may run.
  bool ready() const { return texts.connected; }
};
ControllerStatus ReadStatus(workflow::DeviceSession &session);

// A project read into a file, shared by the single-controller command and ReadProjectOn: the
// project is read with `options` (the control-type rule of `device` applied) and saved through
// the project file writer.
struct ProjectFileRead {
  TransferResult read;  // the read's outcome
  bool saved = false;   // read completely and saved: `text` is "Проект прочитан из МП: N программ."
  // Once the read brought programs: the saved line, the save's failure or the programs with a
  // control-sum error (the file is saved with them, marked; `saved` stays false). Empty when the
  // read itself failed.
  std::string text;
};
ProjectFileRead ReadProjectToFile(ProjectTransfer &transfer, TDeviceType device, const Options &options,
                                  const std::string &file);

// A catalog entry in messages: "3 (ВАЛ)", the number the program list shows (the slot from 1)
// and the name.
std::string EntryText(const TDevCatalogEntry &entry);
// One difference of a verify: "слот каталога 3 (ВАЛ): размер: проект 120, МП 118".
std::string DifferenceText(const VerifyDifference &difference);

// The message a finished command shows for its result: the chain's own message, or for an open
// that failed without one the device's words, or for another failure without one its title and
// error code. Empty for a completed chain without a message.
std::string ResultMessage(const TransferResult &result, TDeviceType device);
// The same in one line (the message's lines joined).
std::string ResultText(const TransferResult &result, TDeviceType device);

// "записана 1 программа", "записаны 3 программы", "записано 20 программ" (the verb's forms in
// `verb`: singular, few, many).
std::string CountedPrograms(int count, const char *const (&verb)[3]);
inline constexpr const char *kWrittenVerb[3] = {"записана", "записаны", "записано"};
inline constexpr const char *kReadVerb[3] = {"прочитана", "прочитаны", "прочитано"};

}  // namespace kalvort::fleet

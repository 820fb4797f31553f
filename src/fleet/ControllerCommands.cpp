/*
 * Runs one controller's command and reduces it to a one-line ControllerOutcome. OnController makes
 * a device session for the run's target and a ProjectTransfer on its device, and routes the
 * chain's status and progress to the run. It also attaches the transfer to the run's cancel while
 * the command's body runs. The project write goes through a history ModuleOverwrite; project and
 * image reads save to a file named for the target; verify and status build their outcome from
 * their own reports. ResultMessage, ResultText and CountedPrograms make the message words that
 * other commands share.
 */
#include "fleet/ControllerCommands.h"

#include <memory>
#include <sstream>

#include "base/CodePage.h"
#include "base/RussianCount.h"
#include "base/SafeSave.h"
#include "fleet/ControllerList.h"
#include "history/ModuleBackup.h"
#include "history/ModuleOverwrite.h"
#include "workflow/CatalogListing.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::fleet {
namespace {

// The outcome of a finished chain on the controller, `done` the line of one that completed.
ControllerOutcome OutcomeOf(const TransferResult &result, TDeviceType device, const std::string &done) {
  ControllerOutcome outcome;
  outcome.ok = result.ok();
  outcome.status = result.status;
  // A completed chain shows `done`, which may be empty; a failed one shows its message flattened
  // to one line.
  outcome.text = result.ok() ? done : ResultText(result, device);
  // Set from the message text alone, whether or not the chain completed.
  outcome.incomplete = result.message.find(kIncompleteModule) != std::string::npos;
  return outcome;
}

// A session that could not be made counts as a failed open, and its error text is shown as it
// came.
ControllerOutcome SessionFailed(const std::string &error) {
  ControllerOutcome outcome;
  outcome.status = TransferStatus::OpenFailed;
  outcome.text = error;
  return outcome;
}

// Progress of a whole write: the bytes of all programs moved so far.
void ReportOverall(ControllerRun &run, const TransferProgress &progress) {
  // Integer percent, e.g. 150 of 600 bytes gives 25; with no total bytes nothing is reported,
  // which also avoids dividing by zero.
  if (progress.total_bytes > 0) run.Progress(static_cast<int>(progress.done_bytes * 100 / progress.total_bytes));
}

// Runs `body` on the controller's own device object and chain: the session made for the target,
// the chain's status and progress passed to the run, the chain attached to the run's cancel while
// `body` runs. `per_step`: the progress of the running step (an image) rather than of the programs.
template <typename Body>
ControllerOutcome OnController(ControllerRun &run, const ControllerSettings &settings, bool per_step, Body body) {
  std::string error;
  // A null session means Create failed and left its reason in `error`.
  auto session = workflow::DeviceSession::Create(run.Target(), settings.timeout_factor, error);
  if (!session) return SessionFailed(error);
  ProjectTransfer transfer(session->Device());
  TransferCallbacks callbacks;
  callbacks.status = [&run](const std::string &text) { run.Status(text); };
  // Exactly one of the two callbacks is set, so the run's bar follows either the running step or
  // the whole write, never both.
  if (per_step) callbacks.progress = [&run](int position) { run.Progress(position); };
  else callbacks.overall = [&run](const TransferProgress &progress) { ReportOverall(run, progress); };
  transfer.SetCallbacks(std::move(callbacks));
  run.Attach(&transfer);
  ControllerOutcome outcome = body(*session, transfer);
  // Detached before `transfer` goes out of scope, so a later cancel of the run cannot reach the
  // destroyed chain.
  run.Attach(nullptr);
  // Only a success forces the bar to 100; a failure leaves it where the chain stopped.
  if (outcome.ok) run.Progress(100);
  return outcome;
}

// Only trailing spaces are removed; leading ones stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string CountedPrograms(int count, const char *const (&verb)[3]) {
  // `form` indexes both the verb and the noun forms, e.g. 3 with kWrittenVerb gives "записаны 3
  // программы".
  const int form = RussianCountForm(count);
  static const char *const nouns[3] = {"программа", "программы", "программ"};
  return std::string(verb[form]) + " " + std::to_string(count) + " " + nouns[form];
}

std::string ResultMessage(const TransferResult &result, TDeviceType device) {
  std::string text = result.message;
  // An open failure without a message of its own gets the device-specific open text.
  if (text.empty() && result.status == TransferStatus::OpenFailed) text = workflow::OpenFailureText(result.error, device);
  if (text.empty() && !result.ok()) {
    // Other failures without a message get a generic line, with the title in front when there is
    // one and the numeric error code when it is not deOK; a completed chain without a message
    // stays empty.
    text = result.title.empty() ? "Операция завершена с ошибкой" : result.title + ": операция завершена с ошибкой";
    if (result.error != deOK) text += " (код ошибки " + std::to_string(static_cast<int>(result.error)) + ")";
  }
  return text;
}

std::string ResultText(const TransferResult &result, TDeviceType device) {
  std::string text = ResultMessage(result, device);
  // Each newline becomes one space, so the message keeps its length.
  for (char &c : text)
    if (c == '\n') c = ' ';
  return text;
}

ControllerOutcome WriteProjectOn(ControllerRun &run, const Project &project, const ControllerSettings &settings,
                                 const std::string &file) {
  return OnController(run, settings, false, [&](workflow::DeviceSession &session, ProjectTransfer &transfer) {
    // Each controller gets a catalog of its own, copied from the shared project, so runs on
    // several controllers never write to the same catalog.
    Project mine;
    mine.Options() = project.Options();
    mine.Programs().CopyCatalogFrom(project.Programs());

    history::ModuleOverwrite overwrite;
    overwrite.session = &session;
    overwrite.settings = settings.history;
    // The copy before the write is taken only when both the history setting and the command's
    // setting ask for it.
    overwrite.settings.backup = settings.history.backup && settings.backup;
    overwrite.root = settings.history_root;
    overwrite.read_options = project.Options();
    overwrite.command = "write-project";
    overwrite.file = file;
    // The run's flag outlives this call: the pointer is shared without an owner.
    overwrite.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &run.CancelFlag());
    // The extent is taken from the catalog about to be written, before the chain runs.
    const history::CommandExtent written = history::ExtentOf(mine.Programs());
    const TransferResult result =
        overwrite.Run(transfer, [&mine](ProjectTransfer &chain) { return chain.RunWriteProject(mine); }, &written);
    // The done line counts the programs the chain reports as written.
    return OutcomeOf(result, session.ProjectDeviceType(), CountedPrograms(result.programs, kWrittenVerb));
  });
}

ControllerOutcome VerifyOn(ControllerRun &run, const Project &project, const ControllerSettings &settings) {
  return OnController(run, settings, false, [&](workflow::DeviceSession &session, ProjectTransfer &transfer) {
    const VerifyReport report = transfer.RunVerify(project);
    // A read with control-sum errors still brought programs to compare; any other failed read ends
    // with the read's own outcome.
    if (!report.read.ok() && report.read.status != TransferStatus::ChecksumErrors)
      return OutcomeOf(report.read, session.ProjectDeviceType(), "");
    ControllerOutcome outcome;
    outcome.ok = report.match();
    if (outcome.ok) {
      outcome.text = "Проект и МП совпадают";
    } else {
      outcome.status = TransferStatus::Failed;
      outcome.text = "Проект и МП различаются";
      // With differences the text names their count and the first; a mismatch without any listed
      // difference falls back to the read's message.
      if (!report.differences.empty())
        outcome.text += " (" + std::to_string(report.differences.size()) + "), " +
                        DifferenceText(report.differences.front());
      else outcome.text += ": " + ResultText(report.read, session.ProjectDeviceType());
    }
    return outcome;
  });
}

ControllerOutcome ReadProjectOn(ControllerRun &run, const Options &options, const ControllerSettings &settings,
                                const std::string &file) {
  // The per-target name is fixed before the session exists and is captured by reference in the
  // body.
  const std::string target_file = FileNameFor(file, run.Target());
  return OnController(run, settings, false, [&](workflow::DeviceSession &session, ProjectTransfer &transfer) {
    const ProjectFileRead r = ReadProjectToFile(transfer, session.ProjectDeviceType(), options, target_file);
    // An empty text means the read itself failed, so the read's outcome is returned.
    if (r.text.empty()) return OutcomeOf(r.read, session.ProjectDeviceType(), "");
    ControllerOutcome outcome;
    outcome.ok = r.saved;
    outcome.status = r.saved ? TransferStatus::Ok : TransferStatus::Failed;
    outcome.text = r.saved ? CountedPrograms(r.read.programs, kReadVerb) + ", " + target_file : r.text;
    if (r.saved) outcome.file = target_file;
    return outcome;
  });
}

ControllerOutcome ReadImageOn(ControllerRun &run, const ControllerSettings &settings, const std::string &file) {
  const std::string target_file = FileNameFor(file, run.Target());
  return OnController(run, settings, true, [&](workflow::DeviceSession &session, ProjectTransfer &transfer) {
    // The image is collected in memory: a failed or cancelled read leaves an existing file alone.
    std::stringstream image(std::ios::in | std::ios::out | std::ios::binary);
    const TransferResult result = transfer.RunReadImage(image);
    if (!result.ok()) return OutcomeOf(result, session.ProjectDeviceType(), "");
    ControllerOutcome outcome;
    std::string reason;
    // Only a completed read reaches this point; a failed save reports the writer's reason and
    // leaves `outcome.ok` unset.
    if (!SafeSaveFile(target_file, image.str(), &reason)) {
      outcome.status = TransferStatus::Failed;
      outcome.text = "Ошибка сохранения файла! " + target_file + " (" + reason + ")";
      return outcome;
    }
    outcome.ok = true;
    outcome.text = "образ прочитан, " + std::to_string(result.bytes) + " байт, " + target_file;
    outcome.file = target_file;
    return outcome;
  });
}

ControllerOutcome StatusOn(ControllerRun &run, const ControllerSettings &settings) {
  return OnController(run, settings, false, [&](workflow::DeviceSession &session, ProjectTransfer &) {
    const ControllerStatus status = ReadStatus(session);
    ControllerOutcome outcome;
    const std::string module = Trimmed(status.texts.module);
    // Success needs a ready controller and a module name that is not blank after trimming;
    // otherwise the status is a failed open.
    outcome.ok = status.ready() && !module.empty();
    outcome.status = outcome.ok ? TransferStatus::Ok : TransferStatus::OpenFailed;
    outcome.text = status.texts.device;
    // A ready controller without a module name shows the no-module word.
    if (status.ready()) outcome.text += ", " + (module.empty() ? std::string(workflow::kNoModule) : module);
    return outcome;
  });
}

ControllerStatus ReadStatus(workflow::DeviceSession &session) {
  ControllerStatus status;
  status.snapshot = session.Poll();
  status.texts = workflow::StatusTextsFor(status.snapshot);
  return status;
}

ProjectFileRead ReadProjectToFile(ProjectTransfer &transfer, TDeviceType device, const Options &options,
                                  const std::string &file) {
  ProjectOptions saved;
  saved.DeviceType = device;
  saved.processing = options.processing;
  // The project saved takes the type the read used.
  workflow::ApplyControlTypeRule(device, saved.processing.enabled, saved.processing.project_type);
  Project project;
  project.Options() = options;
  project.Options().processing = saved.processing;
  ProjectFileRead r;
  r.read = transfer.RunReadProject(project);
  // Any other status returns with `text` empty, which callers take as a failed read.
  if (r.read.status != TransferStatus::Ok && r.read.status != TransferStatus::ChecksumErrors) return r;
  // Programs with a control-sum error are kept as read, marked, as the desktop program keeps them.
  const TDevCatalog &programs = project.Programs();
  std::string detail;
  // The file is saved even when programs have control-sum errors, so those programs are kept.
  if (SaveProjectFile(file, &programs, saved, &detail) != ProjectError::None) {
    r.text = "Ошибка сохранения файла! " + file + (detail.empty() ? "" : " (" + detail + ")");
    return r;
  }
  if (r.read.status == TransferStatus::ChecksumErrors) {
    r.text = "Проект прочитан с ошибками контрольной суммы:";
    // Every entry with a control-sum error is named in the text, and `saved` stays false.
    for (int i : r.read.cs_error_entries) r.text += " " + EntryText(programs.Catalog(i));
    return r;
  }
  r.saved = true;
  r.text = "Проект прочитан из МП: " + std::to_string(programs.CatalogCount()) + " программ.";
  return r;
}

std::string EntryText(const TDevCatalogEntry &entry) {
  // The list number, then the entry's code converted from its byte form to UTF-8.
  return std::to_string(ListNumber(entry)) + " (" + toUtf8(ByteArrayToString(entry.code, kCatalogCodeSize)) + ")";
}

std::string DifferenceText(const VerifyDifference &difference) {
  std::string text = "слот каталога " + std::to_string(difference.cat_num);
  if (!difference.name.empty()) text += " (" + difference.name + ")";
  return text + ": " + difference.what;
}

}  // namespace kalvort::fleet

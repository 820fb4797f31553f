#include "fleet/ControllerCommands.h"

#include <memory>

#include "history/ModuleOverwrite.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::fleet {
namespace {

// The outcome of a finished chain on the controller, `done` the line of one that completed.
ControllerOutcome OutcomeOf(const TransferResult &result, TDeviceType device, const std::string &done) {
  ControllerOutcome outcome;
  outcome.ok = result.ok();
  outcome.status = result.status;
  outcome.text = result.ok() ? done : ResultText(result, device);
  outcome.incomplete = result.message.find(kIncompleteModule) != std::string::npos;
  return outcome;
}

ControllerOutcome SessionFailed(const std::string &error) {
  ControllerOutcome outcome;
  outcome.status = TransferStatus::OpenFailed;
  outcome.text = error;
  return outcome;
}

// Progress of a whole write: the bytes of all programs moved so far.
void ReportOverall(ControllerRun &run, const TransferProgress &progress) {
  if (progress.total_bytes > 0) run.Progress(static_cast<int>(progress.done_bytes * 100 / progress.total_bytes));
}

}  // namespace

std::string CountedPrograms(int count, const char *const (&verb)[3]) {
  const int last = count % 10, last_two = count % 100;
  int form = 2;
  if (last == 1 && last_two != 11) form = 0;
  else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) form = 1;
  static const char *const nouns[3] = {"программа", "программы", "программ"};
  return std::string(verb[form]) + " " + std::to_string(count) + " " + nouns[form];
}

std::string ResultText(const TransferResult &result, TDeviceType device) {
  std::string text = result.message;
  if (text.empty() && result.status == TransferStatus::OpenFailed) text = workflow::OpenFailureText(result.error, device);
  if (text.empty() && !result.ok()) {
    text = result.title.empty() ? "Операция завершена с ошибкой" : result.title + ": операция завершена с ошибкой";
    if (result.error != deOK) text += " (код ошибки " + std::to_string(static_cast<int>(result.error)) + ")";
  }
  for (char &c : text)
    if (c == '\n') c = ' ';
  return text;
}

ControllerOutcome WriteProjectOn(ControllerRun &run, const Project &project, const ControllerSettings &settings,
                                 const std::string &file) {
  std::string error;
  auto session = workflow::DeviceSession::Create(run.Target(), settings.timeout_factor, error);
  if (!session) return SessionFailed(error);

  Project mine;
  mine.Options() = project.Options();
  mine.Programs().CopyCatalogFrom(project.Programs());

  ProjectTransfer transfer(session->Device());
  TransferCallbacks callbacks;
  callbacks.status = [&run](const std::string &text) { run.Status(text); };
  callbacks.overall = [&run](const TransferProgress &progress) { ReportOverall(run, progress); };
  transfer.SetCallbacks(std::move(callbacks));

  history::ModuleOverwrite overwrite;
  overwrite.session = session.get();
  overwrite.settings = settings.history;
  overwrite.settings.backup = settings.history.backup && settings.backup;
  overwrite.root = settings.history_root;
  overwrite.read_options = project.Options();
  overwrite.command = "write-project";
  overwrite.file = file;
  // The run's flag outlives this call: the pointer is shared without an owner.
  overwrite.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &run.CancelFlag());

  run.Attach(&transfer);
  const TransferResult result =
      overwrite.Run(transfer, [&mine](ProjectTransfer &chain) { return chain.RunWriteProject(mine); });
  run.Attach(nullptr);
  if (result.ok()) run.Progress(100);
  return OutcomeOf(result, session->ProjectDeviceType(), CountedPrograms(result.programs, kWrittenVerb));
}

ControllerStatus ReadStatus(workflow::DeviceSession &session) {
  ControllerStatus status;
  status.snapshot = session.Poll();
  status.texts = workflow::StatusTextsFor(status.snapshot);
  return status;
}

}  // namespace kalvort::fleet

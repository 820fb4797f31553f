/*
 * Runs one overwriting command in three steps on the worker's thread: a copy of the module when
 * history is enabled, then the caller's `run` on the same transfer, then one log line. A cancel or
 * a refused copy stops before `run`, so the module is never written.
 */
#include "window/ModuleOverwrite.h"

#include "base/Log.h"
#include "history/ModuleBackup.h"
#include "workflow/DeviceSession.h"

using kalvort::TransferResult;
using kalvort::TransferStatus;
namespace history = kalvort::history;

namespace {

// The result of a copy that was cancelled: status Cancelled, with the same title and message any
// cancelled command shows.
TransferResult cancelled() {
  TransferResult r;
  r.status = TransferStatus::Cancelled;
  r.title = "Отмена";
  r.message = "Текущее действие отменено";
  return r;
}

}  // namespace

TransferResult ModuleOverwrite::Run(kalvort::ProjectTransfer &transfer,
                                    const std::function<TransferResult(kalvort::ProjectTransfer &)> &run) const {
  // `log` passes the copy only when one was tried. A failing Record adds a warning to the log but
  // leaves the returned result unchanged.
  history::ModuleHistory module_history(session->Target(), settings);
  history::BackupResult copy;
  const bool tried = module_history.Enabled();
  const auto log = [&](const char *result) {
    std::string error;
    const std::string module = history::ModuleName(session->Device(), session->ProjectDeviceType());
    if (!module_history.Record(command, tried ? &copy : nullptr, file, result, module, error))
      kalvort::LogMessage(kalvort::LogLevel::Warning, "history log not written: " + error);
  };

  if (tried) {
    history::BackupCallbacks callbacks;
    callbacks.progress = transfer.Callbacks().progress;
    callbacks.status = transfer.Callbacks().status;
    // The copy reports through the transfer's own progress and status callbacks, so its steps show
    // in the same progress window as the command.
    copy = module_history.TakeCopy(session->Device(), transfer, read_options, command, callbacks, *cancel);
    // A cancel after the copy's last step must not be lost: the command would start afresh.
    if (copy.outcome != history::BackupOutcome::Failed && cancel->load()) {
      history::DropCopy(copy);
      copy.outcome = history::BackupOutcome::Cancelled;
    }
    if (copy.outcome == history::BackupOutcome::Cancelled) {
      log(history::kResultCancelled);
      return cancelled();
    }
    if (copy.outcome == history::BackupOutcome::Failed) {
      // A device that cannot be reached is reported as the command itself would report it.
      if (copy.read.status == TransferStatus::OpenFailed || copy.read.status == TransferStatus::NoModule)
        return copy.read;
      // Answered no: the failure is logged and Refused is returned with empty title and message.
      if (!go_on_without_copy(copy.cause)) {
        log(history::kResultFailed);
        TransferResult kept;
        kept.status = TransferStatus::Refused;
        return kept;
      }
    }
  }

  const TransferResult r = run(transfer);
  // An unreachable device ends here without a log line, as in the copy's failure above.
  if (r.status == TransferStatus::OpenFailed || r.status == TransferStatus::NoModule) return r;
  // Refused before it changed anything: the module still holds what the copy holds.
  if (r.status == TransferStatus::Refused) history::DropCopy(copy);
  log(history::ResultWord(r.status));
  return r;
}

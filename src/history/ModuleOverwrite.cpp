#include "history/ModuleOverwrite.h"

#include "base/Log.h"
#include "history/ModuleBackup.h"
#include "workflow/DeviceSession.h"

namespace kalvort::history {
namespace {

TransferResult cancelled() {
  TransferResult r;
  r.status = TransferStatus::Cancelled;
  r.title = "Отмена";
  r.message = "Текущее действие отменено";
  return r;
}

}  // namespace

TransferResult ModuleOverwrite::Run(ProjectTransfer &transfer,
                                    const std::function<TransferResult(ProjectTransfer &)> &run,
                                    const CommandExtent *written) const {
  ModuleHistory module_history(session->Target(), settings, root);
  BackupResult copy;
  const bool tried = module_history.Enabled();
  const auto log = [&](const char *result) {
    std::string error;
    const std::string module = ModuleName(session->Device(), session->ProjectDeviceType());
    if (!module_history.Record(command, tried ? &copy : nullptr, file, written, result, module, error))
      LogMessage(LogLevel::Warning, "Журнал МП не записан: " + error);
  };

  if (tried) {
    BackupCallbacks callbacks;
    callbacks.progress = transfer.Callbacks().progress;
    callbacks.status = transfer.Callbacks().status;
    copy = module_history.TakeCopy(session->Device(), transfer, read_options, command, callbacks, *cancel);
    // A cancel after the copy's last step must not be lost: the command would start afresh.
    if (copy.outcome != BackupOutcome::Failed && cancel->load()) {
      DropCopy(copy);
      copy.outcome = BackupOutcome::Cancelled;
    }
    if (copy.outcome == BackupOutcome::Cancelled) {
      log(kResultCancelled);
      return cancelled();
    }
    if (copy.outcome == BackupOutcome::Failed) {
      // A device that cannot be reached is reported as the command itself would report it.
      if (copy.read.status == TransferStatus::OpenFailed || copy.read.status == TransferStatus::NoModule)
        return copy.read;
      if (!go_on_without_copy || !go_on_without_copy(copy.cause)) {
        log(kResultFailed);
        TransferResult kept;
        kept.status = TransferStatus::Refused;
        // Nobody was asked: say why the command did not run.
        if (!go_on_without_copy) kept.message = std::string(kBackupFailed) + " " + copy.cause;
        return kept;
      }
    }
  }

  const TransferResult r = run(transfer);
  if (r.status == TransferStatus::OpenFailed || r.status == TransferStatus::NoModule) return r;
  // Refused before it changed anything: the module still holds what the copy holds.
  if (r.status == TransferStatus::Refused) DropCopy(copy);
  log(ResultWord(r.status));
  return r;
}

}  // namespace kalvort::history

#include "history/ModuleBackup.h"

#include <algorithm>
#include <sstream>

#include "base/SafeSave.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "workflow/DeviceRules.h"
#include "workflow/DeviceStatus.h"

namespace kalvort::history {

namespace fs = std::filesystem;

namespace {

const std::string kSaveFailed = "Ошибка сохранения файла! ";

// A message of several lines, each a sentence, as one line: "Ошибка чтения каталога. Причина: ...".
std::string OneLine(std::string text) {
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " ");
  return text;
}

BackupResult Failed(std::string cause, TransferResult read = {}) {
  BackupResult r;
  r.outcome = BackupOutcome::Failed;
  r.cause = std::move(cause);
  r.read = std::move(read);
  return r;
}

BackupResult Cancelled(TransferResult read = {}) {
  BackupResult r;
  r.outcome = BackupOutcome::Cancelled;
  r.read = std::move(read);
  return r;
}

bool Blank(const std::string &image) {
  return std::all_of(image.begin(), image.end(), [](char c) { return static_cast<unsigned char>(c) == 0xFF; });
}

// Puts the caller's callbacks back on every path out of the copy.
class CallbacksSwap {
 public:
  CallbacksSwap(ProjectTransfer &transfer, const BackupCallbacks &mine)
      : transfer_(transfer), saved_(transfer.Callbacks()) {
    TransferCallbacks c;
    c.progress = mine.progress;
    c.status = [status = mine.status](const std::string &text) {
      if (status) status(text.empty() ? std::string(kBackupStatus) : std::string(kBackupStatus) + " " + text);
    };
    transfer_.SetCallbacks(std::move(c));
    if (mine.status) mine.status(kBackupStatus);
  }
  ~CallbacksSwap() { transfer_.SetCallbacks(std::move(saved_)); }
  CallbacksSwap(const CallbacksSwap &) = delete;
  CallbacksSwap &operator=(const CallbacksSwap &) = delete;

 private:
  ProjectTransfer &transfer_;
  TransferCallbacks saved_;
};

// The copy's read fills the device's catalog (its entries, geometry and layout); the command
// after it must find the catalog the device held before, since a quick erase takes its extent
// and every command its geometry from there. Puts it back on every path out of the copy.
class DeviceCatalogKept {
 public:
  explicit DeviceCatalogKept(TDevCatalog &device) : device_(device) { held_.CopyCatalogFrom(device); }
  ~DeviceCatalogKept() { device_.CopyCatalogFrom(held_); }
  DeviceCatalogKept(const DeviceCatalogKept &) = delete;
  DeviceCatalogKept &operator=(const DeviceCatalogKept &) = delete;

 private:
  TDevCatalog &device_;
  TDevCatalog held_;
};

}  // namespace

void DropCopy(BackupResult &copy) {
  if (copy.outcome != BackupOutcome::Done) return;
  std::error_code ec;
  fs::remove(copy.file, ec);
  copy.outcome = BackupOutcome::NotNeeded;
  copy.file.clear();
  copy.programs = 0;
  copy.bytes = 0;
  copy.file_size = 0;
  copy.sha256.clear();
}

CommandExtent ExtentOf(const TDevCatalog &programs) {
  CommandExtent extent;
  extent.programs = programs.CatalogCount();
  for (int i = 0; i < programs.CatalogCount(); ++i) extent.bytes += programs.Catalog(i).prog_size;
  return extent;
}

const char *ResultWord(TransferStatus status) {
  switch (status) {
    case TransferStatus::Ok: return kResultDone;
    case TransferStatus::Cancelled: return kResultCancelled;
    default: return kResultFailed;
  }
}

std::string ModuleName(const TDeviceClass &device, TDeviceType kind) {
  workflow::DeviceSnapshot snapshot;
  snapshot.opened = true;
  // The chain has closed the device: its state is not read again (a closed USB driver takes no
  // call but open, stop and close), the module read last names it, unless none was ever read.
  snapshot.state = device.LastReadState();
  snapshot.device_type = kind;
  if (snapshot.state.MP_size <= 0) return {};
  snapshot.state.connected = true;
  snapshot.state.MP_connected = true;
  std::string name = workflow::StatusTextsFor(snapshot).module;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

ModuleHistory::ModuleHistory(const workflow::DeviceTarget &target, const HistorySettings &settings, fs::path root)
    : settings_(settings), store_(std::move(root), DeviceFolderName(target)), clock_([] { return std::time(nullptr); }) {}

BackupResult ModuleHistory::TakeCopy(TDeviceClass &device, ProjectTransfer &transfer, const Options &read_options,
                                     const std::string &command, const BackupCallbacks &callbacks,
                                     const std::atomic<bool> &cancel) {
  if (!settings_.backup) return {};
  if (cancel.load()) return Cancelled();
  CallbacksSwap swap(transfer, callbacks);
  const DeviceCatalogKept kept(device);
  const TDeviceType kind = workflow::DeviceKindOf(device);

  // The catalog and the programs it lists, as a project read takes them (no conversion).
  Project project;
  project.Options() = read_options;
  const TransferResult read = transfer.RunReadProject(project);
  if (read.status == TransferStatus::Cancelled) return Cancelled(read);
  if (read.status == TransferStatus::OpenFailed || read.status == TransferStatus::NoModule)
    return Failed(read.message, read);
  BackupResult result;
  result.module = ModuleName(device, kind);
  const bool catalog_read = read.ok() || read.status == TransferStatus::ChecksumErrors;
  // A failed program read leaves entry_index on the program; a failed catalog read does not.
  if (!catalog_read && read.entry_index >= 0) return Failed(OneLine(read.message), read);

  std::error_code ec;
  if (catalog_read) {
    const TDevCatalog &programs = project.Programs();
    if (programs.CatalogCount() == 0) {
      result.read = read;
      return result;  // blank: nothing to keep
    }
    if (!store_.NewCopyPath(clock_(), command, ".kvt", result.file, result.cause))
      return Failed(kSaveFailed + result.cause, read);
    ProjectOptions options;
    options.DeviceType = kind;
    options.processing = read_options.processing;
    workflow::ApplyControlTypeRule(kind, options.processing.enabled, options.processing.project_type);
    std::string detail;
    if (SaveProjectFile(result.file, &programs, options, &detail) != ProjectError::None) {
      fs::remove(result.file, ec);  // the name taken for it
      return Failed(kSaveFailed + result.file.string() + (detail.empty() ? "" : " (" + detail + ")"),
                    read);
    }
    result.programs = read.programs;
    result.bytes = read.bytes;
  } else {
    // The catalog does not read: the whole module, unless it holds nothing.
    if (cancel.load()) return Cancelled(read);
    std::stringstream image(std::ios::in | std::ios::out | std::ios::binary);
    const TransferResult whole = transfer.RunReadImage(image);
    if (whole.status == TransferStatus::Cancelled) return Cancelled(whole);
    if (!whole.ok()) return Failed(OneLine(whole.message), whole);
    const std::string bytes = image.str();
    if (Blank(bytes)) {
      result.read = whole;
      return result;
    }
    if (!store_.NewCopyPath(clock_(), command, ".bin", result.file, result.cause))
      return Failed(kSaveFailed + result.cause, whole);
    std::string detail;
    if (!SafeSaveFile(result.file, bytes, &detail)) {
      fs::remove(result.file, ec);
      return Failed(kSaveFailed + result.file.string() + (detail.empty() ? "" : " (" + detail + ")"),
                    whole);
    }
    result.bytes = static_cast<int64_t>(bytes.size());
  }
  // The copy as it lies on the disk: a restore writes it back only while it is the same.
  if (std::string detail; !FileDigest(result.file, result.file_size, result.sha256, detail)) {
    fs::remove(result.file, ec);
    return Failed(kSaveFailed + detail, read);
  }
  result.outcome = BackupOutcome::Done;
  result.read = read;
  return result;
}

bool ModuleHistory::Record(const std::string &command, const BackupResult *copy, const std::string &file,
                           const CommandExtent *written, const char *result, const std::string &module,
                           std::string &error) {
  HistoryEntry e;
  e.time = LogUtc(clock_());
  e.command = command;
  e.module = module.empty() && copy ? copy->module : module;
  const bool copied = copy && copy->outcome == BackupOutcome::Done;
  if (copied) {
    e.backup = fs::absolute(copy->file).string();
    e.backup_programs = copy->programs;
    e.backup_bytes = copy->bytes;
    e.backup_size = copy->file_size;
    e.backup_sha256 = copy->sha256;
  }
  if (written) {
    e.programs = written->programs;
    e.bytes = written->bytes;
  } else {
    // An erase or a test takes what the module held: what its copy holds, nothing when the module
    // was blank, unknown when no copy was read.
    const bool blank = copy && copy->outcome == BackupOutcome::NotNeeded;
    e.programs = copied ? copy->programs : blank ? 0 : -1;
    e.bytes = copied ? copy->bytes : blank ? 0 : -1;
  }
  if (!file.empty()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    e.file = ec ? file : absolute.lexically_normal().string();
  }
  e.result = result;
  const bool logged = store_.Append(e, error);
  store_.Prune(settings_.keep, static_cast<int64_t>(settings_.max_mb) << 20);
  return logged;
}

}  // namespace kalvort::history

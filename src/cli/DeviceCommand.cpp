// kalvort-cli device: talks to a memory module through the USB programmer or a networked
// controller: status, project write / read / verify, erase, test, image read / write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliIo.h"
#include "cli/CancelOnSignal.h"
#include "cli/CliProgress.h"
#include "cli/FleetCommand.h"
#include "cli/ProgramDiff.h"
#include "fleet/ControllerCommands.h"
#include "fleet/ControllerList.h"
#include "base/CodePage.h"
#include "history/HistoryStore.h"
#include "history/ModuleBackup.h"
#include "module/ModuleStatus.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "workflow/DeviceSession.h"
#include "workflow/DeviceStatus.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::cli {
namespace {

using workflow::DeviceSession;
using workflow::DeviceTarget;

// Options shared by the device commands, after the settings file's defaults were applied.
struct DeviceOptions {
  DeviceTarget target;
  // The format options and the time-out factor; the processing part says how a read project is
  // to be processed (a written project brings its own).
  Options options;
  bool full = false;
  // Take a copy of the module before a command that overwrites it (--no-backup, [history] backup).
  bool backup = true;
  HistorySettings history;
};

const std::set<std::string> kFlags = {"--usb",       "--vz",        "--no-vz",       "--del-space",
                                      "--no-del-space", "--del-empty", "--no-del-empty", "--merge",
                                      "--no-merge",  "--full",      "--no-processing", "--processing",
                                      "--no-backup", "--json",      "--utc"};
const std::set<std::string> kValued = {"--lan", "--module", "--timeout-factor", "--processor", "--jobs"};

void say(const std::string &message) { std::cerr << "kalvort-cli: " << message << "\n"; }

int fail(const std::string &message) {
  say(message);
  return kExitFailed;
}

// A flag pair --NAME / --no-NAME over a default.
bool flagValue(const Args &args, const std::string &name, bool def) {
  if (args.has("--no-" + name)) return false;
  if (args.has("--" + name)) return true;
  return def;
}

// The status line's words (device, module) and the module's geometry, tab-separated; the USB
// driver in use last.
int runStatus(DeviceSession &session) {
  std::string message;
  const auto outcome = session.OpenAndCheckOutcome(message);
  if (outcome != workflow::OpenOutcome::Ok && outcome != workflow::OpenOutcome::NoModule) return fail(message);
  workflow::DeviceSnapshot snapshot;
  snapshot.opened = true;
  snapshot.state = session.State();
  snapshot.device_type = session.ProjectDeviceType();
  const workflow::StatusTexts texts = workflow::StatusTextsFor(snapshot);
  std::cout << texts.device << "\n";
  if (outcome == workflow::OpenOutcome::Ok) {
    const TDeviceState &s = session.State();
    std::cout << texts.module << "\n"
              << "size\t" << s.MP_size << "\n"
              << "pages\t" << s.MP_page_all << "\n"
              << "page_size\t" << s.MP_page_size << "\n";
  }
  if (!session.BackendDescription().empty()) std::cout << "driver\t" << session.BackendDescription() << "\n";
  session.Close();
  return outcome == workflow::OpenOutcome::Ok ? kExitOk : fail(message);
}

// Largest catalog any module holds; a project file is opened with this capacity so that no entry
// is dropped on opening: a project larger than the module's catalog is refused by the write.
constexpr int kOpenCapacity = 65536;

std::string baseName(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// Shows the outcome: the chain's own message, or `success` when it completed without one. A
// refused conversion names the program and its line (from `catalog`) as the window does.
// Returns the exit code.
int report(TDeviceType device, const TransferResult &r, const std::string &success,
           const TDevCatalog *catalog = nullptr) {
  if (r.status == TransferStatus::Ok) {
    std::cout << (r.message.empty() ? success : r.message) << "\n";
    return kExitOk;
  }
  // A failed device step's message names its program already.
  if (r.status == TransferStatus::Refused && r.entry_index >= 0 && catalog && r.entry_index < catalog->CatalogCount())
    return fail(ConversionFailureText(catalog->Catalog(r.entry_index), r.conversion));
  return fail(fleet::ResultMessage(r, device));
}

// A networked controller takes processed 2С42 programs whatever the project says; say so when the
// project asked for something else.
void noteControlType(TDeviceType device, const ProjectOptions &project) {
  ProcessingOptions processing = project.processing;
  if (workflow::ApplyControlTypeRule(device, processing.enabled, processing.project_type))
    say("Сетевое устройство принимает обработанные программы 2С42: проект записывается как 2С42 с обработкой.");
}

struct Run {
  // `caption` goes in front of every status text (erase, test and image steps report only the
  // module or the file).
  Run(DeviceSession &session, std::string caption_ = {}) : transfer(session.Device()), caption(caption_) {
    TransferCallbacks c;
    c.progress = [this](int position) { progress.update(position); };
    c.status = [this, caption = caption_](const std::string &text) {
      progress.stage(caption.empty() ? text : text.empty() ? caption : caption + " " + text);
      progress.update(0);
    };
    // Nobody is asked on the command line: the read goes on, and the programs with a control-sum
    // error are named here and in the outcome.
    c.continue_after_cs_error = [this](int, const TDevCatalogEntry &entry) {
      progress.finish();
      say("Ошибка чтения файла! " + fleet::EntryText(entry));
      return true;
    };
    transfer.SetCallbacks(std::move(c));
    // A signal between two chains (the copy and the command) cancels the chain that follows too.
    transfer.FollowCancelFlag(&cancel.Flag());
    progress.stage(caption);
  }

  ProjectTransfer transfer;
  std::string caption;
  CliProgress progress;
  CancelOnSignal cancel{[this] { transfer.Cancel(); }};
};

// The module's history around one command that overwrites the module: the copy before it, the
// log line after it.
class Overwrite {
 public:
  Overwrite(DeviceSession &session, const DeviceOptions &o, Run &run, std::string command, std::string file = {})
      : session_(session), o_(o), run_(run), history_(session.Target(), o.history), command_(std::move(command)),
        file_(std::move(file)) {}

  // Takes the copy. True: go on with the command. False: `exit` is the exit code, the module was
  // not touched.
  bool Before(int &exit) {
    if (!o_.backup || !history_.Enabled()) return true;
    tried_ = true;
    history::BackupCallbacks callbacks;
    callbacks.progress = [this](int position) { run_.progress.update(position); };
    // Only the stage: a device that cannot be opened prints nothing but the command's message.
    callbacks.status = [this](const std::string &text) { run_.progress.stage(text); };
    copy_ = history_.TakeCopy(session_.Device(), run_.transfer, o_.options, command_, callbacks,
                              run_.cancel.Flag());
    run_.progress.finish();
    run_.progress.stage(run_.caption);
    // A Ctrl+C after the copy's last step must not be lost: the command's chain starts afresh.
    if (copy_.outcome != history::BackupOutcome::Failed && run_.cancel.Cancelled()) {
      history::DropCopy(copy_);
      copy_.outcome = history::BackupOutcome::Cancelled;
    }
    switch (copy_.outcome) {
      case history::BackupOutcome::Done:
      case history::BackupOutcome::NotNeeded: return true;
      case history::BackupOutcome::Cancelled:
        log(history::kResultCancelled);
        exit = report(session_.ProjectDeviceType(), cancelledResult(), "");
        return false;
      case history::BackupOutcome::Failed: break;
    }
    // A device that cannot be reached is reported as the command itself would report it.
    if (copy_.read.status == TransferStatus::OpenFailed || copy_.read.status == TransferStatus::NoModule) {
      exit = report(session_.ProjectDeviceType(), copy_.read, "");
      return false;
    }
    say(std::string(history::kBackupFailed) + " " + copy_.cause);
    log(history::kResultFailed);
    exit = fail("МП оставлен как был; с --no-backup команда выполняется без копии.");
    return false;
  }

  // Logs the command's outcome; a module never reached is not logged. `written`: what the
  // command writes (null for an erase or a test).
  void After(const TransferResult &r, const history::CommandExtent *written = nullptr) {
    if (r.status == TransferStatus::OpenFailed || r.status == TransferStatus::NoModule) return;
    // Refused before it changed anything: the module still holds what the copy holds.
    if (r.status == TransferStatus::Refused) history::DropCopy(copy_);
    log(history::ResultWord(r.status), written);
  }

 private:
  static TransferResult cancelledResult() {
    TransferResult r;
    r.status = TransferStatus::Cancelled;
    r.message = "Текущее действие отменено";
    return r;
  }

  void log(const char *result, const history::CommandExtent *written = nullptr) {
    std::string error;
    const std::string module = history::ModuleName(session_.Device(), session_.ProjectDeviceType());
    if (!history_.Record(command_, tried_ ? &copy_ : nullptr, file_, written, result, module, error))
      say("Журнал истории МП не записан: " + error);
  }

  DeviceSession &session_;
  const DeviceOptions &o_;
  Run &run_;
  history::ModuleHistory history_;
  std::string command_, file_;
  bool tried_ = false;
  history::BackupResult copy_;
};

// The options a project is worked with here: the command line's format options and time-out
// factor with the project's processing.
Options projectOptions(const DeviceOptions &o, const ProcessingOptions &processing) {
  Options options = o.options;
  options.processing = processing;
  return options;
}

// The project file's programs, converted with the command line's format options and the file's
// processing.
bool openProject(const std::string &file, const DeviceOptions &o, Project &project, ProjectOptions &options) {
  project.Programs().SetMaxProgNum(kOpenCapacity);
  if (const auto err = OpenProjectFile(file, project.Programs(), options); err != ProjectError::None) {
    say(std::string("Ошибка открытия файла. ") + file + " (" + ProjectErrorText(err) + ")");
    return false;
  }
  project.Options() = projectOptions(o, options.processing);
  return true;
}

// Writes an opened project; `file` is the one it came from, for the log.
int writeProject(DeviceSession &session, const DeviceOptions &o, const std::string &file, Project &project,
                 const ProjectOptions &options, const std::string &command) {
  noteControlType(session.ProjectDeviceType(), options);
  Run run(session);
  // A program that does not convert is refused before the module is read for its copy.
  if (const TransferResult converted = run.transfer.ConvertForWrite(project); !converted.ok()) {
    run.progress.finish();
    return report(session.ProjectDeviceType(), converted, "", &project.Programs());
  }
  Overwrite overwrite(session, o, run, command, file);
  if (int exit = 0; !overwrite.Before(exit)) return exit;
  const history::CommandExtent written = history::ExtentOf(project.Programs());
  const TransferResult r = run.transfer.RunWriteProject(project);
  run.progress.finish();
  overwrite.After(r, &written);
  return report(session.ProjectDeviceType(), r, "Проект записан в МП.", &project.Programs());
}

int runWriteProject(DeviceSession &session, const DeviceOptions &o, const std::string &file) {
  Project project;
  ProjectOptions options;
  if (!openProject(file, o, project, options)) return kExitFailed;
  return writeProject(session, o, file, project, options, "write-project");
}

int runReadProject(DeviceSession &session, const DeviceOptions &o, const std::string &file) {
  ProjectOptions options;
  options.processing = o.options.processing;
  noteControlType(session.ProjectDeviceType(), options);
  Run run(session);
  const fleet::ProjectFileRead r = fleet::ReadProjectToFile(run.transfer, session.ProjectDeviceType(), o.options, file);
  run.progress.finish();
  if (r.text.empty()) return report(session.ProjectDeviceType(), r.read, "", &session.Device());
  if (!r.saved) return fail(r.text);
  std::cout << r.text << "\n";
  return kExitOk;
}

int runVerify(DeviceSession &session, const DeviceOptions &o, const std::string &file) {
  Project project;
  ProjectOptions options;
  if (!openProject(file, o, project, options)) return kExitFailed;
  noteControlType(session.ProjectDeviceType(), options);
  Run run(session);
  const VerifyReport v = run.transfer.RunVerify(project);
  run.progress.finish();
  if (!v.read.ok() && v.read.status != TransferStatus::ChecksumErrors)
    return report(session.ProjectDeviceType(), v.read, "", &project.Programs());
  // The number is the catalog slot (cat_num), as `project list` shows it.
  for (const auto &d : v.differences) std::cout << fleet::DifferenceText(d) << "\n";
  if (v.match()) {
    std::cout << "Проект и МП совпадают.\n";
    return kExitOk;
  }
  return fail("Проект и МП различаются.");
}

// A full erase or test that the device refuses before touching the module takes no copy and
// leaves no log line.
bool refusedOnDevice(DeviceSession &session, const DeviceOptions &o) {
  return o.full && !workflow::FullCommandsAllowed(workflow::DeviceKindOf(session.Device()));
}

// The project against the module, read as verify reads it: a program is the same when the module
// holds the image a write would give it; a program that differs is shown by its texts. Exit 0 when
// the same, 1 when they differ, 2 when the module or the project cannot be read.
int runDiff(DeviceSession &session, const DeviceOptions &o, const std::string &file) {
  Project project;
  ProjectOptions options;
  if (!openProject(file, o, project, options)) return kExitUsage;
  noteControlType(session.ProjectDeviceType(), options);
  Run run(session);
  Project module;
  module.Options() = project.Options();
  const TransferResult r = run.transfer.RunReadProject(module);
  run.progress.finish();
  if (!r.ok() && r.status != TransferStatus::ChecksumErrors) {
    report(session.ProjectDeviceType(), r, "", &session.Device());
    return kExitUsage;
  }
  compare::PairOptions pairing;
  pairing.a = pairing.b = run.transfer.EffectiveOptions(project);
  pairing.by_written_image = true;
  return PrintProjectDiff(std::cout, project.Programs(), file, module.Programs(), "МП", pairing, 3) ? kExitOk
                                                                                                  : kExitFailed;
}

int runErase(DeviceSession &session, const DeviceOptions &o) {
  Run run(session, o.full ? "Полная очистка МП..." : "Быстрая очистка МП...");
  Overwrite overwrite(session, o, run, o.full ? "erase-full" : "erase");
  const bool refused = refusedOnDevice(session, o);
  if (int exit = 0; !refused && !overwrite.Before(exit)) return exit;
  const TransferResult r = run.transfer.RunErase(o.full);
  run.progress.finish();
  if (!refused) overwrite.After(r);
  return report(session.ProjectDeviceType(), r, "Очистка МП завершена");
}

int runTest(DeviceSession &session, const DeviceOptions &o) {
  Run run(session, o.full ? "Полный тест МП..." : "Быстрый тест МП...");
  Overwrite overwrite(session, o, run, o.full ? "test-full" : "test");
  const bool refused = refusedOnDevice(session, o);
  if (int exit = 0; !refused && !overwrite.Before(exit)) return exit;
  const TransferResult r = run.transfer.RunTest(o.full);
  run.progress.finish();
  if (!refused) overwrite.After(r);
  return report(session.ProjectDeviceType(), r, "Тест МП завершен. Ошибок нет.");
}

int runReadImage(DeviceSession &session, const std::string &file) {
  // The image is collected in memory and saved beside the file, then renamed over it: a failed or
  // cancelled read leaves an existing file as it was.
  std::stringstream image(std::ios::in | std::ios::out | std::ios::binary);
  Run run(session, "Чтение образа с МП... " + baseName(file));
  const TransferResult r = run.transfer.RunReadImage(image);
  run.progress.finish();
  if (!r.ok()) return report(session.ProjectDeviceType(), r, "");
  std::string error;
  if (!writeOutput(file, image.str(), error)) return fail("Ошибка сохранения файла! " + error);
  return report(session.ProjectDeviceType(), r, "Образ прочитан из МП: " + file);
}

// The most bytes any module holds: a larger image is refused before the module is touched.
int64_t largestModule() {
  int64_t largest = 0;
  for (int i = 0; i < kModuleDensityIndexCount; ++i) largest = std::max<int64_t>(largest, ModuleGeometryRow(i).size());
  return largest;
}

// Opens an image file for writing to the module without reading it: it must be a regular file
// (not a device, a pipe or standard input from one) no larger than the largest module; the
// module's own size is checked by the write before anything is erased.
bool openImage(const std::string &file, std::fstream &image, std::string &error) {
  const int fd = file == "-" ? ::dup(STDIN_FILENO) : ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "Ошибка открытия файла. " + file + " (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0 && st.st_size <= largestModule())
    // The stream opens the file just checked, whatever its name has become meanwhile.
    image.open("/proc/self/fd/" + std::to_string(fd), std::ios::in | std::ios::binary);
  const int open_errno = errno;
  ::close(fd);
  if (!regular) {
    error = "Файл образа не является обычным файлом: " + file;
    return false;
  }
  if (st.st_size == 0) {
    error = "Файл образа пуст.";
    return false;
  }
  if (st.st_size > largestModule()) {
    error = "Образ больше МП: " + std::to_string(st.st_size) + " байт, самый большой МП вмещает " +
            std::to_string(largestModule()) + " байт.";
    return false;
  }
  if (!image.is_open()) {
    error = "Ошибка открытия файла. " + file + " (" + std::strerror(open_errno) + ")";
    return false;
  }
  return true;
}

// Bytes from the stream's position to its end.
int64_t streamSize(std::iostream &image) {
  const auto start = image.tellg();
  image.seekg(0, std::ios::end);
  const auto end = image.tellg();
  image.seekg(start);
  return start < 0 || end < start ? 0 : static_cast<int64_t>(end - start);
}

int writeImage(DeviceSession &session, const DeviceOptions &o, const std::string &file, std::iostream &image,
               const std::string &command) {
  Run run(session, "Запись образа на МП... " + baseName(file));
  Overwrite overwrite(session, o, run, command, file);
  if (int exit = 0; !overwrite.Before(exit)) return exit;
  const history::CommandExtent written{0, streamSize(image)};
  const TransferResult r = run.transfer.RunWriteImage(image);
  run.progress.finish();
  overwrite.After(r, &written);
  return report(session.ProjectDeviceType(), r, "Образ записан на МП: " + file);
}

int runWriteImage(DeviceSession &session, const DeviceOptions &o, const std::string &file) {
  std::fstream image;
  std::string error;
  if (!openImage(file, image, error)) return fail(error);
  return writeImage(session, o, file, image, "write-image");
}

// The log of the chosen module, newest first: a table (local times, or UTC with --utc), or with
// --json one JSON array (UTC).
int runHistory(const DeviceOptions &o, bool json, bool utc) {
  const history::HistoryStore store(history::HistoryRoot(), history::DeviceFolderName(o.target));
  std::vector<history::HistoryEntry> entries;
  std::string error;
  if (!store.Read(entries, error)) return fail("Журнал истории МП не читается: " + error);
  std::reverse(entries.begin(), entries.end());
  std::cout << (json ? history::EntriesToJson(entries) + "\n" : history::EntriesToTable(entries, utc));
  return kExitOk;
}

// Writes copy ID of the log back: a project copy as write-project does, an image copy as
// write-image does, each taking a copy of the present content first.
int runRestore(DeviceSession &session, const DeviceOptions &o, const std::string &id_text) {
  const auto id = parseInteger(id_text, 1, INT64_MAX);
  if (!id) return usageError("restore принимает номер строки журнала, а не " + id_text + ".");
  const history::HistoryStore store(history::HistoryRoot(), history::DeviceFolderName(session.Target()));
  std::vector<history::HistoryEntry> entries;
  std::string error;
  if (!store.Read(entries, error)) return fail("Журнал истории МП не читается: " + error);
  const auto matches = std::count_if(entries.begin(), entries.end(), [&](const auto &e) { return e.id == *id; });
  if (matches == 0) return fail("В журнале истории этого МП нет строки " + id_text + ".");
  // Earlier versions let controllers on one address share a log: the line may be another module's.
  if (matches > 1)
    return fail("В журнале истории этого МП несколько строк " + id_text +
                ": неизвестно, какая копия этого МП. МП не изменен.");
  const history::HistoryEntry &entry =
      *std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.id == *id; });
  // The copy is read once and checked against its line; what is written is what was checked.
  std::string bytes;
  if (!history::ReadCheckedCopy(entry, bytes, error)) {
    say(error);
    return fail("МП не изменен.");
  }
  if (std::filesystem::path(entry.backup).extension() == ".bin") {
    std::stringstream image(std::move(bytes), std::ios::in | std::ios::out | std::ios::binary);
    return writeImage(session, o, entry.backup, image, "restore");
  }
  Project project;
  ProjectOptions options;
  project.Programs().SetMaxProgNum(kOpenCapacity);
  if (const auto err = OpenProjectBytes(bytes, project.Programs(), options); err != ProjectError::None)
    return fail(std::string("Ошибка открытия файла. ") + entry.backup + " (" + ProjectErrorText(err) + ")");
  project.Options() = projectOptions(o, options.processing);
  return writeProject(session, o, entry.backup, project, options, "restore");
}

// Several controllers: the project opened and converted once, then the command on every
// controller at once (FleetCommand.cpp).
int runOnControllers(const std::string &command, const std::string &file, std::vector<DeviceTarget> targets,
                     int jobs, const DeviceOptions &o) {
  FleetCommandOptions fleet;
  fleet.jobs = jobs;
  fleet.read_options = o.options;
  fleet.settings.timeout_factor = o.options.timeout_factor;
  fleet.settings.history = o.history;
  fleet.settings.backup = o.backup;
  const TDeviceType device = workflow::ProjectDeviceType(targets.front());
  fleet.targets = std::move(targets);
  Project project;
  if (command == "write-project" || command == "verify") {
    ProjectOptions options;
    if (!openProject(file, o, project, options)) return kExitFailed;
    noteControlType(device, options);
    // A program that does not convert refuses the command before any controller is touched.
    if (const TransferResult converted = ProjectTransfer::ConvertForWrite(project, device); !converted.ok())
      return report(device, converted, "", &project.Programs());
  }
  return runFleetCommand(command, file, project, fleet);
}

int runDevice(const std::vector<std::string> &argv) {
  Args args(argv, kFlags, kValued);
  if (!args.ok()) return usageError(args.error());

  KalvortSettings settings;
  std::string settings_error;
  if (!OpenSettings(SettingsPath(), settings, &settings_error))
    say("Файл настроек не прочитан: " + settings_error);

  DeviceOptions o;
  const std::vector<std::string> lan = args.values("--lan");
  if (args.has("--usb") != lan.empty()) return usageError("Команде device нужен один из параметров --usb и --lan.");
  TDevSubtype subtype = dstSMP;
  if (const auto m = args.value("--module")) {
    if (lan.empty()) return usageError("--module задается вместе с --lan.");
    if (*m == "smp") subtype = dstSMP;
    else if (*m == "wmp") subtype = dstWMP;
    else return usageError("--module принимает smp или wmp, а не " + *m + ".");
  }
  // Several controllers: the value given several times or a comma-separated list.
  std::vector<DeviceTarget> targets;
  if (!lan.empty()) {
    std::string why;
    if (!fleet::ParseControllerList(lan, subtype, targets, why))
      return usageError("--lan A.B.C.D[:ПОРТ]: " + why + ".");
    o.target = targets.front();
  } else {
    o.target.usb = true;
  }
  int jobs = kDefaultJobs;
  if (const auto j = args.value("--jobs")) {
    const auto v = parseInteger(*j, 1, kMaxJobs);
    if (!v) return usageError("--jobs принимает от 1 до " + std::to_string(kMaxJobs) + ", а не " + *j + ".");
    jobs = static_cast<int>(*v);
  }
  o.options = settings.options;
  o.options.timeout_factor = workflow::TimeoutFactorFor(settings);
  if (const auto t = args.value("--timeout-factor")) {
    const auto v = parseInteger(*t, kMinTimeoutFactor, kMaxTimeoutFactor);
    if (!v) return usageError("--timeout-factor принимает от 1 до 5, а не " + *t + ".");
    o.options.timeout_factor = static_cast<int32_t>(*v);
  }
  Options &opt = o.options;
  opt.vz20_format = flagValue(args, "vz", opt.vz20_format);
  opt.drop_spaces = flagValue(args, "del-space", opt.drop_spaces);
  opt.drop_empty_lines = flagValue(args, "del-empty", opt.drop_empty_lines);
  opt.merge_nc31_words = flagValue(args, "merge", opt.merge_nc31_words);
  // A read project takes the settings' processing; a networked controller's projects are always
  // processed 2С42 programs, as the desktop program fixes them when it reads the controller.
  opt.processing.enabled = flagValue(args, "processing", !lan.empty() ? true : opt.processing.enabled);
  if (!lan.empty()) opt.processing.project_type = 0;
  if (const auto p = args.value("--processor")) {
    if (*p == "2c42") opt.processing.project_type = 0;
    else if (*p == "nc31") opt.processing.project_type = 1;
    else return usageError("--processor принимает 2c42 или nc31, а не " + *p + ".");
  }
  o.full = args.has("--full");
  o.history = settings.history;
  o.backup = !args.has("--no-backup");

  const auto &pos = args.positional();
  if (pos.empty()) return usageError("Команде device нужна подкоманда.");
  const std::string &command = pos[0];
  struct Shape {
    const char *name;
    size_t operands;
  };
  static const Shape shapes[] = {{"status", 0},      {"read-project", 1}, {"write-project", 1}, {"erase", 0},
                                 {"test", 0},        {"read-image", 1},   {"write-image", 1},   {"verify", 1},
                                 {"history", 0},     {"restore", 1},
                                 {"diff", 1}};
  const Shape *shape = nullptr;
  for (const auto &s : shapes)
    if (command == s.name) shape = &s;
  if (!shape) return usageError("Неизвестная подкоманда device «" + command + "».");
  if (pos.size() != shape->operands + 1)
    return usageError("device " + command + (shape->operands ? ": нужен один файл." : ": файл не нужен."));
  if (o.full && command != "erase" && command != "test") return usageError("--full задается только с erase и test.");
  if (args.has("--json") && command != "history") return usageError("--json задается только с history.");
  if (args.has("--utc") && command != "history") return usageError("--utc задается только с history.");
  if (targets.size() > 1 && !FleetCommand(command))
    return usageError("Несколько устройств допускают только status, write-project, verify, read-project и read-image.");
  // Each controller's read goes to a file of its own, named after the one given.
  if (targets.size() > 1 && pos.size() > 1 && pos[1] == "-")
    return usageError("Для нескольких устройств нужно имя файла, а не -.");
  // The log is read from the disk: the device is not touched.
  if (command == "history") return runHistory(o, args.has("--json"), args.has("--utc"));

  CancelOnSignal::BlockSignals();
  if (targets.size() > 1) return runOnControllers(command, pos.size() > 1 ? pos[1] : "", targets, jobs, o);
  std::string error;
  auto session = DeviceSession::Create(o.target, o.options.timeout_factor, error);
  if (!session) return fail(error);
  if (!session->BackendWarning().empty()) say(session->BackendWarning());

  if (command == "status") return runStatus(*session);
  if (command == "write-project") return runWriteProject(*session, o, pos[1]);
  if (command == "read-project") return runReadProject(*session, o, pos[1]);
  if (command == "verify") return runVerify(*session, o, pos[1]);
  if (command == "diff") return runDiff(*session, o, pos[1]);
  if (command == "erase") return runErase(*session, o);
  if (command == "test") return runTest(*session, o);
  if (command == "read-image") return runReadImage(*session, pos[1]);
  if (command == "restore") return runRestore(*session, o, pos[1]);
  return runWriteImage(*session, o, pos[1]);
}

CliCommandRegistration registration{{
    "device",
    "  device (--usb | --lan A.B.C.D[:ПОРТ][,...] [--module smp|wmp] [--jobs N]) [ПАРАМЕТРЫ] КОМАНДА\n"
    "      Работает с МП программатора USB или сетевого устройства.\n"
    "      КОМАНДА: status | read-project ФАЙЛ.kvt | write-project ФАЙЛ.kvt | verify ФАЙЛ.kvt |\n"
    "               diff ФАЙЛ.kvt | erase [--full] | test [--full] | read-image ФАЙЛ.bin |\n"
    "               write-image ФАЙЛ.bin | history [--json | --utc] | restore НОМЕР\n"
    "      --timeout-factor 1..5; преобразование текстов программ: --[no-]vz, --[no-]del-space,\n"
    "      --[no-]del-empty, --[no-]merge; read-project: --processor 2c42|nc31,\n"
    "      --[no-]processing (по умолчанию — из файла настроек).\n"
    "      Перед write-project, write-image, erase, test и restore копия МП сохраняется в\n"
    "      $XDG_DATA_HOME/kalvort/history; --no-backup — без копии. history — журнал МП\n"
    "      (местное время; --utc: UTC; --json: JSON, UTC), restore НОМЕР записывает копию НОМЕР\n"
    "      обратно.\n"
    "      Несколько устройств: --lan несколько раз или список через запятую (A,B,...) выполняет\n"
    "      status, write-project, verify, read-project и read-image на всех сразу, не более\n"
    "      --jobs N (1..256, по умолчанию 16) одновременно; по строке на устройство по мере\n"
    "      завершения, затем итог; код 0, только если успешно на всех. Чтение — в ФАЙЛ с адресом\n"
    "      устройства перед расширением (copy-127.0.0.5.kvt).",
    runDevice,
}};

}  // namespace
}  // namespace kalvort::cli

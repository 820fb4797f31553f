/*
 * Drives a project's write to and read from the module as chains of device steps, and builds their
 * results and messages. Device completion and progress events reach the shared state through weak
 * pointers set up in the constructor. Chain uses that state to wait for each step, and Cancel sets
 * a flag there. A write sets the catalog capacity, validates the numbers, derives missing binaries
 * and lays out the device's copy. It then writes the catalog and each program, and copies the
 * layout back to the project. A read fills the device catalog and copies it into the project
 * unless the read failed or was cancelled.
 */
#include "workflow/ProjectTransfer.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/CodePage.h"
#include "workflow/CatalogListing.h"
#include "workflow/TransferChain.h"

namespace kalvort {

using namespace transfer;

namespace {

struct Geometry {
  int max_prog;
  int more_cat;
  int more_zone;
};

// Only the fixed-slot layout uses these per-module-type values. Module types not listed here get
// the same geometry as the ordinary layout.
Geometry FixedSlotGeometry(TMPtype type) {
  switch (type) {
    case mptMP2000: return {400, 1000, 1300};
    case mptMP8000: return {987, 600, 1487};
    case mptMP8000_new: return {987, 1800, 2687};
    default: return {100, 0, 0};
  }
}


}  // namespace

std::string Sentence(std::string text) {
  // A period is added unless the text already ends in '.', '!' or '?'. An empty text stays empty.
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

namespace transfer {

bool FixedLayout(TDeviceType device, const PostProcessOptions &options) {
  // The fixed-slot layout applies only to device type dtProg with processing on and processor type
  // 1.
  return device == dtProg && options.need_proc && options.processor_type == 1;
}


TransferResult Message(TransferStatus status, TDeviceError error, const char *title, const char *message,
                       bool warning) {
  TransferResult r;
  r.status = status;
  r.error = error;
  r.title = title;
  r.message = message;
  r.warning = warning;
  return r;
}

TransferResult CancelledResult(bool incomplete) {
  // An incomplete cancellation adds kIncompleteModule on a new line after the cancellation
  // message, which is closed with a period first.
  TransferResult r = Message(TransferStatus::Cancelled, deOK, "Отмена", "Текущее действие отменено", false);
  if (incomplete) r.message = Sentence(r.message) + "\n" + kIncompleteModule;
  return r;
}


std::string EntryName(const TDevCatalogEntry &entry) {
  // The last byte of the code field is left out of the name.
  return toUtf8(ByteArrayToString(entry.code, kCatalogCodeSize - 1));
}

bool EnsureBinaries(TDevCatalog &catalog, const PostProcessOptions &options, TransferResult &result) {
  const int count = catalog.CatalogCount();
  int derived = 0;
  // With processing on, the entries are converted in slot order. stable_sort keeps catalog order
  // among entries with equal slots. Entries that need no processing, or already have a valid
  // binary, are skipped.
  if (options.need_proc) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return catalog.Catalog(a).cat_num < catalog.Catalog(b).cat_num; });
    for (int i : order) {
      const TDevCatalogEntry e = catalog.Catalog(i);
      if (!e.need_p_proc || e.file_bin_valid) continue;
      ConversionFailure failure;
      // The first conversion that fails stops the run. The result is marked Refused and keeps the
      // conversion's message, the entry index, the failure details and the count of binaries made
      // so far.
      if (!RunWritePostprocess(catalog, i, options, &failure)) {
        result = Message(TransferStatus::Refused, deOK, "Проверка", "", false);
        result.message = failure.message;
        result.entry_index = i;
        result.conversion = failure;
        result.derived_binaries = derived;
        return false;
      }
      ++derived;
    }
    result.derived_binaries = derived;
    return true;
  }
  // With processing off, every entry that has a valid text but no binary gets its raw text image
  // as its binary. This sets prog_size and the valid flag and clears any file error.
  for (int i = 0; i < count; ++i) {
    TDevCatalogEntry e = catalog.Catalog(i);
    if (e.file_bin_valid || !e.file_txt_valid) continue;
    // An entry flagged as having valid text but holding no line vector is turned into the image of
    // an empty text.
    static const ProgramText kNoLines;
    e.p_buffer = std::make_shared<ProgramImage>(RawTextImage(e.text ? *e.text : kNoLines));
    e.prog_size = static_cast<uint32_t>(e.p_buffer->size());
    catalog.SetCatalog(i, e);
    catalog.FileBinValidSet(i);
    catalog.FileErrorClear(i);
    ++derived;
  }
  result.derived_binaries = derived;
  return true;
}

TransferResult StepFailed(const TDeviceClass &device, TDeviceError error, const char *title, const char *headline,
                          const TDevCatalogEntry *entry, bool incomplete) {
  TransferResult r = Message(TransferStatus::Failed, error, title, headline, true);
  // Headline and cause become two sentences. For example, deCSError with no entry gives the
  // headline, a period, then "Причина: ошибка контрольной суммы.". With an entry, the program's
  // place replaces "Причина".
  r.message = Sentence(r.message) + "\n" +
              Sentence((entry ? ProgramPlaceText(*entry) + ": " : std::string("Причина: ")) +
                       StepFailureCause(device, error));
  if (incomplete) r.message += std::string("\n") + kIncompleteModule;
  return r;
}

TransferResult NumbersRefused(const char *title) {
  return Message(TransferStatus::Refused, deWrongFileNum, title,
                 "Номера программ в каталоге повторяются или выходят за пределы каталога.", true);
}

}  // namespace transfer

ProjectTransfer::ProjectTransfer(TDeviceClass &device) : device_(device), shared_(std::make_shared<Shared>()) {
  // The events hold the shared state, not this object: a completion that is still returning
  // when this object goes away touches nothing of it.
  std::weak_ptr<Shared> weak = shared_;
  // All completion events share one handler that reports to Completed as not cancelled. Only
  // OnCancelAction reports as cancelled.
  auto done = [weak](TDeviceClass *, TDeviceError e) {
    if (auto s = weak.lock()) s->Completed(e, false);
  };
  device_.OnGetCatalogComplete = done;
  device_.OnGetFileComplete = done;
  device_.OnBurnCatalogComplete = done;
  device_.OnBurnFileComplete = done;
  device_.OnEraseCatalogComplete = done;
  device_.OnEraseFullComplete = done;
  device_.OnTestComplete = done;
  device_.OnReadImageAction = done;
  device_.OnBurnImageAction = done;
  device_.OnCancelAction = [weak](TDeviceClass *, TDeviceError e) {
    if (auto s = weak.lock()) s->Completed(e, true);
  };
  // Each progress position goes first to the caller's progress callback, when one is set, and then
  // to Overall.
  device_.SetProgressBar([weak](int position) {
    if (auto s = weak.lock()) {
      if (s->callbacks.progress) s->callbacks.progress(position);
      s->Overall(position);
    }
  });
}

ProjectTransfer::~ProjectTransfer() = default;

void ProjectTransfer::SetCallbacks(TransferCallbacks callbacks) { shared_->callbacks = std::move(callbacks); }
const TransferCallbacks &ProjectTransfer::Callbacks() const { return shared_->callbacks; }

void ProjectTransfer::FollowCancelFlag(const std::atomic<bool> *flag) {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->cancel_flag = flag;
}

void ProjectTransfer::Cancel() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  // A cancel outside a running chain is ignored, so it cannot mark the next chain as cancelled.
  if (!running_.load()) return;
  shared_->cancel_requested = true;
  // Waking the waiter lets the step that is waiting see the cancel request at once.
  shared_->wake.notify_all();
}

// ---- write ----

namespace {

// The project's conversion options as a device of kind `device` takes them.
PostProcessOptions EffectiveOptionsOn(const Project &project, TDeviceType device) {
  PostProcessOptions o = PostProcessOptionsFor(project.Options());
  // The device kind may change need_proc and processor_type through ApplyControlTypeRule, so the
  // conversion follows what the device takes.
  workflow::ApplyControlTypeRule(device, o.need_proc, o.processor_type);
  return o;
}

}  // namespace

int ProjectLastPage(const TDevCatalog &laid_out) {
  // An empty catalog is not laid out, so ProjLastPage may still hold an earlier project's end:
  // only the catalog slots are needed then.
  return laid_out.CatalogCount() > 0 ? laid_out.ProjLastPage() : laid_out.MaxProgNum() - 1;
}

int ProjectLastPage(const TDevCatalog &programs, int page_size) {
  // The layout is made on a copy, so the caller's catalog keeps its own pages.
  TDevCatalog laid_out;
  laid_out.CopyCatalogFrom(programs);
  // When the layout does not fit, only the catalog slots are counted.
  if (laid_out.CatalogCount() > 0 && !laid_out.DefragCatalog(page_size)) return laid_out.MaxProgNum() - 1;
  return ProjectLastPage(laid_out);
}

PostProcessOptions ProjectTransfer::EffectiveOptions(const Project &project) const {
  return EffectiveOptionsOn(project, workflow::DeviceKindOf(device_));
}

namespace {

// The device's part of a project write: lay out its catalog, check the space, write the catalog
// and every program.
TransferResult WriteCatalogAndPrograms(TDeviceClass &device, Chain &chain, const PostProcessOptions &options) {
  TransferResult result;
  // A refused layout carries the device's last error and an empty message.
  if (!device.PrepareCatalog(FixedLayout(device.DeviceType(), options), kFixedSlotSize)) {
    return Message(TransferStatus::Refused, device.LastError(), kTitleWrite, "", false);
  }
  const TDeviceState state = device.DeviceState();
  // The last page index must lie within the module's pages. For example, with 4000 pages the last
  // index is 3999, so a project ending on page 3999 fits and one ending on page 4000 is refused.
  if (state.MP_page_all - 1 < ProjectLastPage(device)) {
    return Message(TransferStatus::Refused, deOK, kTitleWrite, "В МП недостаточно места для записи проекта.", true);
  }

  chain.Status("Очистка МП и запись каталога...");
  TDeviceError error = deOK;
  // Refused at its start the catalog step has not erased anything; once it ran the module holds
  // part of the project until the last program is written.
  switch (chain.Step([&] { return device.StartBurnCatalog(); }, error)) {
    case StepEnd::Ok: break;
    case StepEnd::Cancelled: device.CalculateMPStat(); return CancelledResult(chain.Started());
    default: return StepFailed(device, error, kTitleError, "Ошибка записи каталога", nullptr, chain.Started());
  }
  // The count is taken from the device's own catalog after its layout, not from the project.
  const int count = device.CatalogCount();
  chain.PlanPrograms(device);
  for (int i = 0; i < count; ++i) {
    chain.Status(ProgramStatusText(i, device.Catalog(i)));
    chain.StartProgram(device, i);
    switch (chain.Step([&] { return device.StartBurnFile(i); }, error)) {
      case StepEnd::Ok: break;
      // A cancel or a failure during the programs always marks the module as incomplete, because
      // the catalog is already written.
      case StepEnd::Cancelled: device.CalculateMPStat(); return CancelledResult(true);
      default: {
        const TDevCatalogEntry failed = device.Catalog(i);
        result = StepFailed(device, error, kTitleError, "Ошибка записи программы", &failed, true);
        result.entry_index = i;
        return result;
      }
    }
    // The bytes add up the sizes of the programs written before any stop.
    result.bytes += device.Catalog(i).prog_size;
  }
  device.CalculateMPStat();
  result.programs = count;
  return result;
}

}  // namespace

TransferResult ProjectTransfer::RunWriteProject(Project &project) {
  const PostProcessOptions options = EffectiveOptions(project);
  Chain chain(device_, *shared_, running_);
  TransferResult result;
  TDeviceState state;
  if (!chain.Open(kTitleWrite, result, state)) return result;

  TDevCatalog &programs = project.Programs();
  // The capacity is set before the numbers are checked, because the allowed slot range depends on
  // the layout and on the module type read at open.
  SetCatalogCapacity(programs, device_.DeviceType(), options, state.MP_type);
  // A repeated number or one outside the catalog would be laid over the catalog or another
  // program: refuse before anything is converted, erased or written.
  if (!CatalogNumbersValid(programs)) return NumbersRefused(kTitleWrite);
  const bool converted = EnsureBinaries(programs, options, result);
  programs.CalculateMPStat();
  // Statistics are recalculated even when the conversion is refused, so the project shows the
  // binaries that were derived.
  if (!converted) return result;
  // The device lays out and writes its own copy; the project takes the layout whatever the outcome.
  device_.CopyCatalogFrom(programs);
  const int derived = result.derived_binaries;
  result = WriteCatalogAndPrograms(device_, chain, options);
  // WriteCatalogAndPrograms returns a new result, so the count of derived binaries is carried over
  // into it.
  result.derived_binaries = derived;
  programs.CopyCatalogFrom(device_);
  return result;
}

TransferResult ProjectTransfer::ConvertForWrite(Project &project) const {
  return ConvertForWrite(project, workflow::DeviceKindOf(device_));
}

TransferResult ProjectTransfer::ConvertForWrite(Project &project, TDeviceType device) {
  TransferResult result;
  TDevCatalog &programs = project.Programs();
  // The return value is not checked: when the conversion is refused, the result EnsureBinaries
  // filled carries the Refused status and message.
  EnsureBinaries(programs, EffectiveOptionsOn(project, device), result);
  programs.CalculateMPStat();
  return result;
}

// ---- read ----

namespace transfer {

TransferResult ReadChain(TDeviceClass &device, Chain &chain, const PostProcessOptions &options, const char *title,
                         const std::function<bool(int, const TDevCatalogEntry &)> *ask,
                         const TDeviceState *opened) {
  TransferResult result;
  TDeviceState state;
  // A caller that has already opened the device passes its state, and the chain's own open is
  // skipped.
  if (opened)
    state = *opened;
  else if (!chain.Open(title, result, state))
    return result;
  SetCatalogCapacity(device, device.DeviceType(), options, state.MP_type);

  chain.Status("Чтение каталога...");
  TDeviceError error = deOK;
  switch (chain.Step([&] { return device.StartReadCatalog(); }, error)) {
    case StepEnd::Ok: break;
    case StepEnd::Cancelled: device.CalculateMPStat(); return CancelledResult();
    default:
      device.CalculateMPStat();
      return StepFailed(device, error, kTitleError, "Ошибка чтения каталога");
  }
  const int count = device.CatalogCount();
  chain.PlanPrograms(device);
  bool stopped = false;
  for (int i = 0; i < count && !stopped; ++i) {
    chain.Status(ProgramStatusText(i, device.Catalog(i)));
    chain.StartProgram(device, i);
    const StepEnd end = chain.Step([&] { return device.StartReadFile(i); }, error);
    if (end == StepEnd::Cancelled) {
      device.CalculateMPStat();
      return CancelledResult();
    }
    // A refused step, or any error other than a checksum error, ends the read. The checksum errors
    // gathered so far are carried into the failure result.
    if (end == StepEnd::Refused || (error != deOK && error != deCSError)) {
      device.CalculateMPStat();
      const TDevCatalogEntry failed = device.Catalog(i);
      const std::vector<int> cs_errors = std::move(result.cs_error_entries);
      result = StepFailed(device, error, kTitleError, "Ошибка чтения программы", &failed);
      result.cs_error_entries = cs_errors;
      result.entry_index = i;
      return result;
    }
    // A checksum error does not stop the read. The program is kept with a valid binary and is
    // flagged feCSError.
    if (error == deCSError) {
      device.FileErrorSet(i, feCSError);
      result.cs_error_entries.push_back(i);
    } else {
      device.FileErrorClear(i);
    }
    device.FileBinValidSet(i);
    ++result.programs;
    result.bytes += device.Catalog(i).prog_size;
    // The caller is asked whether to go on only after a checksum error, only while programs
    // remain, and only when a callback is set. A false answer stops the loop.
    if (error == deCSError && i + 1 < count && ask && *ask && !(*ask)(i, device.Catalog(i))) stopped = true;
  }
  device.CalculateMPStat();
  if (!result.cs_error_entries.empty()) {
    // Any checksum error turns the result into a warning that points to the last faulty entry. The
    // status is Stopped if the caller ended the read, ChecksumErrors if not.
    result.status = stopped ? TransferStatus::Stopped : TransferStatus::ChecksumErrors;
    result.error = deCSError;
    result.title = "Чтение файла";
    result.message = "Ошибка чтения файла!";
    result.warning = true;
    result.entry_index = result.cs_error_entries.back();
  }
  return result;
}

}  // namespace transfer

TransferResult ProjectTransfer::RunReadProject(Project &project) {
  const PostProcessOptions options = EffectiveOptions(project);
  Chain chain(device_, *shared_, running_);
  TransferResult result = ReadChain(device_, chain, options, kTitleRead, &shared_->callbacks.continue_after_cs_error);
  // The project's catalog is replaced only when the device catalog was read. A failed or cancelled
  // read leaves the project as it was.
  if (result.ok() || result.status == TransferStatus::ChecksumErrors || result.status == TransferStatus::Stopped)
    project.Programs().CopyCatalogFrom(device_);
  return result;
}

// ---- helpers ----

PostProcessOptions PostProcessOptionsFor(const Options &options) {
  PostProcessOptions o;
  o.need_proc = options.processing.enabled;
  o.processor_type = options.processing.project_type;
  o.vz_200 = options.vz20_format;
  o.merge_wrd_cmd = options.merge_nc31_words;
  o.del_space = options.drop_spaces;
  o.del_empty_string = options.drop_empty_lines;
  return o;
}

void SetCatalogCapacity(TDevCatalog &catalog, TDeviceType device, const PostProcessOptions &options, TMPtype type) {
  Geometry g{100, 0, 0};
  // Without the fixed-slot layout the catalog always gets 100 slots and zero for the other two
  // values, whatever the module type.
  if (FixedLayout(device, options)) g = FixedSlotGeometry(type);
  catalog.SetMaxProgNum(g.max_prog);
  catalog.SetMoreMPCatNum(g.more_cat);
  catalog.SetMoreMPZoneNum(g.more_zone);
}

bool CatalogNumbersValid(const TDevCatalog &catalog) {
  std::set<int> seen;
  for (int i = 0; i < catalog.CatalogCount(); ++i) {
    const int n = catalog.Catalog(i).cat_num;
    // The first number below 0, at or above MaxProgNum, or repeated, fails the check. For example,
    // slots 0, 2, 2 fail at the second 2, and slot 100 fails with MaxProgNum 100. An empty catalog
    // passes.
    if (n < 0 || n >= catalog.MaxProgNum() || !seen.insert(n).second) return false;
  }
  return true;
}

std::string ProgramPlaceText(const TDevCatalogEntry &entry, int line) {
  std::string text = "Программа " + std::to_string(ListNumber(entry)) + " (" + EntryName(entry) + ")";
  if (line > 0) text += ", строка " + std::to_string(line);
  return text;
}

std::string ConversionFailureText(const TDevCatalogEntry &entry, const ConversionFailure &failure) {
  // The failure's own message is preferred, and the text for its error code is used only when that
  // message is empty.
  const std::string reason = failure.message.empty() ? convErrMessage(failure.conv_err_code) : failure.message;
  return Sentence(reason) + "\n" + Sentence(ProgramPlaceText(entry, failure.conv_err_str_num));
}

std::string StepFailureCause(TDeviceError error) {
  switch (error) {
    case deNotConnected: return "устройство не подключено";
    case deSMPNotConnected: return "МП не подключен";
    case deOperationTimeout: return "устройство не отвечает";
    case deWrongFileNum: return "неверный номер программы";
    case deCSError: return "ошибка контрольной суммы";
    case deOperationError: return "ошибка выполнения операции";
    case deEraseError: return "ошибка очистки МП";
    case deCheckError: return "ошибка проверки МП";
    case deDeviceBusy: return "устройство занято";
    case deOK: break;
  }
  // deOK, and any error code not listed, is reported by its number.
  return "код ошибки " + std::to_string(static_cast<int>(error));
}

std::string StepFailureCause(const TDeviceClass &device, TDeviceError error) {
  // An operation error on a link that sends no data gets its own cause text.
  if (error == deOperationError && device.LinkDataSilent()) return "устройство не передает данные";
  return StepFailureCause(error);
}

std::string ProgramStatusText(int index, const TDevCatalogEntry &entry) {
  std::u16string name = ByteArrayToString(entry.code, kCatalogCodeSize - 1);
  // The name is cut to 30 UTF-16 units before conversion, and the index is shown counting from 1,
  // as in "1. NAME" for index 0.
  if (name.size() > 30) name.resize(30);
  return std::to_string(index + 1) + ". " + toUtf8(name);
}

}  // namespace kalvort

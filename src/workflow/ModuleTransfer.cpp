// The chains over the whole module: erase, test, and an image read or written.

#include <iostream>

#include "workflow/ProjectTransfer.h"
#include "workflow/TransferChain.h"

namespace kalvort {

using namespace transfer;

// Full erase and full test are refused by device kind before anything is opened, so the device is
// never touched for a refused command.
TransferResult ProjectTransfer::RunWholeModuleStep(const WholeModuleStep &step, bool full) {
  const char *title = full ? step.full_title : step.quick_title;
  const TDeviceType kind = workflow::DeviceKindOf(device_);
  if (full && !workflow::FullCommandsAllowed(kind))
    return Message(TransferStatus::Refused, deOK, title, workflow::kFullCommandsRefused, true);
  Chain chain(device_, *shared_, running_);
  TransferResult result;
  TDeviceState state;
  // When the open fails, Chain::Open has already filled `result` with the reason.
  if (!chain.Open(title, result, state)) return result;
  chain.Status(ModuleLabel(kind, state.MP_size));
  TDeviceError error = deOK;
  // step.start is called with `full` to choose between the whole-module and the quick operation.
  // `error` receives the device error that ends the step.
  const StepEnd end = chain.Step([&] { return step.start(full); }, error);
  if (end == StepEnd::Cancelled) return CancelledResult();
  // Success and failure results both use done_title as their title. Only the message text differs:
  // step.done on success and step.failed on failure.
  if (end == StepEnd::Ok) return Message(TransferStatus::Ok, deOK, step.done_title, step.done, false);
  return StepFailed(device_, error, step.done_title, step.failed);
}

TransferResult ProjectTransfer::RunErase(bool full) {
  // The fields go in this order: quick title, full title, result title, success text, failure
  // headline, then the starter that picks full or quick.
  return RunWholeModuleStep({"Быстрая очистка МП", "Полная очистка МП", "Очистка МП", "Очистка МП завершена",
                             "Операция завершена с ошибкой",
                             [this](bool all) { return all ? device_.StartEraseAll() : device_.StartEraseCatalog(); }},
                            full);
}

TransferResult ProjectTransfer::RunTest(bool full) {
  return RunWholeModuleStep({"Быстрая проверка МП", "Полная проверка МП", "Тест МП", "Тест МП завершен. Ошибок нет.",
                             "МП не прошел тест!",
                             [this](bool all) { return all ? device_.StartFullTest() : device_.StartQuickTest(); }},
                            full);
}

namespace {

// Bytes from the stream's read position to its end; -1 when it cannot be told.
int64_t BytesLeft(std::iostream &stream) {
  // The read position is saved and restored, so the caller's stream is left where it was. For
  // example, a position of 100 in a 612-byte file gives 512.
  const auto start = stream.tellg();
  if (start < 0 || !stream.seekg(0, std::ios::end)) return -1;
  const auto end = stream.tellg();
  stream.seekg(start);
  return end < 0 ? -1 : static_cast<int64_t>(end - start);
}

TransferResult ImageChain(TDeviceClass &device, Chain &chain, std::iostream &stream, bool write) {
  const char *title = write ? "Записать образ на МП" : "Прочитать образ из МП";
  TransferResult result;
  TDeviceState state;
  if (!chain.Open(title, result, state)) return result;
  if (write) {
    // The module is erased whole before the image is written: an empty image would leave it
    // blank, a larger one would be cut at the module's end. Both are refused before erasing.
    const int64_t size = BytesLeft(stream);
    // A zero size, and the -1 of a stream whose size cannot be told, are both refused as an empty
    // file.
    if (size <= 0)
      return Message(TransferStatus::Refused, deOK, title, "Файл образа пуст.", true);
    // The check uses the module size from the open's state reading, and nothing has been erased at
    // this point.
    if (size > state.MP_size) {
      result = Message(TransferStatus::Refused, deOK, title, "", true);
      result.message = "Образ больше МП: " + std::to_string(size) + " байт, МП вмещает " +
                       std::to_string(state.MP_size) + " байт.";
      return result;
    }
  }
  // A write reads from the stream, so its progress is the get position. A read writes into the
  // stream, so its progress is the put position.
  const int64_t start = static_cast<int64_t>(write ? stream.tellg() : stream.tellp());
  device.SetImageStream(&stream);
  TDeviceError error = deOK;
  const StepEnd end = chain.Step([&] { return write ? device.StartBurnImage() : device.StartReadImage(); }, error);
  // The stream is detached once the step ends, so the device keeps no pointer to the caller's
  // stream after this call.
  device.SetImageStream(nullptr);
  // A write erases the whole module first.
  if (end == StepEnd::Cancelled) return CancelledResult(write && chain.Started());
  if (end == StepEnd::Ok) {
    const int64_t stop = static_cast<int64_t>(write ? stream.tellg() : stream.tellp());
    // The byte count is the stream distance that the step covered. It stays 0 if either position
    // is unknown.
    if (start >= 0 && stop >= start) result.bytes = stop - start;
    return result;
  }
  // Failures are marked incomplete in the same way as cancellations: only for a write whose step
  // had started.
  return StepFailed(device, error, kTitleError, write ? "Ошибка записи образа на МП" : "Ошибка чтения образа с МП",
                    nullptr, write && chain.Started());
}

}  // namespace

TransferResult ProjectTransfer::RunReadImage(std::iostream &stream) {
  // Each call builds its own Chain over the shared state and the running flag.
  Chain chain(device_, *shared_, running_);
  return ImageChain(device_, chain, stream, false);
}

TransferResult ProjectTransfer::RunWriteImage(std::iostream &stream) {
  Chain chain(device_, *shared_, running_);
  return ImageChain(device_, chain, stream, true);
}

}  // namespace kalvort

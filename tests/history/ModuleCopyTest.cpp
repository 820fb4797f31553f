// The copy taken before a command that overwrites the module leaves that command as it would run
// without a copy: the same erase extent and the same traffic to the device, over the USB
// programmer and over a networked controller.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/ModuleBackup.h"
#include "module/ModuleMemory.h"
#include "support/CatalogPrograms.h"
#include "support/LoopbackSimulator.h"
#include "support/TempDir.h"
#include "transport/LANDeviceUnit.h"
#include "transport/OwnerDispatch.h"
#include "transport/VirtualProgrammer.h"
#include "transport/WUSBDeviceUnit.h"
#include "transport/usb/RecordingUsbDll.h"

namespace kalvort {
namespace {

using testing::PatternImage;

constexpr int kSmallModule = 1;  // 512 pages of 264 bytes
constexpr size_t kPageSize = 264;

// One transport to a small module: a fresh device object for each command (as each run of
// kalvort-cli makes one), the module's bytes, and what the device was sent since Mark().
struct Transport {
  std::string name;
  workflow::DeviceTarget target;
  std::function<std::unique_ptr<TDeviceClass>()> make;
  std::function<std::vector<uint8_t>()> contents;
  std::function<void(const std::vector<uint8_t> &)> set_contents;
  std::function<void()> mark;
  std::function<std::vector<std::string>()> traffic;
};

Transport UsbTransport() {
  TVirtualProgrammerConfig config;
  config.density_index = kSmallModule;
  std::string error;
  std::shared_ptr<TVirtualProgrammer> programmer = TVirtualProgrammer::Create(config, error);
  EXPECT_NE(programmer, nullptr) << error;
  auto dll = std::make_shared<test::RecordingUsbDll>(programmer);
  auto dispatcher = std::make_shared<TQueuedDispatcher>();
  Transport t;
  t.name = "USB";
  t.make = [dll, dispatcher]() -> std::unique_ptr<TDeviceClass> {
    return std::make_unique<TWUSBDeviceClass>(dll, dispatcher);
  };
  t.contents = [programmer] { return programmer->Module().Contents(); };
  t.set_contents = [programmer](const std::vector<uint8_t> &bytes) { ASSERT_TRUE(programmer->Module().SetContents(bytes)); };
  t.mark = [dll] { dll->Clear(); };
  t.traffic = [dll] { return dll->Texts(); };
  return t;
}

Transport LanTransport() {
  auto module = std::make_shared<sim::ModuleMemory>(kSmallModule);
  std::shared_ptr<sim::UrvellSimulator> controller = test::startLoopbackSimulator(module);
  auto requests = std::make_shared<uint64_t>(0);
  auto erases = std::make_shared<uint64_t>(0);
  Transport t;
  t.name = "LAN";
  t.target.usb = false;
  t.target.ip = controller->Config().address;
  t.make = [controller]() -> std::unique_ptr<TDeviceClass> {
    auto device = std::make_unique<TLANDeviceClass>(controller->Config().address, kControllerPort);
    device->SetDevSubtype(dstSMP);
    return device;
  };
  t.contents = [module] { return module->Contents(); };
  t.set_contents = [module](const std::vector<uint8_t> &bytes) { ASSERT_TRUE(module->SetContents(bytes)); };
  t.mark = [controller, module, requests, erases] {
    *requests = controller->Requests();
    *erases = module->OperationCount(sim::ModuleOp::Erase);
  };
  t.traffic = [controller, module, requests, erases] {
    return std::vector<std::string>{"requests " + std::to_string(controller->Requests() - *requests),
                                    "erases " + std::to_string(module->OperationCount(sim::ModuleOp::Erase) - *erases)};
  };
  return t;
}

struct EraseSeen {
  std::vector<std::string> traffic;
  std::vector<uint8_t> module;
};

// A quick erase of a module that holds a program on pages 100..111, taking the module's copy
// first or not.
EraseSeen QuickErase(Transport &t, const std::vector<uint8_t> &written, bool copy) {
  t.set_contents(written);
  std::unique_ptr<TDeviceClass> device = t.make();
  device->SetTimeoutFactor(1);
  ProjectTransfer transfer(*device);
  test::TempDir history_root;
  if (copy) {
    history::ModuleHistory history(t.target, HistorySettings{}, history_root.path());
    const std::atomic<bool> cancel{false};
    const history::BackupResult taken = history.TakeCopy(*device, transfer, Options{}, "erase", {}, cancel);
    EXPECT_EQ(taken.outcome, history::BackupOutcome::Done) << taken.cause;
    EXPECT_EQ(taken.programs, 1);
  }
  t.mark();
  const TransferResult erased = transfer.RunErase(false);
  EXPECT_TRUE(erased.ok()) << erased.message;
  return {t.traffic(), t.contents()};
}

TEST(ModuleCopy, LeavesTheQuickEraseAsItIsWithoutTheCopy) {
  for (Transport t : {UsbTransport(), LanTransport()}) {
    SCOPED_TRACE(t.name);
    // The module holds a program past the catalog area the erase of an empty project covers.
    const ProgramImage program = PatternImage(3000, 7);
    {
      std::unique_ptr<TDeviceClass> device = t.make();
      ProjectTransfer transfer(*device);
      Project project;
      ASSERT_TRUE(testing::AddBinaryPrograms(project.Programs(), {program}));
      ASSERT_TRUE(transfer.RunWriteProject(project).ok());
      ASSERT_EQ(project.Programs().Catalog(0).first_page, 100);
      ASSERT_EQ(project.Programs().Catalog(0).last_page, 111);
    }
    const std::vector<uint8_t> written = t.contents();

    const EraseSeen plain = QuickErase(t, written, false);
    const EraseSeen with_copy = QuickErase(t, written, true);
    EXPECT_EQ(with_copy.traffic, plain.traffic);
    EXPECT_EQ(with_copy.module, plain.module);
    // Blocks 0..12 (pages 0..103): the program's pages from 104 on are still there.
    const std::vector<uint8_t> &after = with_copy.module;
    EXPECT_EQ(std::count(after.begin(), after.begin() + 104 * kPageSize, 0xFF), static_cast<long>(104 * kPageSize));
    EXPECT_TRUE(std::equal(program.begin() + 4 * kPageSize, program.end(), after.begin() + 104 * kPageSize));
  }
}

}  // namespace
}  // namespace kalvort

// A followed cancel flag: a chain that starts after the flag was set ends as cancelled before it
// touches the device, and a flag set while a chain runs ends it with Cancel().

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sim/UrvellSimulator.h"
#include "support/LoopbackSimulator.h"
#include "workflow/DeviceSession.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::workflow {
namespace {

TEST(CancelFlag, EndsChainsStartedAfterItAndTheRunningOne) {
  auto controller = test::startLoopbackSimulator(std::make_shared<sim::ModuleMemory>(3));
  DeviceTarget target;
  std::string error;
  ASSERT_TRUE(ParseLanAddress(controller->Config().address, target, error)) << error;
  auto session = DeviceSession::Create(target, 1, error);
  ASSERT_TRUE(session) << error;
  ProjectTransfer transfer(session->Device());
  std::atomic<bool> cancelled{false};
  transfer.FollowCancelFlag(&cancelled);

  // Not set: the chain runs as usual; Cancel() while it runs ends it.
  std::stringstream image(std::ios::in | std::ios::out | std::ios::binary);
  std::thread canceller([&] {
    while (!transfer.Running()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelled = true;
    transfer.Cancel();
  });
  EXPECT_EQ(transfer.RunReadImage(image).status, TransferStatus::Cancelled);
  canceller.join();

  // Set before the chain began: nothing is sent to the controller.
  const uint64_t requests = controller->Requests();
  Project project;
  EXPECT_EQ(transfer.RunReadProject(project).status, TransferStatus::Cancelled);
  EXPECT_EQ(controller->Requests(), requests);

  // No longer followed: the next chain runs.
  transfer.FollowCancelFlag(nullptr);
  Project read;
  EXPECT_TRUE(transfer.RunReadProject(read).ok());
}

}  // namespace
}  // namespace kalvort::workflow

// A project write to a controller that loses a tenth of the requests: the requests that are safe
// to repeat are sent again within their time-outs, so a 20-program write goes through for every
// seed of the loss, and what it reports written is on the module.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/CatalogPrograms.h"
#include "support/LoopbackSimulator.h"
#include "transport/LANDeviceUnit.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort {
namespace {

using testing::PatternImage;

TEST(LanPacketLoss, ProjectWritesGoThroughAtTenPercentLoss) {
  setenv("KALVORT_LOOPBACK_ONLY", "1", 1);
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto smp = std::make_shared<sim::ModuleMemory>(1);  // 512 pages of 264 bytes
    sim::UrvellConfig config;
    config.faults.drop_percent = 10;
    config.faults.seed = seed;
    auto controller = test::startLoopbackSimulator(smp, nullptr, config);
    std::vector<ProgramImage> programs;
    for (uint32_t i = 0; i < 20; ++i) programs.push_back(PatternImage(300 + 40 * i, seed * 100 + i));

    TLANDeviceClass device(controller->Config().address, 30000);
    device.SetDevSubtype(dstSMP);
    device.SetTimeoutFactor(5);
    Project project;
    ASSERT_TRUE(kalvort::testing::AddBinaryPrograms(project.Programs(), programs));
    ProjectTransfer transfer(device);
    const TransferResult result = transfer.RunWriteProject(project);
    ASSERT_TRUE(result.ok()) << result.message;

    // What was reported written is on the module, each program at its first page.
    const std::vector<uint8_t> module = smp->Contents();
    for (int i = 0; i < 20; ++i) {
      const TDevCatalogEntry e = device.Catalog(i);
      const size_t at = static_cast<size_t>(e.first_page) * 264;
      ASSERT_LE(at + e.prog_size, module.size());
      EXPECT_EQ(ProgramImage(module.begin() + static_cast<std::ptrdiff_t>(at),
                             module.begin() + static_cast<std::ptrdiff_t>(at + e.prog_size)),
                programs[static_cast<size_t>(i)])
          << "program " << i;
    }
  }
}

}  // namespace
}  // namespace kalvort

// FleetRun against several controller simulators on loopback addresses: each controller's chain
// runs on its own, a silent or failing one holds up nobody else, a cancel reaches every chain,
// and no more than `jobs` controllers run at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "fleet/ControllerList.h"
#include "fleet/FleetRun.h"
#include "history/HistoryStore.h"
#include "project/ProjectFile.h"
#include "support/CatalogPrograms.h"
#include "support/LoopbackSimulator.h"
#include "support/ScopedFileLimit.h"
#include "support/TempDir.h"

namespace kalvort::fleet {
namespace {

using Clock = std::chrono::steady_clock;

struct Controllers {
  // Modules of geometry row `density` (1: the smallest, quick to copy or read whole).
  explicit Controllers(size_t count, int density = 1) {
    for (size_t i = 0; i < count; ++i) {
      sims.push_back(test::startLoopbackSimulator(std::make_shared<sim::ModuleMemory>(density)));
      workflow::DeviceTarget target;
      std::string error;
      EXPECT_TRUE(workflow::ParseLanAddress(sims.back()->Config().address, target, error)) << error;
      targets.push_back(target);
    }
  }
  std::vector<std::unique_ptr<sim::UrvellSimulator>> sims;
  std::vector<workflow::DeviceTarget> targets;
};

// A project of `count` binary programs, converted for a controller as a fleet write wants it.
void MakeProject(Project &project, int count, uint32_t seed) {
  std::vector<ProgramImage> images;
  for (int i = 0; i < count; ++i) images.push_back(testing::PatternImage(300 + 40 * i, seed + i));
  EXPECT_TRUE(testing::AddBinaryPrograms(project.Programs(), images));
  EXPECT_TRUE(ProjectTransfer::ConvertForWrite(project, dtSMP2C42).ok());
}

ControllerSettings Settings(const test::TempDir &dir) {
  ControllerSettings settings;
  settings.timeout_factor = 1;
  settings.history_root = dir.file("history");
  return settings;
}

std::vector<history::HistoryEntry> Log(const ControllerSettings &settings, const workflow::DeviceTarget &target) {
  const history::HistoryStore store(settings.history_root, history::DeviceFolderName(target));
  std::vector<history::HistoryEntry> entries;
  std::string error;
  EXPECT_TRUE(store.Read(entries, error)) << error;
  return entries;
}

TEST(FleetRun, WritesEachControllerOnItsOwnWhileOthersFail) {
  test::TempDir dir;
  Controllers c(4);
  const ControllerSettings settings = Settings(dir);
  Project first, second;
  MakeProject(first, 3, 1);
  MakeProject(second, 4, 100);
  ControllerSettings quick = settings;
  quick.backup = false;  // the copy's catalog read would outlast the silent controller's time-out
  for (const auto &outcome :
       FleetRun(c.targets, 4).Run([&](ControllerRun &r) { return WriteProjectOn(r, first, quick, "a.kvt"); }, {}))
    ASSERT_TRUE(outcome.ok) << outcome.text;

  // Controller 2 falls silent, controller 3 refuses every request; 0 and 1 are fine.
  sim::UrvellFaults silent, refusing;
  silent.stop_after = 0;
  refusing.refuse_percent = 100;
  c.sims[2]->SetFaults(silent);
  c.sims[3]->SetFaults(refusing);
  const auto before3 = c.sims[3]->SMP().Contents();

  std::vector<Clock::time_point> finished(4);
  std::vector<size_t> order;
  FleetCallbacks callbacks;
  callbacks.finished = [&](size_t index, const ControllerOutcome &) {
    finished[index] = Clock::now();
    order.push_back(index);
  };
  FleetRun run(c.targets, 4);
  const auto outcomes =
      run.Run([&](ControllerRun &r) { return WriteProjectOn(r, second, quick, "b.kvt"); }, callbacks);
  ASSERT_EQ(outcomes.size(), 4u);
  ASSERT_EQ(order.size(), 4u);

  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i].ok) << outcomes[i].text;
    EXPECT_EQ(outcomes[i].text, "записаны 4 программы");
    EXPECT_GT(outcomes[i].seconds, 0);
    // The silent controller's time-out ends after the others are done.
    EXPECT_LT(finished[i], finished[2]);
    EXPECT_EQ(Log(settings, c.targets[i]).size(), 2u);
  }
  EXPECT_FALSE(outcomes[2].ok);
  EXPECT_EQ(outcomes[2].status, TransferStatus::OpenFailed);
  EXPECT_EQ(outcomes[2].text, "Устройство не отвечает");
  EXPECT_EQ(Log(settings, c.targets[2]).size(), 1u);  // never reached: no line
  EXPECT_FALSE(outcomes[3].ok);
  EXPECT_FALSE(outcomes[3].text.empty());
  EXPECT_FALSE(outcomes[3].incomplete);
  EXPECT_EQ(c.sims[3]->SMP().Contents(), before3);
  EXPECT_EQ(SummaryText(outcomes), "Успешно: 2 из 4. С ошибкой: 2.");

  // Each good controller keeps its own log and copies: the write with a copy of what it replaced.
  const std::vector<workflow::DeviceTarget> good(c.targets.begin(), c.targets.begin() + 2);
  for (const auto &outcome :
       FleetRun(good, 2).Run([&](ControllerRun &r) { return WriteProjectOn(r, second, settings, "c.kvt"); }, {}))
    ASSERT_TRUE(outcome.ok) << outcome.text;
  std::set<std::string> copies;
  for (const auto &target : good) {
    const auto log = Log(settings, target);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].result, history::kResultDone);
    EXPECT_EQ(std::filesystem::path(log[2].file).filename(), "c.kvt");
    EXPECT_EQ(log[2].programs, 4);
    EXPECT_TRUE(std::filesystem::exists(log[2].backup)) << log[2].backup;
    copies.insert(log[2].backup);
  }
  EXPECT_EQ(copies.size(), 2u);

  // The written controllers hold the second project; reads go to a file per controller.
  FleetRun verify(good, 2);
  for (const auto &outcome : verify.Run([&](ControllerRun &r) { return VerifyOn(r, second, settings); }, {}))
    EXPECT_EQ(outcome.text, "Проект и МП совпадают");
  const auto differ = FleetRun(good, 2).Run([&](ControllerRun &r) { return VerifyOn(r, first, settings); }, {});
  EXPECT_FALSE(differ[0].ok);
  EXPECT_TRUE(differ[0].text.starts_with("Проект и МП различаются (")) << differ[0].text;

  const std::string copy = dir.file("copy.kvt").string(), image = dir.file("image.bin").string();
  Options read_options;
  read_options.processing.enabled = false;
  const auto reads =
      FleetRun(good, 2).Run([&](ControllerRun &r) { return ReadProjectOn(r, read_options, settings, copy); }, {});
  const auto images = FleetRun(good, 2).Run([&](ControllerRun &r) { return ReadImageOn(r, settings, image); }, {});
  for (size_t i : {0u, 1u}) {
    ASSERT_TRUE(reads[i].ok) << reads[i].text;
    EXPECT_EQ(reads[i].file, FileNameFor(copy, good[i]));
    ProjectContent content;
    ASSERT_EQ(ReadProjectContent(reads[i].file, content), ProjectError::None);
    EXPECT_EQ(content.entries.size(), 4u);
    ASSERT_TRUE(images[i].ok) << images[i].text;
    EXPECT_EQ(images[i].file, FileNameFor(image, good[i]));
    const auto module = c.sims[i]->SMP().Contents();
    EXPECT_EQ(test::readFileBytes(images[i].file), std::string(module.begin(), module.end()));
  }
  // A read that fails leaves no file.
  const auto failed = FleetRun({c.targets[3]}, 1).Run([&](ControllerRun &r) { return ReadImageOn(r, settings, image); }, {});
  EXPECT_FALSE(failed[0].ok);
  EXPECT_FALSE(std::filesystem::exists(FileNameFor(image, c.targets[3])));
}

TEST(FleetRun, CancelEndsEveryChainAndLeavesEachModuleAccountedFor) {
  test::TempDir dir;
  Controllers c(4);
  ControllerSettings settings = Settings(dir);
  settings.backup = false;
  for (auto &s : c.sims) s->SMP().SetBusyTimes(std::chrono::microseconds(0), std::chrono::microseconds(2000));
  Project project;
  MakeProject(project, 8, 5);
  std::vector<std::vector<uint8_t>> before;
  for (auto &s : c.sims) before.push_back(s->SMP().Contents());

  FleetRun run(c.targets, 2);
  std::atomic<bool> asked{false};
  FleetCallbacks callbacks;
  // Cancelled from a device's thread as soon as one controller has moved some of its programs.
  callbacks.progress = [&](size_t, int percent) {
    if (percent > 10 && !asked.exchange(true)) run.Cancel();
  };
  const auto start = Clock::now();
  const auto outcomes = run.Run([&](ControllerRun &r) { return WriteProjectOn(r, project, settings, "p.kvt"); }, callbacks);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(asked.load());
  EXPECT_TRUE(run.Cancelled());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(outcomes[i].ok);
    EXPECT_EQ(outcomes[i].status, TransferStatus::Cancelled);
    // A module the cancel changed is reported as incomplete. The converse need not hold: a cancel
    // right after erasing a module that was blank already leaves it as it was, yet incomplete.
    if (c.sims[i]->SMP().Contents() != before[i]) EXPECT_TRUE(outcomes[i].incomplete);
  }
  // The cancel came while programs were being written: the module of that write is incomplete.
  EXPECT_TRUE(outcomes[0].incomplete || outcomes[1].incomplete);
  // The two controllers waiting for a place never started.
  EXPECT_EQ(outcomes[2].text, NotStarted().text);
  EXPECT_EQ(outcomes[3].text, NotStarted().text);
  EXPECT_EQ(SummaryText(outcomes), "Успешно: 0 из 4. Отменено: 4.");
}

// One controller cancelled: its chain ends (or never starts), the others write to the end.
TEST(FleetRun, CancellingOneControllerLeavesTheOthersRunning) {
  test::TempDir dir;
  Controllers c(3);
  ControllerSettings settings = Settings(dir);
  settings.backup = false;
  for (auto &s : c.sims) s->SMP().SetBusyTimes(std::chrono::microseconds(0), std::chrono::microseconds(2000));
  Project project;
  MakeProject(project, 8, 9);
  const std::vector<uint8_t> untouched = c.sims[2]->SMP().Contents();

  FleetRun run(c.targets, 2);
  run.Cancel(2);  // waits for a place: it never starts
  std::atomic<bool> asked{false};
  FleetCallbacks callbacks;
  callbacks.progress = [&](size_t index, int percent) {
    if (index == 0 && percent > 10 && !asked.exchange(true)) run.Cancel(0);
  };
  const auto outcomes = run.Run([&](ControllerRun &r) { return WriteProjectOn(r, project, settings, "p.kvt"); }, callbacks);
  ASSERT_TRUE(asked.load());
  EXPECT_FALSE(run.Cancelled());
  EXPECT_TRUE(run.Cancelled(0));
  EXPECT_FALSE(run.Cancelled(1));
  EXPECT_EQ(outcomes[0].status, TransferStatus::Cancelled);
  EXPECT_TRUE(outcomes[0].incomplete);
  EXPECT_TRUE(outcomes[1].ok) << outcomes[1].text;
  EXPECT_EQ(outcomes[2].text, NotStarted().text);
  EXPECT_EQ(c.sims[2]->SMP().Contents(), untouched);
  EXPECT_EQ(SummaryText(outcomes), "Успешно: 1 из 3. Отменено: 2.");
}

TEST(FleetRun, NoMoreThanJobsControllersRunAtOnce) {
  test::TempDir dir;
  Controllers c(6, 3);
  for (auto &s : c.sims) {
    sim::UrvellFaults slow;
    slow.delay_ms = 20;
    s->SetFaults(slow);
  }
  const ControllerSettings settings = Settings(dir);
  std::mutex lock;
  int running = 0, most = 0;
  FleetCallbacks callbacks;
  callbacks.started = [&](size_t) {
    std::lock_guard guard(lock);
    most = std::max(most, ++running);
  };
  callbacks.finished = [&](size_t, const ControllerOutcome &) {
    std::lock_guard guard(lock);
    --running;
  };
  FleetRun run(c.targets, 2);
  EXPECT_EQ(run.Jobs(), 2);
  const auto outcomes = run.Run([&](ControllerRun &r) { return StatusOn(r, settings); }, callbacks);
  EXPECT_EQ(most, 2);
  for (const auto &outcome : outcomes) {
    EXPECT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "Модуль Урвелл. v 0.0.2, СМП-500");
  }
  EXPECT_EQ(FleetRun(c.targets, 0).Jobs(), 1);
  EXPECT_EQ(FleetRun(c.targets, 100).Jobs(), 6);

  // Within the limit of open files: room for two controllers' sockets and files beside the
  // descriptors open now and the reserve; at least one whatever the limit.
  const long long open = test::OpenDescriptors();
  for (const auto &[room, jobs] : {std::pair{2 * kDescriptorsPerController + 1, 2}, std::pair{0, 1}}) {
    SCOPED_TRACE(room);
    test::ScopedFileLimit limit(open + kDescriptorReserve + room);
    ASSERT_TRUE(limit.ok());
    long long seen = 0;
    EXPECT_EQ(JobsWithinDescriptorLimit(100, &seen), jobs);
    EXPECT_EQ(seen, open + kDescriptorReserve + room);
    EXPECT_EQ(FleetRun(c.targets, 100).Jobs(), jobs);
  }
}

}  // namespace
}  // namespace kalvort::fleet

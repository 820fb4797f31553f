// The module history's copy, on a module holding 20 programs of 4408 bytes (an mptMP500), over the
// virtual programmer and over the controller simulator on a loopback address:
//  (a) the copy taken before an overwrite divided by a project read of the same module
//      (goal: <= 1.05);
//  (b) a project write with the copy (copy, write, log line) divided by the same write without.
// Rounds alternate the two sides of each ratio; medians are compared.
// Usage: bench_module_history [rounds]

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/ModuleBackup.h"
#include "module/ModuleMemory.h"
#include "project/Project.h"
#include "sim/UrvellSimulator.h"
#include "workflow/DeviceSession.h"
#include "workflow/ProjectTransfer.h"
#include "ShopProject.h"

using namespace kalvort;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMP500Index = 3;
constexpr int kPrograms = kalvort::bench::kWritePrograms;
constexpr size_t kProgramSize = kalvort::bench::kShopImageSize;

std::unique_ptr<sim::UrvellSimulator> startSimulator(std::shared_ptr<sim::ModuleMemory> smp) {
  for (int n = 2; n < 250; ++n) {
    sim::UrvellConfig c;
    c.address = "127.0.78." + std::to_string(n);
    auto s = std::make_unique<sim::UrvellSimulator>(c, smp, nullptr);
    if (s->Start()) return s;
  }
  return nullptr;
}

void fillProject(Project &project) {
  kalvort::bench::FillBinaryPrograms(project.Programs(), 7);
  // The same options are copied into every read-back project and passed to every copy, so all
  // timed steps share this setting.
  project.Options().processing.enabled = false;
}

double timeMs(const std::function<bool()> &body, bool &ok) {
  const auto start = Clock::now();
  // The body runs even when ok is already false, and its time is returned either way. Because of
  // the &&, one failure leaves ok false for good, which ends the round loop in run.
  ok = body() && ok;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value so the caller's order is kept. For an even count it picks the upper
// middle value: four values give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool run(const char *what, const workflow::DeviceTarget &target, const std::filesystem::path &root, int rounds) {
  std::string error;
  auto session = workflow::DeviceSession::Create(target, 1, error);
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", what, error.c_str());
    return false;
  }
  ProjectTransfer transfer(session->Device());
  HistorySettings settings;
  settings.keep = 1000;
  history::ModuleHistory history(target, settings, root);
  // A cancel flag that is never set, so no copy is ever stopped early.
  const std::atomic<bool> never{false};
  Project project;
  fillProject(project);
  // This first write puts the project on the module, so the first read and copy already find
  // kPrograms programs.
  bool ok = transfer.RunWriteProject(project).ok();

  std::vector<double> read, copy, plain, guarded;
  // Within each round the steps run in the order read, copy, plain write, guarded write, so each
  // ratio compares steps taken close together in time.
  for (int r = 0; r < rounds && ok; ++r) {
    read.push_back(timeMs([&] {
      Project back;
      back.Options() = project.Options();
      return transfer.RunReadProject(back).ok() && back.Programs().CatalogCount() == kPrograms;
    }, ok));
    copy.push_back(timeMs([&] {
      const auto c = history.TakeCopy(session->Device(), transfer, project.Options(), "write-project", {}, never);
      return c.outcome == history::BackupOutcome::Done && c.programs == kPrograms;
    }, ok));
    plain.push_back(timeMs([&] { return transfer.RunWriteProject(project).ok(); }, ok));
    // Copy, then extent, then write, then log line. Record runs before w.ok() is checked, so the
    // log line is written even when the write failed.
    guarded.push_back(timeMs([&] {
      auto c = history.TakeCopy(session->Device(), transfer, project.Options(), "write-project", {}, never);
      if (c.outcome != history::BackupOutcome::Done) return false;
      const history::CommandExtent written = history::ExtentOf(project.Programs());
      const TransferResult w = transfer.RunWriteProject(project);
      std::string log_error;
      return history.Record("write-project", &c, "", &written, history::ResultWord(w.status), c.module, log_error) &&
             w.ok();
    }, ok));
  }
  if (!ok) {
    std::printf("%-18s FAILED\n", what);
    return false;
  }
  // For example, a copy median of 105 ms over a read median of 100 ms gives 1.050, which just
  // meets the goal.
  const double a = median(copy) / median(read), b = median(guarded) / median(plain);
  std::printf("%-18s copy %8.1f ms / project read %8.1f ms = %.3f (goal <= 1.05) %s\n", what, median(copy),
              median(read), a, a <= 1.05 ? "ok" : "MISSED");
  std::printf("%-18s write with copy %8.1f ms / without %8.1f ms = %.3f\n", what, median(guarded), median(plain), b);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // A non-numeric argument makes atoi return 0, which max raises to 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // These variables are set before any session is created, so the module file and the history data
  // go under the new temporary directory.
  setenv("KALVORT_LOOPBACK_ONLY", "1", 1);
  char pattern[] = "/tmp/bench-module-history-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("KALVORT_VIRTUAL_MODULE", (dir / "module.bin").c_str(), 1);
  setenv("KALVORT_VIRTUAL_KIND", "500", 1);
  // The same path the data directory set above leads to, handed to ModuleHistory directly.
  const std::filesystem::path root = dir / "data" / "kalvort" / "history";
  std::printf("%d programs of %zu bytes, mptMP500, median of %d rounds\n", kPrograms, kProgramSize, rounds);

  bool ok = run("virtual programmer", workflow::DeviceTarget{}, root, rounds);

  auto smp = std::make_shared<sim::ModuleMemory>(kMP500Index);
  auto sim = startSimulator(smp);
  if (!sim) {
    std::fprintf(stderr, "no free loopback address\n");
    ok = false;
  } else {
    workflow::DeviceTarget lan;
    lan.usb = false;
    lan.ip = sim->Config().address;
    // Both runs use the same history root. The && keeps a failure from the first run.
    ok = run("simulator", lan, root, rounds) && ok;
    sim->Stop();
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing or changing the exit status.
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}

// One project written to many controllers at once (FleetRun), against controller simulators on
// loopback addresses (127.0.91.x): a 20-program project of 4408-byte binaries (an mptMP500
// module each) written to 1, 8, 32 and 128 controllers with --jobs 16, and with as many jobs as
// controllers at 32 and 128; then 8 controllers of which one is silent against 8 that all answer.
// For each: wall time, wall / the single write, CPU time of this process (the controllers' side
// of the work only), CPU time of the simulators (a child process of their own, so they neither
// count in this process's figures nor share its sockets), this process's peak memory (ru_maxrss,
// the peak so far: the runs go from small to large), the peak of its open sockets and of its
// threads (the sampling thread counted).
// Each case is run `rounds` times; the better and the worse wall time are shown.
// Usage: bench_fleet [rounds]

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/ControllerCommands.h"
#include "fleet/FleetRun.h"
#include "module/ModuleMemory.h"
#include "project/Project.h"
#include "sim/UrvellSimulator.h"
#include "ShopProject.h"

using namespace kalvort;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPrograms = kalvort::bench::kWritePrograms;
constexpr size_t kProgramSize = kalvort::bench::kShopImageSize;
constexpr int kControllers = 128;
constexpr int kMP500Index = 3;

std::string Address(int n) { return "127.0.91." + std::to_string(n + 2); }
// The silent controller answers nothing at all.
const std::string kSilentAddress = "127.0.91.250";

// The simulators' process: every controller, until the parent closes `hold`.
[[noreturn]] void RunSimulators(int ready, int hold) {
  std::vector<std::unique_ptr<sim::UrvellSimulator>> sims;
  for (int n = 0; n <= kControllers; ++n) {
    sim::UrvellConfig config;
    config.address = n == kControllers ? kSilentAddress : Address(n);
    if (n == kControllers) config.faults.stop_after = 0;
    sims.push_back(std::make_unique<sim::UrvellSimulator>(
        config, std::make_shared<sim::ModuleMemory>(kMP500Index), nullptr));
    std::string error;
    if (!sims.back()->Start(&error)) {
      std::fprintf(stderr, "simulator %s: %s\n", config.address.c_str(), error.c_str());
      _exit(1);
    }
  }
  char byte = 1;
  if (::write(ready, &byte, 1) != 1) _exit(1);
  while (::read(hold, &byte, 1) > 0) {
  }
  for (auto &s : sims) s->Stop();
  _exit(0);
}

// CPU seconds (user + system) of process `pid` so far.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

int Threads() {
  int count = 0;
  DIR *dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

int OpenSockets() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  char target[64];
  while (dirent *e = readdir(dir)) {
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).starts_with("socket:")) ++count;
  }
  closedir(dir);
  return count;
}

void FillProject(Project &project) {
  kalvort::bench::FillBinaryPrograms(project.Programs(), 11);
  project.Options().processing.enabled = false;
}

struct Figures {
  double wall = 0, cpu = 0, sim_cpu = 0, slowest = 0;
  int sockets = 0, threads = 0, failed = 0;
};

Figures WriteTo(const std::vector<workflow::DeviceTarget> &targets, int jobs, const Project &project,
                const fleet::ControllerSettings &settings, pid_t sims) {
  std::atomic<bool> done{false};
  std::atomic<int> sockets{0}, threads{0};
  std::thread sampler([&] {
    while (!done.load()) {
      sockets = std::max(sockets.load(), OpenSockets());
      threads = std::max(threads.load(), Threads());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const double cpu0 = OwnCpu(), sim0 = ProcessCpu(sims);
  const auto start = Clock::now();
  fleet::FleetRun run(targets, jobs);
  const auto outcomes =
      run.Run([&](fleet::ControllerRun &r) { return fleet::WriteProjectOn(r, project, settings, "bench.kvt"); }, {});
  Figures f;
  f.wall = std::chrono::duration<double>(Clock::now() - start).count();
  f.cpu = OwnCpu() - cpu0;
  f.sim_cpu = ProcessCpu(sims) - sim0;
  done = true;
  sampler.join();
  f.sockets = sockets.load();
  f.threads = threads.load();
  for (const auto &o : outcomes) {
    if (!o.ok) ++f.failed;
    else f.slowest = std::max(f.slowest, o.seconds);
  }
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  setenv("KALVORT_LOOPBACK_ONLY", "1", 1);
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return 1;
  const pid_t sims = fork();
  if (sims < 0) return 1;
  if (sims == 0) {
    close(ready[0]);
    close(hold[1]);
    RunSimulators(ready[1], hold[0]);
  }
  close(ready[1]);
  close(hold[0]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the simulators did not start\n");
    return 1;
  }

  char pattern[] = "/tmp/bench-fleet-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  fleet::ControllerSettings settings;
  settings.timeout_factor = 1;
  settings.backup = false;  // the write alone; the copy before it is timed by bench_module_history
  settings.history_root = std::string(pattern) + "/history";
  Project project;
  FillProject(project);
  if (!ProjectTransfer::ConvertForWrite(project, dtSMP2C42).ok()) return 1;

  std::vector<workflow::DeviceTarget> all;
  for (int n = 0; n < kControllers; ++n) {
    workflow::DeviceTarget t;
    std::string error;
    workflow::ParseLanAddress(Address(n), t, error);
    all.push_back(t);
  }
  workflow::DeviceTarget silent;
  std::string error;
  workflow::ParseLanAddress(kSilentAddress, silent, error);

  struct Case {
    const char *name;
    int controllers;
    int jobs;
    bool with_silent;
  };
  const Case cases[] = {{"1", 1, 16, false},         {"8", 8, 16, false},     {"32", 32, 16, false},
                        {"32 jobs=32", 32, 32, false}, {"128", 128, 16, false}, {"128 jobs=128", 128, 128, false},
                        {"8, one silent", 8, 16, true}};
  std::printf("%d programs of %zu bytes to each controller (mptMP500), time-out factor 1, %d rounds;\n"
              "wall better/worse, ratio = better wall / better single write; CPU of the better round\n",
              kPrograms, kProgramSize, rounds);
  std::printf("%-15s %6s %8s %8s %7s %9s %9s %8s %8s %8s %6s\n", "controllers", "jobs", "wall s", "worse s",
              "ratio", "cpu s", "sim cpu s", "rss MB", "sockets", "threads", "failed");
  double single = 0;
  for (const Case &c : cases) {
    std::vector<workflow::DeviceTarget> targets(all.begin(), all.begin() + c.controllers);
    if (c.with_silent) targets.back() = silent;
    Figures best, worst;
    for (int r = 0; r < rounds; ++r) {
      const Figures f = WriteTo(targets, c.jobs, project, settings, sims);
      if (r == 0 || f.wall < best.wall) best = f;
      if (r == 0 || f.wall > worst.wall) worst = f;
    }
    if (c.controllers == 1) single = best.wall;
    std::printf("%-15s %6d %8.2f %8.2f %7.2f %9.2f %9.2f %8ld %8d %8d %6d\n", c.name, c.jobs, best.wall, worst.wall,
                best.wall / single, best.cpu, best.sim_cpu, PeakRssMb(), best.sockets, best.threads, best.failed);
    std::fflush(stdout);
    if (c.with_silent)
      std::printf("%-15s the answering 7 finished within %.2f s (their slowest write)\n", "", best.slowest);
  }
  close(hold[1]);
  int status = 0;
  waitpid(sims, &status, 0);
  std::filesystem::remove_all(pattern);
  return 0;
}

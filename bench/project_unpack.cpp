// `kalvort-cli project unpack` of a full project (987 programs of 4408 bytes with 3 KB texts each)
// into a new folder, set against the least any unpack must do: zlib's uncompress() of the file's
// payload and plain open / write / close of the same files (same names, same bytes) in a new
// folder, with no flush. Goals: the unpack takes at most 1.3 times the yardstick's CPU and wall
// time, on an idle disk and with --busy, where a writer in a loop (4 MB written and flushed, over
// and over) keeps the disk busy meanwhile. Unpacking again over the files of the first unpack (which
// replaces files the user had, and so flushes them) is shown beside, without a goal.
// The unpack is the same code the command runs (ReadProjectContent, then UnpackProject), called
// in-process; the two alternate which runs first in a round.
// Usage: bench_project_unpack [ROUNDS] [DIR] [--busy]   (default 5 rounds, in the system's temporary folder)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ShopProject.h"
#include "base/SafeSave.h"
#include "project/ProjectFile.h"
#include "project/ProjectFolder.h"

using namespace kalvort;

namespace {

constexpr double kCpuGoal = 1.3;
constexpr double kWallGoal = 1.3;

struct Times {
  double wall = 0, cpu = 0;
};

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times `work` in wall-clock and process CPU seconds; false when the work failed.
template <typename Work>
bool Time(Times &t, Work &&work) {
  const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_PROCESS_CPUTIME_ID);
  const bool ok = work();
  t.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - c0;
  t.wall = Now(CLOCK_MONOTONIC) - w0;
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The files an unpack left in `folder`, names and bytes.
Files ReadFolder(const std::filesystem::path &folder) {
  Files files;
  for (const auto &f : std::filesystem::directory_iterator(folder)) {
    std::string bytes;
    if (!ReadWholeFile(f.path(), bytes)) return {};
    files.emplace_back(f.path().filename().string(), std::move(bytes));
  }
  return files;
}

// The yardstick: the file read and uncompressed, the same files written plainly into a new
// folder.
bool PlainUnpack(const std::filesystem::path &path, size_t payloadSize, const Files &files,
                 const std::filesystem::path &folder) {
  std::string z;
  if (!ReadWholeFile(path, z)) return false;
  std::string payload(payloadSize, '\0');
  uLongf size = payload.size();
  if (uncompress(reinterpret_cast<Bytef *>(payload.data()), &size, reinterpret_cast<const Bytef *>(z.data()),
                 z.size()) != Z_OK)
    return false;
  if (::mkdir(folder.c_str(), 0777) != 0) return false;
  for (const auto &[name, bytes] : files) {
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !ok) return false;
  }
  return true;
}

// Another program that keeps the disk busy: 4 MB written and flushed, over and over, until stopped.
class BusyDisk {
 public:
  explicit BusyDisk(std::filesystem::path file) : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~BusyDisk() {
    stop_ = true;
    thread_.join();
    std::filesystem::remove(file_);
  }

 private:
  void Run() {
    const std::string chunk(size_t{4} << 20, 'b');
    while (!stop_) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return;
      const bool ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size()) && ::fsync(fd) == 0;
      ::close(fd);
      if (!ok) return;
    }
  }

  std::filesystem::path file_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What `kalvort-cli project unpack FILE DIR` does.
bool Unpack(const std::filesystem::path &path, const std::filesystem::path &folder) {
  ProjectContent content;
  std::string error;
  if (ReadProjectContent(path, content) == ProjectError::None && UnpackProject(content, folder, &error)) return true;
  std::fprintf(stderr, "unpack failed: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  bool busy = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--busy")
      busy = true;
    else
      args.emplace_back(argv[i]);
  }
  const int rounds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 5;
  const std::filesystem::path dir = args.size() > 1 ? std::filesystem::path(args[1]) : std::filesystem::temp_directory_path();
  const auto path = dir / "kalvort-bench-unpack.kvt";
  const auto folder = dir / "kalvort-bench-unpack";
  const auto plainFolder = dir / "kalvort-bench-unpack-plain";

  TDevCatalog catalog;
  bench::FillShopCatalog(catalog);
  const ProjectContent content = ProjectFromCatalog(&catalog, ProjectOptions{});
  const size_t payloadSize = EncodeProjectPayload(content).size();
  if (WriteProjectContent(path, content) != ProjectError::None) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::filesystem::remove_all(folder);
  if (!Unpack(path, folder)) return 1;
  const Files files = ReadFolder(folder);
  size_t bytes = 0;
  for (const auto &f : files) bytes += f.second.size();

  std::vector<double> unpackWall, unpackCpu, plainWall, plainCpu, overWall, overCpu;
  std::unique_ptr<BusyDisk> busyDisk;
  if (busy) busyDisk = std::make_unique<BusyDisk>(dir / "kalvort-bench-busy");
  for (int r = 0; r < rounds; ++r) {
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(plainFolder);
    Times unpack, plain, over;
    auto runUnpack = [&] { return Time(unpack, [&] { return Unpack(path, folder); }); };
    auto runPlain = [&] { return Time(plain, [&] { return PlainUnpack(path, payloadSize, files, plainFolder); }); };
    const bool ok = (r % 2 == 0 ? runUnpack() && runPlain() : runPlain() && runUnpack()) &&
                    Time(over, [&] { return Unpack(path, folder); });
    if (!ok) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 1;
    }
    unpackWall.push_back(unpack.wall);
    unpackCpu.push_back(unpack.cpu);
    plainWall.push_back(plain.wall);
    plainCpu.push_back(plain.cpu);
    overWall.push_back(over.wall);
    overCpu.push_back(over.cpu);
  }
  busyDisk.reset();
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(plainFolder);
  std::filesystem::remove(path);

  const double uw = Median(unpackWall), uc = Median(unpackCpu), pw = Median(plainWall), pc = Median(plainCpu);
  std::printf("project unpack: 987 programs, %zu files, %zu bytes, payload %zu bytes, %d rounds (medians), %s\n",
              files.size(), bytes, payloadSize, rounds, busy ? "disk kept busy by a writer" : "idle disk");
  std::printf("unpack into a new folder   wall %8.2f ms   CPU %8.2f ms\n", uw * 1e3, uc * 1e3);
  std::printf("uncompress + plain writes  wall %8.2f ms   CPU %8.2f ms   (no flush)\n", pw * 1e3, pc * 1e3);
  std::printf("ratio                      wall %8.2f      CPU %8.2f      goal: wall <= %.1f, CPU <= %.1f  %s\n",
              uw / pw, uc / pc, kWallGoal, kCpuGoal, uw / pw <= kWallGoal && uc / pc <= kCpuGoal ? "met" : "NOT MET");
  std::printf("unpack over the same files wall %8.2f ms   CPU %8.2f ms   (ratio wall %.2f, CPU %.2f)\n",
              Median(overWall) * 1e3, Median(overCpu) * 1e3, Median(overWall) / pw, Median(overCpu) / pc);
  return 0;
}

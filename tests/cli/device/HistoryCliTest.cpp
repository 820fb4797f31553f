// kalvort-cli keeps a copy of the module before every command that overwrites it, logs every such
// command, lists the log and writes a copy back: against the virtual programmer and the
// controller simulator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "history/HistoryStore.h"
#include "module/ModuleMemory.h"
#include "project/ProjectFile.h"
#include "sim/UrvellSimulator.h"
#include "support/LoopbackSimulator.h"

namespace kalvort::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using history::HistoryEntry;

// Bytes that do not compress, so a copy's file is about as large as its programs.
Bytes noise(size_t size, uint32_t seed) {
  Bytes b(size);
  for (auto &x : b) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

// A project of binary programs, catalog numbers 0, 1, ...
void writeProject(const std::string &path, const std::vector<Bytes> &programs, TDeviceType device) {
  ProjectOptions o;
  o.DeviceType = device;
  o.processing.enabled = true;
  ProjectContent content;
  content.options = OptionsRecord(o);
  for (size_t i = 0; i < programs.size(); ++i) {
    TDevCatalogEntry e;
    e.cat_num = static_cast<int>(i);
    e.prog_num = static_cast<uint16_t>(13 + i);
    const std::u16string name = u"p" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    StringToCatalogEntry(name, e);
    e.text = std::make_shared<ProgramText>();
    e.p_buffer = std::make_shared<ProgramImage>(programs[i]);
    e.prog_size = static_cast<uint32_t>(programs[i].size());
    e.file_bin_valid = true;
    content.entries.push_back(e);
  }
  ASSERT_EQ(WriteProjectContent(path, content), ProjectError::None);
}

// The programs' images of a project file.
std::vector<Bytes> imagesOf(const std::string &path) {
  ProjectContent read;
  EXPECT_EQ(ReadProjectContent(path, read), ProjectError::None) << path;
  std::vector<Bytes> images;
  for (const auto &e : read.entries) images.push_back(e.p_buffer ? *e.p_buffer : Bytes());
  return images;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// `device ... history --json`, newest first.
std::vector<HistoryEntry> logOf(CliRunner &cli, const std::string &device) {
  EXPECT_EQ(cli.run(device + "history --json"), 0) << cli.err;
  std::vector<HistoryEntry> entries;
  size_t start = 0;
  while (start < cli.out.size()) {
    size_t end = cli.out.find('\n', start);
    if (end == std::string::npos) end = cli.out.size();
    std::string line = cli.out.substr(start, end - start);
    start = end + 1;
    if (line == "[" || line == "]" || line == "[]") continue;
    line = line.substr(1);  // the array's indent
    if (!line.empty() && line.back() == ',') line.pop_back();
    HistoryEntry e;
    EXPECT_TRUE(history::EntryFromJson(line, e)) << line;
    entries.push_back(e);
  }
  return entries;
}

const std::vector<Bytes> kA = {noise(3000, 1), noise(2500, 2)};
const std::vector<Bytes> kB = {noise(4000, 3)};

int64_t sizeOf(const std::vector<Bytes> &programs) {
  int64_t n = 0;
  for (const auto &p : programs) n += static_cast<int64_t>(p.size());
  return n;
}

// Write A, write B, restore the copy B's write took, erase, restore the erase's copy: the log
// and the copies follow every step and the module ends as A.
void writeRestoreErase(CliRunner &cli, const std::string &device, TDeviceType type) {
  writeProject(cli.path("A.kvt"), kA, type);
  writeProject(cli.path("B.kvt"), kB, type);

  ASSERT_EQ(cli.run(device + "write-project A.kvt"), 0) << cli.err;
  ASSERT_EQ(cli.run(device + "write-project B.kvt"), 0) << cli.err;
  auto log = logOf(cli, device);
  ASSERT_EQ(log.size(), 2u);
  // A line tells what its command wrote; the blank module took no copy.
  EXPECT_EQ(log[1].id, 1);
  EXPECT_EQ(log[1].command, "write-project");
  EXPECT_TRUE(log[1].backup.empty());
  EXPECT_EQ(log[1].programs, 2);
  EXPECT_EQ(log[1].bytes, sizeOf(kA));
  EXPECT_EQ(log[1].file, fs::weakly_canonical(cli.path("A.kvt")).string());
  // The second write wrote B; its copy holds A.
  EXPECT_EQ(log[0].id, 2);
  EXPECT_EQ(log[0].result, "done");
  EXPECT_EQ(log[0].programs, 1);
  EXPECT_EQ(log[0].bytes, sizeOf(kB));
  EXPECT_EQ(log[0].backup_programs, 2);
  EXPECT_EQ(log[0].backup_bytes, sizeOf(kA));
  EXPECT_EQ(log[0].backup_size, static_cast<int64_t>(fs::file_size(log[0].backup)));
  EXPECT_EQ(log[0].backup_sha256, history::Sha256Hex(readFileBytes(log[0].backup)));
  EXPECT_EQ(fs::path(log[0].backup).parent_path().parent_path(), fs::path(cli.path("data/kalvort/history")));
  EXPECT_EQ(imagesOf(log[0].backup), kA);

  ASSERT_EQ(cli.run(device + "restore 2"), 0) << cli.err;
  ASSERT_EQ(cli.run(device + "verify A.kvt"), 0) << cli.out << cli.err;
  ASSERT_EQ(cli.run(device + "erase"), 0) << cli.err;
  EXPECT_EQ(cli.run(device + "verify A.kvt"), 1);
  log = logOf(cli, device);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].command, "restore");
  EXPECT_EQ(log[1].file, log[2].backup);
  EXPECT_EQ(imagesOf(log[1].backup), kB);
  EXPECT_EQ(log[0].command, "erase");
  EXPECT_EQ(imagesOf(log[0].backup), kA);
  EXPECT_EQ(log[0].programs, 2);  // what the erase removed
  EXPECT_EQ(log[0].bytes, sizeOf(kA));

  ASSERT_EQ(cli.run(device + "restore 4"), 0) << cli.err;
  EXPECT_EQ(cli.run(device + "verify A.kvt"), 0) << cli.out << cli.err;
  ASSERT_EQ(cli.run(device + "history"), 0) << cli.err;
  EXPECT_TRUE(cli.out.starts_with("№  время  ")) << cli.out;
  EXPECT_EQ(cli.out.substr(cli.out.find('\n') + 1, 3), "5  ") << cli.out;  // newest first
}

TEST(HistoryCliUsb, WriteRestoreEraseRestore) {
  CliRunner cli;
  cli.virtual_kind = "1";
  writeRestoreErase(cli, "device --usb ", dtProg);
}

TEST(HistoryCliLan, WriteRestoreEraseRestore) {
  auto module = std::make_shared<sim::ModuleMemory>(3);
  auto controller = startLoopbackSimulator(module);
  CliRunner cli;
  writeRestoreErase(cli, "device --lan " + controller->Config().address + " ", dtSMP2C42);
  EXPECT_TRUE(fs::is_directory(cli.path("data/kalvort/history/lan-" + controller->Config().address + "-smp")));
}

// Every command that overwrites the module takes its copy first; a catalog that does not read
// is kept as the whole image, and that copy writes back as an image.
TEST(HistoryCliUsb, EveryOverwriteTakesACopy) {
  CliRunner cli;
  cli.virtual_kind = "1";
  const std::string usb = "device --usb ";
  writeProject(cli.path("A.kvt"), kA, dtProg);
  ASSERT_EQ(cli.run(usb + "write-project A.kvt"), 0) << cli.err;
  ASSERT_EQ(cli.run(usb + "read-image A.bin"), 0) << cli.err;
  struct Case {
    const char *args;
    const char *logged;
  } cases[] = {{"write-image A.bin", "write-image"}, {"test", "test"}, {"test --full", "test-full"},
               {"erase", "erase"}, {"erase --full", "erase-full"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(cli.run(usb + "--timeout-factor 1 " + c.args), 0) << cli.err;
    const auto log = logOf(cli, usb);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].command, c.logged);
    EXPECT_EQ(log[0].result, "done");
    EXPECT_EQ(imagesOf(log[0].backup), kA);
    ASSERT_EQ(cli.run(usb + "write-project A.kvt"), 0) << cli.err;  // A again for the next
  }

  // Slot 0 of the catalog points past the module: the catalog does not read.
  std::string damaged = readFileBytes(cli.moduleFile());
  damaged[3] = '\xFF';
  damaged[4] = '\x7F';
  writeFileBytes(cli.moduleFile(), damaged);
  ASSERT_EQ(cli.run(usb + "erase"), 0) << cli.err;
  const auto log = logOf(cli, usb);
  ASSERT_EQ(fs::path(log[0].backup).extension(), ".bin");
  EXPECT_EQ(readFileBytes(log[0].backup), damaged);
  EXPECT_EQ(log[0].bytes, static_cast<int64_t>(damaged.size()));
  EXPECT_EQ(log[0].programs, 0);
  ASSERT_EQ(cli.run(usb + "restore " + std::to_string(log[0].id)), 0) << cli.err;
  EXPECT_EQ(readFileBytes(cli.moduleFile()), damaged);
}

// Two controllers behind one address, told apart by the port, are modules of their own: each has
// its own log and copies, and a restore writes back that module's own programs.
TEST(HistoryCliLan, ControllersOnOneAddressKeepTheirOwnHistory) {
  auto first_module = std::make_shared<sim::ModuleMemory>(3);
  auto second_module = std::make_shared<sim::ModuleMemory>(3);
  auto first = startLoopbackSimulator(first_module);
  sim::UrvellConfig config = first->Config();
  config.port = 30001;
  sim::UrvellSimulator second(config, second_module, nullptr);
  ASSERT_TRUE(second.Start());
  CliRunner cli;
  writeProject(cli.path("A.kvt"), kA, dtSMP2C42);
  writeProject(cli.path("B.kvt"), kB, dtSMP2C42);
  const std::string on_first = "device --lan " + config.address + " ";
  const std::string on_second = "device --lan " + config.address + ":30001 ";
  for (const auto &[device, file] : {std::pair{on_first, "A.kvt"}, std::pair{on_second, "B.kvt"},
                                     std::pair{on_first, "B.kvt"}, std::pair{on_second, "A.kvt"}})
    ASSERT_EQ(cli.run(device + "write-project " + file), 0) << device << cli.err;
  const auto first_log = logOf(cli, on_first), second_log = logOf(cli, on_second);
  ASSERT_EQ(first_log.size(), 2u);
  ASSERT_EQ(second_log.size(), 2u);
  EXPECT_EQ(imagesOf(first_log[0].backup), kA);
  EXPECT_EQ(imagesOf(second_log[0].backup), kB);
  EXPECT_EQ(fs::path(second_log[0].backup).parent_path().filename(), "lan-" + config.address + "_30001-smp");
  ASSERT_EQ(cli.run(on_second + "restore 2"), 0) << cli.err;
  EXPECT_EQ(cli.run(on_second + "verify B.kvt"), 0) << cli.out << cli.err;
  EXPECT_EQ(cli.run(on_first + "verify B.kvt"), 0) << cli.out << cli.err;
}

// A copy that cannot be saved (the disk full, the folder not writable) stops the command before
// it touches the module; --no-backup runs it without a copy.
TEST(HistoryCliLan, ACopyThatCannotBeSavedStopsTheCommand) {
  auto module = std::make_shared<sim::ModuleMemory>(3);
  auto controller = startLoopbackSimulator(module);
  const std::string lan = "device --lan " + controller->Config().address + " ";
  CliRunner cli;
  writeProject(cli.path("A.kvt"), kA, dtSMP2C42);
  writeProject(cli.path("B.kvt"), kB, dtSMP2C42);
  ASSERT_EQ(cli.run(lan + "write-project A.kvt"), 0) << cli.err;
  const Bytes before = module->Contents();

  cli.wrapper = "prlimit --fsize=4000";  // the copy of A takes more than that
  for (const char *command : {"write-project B.kvt", "erase"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(cli.run(lan + command), 1);
    EXPECT_TRUE(contains(cli.err, "kalvort-cli: Не удалось сохранить резервную копию МП. Ошибка сохранения файла! ")) << cli.err;
    EXPECT_TRUE(contains(cli.err, "--no-backup")) << cli.err;
    EXPECT_FALSE(contains(cli.out, "Проект записан в МП.")) << cli.out;
    EXPECT_EQ(module->Contents(), before);
  }
  auto log = logOf(cli, lan);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].result, "failed");
  EXPECT_TRUE(log[0].backup.empty());

  ASSERT_EQ(cli.run(lan + "--no-backup write-project B.kvt"), 0) << cli.err;
  EXPECT_NE(module->Contents(), before);
  log = logOf(cli, lan);
  EXPECT_EQ(log[0].result, "done");
  EXPECT_TRUE(log[0].backup.empty());

  // The device's folder is a file: no copy can be made there.
  cli.wrapper.clear();
  const fs::path folder = cli.path("data/kalvort/history/lan-" + controller->Config().address + "-smp");
  fs::rename(folder, cli.path("moved"));
  writeFileBytes(folder, "not a folder");
  const Bytes with_b = module->Contents();
  EXPECT_EQ(cli.run(lan + "write-project A.kvt"), 1);
  EXPECT_TRUE(contains(cli.err, "kalvort-cli: Не удалось сохранить резервную копию МП. Ошибка сохранения файла! " +
                                    folder.string() + " (не является папкой)\n"))
      << cli.err;
  EXPECT_EQ(module->Contents(), with_b);
}

TEST(HistoryCliUsb, KeepRefusalsAndAbsentModules) {
  CliRunner cli;
  cli.virtual_kind = "1";
  writeFileBytes(cli.path("kalvort.ini"), "[history]\nkeep=2\n");
  const std::string usb = "device --usb ";
  writeProject(cli.path("A.kvt"), kA, dtProg);
  writeProject(cli.path("B.kvt"), kB, dtProg);
  for (const char *file : {"A.kvt", "B.kvt", "A.kvt", "B.kvt", "A.kvt"})
    ASSERT_EQ(cli.run(usb + "write-project " + file), 0) << cli.err;
  auto log = logOf(cli, usb);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(imagesOf(log[0].backup), kB);
  EXPECT_EQ(imagesOf(log[1].backup), kA);
  for (size_t i = 2; i < log.size(); ++i) EXPECT_TRUE(log[i].backup.empty()) << i;  // removed, or none
  EXPECT_EQ(cli.run(usb + "restore 3"), 1);
  EXPECT_TRUE(contains(cli.err, "Копии больше нет")) << cli.err;

  // A write refused before it changed the module keeps no copy.
  writeProject(cli.path("big.kvt"), {noise(140000, 4)}, dtProg);
  EXPECT_EQ(cli.run(usb + "write-project big.kvt"), 1);
  EXPECT_TRUE(contains(cli.err, "В МП недостаточно места для записи проекта.")) << cli.err;
  log = logOf(cli, usb);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].result, "failed");
  EXPECT_TRUE(log[0].backup.empty());
  EXPECT_EQ(imagesOf(log[1].backup), kB);  // the two newest copies stay
  EXPECT_EQ(imagesOf(log[2].backup), kA);

  // Without a module the command fails as it always did and leaves no line.
  cli.virtual_kind = "none";
  EXPECT_EQ(cli.run(usb + "write-project A.kvt"), 1);
  EXPECT_EQ(cli.err, "kalvort-cli: МП не подключен\n");
  cli.virtual_kind = "1";
  EXPECT_EQ(logOf(cli, usb).size(), 6u);
}

// restore writes a copy back only as it was saved: one cut short, replaced by a link to another
// project, or named by two lines of the log is refused, the module untouched.
TEST(HistoryCliUsb, RestoreRefusesAChangedCopy) {
  CliRunner cli;
  cli.virtual_kind = "1";
  const std::string usb = "device --usb ";
  writeProject(cli.path("A.kvt"), kA, dtProg);
  writeProject(cli.path("B.kvt"), kB, dtProg);
  ASSERT_EQ(cli.run(usb + "write-project A.kvt"), 0) << cli.err;
  ASSERT_EQ(cli.run(usb + "write-project B.kvt"), 0) << cli.err;
  const std::string copy = logOf(cli, usb)[0].backup;
  const std::string saved = readFileBytes(copy);
  const std::string module = readFileBytes(cli.moduleFile());
  const fs::path log = fs::path(copy).parent_path() / history::kLogName;
  const std::string lines = readFileBytes(log);
  struct Case {
    const char *what;
    std::function<void()> change;
    const char *says;
  } cases[] = {
      {"cut short", [&] { writeFileBytes(copy, saved.substr(0, 1000 < saved.size() ? 1000 : 10)); }, "Копия изменена"},
      {"a link to another project",
       [&] {
         fs::remove(copy);
         fs::create_symlink(cli.path("B.kvt"), copy);
       },
       "символическая ссылка"},
      {"two lines of that id", [&] { writeFileBytes(log, lines + lines.substr(lines.find('\n') + 1)); }, "несколько строк 2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(cli.run(usb + "restore 2"), 1);
    EXPECT_TRUE(contains(cli.err, c.says)) << cli.err;
    EXPECT_TRUE(contains(cli.err, "МП не изменен.")) << cli.err;
    EXPECT_EQ(readFileBytes(cli.moduleFile()), module);
    fs::remove(copy);
    writeFileBytes(copy, saved);
    writeFileBytes(log, lines);
  }
  ASSERT_EQ(cli.run(usb + "restore 2"), 0) << cli.err;
  EXPECT_EQ(cli.run(usb + "verify A.kvt"), 0) << cli.out << cli.err;
}

// write-image looks at the file before reading it: a device or a file larger than any module is
// refused at once, with nothing read into memory and the module untouched.
TEST(HistoryCliUsb, WriteImageLooksAtTheFileFirst) {
  CliRunner cli;
  cli.virtual_kind = "1";
  writeProject(cli.path("A.kvt"), kA, dtProg);
  ASSERT_EQ(cli.run("device --usb write-project A.kvt"), 0) << cli.err;
  const std::string module = readFileBytes(cli.moduleFile());
  {
    std::ofstream sparse(cli.path("huge.bin"), std::ios::binary);
  }
  fs::resize_file(cli.path("huge.bin"), uint64_t(2) << 30);
  struct Case {
    std::string file;
    const char *says;
  } cases[] = {{"/dev/zero", "Файл образа не является обычным файлом: /dev/zero"},
               {"huge.bin", "Образ больше МП: 2147483648 байт"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A read of the whole file would fail. The sanitizers' own mappings do not fit such a limit.
    cli.wrapper = "prlimit --as=1000000000";
#endif
    EXPECT_EQ(cli.run("device --usb write-image " + c.file), 1);
    EXPECT_TRUE(contains(cli.err, c.says)) << cli.err;
    EXPECT_EQ(readFileBytes(cli.moduleFile()), module);
  }
  cli.wrapper.clear();
  EXPECT_EQ(logOf(cli, "device --usb ").size(), 1u);  // neither reached the module
}

// The table shows local times with their offset, --utc the log's UTC; JSON always UTC.
TEST(HistoryCliUsb, LocalAndUtcTimes) {
  CliRunner cli;
  cli.virtual_kind = "1";
  ASSERT_EQ(cli.run("device --usb erase"), 0) << cli.err;
  const std::string utc = logOf(cli, "device --usb ")[0].time;
  ASSERT_EQ(utc.size(), 20u);
  cli.wrapper = "env TZ=MSK-3";
  ASSERT_EQ(cli.run("device --usb history"), 0) << cli.err;
  EXPECT_TRUE(contains(cli.out, "+03:00")) << cli.out;
  EXPECT_FALSE(contains(cli.out, utc)) << cli.out;
  ASSERT_EQ(cli.run("device --usb history --utc"), 0) << cli.err;
  EXPECT_TRUE(contains(cli.out, utc)) << cli.out;
  ASSERT_EQ(cli.run("device --usb history --json"), 0) << cli.err;
  EXPECT_TRUE(contains(cli.out, "\"time\":\"" + utc + "\"")) << cli.out;
  EXPECT_EQ(cli.run("device --usb erase --utc"), 2);
}

}  // namespace
}  // namespace kalvort::test

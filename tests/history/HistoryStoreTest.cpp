// The module history on the disk: folder and copy names, the log's lines, and the limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "support/TempDir.h"

namespace kalvort::history {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

constexpr std::time_t kDec10 = 1796911502;  // 2026-12-10T14:05:02Z

TEST(HistoryNames, DevicesAndTimes) {
  workflow::DeviceTarget usb;
  workflow::DeviceTarget smp;
  smp.usb = false;
  smp.ip = "127.0.0.9";
  smp.port = 31000;  // not part of the name: the module stays the same
  workflow::DeviceTarget wmp = smp;
  wmp.subtype = dstWMP;
  EXPECT_EQ(DeviceFolderName(usb), "usb");
  EXPECT_EQ(DeviceFolderName(smp), "lan-127.0.0.9-smp");
  EXPECT_EQ(DeviceFolderName(wmp), "lan-127.0.0.9-wmp");
  EXPECT_EQ(CompactUtc(kDec10), "20261210T140502Z");
  EXPECT_EQ(LogUtc(kDec10), "2026-12-10T14:05:02Z");

  // Two copies of one second and command get names of their own.
  TempDir dir;
  HistoryStore store(dir.path(), "usb");
  fs::path first, second;
  std::string error;
  ASSERT_TRUE(store.NewCopyPath(kDec10, "write-project", ".kvt", first, error)) << error;
  EXPECT_EQ(first, dir.path() / "usb" / "20261210T140502Z-write-project.kvt");
  writeFileBytes(first, "x");
  ASSERT_TRUE(store.NewCopyPath(kDec10, "write-project", ".kvt", second, error)) << error;
  EXPECT_EQ(second.filename(), "20261210T140502Z-write-project-2.kvt");

  // A folder that cannot be made is a failure with its reason.
  writeFileBytes(dir.file("blocked"), "a file where the folder should be");
  HistoryStore blocked(dir.path(), "blocked");
  EXPECT_FALSE(blocked.NewCopyPath(kDec10, "erase", ".bin", first, error));
  EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

TEST(HistoryLog, LinesRoundTripAndDamagedLinesAreSkipped) {
  HistoryEntry full;
  full.id = 7;
  full.time = "2026-12-10T14:05:02Z";
  full.command = "write-project";
  full.module = "СМП-2000";
  full.programs = 20;
  full.bytes = 123456;
  full.file = "/home/оператор/a \"b\"\\c\n.kvt";
  full.backup = "/data/kalvort/history/usb/20261210T140502Z-write-project.kvt";
  full.result = kResultDone;
  HistoryEntry bare;  // no file, no copy
  bare.id = 8;
  bare.command = "erase";
  bare.result = kResultCancelled;
  for (const HistoryEntry &e : {full, bare}) {
    HistoryEntry back;
    ASSERT_TRUE(EntryFromJson(EntryToJson(e), back)) << EntryToJson(e);
    EXPECT_EQ(EntryToJson(back), EntryToJson(e));
  }
  EXPECT_NE(EntryToJson(bare).find("\"file\":null"), std::string::npos);
  EXPECT_NE(EntryToJson(bare).find("\"backup\":null"), std::string::npos);

  HistoryEntry ignored;
  for (const char *line : {"", "{", "{\"id\":1,\"command\":\"erase\"", "{\"id\":1,\"command\":\"erase\",\"result\":\"done\"} x",
                           "{\"id\":\"1\",\"command\":\"erase\",\"result\":\"done\"}", "[1,2]",
                           "{\"id\":99999999999999999999,\"command\":\"erase\",\"result\":\"done\"}"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(EntryFromJson(line, ignored));
  }

  // Ids go on from the largest in the log; a line cut short (a full disk) is skipped.
  TempDir dir;
  HistoryStore store(dir.path(), "usb");
  std::string error;
  HistoryEntry a = bare, b = bare;
  ASSERT_TRUE(store.Append(a, error)) << error;
  writeFileBytes(store.Folder() / kLogName, readFileBytes(store.Folder() / kLogName) + "{\"id\":5,\"comm");
  ASSERT_TRUE(store.Append(b, error)) << error;
  std::vector<HistoryEntry> read;
  ASSERT_TRUE(store.Read(read, error)) << error;
  EXPECT_EQ(a.id, 1);
  EXPECT_EQ(b.id, 2);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, 1);
  EXPECT_EQ(read[1].id, 2);
}

// Makes a copy file of `bytes` bytes named for second `s` after kDec10.
fs::path makeCopy(const fs::path &folder, int s, size_t bytes, const char *ext = ".kvt") {
  fs::create_directories(folder);
  const fs::path p = folder / (CompactUtc(kDec10 + s) + "-erase" + ext);
  writeFileBytes(p, std::string(bytes, 'x'));
  return p;
}

std::vector<std::string> namesIn(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HistoryLimits, TheOldestCopiesGoFirst) {
  struct Case {
    const char *what;
    int keep;
    int64_t max_bytes;
    std::vector<int> usb_left;  // seconds of the usb copies left
    std::vector<int> lan_left;
  } cases[] = {
      {"within both limits", 10, 1000, {1, 3, 5}, {2, 4}},
      {"keep counts this device only", 2, 1000, {3, 5}, {2, 4}},
      {"size counts every device", 10, 250, {5}, {4}},
      {"the newest copy stays even when too large", 10, 50, {5}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path usb = dir.path() / "usb", lan = dir.path() / "lan-127.0.0.2-smp";
    for (int s : {1, 3, 5}) makeCopy(usb, s, 100);
    for (int s : {2, 4}) makeCopy(lan, s, 100, ".bin");
    writeFileBytes(usb / kLogName, std::string(5000, 'l'));  // the log is never a copy
    writeFileBytes(usb / "notes.txt", std::string(5000, 'n'));
    HistoryStore(dir.path(), "usb").Prune(c.keep, c.max_bytes);
    std::vector<std::string> usb_expected = {kLogName, "notes.txt"}, lan_expected;
    for (int s : c.usb_left) usb_expected.push_back(CompactUtc(kDec10 + s) + "-erase.kvt");
    for (int s : c.lan_left) lan_expected.push_back(CompactUtc(kDec10 + s) + "-erase.bin");
    std::sort(usb_expected.begin(), usb_expected.end());
    EXPECT_EQ(namesIn(usb), usb_expected);
    EXPECT_EQ(namesIn(lan), lan_expected);
  }
}

TEST(HistoryLog, JsonArrayAndTableShowWhatIsLeft) {
  TempDir dir;
  HistoryEntry kept, gone;
  kept.id = 2;
  kept.command = "erase";
  kept.module = "СМП-500";
  kept.result = kResultDone;
  kept.backup = makeCopy(dir.path(), 1, 10).string();
  gone = kept;
  gone.id = 1;
  gone.backup = (dir.path() / "20261210T000000Z-erase.kvt").string();
  const std::string json = EntriesToJson({kept, gone});
  EXPECT_EQ(json, "[\n " + EntryToJson(kept) + ",\n " + EntryToJson([&] {
                    HistoryEntry e = gone;
                    e.backup.clear();
                    return e;
                  }()) + "\n]");
  EXPECT_EQ(EntriesToJson({}), "[]");
  const std::string table = EntriesToTable({kept, gone});
  EXPECT_EQ(table.substr(0, table.find('\n')), "№  время  команда  модуль   программ  байт  итог  копия");
  EXPECT_NE(table.find("2         erase    СМП-500  0         0     done  " + fs::path(kept.backup).filename().string()),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("(удалена)"), std::string::npos) << table;
}

}  // namespace
}  // namespace kalvort::history

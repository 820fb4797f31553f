// The module history on the disk: folder and copy names, the log's lines, and the limits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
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
  workflow::DeviceTarget wmp = smp;
  wmp.subtype = dstWMP;
  // Controllers behind one address are told apart by the port; the default port keeps the name
  // earlier versions used.
  workflow::DeviceTarget other_port = smp;
  other_port.port = 31000;
  EXPECT_EQ(DeviceFolderName(usb), "usb");
  EXPECT_EQ(DeviceFolderName(smp), "lan-127.0.0.9-smp");
  EXPECT_EQ(DeviceFolderName(wmp), "lan-127.0.0.9-wmp");
  EXPECT_EQ(DeviceFolderName(other_port), "lan-127.0.0.9_31000-smp");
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
  full.backup_programs = 3;
  full.backup_bytes = 5500;
  full.backup_size = 2101;
  full.backup_sha256 = std::string(64, 'a');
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

  // A line of an earlier version logged the copy's programs and bytes, and no seal of the copy.
  HistoryEntry old;
  ASSERT_TRUE(EntryFromJson("{\"id\":3,\"time\":\"2026-12-10T14:07:40Z\",\"command\":\"erase\",\"module\":\"СМП-2000\","
                            "\"programs\":20,\"bytes\":88160,\"file\":null,\"result\":\"done\",\"backup\":\"/x/a.kvt\"}",
                            old));
  EXPECT_EQ(old.programs, -1);
  EXPECT_EQ(old.bytes, -1);
  EXPECT_EQ(old.backup_programs, 20);
  EXPECT_EQ(old.backup_bytes, 88160);
  EXPECT_EQ(old.backup_size, -1);
  EXPECT_TRUE(old.backup_sha256.empty());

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

// Several processes (here: threads with descriptors of their own) log and copy into one folder at
// once: every line keeps its own id and every copy its own file.
TEST(HistoryLog, ParallelWritersKeepEveryLineAndCopy) {
  TempDir dir;
  constexpr int kWriters = 6, kEach = 10;
  std::vector<std::vector<fs::path>> copies(kWriters);
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      const HistoryStore store(dir.path(), "lan-127.0.0.2-smp");
      for (int i = 0; i < kEach; ++i) {
        fs::path copy;
        HistoryEntry e;
        e.command = "write-project";
        e.result = kResultDone;
        if (!store.NewCopyPath(kDec10, "write-project", ".kvt", copy, errors[w]) || !store.Append(e, errors[w])) return;
        copies[w].push_back(copy);
      }
    });
  for (auto &t : writers) t.join();
  std::set<fs::path> names;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(errors[w], "");
    names.insert(copies[w].begin(), copies[w].end());
  }
  EXPECT_EQ(names.size(), size_t(kWriters * kEach));
  std::vector<HistoryEntry> read;
  std::string error;
  ASSERT_TRUE(HistoryStore(dir.path(), "lan-127.0.0.2-smp").Read(read, error)) << error;
  std::set<int64_t> ids;
  for (const auto &e : read) ids.insert(e.id);
  EXPECT_EQ(read.size(), size_t(kWriters * kEach));
  EXPECT_EQ(ids.size(), read.size());
  EXPECT_EQ(*ids.rbegin(), kWriters * kEach);
}

// A line with an id no command could have given, or too long to be one of this program's, is
// skipped; the log goes on after it.
TEST(HistoryLog, AbsurdAndOverlongLinesDoNotStopTheLog) {
  TempDir dir;
  HistoryStore store(dir.path(), "usb");
  HistoryEntry e;
  e.command = "erase";
  e.result = kResultDone;
  std::string error;
  ASSERT_TRUE(store.Append(e, error)) << error;
  HistoryEntry huge = e;
  huge.module = std::string(kMaxLogLine, 'M');
  std::string log = readFileBytes(store.Folder() / kLogName);
  log += "{\"id\":999999999999999999,\"command\":\"erase\",\"result\":\"done\"}\n";
  log += EntryToJson(huge) + "\n";
  writeFileBytes(store.Folder() / kLogName, log);
  HistoryEntry second = e, third = e;
  ASSERT_TRUE(store.Append(second, error)) << error;
  ASSERT_TRUE(store.Append(third, error)) << error;
  std::vector<HistoryEntry> read;
  ASSERT_TRUE(store.Read(read, error)) << error;
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].id, 2);
  EXPECT_EQ(read[2].id, 3);
}

TEST(HistoryLog, LocalTimesWithTheirOffset) {
  const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  const bool had = std::getenv("TZ") != nullptr;
  ::setenv("TZ", "MSK-3", 1);
  ::tzset();
  EXPECT_EQ(LocalTimeText("2026-12-10T14:05:02Z"), "2026-12-10T17:05:02+03:00");
  EXPECT_EQ(LocalTimeText("not a time"), "not a time");
  HistoryEntry e;
  e.id = 1;
  e.time = "2026-12-10T14:05:02Z";
  e.command = "erase";
  e.programs = -1;  // unknown: a line of an earlier version
  e.bytes = -1;
  e.result = kResultDone;
  EXPECT_NE(EntriesToTable({e}).find("1  2026-12-10T17:05:02+03:00  erase    -       -         -     done"), std::string::npos)
      << EntriesToTable({e});
  EXPECT_NE(EntriesToTable({e}, true).find("2026-12-10T14:05:02Z"), std::string::npos);
  if (had) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// A copy is written back only as it was saved: the size and SHA-256 of its line must match, and a
// link is never followed. An older line without them takes the regular file as it is.
TEST(HistoryCopies, OnlyTheSavedCopyIsReadBack) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  const std::string content = "the module's programs";
  struct Case {
    const char *what;
    bool sealed;  // the line has the size and SHA-256
    std::function<void(const fs::path &copy)> change;
    bool ok;
  } cases[] = {
      {"as saved", true, [](const fs::path &) {}, true},
      {"cut short", true, [](const fs::path &p) { fs::resize_file(p, 4); }, false},
      {"same size, other bytes", true, [&](const fs::path &p) { writeFileBytes(p, std::string(content.size(), 'x')); }, false},
      {"a link to another file", true,
       [&](const fs::path &p) {
         writeFileBytes(dir.file("other.kvt"), content);
         fs::remove(p);
         fs::create_symlink(dir.file("other.kvt"), p);
       },
       false},
      {"a folder", true, [](const fs::path &p) { fs::remove(p), fs::create_directory(p); }, false},
      {"gone", true, [](const fs::path &p) { fs::remove(p); }, false},
      {"an older line", false, [](const fs::path &) {}, true},
      {"an older line, a link", false,
       [&](const fs::path &p) {
         writeFileBytes(dir.file("other.kvt"), content);
         fs::remove(p);
         fs::create_symlink(dir.file("other.kvt"), p);
       },
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = dir.file("copy.kvt");
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::remove(dir.file("other.kvt"), ec);
    writeFileBytes(copy, content);
    HistoryEntry e;
    e.id = 4;
    e.backup = copy.string();
    std::string error;
    if (c.sealed) {
      ASSERT_TRUE(FileDigest(copy, e.backup_size, e.backup_sha256, error)) << error;
      EXPECT_EQ(e.backup_size, int64_t(content.size()));
    }
    c.change(copy);
    std::string bytes;
    EXPECT_EQ(ReadCheckedCopy(e, bytes, error), c.ok) << error;
    if (c.ok) EXPECT_EQ(bytes, content);
    else EXPECT_NE(error.find(copy.string()), std::string::npos) << error;
  }
}

// The folders are the user's own: made private, a folder of another user refused, and the log
// never written through a link.
TEST(HistoryFolders, PrivateFoldersAndNoLinks) {
  TempDir dir;
  const fs::path root = dir.path() / "history";
  fs::create_directories(root / "usb");
  fs::permissions(root / "usb", fs::perms::all);  // made by an earlier version, writable by anyone
  HistoryStore store(root, "usb");
  HistoryEntry e;
  e.command = "erase";
  e.result = kResultDone;
  std::string error;
  ASSERT_TRUE(store.Append(e, error)) << error;
  for (const fs::path &folder : {root, root / "usb"})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;

  // history.jsonl a link to someone else's file: nothing is appended to that file.
  const std::string foreign = "a file of another user\n";
  writeFileBytes(dir.file("foreign.txt"), foreign);
  fs::remove(store.Folder() / kLogName);
  fs::create_symlink(dir.file("foreign.txt"), store.Folder() / kLogName);
  EXPECT_FALSE(store.Append(e, error));
  std::vector<HistoryEntry> read;
  EXPECT_FALSE(store.Read(read, error));
  EXPECT_EQ(readFileBytes(dir.file("foreign.txt")), foreign);
  fs::remove(store.Folder() / kLogName);

  // A folder of another user, or a link in place of the folder, is not used.
  fs::path copy;
  fs::create_symlink(dir.path(), root / "lan-127.0.0.2-smp");
  EXPECT_FALSE(HistoryStore(root, "lan-127.0.0.2-smp").NewCopyPath(kDec10, "erase", ".kvt", copy, error));
  EXPECT_NE(error.find("символическая ссылка"), std::string::npos) << error;
  // The limits remove no file a link leads to.
  const fs::path outside = makeCopy(dir.path() / "outside", 0, 100);
  fs::create_symlink(outside.parent_path(), root / "lan-127.0.0.3-smp");
  fs::create_symlink(outside, store.Folder() / outside.filename());
  store.Prune(1, 0);
  EXPECT_TRUE(fs::exists(outside));
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  ASSERT_EQ(::chown((root / "usb").c_str(), 12345, 12345), 0);
  EXPECT_FALSE(store.Append(e, error));
  EXPECT_NE(error.find("другому пользователю"), std::string::npos) << error;
  EXPECT_FALSE(store.Read(read, error));
  EXPECT_FALSE(store.NewCopyPath(kDec10, "erase", ".kvt", copy, error));
}

}  // namespace
}  // namespace kalvort::history

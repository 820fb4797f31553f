#pragma once
// The module history on the disk: one folder per device under $XDG_DATA_HOME/kalvort/history
// ("usb", "lan-A.B.C.D-smp", "lan-A.B.C.D-wmp"). A folder holds the copies taken before the
// commands that overwrote the module, one file each, named by UTC time and command
// ("20261210T140502Z-write-project.kvt" or ".bin"), and the log history.jsonl: one JSON object a
// line for every command run on that module, copy or not.
//
// Failures are values: a false return with the reason in `error`. Not thread-safe: one command at
// a time works on a folder.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "workflow/DeviceTarget.h"

namespace kalvort::history {

// One line of the log.
struct HistoryEntry {
  int64_t id = 0;          // 1, 2, ... in the order the commands ran on this device
  std::string time;        // UTC, "2026-12-10T14:05:02Z"
  std::string command;     // "write-project", "write-image", "erase", "erase-full", "test", "test-full"
  std::string module;      // the module as the status line names it ("СМП-2000 ")
  int programs = 0;        // programs in the copy (0 for an image copy or none)
  int64_t bytes = 0;       // bytes of the copy: the programs' or the image's; 0 when none
  std::string file;        // absolute path of the file the command wrote or read; empty when none
  std::string backup;      // absolute path of the copy; empty when none was taken
  std::string result;      // "done", "failed" or "cancelled"
};

inline constexpr char kResultDone[] = "done";
inline constexpr char kResultFailed[] = "failed";
inline constexpr char kResultCancelled[] = "cancelled";
inline constexpr char kLogName[] = "history.jsonl";

// $XDG_DATA_HOME/kalvort/history, $XDG_DATA_HOME defaulting to ~/.local/share.
std::filesystem::path HistoryRoot();
// "usb", or "lan-A.B.C.D-smp" / "lan-A.B.C.D-wmp" (the port is not part of the name).
std::string DeviceFolderName(const workflow::DeviceTarget &target);

// "20261210T140502Z" and "2026-12-10T14:05:02Z" for a UTC time.
std::string CompactUtc(std::time_t t);
std::string LogUtc(std::time_t t);

// One log line (no line end) and back. Parsing accepts only what EntryToJson writes, in any key
// order; false for anything else.
std::string EntryToJson(const HistoryEntry &entry);
bool EntryFromJson(const std::string &line, HistoryEntry &entry);
// The entries as one JSON array, `backup` null when the copy is gone or was never taken.
std::string EntriesToJson(const std::vector<HistoryEntry> &entries);
// The entries as a table for a terminal: a header line, then one line each (id, time, command,
// module, programs, bytes, result, the copy's file name or "-"), columns padded with spaces.
std::string EntriesToTable(const std::vector<HistoryEntry> &entries);

class HistoryStore {
 public:
  // `root` holds every device's folder; `device` is the folder name of this device.
  HistoryStore(std::filesystem::path root, std::string device);

  const std::filesystem::path &Root() const { return root_; }
  const std::filesystem::path &Folder() const { return folder_; }

  // Creates the folder and picks the path of a new copy: TIME-COMMAND.EXT, with "-2", "-3" ...
  // before the extension when a copy of that second and command exists already.
  bool NewCopyPath(std::time_t now, const std::string &command, const std::string &extension,
                   std::filesystem::path &path, std::string &error) const;

  // Gives `entry` the next id and appends its line to the log (flushed to the disk).
  bool Append(HistoryEntry &entry, std::string &error) const;
  // The log's entries in the order written; unreadable lines are skipped. A missing log is empty.
  bool Read(std::vector<HistoryEntry> &entries, std::string &error) const;

  // Removes the oldest copies of this device beyond `keep`, then the oldest copies of every
  // device while all of them together take more than `max_bytes`. The newest copy of this
  // device is never removed. Returns the copies removed.
  std::vector<std::filesystem::path> Prune(int keep, int64_t max_bytes) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path folder_;
};

}  // namespace kalvort::history

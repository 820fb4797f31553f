#pragma once
// The module history on the disk: one folder per module under $XDG_DATA_HOME/kalvort/history
// ("usb", "lan-A.B.C.D-smp", "lan-A.B.C.D_PORT-wmp"). A folder holds the copies taken before the
// commands that overwrote the module, one file each, named by UTC time and command
// ("20261210T140502Z-write-project.kvt" or ".bin"), and the log history.jsonl: one JSON object a
// line for every command run on that module, copy or not.
//
// Several processes may work on one folder at once (kalvort-cli runs in parallel): a copy's name
// is taken by creating the file, and the log is appended under a file lock. The folders must be
// the user's own and writable by nobody else; the log and the copies are never opened through a
// symbolic link. Failures are values: a false return with the reason in `error` (Russian).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/DeviceTarget.h"

namespace kalvort::history {

// One line of the log.
struct HistoryEntry {
  int64_t id = 0;          // 1, 2, ... in the order the commands ran on this device
  std::string time;        // UTC, "2026-12-10T14:05:02Z"
  std::string command;     // "write-project", "write-image", "erase", "erase-full", "test", "test-full"
  std::string module;      // the module as the status line names it ("СМП-2000 ")
  // What the command wrote (the project's programs and their bytes, an image's bytes) or erased
  // (what the module held, as its copy tells); -1 when unknown (a line of an earlier version).
  int programs = 0;
  int64_t bytes = 0;
  std::string file;        // absolute path of the file the command wrote or read; empty when none
  std::string result;      // "done", "failed" or "cancelled"
  std::string backup;      // absolute path of the copy; empty when none was taken
  int backup_programs = 0;     // programs in the copy (0 for an image copy)
  int64_t backup_bytes = 0;    // bytes of the copy's programs or image
  int64_t backup_size = -1;    // bytes of the copy's file; -1 when not recorded (an earlier version)
  std::string backup_sha256;   // SHA-256 of the copy's file, 64 lower-case hex digits; empty: not recorded
};

inline constexpr char kResultDone[] = "done";
inline constexpr char kResultFailed[] = "failed";
inline constexpr char kResultCancelled[] = "cancelled";
inline constexpr char kLogName[] = "history.jsonl";
// The longest log line read; a line of this program is a few hundred bytes (three paths at most).
inline constexpr size_t kMaxLogLine = 64 * 1024;

// $XDG_DATA_HOME/kalvort/history, $XDG_DATA_HOME defaulting to ~/.local/share.
std::filesystem::path HistoryRoot();
// "usb", or "lan-A.B.C.D-smp" / "lan-A.B.C.D-wmp", with "_PORT" after the address when the port
// is not the controller's default: controllers behind one address are different modules.
std::string DeviceFolderName(const workflow::DeviceTarget &target);

// The size and SHA-256 (lower-case hex) of a regular file, not read through a symbolic link.
bool FileDigest(const std::filesystem::path &path, int64_t &size, std::string &sha256, std::string &error);
// The SHA-256 of `bytes`, lower-case hex.
std::string Sha256Hex(std::string_view bytes);

// The bytes of `entry`'s copy, checked against the size and SHA-256 its line recorded: a copy
// that is a symbolic link, not a regular file, or differs is refused. A line of an earlier
// version, without them, gives the regular file as it is.
bool ReadCheckedCopy(const HistoryEntry &entry, std::string &bytes, std::string &error);

// "20261210T140502Z" and "2026-12-10T14:05:02Z" for a UTC time.
std::string CompactUtc(std::time_t t);
std::string LogUtc(std::time_t t);

// One log line (no line end) and back. Parsing accepts only what EntryToJson writes (and the
// lines of earlier versions, whose programs and bytes were the copy's), in any key order; false
// for anything else.
std::string EntryToJson(const HistoryEntry &entry);
bool EntryFromJson(const std::string &line, HistoryEntry &entry);
// The entries as one JSON array, `backup` null when the copy is gone or was never taken.
std::string EntriesToJson(const std::vector<HistoryEntry> &entries);
// The entries as a table for a terminal: a header line, then one line each (id, time, command,
// module, programs, bytes, result, the copy's file name or "-"), columns padded with spaces. The
// time is local with its offset ("2026-12-10T17:05:02+03:00"), or as logged when `utc`.
std::string EntriesToTable(const std::vector<HistoryEntry> &entries, bool utc = false);
// The log's UTC time as local ISO 8601 with the offset; the text as it is when it is not one.
std::string LocalTimeText(const std::string &utc);
// The log's "2026-12-10T14:05:02Z" as a time; false when it is not one.
bool ParseLogUtc(const std::string &text, std::time_t &t);

class HistoryStore {
 public:
  // `root` holds every device's folder; `device` is the folder name of this device.
  HistoryStore(std::filesystem::path root, std::string device);

  const std::filesystem::path &Root() const { return root_; }
  const std::filesystem::path &Folder() const { return folder_; }

  // Creates the folder and takes the name of a new copy by creating it empty: TIME-COMMAND.EXT,
  // with "-2", "-3" ... before the extension when that name is taken (by this or another
  // process). The caller writes the copy over it, or removes it.
  bool NewCopyPath(std::time_t now, const std::string &command, const std::string &extension,
                   std::filesystem::path &path, std::string &error) const;

  // Gives `entry` the next id and appends its line to the log (flushed to the disk), holding the
  // log's file lock from reading the last id to the end of the write.
  bool Append(HistoryEntry &entry, std::string &error) const;
  // The log's entries in the order written. Unreadable lines are skipped, and so are lines longer
  // than kMaxLogLine and lines whose id is larger than their line number: each command adds one
  // line with an id at most one above the largest before it, so such an id is not one of this
  // log's and must not hold the next ids up. A missing log is empty.
  bool Read(std::vector<HistoryEntry> &entries, std::string &error) const;

  // Removes the oldest copies of this device beyond `keep`, then the oldest copies of every
  // device while all of them together take more than `max_bytes`. The newest copy of this
  // device is never removed. Returns the copies removed.
  std::vector<std::filesystem::path> Prune(int keep, int64_t max_bytes) const;

 private:
  // Makes the root and this device's folder, checking each (see HistoryStore.cpp).
  bool MakeFolders(std::string &error) const;

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

}  // namespace kalvort::history

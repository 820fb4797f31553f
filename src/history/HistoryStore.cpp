#include "history/HistoryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "base/SystemError.h"
#include "base/SafeSave.h"
#include "workflow/DeviceTarget.h"

namespace kalvort::history {

namespace fs = std::filesystem;

namespace {

// A log larger than this is not a log this program wrote: refused rather than read whole.
constexpr size_t kMaxLogBytes = size_t(256) << 20;

void AppendString(std::string &out, const std::string &text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

// A flat JSON object of strings, integers and null, as EntryToJson writes it.
class FlatObjectParser {
 public:
  explicit FlatObjectParser(const std::string &text) : s_(text) {}

  // Values by key; a null value is stored as std::nullopt-like absent string with `nulls`.
  bool Parse(std::map<std::string, std::string> &strings, std::map<std::string, int64_t> &numbers) {
    Space();
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return End();
    for (;;) {
      std::string key;
      Space();
      if (!String(key)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      if (Peek() == '"') {
        std::string value;
        if (!String(value)) return false;
        strings[key] = value;
      } else if (s_.compare(i_, 4, "null") == 0) {
        i_ += 4;
      } else {
        int64_t n = 0;
        if (!Number(n)) return false;
        numbers[key] = n;
      }
      Space();
      if (Take('}')) return End();
      if (!Take(',')) return false;
    }
  }

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool End() {
    Space();
    return i_ == s_.size();
  }
  bool String(std::string &out) {
    if (!Take('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u': {
          // Only the control characters AppendString escapes come back this way.
          if (i_ + 4 > s_.size()) return false;
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
          }
          if (v >= 0x80) return false;
          out += static_cast<char>(v);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Number(int64_t &out) {
    const size_t start = i_;
    if (Peek() == '-') ++i_;
    size_t digits = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && digits < 18) {
      ++i_;
      ++digits;
    }
    if (digits == 0 || (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')) return false;
    out = std::strtoll(s_.c_str() + start, nullptr, 10);
    return true;
  }

  const std::string &s_;
  size_t i_ = 0;
};

std::string FormatUtc(std::time_t t, const char *format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A copy of this program: TIME-COMMAND[-N].kvt or .bin, TIME 16 characters long.
bool IsCopyName(const std::string &name) {
  if (name.size() < 22 || name[8] != 'T' || name[15] != 'Z' || name[16] != '-') return false;
  for (int i = 0; i < 15; ++i)
    if (i != 8 && (name[static_cast<size_t>(i)] < '0' || name[static_cast<size_t>(i)] > '9')) return false;
  const std::string ext = fs::path(name).extension().string();
  return ext == ".kvt" || ext == ".bin";
}

struct Copy {
  fs::path path;
  std::string time;  // the name's 16-character time
  fs::file_time_type written;
  int64_t bytes = 0;
};

// Oldest first: by the time in the name, then by when the file was written (two copies of the
// same second).
std::vector<Copy> CopiesIn(const fs::path &folder) {
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fe;
    if (!IsCopyName(name) || !it->is_regular_file(fe)) continue;
    Copy c;
    c.path = it->path();
    c.time = name.substr(0, 16);
    c.written = it->last_write_time(fe);
    c.bytes = static_cast<int64_t>(it->file_size(fe));
    if (!fe) copies.push_back(std::move(c));
  }
  std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
    return a.time != b.time ? a.time < b.time : a.written != b.written ? a.written < b.written : a.path < b.path;
  });
  return copies;
}

}  // namespace

fs::path HistoryRoot() {
  fs::path base;
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else {
    const char *home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "kalvort" / "history";
}

std::string DeviceFolderName(const workflow::DeviceTarget &target) {
  if (target.usb) return "usb";
  return "lan-" + target.ip + (target.subtype == dstWMP ? "-wmp" : "-smp");
}

std::string CompactUtc(std::time_t t) { return FormatUtc(t, "%Y%m%dT%H%M%SZ"); }
std::string LogUtc(std::time_t t) { return FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ"); }

std::string EntryToJson(const HistoryEntry &e) {
  std::string out = "{\"id\":" + std::to_string(e.id) + ",\"time\":";
  AppendString(out, e.time);
  out += ",\"command\":";
  AppendString(out, e.command);
  out += ",\"module\":";
  AppendString(out, e.module);
  out += ",\"programs\":" + std::to_string(e.programs) + ",\"bytes\":" + std::to_string(e.bytes) + ",\"file\":";
  if (e.file.empty()) out += "null";
  else AppendString(out, e.file);
  out += ",\"result\":";
  AppendString(out, e.result);
  out += ",\"backup\":";
  if (e.backup.empty()) out += "null";
  else AppendString(out, e.backup);
  out += '}';
  return out;
}

bool EntryFromJson(const std::string &line, HistoryEntry &entry) {
  std::map<std::string, std::string> strings;
  std::map<std::string, int64_t> numbers;
  if (!FlatObjectParser(line).Parse(strings, numbers)) return false;
  if (!numbers.count("id") || !strings.count("command") || !strings.count("result")) return false;
  HistoryEntry e;
  e.id = numbers["id"];
  e.time = strings["time"];
  e.command = strings["command"];
  e.module = strings["module"];
  e.programs = static_cast<int>(std::clamp<int64_t>(numbers["programs"], 0, INT32_MAX));
  e.bytes = std::max<int64_t>(numbers["bytes"], 0);
  e.file = strings["file"];
  e.backup = strings["backup"];
  e.result = strings["result"];
  entry = std::move(e);
  return true;
}

std::string EntriesToJson(const std::vector<HistoryEntry> &entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    HistoryEntry e = entries[i];
    std::error_code ec;
    if (!e.backup.empty() && !fs::is_regular_file(e.backup, ec)) e.backup.clear();
    out += i ? ",\n " : "\n ";
    out += EntryToJson(e);
  }
  out += entries.empty() ? "]" : "\n]";
  return out;
}

std::string EntriesToTable(const std::vector<HistoryEntry> &entries) {
  std::vector<std::vector<std::string>> rows = {{"№", "время", "команда", "модуль", "программ", "байт", "итог", "копия"}};
  for (const auto &e : entries) {
    std::error_code ec;
    std::string copy = "-";
    if (!e.backup.empty()) copy = fs::is_regular_file(e.backup, ec) ? fs::path(e.backup).filename().string() : "(удалена)";
    rows.push_back({std::to_string(e.id), e.time, e.command, e.module.empty() ? "-" : e.module,
                    std::to_string(e.programs), std::to_string(e.bytes), e.result, copy});
  }
  // Widths in characters: a UTF-8 sequence counts once.
  auto width = [](const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto &row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  std::string out;
  for (const auto &row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line.append(widths[i] - width(row[i]) + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

HistoryStore::HistoryStore(fs::path root, std::string device) : root_(std::move(root)), folder_(root_ / device) {}

bool HistoryStore::NewCopyPath(std::time_t now, const std::string &command, const std::string &extension,
                               fs::path &path, std::string &error) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    error = folder_.string() + " (" + SystemErrorText(ec.value()) + ")";
    return false;
  }
  const std::string stem = CompactUtc(now) + "-" + command;
  for (int n = 1; n < 1000; ++n) {
    fs::path candidate = folder_ / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension);
    if (!fs::exists(candidate, ec)) {
      path = std::move(candidate);
      return true;
    }
  }
  error = "слишком много копий с именем " + stem;
  return false;
}

bool HistoryStore::Read(std::vector<HistoryEntry> &entries, std::string &error) const {
  entries.clear();
  const fs::path log = folder_ / kLogName;
  std::error_code ec;
  if (!fs::exists(log, ec)) return true;
  std::string text;
  if (!ReadWholeFile(log, text, kMaxLogBytes, &error)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    HistoryEntry e;
    if (EntryFromJson(text.substr(start, end - start), e)) entries.push_back(std::move(e));
    start = end + 1;
  }
  return true;
}

bool HistoryStore::Append(HistoryEntry &entry, std::string &error) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    error = "не удалось создать " + folder_.string() + ": " + SystemErrorText(ec.value());
    return false;
  }
  std::vector<HistoryEntry> existing;
  if (!Read(existing, error)) return false;
  int64_t last = 0;
  for (const auto &e : existing) last = std::max(last, e.id);
  entry.id = last + 1;
  const fs::path log = folder_ / kLogName;
  std::string line = EntryToJson(entry) + "\n";
  // A last line cut short (a full disk) is ended first, so that it does not swallow this one.
  if (std::string text; fs::exists(log, ec) && ReadWholeFile(log, text, kMaxLogBytes) && !text.empty() &&
                        text.back() != '\n')
    line.insert(0, "\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = log.string() + ": " + SystemErrorText(errno);
    return false;
  }
  // One write of the whole line: a line cut by a full disk is skipped when the log is read.
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int write_errno = errno;
  const bool synced = written == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  const int sync_errno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    error = log.string() + ": " + (written < 0 ? SystemErrorText(write_errno) : "записано не полностью");
    return false;
  }
  if (!synced) {
    error = log.string() + ": " + SystemErrorText(sync_errno);
    return false;
  }
  return true;
}

std::vector<fs::path> HistoryStore::Prune(int keep, int64_t max_bytes) const {
  std::vector<fs::path> removed;
  std::error_code ec;
  const std::vector<Copy> mine = CopiesIn(folder_);
  const fs::path newest = mine.empty() ? fs::path() : mine.back().path;
  keep = std::max(keep, 1);
  for (size_t i = 0; i + static_cast<size_t>(keep) < mine.size(); ++i)
    if (fs::remove(mine[i].path, ec)) removed.push_back(mine[i].path);

  std::vector<Copy> all;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code de;
    if (!it->is_directory(de)) continue;
    for (auto &c : CopiesIn(it->path())) all.push_back(std::move(c));
  }
  std::sort(all.begin(), all.end(), [](const Copy &a, const Copy &b) {
    return a.time != b.time ? a.time < b.time : a.written < b.written;
  });
  int64_t total = 0;
  for (const auto &c : all) total += c.bytes;
  for (const auto &c : all) {
    if (total <= max_bytes) break;
    if (c.path == newest) continue;
    std::error_code re;
    if (fs::remove(c.path, re)) {
      total -= c.bytes;
      removed.push_back(c.path);
    }
  }
  return removed;
}

}  // namespace kalvort::history

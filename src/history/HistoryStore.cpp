/*
 * Keeps a per-device history of operations: an append-only log holding one JSON object per line,
 * plus copy files named by UTC time and command, under a root chosen from XDG_DATA_HOME or HOME.
 * Append takes an exclusive flock, scans the log for the highest plausible id and writes the next
 * entry as a single line. Read takes a shared lock and returns each line that parses and whose id
 * fits its line number. Folders and files are checked to be non-link objects owned by the
 * effective user before use, and a copy is returned only after its size and SHA-256 match the log.
 * Prune trims copies by count per device and by total bytes across all devices.
 */
#include "history/HistoryStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "base/SystemError.h"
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
  // Keeps only a reference, so the text must outlive the parser; EntryFromJson uses it as a
  // temporary.
  explicit FlatObjectParser(const std::string &text) : s_(text) {}

  // Values by key; the keys of null values in `nulls`.
  bool Parse(std::map<std::string, std::string> &strings, std::map<std::string, int64_t> &numbers,
             std::set<std::string> &nulls) {
    // Accepts only string, integer and null values. Nested objects, arrays, booleans and fractions
    // fail the whole parse, and a repeated key overwrites an earlier value of the same kind.
    Space();
    if (!Take('{')) return false;
    Space();
    // An empty object is accepted, but End still demands that nothing except blanks follows the
    // closing brace.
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
        nulls.insert(key);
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
  // Newline is not a blank here because ScanLog has already split the lines at it; a stray '\n'
  // makes Take fail.
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool End() {
    Space();
    return i_ == s_.size();
  }
  // Unescaped bytes, control bytes included, are copied as they are. A string without its closing
  // quote fails at the end of the text.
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
  // At most 18 digits are taken, which always fits int64 for strtoll. A 19th digit fails the check
  // that follows, and a lone "-" fails with no digits. In "1.5" the number is 1, and the '.' then
  // fails in Parse.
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
  // 32 bytes holds both formats used here, 16 and 20 characters long.
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

std::string SystemError(int err) { return SystemErrorText(err); }

// A descriptor closed on every way out.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A folder of the history: made 0700 when missing; it must be a folder (not a link) of this user.
// `make`: any access of the group and others is taken away, since the copies hold the shop's
// programs and a folder others could write to would let them put files in. Not `make`: a missing
// folder is no failure (`exists` false).
bool CheckFolder(const fs::path &dir, bool make, bool &exists, std::string &error) {
  exists = false;
  if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = dir.string() + " (" + SystemError(errno) + ")";
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (!make && errno == ENOENT) return true;
    error = dir.string() + " (" + SystemError(errno) + ")";
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    error = dir.string() + " (папка истории — символическая ссылка)";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir.string() + " (" + SystemError(ENOTDIR) + ")";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = dir.string() + " (папка истории принадлежит другому пользователю)";
    return false;
  }
  if (make && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    error = dir.string() + " (" + SystemError(errno) + ")";
    return false;
  }
  exists = true;
  return true;
}

// An open file of the history must be a regular file of this user.
bool CheckOwnFile(int fd, const fs::path &path, std::string &error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = path.string() + ": " + SystemError(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path.string() + ": не обычный файл";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = path.string() + ": файл принадлежит другому пользователю";
    return false;
  }
  return true;
}

// Retries only on EINTR; on any other error it returns false with errno set by flock.
bool LockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Every line of the log open at `fd`, read in pieces from its start: `each(text, number)`, numbers
// from 1. A line longer than kMaxLogLine keeps its number but is not handed on, and is never held
// whole. `ended`: the log is empty or ends with a line end.
bool ScanLog(int fd, const std::function<void(const std::string &, int64_t)> &each, bool &ended,
             std::string &error) {
  std::vector<char> buf(64 * 1024);
  std::string line;
  bool overlong = false;
  int64_t number = 0;
  off_t offset = 0;
  ended = true;
  for (;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemError(errno);
      return false;
    }
    if (n == 0) break;
    offset += n;
    const char *p = buf.data(), *end = buf.data() + n;
    while (p < end) {
      const auto *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const size_t take = static_cast<size_t>((nl ? nl : end) - p);
      if (!overlong) {
        // On overflow the partial line is dropped and its memory released (swap). The rest of the
        // line up to its newline is skipped, but the line still takes a number.
        if (line.size() + take > kMaxLogLine) {
          overlong = true;
          std::string().swap(line);
        } else {
          line.append(p, take);
        }
      }
      p += take;
      if (nl) {
        ++number;
        if (!overlong) each(line, number);
        line.clear();
        overlong = false;
        ++p;
      }
    }
    // Set again for each chunk, so the last chunk decides. Here n > 0, so end[-1] is always in the
    // buffer.
    ended = end[-1] == '\n';
  }
  if (!ended) {
    ++number;
    if (!overlong) each(line, number);
  }
  return true;
}

// An id this log can hold at line `number`: see HistoryStore::Read.
bool PlausibleId(int64_t id, int64_t number) { return id >= 1 && id <= number; }

struct DigestContext {
  // Deleter for unique_ptr, so the digest context is freed on every path.
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

class Sha256 {
 public:
  // If allocation or init fails, ok_ stays false, every Update is a no-op and Hex returns empty.
  Sha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1; }
  void Update(const void *data, size_t size) { ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1; }
  // Lower-case hex; empty when the library failed.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Two hex digits per byte: the 32 bytes of SHA-256 give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestContext> ctx_;
  bool ok_ = false;
};

// The largest copy read back: far more than any module holds.
constexpr int64_t kMaxCopyBytes = int64_t(1) << 30;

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
  // Iteration stops at the first error and keeps what was gathered; a missing folder yields an
  // empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fe;
    // A link is never a copy: removing it would count another file's bytes.
    if (!IsCopyName(name) || !fs::is_regular_file(it->symlink_status(fe))) continue;
    Copy c;
    c.path = it->path();
    c.time = name.substr(0, 16);
    c.written = it->last_write_time(fe);
    c.bytes = static_cast<int64_t>(it->file_size(fe));
    // A copy whose time or size could not be read is left out, so its bytes never count toward
    // limits.
    if (!fe) copies.push_back(std::move(c));
  }
  std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
    // The path is the final tie-break, which keeps the order total.
    return a.time != b.time ? a.time < b.time : a.written != b.written ? a.written < b.written : a.path < b.path;
  });
  return copies;
}

}  // namespace

fs::path HistoryRoot() {
  fs::path base;
  // XDG_DATA_HOME is used only when absolute. Otherwise HOME/.local/share is used, and with HOME
  // unset or empty the root is relative to the current directory.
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
  // The default port keeps the name earlier versions gave every port.
  const std::string port = target.port == kControllerPort ? "" : "_" + std::to_string(target.port);
  return "lan-" + target.ip + port + (target.subtype == dstWMP ? "-wmp" : "-smp");
}

std::string CompactUtc(std::time_t t) { return FormatUtc(t, "%Y%m%dT%H%M%SZ"); }
std::string LogUtc(std::time_t t) { return FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ"); }

// The text must be exactly 20 characters ending in 'Z'. Second 60 and a day 31 in a shorter month
// are accepted, and timegm normalizes them forward into the next minute or month.
bool ParseLogUtc(const std::string &text, std::time_t &t) {
  std::tm tm{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0, rest = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &year, &month, &day, &hour, &minute, &second, &zone,
                  &rest) != 7 ||
      zone != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  t = timegm(&tm);
  return true;
}

// Text that does not parse is returned unchanged. The offset comes from tm_gmtoff: 19800 s gives
// 330 minutes, shown as "+05:30", and -3600 gives "-01:00".
std::string LocalTimeText(const std::string &utc) {
  std::time_t t = 0;
  if (!ParseLogUtc(utc, t)) return utc;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

// Negative counts (unknown) and empty file, backup or digest become null, while time, command,
// module and result are always strings. The backup_sha256 key is always present, which marks the
// line as this format for EntryFromJson.
std::string EntryToJson(const HistoryEntry &e) {
  const auto count = [](int64_t n) { return n < 0 ? std::string("null") : std::to_string(n); };
  const auto text = [](std::string &out, const std::string &value) {
    if (value.empty()) out += "null";
    else AppendString(out, value);
  };
  std::string out = "{\"id\":" + std::to_string(e.id) + ",\"time\":";
  AppendString(out, e.time);
  out += ",\"command\":";
  AppendString(out, e.command);
  out += ",\"module\":";
  AppendString(out, e.module);
  out += ",\"programs\":" + count(e.programs) + ",\"bytes\":" + count(e.bytes) + ",\"file\":";
  text(out, e.file);
  out += ",\"result\":";
  AppendString(out, e.result);
  out += ",\"backup\":";
  text(out, e.backup);
  out += ",\"backup_programs\":" + std::to_string(e.backup_programs) +
         ",\"backup_bytes\":" + std::to_string(e.backup_bytes) + ",\"backup_size\":" + count(e.backup_size) +
         ",\"backup_sha256\":";
  text(out, e.backup_sha256);
  out += '}';
  return out;
}

bool EntryFromJson(const std::string &line, HistoryEntry &entry) {
  std::map<std::string, std::string> strings;
  std::map<std::string, int64_t> numbers;
  std::set<std::string> nulls;
  if (!FlatObjectParser(line).Parse(strings, numbers, nulls)) return false;
  // Only id, command and result are required; missing string keys read as empty through
  // operator[].
  if (!numbers.count("id") || !strings.count("command") || !strings.count("result")) return false;
  // A missing key gives `unknown`, and a negative stored value is raised to 0.
  const auto count = [&](const char *key, int64_t unknown) {
    const auto it = numbers.find(key);
    return it == numbers.end() ? unknown : std::max<int64_t>(it->second, 0);
  };
  // Clamps to INT32_MAX so the narrowing to int cannot overflow.
  const auto programs = [](int64_t n) { return static_cast<int>(std::min<int64_t>(n, INT32_MAX)); };
  HistoryEntry e;
  e.id = numbers["id"];
  e.time = strings["time"];
  e.command = strings["command"];
  e.module = strings["module"];
  e.file = strings["file"];
  e.backup = strings["backup"];
  e.result = strings["result"];
  if (strings.count("backup_sha256") || nulls.count("backup_sha256")) {
    e.programs = programs(count("programs", -1));
    e.bytes = count("bytes", -1);
    e.backup_programs = programs(count("backup_programs", 0));
    e.backup_bytes = count("backup_bytes", 0);
    e.backup_size = count("backup_size", -1);
    e.backup_sha256 = strings["backup_sha256"];
  } else {
    // A line of an earlier version: its programs and bytes were the copy's.
    e.programs = -1;
    e.bytes = -1;
    e.backup_programs = programs(count("programs", 0));
    e.backup_bytes = count("bytes", 0);
  }
  entry = std::move(e);
  return true;
}

std::string EntriesToJson(const std::vector<HistoryEntry> &entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    HistoryEntry e = entries[i];
    std::error_code ec;
    // Works on a copy. A backup that is no longer a regular file (removed or replaced by a link)
    // is written as null.
    if (!e.backup.empty() && !fs::is_regular_file(fs::symlink_status(e.backup, ec))) e.backup.clear();
    out += i ? ",\n " : "\n ";
    out += EntryToJson(e);
  }
  out += entries.empty() ? "]" : "\n]";
  return out;
}

std::string EntriesToTable(const std::vector<HistoryEntry> &entries, bool utc) {
  std::vector<std::vector<std::string>> rows = {{"№", "время", "команда", "модуль", "программ", "байт", "итог", "копия"}};
  const auto count = [](int64_t n) { return n < 0 ? std::string("-") : std::to_string(n); };
  for (const auto &e : entries) {
    std::error_code ec;
    std::string copy = "-";
    if (!e.backup.empty())
      copy = fs::is_regular_file(fs::symlink_status(e.backup, ec)) ? fs::path(e.backup).filename().string()
                                                                   : "(удалена)";
    rows.push_back({std::to_string(e.id), utc ? e.time : LocalTimeText(e.time), e.command,
                    e.module.empty() ? "-" : e.module, count(e.programs), count(e.bytes), e.result, copy});
  }
  // Widths in characters: a UTF-8 sequence counts once.
  auto width = [](const std::string &text) {
    // Bytes of the form 10xxxxxx are continuation bytes and are not counted: "время" is 10 bytes
    // but 5 wide.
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
      // Two spaces separate columns; the last column is not padded.
      if (i + 1 < row.size()) line.append(widths[i] - width(row[i]) + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Hex();
}

bool FileDigest(const fs::path &path, int64_t &size, std::string &sha256, std::string &error) {
  // O_NOFOLLOW refuses a link. O_NONBLOCK keeps the open from waiting on a FIFO before
  // CheckOwnFile refuses it.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.ok()) {
    error = path.string() + ": " + SystemError(errno);
    return false;
  }
  if (!CheckOwnFile(file.get(), path, error)) return false;
  Sha256 sha;
  std::vector<char> buf(64 * 1024);
  size = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + ": " + SystemError(errno);
      return false;
    }
    if (n == 0) break;
    sha.Update(buf.data(), static_cast<size_t>(n));
    size += n;
  }
  sha256 = sha.Hex();
  if (sha256.empty()) {
    error = path.string() + ": SHA-256 не вычислен";
    return false;
  }
  return true;
}

// A negative backup_size (older log lines) skips the size check, and an empty digest skips the
// hash check.
bool ReadCheckedCopy(const HistoryEntry &entry, std::string &bytes, std::string &error) {
  const std::string &path = entry.backup;
  if (path.empty()) {
    error = "В строке " + std::to_string(entry.id) + " журнала нет копии.";
    return false;
  }
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.ok()) {
    const int err = errno;
    if (err == ELOOP) error = "Копия — символическая ссылка, а не файл истории: " + path;
    else if (err == ENOENT) error = "Копии больше нет: " + path;
    else error = "Копия не читается: " + path + " (" + SystemError(err) + ")";
    return false;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "Копия не является обычным файлом: " + path;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = "Копия принадлежит другому пользователю: " + path;
    return false;
  }
  const int64_t size = st.st_size;
  if (entry.backup_size >= 0 && size != entry.backup_size) {
    error = "Копия изменена после записи (" + std::to_string(size) + " байт вместо " +
            std::to_string(entry.backup_size) + "): " + path;
    return false;
  }
  if (size > kMaxCopyBytes) {
    error = "Копия больше любого МП (" + std::to_string(size) + " байт): " + path;
    return false;
  }
  // One byte more than expected tells a file that grew since fstat.
  std::string read(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  while (got < read.size()) {
    const ssize_t n = ::read(file.get(), read.data() + got, read.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "Копия не читается: " + path + " (" + SystemError(errno) + ")";
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != static_cast<size_t>(size)) {
    error = "Копия изменилась во время чтения: " + path;
    return false;
  }
  read.resize(got);
  if (!entry.backup_sha256.empty() && Sha256Hex(read) != entry.backup_sha256) {
    error = "Копия изменена после записи (SHA-256 не тот, что в журнале): " + path;
    return false;
  }
  bytes = std::move(read);
  return true;
}

// folder_ is built from root_, so root_ must stay declared before folder_ for this initializer to
// see it already set.
HistoryStore::HistoryStore(fs::path root, std::string device) : root_(std::move(root)), folder_(root_ / device) {}

// The parents get default permissions; only the root and the device folder are checked and
// tightened to 0700.
bool HistoryStore::MakeFolders(std::string &error) const {
  std::error_code ec;
  if (!root_.parent_path().empty()) fs::create_directories(root_.parent_path(), ec);
  if (ec) {
    error = root_.parent_path().string() + " (" + SystemErrorText(ec.value()) + ")";
    return false;
  }
  bool exists = false;
  return CheckFolder(root_, true, exists, error) && CheckFolder(folder_, true, exists, error);
}

// Tries stem, stem-2 up to stem-999. The file is created empty with 0600 and closed; the caller
// writes it afterwards.
bool HistoryStore::NewCopyPath(std::time_t now, const std::string &command, const std::string &extension,
                               fs::path &path, std::string &error) const {
  if (!MakeFolders(error)) return false;
  const std::string stem = CompactUtc(now) + "-" + command;
  for (int n = 1; n < 1000; ++n) {
    fs::path candidate = folder_ / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension);
    // Creating the file takes the name: another process taking a copy at the same second gets
    // the next one.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      path = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) {
      error = candidate.string() + " (" + SystemError(errno) + ")";
      return false;
    }
  }
  error = "слишком много копий с именем " + stem;
  return false;
}

namespace {

// The log's entries that read as entries and whose id is plausible for their line, in order.
bool ScanEntries(int fd, const std::function<void(HistoryEntry &&)> &each, bool &ended, std::string &error) {
  return ScanLog(
      fd,
      [&](const std::string &line, int64_t number) {
        HistoryEntry e;
        if (EntryFromJson(line, e) && PlausibleId(e.id, number)) each(std::move(e));
      },
      ended, error);
}

}  // namespace

// A missing root, device folder or log is no error and gives an empty list. The size limit is
// checked before the lock is taken.
bool HistoryStore::Read(std::vector<HistoryEntry> &entries, std::string &error) const {
  entries.clear();
  bool exists = false;
  if (!CheckFolder(root_, false, exists, error)) return false;
  if (!exists) return true;
  if (!CheckFolder(folder_, false, exists, error)) return false;
  if (!exists) return true;
  const fs::path log = folder_ / kLogName;
  FileHandle file(::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.ok()) {
    if (errno == ENOENT) return true;
    error = log.string() + ": " + SystemError(errno);
    return false;
  }
  if (!CheckOwnFile(file.get(), log, error)) return false;
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxLogBytes) {
    error = log.string() + ": журнал больше " + std::to_string(kMaxLogBytes >> 20) + " МБ";
    return false;
  }
  // A line being appended is not read half written.
  LockFile(file.get(), LOCK_SH);
  bool ended = true;
  std::string why;
  if (!ScanEntries(file.get(), [&](HistoryEntry &&e) { entries.push_back(std::move(e)); }, ended, why)) {
    error = log.string() + ": " + why;
    return false;
  }
  return true;
}

// Sets entry.id as output. The lock lives until the FileHandle destructor closes the descriptor at
// return.
bool HistoryStore::Append(HistoryEntry &entry, std::string &error) const {
  if (!MakeFolders(error)) return false;
  const fs::path log = folder_ / kLogName;
  FileHandle file(::open(log.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.ok()) {
    error = log.string() + ": " + SystemError(errno);
    return false;
  }
  if (!CheckOwnFile(file.get(), log, error)) return false;
  // Held until the descriptor closes: the next id and the line go in together, whatever other
  // process appends to this log.
  if (!LockFile(file.get(), LOCK_EX)) {
    error = log.string() + ": " + SystemError(errno);
    return false;
  }
  int64_t last = 0;
  bool ended = true;
  std::string why;
  // The largest id is kept rather than the last line's, so ids keep rising even if lines are out
  // of order.
  if (!ScanEntries(file.get(), [&](HistoryEntry &&e) { last = std::max(last, e.id); }, ended, why)) {
    error = log.string() + ": " + why;
    return false;
  }
  entry.id = last + 1;
  std::string line = EntryToJson(entry) + "\n";
  // A last line cut short (a full disk) is ended first, so that it does not swallow this one.
  if (!ended) line.insert(0, "\n");
  // One write of the whole line: a line cut by a full disk is skipped when the log is read.
  const ssize_t written = ::write(file.get(), line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    error = log.string() + ": " + (written < 0 ? SystemError(errno) : std::string("запись прервана"));
    return false;
  }
  // The entry is on disk before success is reported.
  if (::fsync(file.get()) != 0) {
    error = log.string() + ": " + SystemError(errno);
    return false;
  }
  return true;
}

// With keep 3 and 5 copies, the two oldest of this device go first. The byte pass then scans every
// device folder under the root, after the first pass's removals, and drops oldest copies until the
// total is at or below max_bytes, never this device's newest. A copy that fails to be removed
// keeps its bytes in the total, and the loop moves on.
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
    // A link to a folder elsewhere does not take its files into the history's limits.
    if (!fs::is_directory(it->symlink_status(de))) continue;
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

/*
 * Emulates the USB programmer in memory and keeps the module's bytes in a file between runs.
 * Create checks the configured kind, then either loads the file, which must be exactly the
 * module's size, or writes a fresh one; VirtualProgrammerConfigFromEnvironment fills the
 * configuration beforehand. Every driver call takes mutex_, and I/O is refused unless the device
 * is both plugged in (PlugIn/PlugOut) and opened (InitUSB). Comparing the module's generation with
 * saved_generation_ shows unsaved changes, which are written on close, unplug, StoreChanges and
 * destruction. A file changed from outside is read back on the next open if nothing here is
 * unsaved.
 */
#include "transport/VirtualProgrammer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/Log.h"
#include "base/SafeSave.h"
#include "base/SystemError.h"
#include "transport/HotPlugHub.h"

namespace kalvort {

namespace {

std::string errnoText(const std::string &what) { return what + ": " + SystemErrorText(errno); }

// Saves replace the file (rename), so the inode tells a new save apart even when the clock's
// granularity gives it the same modification time.
bool statFile(const std::string &path, TFileIdentity &id) {
  // Seconds and nanoseconds are folded into one count, so 2 s plus 5 ns gives 2000000005. On
  // failure id is left untouched.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Succeeds only when the file holds exactly expected bytes. A short file ends the loop when read
// returns 0 and fails, and the extra-byte check below fails a longer one. Interrupted reads are
// retried.
bool readWholeFile(const std::string &path, size_t expected, std::vector<uint8_t> &bytes,
                   std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errnoText("не удалось открыть " + path);
    return false;
  }
  // bytes is always resized to expected, even when the read later fails.
  bytes.assign(expected, 0);
  size_t got = 0;
  bool ok = true;
  while (got < expected) {
    const ssize_t n = ::read(fd, bytes.data() + got, expected - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // One byte more means the file grew beyond the module.
  uint8_t extra;
  if (ok && ::read(fd, &extra, 1) != 0) ok = false;
  ::close(fd);
  if (!ok) error = path + " — не файл модуля размером " + std::to_string(expected) + " байт";
  return ok;
}

// Wraps SafeSaveFile and puts the path in front of its reason.
bool writeFileSafely(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error) {
  std::string reason;
  if (SafeSaveFile(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), &reason))
    return true;
  error = "не удалось сохранить " + path + ": " + reason;
  return false;
}

}  // namespace

// A single digit 0..8 is taken as the index itself; otherwise only the names in kinds are
// accepted. So "7" gives 7 and "2000" gives 5, while "9" and "" fail. density_index changes only
// on success.
bool ParseVirtualModuleKind(const std::string &text, int &density_index) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '8') {
    density_index = text[0] - '0';
    return true;
  }
  static const struct {
    const char *name;
    int index;
  } kinds[] = {{"500", 3}, {"2000", 5}, {"8000", 7}, {"8000new", 8}, {"none", 0}};
  for (const auto &k : kinds) {
    if (text == k.name) {
      density_index = k.index;
      return true;
    }
  }
  return false;
}

// XDG_DATA_HOME is used only when it is absolute. Otherwise the base is HOME/.local/share, or
// ./.local/share without HOME; for example HOME=/home/u gives
// /home/u/.local/share/kalvort/virtual-module.bin.
std::string DefaultVirtualModulePath() {
  std::filesystem::path base;
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char *home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  return (base / "kalvort" / "virtual-module.bin").string();
}

bool VirtualProgrammerConfigFromEnvironment(TVirtualProgrammerConfig &config, std::string &error) {
  // Works on a copy so config stays untouched when any variable is rejected. Density and version
  // keep their incoming values when their variables are unset.
  TVirtualProgrammerConfig c = config;
  const char *file = std::getenv("KALVORT_VIRTUAL_MODULE");
  c.module_file = file && *file ? std::string(file) : DefaultVirtualModulePath();
  if (const char *kind = std::getenv("KALVORT_VIRTUAL_KIND"); kind && *kind) {
    if (!ParseVirtualModuleKind(kind, c.density_index)) {
      error = std::string("KALVORT_VIRTUAL_KIND=") + kind +
              ": нужно 0..8, 500, 2000, 8000, 8000new или none";
      return false;
    }
  }
  if (const char *firmware = std::getenv("KALVORT_VIRTUAL_FIRMWARE"); firmware && *firmware) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(firmware, &end, 10);
    // strtol alone would accept leading spaces and a sign, so the first character must be a digit.
    // The whole text must also be consumed and fit a byte: "42" passes, while " 4", "+4", "4x" and
    // "256" fail.
    if (errno != 0 || *end != '\0' || v < 0 || v > 255 || !std::isdigit(static_cast<unsigned char>(*firmware))) {
      error = std::string("KALVORT_VIRTUAL_FIRMWARE=") + firmware + ": нужен байт версии ПО 0..255";
      return false;
    }
    c.version = static_cast<uint8_t>(v);
  }
  config = c;
  return true;
}

TVirtualProgrammer::TVirtualProgrammer(const TVirtualProgrammerConfig &config)
    : config_(config), module_(config.density_index) {}

std::unique_ptr<TVirtualProgrammer> TVirtualProgrammer::Create(
    const TVirtualProgrammerConfig &config, std::string &error) {
  // Checked here as well, because a configuration need not come from the environment parser.
  if (config.density_index < 0 || config.density_index > 8) {
    error = "виртуальный программатор: нет модуля вида " + std::to_string(config.density_index);
    return nullptr;
  }
  std::unique_ptr<TVirtualProgrammer> p(new TVirtualProgrammer(config));
  const std::string &path = config.module_file;
  // Without a module (or a file) there are no bytes to keep.
  if (path.empty() || config.density_index == 0) return p;

  // The file must be exactly as large as the module's geometry.
  const size_t size = static_cast<size_t>(p->module_.Geometry().size());
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::vector<uint8_t> bytes;
    // A short, long or unreadable file, or one SetContents refuses, is rejected as a whole, so no
    // half-loaded module is ever returned.
    if (!readWholeFile(path, size, bytes, error) || !p->module_.SetContents(bytes)) {
      // Shown to the user as is: the file exists but does not hold this kind of module.
      error = "Файл модуля виртуального программатора имеет неверный размер: " + path;
      return nullptr;
    }
  } else {
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A failure to create the directory is left for the write below to report.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (!writeFileSafely(path, std::vector<uint8_t>(size, 0xFF), error)) {
      error = "виртуальный программатор: " + error;
      return nullptr;
    }
  }
  // The loaded or freshly written state counts as saved, and the file's identity is recorded so
  // reloadIfChangedLocked can recognise a later outside change.
  p->saved_generation_ = p->module_.Generation();
  statFile(path, p->file_);
  return p;
}

// Saves any unsaved changes on destruction; a failure can only be logged here.
TVirtualProgrammer::~TVirtualProgrammer() {
  std::lock_guard lock(mutex_);
  std::string error;
  if (!saveLocked(error)) LogMessage(LogLevel::Warning, error);
}

bool TVirtualProgrammer::readyForIo() const { return plugged_ && open_; }

// Also returns true when there is nothing to write: no file, no module, or no change since the
// last save or load.
bool TVirtualProgrammer::saveLocked(std::string &error) {
  if (config_.module_file.empty() || config_.density_index == 0) return true;
  const uint64_t generation = module_.Generation();
  if (generation == saved_generation_) return true;
  const std::vector<uint8_t> bytes = module_.Contents();
  // A pulled or swapped module has nothing of the file's size to keep.
  if (bytes.size() != file_.size) return true;
  if (!writeFileSafely(config_.module_file, bytes, error)) return false;
  // The identity is refreshed after this object's own write, so reloadIfChangedLocked does not
  // mistake that write for an outside change.
  saved_generation_ = generation;
  statFile(config_.module_file, file_);
  return true;
}

// Reads the file back only when its inode, time or size changed on disk and nothing here is
// unsaved. Any failure silently keeps the module in memory as it is.
void TVirtualProgrammer::reloadIfChangedLocked() {
  if (config_.module_file.empty() || config_.density_index == 0) return;
  if (module_.Generation() != saved_generation_) return;  // our own changes come first
  TFileIdentity now;
  if (!statFile(config_.module_file, now) || now == file_) return;
  std::vector<uint8_t> bytes;
  std::string error;
  const size_t expected = static_cast<size_t>(module_.Geometry().size());
  if (now.size != expected || !readWholeFile(config_.module_file, expected, bytes, error)) return;
  if (!module_.SetContents(bytes)) return;
  saved_generation_ = module_.Generation();
  file_ = now;
}

bool TVirtualProgrammer::InitUSB() {
  std::lock_guard lock(mutex_);
  if (!plugged_) return false;
  // The file is reloaded only on the step from closed to open, so an open session never sees the
  // module change under it.
  if (!open_) reloadIfChangedLocked();
  open_ = true;
  return true;
}

void TVirtualProgrammer::CloseUSB() {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  open_ = false;
  // Closing drops an unread version reply and stops the module before saving.
  reply_pending_ = false;
  module_.Stop();
  std::string error;
  if (!saveLocked(error)) LogMessage(LogLevel::Warning, error);
}

void TVirtualProgrammer::FlashUSB() {
  std::lock_guard lock(mutex_);
  if (!readyForIo()) return;
  module_.Stop();
}

bool TVirtualProgrammer::Read_SMP_config_byte(uint8_t &status, uint8_t &version, bool &present) {
  std::lock_guard lock(mutex_);
  if (!readyForIo()) return false;
  version = config_.version;
  present = module_.Present();
  status = module_.StatusByte();
  return true;
}

bool TVirtualProgrammer::SetReadSMP(uint8_t slot, uint32_t flash_address) {
  std::lock_guard lock(mutex_);
  // Only slot 0 exists. A new read address drops any pending version reply so the next ReadUSBData
  // returns module data. Only the low 24 bits are kept, so 0x01ABCDEF becomes 0xABCDEF.
  if (!readyForIo() || slot != 0) return false;
  reply_pending_ = false;
  return module_.SetReadAddress(flash_address & 0xFFFFFFu);
}

bool TVirtualProgrammer::SetWriteSMP(uint8_t slot, uint32_t address) {
  std::lock_guard lock(mutex_);
  if (!readyForIo() || slot != 0) return false;
  return module_.SetWriteAddress(address);
}

bool TVirtualProgrammer::ClearSMP(uint8_t slot, uint16_t first, uint16_t count) {
  std::lock_guard lock(mutex_);
  if (!readyForIo() || slot != 0) return false;
  return module_.EraseBlocks(first, count);
}

bool TVirtualProgrammer::SetSmpBufSize(uint8_t slot, uint16_t size) {
  std::lock_guard lock(mutex_);
  if (!readyForIo() || slot != 0) return false;
  return module_.SetBufferSize(size);
}

bool TVirtualProgrammer::ReadUSBData(uint8_t *buffer, uint32_t length, uint32_t &transferred) {
  transferred = 0;
  std::lock_guard lock(mutex_);
  if (!readyForIo() || !buffer) return false;
  // A version reply queued by WriteUSBComand is returned once and cut to length when that is
  // shorter; for example, length 2 copies two bytes and drops the rest.
  if (reply_pending_) {
    reply_pending_ = false;
    transferred = length < kUsbVersionReplySize ? length : kUsbVersionReplySize;
    std::memcpy(buffer, reply_, transferred);
    return true;
  }
  // Module data is all or nothing: transferred is either length or 0.
  if (!module_.Read(buffer, length)) return false;
  transferred = length;
  return true;
}

bool TVirtualProgrammer::WriteUSBData(const uint8_t *buffer, uint32_t length,
                                      uint32_t &transferred) {
  transferred = 0;
  std::lock_guard lock(mutex_);
  if (!readyForIo() || !buffer) return false;
  if (!module_.Write(buffer, length)) return false;
  transferred = length;
  return true;
}

bool TVirtualProgrammer::WriteUSBComand(const uint8_t *record, uint32_t length,
                                        uint32_t &transferred) {
  transferred = 0;
  std::lock_guard lock(mutex_);
  // The first byte of a record of exactly kUsbCommandSize bytes selects the command.
  if (!readyForIo() || !record || length != kUsbCommandSize) return false;
  switch (record[0]) {
    case ciGetVersion:
      std::memset(reply_, 0, sizeof reply_);
      // The version is stored low byte first: 0x01020304 fills reply_ with 04 03 02 01, followed
      // by zeros.
      for (int i = 0; i < 4; ++i) reply_[i] = static_cast<uint8_t>(config_.full_version >> (8 * i));
      reply_pending_ = true;
      break;
    case ciBootMode:
      // There is no boot loader to enter: the command is acknowledged and changes nothing.
      break;
    default:
      // Unknown commands are refused, and transferred stays 0.
      return false;
  }
  transferred = length;
  return true;
}

bool TVirtualProgrammer::AbortIO() {
  std::lock_guard lock(mutex_);
  if (!readyForIo()) return false;
  module_.Stop();
  return true;
}

// Saves and logs any failure, reporting to the caller only whether it worked.
bool TVirtualProgrammer::StoreChanges() {
  std::string error;
  if (Save(error)) return true;
  LogMessage(LogLevel::Warning, error);
  return false;
}

void TVirtualProgrammer::PlugIn() {
  {
    std::lock_guard lock(mutex_);
    if (plugged_) return;
    plugged_ = true;
  }
  THotPlugHub::Instance().Broadcast(config_.class_guid, doInsert);
}

void TVirtualProgrammer::PlugOut() {
  {
    std::lock_guard lock(mutex_);
    if (!plugged_) return;
    plugged_ = false;
    // Unplugging also ends any open session the way CloseUSB does, and saves before the removal is
    // broadcast.
    open_ = false;
    reply_pending_ = false;
    module_.Stop();
    std::string error;
    if (!saveLocked(error)) LogMessage(LogLevel::Warning, error);
  }
  THotPlugHub::Instance().Broadcast(config_.class_guid, doRemove);
}

bool TVirtualProgrammer::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

bool TVirtualProgrammer::Save(std::string &error) {
  std::lock_guard lock(mutex_);
  return saveLocked(error);
}

}  // namespace kalvort

// A stand-in for a programmer maker's driver that holds a real module: 512 pages of 264 bytes
// (geometry row 1) kept in the file KALVORT_TEST_DRIVER_MODULE between processes, so every
// kalvort-cli command runs through it. Every call is appended by name to the file
// KALVORT_TEST_DRIVER_LOG, one line each, so a test sees what reached the library and when it was
// closed. A call other than InitUSB, FlashUSB or CloseUSB on the closed library fails, as a real
// driver may.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "transport/usb_dll_abi.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kPageSize = 264;
constexpr uint32_t kPages = 512;
constexpr uint32_t kPageBits = 9;
constexpr uint32_t kSize = kPageSize * kPages;
constexpr uint32_t kBlockBytes = 8 * kPageSize;
constexpr uint8_t kStatusReadyRow1 = 0x8C;
constexpr uint8_t kVersion = 209;

std::vector<uint8_t> g_module;
bool g_open = false;
bool g_changed = false;
bool g_reading = false, g_writing = false;
uint32_t g_read_at = 0, g_write_at = 0;

void logCall(const char *name) {
  const char *path = std::getenv("KALVORT_TEST_DRIVER_LOG");
  if (!path) return;
  if (FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", name);
    std::fclose(f);
  }
}

void load() {
  if (!g_module.empty()) return;
  g_module.assign(kSize, 0xFF);
  const char *path = std::getenv("KALVORT_TEST_DRIVER_MODULE");
  if (!path) return;
  if (FILE *f = std::fopen(path, "rb")) {
    if (std::fread(g_module.data(), 1, kSize, f) != kSize) g_module.assign(kSize, 0xFF);
    std::fclose(f);
  }
}

void save() {
  const char *path = std::getenv("KALVORT_TEST_DRIVER_MODULE");
  if (!g_changed || !path) return;
  if (FILE *f = std::fopen(path, "wb")) {
    std::fwrite(g_module.data(), 1, kSize, f);
    std::fclose(f);
    g_changed = false;
  }
}

// Logs the call; false when the library is closed (the call must not have been made).
bool enter(const char *name) {
  logCall(name);
  return g_open;
}

}  // namespace

EXPORT bool InitUSB(void) {
  logCall("InitUSB");
  load();
  g_open = true;
  return true;
}

EXPORT void CloseUSB(void) {
  logCall("CloseUSB");
  g_open = g_reading = g_writing = false;
  save();
}

EXPORT void FlashUSB(void) {
  logCall("FlashUSB");
  g_reading = g_writing = false;
}

EXPORT bool Read_SMP_config_byte(uint8_t *status, uint8_t *version, bool *present) {
  if (!enter("Read_SMP_config_byte")) return false;
  *status = kStatusReadyRow1;
  *version = kVersion;
  *present = true;
  return true;
}

EXPORT bool SetReadSMP(uint8_t slot, uint32_t flash_address) {
  if (!enter("SetReadSMP") || slot != 0) return false;
  const uint32_t page = (flash_address & 0xFFFFFF) >> kPageBits;
  const uint32_t offset = flash_address & ((1u << kPageBits) - 1);
  if (page >= kPages || offset >= kPageSize) return false;
  g_read_at = page * kPageSize + offset;
  g_reading = true;
  return true;
}

EXPORT bool SetWriteSMP(uint8_t slot, uint32_t address) {
  if (!enter("SetWriteSMP") || slot != 0 || address >= kSize) return false;
  g_write_at = address;
  g_writing = true;
  return true;
}

EXPORT bool ClearSMP(uint8_t slot, uint16_t first, uint16_t count) {
  if (!enter("ClearSMP") || slot != 0 || count == 0 || (first + count) * kBlockBytes > kSize) return false;
  std::memset(g_module.data() + first * kBlockBytes, 0xFF, count * kBlockBytes);
  g_changed = true;
  return true;
}

EXPORT bool SetSmpBufSize(uint8_t slot, uint16_t) { return enter("SetSmpBufSize") && slot == 0; }

EXPORT bool ReadUSBData(uint8_t *buffer, uint32_t length, uint32_t *transferred) {
  *transferred = 0;
  if (!enter("ReadUSBData") || !g_reading) return false;
  for (uint32_t i = 0; i < length; ++i) {
    buffer[i] = g_module[g_read_at];
    g_read_at = (g_read_at + 1) % kSize;
  }
  *transferred = length;
  return true;
}

EXPORT bool WriteUSBData(const uint8_t *buffer, uint32_t length, uint32_t *transferred) {
  *transferred = 0;
  if (!enter("WriteUSBData") || !g_writing || length > kSize - g_write_at) return false;
  for (uint32_t i = 0; i < length; ++i) g_module[g_write_at + i] &= buffer[i];
  g_write_at += length;
  g_changed = true;
  *transferred = length;
  return true;
}

EXPORT bool WriteUSBComand(const uint8_t *, uint32_t length, uint32_t *transferred) {
  *transferred = 0;
  if (!enter("WriteUSBComand")) return false;
  *transferred = length;
  return true;
}

EXPORT bool AbortIO(void) {
  if (!enter("AbortIO")) return false;
  g_reading = g_writing = false;
  return true;
}

/*
 * Carries out the link operations of a networked controller's memory-module device as exchanges of
 * the message layer: module commands travel as a zeroed TComand record inside ctModule, while
 * taking the device, reading the version, downloading data and uploading pages use their own
 * messages. The object keeps the linear positions of the controller's sequential read and write,
 * so a repeated request first puts the controller back where the lost one began. Any exchange
 * fails while the socket is closed, and dev_state_ loses its connection flags whenever the
 * controller stops answering a command.
 */
#include "transport/LANDeviceUnit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "device/DebugLog.h"
#include "transport/LanProtocol.h"
#include "module/ModuleStatus.h"

namespace kalvort {

namespace {

// Little-endian, as the ctTakeDevice and ctReadData payloads need; the module command records
// carry their numbers big-endian instead.
void putLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TLANDeviceClass::TLANDeviceClass(const std::string &ip, uint16_t port, int attempts)
    : TDeviceClass(dtSMP2C42), FIP(ip), port_(port), attempts_(std::max(attempts, 1)) {
  // The socket is left closed afterwards, so SocketOpen stays false until the next LinkOpenDevice.
  LinkOpenDevice();
  LinkCloseDevice();
}

TLANDeviceClass::~TLANDeviceClass() {
  StopWorker();
  DeviceClose();
  LinkCloseDevice();
}

void TLANDeviceClass::Pause(int ms) {
  pause_total_ms_ += static_cast<uint64_t>(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TLANDeviceClass::SetIP_Port(const std::string &ip, uint16_t port) {
  FIP = ip;
  port_ = port;
}

// The whole fixed-size record is sent whatever data_len is; data bytes beyond the record's 13 are
// dropped without error, and unused bytes stay zero.
bool TLANDeviceClass::ModuleCommand(uint8_t com_id, const uint8_t *data, size_t data_len,
                                    uint8_t *reply, size_t reply_len, int timeout_ms) {
  TComand c = make_comand(com_id);
  if (data) std::copy_n(data, std::min(data_len, sizeof c.data), c.data);
  return comm_cmd(lan_, ctModule, reinterpret_cast<const uint8_t *>(&c), sizeof c, reply, reply_len,
                  timeout_ms, attempts_);
}

// Success needs both an opened socket and an answered ciStopReadWrite, so an address with nothing
// behind it reports false only after the command's time-outs.
bool TLANDeviceClass::LinkOpenDevice() {
  data_silent_ = false;
  dev_state_.connected = lan_.open_lan(FIP, port_);
  if (dev_state_.connected) {
    dev_state_.connected = LinkStopReadWrite();
    if (!dev_state_.connected) {
      // A controller that does not answer is never left half open.
      lan_.close_lan();
      dev_state_.MP_connected = false;
    }
  }
  return dev_state_.connected;
}

void TLANDeviceClass::LinkCloseDevice() { lan_.close_lan(); }

bool TLANDeviceClass::LinkStopReadWrite() {
  return ModuleCommand(ciStopReadWrite, nullptr, 0, nullptr, 0, kCmdTimeoutMs);
}

// The payload is the subtype, then the claim, each 32-bit little-endian.
bool TLANDeviceClass::LinkTakeDevice(int32_t claim) {
  uint8_t payload[8];
  putLE32(payload, static_cast<uint32_t>(dev_subtype_));
  putLE32(payload + 4, static_cast<uint32_t>(claim));
  uint8_t reply[8] = {};
  if (!comm_cmd(lan_, ctTakeDevice, payload, sizeof payload, reply, sizeof reply, kCmdTimeoutMs,
                attempts_)) {
    // No answer is no refusal: the controller is not there, not busy.
    dev_state_.connected = false;
    return false;
  }
  // Only the first four reply bytes decide: any nonzero byte grants the device, while all zero is
  // a refusal that leaves the connection state as it is.
  return (reply[0] | reply[1] | reply[2] | reply[3]) != 0;
}

// An all-zero payload, subtype 0 and claim 0, releases the device; the exchange's outcome is
// ignored.
void TLANDeviceClass::LinkReleaseDevice() {
  uint8_t payload[8] = {};
  uint8_t reply[8] = {};
  comm_cmd(lan_, ctTakeDevice, payload, sizeof payload, reply, sizeof reply, kCmdTimeoutMs,
           attempts_);
}

uint32_t TLANDeviceClass::LinkGetFullVersion() {
  if (!dev_state_.connected) return 0;
  uint8_t reply[4] = {};
  if (!comm_cmd(lan_, ctGetVersion, nullptr, 0, reply, sizeof reply, kCmdTimeoutMs, attempts_)) return 0;
  return uint32_t(reply[0]) | uint32_t(reply[1]) << 8 | uint32_t(reply[2]) << 16 |
         uint32_t(reply[3]) << 24;
}

void TLANDeviceClass::LinkGetDeviceState() {
  if (!dev_state_.connected) return;
  // A controller that stops answering is lost as a whole, not just its module.
  auto lost = [this] {
    dev_state_.connected = false;
    dev_state_.MP_connected = false;
    dev_state_.MP_ready = false;
  };
  if (!LinkStopReadWrite()) return lost();
  Pause(10);
  write_log("ReadSMPConfig");
  uint8_t version[4] = {};
  if (!comm_cmd(lan_, ctGetVersion, nullptr, 0, version, sizeof version, kCmdTimeoutMs, attempts_))
    return lost();
  dev_state_.full_version = uint32_t(version[0]) | uint32_t(version[1]) << 8 |
                           uint32_t(version[2]) << 16 | uint32_t(version[3]) << 24;
  uint8_t config[3] = {};
  if (!ModuleCommand(ciReadConfig, nullptr, 0, config, sizeof config, kCmdTimeoutMs)) return lost();
  // A first config byte of 1 means a module is present; only then is the status byte decoded into
  // the module flags.
  dev_state_.MP_connected = config[0] == 1;
  if (dev_state_.MP_connected) DecodeModuleStatus(config[2], dev_state_);
}

TDeviceState TLANDeviceClass::LinkGetDevState() {
  LinkGetDeviceState();
  return dev_state_;
}

// The flash address depends on the page size and bits in dev_state_, so LinkGetDeviceState must
// have filled them first; read_pos_ moves only when the command was answered.
bool TLANDeviceClass::SendReadAddr(uint32_t address) {
  const uint32_t flash =
      ModuleFlashAddress(address, dev_state_.MP_page_size, dev_state_.MP_page_bits);
  const uint8_t data[4] = {static_cast<uint8_t>(flash >> 16), static_cast<uint8_t>(flash >> 8),
                           static_cast<uint8_t>(flash), 0};
  if (!ModuleCommand(ciSetReadAddr, data, sizeof data, nullptr, 0, kCmdTimeoutMs)) return false;
  read_pos_ = address;
  return true;
}

bool TLANDeviceClass::LinkSetReadAddr(uint32_t address) {
  if (!LinkStopReadWrite()) return false;
  Pause(10);
  return SendReadAddr(address);
}

bool TLANDeviceClass::LinkReadData(uint8_t *buffer, uint32_t length) {
  // One reply carries at most 1052 bytes: longer reads (a 1056-byte page) take several requests.
  data_silent_ = false;
  uint32_t done = 0;
  while (done < length) {
    // Example: a 1056-byte page is read as a chunk of 1052 bytes, then one of 4.
    const uint32_t chunk = std::min<uint32_t>(length - done, kReadChunkMax);
    uint8_t payload[4];
    putLE32(payload, chunk);
    const uint32_t start = read_pos_;
    // Each chunk captures its own start, so a repeat re-addresses the first byte of that chunk,
    // not of the whole read.
    const auto rewind = [&] { return LinkStopReadWrite() && SendReadAddr(start); };
    bool unanswered = false;
    if (!comm_get_data(lan_, ctReadData, payload, sizeof payload, buffer + done, chunk, kDataTimeoutMs,
                       rewind, attempts_, &unanswered)) {
      // No reply to any read request: a controller that still answers a command sends no data.
      data_silent_ = unanswered && LinkStopReadWrite();
      return false;
    }
    read_pos_ = start + chunk;
    done += chunk;
  }
  return true;
}

// Unlike the read address, the linear address is sent unconverted, as four big-endian bytes.
bool TLANDeviceClass::LinkSetWriteAddr(uint32_t address) {
  const uint8_t data[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                           static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  if (!ModuleCommand(ciSetWriteAddr, data, sizeof data, nullptr, 0, kCmdTimeoutMs)) return false;
  write_pos_ = address;
  return true;
}

bool TLANDeviceClass::LinkWriteData(const uint8_t *buffer, uint32_t length) {
  // More than one page payload (1056 bytes) is refused without sending anything.
  if (length > kMaxDataPayload) return false;
  // A page written twice at its address holds the same bytes; written at the address the lost
  // upload may have moved the controller on to, it would land on the next page.
  const uint32_t start = write_pos_;
  const auto readdress = [&] { return LinkSetWriteAddr(start); };
  if (!comm_set_data(lan_, buffer, length, kDataTimeoutMs, attempts_, readdress)) return false;
  write_pos_ = start + length;
  return true;
}

bool TLANDeviceClass::LinkEraseBlocks(uint32_t first_block, uint32_t count) {
  Pause(10);
  const uint8_t data[4] = {static_cast<uint8_t>(first_block >> 8), static_cast<uint8_t>(first_block),
                           static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  // The time-out grows with the block count: 100 blocks give 100 × 20 + 250 = 2250 ms. The record
  // itself holds only the low 16 bits of the first block and of the count.
  const int timeout = static_cast<int>(std::min<uint32_t>(count, 0xFFFF)) * kEraseTimeoutPerBlockMs +
                      kCmdTimeoutMs;
  return ModuleCommand(ciEraseBlocks, data, sizeof data, nullptr, 0, timeout);
}

bool TLANDeviceClass::LinkSetBufferSize(uint32_t size) {
  Pause(10);
  const uint8_t data[2] = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  return ModuleCommand(ciSetBufferSize, data, sizeof data, nullptr, 0, kCmdTimeoutMs);
}

// Sends nothing and reports success.
bool TLANDeviceClass::LinkAbortIO() { return true; }

// Firmware maintenance is not offered over the network: nothing is sent.
bool TLANDeviceClass::LinkSetBootMode() { return false; }
bool TLANDeviceClass::LinkStartUpdate() { return false; }

}  // namespace kalvort

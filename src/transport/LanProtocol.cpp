#include "transport/LanProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kalvort {

std::atomic<uint32_t> msg_counter{0};

namespace {

void putLE16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLE32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Serialises "send with the counter's id, then raise the counter", so that two threads sending
// at once never use the same id and a failed send leaves the counter as it was.
std::mutex g_send_mutex;

// Sends one message with id `id`; the counter is not touched.
bool sendMessage(TLanSocket &lan, uint8_t msg_type, uint8_t cmd_type, const uint8_t *data, size_t len,
                 uint32_t id) {
  if (len > kMaxOutgoingMessage - kMsgHeaderSize) return false;
  uint8_t msg[kMaxOutgoingMessage];
  const size_t size = build_message(msg_type, cmd_type, id, data, len, msg);
  return lan.UDP_write(msg, size);
}

bool writeMessage(TLanSocket &lan, uint8_t msg_type, uint8_t cmd_type, const uint8_t *data,
                  size_t len, uint32_t *sent_id) {
  std::lock_guard lock(g_send_mutex);
  const uint32_t id = msg_counter.load();
  if (!sendMessage(lan, msg_type, cmd_type, data, len, id)) return false;
  msg_counter.store(id + 1);
  if (sent_id) *sent_id = id;
  return true;
}

// What one wait for a reply brought.
enum class Received {
  Nothing,  // the wait ended without a datagram (time-out, socket error)
  Garbage,  // a datagram that is no message (too short, a size beyond it, checksum sum 0)
  Refused,  // a reply with cmd_type 255
  Reply,
};

// One reply into a local buffer of `maxlen` bytes; bounds every read by the bytes received.
Received readMessage(TLanSocket &lan, size_t maxlen, uint8_t *buf, size_t len, int timeout_ms, uint32_t &msg_id,
                     size_t *copied = nullptr) {
  if (copied) *copied = 0;
  uint8_t msg[kDataReplyMax];
  size_t received = 0;
  if (!lan.UDP_read(msg, std::min(maxlen, sizeof msg), timeout_ms, &received)) return Received::Nothing;
  TMessage h{};
  if (!parse_message(msg, received, h)) return Received::Garbage;
  std::memset(msg + 8, 0, 4);
  if (calc_crc(msg, h.msg_size) == 0) return Received::Garbage;
  // The peer's checksum is not compared: the controllers' replies are not relied on for it.
  if (len) {
    const size_t n = std::min(len, size_t(h.msg_size) - kMsgHeaderSize);
    if (n) std::memcpy(buf, msg + kMsgHeaderSize, n);
    if (copied) *copied = n;
  }
  msg_id = h.msg_id;
  return h.cmd_type == ctRefused ? Received::Refused : Received::Reply;
}

using Clock = std::chrono::steady_clock;

// One request/reply exchange. The request gets an id of its own and waits for the reply that
// carries it; replies to earlier messages are dropped. With `attempts` above 1 (a request that is
// safe to repeat) a request left without its reply is sent again with the same id -- every half
// time-out, or at once after a refused or unreadable reply -- until `attempts` time-outs have
// passed since the first send: a lost datagram costs half a time-out, not a whole one, and a late
// reply to an earlier try is the reply to this request still, while one to an earlier request
// never is. A refused reply ends the wait for a try whatever its id; a datagram that is no reply
// to this request is passed over. `before_retry` (optional) runs before each repeat and can put
// the controller back where the lost request started (false from it ends the exchange).
// `read(wait_ms, id)` waits for one datagram.
template <typename Read>
bool exchange(TLanSocket &lan, uint8_t msg_type, uint8_t cmd_type, const uint8_t *data, size_t len,
              int timeout_ms, int attempts, const std::function<bool()> &before_retry, Read read) {
  attempts = std::max(attempts, 1);
  const auto timeout = std::chrono::milliseconds(std::max(timeout_ms, 0));
  const auto deadline = Clock::now() + timeout * attempts;
  // A flood of refusals or garbage must not turn into a flood of requests.
  const int max_sends = attempts == 1 ? 1 : 2 * attempts;
  const auto wait = attempts == 1 ? timeout : timeout / 2;
  bool have_id = false;
  uint32_t id = 0;
  int late = 0;
  for (int sends = 0; sends < max_sends; ++sends) {
    if (sends > 0 && before_retry && !before_retry()) return false;
    if (!lan.is_open()) return false;
    const bool sent = have_id ? sendMessage(lan, msg_type, cmd_type, data, len, id)
                              : writeMessage(lan, msg_type, cmd_type, data, len, &id);
    have_id = have_id || sent;
    const auto try_end = std::min(Clock::now() + wait, deadline);
    while (sent) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(try_end - Clock::now());
      if (left.count() <= 0) break;
      uint32_t got = 0;
      const Received r = read(static_cast<int>(left.count()), got);
      if (r == Received::Nothing || r == Received::Refused) break;
      if (r == Received::Reply && got == id) return true;
      if (++late > kMaxLateReplies) return false;
    }
    if (Clock::now() >= deadline) return false;
  }
  return false;
}

}  // namespace

uint32_t calc_crc(const uint8_t *data, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s = ((s << 1) | (s >> 31)) + data[i];
  return s;
}

size_t build_message(uint8_t msg_type, uint8_t cmd_type, uint32_t msg_id, const uint8_t *payload,
                     size_t len, uint8_t *out) {
  const size_t size = kMsgHeaderSize + len;
  out[0] = msg_type;
  out[1] = cmd_type;
  putLE16(out + 2, static_cast<uint16_t>(size));
  putLE32(out + 4, msg_id);
  putLE32(out + 8, 0);
  if (len) std::memcpy(out + kMsgHeaderSize, payload, len);
  putLE32(out + 8, calc_crc(out, size));
  return size;
}

bool parse_message(const uint8_t *data, size_t received, TMessage &header) {
  if (received < kMsgHeaderSize) return false;
  header.msg_type = data[0];
  header.cmd_type = data[1];
  header.msg_size = static_cast<uint16_t>(data[2] | data[3] << 8);
  header.msg_id = getLE32(data + 4);
  header.msg_crc = getLE32(data + 8);
  return header.msg_size >= kMsgHeaderSize && header.msg_size <= received;
}

TComand make_comand(uint8_t com_id) {
  TComand c{};
  c.com_id = com_id;
  return c;
}

bool write_cmd(TLanSocket &lan, uint8_t cmd_type, const uint8_t *data, size_t len, uint32_t *sent_id) {
  return writeMessage(lan, mtCommand, cmd_type, data, len, sent_id);
}

bool write_data(TLanSocket &lan, const uint8_t *data, size_t len, uint32_t *sent_id) {
  return writeMessage(lan, mtData, 0, data, len, sent_id);
}

bool read_cmd(TLanSocket &lan, uint8_t *buf, size_t len, int timeout_ms, uint32_t &msg_id) {
  return readMessage(lan, kCmdReplyMax, buf, len, timeout_ms, msg_id) == Received::Reply;
}

bool read_data(TLanSocket &lan, uint8_t *buf, size_t len, int timeout_ms, uint32_t &msg_id) {
  if (len == 0) return false;
  return readMessage(lan, kDataReplyMax, buf, len, timeout_ms, msg_id) == Received::Reply;
}

bool comm_cmd(TLanSocket &lan, uint8_t cmd_type, const uint8_t *data, size_t len, uint8_t *reply,
              size_t reply_len, int timeout_ms, int attempts) {
  return exchange(lan, mtCommand, cmd_type, data, len, timeout_ms, attempts, {}, [&](int wait_ms, uint32_t &id) {
    return readMessage(lan, kCmdReplyMax, reply, reply_len, wait_ms, id);
  });
}

bool comm_set_data(TLanSocket &lan, const uint8_t *data, size_t len, int timeout_ms, int attempts,
                   const std::function<bool()> &before_retry) {
  return exchange(lan, mtData, 0, data, len, timeout_ms, attempts, before_retry, [&](int wait_ms, uint32_t &id) {
    return readMessage(lan, kCmdReplyMax, nullptr, 0, wait_ms, id);
  });
}

bool comm_get_data(TLanSocket &lan, uint8_t cmd_type, const uint8_t *data, size_t len, uint8_t *reply,
                   size_t reply_len, int timeout_ms, const std::function<bool()> &before_retry,
                   int attempts, bool *unanswered) {
  if (unanswered) *unanswered = false;
  if (reply_len == 0) return true;
  const size_t chunk = std::min(reply_len, kReadChunkMax);
  // A reply that carries fewer bytes than asked for is no answer, not a short success: the caller
  // relies on every byte of the buffer. Any reply that arrives, refused ones too, is an answer
  // of the controller's data channel.
  bool replied = false;
  const bool read = exchange(lan, mtCommand, cmd_type, data, len, timeout_ms, attempts, before_retry,
                             [&](int wait_ms, uint32_t &id) {
                               size_t copied = 0;
                               const Received r =
                                   readMessage(lan, kDataReplyMax, reply, chunk, wait_ms, id, &copied);
                               if (r == Received::Reply || r == Received::Refused) replied = true;
                               return r == Received::Reply && copied != chunk ? Received::Garbage : r;
                             });
  if (!read && unanswered) *unanswered = !replied;
  return read;
}

}  // namespace kalvort

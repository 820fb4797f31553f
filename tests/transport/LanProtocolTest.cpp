/*
 * Tests the LAN message layer: building and parsing message headers, the checksum, and the request
 * and reply exchanges with a controller played by a scripted UDP peer on loopback. The free
 * helpers build expected datagrams with the same build_message the code under test uses, and read
 * a request's id so a script can answer it. Exchange tests share one TLanSocket fixture and the
 * global msg_counter, which supplies each new request's id. The peer answers on its own thread, so
 * tests poll or sleep briefly before counting what it received.
 */
#include "transport/LanProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/UdpPeer.h"
#include "transport/LanUnit.h"

namespace kalvort {
namespace {

using test::Datagram;
using test::UdpPeer;

// Takes ints so byte literals above 0x7F need no casts; each value is narrowed to a byte.
Datagram bytes(std::initializer_list<int> v) { return Datagram(v.begin(), v.end()); }

// The buffer is sized to header plus payload before build_message fills it.
Datagram message(uint8_t type, uint8_t cmd, uint32_t id, const Datagram &payload) {
  Datagram out(kMsgHeaderSize + payload.size());
  build_message(type, cmd, id, payload.data(), payload.size(), out.data());
  return out;
}

// The id sits in bytes 4 to 7 of the header and is copied in host byte order, matching how the
// header stores it (id 5 shows as 05 00 00 00).
uint32_t idOf(const Datagram &d) {
  uint32_t id;
  std::memcpy(&id, d.data() + 4, 4);
  return id;
}

TEST(LanProtocol, ChecksumAndWorkedMessages) {
  EXPECT_EQ(calc_crc(reinterpret_cast<const uint8_t *>("abc"), 3), 0x2ABu);
  EXPECT_EQ(calc_crc(nullptr, 0), 0u);

  TComand stop = make_comand(ciStopReadWrite);
  const Datagram stop_msg = message(mtCommand, ctModule, 5,
                                    Datagram(reinterpret_cast<uint8_t *>(&stop),
                                             reinterpret_cast<uint8_t *>(&stop) + sizeof stop));
  // The 13 bytes fix the header layout and the first payload byte; the size field 0x1C is 28, that
  // is the 12-byte header plus the 16-byte command.
  Datagram expected = bytes({0x01, 0x3C, 0x1C, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x80, 0x84,
                             0x32, 0x09});
  // The rest of the command record is zero.
  expected.resize(28, 0x00);
  EXPECT_EQ(stop_msg, expected);

  // An empty payload gives a 12-byte message whose size field is 0x0C.
  EXPECT_EQ(message(mtCommand, ctGetVersion, 0, {}),
            bytes({0x01, 0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00}));
}

TEST(LanProtocol, HeaderChecksRejectWhatWasNotReceived) {
  const Datagram good = message(mtCommand, ctGetVersion, 7, bytes({1, 2, 3, 4}));
  TMessage h{};
  ASSERT_TRUE(parse_message(good.data(), good.size(), h));
  // 16 is the 12-byte header plus the 4-byte payload.
  EXPECT_EQ(h.msg_size, 16);
  EXPECT_EQ(h.msg_id, 7u);
  EXPECT_FALSE(parse_message(good.data(), 11, h)) << "shorter than a header";
  // 15 bytes hold a full header, but the header's msg_size of 16 claims one byte more than
  // arrived.
  EXPECT_FALSE(parse_message(good.data(), 15, h)) << "msg_size beyond the bytes received";
  Datagram zero = good;
  zero[2] = zero[3] = 0;
  EXPECT_FALSE(parse_message(zero.data(), zero.size(), h)) << "msg_size 0";
}

class LanExchange : public ::testing::Test {
 protected:
  // With this variable set, open_lan accepts only loopback addresses.
  void SetUp() override { setenv("KALVORT_LOOPBACK_ONLY", "1", 1); }
  void open(const UdpPeer &peer) { ASSERT_TRUE(lan.open_lan("127.0.0.1", peer.port())); }
  TLanSocket lan;
};

TEST_F(LanExchange, RequestGoesOutPaddedTo64BytesAndRaisesTheCounter) {
  UdpPeer peer([](const Datagram &) { return std::vector<Datagram>{}; });
  open(peer);
  // The next command takes id 5, the id in the expected datagram below.
  msg_counter = 5;
  TComand stop = make_comand(ciStopReadWrite);
  ASSERT_TRUE(write_cmd(lan, ctModule, reinterpret_cast<uint8_t *>(&stop), sizeof stop));
  EXPECT_EQ(msg_counter.load(), 6u);
  const uint8_t page[300] = {};
  ASSERT_TRUE(write_data(lan, page, sizeof page));
  // Polls for up to about 200 ms while the peer's thread receives both datagrams.
  for (int i = 0; i < 100 && peer.received().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto got = peer.received();
  ASSERT_EQ(got.size(), 2u);
  Datagram expected = message(mtCommand, ctModule, 5,
                              Datagram(reinterpret_cast<uint8_t *>(&stop),
                                       reinterpret_cast<uint8_t *>(&stop) + sizeof stop));
  // A 28-byte command goes out zero-padded to 64 bytes.
  expected.resize(64, 0);
  EXPECT_EQ(got[0], expected);
  // 312 is the 12-byte header plus the 300-byte page.
  EXPECT_EQ(got[1].size(), 312u) << "longer messages are not padded";
  EXPECT_EQ(got[1][0], mtData);

  lan.close_lan();
  const uint32_t before = msg_counter.load();
  EXPECT_FALSE(write_cmd(lan, ctGetVersion, nullptr, 0)) << "no socket";
  EXPECT_EQ(msg_counter.load(), before) << "a failed send does not count";
}

TEST_F(LanExchange, LoopbackOnlyRefusesOtherAddresses) {
  EXPECT_FALSE(lan.open_lan("192.168.0.10", 30000));
  EXPECT_FALSE(lan.is_open());
  EXPECT_FALSE(lan.open_lan("not an address", 30000));
  EXPECT_TRUE(lan_is_loopback("127.3.2.1"));
  EXPECT_FALSE(lan_is_loopback("128.0.0.1"));
}

// The pairing rules, each as the sequence of datagrams the controller answers a request with.
TEST_F(LanExchange, PairingRules) {
  struct Case {
    const char *what;
    std::function<std::vector<Datagram>(uint32_t id)> answer;
    bool ok;
    // The four reply bytes 10 02 00 00, read in host order, give 0x210 on a little-endian host.
    uint32_t version;  // reply payload expected when ok
  };
  const Datagram v = bytes({0x10, 0x02, 0, 0});
  const Case cases[] = {
      {"plain reply", [&](uint32_t id) { return std::vector<Datagram>{message(1, ctGetVersion, id, v)}; },
       true, 0x210},
      {"late reply dropped, then the right one",
       [&](uint32_t id) {
         // The id one below the request's is an earlier exchange's reply, so it is skipped and the
         // exchange waits for the matching id.
         return std::vector<Datagram>{message(1, ctGetVersion, id - 1, bytes({9, 9, 9, 9})),
                            message(1, ctGetVersion, id, v)};
       },
       true, 0x210},
      {"refused reply fails even with an old id",
       [&](uint32_t id) {
         // A refusal ends the exchange even though its id matches no request, so the good reply
         // that follows is never used.
         return std::vector<Datagram>{message(1, ctRefused, id - 1, {}), message(1, ctGetVersion, id, v)};
       },
       false, 0},
      {"refused reply", [&](uint32_t id) { return std::vector<Datagram>{message(1, ctRefused, id, {})}; },
       false, 0},
      {"wrong checksum accepted",
       [&](uint32_t id) {
         Datagram d = message(1, ctGetVersion, id, v);
         // Flipping byte 8 corrupts the checksum field, and the reply is still taken.
         d[8] ^= 0xFF;
         return std::vector<Datagram>{d};
       },
       true, 0x210},
      {"msg_size 0 rejected",
       [&](uint32_t id) {
         Datagram d = message(1, ctGetVersion, id, v);
         d[2] = d[3] = 0;
         return std::vector<Datagram>{d};
       },
       false, 0},
      {"short datagram rejected",
       [&](uint32_t id) {
         Datagram d = message(1, ctGetVersion, id, v);
         d.resize(8);
         return std::vector<Datagram>{d};
       },
       false, 0},
      {"msg_size beyond the datagram rejected",
       [&](uint32_t id) {
         Datagram d = message(1, ctGetVersion, id, v);
         // Sets msg_size to 40 while the datagram holds only 16 bytes.
         d[2] = 40;
         return std::vector<Datagram>{d};
       },
       false, 0},
      {"no reply", [&](uint32_t) { return std::vector<Datagram>{}; }, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh peer and a freshly opened socket, so no reply is left over from an
    // earlier case.
    UdpPeer peer([&](const Datagram &req) { return c.answer(idOf(req)); });
    open(peer);
    // Zeroed, so a case that fails leaves version at 0.
    uint8_t reply[4] = {};
    uint32_t version = 0;
    const bool ok = comm_cmd(lan, ctGetVersion, nullptr, 0, reply, 4, 60);
    std::memcpy(&version, reply, 4);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(version, c.version);
    }
    lan.close_lan();
  }
}

TEST_F(LanExchange, DataDownloadIsBoundedAndRetriedAFewTimes) {
  // Answers only the third request; each answer carries exactly the bytes asked for (<= 1052).
  int seen = 0;
  UdpPeer peer([&](const Datagram &req) {
    // The first two requests go unanswered, so the rewind callback runs before each of the two
    // repeats.
    if (++seen < 3) return std::vector<Datagram>{};
    uint32_t want;
    // The requested byte count is the request payload's first word, at offset 12.
    std::memcpy(&want, req.data() + 12, 4);
    return std::vector<Datagram>{message(mtData, ctReadData, idOf(req), Datagram(std::min(want, 1052u), 0x5C))};
  });
  open(peer);
  std::vector<uint8_t> buf(1056, 0);
  const uint32_t want = 1056;
  int rewinds = 0;
  ASSERT_TRUE(comm_get_data(lan, ctReadData, reinterpret_cast<const uint8_t *>(&want), 4, buf.data(),
                            buf.size(), 40, [&] { return ++rewinds, true; }));
  EXPECT_EQ(rewinds, 2);
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0x5C), 1052) << "one reply carries 1052 bytes";

  // A controller that never answers: false after kGetDataAttempts time-outs, the request sent
  // every half time-out, not a hang.
  seen = -1000;
  const size_t before = peer.received().size();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(comm_get_data(lan, ctReadData, reinterpret_cast<const uint8_t *>(&want), 4, buf.data(),
                             256, 40));
  const auto waited = std::chrono::steady_clock::now() - t0;
  // Each attempt waits the full 40 ms time-out, and the 1 s bound shows the call does not hang.
  EXPECT_GE(waited, std::chrono::milliseconds(kGetDataAttempts * 40));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  // Gives the peer's thread time to record the last request before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(peer.received().size() - before, size_t(2 * kGetDataAttempts));

  // Nothing wanted: no traffic at all.
  const size_t quiet = peer.received().size();
  // A zero-length read succeeds at once without sending a request.
  EXPECT_TRUE(comm_get_data(lan, ctReadData, nullptr, 0, buf.data(), 0, 40));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(peer.received().size(), quiet);
}

// A command or upload whose request (or reply) is lost is sent again, with its id, when the
// caller allows it; a late reply to an earlier message is not taken for the repeat's answer.
TEST_F(LanExchange, LostCommandsAndUploadsAreRepeatedAndLateRepliesDropped) {
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "command");
    // The request ids the peer saw; the peer's thread adds them, the test reads them.
    std::mutex ids_mutex;
    std::vector<uint32_t> ids;
    const auto seen = [&] {
      std::lock_guard lock(ids_mutex);
      return ids;
    };
    // The first message is answered; the second is lost once, and its repeat is answered after a
    // late reply to the first.
    UdpPeer peer([&](const Datagram &req) {
      std::lock_guard lock(ids_mutex);
      ids.push_back(idOf(req));
      // The second request is dropped; the third (its repeat) gets a stale reply for the first id,
      // 0xEE, before the matching 0x21.
      if (ids.size() == 2) return std::vector<Datagram>{};
      if (ids.size() == 1) return std::vector<Datagram>{message(mtCommand, req[1], idOf(req), Datagram(4, 0x11))};
      return std::vector<Datagram>{message(mtCommand, req[1], ids[0], Datagram(4, 0xEE)),
                                   message(mtCommand, req[1], idOf(req), Datagram(4, 0x21))};
    });
    open(peer);
    uint8_t reply[4] = {};
    const uint8_t page[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int before_retry = 0;
    const auto exchange = [&] {
      return upload ? comm_set_data(lan, page, sizeof page, 40, kRequestAttempts, [&] { return ++before_retry, true; })
                    : comm_cmd(lan, ctGetVersion, nullptr, 0, reply, 4, 40, kRequestAttempts);
    };
    ASSERT_TRUE(exchange());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(exchange());
    // The repeat goes out before the 40 ms time-out runs out, so the whole exchange finishes
    // within one time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40)) << "repeated within the time-out";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto first = seen();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0], first[1]);
    // The repeat reuses the lost request's id, which is why the stale 0xEE reply can be told apart
    // and skipped.
    EXPECT_EQ(first[1], first[2]) << "a repeat keeps its request's id";
    if (upload) {
      EXPECT_EQ(before_retry, 1);
    } else {
      // 0x21 shows the stale 0xEE reply was not taken as the answer.
      EXPECT_EQ(reply[0], 0x21);
    }
    // Without attempts to spare a lost request fails the exchange after one request.
    {
      std::lock_guard lock(ids_mutex);
      // Resetting to one entry makes the next request the second, which the peer drops.
      ids = {0};
    }
    const bool once =
        upload ? comm_set_data(lan, page, sizeof page, 40) : comm_cmd(lan, ctGetVersion, nullptr, 0, reply, 4, 40);
    EXPECT_FALSE(once);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two entries mean one request beyond the reset marker, so no repeat was sent.
    EXPECT_EQ(seen().size(), 2u);
    lan.close_lan();
  }
}

// A reply that comes after the request was sent again answers it all the same, even past the first
// try's time-out: a slow controller is not repeated into failure.
TEST_F(LanExchange, ALateReplyToAnEarlierTryAnswersTheRequest) {
  UdpPeer peer([&](const Datagram &req) {
    // Each answer is delayed 50 ms, past the 40 ms time-out, so it arrives after the repeat and
    // carries the shared id.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // beyond the 40 ms time-out
    return std::vector<Datagram>{message(mtCommand, req[1], idOf(req), Datagram(4, 0x21))};
  });
  open(peer);
  uint8_t reply[4] = {};
  EXPECT_TRUE(comm_cmd(lan, ctGetVersion, nullptr, 0, reply, 4, 40, kRequestAttempts));
  EXPECT_EQ(reply[0], 0x21);
  lan.close_lan();
}

TEST_F(LanExchange, ShortDataReplyIsAFailedRead) {
  UdpPeer peer([&](const Datagram &req) {
    // Sends 100 bytes when 256 were asked for.
    return std::vector<Datagram>{message(mtData, ctReadData, idOf(req), Datagram(100, 0x11))};
  });
  open(peer);
  uint8_t buf[256];
  const uint32_t want = 256;
  EXPECT_FALSE(comm_get_data(lan, ctReadData, reinterpret_cast<const uint8_t *>(&want), 4, buf, 256, 30));
}

}  // namespace
}  // namespace kalvort

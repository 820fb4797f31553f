/*
 * Drives a loopback `UrvellSimulator` through the client's own LAN protocol calls (`comm_cmd`,
 * `comm_set_data`, `comm_get_data`, `read_data`), the way the program talks to the controller. The
 * fixture builds two `ModuleMemory` objects, starts the simulator with them and opens a socket to
 * its address; tests then change the memories directly while the simulator serves them. A client
 * claims a module subtype with `take` before its module commands are accepted, and another
 * client's claim blocks that. Other tests cover erase, write and read addressing, answers to
 * repeated request ids, injected faults and refused addresses.
 */
#include "sim/UrvellSimulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/LoopbackSimulator.h"
#include "transport/LanProtocol.h"
#include "transport/LanUnit.h"

namespace kalvort::sim {
namespace {

// Packs each word least significant byte first; for example, le({268}) gives 0C 01 00 00.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

// The `TComand` is sent as its raw bytes under `ctModule`; a reply buffer is optional, and the
// wait defaults to 250 ms.
bool moduleCmd(TLanSocket &lan, const TComand &c, uint8_t *reply = nullptr, size_t reply_len = 0, int timeout = 250) {
  return comm_cmd(lan, ctModule, reinterpret_cast<const uint8_t *>(&c), sizeof c, reply, reply_len,
                  timeout);
}

// Take (or release with value 0); returns the first reply word, -1 when the exchange failed.
int64_t take(TLanSocket &lan, uint32_t subtype, uint32_t value) {
  // The payload is the subtype, then the value. The tests read a reply word of 1 as granted and 0
  // as refused.
  const auto payload = le({subtype, value});
  uint8_t reply[8] = {};
  if (!comm_cmd(lan, ctTakeDevice, payload.data(), payload.size(), reply, 8, 250)) return -1;
  uint32_t w;
  std::memcpy(&w, reply, 4);
  return w;
}

class Simulator : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KALVORT_LOOPBACK_ONLY", "1", 1);
    smp = std::make_shared<ModuleMemory>(3);
    wmp = std::make_shared<ModuleMemory>(1);
    // The simulator must be running first, because the socket opens to the address in its config.
    sim = test::startLoopbackSimulator(smp, wmp);
    ASSERT_TRUE(lan.open_lan(sim->Config().address, 30000));
  }

  // Shared with the simulator, so tests can remove a module or replace its contents while it
  // serves requests.
  std::shared_ptr<ModuleMemory> smp, wmp;
  std::unique_ptr<UrvellSimulator> sim;
  TLanSocket lan;
};

TEST_F(Simulator, StatusTickAnswersVersionAndModuleStatus) {
  // With no claim held by any client, this module command is still accepted.
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciStopReadWrite)));
  EXPECT_EQ(take(lan, 1, 1000), 1);
  uint8_t version[4] = {};
  ASSERT_TRUE(comm_cmd(lan, ctGetVersion, nullptr, 0, version, 4, 250));
  // The version comes back least significant byte first.
  EXPECT_EQ(version[0] | version[1] << 8, 0x210);
  uint8_t config[3] = {};
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciReadConfig), config, 3));
  EXPECT_EQ(config[0], 1);
  EXPECT_EQ(config[2], 0x9C);  // ready mptMP500
  // Once subtype 2 is claimed, the status reflects the built-in memory `wmp`, not `smp`.
  EXPECT_EQ(take(lan, 2, 1000), 1);  // now the built-in module
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciReadConfig), config, 3));
  EXPECT_EQ(config[2], EncodeModuleStatus(1, true));
  EXPECT_EQ(take(lan, 0, 0), 1);

  // After the release, removing the module makes the next status report it absent.
  smp->Remove();
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciReadConfig), config, 3));
  EXPECT_EQ(config[0], 0);
}

TEST_F(Simulator, ClaimsArePerSubtypeAndRefusedWhileAnotherClientHoldsThem) {
  test::OtherStation other(*sim);
  EXPECT_EQ(other.take(1, 1000), 1);
  EXPECT_EQ(take(lan, 1, 1000), 0) << "the replaceable module is held";
  // A probe with subtype 0 is refused while any subtype is held.
  EXPECT_EQ(take(lan, 0, 1000), 0) << "a probe finds the controller busy";
  EXPECT_FALSE(moduleCmd(lan, make_comand(ciSetBufferSize))) << "module commands of a non-holder";
  EXPECT_EQ(take(lan, 2, 1000), 1) << "the built-in module is free";
  // Both claims are released before subtype 1 can be taken again.
  EXPECT_EQ(take(lan, 0, 0), 1);
  EXPECT_EQ(other.take(0, 0), 1);
  EXPECT_EQ(take(lan, 1, 1000), 1);
}

TEST_F(Simulator, ErasesWritesAndReadsThroughTheProtocol) {
  ASSERT_EQ(take(lan, 1, 1000), 1);
  std::vector<uint8_t> page(264);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 3);
  // Sixteen zero pages of 264 bytes each.
  ASSERT_TRUE(smp->SetContents(std::vector<uint8_t>(264 * 16, 0x00)));  // dirty blocks 0 and 1

  TComand erase = make_comand(ciEraseBlocks);
  // data[1] holds the block number and data[3] the count.
  erase.data[1] = 1;  // block 1, count 1
  erase.data[3] = 1;
  ASSERT_TRUE(moduleCmd(lan, erase, nullptr, 0, 270));
  TComand wa = make_comand(ciSetWriteAddr);
  // The address goes in big-endian order across data[2] and data[3].
  wa.data[2] = 0x08;
  wa.data[3] = 0x40;  // 0x0840 = 2112 = page 8, the first page of the erased block 1
  ASSERT_TRUE(moduleCmd(lan, wa));
  ASSERT_TRUE(comm_set_data(lan, page.data(), page.size(), 500));

  TComand ra = make_comand(ciSetReadAddr);
  // The read starts 4 bytes before page 8, so it also covers the end of page 7, in block 0, which
  // was not erased.
  const uint32_t flash = ModuleFlashAddress(2112 - 4, 264, 9);
  ra.data[0] = static_cast<uint8_t>(flash >> 16);
  ra.data[1] = static_cast<uint8_t>(flash >> 8);
  ra.data[2] = static_cast<uint8_t>(flash);
  ASSERT_TRUE(moduleCmd(lan, ra));
  std::vector<uint8_t> back(268);
  const auto want = le({268});
  // The length requested (268) is sent as one little-endian word.
  ASSERT_TRUE(comm_get_data(lan, ctReadData, want.data(), 4, back.data(), back.size(), 500));
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4), std::vector<uint8_t>(4, 0x00));
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 4, back.end()), page);
  EXPECT_EQ(smp->Contents()[264 * 16], 0xFF) << "page 16 lies outside the erased block";
}

// A request sent again with its id (its reply was lost or late) is answered as the first time and
// not carried out again: a page upload or a data read moves the sequential write or read on once.
TEST_F(Simulator, ARepeatedRequestIsAnsweredNotCarriedOutAgain) {
  ASSERT_EQ(take(lan, 1, 1000), 1);
  const auto sendTwice = [&](uint8_t msg_type, uint8_t cmd_type, const std::vector<uint8_t> &payload,
                             std::vector<uint8_t> &first, std::vector<uint8_t> &second) {
    // One id serves both sends, so the simulator sees the second as a repeat of the first.
    const uint32_t id = msg_counter.fetch_add(1);
    std::vector<uint8_t> msg(kMsgHeaderSize + payload.size());
    build_message(msg_type, cmd_type, id, payload.data(), payload.size(), msg.data());
    for (std::vector<uint8_t> *reply : {&first, &second}) {
      ASSERT_TRUE(lan.UDP_write(msg.data(), msg.size()));
      uint32_t got = 0;
      // Each reply buffer is reset to 1052 zero bytes before it is read.
      reply->assign(1052, 0);
      ASSERT_TRUE(read_data(lan, reply->data(), reply->size(), 250, got));
      EXPECT_EQ(got, id);
    }
  };
  TComand wa = make_comand(ciSetWriteAddr);
  wa.data[2] = 0x08;
  wa.data[3] = 0x40;  // page 8
  ASSERT_TRUE(moduleCmd(lan, wa));
  std::vector<uint8_t> page(264, 0x3C), first, second;
  // The page is uploaded twice under one id; only page 8 is written, and the write position moves
  // on once.
  sendTwice(mtData, 0, page, first, second);
  ASSERT_TRUE(comm_set_data(lan, std::vector<uint8_t>(264, 0x5A).data(), 264, 500));
  const std::vector<uint8_t> module = smp->Contents();
  EXPECT_EQ(std::vector<uint8_t>(module.begin() + 264 * 8, module.begin() + 264 * 9), page);
  EXPECT_EQ(std::vector<uint8_t>(module.begin() + 264 * 9, module.begin() + 264 * 10), std::vector<uint8_t>(264, 0x5A))
      << "the upload after the repeat lands on the next page";

  TComand ra = make_comand(ciSetReadAddr);
  ra.data[1] = 0x10;  // page 8
  ASSERT_TRUE(moduleCmd(lan, ra));
  // The second read must be answered from the first reply, not with the next page.
  sendTwice(mtCommand, ctReadData, le({264}), first, second);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 264), page);
  EXPECT_EQ(second, first);
  std::vector<uint8_t> next(264);
  const auto want = le({264});
  // A fresh read continues from page 9, which shows the read position moved only once.
  ASSERT_TRUE(comm_get_data(lan, ctReadData, want.data(), 4, next.data(), next.size(), 500));
  EXPECT_EQ(next, std::vector<uint8_t>(264, 0x5A)) << "the read after the repeat goes on from page 9";
}

// Each fault seen from one version exchange and one 256-byte read of the erased module.
TEST_F(Simulator, InjectedFaultsAsTheClientSeesThem) {
  struct Case {
    const char *what;
    UrvellFaults faults;
    bool ok;
  };
  // Builds a fault set from the defaults with the one field that `set` changes.
  auto f = [](auto set) {
    UrvellFaults x;
    set(x);
    return x;
  };
  const Case cases[] = {
      {"stale replies dropped by id", f([](auto &x) { x.stale = true; }), true},
      {"duplicates dropped by id", f([](auto &x) { x.duplicate = true; }), true},
      {"wrong checksum accepted", f([](auto &x) { x.bad_crc = true; }), true},
      {"delay within the time-out", f([](auto &x) { x.delay_ms = 30; }), true},
      {"refused", f([](auto &x) { x.refuse_percent = 100; }), false},
      {"dropped", f([](auto &x) { x.drop_percent = 100; }), false},
      {"short datagrams", f([](auto &x) { x.short_percent = 100; }), false},
      {"corrupt size", f([](auto &x) { x.corrupt_percent = 100; }), false},
      {"stopped answering", f([](auto &x) { x.stop_after = 0; }), false},
      {"delay beyond the time-out", f([](auto &x) { x.delay_ms = 300; }), false},
  };
  // One claim serves every case.
  ASSERT_EQ(take(lan, 1, 1000), 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim->SetFaults(c.faults);
    uint8_t version[4] = {};
    EXPECT_EQ(comm_cmd(lan, ctGetVersion, nullptr, 0, version, 4, 250), c.ok);
    if (c.ok) {
      EXPECT_EQ(version[0] | version[1] << 8, 0x210);
    }
    TComand ra = make_comand(ciSetReadAddr);
    std::vector<uint8_t> buf(256, 0);
    const auto want = le({256});
    const bool read = moduleCmd(lan, ra) &&
                      comm_get_data(lan, ctReadData, want.data(), 4, buf.data(), buf.size(), 100);
    EXPECT_EQ(read, c.ok);
    if (c.ok) {
      // A fresh module reads as all 0xFF.
      EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xFF), 256);
    }
    // Faults are cleared, then the test waits three times the delay so late replies can arrive
    // before the next case.
    sim->SetFaults({});
    std::this_thread::sleep_for(std::chrono::milliseconds(c.faults.delay_ms * 3));
  }

  UrvellFaults pull;
  // The first request still finds the module; it is pulled after that.
  pull.pull_after = 1;
  sim->SetFaults(pull);
  uint8_t config[3] = {};
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciReadConfig), config, 3));
  EXPECT_EQ(config[0], 1);
  ASSERT_TRUE(moduleCmd(lan, make_comand(ciReadConfig), config, 3));
  EXPECT_EQ(config[0], 0) << "pulled after one request";
}

TEST(SimulatorAddress, RefusesAddressesOutsideLoopback) {
  setenv("KALVORT_LOOPBACK_ONLY", "1", 1);
  // Even with `allow_any_address` set, `KALVORT_LOOPBACK_ONLY` makes `Start` refuse 10.1.2.3.
  for (bool allow : {false, true}) {
    UrvellConfig c;
    c.address = "10.1.2.3";
    c.allow_any_address = allow;
    UrvellSimulator s(c, nullptr, nullptr);
    std::string error;
    EXPECT_FALSE(s.Start(&error));
    EXPECT_NE(error.find("127.0.0.0/8"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kalvort::sim

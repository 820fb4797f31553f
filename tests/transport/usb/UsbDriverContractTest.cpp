// kalvort-cli through a loaded driver library: between CloseUSB and the next InitUSB the library
// gets no call but InitUSB, FlashUSB and CloseUSB, in every device command, with the module's copy
// taken first and without it.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CatalogPrograms.h"
#include "support/RunCli.h"
#include "support/TempDir.h"

namespace kalvort {
namespace {

// The calls of `log` (one name a line) made while the library was closed.
std::vector<std::string> callsWhileClosed(const std::string &log) {
  static const std::set<std::string> allowed = {"InitUSB", "FlashUSB", "CloseUSB"};
  std::vector<std::string> wrong;
  bool open = false;
  std::istringstream lines(log);
  for (std::string call; std::getline(lines, call);) {
    if (call == "InitUSB") open = true;
    if (call == "CloseUSB") open = false;
    if (!open && !allowed.count(call)) wrong.push_back(call);
  }
  return wrong;
}

TEST(UsbDriverContract, NoCallButOpenStopAndCloseReachesAClosedLibrary) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  const std::string env = "KALVORT_LOOPBACK_ONLY=1 KALVORT_CONFIG='" + d + "/kalvort.ini' XDG_DATA_HOME='" + d +
                          "/data' KALVORT_USB_DRIVER='" KALVORT_TEST_USB_MODULE_DRIVER
                          "' KALVORT_TEST_DRIVER_MODULE='" + d + "/module.bin' KALVORT_TEST_DRIVER_LOG='" + d +
                          "/driver.log'";
  const auto bytes = [](size_t n, uint32_t seed) {
    const ProgramImage image = testing::PatternImage(n, seed);
    return std::string(image.begin(), image.end());
  };
  test::writeFileBytes(dir.file("a.bin"), bytes(3000, 1));
  test::writeFileBytes(dir.file("b.bin"), bytes(700, 2));
  std::string out, err;
  ASSERT_EQ(test::runCli(dir.path(), "project new A.kvt --binary a.bin b.bin", out, err, env), 0) << err;

  // The commands that overwrite the module run with the copy and without; those that only read
  // run once. Log line 2 is the first erase, whose copy holds A: restore writes it back.
  const std::vector<std::string> commands = {
      "write-project A.kvt", "read-project R.kvt", "verify A.kvt", "read-image I.bin",
      "erase", "write-project A.kvt", "test", "write-image I.bin", "restore 2",
      "--no-backup erase", "--no-backup write-project A.kvt", "--no-backup test",
      "--no-backup write-image I.bin", "--no-backup restore 2"};
  for (const std::string &command : commands) {
    SCOPED_TRACE(command);
    test::writeFileBytes(dir.file("driver.log"), "");
    EXPECT_EQ(test::runCli(dir.path(), "device --usb --timeout-factor 1 " + command, out, err, env), 0) << err;
    const std::string log = test::readFileBytes(dir.file("driver.log"));
    EXPECT_NE(log.find("InitUSB"), std::string::npos);
    EXPECT_EQ(callsWhileClosed(log), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kalvort

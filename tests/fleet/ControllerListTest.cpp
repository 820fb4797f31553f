// The controller list as the user gives it and the file each controller's read goes to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fleet/ControllerList.h"

namespace kalvort::fleet {
namespace {

std::string Joined(const std::vector<workflow::DeviceTarget> &targets) {
  std::string text;
  for (const auto &t : targets) text += (text.empty() ? "" : " ") + ControllerLabel(t);
  return text;
}

TEST(ControllerList, ParsesRepeatedAndCommaSeparatedValues) {
  struct Case {
    std::vector<std::string> values;
    const char *parsed;  // the labels in order, or null when refused
  };
  const Case cases[] = {
      {{"127.0.0.5"}, "127.0.0.5"},
      {{"127.0.0.5,127.0.0.6", "127.0.0.7"}, "127.0.0.5 127.0.0.6 127.0.0.7"},
      {{" 127.0.0.5 , 127.0.0.6:30001"}, "127.0.0.5 127.0.0.6:30001"},
      {{"127.0.0.5:30000", "127.0.0.5:30001"}, "127.0.0.5 127.0.0.5:30001"},
      {{"127.0.0.5", "127.0.0.5:30000"}, nullptr},  // the same controller twice
      {{"127.0.0.5,"}, nullptr},
      {{",127.0.0.5"}, nullptr},
      {{"127.0.0.5,,127.0.0.6"}, nullptr},
      {{"127.0.0.5,localhost"}, nullptr},
      {{"127.0.0.5:0"}, nullptr},
      {{}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.values.empty() ? "(none)" : c.values.front());
    std::vector<workflow::DeviceTarget> targets;
    std::string error;
    const bool ok = ParseControllerList(c.values, dstWMP, targets, error);
    ASSERT_EQ(ok, c.parsed != nullptr) << error;
    // A refusal must come with a message and must leave no targets behind.
    if (!ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(targets.empty());
      continue;
    }
    EXPECT_EQ(Joined(targets), c.parsed);
    // Each parsed target is a LAN target and carries the subtype passed to the parser.
    for (const auto &t : targets) {
      EXPECT_FALSE(t.usb);
      EXPECT_EQ(t.subtype, dstWMP);
    }
  }

  // Builds kMaxControllers + 1 distinct addresses. The pair (i / 250, i % 250) is unique for each
  // i and keeps both octets in range; i = 251 gives 127.1.1.1.
  std::vector<std::string> many;
  for (size_t i = 0; i <= kMaxControllers; ++i)
    many.push_back("127." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1");
  std::vector<workflow::DeviceTarget> targets;
  std::string error;
  // One address over the limit is refused. After pop_back, exactly the limit parses, into the same
  // vector the refusal left empty.
  EXPECT_FALSE(ParseControllerList(many, dstSMP, targets, error));
  many.pop_back();
  EXPECT_TRUE(ParseControllerList(many, dstSMP, targets, error)) << error;
  EXPECT_EQ(targets.size(), kMaxControllers);
}

// The controller's label is put before the last extension of the file name only, so dots in
// directory names are left alone. A name with no extension gets the label at its end, as does a
// bare ".kvt". The colon before a port becomes an underscore.
TEST(ControllerList, FileNamesTakeTheControllersAddress) {
  workflow::DeviceTarget usual, other_port;
  std::string error;
  ASSERT_TRUE(workflow::ParseLanAddress("127.0.0.5", usual, error));
  ASSERT_TRUE(workflow::ParseLanAddress("127.0.0.5:30001", other_port, error));
  const struct {
    const char *file;
    const workflow::DeviceTarget &target;
    const char *named;
  } cases[] = {
      {"copy.kvt", usual, "copy-127.0.0.5.kvt"},
      {"out/image.bin", usual, "out/image-127.0.0.5.bin"},
      {"out/image", usual, "out/image-127.0.0.5"},
      {"/tmp/a.b/copy.tar.kvt", usual, "/tmp/a.b/copy.tar-127.0.0.5.kvt"},
      {"copy.kvt", other_port, "copy-127.0.0.5_30001.kvt"},
      {".kvt", usual, ".kvt-127.0.0.5"},
  };
  for (const auto &c : cases) EXPECT_EQ(FileNameFor(c.file, c.target), c.named) << c.file;
}

}  // namespace
}  // namespace kalvort::fleet

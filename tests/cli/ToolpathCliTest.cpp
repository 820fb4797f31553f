// kalvort-cli toolpath: the JSON of a program's path, the lathe's diameter mode, the SVG picture
// and the exit codes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/RunCli.h"
#include "support/TempDir.h"

using namespace kalvort::test;

namespace {

// Each test runs the command line in its own temporary folder and keeps what it printed in out and
// err.
class ToolpathCli : public ::testing::Test {
 protected:
  int cli(const std::string &args) { return runCli(dir.path(), args, out, err, {}, {}); }
  // The stream is opened in text mode, and the programs written here use only '\n' line ends.
  void write(const std::string &name, const std::string &text) { std::ofstream(dir.file(name)) << text; }

  TempDir dir;
  std::string out, err;
};

}  // namespace

TEST_F(ToolpathCli, JsonHoldsMovesProblemsBoundsAndLengths) {
  write("mill.nc", "%\nG0 X10 Y0\nG3 X-10 Y0 R10\nG1 X-10 Y-5\nG76 X1\n");
  ASSERT_EQ(cli("toolpath mill.nc"), 0) << err;
  EXPECT_EQ(out,
            "{\"moves\": [{\"line\": 2, \"kind\": \"rapid\", \"from\": [0, 0, 0], \"to\": [10, 0, 0]},\n"
            "           {\"line\": 3, \"kind\": \"ccw\", \"from\": [10, 0, 0], \"to\": [-10, 0, 0], \"center\": [0, 0, 0], "
            "\"plane\": \"xy\"},\n"
            "           {\"line\": 4, \"kind\": \"feed\", \"from\": [-10, 0, 0], \"to\": [-10, -5, 0]}],\n"
            " \"problems\": [{\"line\": 5, \"text\": \"G76\"}],\n"
            " \"bounds\": {\"min\": [-10, -5, 0], \"max\": [10, 10, 0]},\n"
            " \"length\": {\"rapid\": 10, \"feed\": 36.41592654}}\n");
}

TEST_F(ToolpathCli, LatheTakesDiametersAndDrawsAnSvg) {
  // With --lathe, X is a diameter, so X40 puts the tool at radius 20 (the "to" [20, 0, 5] checked
  // below), and arcs lie in the xz plane.
  write("lathe.nc", "G0 X40 Z5\nG1 Z-20\nG2 X60 Z-30 R10\n");
  ASSERT_EQ(cli("toolpath --lathe lathe.nc"), 0) << err;
  EXPECT_NE(out.find("\"to\": [20, 0, 5]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"kind\": \"cw\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"plane\": \"xz\""), std::string::npos) << out;
  ASSERT_EQ(cli("toolpath --lathe --svg lathe.nc path.svg"), 0) << err;
  std::ifstream svg(dir.file("path.svg"));
  const std::string picture((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  // rfind from position 0 only matches at the start, so this checks that the picture opens with
  // "<svg ".
  EXPECT_EQ(picture.rfind("<svg ", 0), 0u);
  EXPECT_NE(picture.find("stroke-dasharray"), std::string::npos);  // the rapid
  EXPECT_NE(picture.find(" A 10 10 "), std::string::npos);         // the arc as an arc
  EXPECT_NE(picture.find("мм</text>"), std::string::npos);         // the scale
}

TEST_F(ToolpathCli, ExitCodes) {
  // A file that cannot be read exits with 1; a missing file argument or conflicting options are
  // usage errors and exit with 2.
  EXPECT_EQ(cli("toolpath missing.nc"), 1);
  EXPECT_EQ(cli("toolpath"), 2);
  EXPECT_EQ(cli("toolpath --lathe --mill a.nc"), 2);
  EXPECT_EQ(cli("toolpath --json --svg a.nc"), 2);
}

// Coordinates out of reach are problems, not numbers: the JSON and the picture hold no "inf" or
// "nan" (which neither JSON nor SVG can read), and the rest of the path is kept.
TEST_F(ToolpathCli, CoordinatesOutOfReachNeverReachTheOutput) {
  write("far.nc", "G0 X10 Y0\nG0 X10000000000000000000000\nG1 Y" + std::string(400, '9') +
                      "\nG91 G1 X900000\nX900000\nG90 G0 X10\nG2 X-10 Y0 R10\n");
  for (const char *format : {"--json", "--svg"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(cli(std::string("toolpath ") + format + " far.nc"), 0) << err;
    for (const char *bad : {"inf", "nan"}) EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
  }
  // out holds the SVG run here, so the arc after the rejected lines was still drawn.
  EXPECT_NE(out.find(" A 10 10 "), std::string::npos) << out;
  ASSERT_EQ(cli("toolpath far.nc"), 0) << err;
  EXPECT_NE(out.find("{\"line\": 2, \"text\": \"число вне пределов ±1000000 мм: X10000000000000000000000\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"line\": 5, \"text\": \"конечная точка вне пределов ±1000000 мм\"}"), std::string::npos) << out;
}

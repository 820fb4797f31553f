// kalvort-cli diff: texts, images converted with --format, projects, and its exit codes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunCli.h"
#include "support/TempDir.h"

using namespace kalvort::test;

namespace {

class DiffCli : public ::testing::Test {
 protected:
  int cli(const std::string &args) {
    return runCli(dir.path(), args, out, err, "KALVORT_CONFIG='" + dir.file("kalvort.ini").string() + "'", {});
  }
  void write(const std::string &name, const std::string &text) { writeFileBytes(dir.file(name), text); }

  TempDir dir;
  std::string out, err;
};

}  // namespace

TEST_F(DiffCli, TextsGiveAUnifiedDiffAndTheExitSaysWhetherTheyDiffer) {
  write("a.txt", "%\r\nN1 G0 X1\r\nN2 G1 X2\r\nN3 G1 X3\r\nN4 M30\r\n");
  write("b.txt", "%\r\nN1 G0 X1\r\nN2 G1 X5\r\nN3 G1 X3\r\nN4 M30\r\n");
  EXPECT_EQ(cli("diff a.txt a.txt"), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(cli("diff --unified 1 a.txt b.txt"), 1) << err;
  EXPECT_EQ(out, "--- a.txt\n+++ b.txt\n@@ -2,3 +2,3 @@\n N1 G0 X1\r\n-N2 G1 X2\r\n+N2 G1 X5\r\n N3 G1 X3\r\n");
}

// An image is compared by the text it converts to, in the line ends of the text beside it.
TEST_F(DiffCli, ImagesAreConvertedWithTheFormat) {
  write("a.txt", "N0000 G1*\nN0001 X100*\nN0002 F150\nN0003 M3\n");
  write("b.txt", "N0000 G1*\nN0001 X100*\nN0002 F150\nN0003 M5\n");
  ASSERT_EQ(cli("convert --format nc31 --to binary a.txt a.bin"), 0) << err;
  EXPECT_EQ(cli("diff --format nc31 a.bin a.txt"), 0) << out << err;
  EXPECT_EQ(cli("diff --format nc31 a.bin b.txt"), 1) << err;
  EXPECT_NE(out.find("-N0003 M3\n+N0003 M5\n"), std::string::npos) << out;
  EXPECT_EQ(cli("diff a.bin b.txt"), 2);
  EXPECT_NE(err.find("a.bin — образ программы: укажите --format"), std::string::npos) << err;
  write("junk.bin", std::string("\x01\x02\x03", 3));
  EXPECT_EQ(cli("diff --format vz junk.bin b.txt"), 2);
  EXPECT_EQ(err, "junk.bin: Ошибка преобразования\n");
}

// Without --format a 2С42 image (even parity, the parity bit set on some bytes) is refused as the
// other images are, not printed as raw bytes.
TEST_F(DiffCli, A2C42ImageWithoutTheFormatIsRefused) {
  write("a.txt", "%\nN1 G01 X100\nM02\n");
  ASSERT_EQ(cli("convert --format 2c42 --to binary a.txt a.bin"), 0) << err;
  EXPECT_EQ(cli("diff a.bin a.txt"), 2);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("--format"), std::string::npos) << err;
  EXPECT_EQ(cli("diff --format 2c42 a.bin a.txt"), 0) << out << err;
  write("plain.txt", "%\nN1 G01 X100 (ВАЛ)\nM02\n");  // UTF-8 Cyrillic is no image
  EXPECT_EQ(cli("diff plain.txt a.txt"), 1) << err;
}

// --ignore-space: lines compared without spaces, blank lines left out, for texts and projects.
TEST_F(DiffCli, IgnoreSpaceLeavesSpacesAndBlankLinesOut) {
  write("a.txt", "%\nN1 G01 X100\nN2 X5\nM02\n");
  write("b.txt", "%\r\nN1G01X100\r\n\r\nN2  X5\r\nM02\r\n");
  write("c.txt", "%\nN1G01X150\n\nN2 X5\nM02\n");
  EXPECT_EQ(cli("diff a.txt b.txt"), 1) << err;
  EXPECT_EQ(cli("diff --ignore-space a.txt b.txt"), 0) << out << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(cli("diff --ignore-space --unified 0 a.txt c.txt"), 1) << err;
  EXPECT_EQ(out, "--- a.txt\n+++ c.txt\n@@ -2 +2 @@\n-N1 G01 X100\n+N1G01X150\n");
  // The same program name on both sides: b.txt as spaced/a.txt.
  std::filesystem::create_directory(dir.file("spaced"));
  write("spaced/a.txt", "%\r\nN1G01X100\r\n\r\nN2  X5\r\nM02\r\n");
  ASSERT_EQ(cli("project new a.kvt a.txt"), 0) << err;
  ASSERT_EQ(cli("project new b.kvt spaced/a.txt"), 0) << err;
  EXPECT_EQ(cli("diff a.kvt b.kvt"), 1) << err;
  EXPECT_EQ(cli("diff --ignore-space a.kvt b.kvt"), 0) << out << err;
}

TEST_F(DiffCli, ProjectsOneSectionPerProgramThatDiffers) {
  write("shaft.txt", "%\nG01 X10\nM02\n");
  write("shaft2.txt", "%\nG01 X12\nM02\n");
  write("bush.txt", "M02\n");
  write("extra.txt", "M30\n");
  ASSERT_EQ(cli("project new a.kvt shaft.txt bush.txt"), 0) << err;
  ASSERT_EQ(cli("project new b.kvt shaft2.txt bush.txt extra.txt"), 0) << err;
  EXPECT_EQ(cli("diff a.kvt a.kvt"), 0) << out << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(cli("diff --unified 0 a.kvt b.kvt"), 1) << err;
  EXPECT_EQ(out,
            "слот каталога 0: программа 1 (shaft.txt) / программа 1 (shaft2.txt)\n"
            "--- a.kvt 1 (shaft.txt)\n+++ b.kvt 1 (shaft2.txt)\n@@ -2 +2 @@\n-G01 X10\n+G01 X12\n"
            "слот каталога 2: программа 3 (extra.txt): только в b.kvt\n");
}

TEST_F(DiffCli, ErrorsExitWithTwo) {
  write("a.txt", "M30\n");
  write("a.kvt", "not a project");
  for (const char *args : {"diff a.txt", "diff a.txt a.kvt", "diff --unified x a.txt a.txt",
                           "diff --format z80 a.txt a.txt", "diff a.txt missing.txt", "diff a.kvt a.kvt",
                           "diff - -"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(cli(args), 2) << out;
    EXPECT_FALSE(err.empty());
  }
  // Standard input is read once: "-" for both sides is refused before anything is read.
  EXPECT_NE(err.find("стандартный ввод читается один раз"), std::string::npos) << err;
}

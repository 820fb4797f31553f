// kalvort-cli convert, edit and lda, run as a user runs them.

#include <gtest/gtest.h>

#include <cstdlib>

#include "FormatTestUtil.h"
#include "support/RunCli.h"
#include "support/TempDir.h"

using namespace kalvort;
using namespace kalvort::test;

namespace {

// Each test gets a fresh temporary directory; put, get and path work on names inside it. cli runs
// the program there and returns its exit status, with its standard output and error in out and
// err. The tests compare out and err whole after each call, so each run replaces them.
class Cli : public ::testing::Test {
 protected:
  std::string path(const std::string &name) const { return dir.file(name).string(); }
  void put(const std::string &name, const std::string &bytes) { writeFileBytes(dir.file(name), bytes); }
  std::string get(const std::string &name) const { return readFileBytes(dir.file(name)); }

  int cli(const std::string &args) { return runCli(dir.path(), args, out, err); }

  TempDir dir;
  std::string out, err;
};

}  // namespace

TEST_F(Cli, ConvertsBothWays) {
  put("p.txt", "\xEF\xBB\xBFN0000 G1 X100 Z200\n");  // a byte-order mark, LF line ends
  ASSERT_EQ(cli("convert --format nc31 --to binary p.txt p.bin"), 0) << err;
  const std::string image = get("p.bin");
  ASSERT_EQ(image.size(), 4408u);
  EXPECT_EQ(image.substr(0, 12), std::string("\x00\x03\x01\x00\x00\x01\x64\x00\x00\x82\xC8\x00", 12));
  // With --merge, the frames read from the image come back as the single line that was typed.
  // Without it (the "-" output below), each frame is its own line and every line but the last ends
  // in "*". Text always comes back with CR LF line ends, though the input used LF.
  ASSERT_EQ(cli("convert --format nc31 --to text --merge p.bin p2.txt"), 0) << err;
  EXPECT_EQ(get("p2.txt"), "N0000 G1 X100 Z200\r\n");
  ASSERT_EQ(cli("convert --format nc31 --to text p.bin -"), 0) << err;
  EXPECT_EQ(out, "N0000 G1*\r\nN0001 X100*\r\nN0002 Z200\r\n");

  // Standard input and output; Windows-1251 text; --utf8 on the way back.
  put("v.txt", "\xD1\xD2\xCE\xCF\r\nG1\r\n");  // СТОП, G1
  // "-" as both input and output: the text comes from redirected standard input and the image
  // lands in out, which is then saved as v.bin.
  ASSERT_EQ(cli("convert --format vz --to binary - - <v.txt"), 0) << err;
  EXPECT_EQ(out.size(), 32 + 4 + 21u);
  put("v.bin", out);
  // Without --utf8, the text is written back in the same single-byte encoding it was given in;
  // with --utf8 it comes back as UTF-8.
  ASSERT_EQ(cli("convert --format vz --to text v.bin v8.txt"), 0) << err;
  EXPECT_EQ(get("v8.txt"), "\xD1\xD2\xCE\xCF\r\nG1\r\n");
  ASSERT_EQ(cli("convert --format vz --to text --utf8 v.bin vu.txt"), 0) << err;
  EXPECT_EQ(get("vu.txt"), "СТОП\r\nG1\r\n");

  put("c.txt", "G1 X 1\r\n\r\nM2\r\n");
  // --del-space and --del-empty drop the blanks and the empty line before the text is written.
  ASSERT_EQ(cli("convert --format 2c42 --to binary --del-space --del-empty c.txt c.bin"), 0) << err;
  EXPECT_EQ(get("c.bin"), "\x47\xB1\xD8\xB1\x0A\x4D\xB2\x0A");
}

// A conversion failure exits with 1, where a usage error exits with 2. The message goes to
// standard error as "file:line: message", or "file: message" when no line is to blame.
TEST_F(Cli, ReportsFailures) {
  put("dup.txt", "G1\nN0000 X1\n");
  put("keep.bin", "previous");
  EXPECT_EQ(cli("convert --format nc31 --to binary dup.txt keep.bin"), 1);
  EXPECT_EQ(err, "dup.txt:2: Неверный номер кадра\n");
  EXPECT_EQ(get("keep.bin"), "previous");  // a failed conversion leaves the output alone

  put("cyr.txt", "G1\nX2\nстоп\n");
  EXPECT_EQ(cli("convert --format 2c42 --to binary cyr.txt x.bin"), 1);
  EXPECT_EQ(err, "cyr.txt:3: Неверный символ «с» (код 0xF1)\n");

  // An empty input fails in both directions and names no line.
  put("empty", "");
  EXPECT_EQ(cli("convert --format 2c42 --to text empty x.txt"), 1);
  EXPECT_EQ(err, "empty: Ошибка преобразования\n");
  EXPECT_EQ(cli("convert --format nc31 --to binary empty x.bin"), 1);
  EXPECT_EQ(err, "empty: Ошибка преобразования\n");
  put("spaces.lda", std::string("\x00\x00\x01\x00\x09\x00\x40\x03\x20\x20\x93", 11) +
                        std::string(5, '\0') + "\x01\x00\x06\x00\x01\x00\xF8");
  EXPECT_EQ(cli("convert --format vz --to text spaces.lda x.txt"), 1);  // no text at all
  EXPECT_EQ(err, "spaces.lda: Ошибка преобразования\n");
  // None of the failures above created x.txt, including the read of a file that does not exist.
  EXPECT_EQ(cli("convert --format vz --to text missing.lda x.txt"), 1);
  EXPECT_NE(err.find("Не удалось прочитать missing.lda"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));

  // A ВЗ text the control's loader cannot take back is refused on the line that passes it.
  std::string vz;
  for (int i = 0; i < 230; ++i) vz += std::string(30, 'X') + "\r\n";
  put("fits.txt", vz);
  EXPECT_EQ(cli("convert --format vz --to binary fits.txt fits.lda"), 0) << err;
  vz.insert(vz.size() - 2, "Y");
  put("long.txt", vz);
  EXPECT_EQ(cli("convert --format vz --to binary long.txt x.lda"), 1);
  EXPECT_EQ(err, "long.txt:230: Ошибка преобразования\n");
}

// Each case either lacks a required argument or gives an unknown or out-of-range value, and each
// must exit with 2.
TEST_F(Cli, UsageErrors) {
  put("a", "G1");
  const char *cases[] = {
      "convert --to binary a b",
      "convert --format 2c43 --to binary a b",
      "convert --format 2c42 --to hex a b",
      "convert --format 2c42 --to binary a",
      "convert --format 2c42 --to binary --bogus a b",
      "edit --action shuffle a b",
      "edit a b",
      "lda pack a b",
      "lda pack --address 70000 a b",
      "lda pack --address 1 --block-size 0 a b",
      "lda pack --address 1 --block-size 8193 a b",
      "lda",
      "lda unpack a",
  };
  for (const char *args : cases) EXPECT_EQ(cli(args), 2) << args;
  // --help is not a usage error. --version prints to standard output.
  EXPECT_EQ(cli("convert --help"), 0);
  EXPECT_EQ(cli("--version"), 0);
  EXPECT_NE(out.find("1.1.7"), std::string::npos);
}

TEST_F(Cli, EditsKeepTheEncoding) {
  // The output is UTF-8 as the input was, with CR LF line ends.
  put("u.txt", "N5 G1 (Деталь)\nN9 X1\n");  // UTF-8 without a byte-order mark
  ASSERT_EQ(cli("edit --action renumber u.txt u2.txt"), 0) << err;
  EXPECT_EQ(get("u2.txt"), "G1 (Деталь)\r\nX1\r\n");  // the comment line is not numbered
  put("w.txt", "G01\r\nX10\r\n");
  // add-null appends "^" to every line.
  ASSERT_EQ(cli("edit --action add-null w.txt -"), 0) << err;
  EXPECT_EQ(out, "G01^\r\nX10^\r\n");
  // UTF-16LE with a byte-order mark goes in, and the same encoding and mark come out, with only
  // the space removed.
  put("b.txt", std::string("\xFF\xFE" "G\x00 \x00" "1\x00\r\x00\n\x00", 12));
  ASSERT_EQ(cli("edit --action remove-space b.txt b2.txt"), 0) << err;
  EXPECT_EQ(get("b2.txt"), std::string("\xFF\xFE" "G\x00" "1\x00\r\x00\n\x00", 10));
}

TEST_F(Cli, PacksAndUnpacksLda) {
  put("data", "ABC");
  ASSERT_EQ(cli("lda pack --address 832 --block-size 2 data s.lda"), 0) << err;
  EXPECT_EQ(get("s.lda").size(), 2 * 2 + 2 * 6 + 3 + 2 + 5 + 7u);
  // Unpacking writes the data to the named file and the load address to standard output. With "-"
  // as the output (below), the data goes to standard output and the address moves to standard
  // error.
  ASSERT_EQ(cli("lda unpack s.lda back"), 0) << err;
  EXPECT_EQ(get("back"), "ABC");
  EXPECT_EQ(out, "832\n");
  ASSERT_EQ(cli("lda unpack s.lda -"), 0) << err;
  EXPECT_EQ(out, "ABC");
  EXPECT_EQ(err, "832\n");
  // A malformed file fails with exit 1 and leaves the existing "back" file untouched.
  put("bad.lda", "\x01\x00\x05");
  EXPECT_EQ(cli("lda unpack bad.lda back"), 1);
  EXPECT_EQ(err, "bad.lda: Ошибка преобразования\n");
  EXPECT_EQ(get("back"), "ABC");
}

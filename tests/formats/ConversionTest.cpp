/*
 * Tests the conversion layer. Its readers and writers for 2C42, NC31 and VZ fill a Conversion with
 * a result buffer and an error record of code, line number and refused character.
 * CopyConversionResult copies that result out without consuming it. A ProgressSink hears 0, then
 * the rounded percent at each step, then a final 0. Calls that take no Conversion work on one
 * process-wide state, which a caller must hold under LockConversion across its whole
 * write–copy–check sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "FormatTestUtil.h"
#include "formats/ConverterFrame.h"

using namespace kalvort;
using namespace kalvort::test;

// The copy fails before anything has been converted, and when more bytes are asked for than the
// result holds; a failed copy leaves dest untouched. Copying a prefix writes only those bytes.
TEST(Conversion, CopyResultChecksCount) {
  Conversion conv;
  std::uint8_t dest[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(conv.CopyConversionResult(dest, 0));  // nothing converted yet

  const Bytes image = hex("47 30 B1 0A");  // reads as "G01" CR LF: 5 bytes
  std::size_t n = 0;
  ASSERT_TRUE(Read2C42(conv, image.data(), image.size(), nullptr, n));
  ASSERT_EQ(n, 5u);
  EXPECT_FALSE(conv.CopyConversionResult(dest, n + 1));
  EXPECT_EQ(dest[0], 0xEE);
  EXPECT_TRUE(conv.CopyConversionResult(dest, 2));
  EXPECT_EQ(Bytes(dest, dest + 3), hex("47 30 EE"));
  EXPECT_TRUE(conv.CopyConversionResult(dest, n));  // copying does not consume the result
}

// An empty input to any reader or writer fails, sets no error code and keeps the earlier result.
TEST(Conversion, EmptyInputKeepsPreviousResult) {
  Conversion conv;
  const Bytes image = hex("47");
  std::size_t n = 0;
  ASSERT_TRUE(Read2C42(conv, image.data(), image.size(), nullptr, n));
  EXPECT_FALSE(Read2C42(conv, image.data(), 0, nullptr, n));
  EXPECT_FALSE(ReadNC31(conv, image.data(), 0, true, nullptr, n));
  EXPECT_FALSE(ReadVZ(conv, image.data(), 0, nullptr, n));
  EXPECT_FALSE(Write2C42(conv, {}, false, false, nullptr, n));
  EXPECT_FALSE(WriteNC31(conv, {}, nullptr, n));
  EXPECT_FALSE(WriteVZ(conv, {}, false, nullptr, n));
  EXPECT_EQ(conv.conv_err_code, kConvErrNone);
  EXPECT_EQ(conv.result(), bytes("G"));
}

// A failed write records the code, the 1-based line (3 for the third line) and the refused
// character, sets n to 0 and clears the result. The next successful writer resets all three error
// fields.
TEST(Conversion, ErrorReportResetByNextWriter) {
  Conversion conv;
  std::size_t n = 0;
  EXPECT_FALSE(Write2C42(conv, {u"G01", u"X1", u"Ж"}, false, false, nullptr, n));
  EXPECT_EQ(conv.conv_err_code, kConvErrSymbol);
  EXPECT_EQ(conv.conv_err_str_num, 3);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(conv.hasResult());
  EXPECT_EQ(conv.conv_err_char, u'Ж');
  EXPECT_TRUE(WriteNC31(conv, {u"G1"}, nullptr, n));
  EXPECT_EQ(conv.conv_err_code, 0);
  EXPECT_EQ(conv.conv_err_str_num, 0);
  EXPECT_EQ(conv.conv_err_char, 0);
}

// "Неверный символ" names the character a writer stopped on and its code, where one character is
// to blame; a value that is only too large names none.
TEST(Conversion, RefusedCharacterIsNamedWithItsCode) {
  // The code is shown as a single-byte hex value, or as U+ form when the character has none. The
  // last case, a number too large for its field, names no character.
  enum class Writer { C42, VZ, NC31 };
  const struct {
    Writer writer;
    ProgramLines lines;
    const char *message;
  } cases[] = {
      {Writer::C42, {u"G01", u"X ж"}, "Неверный символ «ж» (код 0xE6)"},
      {Writer::C42, {u"X€"}, "Неверный символ «€» (код 0x88)"},
      {Writer::C42, {u"X中"}, "Неверный символ «中» (код U+4E2D)"},
      {Writer::VZ, {u"СТОП", u"стоп"}, "Неверный символ «с» (код 0xF1)"},
      {Writer::NC31, {u"G1 X1.5"}, "Неверный символ «.» (код 0x2E)"},
      {Writer::NC31, {u"-5"}, "Неверный символ «-» (код 0x2D)"},
      {Writer::NC31, {u"Ж1"}, "Неверный символ «Ж» (код 0xC6)"},
      {Writer::NC31, {u"X99999999999"}, "Неверный символ"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    Conversion conv;
    std::size_t n = 0;
    bool ok = true;
    switch (c.writer) {
      case Writer::C42: ok = Write2C42(conv, c.lines, false, false, nullptr, n); break;
      case Writer::VZ: ok = WriteVZ(conv, c.lines, false, nullptr, n); break;
      case Writer::NC31: ok = WriteNC31(conv, c.lines, nullptr, n); break;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(conv.conv_err_code, kConvErrSymbol);
    EXPECT_EQ(convErrMessage(conv.conv_err_code, conv.conv_err_char), c.message);
  }
  EXPECT_EQ(convErrMessage(kConvErrBlockNumber, u'N'), "Неверный номер кадра");
}

TEST(Conversion, ProgressStartsAndEndsAtZeroAndRoundsHalfToEven) {
  std::vector<int> seen;
  ProgressSink sink = [&](int p) { seen.push_back(p); };
  Conversion conv;
  std::size_t n = 0;
  const Bytes image = hex("41*8");
  ASSERT_TRUE(Read2C42(conv, image.data(), image.size(), sink, n));
  // 1/8 = 12.5 -> 12, 3/8 = 37.5 -> 38, 5/8 = 62.5 -> 62, 7/8 = 87.5 -> 88.
  EXPECT_EQ(seen, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100, 0}));

  seen.clear();
  // A writer that fails before its first step reports only the opening 0 and the closing 0.
  EXPECT_FALSE(Write2C42(conv, {u"Ж"}, false, false, sink, n));
  EXPECT_EQ(seen, (std::vector<int>{0, 0}));  // failed before the first step; ends at 0 again
  EXPECT_EQ(progressPercent(1, 200), 0);   // 0.5 -> 0
  EXPECT_EQ(progressPercent(3, 200), 2);   // 1.5 -> 2
}

TEST(Conversion, MessagesByCode) {
  EXPECT_STREQ(convErrMessage(3), "Неверный номер кадра");
  EXPECT_STREQ(convErrMessage(4), "Неверный символ");
  EXPECT_STREQ(convErrMessage(5), "Ошибка преобразования");
  // Code 0 gets the same generic message as code 5.
  EXPECT_STREQ(convErrMessage(0), "Ошибка преобразования");
}

// The process-wide calls: the desktop program's calling order, and concurrent callers each
// holding the lock across their sequence.
TEST(Conversion, ProcessWideSequenceUnderLock) {
  // Each round holds the lock across the write, the copy and the error check. Without it, the
  // other thread's write could replace the shared result or error code between those steps. One
  // letter must give n == 2, with its first byte passed through Set7thParityBit.
  auto worker = [](char16_t letter, int rounds, int *failures) {
    for (int i = 0; i < rounds; ++i) {
      auto lock = LockConversion();
      std::size_t n = 0;
      if (!Write2C42({std::u16string(1, letter)}, false, false, nullptr, n) || n != 2) {
        ++*failures;
        continue;
      }
      std::uint8_t out[2];
      if (!CopyConversionResult(out, n) || out[0] != Set7thParityBit(letter) ||
          conv_err_code() != 0)
        ++*failures;
    }
  };
  int failA = 0, failB = 0;
  std::thread a(worker, u'A', 200, &failA);
  std::thread b(worker, u'B', 200, &failB);
  a.join();
  b.join();
  EXPECT_EQ(failA, 0);
  EXPECT_EQ(failB, 0);

  std::size_t n = 0;
  EXPECT_FALSE(WriteNC31({u"G1", u"N5000"}, nullptr, n));
  EXPECT_EQ(conv_err_code(), kConvErrBlockNumber);
  EXPECT_EQ(conv_err_str_num(), 2);
}

TEST(Conversion, ProgressReportsEveryPercentOnce) {
  // For each size, the expected list is the progressPercent value at every step, added only when
  // it changes and framed by 0 at both ends. At size 200 each percent spans two steps; 199 and 201
  // put steps on half-percent values.
  for (std::size_t size : {7u, 100u, 199u, 200u, 201u, 1000u, 4095u}) {
    std::vector<int> seen;
    Conversion conv;
    std::size_t n = 0;
    const Bytes image(size, 0x41);
    ASSERT_TRUE(Read2C42(conv, image.data(), image.size(), [&](int p) { seen.push_back(p); }, n));
    // Exactly the distinct values of progressPercent over the steps, in order.
    std::vector<int> expected = {0};
    for (std::size_t i = 1; i <= size; ++i)
      if (progressPercent(i, size) != expected.back()) expected.push_back(progressPercent(i, size));
    expected.push_back(0);
    EXPECT_EQ(seen, expected) << size;
  }
}

TEST(Conversion, ProgressFollowsUnevenSteps) {
  // A step may consume several characters at once (CR LF, "BS"): the sink still sees exactly the
  // distinct percentages at the steps, in order, wherever the steps fall.
  for (std::size_t total : {1u, 3u, 7u, 200u, 201u, 333u, 1000u, 4095u, 65537u}) {
    std::vector<int> seen;
    const ProgressSink sink = [&](int p) { seen.push_back(p); };
    std::vector<int> expected = {0};
    {
      // Drives ProgressRun directly. The inner block ends run before the comparison, and the
      // closing 0 is expected after the last step.
      detail::ProgressRun run(sink);
      std::size_t done = 0;
      for (std::size_t k = 0; done < total; ++k) {
        // Step sizes cycle 1, 2, 3 and are clamped to total; for total 7, done goes 1, 3, 6, 7.
        done = std::min(total, done + 1 + k % 3);
        run.step(done, total);
        if (progressPercent(done, total) != expected.back())
          expected.push_back(progressPercent(done, total));
      }
    }
    expected.push_back(0);
    EXPECT_EQ(seen, expected) << total;
  }
}

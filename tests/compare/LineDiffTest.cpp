// The line diff: where changes start and end, minimal scripts, long texts cut at anchors, the
// words of a changed line, and the unified form that the patch program applies.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/CodePage.h"
#include "compare/LineDiff.h"
#include "compare/Unified.h"
#include "support/RunCli.h"
#include "support/TempDir.h"

using namespace kalvort;
using namespace kalvort::compare;

namespace {

// One line per character: "ABC" is three lines A, B, C.
std::vector<std::string> Lines(const std::string &letters) {
  std::vector<std::string> lines;
  for (const char c : letters) lines.emplace_back(1, c);
  return lines;
}

// B rebuilt from A and the changes: every change must take exactly its lines from B, the rest
// must be A's lines in order.
template <class Line>
std::vector<Line> Apply(const std::vector<Line> &a, const std::vector<Line> &b, const LineDiff &diff) {
  std::vector<Line> out;
  size_t i = 0;
  for (const Change &c : diff.changes) {
    while (i < c.a_begin) out.push_back(a.at(i++));
    for (size_t n = 0; n < c.b_count; ++n) out.push_back(b.at(c.b_begin + n));
    i += c.a_count;
  }
  while (i < a.size()) out.push_back(a.at(i++));
  return out;
}

size_t EditLength(const LineDiff &diff) {
  size_t n = 0;
  for (const Change &c : diff.changes) n += c.a_count + c.b_count;
  return n;
}

}  // namespace

TEST(LineDiff, TableOfPlacesAndSides) {
  struct Case {
    const char *name, *a, *b;
    std::vector<Change> changes;
  };
  const Case cases[] = {
      {"identical", "ABC", "ABC", {}},
      {"both empty", "", "", {}},
      {"A empty", "", "AB", {{0, 0, 0, 2, {}}}},
      {"B empty", "AB", "", {{0, 2, 0, 0, {}}}},
      {"insertion at the start", "BC", "ABC", {{0, 0, 0, 1, {}}}},
      {"insertion at the end", "AB", "ABC", {{2, 0, 2, 1, {}}}},
      {"deletion at the start", "ABC", "BC", {{0, 1, 0, 0, {}}}},
      {"deletion at the end", "ABC", "AB", {{2, 1, 2, 0, {}}}},
      {"change at the start", "ABC", "XBC", {{0, 1, 0, 1, {}}}},
      {"change at the end", "ABC", "ABX", {{2, 1, 2, 1, {}}}},
      {"adjacent changes one line apart", "ABCDE", "XBYDE", {{0, 1, 0, 1, {}}, {2, 1, 2, 1, {}}}},
      {"change next to an insertion is one change", "ABCD", "AXYCD", {{1, 1, 1, 2, {}}}},
      {"repeated lines", "AAAA", "AAA", {{3, 1, 3, 0, {}}}},
  };
  for (const Case &c : cases) {
    const auto a = Lines(c.a), b = Lines(c.b);
    const LineDiff diff = DiffLines<char>(a, b);
    EXPECT_EQ(diff.changes, c.changes) << c.name;
    EXPECT_EQ(Apply(a, b, diff), b) << c.name;
  }
}

TEST(LineDiff, ScriptIsTheShortest) {
  // Known shortest edit scripts: 5 for the classic pair, and a move costs a delete and an insert.
  const struct {
    const char *a, *b;
    size_t length;
  } cases[] = {{"ABCABBA", "CBABAC", 5}, {"ABCDEF", "BCDEFA", 2}, {"XAXBXC", "AXBXCX", 2}};
  for (const auto &c : cases) {
    const auto a = Lines(c.a), b = Lines(c.b);
    const LineDiff diff = DiffLines<char>(a, b);
    EXPECT_EQ(EditLength(diff), c.length) << c.a << " / " << c.b;
    EXPECT_EQ(Apply(a, b, diff), b) << c.a << " / " << c.b;
  }
}

TEST(LineDiff, LineEndsCountOnlyWhereTheLinesKeepThem) {
  const std::string crlf = "G01 X1\r\nG01 X2\r\n", lf = "G01 X1\nG01 X2\n";
  // Files compared byte for byte: every line differs.
  const auto a = SplitKeepingEnds(crlf), b = SplitKeepingEnds(lf);
  EXPECT_EQ(DiffLines<char>(a, b).changes, (std::vector<Change>{{0, 2, 0, 2, {}}}));
  // Texts as the editor shows them: the same.
  EXPECT_TRUE(DiffLines<char16_t>(splitLines(decodeText(crlf)), splitLines(decodeText(lf))).equal());
}

TEST(LineDiff, ChangedWordsOfPairedLines) {
  struct Case {
    std::u16string a, b;
    std::vector<Span> a_words, b_words;
  };
  const Case cases[] = {
      {u"G01 X10 Y20", u"G01 X15 Y20", {{4, 3}}, {{4, 3}}},
      {u"N10G1X5Y7", u"N10G1X6Y7", {{5, 2}}, {{5, 2}}},
      {u"G0 X-1.5", u"G0 X1.5 Z2", {{3, 5}}, {{3, 7}}},  // neighbouring words in one span
      {u"(СТОП)", u"(ПУСК)", {{1, 4}}, {{1, 4}}},
      {u"", u"M30", {}, {{0, 3}}},
  };
  for (const Case &c : cases) {
    DiffControl words;
    words.words = true;
    const std::vector<std::u16string> a{u"%", c.a}, b{u"%", c.b};
    const LineDiff diff = DiffLines<char16_t>(a, b, words);
    ASSERT_EQ(diff.changes.size(), 1u) << toUtf8(c.a);
    ASSERT_EQ(diff.changes[0].pairs.size(), 1u);
    const LinePair &pair = diff.changes[0].pairs[0];
    EXPECT_EQ(pair.a_line, 1u);
    EXPECT_EQ(pair.b_line, 1u);
    EXPECT_EQ(pair.a_words, c.a_words) << toUtf8(c.a) << " / " << toUtf8(c.b);
    EXPECT_EQ(pair.b_words, c.b_words) << toUtf8(c.a) << " / " << toUtf8(c.b);
  }
}

TEST(LineDiff, CancelStopsAndSaysSo) {
  std::atomic<bool> cancel{true};
  DiffControl control;
  control.cancel = &cancel;
  const LineDiff diff = DiffLines<char>(Lines("ABC"), Lines("XYZ"), control);
  EXPECT_TRUE(diff.cancelled);
  EXPECT_FALSE(diff.equal());
}

TEST(LineDiff, UnifiedHunksWithContextAndMissingLineEnd) {
  const std::string a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", b = "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  const auto al = SplitKeepingEnds(a), bl = SplitKeepingEnds(b);
  const LineDiff diff = DiffLines<char>(al, bl);
  EXPECT_EQ(UnifiedDiff("a.txt", al, "b.txt", bl, diff, 1),
            "--- a.txt\n+++ b.txt\n"
            "@@ -2,3 +2,3 @@\n 2\n-3\n+three\n 4\n"
            "@@ -11,2 +11,2 @@\n 11\n-12\n\\ No newline at end of file\n+12\n");
  // With more context the two hunks touch and become one.
  EXPECT_NE(UnifiedDiff("a", al, "b", bl, diff, 4).find("@@ -1,12 +1,12 @@\n"), std::string::npos);
  // An insertion into an empty file names line 0.
  const std::vector<std::string_view> none, one{"x\n"};
  EXPECT_EQ(UnifiedHunks(none, one, DiffLines<char>(none, one), 3), "@@ -0,0 +1 @@\n+x\n");
}

// Told to ignore white space, lines are compared without their blanks and blank lines make no
// difference; a change beside them still shows, the unified form still counts lines as they are,
// and the words of a changed line are compared without the blanks between them.
TEST(LineDiff, IgnoringSpaceLeavesBlanksAndBlankLinesOut) {
  DiffControl ignore;
  ignore.ignore_space = true;
  ignore.words = true;
  const std::vector<std::string_view> a{"%\n", "N1 G01 X100\n", "\n", "N2 X5\n", "M02\n"};
  const std::vector<std::string_view> same{"%\r\n", "N1G01X100\r\n", "N2  X5\r\n", "\r\n", "  \r\n", "M02\r\n"};
  EXPECT_FALSE(DiffLines<char>(a, same).equal());
  const LineDiff equal = DiffLines<char>(a, same, ignore);
  EXPECT_TRUE(equal.equal());
  EXPECT_EQ(UnifiedDiff("a", a, "b", same, equal, 3), "");
  EXPECT_TRUE(SameIgnoringBlanks<char>(a, same));

  const std::vector<std::string_view> changed{"%\n", "N1G01X150\n", "N2 X5\n", "M02\n", "\n"};
  EXPECT_FALSE(SameIgnoringBlanks<char>(a, changed));
  const LineDiff diff = DiffLines<char>(a, changed, ignore);
  EXPECT_FALSE(diff.equal());
  EXPECT_EQ(std::count_if(diff.changes.begin(), diff.changes.end(), [](const Change &c) { return !c.ignorable; }), 1);
  EXPECT_EQ(UnifiedDiff("a", a, "b", changed, diff, 0), "--- a\n+++ b\n@@ -2 +2 @@\n-N1 G01 X100\n+N1G01X150\n");
  const Change &real = *std::find_if(diff.changes.begin(), diff.changes.end(), [](const Change &c) { return !c.ignorable; });
  ASSERT_EQ(real.pairs.size(), 1u);
  EXPECT_EQ(real.pairs[0].a_words, (std::vector<Span>{{7, 4}}));  // "X100", not the spaces
  EXPECT_EQ(real.pairs[0].b_words, (std::vector<Span>{{5, 4}}));
  // Blank lines only one side holds before a change: the context stays within both sides.
  const std::vector<std::string_view> padded{"\n", " \n", "\n", "X\n"}, bare{"Y\n"};
  EXPECT_EQ(UnifiedHunks(padded, bare, DiffLines<char>(padded, bare, ignore), 3), "@@ -4 +1 @@\n-X\n+Y\n");
  // Between the changes, ignorable ones included, the lines still stand one for one.
  EXPECT_EQ(Apply(std::vector<std::string>(a.begin(), a.end()), std::vector<std::string>(changed.begin(), changed.end()), diff),
            std::vector<std::string>(changed.begin(), changed.end()));
}

// Generated pairs, long enough that anchors cut them, with repeated lines that the search must
// place, and (the last rounds) long enough without a unique line that it goes window by window,
// the last one between unrelated texts: the diff stays short and the patch program turns A into
// B with it.
TEST(LineDiff, PatchTurnsAIntoBForGeneratedPairs) {
  const bool have_patch = std::system("patch --version >/dev/null 2>&1") == 0;
  std::mt19937 random(7);
  test::TempDir dir;
  for (int round = 0; round < 15; ++round) {
    const int lines = round < 6 ? 40 : round < 12 ? 3000 : 30000;
    std::vector<std::string> a;
    for (int i = 0; i < lines; ++i) {
      if (round >= 12) {  // a table of seven lines over and over
        a.push_back("X" + std::to_string(i % 7) + "\n");
        continue;
      }
      // One line in three repeats ("G0 Z5"), the others are mostly unique.
      a.push_back(random() % 3 == 0 ? "G0 Z5" : "N" + std::to_string(random() % (lines * 4)) + " X1");
      a.back() += (round % 2 && i % 5 == 0) ? "\r\n" : "\n";
    }
    std::vector<std::string> b = a;
    const int edits = 1 + static_cast<int>(random() % (lines / (round >= 12 ? 100 : 10) + 1));
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (b.size() + 1);
      switch (random() % 3) {
        case 0: b.insert(b.begin() + static_cast<long>(at), "G1 X" + std::to_string(e) + "\n"); break;
        case 1: if (at < b.size()) b.erase(b.begin() + static_cast<long>(at)); break;
        default: if (at < b.size()) b[at] = "M" + std::to_string(e) + "\n"; break;
      }
    }
    if (round == 3) b.back().pop_back();  // B's last line without its end
    if (round == 4) b.clear();
    if (round == 14) {  // B unrelated to A, from the same few lines: windows shrink to stay cheap
      b.clear();
      for (int i = 0; i < lines; ++i) b.push_back("X" + std::to_string(random() % 7) + "\n");
    }
    std::string a_text, b_text;
    for (const auto &l : a) a_text += l;
    for (const auto &l : b) b_text += l;
    const auto al = SplitKeepingEnds(a_text), bl = SplitKeepingEnds(b_text);
    const LineDiff diff = DiffLines<char>(al, bl);
    ASSERT_EQ(Apply(al, bl, diff), bl) << "round " << round;
    const size_t most = round == 4 ? a.size() : round == 14 ? a.size() + b.size() : 2u * static_cast<size_t>(edits) + 1;
    EXPECT_LE(EditLength(diff), most) << "round " << round;
    if (!have_patch) continue;
    test::writeFileBytes(dir.file("a.txt"), a_text);
    test::writeFileBytes(dir.file("a.diff"), UnifiedDiff("a.txt", al, "b.txt", bl, diff, static_cast<size_t>(round % 4)));
    const std::string command = "cd '" + dir.path().string() + "' && patch -s a.txt < a.diff";
    ASSERT_EQ(std::system(command.c_str()), 0) << "round " << round;
    ASSERT_EQ(test::readFileBytes(dir.file("a.txt")), b_text) << "round " << round;
  }
  if (!have_patch) GTEST_SKIP() << "patch is not installed";
}

// Two projects' programs paired by catalog number: same, changed (text, name), only on one side,
// binary-only programs by their converted text, and the comparison with what a module holds.

#include <gtest/gtest.h>

#include "compare/ProjectCompare.h"
#include "formats/Processors.h"
#include "support/CatalogPrograms.h"

using namespace kalvort;
using namespace kalvort::compare;
using kalvort::testing::TextEntry;

namespace {

ProgramImage C42Image(const ProgramText &lines, bool drop_spaces) {
  Conversion conv;
  size_t n = 0;
  EXPECT_TRUE(Write2C42(conv, lines, drop_spaces, true, {}, n));
  return ProgramImage(conv.result().begin(), conv.result().begin() + static_cast<std::ptrdiff_t>(n));
}

// A program read from a module: its image only, converted by the project's processing.
TDevCatalogEntry ImageEntry(int cat_num, uint16_t prog_num, std::u16string_view name, ProgramImage image) {
  TDevCatalogEntry e = TextEntry(cat_num, prog_num, name, {});
  e.file_txt_valid = false;
  e.file_bin_valid = true;
  e.prog_size = static_cast<uint32_t>(image.size());
  e.p_buffer = std::make_shared<ProgramImage>(std::move(image));
  return e;
}

void Add(TDevCatalog &catalog, TDevCatalogEntry e) { ASSERT_TRUE(catalog.AddCatalogEntry(e)); }

}  // namespace

TEST(ProjectCompare, PairsByCatalogNumberThenOneSided) {
  const ProgramText shaft = {u"%", u"G01 X10", u"M02"}, changed = {u"%", u"G01 X12", u"M02"};
  TDevCatalog a, b;
  Add(a, TextEntry(0, 1, u"ВАЛ", shaft));
  Add(b, TextEntry(0, 1, u"ВАЛ", shaft));
  Add(a, TextEntry(1, 2, u"ВТУЛКА", shaft));
  Add(b, TextEntry(1, 2, u"ВТУЛКА", changed));
  Add(a, TextEntry(2, 3, u"ТОЛЬКО А", shaft));
  Add(b, TextEntry(5, 6, u"ТОЛЬКО Б5", shaft));
  Add(b, TextEntry(3, 4, u"ТОЛЬКО Б3", shaft));
  Add(a, TextEntry(4, 5, u"ИЗ МП", shaft));  // B holds its image only: compared by its text
  Add(b, ImageEntry(4, 5, u"ИЗ МП", C42Image(shaft, false)));
  Add(a, TextEntry(6, 7, u"СТАРОЕ", shaft));  // renamed only
  Add(b, TextEntry(6, 7, u"НОВОЕ", shaft));
  Add(a, TextEntry(7, 8, u"НОМЕР", shaft));  // renumbered only
  Add(b, TextEntry(7, 9, u"НОМЕР", shaft));

  const std::vector<ProgramPair> pairs = PairPrograms(a, b, {});
  struct Expected {
    int cat_num;
    PairState state;
    bool names, contents;
  };
  const Expected expected[] = {
      {0, PairState::Same, false, false},    {1, PairState::Changed, false, true}, {4, PairState::Same, false, false},
      {6, PairState::Changed, true, false},  {7, PairState::Changed, true, false}, {2, PairState::OnlyInA, false, false},
      {3, PairState::OnlyInB, false, false}, {5, PairState::OnlyInB, false, false},
  };
  ASSERT_EQ(pairs.size(), std::size(expected));
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairs[i].cat_num, expected[i].cat_num);
    EXPECT_EQ(pairs[i].state, expected[i].state);
    EXPECT_EQ(pairs[i].names_differ, expected[i].names);
    EXPECT_EQ(pairs[i].contents_differ, expected[i].contents);
    EXPECT_EQ(pairs[i].a_index >= 0 ? a.Catalog(pairs[i].a_index).cat_num : expected[i].cat_num, expected[i].cat_num);
    EXPECT_EQ(pairs[i].b_index >= 0 ? b.Catalog(pairs[i].b_index).cat_num : expected[i].cat_num, expected[i].cat_num);
    EXPECT_EQ(pairs[i].a_index < 0, expected[i].state == PairState::OnlyInB);
    EXPECT_EQ(pairs[i].b_index < 0, expected[i].state == PairState::OnlyInA);
  }
}

TEST(ProjectCompare, ImagesWithoutConverterAreComparedByBytes) {
  TDevCatalog a, b;
  TDevCatalogEntry one = ImageEntry(0, 1, u"BOOT", {1, 2, 3}), other = ImageEntry(0, 1, u"BOOT", {1, 2, 4});
  one.need_p_proc = other.need_p_proc = false;
  Add(a, one);
  Add(b, other);
  const ProgramContent content = ContentOf(a.Catalog(0), {});
  EXPECT_FALSE(content.isText());
  EXPECT_EQ(*content.bytes, (ProgramImage{1, 2, 3}));
  EXPECT_EQ(PairPrograms(a, b, {})[0].state, PairState::Changed);
  EXPECT_EQ(PairPrograms(a, a, {})[0].state, PairState::Same);
}

// A module holds what the write made of the text (spaces dropped): the same program, though its
// text reads back without the spaces; the texts shown are both in that read-back form.
TEST(ProjectCompare, ModuleHoldsTheWrittenImage) {
  const ProgramText text = {u"%", u"N1 G01 X100", u"M02"};
  TDevCatalog project, module;
  Add(project, TextEntry(0, 1, u"P", text));
  Add(module, ImageEntry(0, 1, u"P", C42Image(text, true)));
  PairOptions options;
  EXPECT_EQ(PairPrograms(project, module, options)[0].state, PairState::Changed);
  options.by_written_image = true;
  EXPECT_EQ(PairPrograms(project, module, options)[0].state, PairState::Same);
  const ProgramContent written = WrittenContentOf(project.Catalog(0), options.a);
  ASSERT_TRUE(written.isText());
  EXPECT_EQ(written, ContentOf(module.Catalog(0), options.b));
  EXPECT_EQ((*written.text)[1], u"N1G01X100");
}

// Ignoring white space, texts that differ only in blanks and blank lines are the same, in a
// comparison of two projects and in one with a module alike.
TEST(ProjectCompare, IgnoringSpaceTextsDifferingInBlanksAreTheSame) {
  const ProgramText text = {u"%", u"N1 G01 X100", u"", u"M02"}, spaced = {u"%", u"N1 G01  X100", u"M02", u"  "};
  TDevCatalog project, other, module;
  Add(project, TextEntry(0, 1, u"P", text));
  Add(other, TextEntry(0, 1, u"P", spaced));
  // Written by another station that keeps the spaces.
  Add(module, ImageEntry(0, 1, u"P", C42Image({u"%", u"N1 G01 X100", u"M02"}, false)));
  PairOptions options;
  EXPECT_EQ(PairPrograms(project, other, options)[0].state, PairState::Changed);
  options.by_written_image = true;
  EXPECT_EQ(PairPrograms(project, module, options)[0].state, PairState::Changed);
  options.ignore_space = true;
  EXPECT_EQ(PairPrograms(project, module, options)[0].state, PairState::Same);
  options.by_written_image = false;
  EXPECT_EQ(PairPrograms(project, other, options)[0].state, PairState::Same);
  TDevCatalog changed;
  Add(changed, TextEntry(0, 1, u"P", {u"%", u"N1 G01 X101", u"M02"}));
  EXPECT_EQ(PairPrograms(project, changed, options)[0].state, PairState::Changed);
}

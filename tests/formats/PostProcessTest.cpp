// Post-processing of catalog entries: converter choice, entry flags on both directions, and the
// split of converter text into lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/DevCatalog.h"
#include "formats/PostProcess.h"

namespace kalvort {
namespace {

// Adds one text entry with a fresh catalog number, the given lines and text marked valid, and
// returns its index as CatalogCount() - 1, so it assumes AddCatalogEntry appends at the end. With
// processed false, need_p_proc is off.
int AddText(TDevCatalog &catalog, const ProgramText &lines, bool processed = true) {
  TDevCatalogEntry e;
  e.cat_num = -1;
  e.need_p_proc = processed;
  e.text = std::make_shared<ProgramText>(lines);
  e.file_txt_valid = true;
  EXPECT_TRUE(catalog.AddCatalogEntry(e));
  return catalog.CatalogCount() - 1;
}

// Sets only the processor type and the vz_200 flag; every other option keeps the
// PostProcessOptions defaults.
PostProcessOptions Type(int processor, bool vz = false) {
  PostProcessOptions o;
  o.processor_type = processor;
  o.vz_200 = vz;
  return o;
}

// The vz flag matters only for processor 0: there it turns C42 into VZ, while processor 1 gives
// NC31 even with vz set, and processor 2 has no converter.
TEST(PostProcess, ConverterChoice) {
  EXPECT_EQ(SelectConverter(Type(0)), ConverterKind::C42);
  EXPECT_EQ(SelectConverter(Type(0, true)), ConverterKind::VZ);
  EXPECT_EQ(SelectConverter(Type(1, true)), ConverterKind::NC31);
  EXPECT_EQ(SelectConverter(Type(2)), ConverterKind::None);
  EXPECT_STREQ(ConverterStatusText(Type(0, true)), "2C42 ВЗ-20х");
}

TEST(PostProcess, WriteThenReadRoundTripsEachFormatAndSetsFlags) {
  // One pass for each converter: C42, VZ and NC31.
  for (const PostProcessOptions &o : {Type(0), Type(0, true), Type(1)}) {
    SCOPED_TRACE(ConverterStatusText(o));
    TDevCatalog c;
    const int i = AddText(c, {u"G1 X10", u"M3"});
    TDevCatalogEntry e = c.Catalog(i);
    // A known control_sum is stored before the write so the test can show that the write leaves it
    // as it was.
    e.control_sum = 1234;
    c.SetCatalog(i, e);
    ASSERT_TRUE(RunWritePostprocess(c, i, o));
    e = c.Catalog(i);
    EXPECT_TRUE(e.file_bin_valid);
    EXPECT_EQ(e.file_error_code, feOK);
    ASSERT_TRUE(e.p_buffer);
    EXPECT_EQ(e.p_buffer->size(), e.prog_size);
    EXPECT_EQ(e.control_sum, 1234u);  // the sum is the layout's business

    ASSERT_TRUE(RunReadPostprocess(c, i, o));
    e = c.Catalog(i);
    EXPECT_TRUE(e.file_txt_valid);
    std::u16string all;
    for (const auto &line : *e.text) all += line + u"|";
    EXPECT_NE(all.find(u"X10"), std::u16string::npos);
  }
}

TEST(PostProcess, FailuresMarkTheEntryAndKeepTheOldBinary) {
  TDevCatalog c;
  const int i = AddText(c, {u"G1", u"X1 Ж"});
  TDevCatalogEntry e = c.Catalog(i);
  // A three-byte prior binary, each byte 7, marks what a failed write has to leave in place.
  e.p_buffer = std::make_shared<ProgramImage>(3, 7);
  e.prog_size = 3;
  e.file_bin_valid = true;
  c.SetCatalog(i, e);

  ConversionFailure failure;
  EXPECT_FALSE(RunWritePostprocess(c, i, Type(0), &failure));
  EXPECT_EQ(failure.conv_err_code, kConvErrSymbol);
  EXPECT_EQ(failure.conv_err_str_num, 2);
  EXPECT_EQ(failure.conv_err_char, u'Ж');
  EXPECT_EQ(failure.message, "Неверный символ «Ж» (код 0xC6)");
  e = c.Catalog(i);
  EXPECT_FALSE(e.file_bin_valid);
  EXPECT_EQ(e.file_error_code, feProcessError);
  // Only the valid flag drops; prog_size still reports the three bytes of the old binary.
  EXPECT_EQ(e.prog_size, 3u);

  // No converter for the control type, processing off, an unprocessed entry: nothing converts.
  EXPECT_FALSE(RunWritePostprocess(c, i, Type(5), &failure));
  // With need_proc off, nothing converts even though processor 0 has a converter.
  PostProcessOptions off = Type(0);
  off.need_proc = false;
  EXPECT_FALSE(RunWritePostprocess(c, i, off));
  // This entry is added with need_p_proc false.
  const int raw = AddText(c, {u"G1"}, false);
  EXPECT_FALSE(RunWritePostprocess(c, raw, Type(0)));
  // Index 99 lies past the catalog's end.
  EXPECT_FALSE(RunWritePostprocess(c, 99, Type(0)));

  // A binary the reader cannot take leaves no lines and the error mark.
  e = c.Catalog(i);
  e.p_buffer = std::make_shared<ProgramImage>(ProgramImage{0x01, 0x02});
  e.prog_size = 2;
  c.SetCatalog(i, e);
  // The VZ reader rejects this two-byte image, so the text is emptied and marked invalid.
  EXPECT_FALSE(RunReadPostprocess(c, i, Type(0, true)));
  e = c.Catalog(i);
  EXPECT_TRUE(e.text->empty());
  EXPECT_FALSE(e.file_txt_valid);
  EXPECT_EQ(e.file_error_code, feProcessError);
}

TEST(PostProcess, UpdateTextSplitsOnEveryKindOfLineBreak) {
  struct Case {
    std::string bytes;
    ProgramText lines;
  };
  // CRLF, LF and a lone CR each end a line. A trailing break adds no empty line, but a blank line
  // between two breaks is kept, and empty input gives no lines.
  const Case cases[] = {
      {"A\r\nB\r\n", {u"A", u"B"}},
      {"A\r\n\r\nB", {u"A", u"", u"B"}},
      {"A\nB\nC\n", {u"A", u"B", u"C"}},
      {"A\rB", {u"A", u"B"}},
      {"\xC0\xDF\r\n", {u"АЯ"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    // Each case starts from "old", so a match shows that UpdateText replaces the text rather than
    // appending to it.
    ProgramText text = {u"old"};
    UpdateText(text, reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(text, c.lines) << c.bytes;
  }
  ProgramText text = {u"old"};
  // Null data with a non-zero length clears the text instead of reading from it.
  UpdateText(text, nullptr, 5);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace kalvort

/*
 * Converts catalog entries between their text lines and their binary images with one of three
 * format converters. The write path clears the entry's binary-valid mark, runs the chosen writer
 * on the entry's lines into a local Conversion, and stores the first `length` bytes of its result
 * as the entry's new buffer. The read path clears the text-valid mark, feeds the stored buffer to
 * the matching reader, and splits the CR/LF-separated result into lines with UpdateText.
 * SelectConverter alone maps the options to a converter, so both directions and the status text
 * always agree.
 */
#include "formats/PostProcess.h"

#include <algorithm>

#include "base/CodePage.h"
#include "formats/Format2C42.h"
#include "formats/FormatNC31.h"
#include "formats/FormatVZ.h"

namespace kalvort {

// Type 0 picks VZ or C42 by vz_200. Any type other than 0 or 1 gives None, which both Run
// functions treat as a failed conversion.
ConverterKind SelectConverter(const PostProcessOptions &options) {
  switch (options.processor_type) {
    case 0: return options.vz_200 ? ConverterKind::VZ : ConverterKind::C42;
    case 1: return ConverterKind::NC31;
    default: return ConverterKind::None;
  }
}

// The returned pointers are string literals with static storage, so the caller may keep them.
const char *ConverterStatusText(const PostProcessOptions &options) {
  switch (SelectConverter(options)) {
    case ConverterKind::C42: return "2C42/2Р22";
    case ConverterKind::VZ: return "2C42 ВЗ-20х";
    case ConverterKind::NC31: return "НЦ-31/МС-2109";
    case ConverterKind::None: break;
  }
  return "";
}

bool RunWritePostprocess(TDevCatalog &catalog, int index, const PostProcessOptions &options,
                         ConversionFailure *failure, const ProgressSink &progress) {
  if (index < 0 || index >= catalog.CatalogCount()) return false;
  // A copy: changes reach the catalog only through SetCatalog below.
  TDevCatalogEntry entry = catalog.Catalog(index);
  // The mark is cleared before the processing checks, so a call with processing off still leaves
  // the binary marked not valid.
  catalog.FileBinValidClear(index);
  if (!options.need_proc || !entry.need_p_proc) return false;

  // An entry without text converts as an empty program instead of dereferencing a null pointer.
  static const ProgramText kNoLines;
  const ProgramText &lines = entry.text ? *entry.text : kNoLines;
  Conversion conv;
  size_t length = 0;
  bool converted = false;
  switch (SelectConverter(options)) {
    case ConverterKind::C42:
      converted = Write2C42(conv, lines, options.del_space, options.del_empty_string, progress, length);
      break;
    case ConverterKind::VZ:
      converted = WriteVZ(conv, lines, options.del_empty_string, progress, length);
      break;
    case ConverterKind::NC31:
      converted = WriteNC31(conv, lines, progress, length);
      break;
    case ConverterKind::None:
      // No converter for this control type: nothing ran, so no reason or line is known.
      break;
  }
  // Every condition must hold. A converter that reports success with length 0 still counts as a
  // failure, and the bound on length keeps the copy below inside the result.
  if (converted && length > 0 && conv.hasResult() && length <= conv.result().size()) {
    auto image = std::make_shared<ProgramImage>(conv.result().begin(), conv.result().begin() + static_cast<std::ptrdiff_t>(length));
    entry.p_buffer = std::move(image);
    entry.prog_size = static_cast<uint32_t>(length);
    catalog.SetCatalog(index, entry);
    catalog.FileBinValidSet(index);
    catalog.FileErrorClear(index);
    return true;
  }
  // Also reached for ConverterKind::None, in which case `failure` gets the Conversion's initial
  // codes.
  catalog.FileErrorSet(index, feProcessError);
  if (failure) {
    failure->conv_err_code = conv.conv_err_code;
    failure->conv_err_str_num = conv.conv_err_str_num;
    failure->conv_err_char = conv.conv_err_char;
    failure->message = convErrMessage(conv.conv_err_code, conv.conv_err_char);
  }
  return false;
}

bool RunReadPostprocess(TDevCatalog &catalog, int index, const PostProcessOptions &options,
                        const ProgressSink &progress) {
  if (index < 0 || index >= catalog.CatalogCount()) return false;
  catalog.FileTxtValidClear(index);
  TDevCatalogEntry entry = catalog.Catalog(index);
  if (!entry.p_buffer || !options.need_proc || !entry.need_p_proc) return false;

  if (!entry.text) {
    entry.text = std::make_shared<ProgramText>();
    catalog.SetCatalog(index, entry);
  }
  // The lines are emptied before converting, so a failed read leaves the entry with no lines at
  // all.
  entry.text->clear();
  // Never read past the stored bytes, whatever prog_size claims.
  const size_t size = std::min<size_t>(entry.prog_size, entry.p_buffer->size());
  const uint8_t *bytes = entry.p_buffer->data();
  Conversion conv;
  size_t length = 0;
  bool converted = false;
  switch (SelectConverter(options)) {
    case ConverterKind::C42: converted = Read2C42(conv, bytes, size, progress, length); break;
    case ConverterKind::VZ: converted = ReadVZ(conv, bytes, size, progress, length); break;
    case ConverterKind::NC31: converted = ReadNC31(conv, bytes, size, options.merge_wrd_cmd, progress, length); break;
    case ConverterKind::None: break;
  }
  // Every kind of failure is folded into length 0, so a single check below handles them all.
  if (!converted || !conv.hasResult()) length = 0;
  if (length > conv.result().size()) length = 0;
  if (length == 0) {
    catalog.FileErrorSet(index, feProcessError);
    return false;
  }
  UpdateText(*entry.text, conv.result().data(), length);
  catalog.FileTxtValidSet(index);
  catalog.FileErrorClear(index);
  return true;
}

// A CR LF pair is consumed as one break. "A\r\nB" gives the lines "A" and "B", while "A\r\rB"
// gives "A", "" and "B". A trailing break adds no empty line.
void UpdateText(ProgramText &text, const uint8_t *block, size_t length) {
  text.clear();
  if (!block) return;
  std::string line;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = block[i];
    if (b == '\r' || b == '\n') {
      text.push_back(fromCp1251(line));
      line.clear();
      if (b == '\r' && i + 1 < length && block[i + 1] == '\n') ++i;
      continue;
    }
    line.push_back(static_cast<char>(b));
  }
  if (!line.empty()) text.push_back(fromCp1251(line));
}

ProgramImage RawTextImage(const ProgramText &text) {
  ProgramImage image;
  for (const auto &line : text) {
    // Characters above 0xFF keep only their low byte: U+0410 becomes 0x10.
    for (char16_t ch : line) image.push_back(static_cast<uint8_t>(ch & 0xFF));
    image.push_back('\r');
    image.push_back('\n');
  }
  return image;
}

}  // namespace kalvort

/*
 * Pairs the programs of two catalogs by catalog number and judges each pair the same or changed.
 * ContentOf prefers a valid text, then the text read post-processing gives in a Scratch copy, then
 * the stored bytes cut to the program size. WrittenImageOf and WrittenContentOf give the form a
 * project write yields, and PairPrograms uses it when B was written from A, optionally falling
 * back to comparing texts without blanks.
 */
#include "compare/ProjectCompare.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/CodePage.h"
#include "compare/LineDiff.h"

namespace kalvort::compare {
namespace {

// The image is prog_size clamped to the buffer's length, 0 without a buffer: prog_size 100 over an
// 80-byte buffer gives 80.
size_t ImageSize(const TDevCatalogEntry &e) { return e.p_buffer ? std::min<size_t>(e.prog_size, e.p_buffer->size()) : 0; }

std::shared_ptr<const ProgramImage> StoredImage(const TDevCatalogEntry &e) {
  if (!e.p_buffer) return std::make_shared<const ProgramImage>();
  // The shared buffer itself is handed out when no trimming is needed, so only a longer buffer is
  // copied.
  if (e.p_buffer->size() == ImageSize(e)) return e.p_buffer;
  return std::make_shared<const ProgramImage>(e.p_buffer->begin(), e.p_buffer->begin() + static_cast<std::ptrdiff_t>(ImageSize(e)));
}

// A catalog of one entry with its own binary and text, for a conversion that must leave the
// caller's entry alone.
class Scratch {
 public:
  explicit Scratch(const TDevCatalogEntry &entry) {
    TDevCatalogEntry own = entry;
    own.cat_num = 0;
    // The binary and text are deep copies so that post-processing in this catalog never writes
    // into buffers the caller's entry shares.
    own.p_buffer = entry.p_buffer ? std::make_shared<ProgramImage>(*entry.p_buffer) : nullptr;
    own.text = std::make_shared<ProgramText>(entry.text ? *entry.text : ProgramText{});
    catalog_.AddCatalogEntry(own);
  }
  TDevCatalog &catalog() { return catalog_; }
  TDevCatalogEntry entry() const { return catalog_.Catalog(0); }

 private:
  TDevCatalog catalog_;
};

// Both are texts with the same lines but for blanks and blank lines.
bool SameIgnoringSpace(const ProgramContent &a, const ProgramContent &b) {
  return a.isText() && b.isText() && SameIgnoringBlanks<char16_t>(*a.text, *b.text);
}

bool SameName(const TDevCatalogEntry &a, const TDevCatalogEntry &b) {
  return a.prog_num == b.prog_num &&
         ByteArrayToString(a.code, kCatalogCodeSize - 1) == ByteArrayToString(b.code, kCatalogCodeSize - 1);
}

}  // namespace

bool ProgramContent::operator==(const ProgramContent &other) const {
  if (isText() != other.isText()) return false;
  // Pointer equality is checked first so that a shared text is not compared line by line.
  if (isText()) return text == other.text || *text == *other.text;
  return bytes == other.bytes || *bytes == *other.bytes;
}

ProgramContent ContentOf(const TDevCatalogEntry &entry, const PostProcessOptions &options) {
  // A valid text wins; a failed or disabled read conversion falls through to the stored bytes.
  if (entry.file_txt_valid && entry.text) return {entry.text, nullptr};
  if (entry.p_buffer && entry.need_p_proc && options.need_proc) {
    Scratch scratch(entry);
    if (RunReadPostprocess(scratch.catalog(), 0, options)) return {scratch.entry().text, nullptr};
  }
  return {nullptr, StoredImage(entry)};
}

std::shared_ptr<const ProgramImage> WrittenImageOf(const TDevCatalogEntry &entry, const PostProcessOptions &options) {
  if (entry.file_bin_valid && entry.p_buffer) return StoredImage(entry);
  if (!entry.file_txt_valid || !entry.text) return nullptr;
  // With processing off the text becomes an image as it stands, with no conversion run.
  if (!options.need_proc) return std::make_shared<const ProgramImage>(RawTextImage(*entry.text));
  Scratch scratch(entry);
  if (!RunWritePostprocess(scratch.catalog(), 0, options)) return nullptr;
  return StoredImage(scratch.entry());
}

ProgramContent WrittenContentOf(const TDevCatalogEntry &entry, const PostProcessOptions &options) {
  const auto image = WrittenImageOf(entry, options);
  if (!image) return ContentOf(entry, options);
  // The copy keeps only the written image as valid, so ContentOf turns it back into text as a read
  // of that image would.
  TDevCatalogEntry written = entry;
  written.p_buffer = std::make_shared<ProgramImage>(*image);
  written.prog_size = static_cast<uint32_t>(image->size());
  written.file_bin_valid = true;
  written.file_txt_valid = false;
  return ContentOf(written, options);
}

std::vector<ProgramPair> PairPrograms(const TDevCatalog &a, const TDevCatalog &b, const PairOptions &options) {
  std::map<int, std::pair<int, int>> by_number;  // catalog number -> index in A, in B
  // try_emplace keeps the entry already there, so a number in both catalogs ends with both
  // indices; a number repeated within one catalog keeps its last index.
  for (int i = 0; i < a.CatalogCount(); ++i) by_number.try_emplace(a.Catalog(i).cat_num, -1, -1).first->second.first = i;
  for (int i = 0; i < b.CatalogCount(); ++i) by_number.try_emplace(b.Catalog(i).cat_num, -1, -1).first->second.second = i;
  std::vector<ProgramPair> both, only_a, only_b;
  for (const auto &[number, at] : by_number) {
    ProgramPair pair{number, at.first, at.second, PairState::Same, false, false};
    if (at.second < 0) {
      pair.state = PairState::OnlyInA;
      only_a.push_back(pair);
      continue;
    }
    if (at.first < 0) {
      pair.state = PairState::OnlyInB;
      only_b.push_back(pair);
      continue;
    }
    const TDevCatalogEntry ea = a.Catalog(at.first), eb = b.Catalog(at.second);
    pair.names_differ = !SameName(ea, eb);
    if (options.by_written_image) {
      const auto ia = WrittenImageOf(ea, options.a), ib = WrittenImageOf(eb, options.b);
      // A missing written image on either side counts as a difference.
      pair.contents_differ = !ia || !ib || *ia != *ib;
      // Read-back texts are compared without blanks only when the images differ.
      if (pair.contents_differ && options.ignore_space)
        pair.contents_differ = !SameIgnoringSpace(WrittenContentOf(ea, options.a), WrittenContentOf(eb, options.b));
    } else {
      const ProgramContent ca = ContentOf(ea, options.a), cb = ContentOf(eb, options.b);
      pair.contents_differ = !(ca == cb) && !(options.ignore_space && SameIgnoringSpace(ca, cb));
    }
    pair.state = pair.names_differ || pair.contents_differ ? PairState::Changed : PairState::Same;
    both.push_back(pair);
  }
  // Pairs held by both sides come first, then A-only and B-only, each in ascending catalog number
  // as the map yields them.
  both.insert(both.end(), only_a.begin(), only_a.end());
  both.insert(both.end(), only_b.begin(), only_b.end());
  return both;
}

std::string ProgramTitle(const TDevCatalogEntry &entry) {
  return std::to_string(entry.prog_num) + " (" + toUtf8(ByteArrayToString(entry.code, kCatalogCodeSize - 1)) + ")";
}

}  // namespace kalvort::compare

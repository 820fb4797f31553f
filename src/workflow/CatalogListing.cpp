/*
 * Turns a device catalog into the rows and cell texts of the catalog list, and the list's table
 * into the bytes of a saved text file. CatalogListRows copies each catalog entry once and finds
 * the first entry of every slot in one pass. It then emits the rows in slot order, using
 * ListNumber and CatalogTextSize for the number and text-size cells. CatalogListFileBytes takes
 * only the already formatted cell strings, so it does not depend on the catalog.
 */
#include "workflow/CatalogListing.h"

#include "base/CodePage.h"

namespace kalvort {

namespace {

// std::to_string yields only ASCII digits and a minus sign, so widening each char to char16_t
// gives the same text.
std::u16string decimal(long long v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// Slots count from 0 and the list counts from 1: cat_num 4 shows as 5.
long long ListNumber(const TDevCatalogEntry &entry) { return static_cast<long long>(entry.cat_num) + 1; }

// Each line adds its length plus 2 for the CR LF that follows it. For example, lines "G1" and
// "M30" give 4 + 5 = 9. An entry without text gives 0.
size_t CatalogTextSize(const TDevCatalogEntry &entry) {
  size_t size = 0;
  if (entry.text)
    for (const auto &line : *entry.text) size += line.size() + 2;
  return size;
}

std::vector<CatalogListRow> CatalogListRows(const TDevCatalog &catalog) {
  const int count = catalog.CatalogCount();
  // An empty catalog still yields one default row, whose entry_index is -1.
  if (count == 0) return {CatalogListRow{}};
  const int slots = catalog.MaxProgNum();
  // First entry of each slot, found in one pass over the catalog.
  std::vector<int> first(slots > 0 ? static_cast<size_t>(slots) : 0, -1);
  std::vector<TDevCatalogEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.push_back(catalog.Catalog(i));
    const int slot = entries.back().cat_num;
    // Only the first entry of each in-range slot is kept. Later duplicates and out-of-range slots
    // are passed over.
    if (slot >= 0 && slot < slots && first[static_cast<size_t>(slot)] < 0) first[static_cast<size_t>(slot)] = i;
  }
  std::vector<CatalogListRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int slot = 0; slot < slots; ++slot) {
    const int i = first[static_cast<size_t>(slot)];
    if (i < 0) continue;
    const TDevCatalogEntry &e = entries[static_cast<size_t>(i)];
    CatalogListRow row;
    row.entry_index = i;
    // A leading "!" marks an entry whose file has an error; otherwise a space keeps the numbers
    // aligned.
    row.cells[0] = (e.file_error_code != feOK ? u"!" : u" ") + decimal(ListNumber(e));
    row.cells[1] = decimal(e.prog_num);
    row.cells[2] = ByteArrayToString(e.code, kCatalogCodeSize - 1);
    // The text size is shown only for a valid text that needs processing; every other entry shows
    // "---".
    row.cells[3] = e.file_txt_valid && e.need_p_proc ? decimal(static_cast<long long>(CatalogTextSize(e))) : u"---";
    row.cells[4] = e.file_bin_valid ? decimal(e.prog_size) : u"---";
    row.cells[5] = e.need_p_proc ? u"Да" : u"Нет";
    row.date = e.date;
    rows.push_back(std::move(row));
  }
  if (rows.empty()) rows.emplace_back();  // no entry has a slot in range: still one (empty) row
  return rows;
}

std::string CatalogListFileBytes(const std::vector<std::vector<std::u16string>> &rows) {
  std::u16string text;
  for (const auto &row : rows) {
    for (const auto &cell : row) {
      // Every cell, including the last one of a row, is followed by a TAB, and the CR LF comes
      // after that TAB.
      text += cell;
      text += u'\t';
    }
    text += u"\r\n";
  }
  return toCp1251(text);
}

}  // namespace kalvort

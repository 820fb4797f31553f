/*
 * Keeps the catalog's entries in list order and maintains their numbering. Adding, inserting and
 * changing entries picks a program number that no other entry uses and, when cat_num is -1, a
 * catalog number as well. Removal can close the gap left behind, and moves exchange numbers with
 * the nearest neighbour. PrepareCatalog places entries on module pages, either in fixed slots or
 * packed in catalog-number order, and then recomputes every control sum. Calls that change entries
 * or geometry raise the revision through CatalogChanged. Of the entry-changing calls, only
 * CatalogClear, SwapCatalog and CopyCatalogFrom take entries_mutex_.
 */
#include "device/DevCatalog.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace kalvort {

namespace {

// Pages are 16-bit numbers on the module; arithmetic on them wraps like the module's counters.
uint16_t page16(int64_t value) { return static_cast<uint16_t>(static_cast<uint64_t>(value)); }

}  // namespace

int TDevCatalog::CatalogCount() const { return static_cast<int>(entries_.size()); }

TDevCatalogEntry TDevCatalog::Catalog(int i) const {
  if (i < 0 || i >= CatalogCount()) return TDevCatalogEntry{};
  return entries_[static_cast<size_t>(i)];
}

void TDevCatalog::SetCatalog(int i, const TDevCatalogEntry &entry) {
  if (i < 0 || i >= CatalogCount()) return;
  entries_[static_cast<size_t>(i)] = entry;
  CatalogChanged();
}

// The lock is held while the entries, and with them their shared binaries and texts, are released.
void TDevCatalog::CatalogClear() {
  std::lock_guard<std::mutex> lock(entries_mutex_);
  entries_.clear();
  CatalogChanged();
  last_error_ = deOK;
}

// The self check matters: scoped_lock would otherwise lock the same mutex twice. Both revisions
// rise because both entry lists changed, while the geometry of each catalog stays where it was.
void TDevCatalog::SwapCatalog(TDevCatalog &other) {
  if (&other == this) return;
  std::scoped_lock lock(entries_mutex_, other.entries_mutex_);
  entries_.swap(other.entries_);
  CatalogChanged();
  other.CatalogChanged();
  last_error_ = deOK;
}

void TDevCatalog::CopyCatalogFrom(const TDevCatalog &other) {
  if (&other == this) return;
  std::scoped_lock lock(entries_mutex_, other.entries_mutex_);
  entries_ = other.entries_;
  dev_max_prog_num_ = other.dev_max_prog_num_;
  dev_more_smp_cat_num_ = other.dev_more_smp_cat_num_;
  dev_more_smp_zone_num_ = other.dev_more_smp_zone_num_;
  proj_last_page_ = other.proj_last_page_;
  // Atomics cannot be copied, so the total is moved across by a load and a store; last_error_ is
  // not copied but reset.
  mp_all_.store(other.mp_all_.load());
  CatalogChanged();
  last_error_ = deOK;
}

// The bitmap covers every 16-bit value. If all 65536 numbers are taken, the loop makes one full
// wrap and returns `wanted` itself.
uint16_t TDevCatalog::UniqueProgNum(uint16_t wanted, int excluded_index) const {
  // Equivalent to walking the list and restarting after every bump: the smallest number at or
  // above the wanted one (wrapping at 16 bits) that no other entry uses.
  std::vector<bool> used(65536, false);
  for (int i = 0; i < CatalogCount(); ++i) {
    if (i == excluded_index) continue;
    used[entries_[static_cast<size_t>(i)].prog_num] = true;
  }
  uint16_t n = wanted;
  // Example: other entries use 5, 6 and 8, and 5 is wanted; 5 and 6 are used, so the result is 7.
  for (int step = 0; step < 65536 && used[n]; ++step) n = static_cast<uint16_t>(n + 1);
  return n;
}

bool TDevCatalog::PlaceEntry(TDevCatalogEntry record, int position, TDevCatalogEntry &entry) {
  try {
    // The text is created before insertion, so the stored entry and the one handed back share the
    // same text object.
    if (!record.text) record.text = std::make_shared<ProgramText>();
    entries_.insert(entries_.begin() + position, record);
    CatalogChanged();
  } catch (const std::bad_alloc &) {
    last_error_ = deOperationError;
    return false;
  }
  entry = std::move(record);
  last_error_ = deOK;
  return true;
}

bool TDevCatalog::AddCatalogEntry(TDevCatalogEntry &entry) {
  // Only appending checks the count against dev_max_prog_num_.
  if (CatalogCount() >= dev_max_prog_num_) {
    last_error_ = deWrongFileNum;
    return false;
  }
  TDevCatalogEntry record = entry;
  // The first entry of an empty catalog keeps its program number as given.
  if (!entries_.empty()) {
    record.prog_num = UniqueProgNum(record.prog_num, -1);
    if (record.cat_num == -1) {
      int largest = -1;
      for (const auto &e : entries_) largest = std::max(largest, e.cat_num);
      // Example: catalog numbers 0 and 3 are in use, so the new entry gets 4, not the free 1.
      record.cat_num = largest + 1;
    }
  } else if (record.cat_num == -1) {
    record.cat_num = 0;
  }
  record.date = NowAsOleDate();
  return PlaceEntry(record, CatalogCount(), entry);
}

bool TDevCatalog::InsertCatalogEntry(TDevCatalogEntry &entry, int position) {
  if (position < 0 || position > CatalogCount()) {
    last_error_ = deWrongFileNum;
    return false;
  }
  TDevCatalogEntry record = entry;
  // Numbers are adjusted only when cat_num is -1; an explicit cat_num keeps both numbers as given.
  if (record.cat_num == -1) {
    record.prog_num = UniqueProgNum(record.prog_num, -1);
    // Smallest catalog number no entry uses.
    std::vector<bool> used(entries_.size() + 1, false);
    for (const auto &e : entries_)
      if (e.cat_num >= 0 && static_cast<size_t>(e.cat_num) < used.size()) used[e.cat_num] = true;
    int candidate = 0;
    while (used[static_cast<size_t>(candidate)]) ++candidate;
    record.cat_num = candidate;
  }
  return PlaceEntry(record, position, entry);
}

bool TDevCatalog::ChangeCatalogEntry(TDevCatalogEntry &entry, int index) {
  if (index < 0 || index >= CatalogCount()) {
    last_error_ = deWrongFileNum;
    return false;
  }
  auto &stored = entries_[static_cast<size_t>(index)];
  if (entry.cat_num == -1) {
    // The entry's own index is excluded, so it may keep its current program number. The caller's
    // `entry` is adjusted in place as well.
    entry.prog_num = UniqueProgNum(entry.prog_num, index);
    entry.cat_num = stored.cat_num;
  }
  stored = entry;
  if (!stored.text) stored.text = std::make_shared<ProgramText>();
  CatalogChanged();
  last_error_ = deOK;
  return true;
}

bool TDevCatalog::ReplaceCatalogEntry(int index, int source_index) {
  const int count = CatalogCount();
  if (index < 0 || index >= count || source_index < 0 || source_index >= count) {
    last_error_ = deWrongFileNum;
    return false;
  }
  if (index == source_index) return true;
  // The source overwrites entry `index` and is then erased, so every index after source_index
  // drops by one. Example: with index 4 and source 1, the moved entry ends up at index 3.
  entries_[static_cast<size_t>(index)] = std::move(entries_[static_cast<size_t>(source_index)]);
  entries_.erase(entries_.begin() + source_index);
  CatalogChanged();
  return true;
}

bool TDevCatalog::RemCatalogEntry(bool renumber, int index) {
  if (index < 0 || index >= CatalogCount()) {
    last_error_ = deWrongFileNum;
    return false;
  }
  const int removed = entries_[static_cast<size_t>(index)].cat_num;
  entries_.erase(entries_.begin() + index);
  // Example: removing catalog number 2 from 0, 1, 2, 3 turns the 3 into 2.
  if (renumber)
    for (auto &e : entries_)
      if (e.cat_num > removed) --e.cat_num;
  CatalogChanged();
  last_error_ = deOK;
  return true;
}

int TDevCatalog::GetCatalogEntryNumByCatNum(int cat_num, int excluded_index) const {
  for (int i = 0; i < CatalogCount(); ++i)
    if (i != excluded_index && entries_[static_cast<size_t>(i)].cat_num == cat_num) return i;
  return -1;
}

int TDevCatalog::GetLessCatalogEntryNumByCatNum(int cat_num, int excluded_index) const {
  int found = -1;
  for (int i = 0; i < CatalogCount(); ++i) {
    if (i == excluded_index) continue;
    const int c = entries_[static_cast<size_t>(i)].cat_num;
    // Negative catalog numbers never count. The result is the entry with the largest number below
    // cat_num; for example, with 1, 4 and 6 present and 5 asked, it is the entry holding 4.
    if (c < 0 || c >= cat_num) continue;
    if (found < 0 || c > entries_[static_cast<size_t>(found)].cat_num) found = i;
  }
  return found;
}

int TDevCatalog::GetMoreCatalogEntryNumByCatNum(int cat_num, int excluded_index) const {
  int found = -1;
  for (int i = 0; i < CatalogCount(); ++i) {
    if (i == excluded_index) continue;
    const int c = entries_[static_cast<size_t>(i)].cat_num;
    // This is the mirror image: the entry with the smallest catalog number above cat_num.
    if (c <= cat_num) continue;
    if (found < 0 || c < entries_[static_cast<size_t>(found)].cat_num) found = i;
  }
  return found;
}

bool TDevCatalog::MoveEntry(int index, bool down, bool with_prog_num) {
  if (index < 0 || index >= CatalogCount()) {
    last_error_ = deWrongFileNum;
    return false;
  }
  auto &entry = entries_[static_cast<size_t>(index)];
  // At the edge, 0 going up or dev_max_prog_num_ - 1 going down, the call returns false without
  // setting last_error_.
  if (down ? entry.cat_num >= dev_max_prog_num_ - 1 : entry.cat_num <= 0) return false;
  const int other = down ? GetMoreCatalogEntryNumByCatNum(entry.cat_num, index)
                         : GetLessCatalogEntryNumByCatNum(entry.cat_num, index);
  if (other < 0) {
    // With no neighbour in that direction, the number simply steps by one. The program number
    // steps with it and wraps at 16 bits.
    entry.cat_num += down ? 1 : -1;
    if (with_prog_num) entry.prog_num = static_cast<uint16_t>(entry.prog_num + (down ? 1 : -1));
  } else {
    auto &neighbour = entries_[static_cast<size_t>(other)];
    // Example: entries hold 2 and 5 with nothing between; moving the 2 down gives it 5 and gives
    // the other entry 2.
    std::swap(entry.cat_num, neighbour.cat_num);
    if (with_prog_num) std::swap(entry.prog_num, neighbour.prog_num);
  }
  CatalogChanged();
  last_error_ = deOK;
  return true;
}

bool TDevCatalog::CatalogEntryUpCatNum(int index) { return MoveEntry(index, false, false); }
bool TDevCatalog::CatalogEntryDownCatNum(int index) { return MoveEntry(index, true, false); }
bool TDevCatalog::CatalogEntryUpProgNum(int index) { return MoveEntry(index, false, true); }
bool TDevCatalog::CatalogEntryDownProgNum(int index) { return MoveEntry(index, true, true); }

bool TDevCatalog::PrepareCatalog(bool fixed, int slot_size) {
  bool result = false;
  const int page_size = dev_state_.MP_page_size;
  if (!dev_state_.connected || !dev_state_.MP_connected) {
    last_error_ = deNotConnected;
  } else if (page_size <= 0 || (fixed && slot_size <= 0)) {
    // A module without a page size cannot be laid out; never divide by it.
    last_error_ = deOperationError;
  } else {
    if (fixed)
      AssignFixedSlots(static_cast<uint32_t>(slot_size), static_cast<uint32_t>(page_size));
    else
      DefragCatalog(page_size);
    last_error_ = deOK;
    result = true;
  }
  // Control sums are recomputed for every entry, whichever branch was taken above.
  for (int i = 0; i < CatalogCount(); ++i) UpdateControlSum(i);
  return result;
}

void TDevCatalog::AssignFixedSlots(uint32_t slot_size, uint32_t page_size) {
  // The slot size is rounded up to whole pages. Example: slot 1000 and page 264 give 3 full pages
  // plus 1, so 4 pages.
  const uint16_t pages_per_slot = page16(slot_size / page_size + (slot_size % page_size > 0 ? 1 : 0));
  // The project's last page never ends up below dev_max_prog_num_.
  uint16_t last = page16(dev_max_prog_num_);
  for (auto &e : entries_) {
    if (e.prog_size > slot_size) {
      // Only the first slot_size bytes fit in the slot; the rest is cut off.
      e.prog_size = slot_size;
      if (e.p_buffer && e.p_buffer->size() > slot_size) e.p_buffer->resize(slot_size);
    }
    if (e.cat_num < 100)
      e.first_page = page16(100 + static_cast<int64_t>(e.cat_num) * pages_per_slot);
    else
      e.first_page = page16(dev_more_smp_zone_num_ + static_cast<int64_t>(e.cat_num - 100) * pages_per_slot);
    // The last page is the first page plus whole pages of the size. Example: 300 bytes on 264-byte
    // pages give first_page + 1.
    e.last_page = page16(e.first_page + e.prog_size / page_size);
    last = std::max(last, e.last_page);
  }
  proj_last_page_ = last;
  CatalogChanged();
}

bool TDevCatalog::DefragCatalog(int page_size) {
  if (entries_.empty()) {
    last_error_ = deWrongFileNum;
    return false;
  }
  if (page_size <= 0) {
    last_error_ = deOperationError;
    return false;
  }
  const uint32_t p = static_cast<uint32_t>(page_size);
  uint16_t cursor = page16(dev_max_prog_num_);
  int next = 0;
  // Walking catalog numbers 0 to dev_max_prog_num_ - 1 renumbers the entries consecutively from 0
  // in that order. Only the first entry found for a number is moved, and numbers outside the range
  // are left untouched.
  for (int slot = 0; slot < dev_max_prog_num_; ++slot) {
    const int i = GetCatalogEntryNumByCatNum(slot);
    if (i < 0) continue;
    auto &e = entries_[static_cast<size_t>(i)];
    e.cat_num = next++;
    e.first_page = cursor;
    if (e.prog_size > 0) {
      // Example: page 264, maximum 100, catalog numbers 0 and 3 with sizes 600 and 0. The first
      // entry takes pages 100 to 102 and the cursor moves to 103. The second becomes catalog
      // number 1 with first and last page both 103.
      e.last_page = page16(cursor + e.prog_size / p);
      cursor = page16(e.last_page + 1);
    } else {
      e.last_page = cursor;  // an empty program shares its page with the next one
    }
    proj_last_page_ = e.last_page;
  }
  CatalogChanged();
  last_error_ = deOK;
  return true;
}

void TDevCatalog::UpdateControlSum(int index) {
  if (index < 0 || index >= CatalogCount()) return;
  auto &e = entries_[static_cast<size_t>(index)];
  uint32_t sum = 0;
  if (e.p_buffer) {
    // Only the first prog_size bytes are summed, or fewer if the buffer is shorter. A missing
    // buffer gives 0, and the sum wraps at 32 bits.
    const size_t n = std::min<size_t>(e.prog_size, e.p_buffer->size());
    for (size_t k = 0; k < n; ++k) sum += (*e.p_buffer)[k];
  }
  e.control_sum = sum;
  CatalogChanged();
}

void TDevCatalog::FileValidClearAll() {
  // The revision rises only when there is an entry whose flags change.
  if (!entries_.empty()) CatalogChanged();
  for (auto &e : entries_) {
    e.file_bin_valid = false;
    e.file_txt_valid = false;
  }
}

TDevCatalogEntry *TDevCatalog::EntryAt(int index) {
  if (index < 0 || index >= CatalogCount()) return nullptr;
  // The revision is raised before the caller writes, even if the value written turns out to be the
  // same.
  CatalogChanged();
  return &entries_[static_cast<size_t>(index)];
}

void TDevCatalog::FileBinValidClear(int index) {
  if (auto *e = EntryAt(index)) e->file_bin_valid = false;
}
void TDevCatalog::FileBinValidSet(int index) {
  if (auto *e = EntryAt(index)) e->file_bin_valid = true;
}
void TDevCatalog::FileTxtValidClear(int index) {
  if (auto *e = EntryAt(index)) e->file_txt_valid = false;
}
void TDevCatalog::FileTxtValidSet(int index) {
  if (auto *e = EntryAt(index)) e->file_txt_valid = true;
}
void TDevCatalog::FileErrorClear(int index) {
  if (auto *e = EntryAt(index)) e->file_error_code = feOK;
}
void TDevCatalog::FileErrorSet(int index, TFileError error) {
  if (auto *e = EntryAt(index)) e->file_error_code = error;
}

bool TDevCatalog::CalculateMPStat() {
  int64_t all = 0;
  for (const auto &e : entries_)
    if (e.file_bin_valid) all += e.prog_size;
  // Only valid binaries are counted. The 64-bit sum is clamped to the largest int32 value, and the
  // call always returns true.
  mp_all_.store(static_cast<int32_t>(std::min<int64_t>(all, std::numeric_limits<int32_t>::max())));
  return true;
}

TDevCatalogEntry DetachedEntry(const TDevCatalogEntry &entry) {
  TDevCatalogEntry own = entry;
  // The binary and text are deep-copied; every other field is copied as it stands.
  if (entry.p_buffer) own.p_buffer = std::make_shared<ProgramImage>(*entry.p_buffer);
  if (entry.text) own.text = std::make_shared<ProgramText>(*entry.text);
  return own;
}

}  // namespace kalvort

#pragma once
// The differences between two texts: which runs of lines of A were replaced by which runs of B
// (a shortest edit script, or close to one on long texts), and inside a changed line which words
// changed. Texts are sequences of lines of any character type; equal lines are found by their
// characters, so a caller decides what a line holds (its line end or not).
//
// Threads: no shared state; a caller may run a diff on a worker and cancel it from another
// thread through DiffControl::cancel.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kalvort::compare {

// Characters [begin, begin + length) of a line.
struct Span {
  size_t begin = 0;
  size_t length = 0;
  bool operator==(const Span &) const = default;
};

// Line a_line of A and line b_line of B stand in each other's place; the spans are the words that
// differ (in A's line and in B's line).
struct LinePair {
  size_t a_line = 0;
  size_t b_line = 0;
  std::vector<Span> a_words;
  std::vector<Span> b_words;
};

// Lines [a_begin, a_begin + a_count) of A are replaced by lines [b_begin, b_begin + b_count) of B
// (a count of 0 is a pure insertion or deletion). The first min(a_count, b_count) lines of each
// side are paired in order.
struct Change {
  size_t a_begin = 0;
  size_t a_count = 0;
  size_t b_begin = 0;
  size_t b_count = 0;
  std::vector<LinePair> pairs;  // filled when DiffControl::words is set
  // With DiffControl::ignore_space: every line of it on both sides is blank. It is kept so that
  // the lines between changes still stand one for one, but it is no difference.
  bool ignorable = false;
  bool operator==(const Change &o) const {
    return a_begin == o.a_begin && a_count == o.a_count && b_begin == o.b_begin && b_count == o.b_count;
  }
};

struct DiffControl {
  const std::atomic<bool> *cancel = nullptr;  // set by anyone to stop the diff early
  std::function<void(int percent)> progress;  // 0..100, called on the diff's thread
  bool words = false;                          // also find the changed words of paired lines
  // Lines are compared without their blanks (spaces, tabs, line ends), and a change of blank
  // lines only is ignorable, as diff tools do when told to ignore white space and blank lines.
  bool ignore_space = false;
};

struct LineDiff {
  std::vector<Change> changes;  // in text order, never overlapping; touching only beside an ignorable one
  bool cancelled = false;       // stopped by DiffControl::cancel: changes are incomplete
  bool equal() const {
    return !cancelled && std::all_of(changes.begin(), changes.end(), [](const Change &c) { return c.ignorable; });
  }
};

// The blanks a comparison that ignores white space leaves out of a line.
template <class Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// `line` without its blanks.
template <class Char>
std::basic_string<Char> WithoutBlanks(std::basic_string_view<Char> line) {
  std::basic_string<Char> out;
  out.reserve(line.size());
  for (const Char c : line)
    if (!IsBlank(c)) out += c;
  return out;
}

// Two texts hold the same lines but for blanks and blank lines.
template <class Char, class Lines>
bool SameIgnoringBlanks(const Lines &a, const Lines &b) {
  auto ai = std::begin(a), bi = std::begin(b);
  std::basic_string<Char> al, bl;
  for (;;) {
    // The next line of each side that is not blank.
    for (al.clear(); ai != std::end(a) && (al = WithoutBlanks<Char>(std::basic_string_view<Char>(*ai))).empty();) ++ai;
    for (bl.clear(); bi != std::end(b) && (bl = WithoutBlanks<Char>(std::basic_string_view<Char>(*bi))).empty();) ++bi;
    if (ai == std::end(a) || bi == std::end(b)) return ai == std::end(a) && bi == std::end(b);
    if (al != bl) return false;
    ++ai;
    ++bi;
  }
}

// The diff of two sequences of numbers (equal numbers are equal lines; small numbers, as
// LineNumbering gives them, since tables are kept by number). The core of DiffLines: the lines
// both sides share at their start and end never reach the shortest-edit-script search, long
// middles are cut at lines that occur once on each side, and a long stretch without such a line
// is searched a window at a time.
LineDiff DiffIds(std::span<const uint32_t> a, std::span<const uint32_t> b, const DiffControl &control = {});

// Gives every distinct line a number, equal lines the same one: the diff then compares numbers.
// The lines are looked at, not copied: they must outlive the numbering.
template <class Char>
class LineNumbering {
 public:
  using View = std::basic_string_view<Char>;

  // Room for `lines` lines without growing on the way.
  void Reserve(size_t lines) {
    if (2 * lines > slots_.size()) Rehash(std::bit_ceil(std::max<size_t>(2 * lines, 1024)));
  }

  uint32_t Number(View line) {
    if (2 * (lines_.size() + 1) > slots_.size()) Rehash(std::max<size_t>(slots_.size() * 2, 1024));
    return Insert(line, HashOf(line));
  }

  // The numbers of a range of lines. The table is far larger than the caches on long texts, so
  // the slots of a batch of lines are fetched together before any is looked at.
  template <class Lines>
  std::vector<uint32_t> Numbers(const Lines &lines) {
    constexpr size_t kBatch = 16;
    std::vector<uint32_t> out(std::size(lines));
    uint64_t hashes[kBatch];
    auto line = std::begin(lines);
    for (size_t base = 0; base < out.size(); base += kBatch) {
      const size_t count = std::min(kBatch, out.size() - base);
      if (2 * (lines_.size() + count) > slots_.size()) Rehash(std::max<size_t>(slots_.size() * 2, 1024));
      auto at = line;
      for (size_t k = 0; k < count; ++k, ++at) {
        hashes[k] = HashOf(View(*at));
        __builtin_prefetch(&slots_[hashes[k] & (slots_.size() - 1)]);
      }
      for (size_t k = 0; k < count; ++k, ++line) out[base + k] = Insert(View(*line), hashes[k]);
    }
    return out;
  }

 private:
  struct Slot {
    uint32_t number;  // line number + 1, 0 when free
    uint32_t tag;     // the hash's high half, so most mismatches never touch the text
  };

  uint32_t Insert(View line, uint64_t hash) {
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.number == 0) {
        slots_[i] = {static_cast<uint32_t>(lines_.size() + 1), tag};
        lines_.push_back(line);
        return static_cast<uint32_t>(lines_.size() - 1);
      }
      if (slot.tag == tag && lines_[slot.number - 1] == line) return slot.number - 1;
    }
  }

  // Eight bytes at a time, multiplied and folded.
  static uint64_t HashOf(View line) {
    const char *p = reinterpret_cast<const char *>(line.data());
    size_t n = line.size() * sizeof(Char);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }

  void Rehash(size_t size) {
    slots_.assign(size, Slot{0, 0});
    const size_t mask = size - 1;
    for (size_t n = 0; n < lines_.size(); ++n) {
      const uint64_t hash = HashOf(lines_[n]);
      size_t i = hash & mask;
      while (slots_[i].number != 0) i = (i + 1) & mask;
      slots_[i] = {static_cast<uint32_t>(n + 1), static_cast<uint32_t>(hash >> 32)};
    }
  }

  std::vector<View> lines_;  // the first line of each number
  std::vector<Slot> slots_;  // open addressing over lines_
};

// Cuts a line into words: a run of letters with the number that follows it ("X12.5", "G01",
// "N10"), a number ("-0.5"), a run of blanks, or any other single character. Letters are the
// ASCII ones and every code unit from 0x80 on, so a UTF-8 or Cyrillic word is never split.
template <class Char>
std::vector<Span> SplitWords(std::basic_string_view<Char> line) {
  auto at = [&](size_t i) -> uint32_t {
    return i < line.size() ? static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(line[i])) : 0;
  };
  auto letter = [](uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
  auto numeral = [](uint32_t c) { return (c >= '0' && c <= '9') || c == '.'; };
  auto blank = [](uint32_t c) { return c == ' ' || c == '\t'; };
  auto signedNumber = [&](size_t i) { return (at(i) == '+' || at(i) == '-') && numeral(at(i + 1)); };
  std::vector<Span> words;
  size_t i = 0;
  while (i < line.size()) {
    const size_t begin = i;
    if (letter(at(i))) {
      while (letter(at(i))) ++i;
      if (signedNumber(i)) ++i;
      while (numeral(at(i))) ++i;
    } else if (numeral(at(i)) || signedNumber(i)) {
      ++i;
      while (numeral(at(i))) ++i;
    } else if (blank(at(i))) {
      while (blank(at(i))) ++i;
    } else {
      ++i;
    }
    words.push_back({begin, i - begin});
  }
  return words;
}

// The words of two lines that differ, as spans of each line (neighbouring words in one span).
// With `ignore_blanks` runs of blanks are no words: only the words around them are compared.
template <class Char>
void WordChanges(std::basic_string_view<Char> a, std::basic_string_view<Char> b, std::vector<Span> &a_words,
                 std::vector<Span> &b_words, bool ignore_blanks = false) {
  std::vector<Span> aw = SplitWords(a), bw = SplitWords(b);
  if (ignore_blanks) {
    const auto blank = [](std::basic_string_view<Char> line) {
      return [line](const Span &w) { return IsBlank(line[w.begin]); };
    };
    std::erase_if(aw, blank(a));
    std::erase_if(bw, blank(b));
  }
  LineNumbering<Char> numbering;
  std::vector<uint32_t> an, bn;
  for (const Span &w : aw) an.push_back(numbering.Number(a.substr(w.begin, w.length)));
  for (const Span &w : bw) bn.push_back(numbering.Number(b.substr(w.begin, w.length)));
  const LineDiff diff = DiffIds(an, bn);
  auto spanOf = [](const std::vector<Span> &words, size_t first, size_t count) {
    return Span{words[first].begin, words[first + count - 1].begin + words[first + count - 1].length - words[first].begin};
  };
  for (const Change &c : diff.changes) {
    if (c.a_count) a_words.push_back(spanOf(aw, c.a_begin, c.a_count));
    if (c.b_count) b_words.push_back(spanOf(bw, c.b_begin, c.b_count));
  }
}

// Pairs the lines of every change in order and finds their changed words.
template <class Char, class Lines>
void AddWordChanges(LineDiff &diff, const Lines &a, const Lines &b, const DiffControl &control = {}) {
  for (Change &c : diff.changes) {
    if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
      diff.cancelled = true;
      return;
    }
    c.pairs.clear();
    for (size_t i = 0; i < std::min(c.a_count, c.b_count); ++i) {
      LinePair pair{c.a_begin + i, c.b_begin + i, {}, {}};
      WordChanges<Char>(std::basic_string_view<Char>(a[pair.a_line]), std::basic_string_view<Char>(b[pair.b_line]),
                        pair.a_words, pair.b_words, control.ignore_space);
      c.pairs.push_back(std::move(pair));
    }
  }
}

// DiffLines with DiffControl::ignore_space. The lines that are not blank are compared without
// their blanks; the lines they share (anchors) cut both texts into stretches. In a stretch with
// lines that differ, the change runs from its first line that is not blank to its last on each
// side; the blank lines around it, and a stretch of blank lines only, pair up one for one as far
// as both sides hold them, the rest being an ignorable change (which may touch the change beside
// it). So the lines between changes stand one for one, as in any diff.
template <class Char, class Lines>
LineDiff DiffIgnoringSpace(const Lines &a, const Lines &b, const DiffControl &control) {
  std::vector<std::basic_string<Char>> as, bs;
  as.reserve(std::size(a));
  bs.reserve(std::size(b));
  for (const auto &line : a) as.push_back(WithoutBlanks<Char>(std::basic_string_view<Char>(line)));
  for (const auto &line : b) bs.push_back(WithoutBlanks<Char>(std::basic_string_view<Char>(line)));
  // The lines that are not blank: their places, and their numbers for the diff.
  std::vector<size_t> a_kept, b_kept;
  std::vector<std::basic_string_view<Char>> a_text, b_text;
  for (size_t i = 0; i < as.size(); ++i)
    if (!as[i].empty()) a_kept.push_back(i), a_text.push_back(as[i]);
  for (size_t i = 0; i < bs.size(); ++i)
    if (!bs[i].empty()) b_kept.push_back(i), b_text.push_back(bs[i]);
  LineNumbering<Char> numbering;
  numbering.Reserve(a_text.size() + b_text.size());
  const std::vector<uint32_t> an = numbering.Numbers(a_text);
  const std::vector<uint32_t> bn = numbering.Numbers(b_text);
  const LineDiff kept = DiffIds(an, bn, control);
  LineDiff out;
  if (kept.cancelled) {
    out.cancelled = true;
    return out;
  }
  size_t a_from = 0, b_from = 0;  // the stretch after the last anchor
  // Blank lines A [a0, a1) against B [b0, b1): as many as both hold pair up (at the far end from
  // a change beside them), the rest is an ignorable change.
  const auto blanks = [&](size_t a0, size_t a1, size_t b0, size_t b1, bool pair_at_start) {
    const size_t paired = std::min(a1 - a0, b1 - b0);
    if (pair_at_start) a0 += paired, b0 += paired;
    else a1 -= paired, b1 -= paired;
    if (a0 == a1 && b0 == b1) return;
    Change c{a0, a1 - a0, b0, b1 - b0, {}};
    c.ignorable = true;
    out.changes.push_back(std::move(c));
  };
  const auto stretch = [&](size_t a_end, size_t b_end, bool differs) {
    if (!differs) return blanks(a_from, a_end, b_from, b_end, true);
    // The change runs from the first line that is not blank to the last, on each side.
    size_t a_first = a_from, b_first = b_from, a_last = a_end, b_last = b_end;
    while (a_first < a_end && as[a_first].empty()) ++a_first;
    while (b_first < b_end && bs[b_first].empty()) ++b_first;
    while (a_last > a_first && as[a_last - 1].empty()) --a_last;
    while (b_last > b_first && bs[b_last - 1].empty()) --b_last;
    blanks(a_from, a_first, b_from, b_first, true);
    out.changes.push_back(Change{a_first, a_last - a_first, b_first, b_last - b_first, {}});
    blanks(a_last, a_end, b_last, b_end, false);
  };
  size_t i = 0, j = 0;  // the next kept line of each side
  bool differs = false;
  auto change = kept.changes.begin();
  while (i < a_kept.size() || j < b_kept.size()) {
    if (change != kept.changes.end() && change->a_begin == i && change->b_begin == j) {
      i += change->a_count;
      j += change->b_count;
      ++change;
      differs = true;
      continue;
    }
    if (i == a_kept.size() || j == b_kept.size()) break;  // not reached: an anchor is on both sides
    stretch(a_kept[i], b_kept[j], differs);
    differs = false;
    a_from = a_kept[i++] + 1;
    b_from = b_kept[j++] + 1;
  }
  stretch(as.size(), bs.size(), differs);
  if (control.words) AddWordChanges<Char>(out, a, b, control);
  return out;
}

// The diff of two texts given as ranges of lines (std::string, std::u16string, string views...).
template <class Char, class Lines>
LineDiff DiffLines(const Lines &a, const Lines &b, const DiffControl &control = {}) {
  if (control.ignore_space) return DiffIgnoringSpace<Char>(a, b, control);
  LineNumbering<Char> numbering;
  numbering.Reserve(std::size(a) + std::size(b));
  const std::vector<uint32_t> an = numbering.Numbers(a);
  const std::vector<uint32_t> bn = numbering.Numbers(b);
  LineDiff diff = DiffIds(an, bn, control);
  if (control.words && !diff.cancelled) AddWordChanges<Char>(diff, a, b, control);
  return diff;
}

}  // namespace kalvort::compare

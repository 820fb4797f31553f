#include "compare/LineDiff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <tuple>

namespace kalvort::compare {
namespace {

// A run this small on both sides goes straight to the shortest-edit-script search.
constexpr size_t kSmallRun = 64;
// Anchors are looked for again inside the runs between anchors, this many levels deep.
constexpr int kMaxDepth = 8;
// Runs longer than twice this are searched a window at a time (lines per side).
// The search costs the window's size times its changes in time and memory, so a long run
// without anchors (a program of repeated lines) stays fast and small; the script is then the
// shortest within each window, not always over the whole run.
constexpr size_t kWindow = 4096;
// Windows whose lines mostly differ are made smaller, down to this.
constexpr size_t kMinWindow = 128;

class Differ {
 public:
  Differ(std::span<const uint32_t> a, std::span<const uint32_t> b, const DiffControl &control, LineDiff &out)
      : a_(a), b_(b), control_(control), out_(out) {
    uint32_t largest = 0;
    for (const uint32_t n : a) largest = std::max(largest, n);
    for (const uint32_t n : b) largest = std::max(largest, n);
    const size_t numbers = a.empty() && b.empty() ? 0 : size_t{largest} + 1;
    count_a_.assign(numbers, 0);
    count_b_.assign(numbers, 0);
    at_b_.assign(numbers, 0);
  }

  void Run(size_t a0, size_t a1, size_t b0, size_t b1, int depth) {
    if (Stopped()) return;
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
    Progress(a0);
    if (a0 == a1 || b0 == b1 || (a1 - a0 == 1 && b1 - b0 == 1)) {
      Add(a0, a1 - a0, b0, b1 - b0);
      return;
    }
    if ((a1 - a0 <= kSmallRun && b1 - b0 <= kSmallRun) || depth >= kMaxDepth) {
      Search(a0, a1, b0, b1);
      return;
    }
    const std::vector<std::pair<size_t, size_t>> anchors = Anchors(a0, a1, b0, b1);
    if (anchors.empty()) {
      Search(a0, a1, b0, b1);
      return;
    }
    for (const auto &[i, j] : anchors) {
      Run(a0, i, b0, j, depth + 1);
      a0 = i + 1;
      b0 = j + 1;
    }
    Run(a0, a1, b0, b1, depth + 1);
  }

 private:
  bool Stopped() {
    if (!out_.cancelled && control_.cancel && control_.cancel->load(std::memory_order_relaxed)) out_.cancelled = true;
    return out_.cancelled;
  }

  void Progress(size_t a_at) {
    if (!control_.progress || a_.empty()) return;
    const int percent = static_cast<int>(a_at * 100 / a_.size());
    if (percent > percent_) control_.progress(percent_ = percent);
  }

  // Appends a change, joined to the one before when they touch.
  void Add(size_t a0, size_t a_count, size_t b0, size_t b_count) {
    if (a_count == 0 && b_count == 0) return;
    if (!out_.changes.empty()) {
      Change &last = out_.changes.back();
      if (last.a_begin + last.a_count == a0 && last.b_begin + last.b_count == b0) {
        last.a_count += a_count;
        last.b_count += b_count;
        return;
      }
    }
    out_.changes.push_back({a0, a_count, b0, b_count, {}});
  }

  // Lines that occur exactly once in each run, in an order both runs share (the longest such
  // chain): the runs are then diffed piece by piece between them.
  std::vector<std::pair<size_t, size_t>> Anchors(size_t a0, size_t a1, size_t b0, size_t b1) {
    for (size_t i = a0; i < a1; ++i) ++count_a_[a_[i]];
    for (size_t j = b0; j < b1; ++j) {
      ++count_b_[b_[j]];
      at_b_[b_[j]] = static_cast<uint32_t>(j);
    }
    std::vector<std::pair<size_t, size_t>> unique;
    for (size_t i = a0; i < a1; ++i)
      if (count_a_[a_[i]] == 1 && count_b_[a_[i]] == 1) unique.emplace_back(i, at_b_[a_[i]]);
    for (size_t i = a0; i < a1; ++i) count_a_[a_[i]] = 0;
    for (size_t j = b0; j < b1; ++j) count_b_[b_[j]] = 0;
    return LongestIncreasing(unique);
  }

  // The longest chain of pairs whose B positions increase (A positions already do).
  static std::vector<std::pair<size_t, size_t>> LongestIncreasing(const std::vector<std::pair<size_t, size_t>> &pairs) {
    std::vector<size_t> tails;  // index into pairs of the smallest tail of each chain length
    std::vector<size_t> before(pairs.size(), SIZE_MAX);
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto pos = std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                                        [&](size_t t, size_t value) { return pairs[t].second < value; });
      if (pos != tails.begin()) before[k] = *(pos - 1);
      if (pos == tails.end())
        tails.push_back(k);
      else
        *pos = k;
    }
    std::vector<std::pair<size_t, size_t>> chain;
    for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k]) chain.push_back(pairs[k]);
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  // The shortest edit script of the two runs; a window at a time when they are long. The search
  // costs a window's size times its edit length, so a window whose lines mostly differ is made
  // smaller first, and one that shares (next to) no line is a change as it stands.
  void Search(size_t a0, size_t a1, size_t b0, size_t b1) {
    size_t window = kWindow;
    for (;;) {
      while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
      if (a0 == a1 || b0 == b1) {
        Add(a0, a1 - a0, b0, b1 - b0);
        return;
      }
      if (Stopped()) return;
      Progress(a0);
      const bool last = (a1 - a0) + (b1 - b0) <= 2 * window;
      const size_t wa = last ? a1 : std::min(a1, a0 + window), wb = last ? b1 : std::min(b1, b0 + window);
      const size_t shared = SharedLines(a0, wa, b0, wb);
      const size_t least_edits = (wa - a0) + (wb - b0) - 2 * shared;
      // Stretches with next to nothing in common are a change as they stand: the few lines they
      // share are not worth the search.
      if (shared == 0 || ((wa - a0) + (wb - b0) > 2 * kSmallRun && shared * 8 < std::min(wa - a0, wb - b0))) {
        Add(a0, wa - a0, b0, wb - b0);
        if (last) return;
        a0 = wa;
        b0 = wb;
        continue;
      }
      if (least_edits > window && window > kMinWindow) {
        window /= 2;
        continue;
      }
      // Keep the script up to the last common line in the first half of the window, where the
      // window's end cannot have misled the search; the rest is searched again with what follows.
      const auto [i, j, edits] =
          SearchWindow(a0, wa, b0, wb, last ? wa : a0 + window / 2, last ? wb : b0 + window / 2);
      if (last) return;
      a0 = i;
      b0 = j;
      // The next window after what this one cost: smaller after many changes, larger after few.
      if (edits > window / 4 && window > kMinWindow)
        window /= 2;
      else if (edits < window / 16)
        window = std::min(kWindow, window * 2);
    }
  }

  // How many lines of the shorter side of two runs could be common: those whose number the other
  // run holds too (the longest common part is never longer).
  size_t SharedLines(size_t a0, size_t a1, size_t b0, size_t b1) {
    for (size_t i = a0; i < a1; ++i) count_a_[a_[i]] = 1;
    for (size_t j = b0; j < b1; ++j) count_b_[b_[j]] = 1;
    size_t in_a = 0, in_b = 0;
    for (size_t i = a0; i < a1; ++i) in_a += count_b_[a_[i]];
    for (size_t j = b0; j < b1; ++j) in_b += count_a_[b_[j]];
    for (size_t i = a0; i < a1; ++i) count_a_[a_[i]] = 0;
    for (size_t j = b0; j < b1; ++j) count_b_[b_[j]] = 0;
    return std::min(in_a, in_b);
  }

  // Adds the shortest edit script of A[a0, a1) and B[b0, b1) up to the last common line before
  // (keep_a, keep_b), or all of it when there is none there or the window is the whole run.
  // Returns where the added script ends and the edit length of the whole window.
  std::tuple<size_t, size_t, size_t> SearchWindow(size_t a0, size_t a1, size_t b0, size_t b1, size_t keep_a, size_t keep_b) {
    const std::vector<uint32_t> a(a_.begin() + a0, a_.begin() + a1), b(b_.begin() + b0, b_.begin() + b1);
    dtl::Diff<uint32_t, std::vector<uint32_t>> diff(a, b);
    diff.compose();
    const auto &script = diff.getSes().getSequence();
    // The end of the last common line before the keep point.
    size_t cut = script.size(), i = a0, j = b0;
    if (keep_a < a1 || keep_b < b1) {
      size_t at = 0;
      for (size_t k = 0; k < script.size() && i < keep_a && j < keep_b; ++k) {
        const auto type = script[k].second.type;
        if (type != dtl::SES_ADD) ++i;
        if (type != dtl::SES_DELETE) ++j;
        if (type == dtl::SES_COMMON) at = k + 1;
      }
      if (at > 0) cut = at;
    }
    i = a0;
    j = b0;
    size_t start_a = a0, start_b = b0;
    for (size_t k = 0; k < cut; ++k) {
      switch (script[k].second.type) {
        case dtl::SES_COMMON:
          Add(start_a, i - start_a, start_b, j - start_b);
          start_a = ++i;
          start_b = ++j;
          break;
        case dtl::SES_DELETE: ++i; break;
        case dtl::SES_ADD: ++j; break;
      }
    }
    Add(start_a, i - start_a, start_b, j - start_b);
    return {i, j, static_cast<size_t>(diff.getEditDistance())};
  }

  std::span<const uint32_t> a_, b_;
  const DiffControl &control_;
  LineDiff &out_;
  int percent_ = -1;
  std::vector<uint32_t> count_a_, count_b_, at_b_;  // by line number, zero between uses
};

}  // namespace

LineDiff DiffIds(std::span<const uint32_t> a, std::span<const uint32_t> b, const DiffControl &control) {
  LineDiff out;
  Differ(a, b, control, out).Run(0, a.size(), 0, b.size(), 0);
  if (control.progress && !out.cancelled) control.progress(100);
  return out;
}

}  // namespace kalvort::compare

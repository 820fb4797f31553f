#include "compare/LineDiff.h"

#include <dtl/dtl.hpp>

#include <algorithm>

namespace kalvort::compare {
namespace {

// A run this small on both sides goes straight to the shortest-edit-script search.
constexpr size_t kSmallRun = 64;
// Anchors are looked for again inside the runs between anchors, this many levels deep.
constexpr int kMaxDepth = 8;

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

  // The shortest edit script of the two runs.
  void Search(size_t a0, size_t a1, size_t b0, size_t b1) {
    const std::vector<uint32_t> a(a_.begin() + a0, a_.begin() + a1), b(b_.begin() + b0, b_.begin() + b1);
    dtl::Diff<uint32_t, std::vector<uint32_t>> diff(a, b);
    diff.compose();
    size_t i = a0, j = b0, start_a = a0, start_b = b0;
    for (const auto &[line, info] : diff.getSes().getSequence()) {
      (void)line;
      switch (info.type) {
        case dtl::SES_COMMON:
          Add(start_a, i - start_a, start_b, j - start_b);
          start_a = ++i;
          start_b = ++j;
          break;
        case dtl::SES_DELETE: ++i; break;
        case dtl::SES_ADD: ++j; break;
      }
    }
    Add(start_a, a1 - start_a, start_b, b1 - start_b);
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

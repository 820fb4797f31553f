#include "compare/Unified.h"

#include <algorithm>

namespace kalvort::compare {
namespace {

// "start,count" of a hunk side; a side without lines names the line before the place.
std::string Range(size_t begin, size_t count) {
  if (count == 1) return std::to_string(begin + 1);
  return std::to_string(count == 0 ? begin : begin + 1) + "," + std::to_string(count);
}

void AddLine(std::string &out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::vector<std::string_view> SplitKeepingEnds(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string UnifiedHunks(std::span<const std::string_view> a, std::span<const std::string_view> b,
                         const LineDiff &diff, size_t context) {
  std::string out;
  const std::vector<Change> &changes = diff.changes;
  // The next change that is no ignorable one, from `k` on.
  const auto real = [&changes](size_t k) {
    while (k < changes.size() && changes[k].ignorable) ++k;
    return k;
  };
  for (size_t first = real(0); first < changes.size();) {
    // The changes of one hunk: the next real one starts within twice the context of the last
    // one's end. Ignorable changes (blank lines, white space ignored) between them are shown as
    // changes; those before the first and after the last are not shown.
    size_t last = first;
    for (size_t next = real(last + 1);
         next < changes.size() && changes[next].a_begin - (changes[last].a_begin + changes[last].a_count) <= 2 * context;
         next = real(last + 1))
      last = next;
    // Context lines are A's; where ignorable changes left the two sides of unequal length around
    // a hunk, the context stays within both.
    const size_t lead = std::min({context, changes[first].a_begin, changes[first].b_begin});
    const size_t a_begin = changes[first].a_begin - lead, b_begin = changes[first].b_begin - lead;
    const size_t a_last_end = changes[last].a_begin + changes[last].a_count;
    const size_t b_last_end = changes[last].b_begin + changes[last].b_count;
    const size_t tail = std::min({context, a.size() - a_last_end, b.size() - b_last_end});
    const size_t a_end = a_last_end + tail, b_end = b_last_end + tail;
    out += "@@ -" + Range(a_begin, a_end - a_begin) + " +" + Range(b_begin, b_end - b_begin) + " @@\n";
    size_t i = a_begin;
    for (size_t k = first; k <= last; ++k) {
      const Change &c = changes[k];
      for (; i < c.a_begin; ++i) AddLine(out, ' ', a[i]);
      for (size_t n = 0; n < c.a_count; ++n) AddLine(out, '-', a[c.a_begin + n]);
      for (size_t n = 0; n < c.b_count; ++n) AddLine(out, '+', b[c.b_begin + n]);
      i = c.a_begin + c.a_count;
    }
    for (; i < a_end; ++i) AddLine(out, ' ', a[i]);
    first = real(last + 1);
  }
  return out;
}

std::string UnifiedDiff(std::string_view a_name, std::span<const std::string_view> a, std::string_view b_name,
                        std::span<const std::string_view> b, const LineDiff &diff, size_t context) {
  if (std::all_of(diff.changes.begin(), diff.changes.end(), [](const Change &c) { return c.ignorable; })) return {};
  std::string out = "--- ";
  out += a_name;
  out += "\n+++ ";
  out += b_name;
  out += '\n';
  return out + UnifiedHunks(a, b, diff, context);
}

}  // namespace kalvort::compare

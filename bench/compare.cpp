// The diff of two long programs: two 1,000,000-line texts (LINES on the command line) that differ
// in 1 % of their lines (replaced, inserted and removed lines), compared
//   (a) as kalvort-cli diff compares files: lines as bytes with their line ends;
//   (b) as the comparison window will: the editor's lines (UTF-16), changed words included;
// for numbered blocks ("N1234 G1 X12.345 Z-4.5", nearly every line unique) and for the lathe table
// of bench_big_program ("X1234Z3", every line repeated a hundred times, no unique line to anchor on).
// Each case runs in a process of its own, RUNS times (default 3), and the median run is printed:
// its wall time, the peak memory it added beyond the two texts (the kernel's high-water mark,
// reset before the diff) against the size of the two texts, and the edit length found; beside it
// the yardstick measured in the same run, the least any line diff does: numbering every line of
// both texts by its characters, and the diff's time against it.
// Goals: at most 1 s, at most 10 times the two texts' bytes.
// Usage: bench_compare [LINES] [--runs RUNS] [--whole]
//   --whole: also the library's shortest-edit-script search on the whole texts, without the
//   common-part, anchor and window cuts (how the diff started, before measuring).

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dtl/dtl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compare/LineDiff.h"
#include "compare/Unified.h"

using namespace kalvort::compare;

namespace {

struct Texts {
  std::string a, b;
};

// A and B: B is A with 1 % of its lines changed (8 in 10 replaced by a variant, 1 in 10 removed,
// 1 in 10 with a new line before it).
Texts Make(size_t lines, bool numbered) {
  std::mt19937 random(2026);
  auto line = [&](size_t i) {
    char text[64];
    if (numbered)
      std::snprintf(text, sizeof text, "N%zu G1 X%.3f Z%.1f\r\n", i, static_cast<double>(i % 997) / 7, -(static_cast<double>(i % 31) / 2));
    else
      std::snprintf(text, sizeof text, "X%zuZ%zu\r\n", i % 10000, i % 8);
    return std::string(text);
  };
  Texts t;
  for (size_t i = 0; i < lines; ++i) {
    const std::string l = line(i);
    t.a += l;
    if (random() % 100 != 0) {
      t.b += l;
      continue;
    }
    switch (random() % 10) {
      case 0: break;  // removed
      case 1: t.b += "M01\r\n" + l; break;
      default: t.b += "G0" + std::to_string(random() % 4) + " X" + std::to_string(random() % 1000) + "\r\n"; break;
    }
  }
  return t;
}

long KilobytesOf(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field) {
      status >> value;
      return value;
    }
    std::getline(status, key);
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

size_t EditLength(const LineDiff &diff) {
  size_t n = 0;
  for (const Change &c : diff.changes) n += c.a_count + c.b_count;
  return n;
}

struct Figures {
  double seconds = 0;
  double added = 0;  // bytes
  size_t length = 0;
};

int runs = 3;

// Runs `work` in a child process after `prepare`, `runs` times; prints the median run: its time,
// the memory it added and the edit length, and the time against `yardstick` when given.
// Returns the median time.
double Measure(const char *name, const Texts &texts, const std::function<void()> &prepare,
               const std::function<size_t()> &work, const char *goals, double yardstick = 0) {
  std::vector<Figures> all;
  for (int run = 0; run < runs; ++run) {
    std::fflush(stdout);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      prepare();
      malloc_trim(0);  // what preparing freed must not be counted as room the diff reuses
      ResetPeak();
      const long before = KilobytesOf("VmRSS:");
      const auto start = std::chrono::steady_clock::now();
      Figures f;
      f.length = work();
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      f.added = static_cast<double>(KilobytesOf("VmHWM:") - before) * 1024;
      if (write(pipe_ends[1], &f, sizeof f) != sizeof f) std::_Exit(1);
      std::_Exit(0);
    }
    close(pipe_ends[1]);
    Figures f;
    const bool got = read(pipe_ends[0], &f, sizeof f) == sizeof f;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got) {
      std::printf("  %s: FAILED\n", name);
      std::exit(1);
    }
    all.push_back(f);
  }
  std::sort(all.begin(), all.end(), [](const Figures &x, const Figures &y) { return x.seconds < y.seconds; });
  const Figures &m = all[all.size() / 2];
  const double text_bytes = static_cast<double>(texts.a.size() + texts.b.size());
  std::printf("  %-46s %7.3f s", name, m.seconds);
  if (yardstick > 0) std::printf(" = %5.2f x the yardstick", m.seconds / yardstick);
  std::printf("  %7.1f MB = %5.2f x the texts  edit length %zu%s\n", m.added / 1e6, m.added / text_bytes, m.length, goals);
  return m.seconds;
}

void Case(const char *title, const Texts &t, bool whole) {
  std::printf("%s: A %zu bytes, B %zu bytes\n", title, t.a.size(), t.b.size());
  std::vector<std::string_view> al, bl;
  std::vector<std::u16string> au, bu;
  auto bytes = [&] {
    al = SplitKeepingEnds(t.a);
    bl = SplitKeepingEnds(t.b);
  };
  auto editor = [&] {
    for (const auto *text : {&t.a, &t.b}) {
      auto &lines = text == &t.a ? au : bu;
      for (const std::string_view l : SplitKeepingEnds(*text)) lines.emplace_back(l.begin(), l.end() - 2);
    }
  };
  const double numbering_bytes = Measure("yardstick: number every line (bytes)", t, bytes, [&] {
    LineNumbering<char> numbering;
    return numbering.Numbers(al).size() + numbering.Numbers(bl).size() - al.size() - bl.size();
  }, "");
  Measure("(a) diff, lines as bytes, unified output", t, bytes, [&] {
    const LineDiff diff = DiffLines<char>(al, bl);
    const std::string unified = UnifiedDiff("a", al, "b", bl, diff, 3);
    return EditLength(diff) + (unified.empty() ? 1 : 0);
  }, "  goals 1 s, 10 x", numbering_bytes);
  const double numbering_editor = Measure("yardstick: number every line (editor's lines)", t, editor, [&] {
    LineNumbering<char16_t> numbering;
    return numbering.Numbers(au).size() + numbering.Numbers(bu).size() - au.size() - bu.size();
  }, "");
  Measure("(b) diff, editor's lines, changed words", t, editor, [&] {
    DiffControl control;
    control.words = true;
    return EditLength(DiffLines<char16_t>(au, bu, control));
  }, "  goals 1 s, 10 x", numbering_editor);
  if (whole) {
    Measure("library search on the whole texts (before)", t, bytes, [&] {
      LineNumbering<char> numbering;
      const std::vector<uint32_t> a = numbering.Numbers(al), b = numbering.Numbers(bl);
      dtl::Diff<uint32_t, std::vector<uint32_t>> diff(a, b);
      diff.compose();
      return static_cast<size_t>(diff.getEditDistance());
    }, "", numbering_bytes);
  }
}

}  // namespace

int main(int argc, char **argv) {
  size_t lines = 1000000;
  bool whole = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--whole") == 0)
      whole = true;
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      lines = std::strtoul(argv[i], nullptr, 10);
  }
  Case("numbered blocks", Make(lines, true), whole);
  Case("lathe table, no unique line", Make(lines, false), whole);
  return 0;
}

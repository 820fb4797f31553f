// Throughput of the toolpath reader (goal: at least 50 MB/s of program text, a character
// counted as a byte) on
//  (a) the largest program text in the tests (the problem lines of ToolpathTest) and the mill
//      program of kalvort-cli toolpath's test, each read again and again until a round lasts long
//      enough to time;
//  (b) a generated 1,000,000-line finishing pass of a mill: small G1 steps in X and Z along rows
//      in Y, G2/G3 arcs with I J and with R, comments, N numbers and F words.
// Each is read as one text and as the editor's lines. The yardstick, timed in the same run, is a
// plain pass over the same text that only finds its line ends. Beside it, for reference, the time
// to fill a new list of as many moves in plain pages: on a long program writing the result into
// new memory can cost more than reading the text. Times are the thread's CPU time,
// the median of ROUNDS rounds, so that other work on a busy machine disturbs them little.
// Usage: bench_toolpath [ROUNDS]   (default 5)

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "MillProgram.h"
#include "toolpath/Toolpath.h"

using namespace kalvort::toolpath;

namespace {

constexpr double kGoalMBps = 50;
// A round of a small program reads it until this much CPU time has gone.
constexpr double kRoundSeconds = 0.05;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds per call of `work`: the median over `rounds` rounds, each calling it in batches that
// last about a millisecond (so that reading the clock costs little beside a small program) until
// kRoundSeconds have gone.
double TimePerCall(int rounds, const std::function<void()> &work) {
  double first = ThreadSeconds();
  work();
  first = ThreadSeconds() - first;
  const long batch = std::max(1L, static_cast<long>(1e-3 / std::max(first, 1e-9)));
  std::vector<double> perCall;
  for (int r = 0; r < rounds; ++r) {
    const double start = ThreadSeconds();
    long calls = 0;
    double elapsed = 0;
    do {
      for (long i = 0; i < batch; ++i) work();
      calls += batch;
      elapsed = ThreadSeconds() - start;
    } while (elapsed < kRoundSeconds);
    perCall.push_back(elapsed / static_cast<double>(calls));
  }
  return Median(perCall);
}

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

struct Program {
  std::string name;
  std::u16string text;  // lines ended by "\n"
  std::vector<std::u16string> lines;
};

Program FromLines(std::string name, const std::vector<std::string> &lines) {
  Program p{std::move(name), {}, {}};
  p.lines.reserve(lines.size());
  for (const std::string &line : lines) {
    p.lines.push_back(Widen(line));
    p.text += p.lines.back();
    p.text += u'\n';
  }
  return p;
}

// tests/toolpath/ToolpathTest.cpp, ProblemsAreReportedWithTheirLine: the largest program text in
// the tests.
Program LargestTestProgram() {
  return FromLines("ToolpathTest problem lines (largest in the tests)",
                   {"G41 G1 X10", "G76 X5 Z-3", "#1=5", "G1 X[#1]", "IF [#1 GT 2] GOTO 10", "G1 XX5",
                    "G2 X20 Y10 I0 J20", "G2 X40 Y10 R5", "G3 X50", "G2 X50 R5", "G54 G0 X0", "G4 P1 M3 S500 T1"});
}

// tests/cli/ToolpathCliTest.cpp, JsonHoldsMovesProblemsBoundsAndLengths.
Program CliTestProgram() {
  return FromLines("ToolpathCliTest mill.nc", {"%", "G0 X10 Y0", "G3 X-10 Y0 R10", "G1 X-10 Y-5", "G76 X1"});
}

Program GeneratedMillProgram(size_t lineCount) {
  const std::vector<std::string> lines = kalvort::bench::MillFinishingPass(lineCount);
  return FromLines("generated mill finishing pass, " + std::to_string(lines.size()) + " lines", lines);
}

// The yardstick: a pass that only finds the text's line ends.
size_t CountLineEnds(std::u16string_view text) {
  size_t ends = 0;
  for (const char16_t c : text) ends += c == u'\n' || c == u'\r' || c == u'\u2029';
  return ends;
}

// What handing the moves back costs when nothing is done about it: a new list of as many, filled.
size_t FillMoveList(size_t count) {
  std::vector<Move> moves;
  moves.reserve(count);
  for (size_t i = 0; i < count; ++i) moves.push_back(Move{static_cast<int>(i), MoveKind::Feed, {}, {}, {}, Plane::XY});
  return moves.size();
}

bool SameMoves(const Path &a, const Path &b) {
  if (a.moves.size() != b.moves.size() || a.problems.size() != b.problems.size()) return false;
  for (size_t i = 0; i < a.moves.size(); ++i)
    if (a.moves[i].line != b.moves[i].line || a.moves[i].to.x != b.moves[i].to.x ||
        a.moves[i].to.y != b.moves[i].to.y || a.moves[i].to.z != b.moves[i].to.z)
      return false;
  return true;
}

bool Measure(const Program &p, int rounds) {
  const Options options;
  const Path fromText = Interpret(p.text, options), fromLines = Interpret(p.lines, options);
  if (!SameMoves(fromText, fromLines)) {
    std::printf("%s: the text and its lines read differently\n", p.name.c_str());
    return false;
  }
  volatile size_t sink = 0;
  const double yardstick = TimePerCall(rounds, [&] { sink = sink + CountLineEnds(p.text); });
  const double moveList = TimePerCall(rounds, [&] { sink = sink + FillMoveList(fromText.moves.size()); });
  const double text = TimePerCall(rounds, [&] { sink = sink + Interpret(p.text, options).moves.size(); });
  const double lines = TimePerCall(rounds, [&] { sink = sink + Interpret(p.lines, options).moves.size(); });
  const double chars = static_cast<double>(p.text.size());
  std::printf("%s: %zu characters, %zu lines, %zu moves, %zu problems\n", p.name.c_str(), p.text.size(),
              p.lines.size(), fromText.moves.size(), fromText.problems.size());
  auto row = [&](const char *what, double seconds) {
    std::printf("  %-12s %12.1f us %9.1f MB/s %12.0f moves/s  x%.1f the yardstick  %s\n", what, seconds * 1e6,
                chars / 1e6 / seconds, static_cast<double>(fromText.moves.size()) / seconds, seconds / yardstick,
                chars / 1e6 / seconds >= kGoalMBps ? "goal met" : "GOAL MISSED");
  };
  std::printf("  %-12s %12.1f us %9.1f MB/s\n", "line ends", yardstick * 1e6, chars / 1e6 / yardstick);
  std::printf("  %-12s %12.1f us   (a new list of %zu moves filled, plain pages)\n", "move list",
              moveList * 1e6, fromText.moves.size());
  row("text", text);
  row("lines", lines);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("toolpath reader, thread CPU time, median of %d rounds; goal at least %.0f MB/s\n", rounds, kGoalMBps);
  bool ok = Measure(LargestTestProgram(), rounds);
  ok = Measure(CliTestProgram(), rounds) && ok;
  ok = Measure(GeneratedMillProgram(1000000), rounds) && ok;
  return ok ? 0 : 1;
}

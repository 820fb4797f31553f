#pragma once
// A generated part program for the toolpath benchmarks: a mill's finishing pass of any length, as
// a post-processor writes it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kalvort::bench {

// A coordinate as post-processors write it: three decimals at most, trailing zeros dropped, the
// point kept on whole numbers ("12.5", "-0.512", "10.").
inline std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s == "-0.") s = "0.";
  return s;
}

// A finishing pass over a wavy surface, row by row in Y: G1 steps of 0.2 mm in X with the
// height following the surface, every 37th step a half circle of radius 0.2 up or down (G3 by
// I J, G2 by R), a comment and a retract between rows.
inline std::vector<std::string> MillFinishingPass(size_t lineCount) {
  std::vector<std::string> lines = {"%",           "(FINISHING PASS - BALL NOSE D6 - STEP 0.05)",
                                    "N10 G21 G90 G17 G94", "N20 T1 M6", "N30 S12000 M3", "N40 G0 X0. Y0. Z5."};
  lines.reserve(lineCount);
  int n = 40;
  auto add = [&](const std::string &text) { lines.push_back("N" + std::to_string(n += 10) + " " + text); };
  auto surface = [](double x, double y) { return -0.5 - 0.3 * std::sin(x / 7) * std::cos(y / 5); };
  for (int row = 0; lines.size() + 6 < lineCount; ++row) {
    const double y = row * 0.05;
    lines.push_back("(ROW " + std::to_string(row + 1) + ")");
    add("G0 X0. Y" + Number(y) + " Z5.");
    add("G1 Z" + Number(surface(0, y)) + " F300");
    double x = 0;
    for (int step = 1; x < 80 && lines.size() + 2 < lineCount; ++step) {
      if (step % 37 == 0) {
        const bool byCenter = step % 74 == 0;
        add(std::string(byCenter ? "G3" : "G2") + " X" + Number(x + 0.4) + " Y" + Number(y) +
            (byCenter ? " I0.2 J0." : " R0.2"));
        x += 0.4;
        add("G1 X" + Number(x + 0.2) + " Z" + Number(surface(x + 0.2, y)) + " F800");
      } else {
        add("X" + Number(x + 0.2) + " Z" + Number(surface(x + 0.2, y)));
      }
      x += 0.2;
    }
    add("G0 Z5.");
  }
  lines.resize(std::min(lines.size(), lineCount - 1));
  lines.push_back("M30");
  return lines;
}

}  // namespace kalvort::bench

#include "toolpath/Toolpath.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kalvort::toolpath {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInch = 25.4;
// Two places closer than this are one.
constexpr double kSamePlace = 1e-9;
// Coordinates beyond this many millimetres from zero (or not numbers at all: "X1e400" reads as
// infinity) are no machine's: such a block is a problem and not drawn, so nothing downstream
// (bounds, lengths, the grid of the drawing, the JSON and SVG) ever meets a huge or infinite value.
constexpr double kFarthest = 1e6;
// A problem's text keeps at most this many bytes of the block: a line of megabytes that does not
// read would otherwise be copied whole into the problem and shown whole in a list.
constexpr size_t kMostProblemText = 200;

// Asks the system to back a big block with large (2 MB) pages where it can, over the whole large
// pages the block covers. A million moves take 88 MB: written into new 4 KB pages they cost a page
// fault each, which on some machines is most of the time spent reading a long program. Only
// advice: nothing fails without it.
void AdviseLargePages(const void *data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (bytes < 4 * kLargePage) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data, (void)bytes;
#endif
}

// An ASCII character in upper case; '?' for any other, which no word accepts. Only 'a'-'z' change,
// whatever the locale.
char UpperAscii(char16_t c) {
  if (c >= 0x80) return '?';
  if (c >= u'a' && c <= u'z') return static_cast<char>(c - (u'a' - u'A'));
  return static_cast<char>(c);
}

// Writes into `out` the block's text with comments, spaces and one leading "/" taken out, letters
// in upper case; false for a block that is not a program block ("%").
bool CleanBlock(std::u16string_view block, std::string &out) {
  out.clear();
  bool in_comment = false;
  for (const char16_t c : block) {
    if (in_comment) {
      if (c == u')') in_comment = false;
      continue;
    }
    if (c == u'(') {
      in_comment = true;
      continue;
    }
    if (c == u';') break;
    if (c == u' ' || c == u'\t') continue;
    out += UpperAscii(c);
  }
  if (!out.empty() && out.front() == '/') out.erase(0, 1);
  return out.empty() || out.front() != '%';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool WithinReach(double value) { return std::abs(value) <= kFarthest; }  // false for NaN too

// `text` (UTF-8) cut to at most kMostProblemText bytes, never within a character, with "…" after it.
std::string Shortened(std::string text) {
  if (text.size() <= kMostProblemText) return text;
  size_t cut = kMostProblemText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "…";
}

// A number of the form [+-]digits[.digits] (at least one digit) read as strtod reads it in the C
// locale: the nearest double, -0 kept.
double ParseNumber(std::string_view text) {
  const char *first = text.data(), *last = text.data() + text.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double value = 0;
  if (std::from_chars(first, last, value).ec == std::errc()) return value;
  // Out of a double's range: strtod's infinity or underflowed value, as before.
  return std::strtod(std::string(text).c_str(), nullptr);
}

struct Word {
  char letter;
  double value;
  std::string_view text;  // the letter and the number as the cleaned block holds them ("G76")
};

// The block as words (a letter and a decimal number) into `words`; false when it is not one.
bool SplitWords(std::string_view s, std::vector<Word> &words) {
  words.clear();
  size_t i = 0;
  while (i < s.size()) {
    const char letter = s[i];
    if (letter < 'A' || letter > 'Z') return false;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t digits_from = j;
    bool digits = false, point = false;
    while (j < s.size() && (IsDigit(s[j]) || (s[j] == '.' && !point))) {
      if (s[j] == '.') point = true;
      else digits = true;
      ++j;
    }
    if (!digits || j == digits_from) return false;
    words.push_back({letter, ParseNumber(s.substr(i + 1, j - i - 1)), s.substr(i, j - i)});
    i = j;
  }
  return true;
}

// No block holding these splits into words ('#', '[' and the keywords all break a word), so the
// check is needed only for blocks that do not.
bool HasExpression(std::string_view s) {
  return s.find('#') != std::string_view::npos || s.find('[') != std::string_view::npos ||
         s.find("WHILE") != std::string_view::npos || s.find("IF") != std::string_view::npos ||
         s.find("GOTO") != std::string_view::npos;
}

// A G word's code: its value when a whole number of reasonable size, else -1 (no known code).
int GCode(double g) { return g == std::floor(g) && std::abs(g) < 1e9 ? static_cast<int>(g) : -1; }

// The plane's two axes and its normal as indices into a point (x 0, y 1, z 2).
struct Axes {
  int a, b, n;
};
Axes AxesOf(Plane plane) {
  switch (plane) {
    case Plane::XY: return {0, 1, 2};
    case Plane::ZX: return {2, 0, 1};
    case Plane::YZ: return {1, 2, 0};
  }
  return {0, 1, 2};
}

double &At(Point &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
double At(const Point &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

bool SamePoint(const Point &p, const Point &q) {
  return std::abs(p.x - q.x) < kSamePlace && std::abs(p.y - q.y) < kSamePlace && std::abs(p.z - q.z) < kSamePlace;
}

bool SameInPlane(const Point &p, const Point &q, const Axes &axes) {
  return std::abs(At(p, axes.a) - At(q, axes.a)) < kSamePlace && std::abs(At(p, axes.b) - At(q, axes.b)) < kSamePlace;
}

class Reader {
 public:
  // A block makes one move at most, so room for `line_count` moves spares a long program's list
  // its growing (the copies and the fresh memory each time); pages never written cost nothing.
  Reader(const Options &options, size_t line_count)
      : diameter_(options.diameter_mode), plane_(options.diameter_mode ? Plane::ZX : Plane::XY) {
    path_.moves.reserve(line_count);
    AdviseLargePages(path_.moves.data(), path_.moves.capacity() * sizeof(Move));
  }

  void Block(int line, std::u16string_view text) {
    if (!CleanBlock(text, clean_) || clean_.empty()) return;
    if (!SplitWords(clean_, words_)) {
      if (HasExpression(clean_)) return Report(line, "параметры и выражения не разбираются");
      return Report(line, "кадр не разобран: " + clean_);
    }
    Words(line, words_);
  }

  Path Take() { return std::move(path_); }

 private:
  void Report(int line, std::string text) { path_.problems.push_back({line, Shortened(std::move(text))}); }

  void Words(int line, const std::vector<Word> &words) {
    bool skip_motion = false;
    std::optional<double> given[3], offset[3], radius;
    for (const Word &w : words) {
      if (w.letter != 'G') continue;
      const int code = GCode(w.value);
      switch (code) {
        case 0: case 1: case 2: case 3: motion_ = code; break;
        case 17: plane_ = Plane::XY; break;
        case 18: plane_ = Plane::ZX; break;
        case 19: plane_ = Plane::YZ; break;
        case 20: scale_ = kInch; break;
        case 21: scale_ = 1; break;
        case 90: absolute_ = true; break;
        case 91: absolute_ = false; break;
        case 4: case 40: case 49: case 61: case 64: case 80:
        case 94: case 95: case 96: case 97: case 98: case 99: break;
        case 41: case 42: case 43: case 44:
        case 54: case 55: case 56: case 57: case 58: case 59: Report(line, std::string(w.text)); break;
        default:
          Report(line, std::string(w.text));
          skip_motion = true;
      }
    }
    for (const Word &w : words) {
      const double v = w.value * scale_;
      if (std::string_view("XYZIJKR").find(w.letter) != std::string_view::npos && !WithinReach(v)) {
        Report(line, "число вне пределов ±1000000 мм: " + std::string(w.text));
        return;
      }
      switch (w.letter) {
        case 'X': given[0] = diameter_ ? v / 2 : v; break;
        case 'Y': given[1] = v; break;
        case 'Z': given[2] = v; break;
        case 'I': offset[0] = v; break;
        case 'J': offset[1] = v; break;
        case 'K': offset[2] = v; break;
        case 'R': radius = v; break;
        default: break;
      }
    }
    if (skip_motion) return;
    const bool axis_given = given[0] || given[1] || given[2];
    const bool offset_given = offset[0] || offset[1] || offset[2];
    const bool arc = motion_ == 2 || motion_ == 3;
    if (!axis_given && !(arc && offset_given)) return;
    Point to = position_;
    for (int axis = 0; axis < 3; ++axis)
      if (given[axis]) At(to, axis) = absolute_ ? *given[axis] : At(position_, axis) + *given[axis];
    // Incremental steps may add up past the limit: the tool stays where it was.
    if (!WithinReach(to.x) || !WithinReach(to.y) || !WithinReach(to.z))
      return Report(line, "конечная точка вне пределов ±1000000 мм");
    if (arc)
      Arc(line, to, offset, radius);
    else if (!SamePoint(to, position_))
      Add(line, motion_ == 0 ? MoveKind::Rapid : MoveKind::Feed, to);
    position_ = to;
  }

  // A move from where the tool stands to `to`.
  Move &Add(int line, MoveKind kind, const Point &to) {
    Move m;
    m.line = line;
    m.kind = kind;
    m.from = position_;
    m.to = to;
    m.plane = plane_;
    path_.moves.push_back(m);
    return path_.moves.back();
  }

  void Arc(int line, const Point &to, const std::optional<double> (&offset)[3], std::optional<double> radius) {
    const Axes axes = AxesOf(plane_);
    const bool clockwise = motion_ == 2;
    const double sa = At(position_, axes.a), sb = At(position_, axes.b);
    const double ea = At(to, axes.a), eb = At(to, axes.b);
    double ca, cb;
    if (radius) {
      const double da = ea - sa, db = eb - sb, chord = std::hypot(da, db);
      if (chord < kSamePlace) return Report(line, "дуга R: конец совпадает с началом");
      const double r = std::abs(*radius);
      if (r < chord / 2 - 1e-9) {
        Report(line, "дуга: радиус меньше половины хорды");
        Add(line, MoveKind::Feed, to);
        return;
      }
      const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
      // The centre left of the chord (seen along it) makes a counter-clockwise arc of at most 180°.
      const double ua = -db / chord, ub = da / chord;
      const bool left = clockwise == (*radius < 0);
      ca = (sa + ea) / 2 + (left ? h : -h) * ua;
      cb = (sb + eb) / 2 + (left ? h : -h) * ub;
    } else if (offset[axes.a] || offset[axes.b]) {
      ca = sa + offset[axes.a].value_or(0);
      cb = sb + offset[axes.b].value_or(0);
      const double r0 = std::hypot(sa - ca, sb - cb), r1 = std::hypot(ea - ca, eb - cb);
      if (std::abs(r0 - r1) > std::max(0.01, 0.001 * r0)) {
        Report(line, "дуга: радиусы начала и конца различаются");
        Add(line, MoveKind::Feed, to);
        return;
      }
    } else {
      Report(line, "дуга без R и I, J, K");
      if (!SamePoint(position_, to)) Add(line, MoveKind::Feed, to);
      return;
    }
    Move &m = Add(line, clockwise ? MoveKind::Clockwise : MoveKind::CounterClockwise, to);
    m.center = position_;
    At(m.center, axes.a) = ca;
    At(m.center, axes.b) = cb;
  }

  bool diameter_;
  Plane plane_;
  Point position_;
  int motion_ = 0;
  bool absolute_ = true;
  double scale_ = 1;
  Path path_;
  // One block's cleaned text and its words, kept to reuse their storage from block to block.
  std::string clean_;
  std::vector<Word> words_;
};

// The angle of `p` around `c` in the plane.
double AngleAround(const Point &p, const Point &c, const Axes &axes) {
  return std::atan2(At(p, axes.b) - At(c, axes.b), At(p, axes.a) - At(c, axes.a));
}


// Reads `line_count` lines as `next_line` gives them (false at the end), joining continued blocks.
template <class NextLine>
Path InterpretLines(NextLine next_line, size_t line_count, const Options &options) {
  Reader reader(options, line_count);
  std::u16string block;
  int block_line = 0;
  std::u16string_view line;
  for (int number = 1; next_line(line); ++number) {
    if (block.empty()) block_line = number;
    const size_t last = line.find_last_not_of(u" \t");
    // A line ending in "*" goes on on the next line.
    if (last != std::u16string_view::npos && line[last] == u'*') {
      block.append(line.substr(0, last));
      block += u' ';
      continue;
    }
    if (block.empty()) {
      reader.Block(block_line, line);
      continue;
    }
    block += line;
    reader.Block(block_line, block);
    block.clear();
  }
  if (!block.empty()) reader.Block(block_line, block);
  return reader.Take();
}

bool IsLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029'; }

// The number of lines the text reads as, at most: "\r\n" counts twice here.
size_t LineCount(std::u16string_view text) {
  size_t ends = 0;
  for (const char16_t c : text) ends += IsLineEnd(c);
  return ends + 1;
}

}  // namespace

Path Interpret(const std::vector<std::u16string> &lines, const Options &options) {
  size_t next = 0;
  return InterpretLines(
      [&](std::u16string_view &line) {
        if (next == lines.size()) return false;
        line = lines[next++];
        return true;
      },
      lines.size(), options);
}

Path Interpret(std::u16string_view text, const Options &options) {
  size_t position = 0;
  bool done = false;
  return InterpretLines(
      [&](std::u16string_view &line) {
        if (done) return false;
        size_t end = position;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        line = text.substr(position, end - position);
        if (end == text.size()) {
          done = true;
        } else {
          position = end + 1;
          if (text[end] == u'\r' && position < text.size() && text[position] == u'\n') ++position;
        }
        return true;
      },
      LineCount(text), options);
}

double ArcSweep(const Move &arc) {
  const Axes axes = AxesOf(arc.plane);
  if (SameInPlane(arc.from, arc.to, axes)) return 2 * kPi;
  const double a0 = AngleAround(arc.from, arc.center, axes), a1 = AngleAround(arc.to, arc.center, axes);
  double sweep = arc.kind == MoveKind::CounterClockwise ? a1 - a0 : a0 - a1;
  while (sweep <= 0) sweep += 2 * kPi;
  while (sweep > 2 * kPi) sweep -= 2 * kPi;
  return sweep;
}

double ArcRadius(const Move &arc) {
  const Axes axes = AxesOf(arc.plane);
  return std::hypot(At(arc.from, axes.a) - At(arc.center, axes.a), At(arc.from, axes.b) - At(arc.center, axes.b));
}

ArcWalk::ArcWalk(const Move &arc) {
  const Axes axes = AxesOf(arc.plane);
  a_ = axes.a;
  b_ = axes.b;
  n_ = axes.n;
  center_a_ = At(arc.center, a_);
  center_b_ = At(arc.center, b_);
  radius_ = ArcRadius(arc);
  start_angle_ = AngleAround(arc.from, arc.center, axes);
  sweep_ = ArcSweep(arc);
  turn_ = arc.kind == MoveKind::CounterClockwise ? sweep_ : -sweep_;
  start_n_ = At(arc.from, n_);
  rise_n_ = At(arc.to, n_) - start_n_;
}

Point ArcWalk::at(double fraction) const {
  const double angle = start_angle_ + turn_ * fraction;
  Point p;
  At(p, a_) = center_a_ + radius_ * std::cos(angle);
  At(p, b_) = center_b_ + radius_ * std::sin(angle);
  At(p, n_) = start_n_ + rise_n_ * fraction;
  return p;
}

Point ArcPoint(const Move &arc, double fraction) { return ArcWalk(arc).at(fraction); }

Bounds PathBounds(const Path &path) {
  Bounds b;
  if (path.moves.empty()) return b;
  b.min = b.max = path.moves.front().from;
  auto take = [&b](const Point &p) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  };
  for (const Move &m : path.moves) {
    take(m.from);
    take(m.to);
    if (!m.isArc()) continue;
    // The arc's points at 0°, 90°, 180° and 270° that lie within its sweep.
    const Axes axes = AxesOf(m.plane);
    const double r = ArcRadius(m);
    const double start = AngleAround(m.from, m.center, axes), sweep = ArcSweep(m);
    for (int q = 0; q < 4; ++q) {
      const double angle = q * kPi / 2;
      double along = m.kind == MoveKind::CounterClockwise ? angle - start : start - angle;
      while (along < 0) along += 2 * kPi;
      while (along >= 2 * kPi) along -= 2 * kPi;
      if (along > sweep) continue;
      Point p = m.from;
      At(p, axes.a) = At(m.center, axes.a) + r * std::cos(angle);
      At(p, axes.b) = At(m.center, axes.b) + r * std::sin(angle);
      // Along the normal the helix stands part of the way between its ends.
      At(p, axes.n) = At(m.from, axes.n) + (At(m.to, axes.n) - At(m.from, axes.n)) * along / sweep;
      take(p);
    }
  }
  return b;
}

Lengths PathLengths(const Path &path) {
  Lengths l;
  for (const Move &m : path.moves) {
    double length;
    if (m.isArc()) {
      const Axes axes = AxesOf(m.plane);
      length = std::hypot(ArcRadius(m) * ArcSweep(m), At(m.to, axes.n) - At(m.from, axes.n));
    } else {
      length = std::sqrt((m.to.x - m.from.x) * (m.to.x - m.from.x) + (m.to.y - m.from.y) * (m.to.y - m.from.y) +
                         (m.to.z - m.from.z) * (m.to.z - m.from.z));
    }
    (m.kind == MoveKind::Rapid ? l.rapid : l.feed) += length;
  }
  return l;
}

}  // namespace kalvort::toolpath

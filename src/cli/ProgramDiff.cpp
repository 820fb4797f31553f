/*
 * Prints, for two catalogs, every program pair from PairPrograms whose state is not Same, and
 * returns true only when none was printed. A pair held by one side gets one line naming that side.
 * A pair held by both gets its heading, then nothing more if only the names differ. Otherwise it
 * gets a line saying the images differ when either content is not text or the texts match, or else
 * a unified diff of the two texts as UTF-8 lines with the given context.
 */
#include "cli/ProgramDiff.h"

#include <string_view>
#include <vector>

#include "base/CodePage.h"
#include "compare/LineDiff.h"
#include "compare/Unified.h"

namespace kalvort::cli {
namespace {

using compare::PairState;

// A's title comes first when A holds the program. B's title follows only if A lacks the program or
// the names differ, after " / программа " when both sides exist, so a pair with equal names shows
// one title.
std::string Heading(const compare::ProgramPair &pair, const TDevCatalog &a, const TDevCatalog &b) {
  std::string text = "слот каталога " + std::to_string(pair.cat_num) + ": программа ";
  if (pair.a_index >= 0) text += compare::ProgramTitle(a.Catalog(pair.a_index));
  if (pair.a_index >= 0 && pair.b_index >= 0 && pair.names_differ) text += " / программа ";
  if (pair.b_index >= 0 && (pair.a_index < 0 || pair.names_differ)) text += compare::ProgramTitle(b.Catalog(pair.b_index));
  return text;
}

// The lines in UTF-8, each ended by "\n".
std::vector<std::string> Utf8Lines(const ProgramText &text) {
  std::vector<std::string> lines;
  lines.reserve(text.size());
  for (const auto &line : text) lines.push_back(toUtf8(line) + "\n");
  return lines;
}

}  // namespace

bool PrintProjectDiff(std::ostream &out, const TDevCatalog &a, const std::string &a_name, const TDevCatalog &b,
                      const std::string &b_name, const compare::PairOptions &options, size_t context) {
  bool same = true;
  for (const compare::ProgramPair &pair : compare::PairPrograms(a, b, options)) {
    if (pair.state == PairState::Same) continue;
    same = false;
    const std::string heading = Heading(pair, a, b);
    if (pair.state == PairState::OnlyInA || pair.state == PairState::OnlyInB) {
      out << heading << ": только в " << (pair.state == PairState::OnlyInA ? a_name : b_name) << "\n";
      continue;
    }
    out << heading << "\n";
    if (!pair.contents_differ) continue;
    const TDevCatalogEntry ea = a.Catalog(pair.a_index), eb = b.Catalog(pair.b_index);
    auto content = options.by_written_image ? compare::WrittenContentOf : compare::ContentOf;
    const compare::ProgramContent ca = content(ea, options.a), cb = content(eb, options.b);
    if (!ca.isText() || !cb.isText() || *ca.text == *cb.text) {
      out << "образы различаются\n";
      continue;
    }
    const std::vector<std::string> al = Utf8Lines(*ca.text), bl = Utf8Lines(*cb.text);
    // The views point into al and bl, which stay alive in this scope until the diff has been
    // printed.
    const std::vector<std::string_view> av(al.begin(), al.end()), bv(bl.begin(), bl.end());
    compare::DiffControl control;
    control.ignore_space = options.ignore_space;
    const compare::LineDiff diff = compare::DiffLines<char>(av, bv, control);
    out << compare::UnifiedDiff(a_name + " " + compare::ProgramTitle(ea), av, b_name + " " + compare::ProgramTitle(eb), bv,
                                diff, context);
  }
  return same;
}

}  // namespace kalvort::cli

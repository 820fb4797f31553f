#pragma once
// The unified form of a diff, as the patch program reads it: "--- A", "+++ B", then hunks
// "@@ -start,count +start,count @@" of context (" "), removed ("-") and added ("+") lines.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/LineDiff.h"

namespace kalvort::compare {

// The lines of a file, each with its line end ("\n", "\r\n") as it stands, so that equal lines
// are equal bytes; the last line may have none. No lines for an empty text.
std::vector<std::string_view> SplitKeepingEnds(std::string_view text);

// The hunks of `diff` between A and B (lines with their ends, as SplitKeepingEnds gives them),
// `context` equal lines around each change; hunks whose context would touch are joined. A line
// without an end is followed by "\ No newline at end of file". Empty when there is no change. A hunk
// of ignorable changes only is left out; one beside a real change is shown as a change.
std::string UnifiedHunks(std::span<const std::string_view> a, std::span<const std::string_view> b,
                         const LineDiff &diff, size_t context);

// "--- A_NAME", "+++ B_NAME" and the hunks; empty when there is no change (or only ignorable ones).
std::string UnifiedDiff(std::string_view a_name, std::span<const std::string_view> a, std::string_view b_name,
                        std::span<const std::string_view> b, const LineDiff &diff, size_t context);

}  // namespace kalvort::compare

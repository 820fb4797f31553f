#pragma once
// What kalvort-cli diff and device … diff print for two projects: per program that differs a
// heading with its catalog slot, number and name and the unified diff of its texts, and a line
// per program only one side holds.

#include <cstddef>
#include <ostream>
#include <string>

#include "compare/ProjectCompare.h"
#include "device/DevCatalog.h"

namespace kalvort::cli {

// Prints the differences of A and B paired as `options` says; returns true when they are the same.
bool PrintProjectDiff(std::ostream &out, const TDevCatalog &a, const std::string &a_name, const TDevCatalog &b,
                      const std::string &b_name, const compare::PairOptions &options, size_t context);

}  // namespace kalvort::cli

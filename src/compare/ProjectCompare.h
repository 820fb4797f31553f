#pragma once
// Two projects' programs side by side: paired by catalog number, each pair the same or changed,
// then the programs only one side holds. A program is compared as the editor shows it: its text,
// or for a binary-only program the text its image converts to where the project converts it,
// else its bytes.
//
// Threads: reads the catalogs only; a caller may run it on a worker while nothing changes them.

#include <memory>
#include <string>
#include <vector>

#include "device/DevCatalog.h"
#include "formats/PostProcess.h"

namespace kalvort::compare {

// A program as it is compared: its lines, or where it has none its image.
struct ProgramContent {
  std::shared_ptr<const ProgramText> text;    // set when the program is compared as text
  std::shared_ptr<const ProgramImage> bytes;  // otherwise its image (may be empty)
  bool isText() const { return text != nullptr; }
  bool operator==(const ProgramContent &other) const;
};

// Entry `entry` as the editor shows it under `options`.
ProgramContent ContentOf(const TDevCatalogEntry &entry, const PostProcessOptions &options);

// The image a project write gives the entry: its valid binary, its text converted (processing
// on) or its text taken as it stands (processing off). Null when it has none or the text does
// not convert.
std::shared_ptr<const ProgramImage> WrittenImageOf(const TDevCatalogEntry &entry, const PostProcessOptions &options);

// The entry as its written image reads back (the text a module holding it shows): a write may
// drop spaces and empty lines, so a program compared with a module is compared in this form.
// The entry as ContentOf gives it when it has no written image.
ProgramContent WrittenContentOf(const TDevCatalogEntry &entry, const PostProcessOptions &options);

enum class PairState { Same, Changed, OnlyInA, OnlyInB };

struct ProgramPair {
  int cat_num = 0;
  int a_index = -1;  // entry index in A's catalog, -1 when A lacks the program
  int b_index = -1;
  PairState state = PairState::Same;
  bool names_differ = false;     // name or program number
  bool contents_differ = false;  // text (or bytes) as compared
};

struct PairOptions {
  PostProcessOptions a;  // how A's programs are converted
  PostProcessOptions b;
  // B is what A was written into (a module): programs are the same when their written images
  // are, whatever their texts look like after the round trip (spaces, empty lines dropped).
  bool by_written_image = false;
  // Texts that differ only in blanks and blank lines are the same (see DiffControl::ignore_space).
  bool ignore_space = false;
};

// Programs both sides hold in catalog-number order, then those only in A, then those only in B
// (each in catalog-number order).
std::vector<ProgramPair> PairPrograms(const TDevCatalog &a, const TDevCatalog &b, const PairOptions &options);

// "N (NAME)": the program number and the name (UTF-8).
std::string ProgramTitle(const TDevCatalogEntry &entry);

}  // namespace kalvort::compare

// kalvort-cli edit: the editor's whole-program text edits.

#include <iostream>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliIo.h"
#include "cli/ProgramInput.h"
#include "base/CodePage.h"
#include "formats/TextEdits.h"

namespace kalvort::cli {
namespace {

// Reads a program text, decodes it into lines, applies the one whole-program edit chosen by
// --action and writes the lines back in the input's own encoding. Every action shares one
// signature, taking the lines and a progress sink, so run picks a single function pointer and
// calls it once on the lines.
const char kSynopsis[] =
    "  edit --action add-null|remove-null|remove-space|remove-num|renumber ВХОД ВЫХОД\n"
    "      Правит текст программы; результат в кодировке входа, строки оканчиваются CR LF.\n"
    "      renumber удаляет номера кадров и нумерует кадры заново: N0, N1, ...";

// Numbers are removed first, so SetNewNum numbers blocks that no longer carry their old numbers.
void renumber(ProgramLines &lines, const ProgressSink &progress) {
  RemoveNum(lines, progress);
  SetNewNum(lines, progress);
}

int run(const std::vector<std::string> &argv) {
  const Args args(argv, {}, {"--action"});
  if (!args.ok()) return usageError(args.error());
  const auto action = args.value("--action");
  if (!action) return usageError("Команде edit нужен --action.");
  // Stays null only on the unknown-action branch, which returns before the call.
  void (*edit)(ProgramLines &, const ProgressSink &) = nullptr;
  if (*action == "add-null") {
    edit = AddNULL;
  } else if (*action == "remove-null") {
    edit = RemoveNULL;
  } else if (*action == "remove-space") {
    edit = RemoveSpace;
  } else if (*action == "remove-num") {
    edit = RemoveNum;
  } else if (*action == "renumber") {
    edit = renumber;
  } else {
    return usageError("Неизвестное действие «" + *action + "».");
  }
  // The action is checked before the file count, so a bad action is reported even when files are
  // missing.
  if (args.positional().size() != 2) return usageError("Команде edit нужны ВХОД и ВЫХОД.");

  std::string bytes, error;
  if (!readProgramInput(args.positional()[0], bytes)) return kExitFailed;
  TextEncoding encoding;
  // decodeText stores the encoding it detects, and the write reuses it, so the output keeps the
  // input's encoding.
  ProgramLines lines = splitLines(decodeText(bytes, &encoding));
  edit(lines, nullptr);
  if (!writeOutput(args.positional()[1], encodeText(joinLines(lines), encoding), error)) {
    std::cerr << "kalvort-cli: " << error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

const CliCommandRegistration registration({"edit", kSynopsis, run});

}  // namespace
}  // namespace kalvort::cli

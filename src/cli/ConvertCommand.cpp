// kalvort-cli convert: program text to a control's image and back.

#include <iostream>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliIo.h"
#include "cli/ProgramInput.h"
#include "base/CodePage.h"
#include "formats/Processors.h"

namespace kalvort::cli {
namespace {

// This usage text is what --help shows for convert, and it is registered together with run below.
const char kSynopsis[] =
    "  convert --format 2c42|vz|nc31 --to binary|text [--del-space] [--del-empty] [--merge]\n"
    "          [--utf8] ВХОД ВЫХОД\n"
    "      Преобразует текст программы в образ для УЧПУ (--to binary) или образ в текст.\n"
    "      --del-space, --del-empty: удалять пробелы / пустые строки при записи (2c42; vz: --del-empty)\n"
    "      --merge: при чтении nc31 одна строка на кадр; --utf8: текст в UTF-8\n"
    "      (по умолчанию Windows-1251, CR LF). \"-\" — стандартный ввод/вывод.";

enum class Format { C42, VZ, NC31 };

// Prints "INPUT:LINE: message" to standard error, leaving out ":LINE" when line is 0 or less, and
// returns the failure exit code.
int fail(const std::string &input, int line, int code, char16_t symbol = 0) {
  std::cerr << input;
  if (line > 0) std::cerr << ':' << line;
  std::cerr << ": " << convErrMessage(code, symbol) << "\n";
  return kExitFailed;
}

// Checks come before any reading: options first, then --format, then --to, then the two positional
// paths. Each problem returns the usage exit code through usageError.
int run(const std::vector<std::string> &argv) {
  const Args args(argv, {"--del-space", "--del-empty", "--merge", "--utf8"},
                  {"--format", "--to"});
  if (!args.ok()) return usageError(args.error());
  const auto formatName = args.value("--format");
  const auto to = args.value("--to");
  if (!formatName) return usageError("Команде convert нужен --format 2c42|vz|nc31.");
  // --to must be exactly "binary" or "text". Every later branch tests only for "binary" or "text",
  // so no third value reaches them.
  if (!to || (*to != "binary" && *to != "text")) return usageError("Команде convert нужен --to binary|text.");
  Format format;
  if (*formatName == "2c42") {
    format = Format::C42;
  } else if (*formatName == "vz") {
    format = Format::VZ;
  } else if (*formatName == "nc31") {
    format = Format::NC31;
  } else {
    return usageError("Неизвестный формат «" + *formatName + "» (2c42, vz или nc31).");
  }
  if (args.positional().size() != 2) return usageError("Команде convert нужны ВХОД и ВЫХОД.");
  const std::string &input = args.positional()[0];
  const std::string &output = args.positional()[1];

  std::string bytes, error;
  // No message is printed here when reading fails; the command just returns the failure code.
  if (!readProgramInput(input, bytes)) return kExitFailed;

  Conversion conv;
  std::size_t length = 0;
  bool ok = false;
  if (*to == "binary") {
    // Binary output starts from text: the input bytes are decoded, split into lines, and handed to
    // the chosen writer, which fills conv and sets length.
    const ProgramLines lines = splitLines(decodeText(bytes));
    switch (format) {
      case Format::C42:
        ok = Write2C42(conv, lines, args.has("--del-space"), args.has("--del-empty"), nullptr, length);
        break;
      case Format::VZ:
        ok = WriteVZ(conv, lines, args.has("--del-empty"), nullptr, length);
        break;
      case Format::NC31:
        ok = WriteNC31(conv, lines, nullptr, length);
        break;
    }
    // A zero-length result is treated as a failure even when the writer reports success. The
    // error's line number, code and offending character come from conv.
    if (!ok || length == 0) return fail(input, conv.conv_err_str_num, conv.conv_err_code, conv.conv_err_char);
  } else {
    // Text output treats the input bytes as the raw image, passing their count as the image size.
    const auto *image = reinterpret_cast<const std::uint8_t *>(bytes.data());
    switch (format) {
      case Format::C42:
        ok = Read2C42(conv, image, bytes.size(), nullptr, length);
        break;
      case Format::VZ:
        ok = ReadVZ(conv, image, bytes.size(), nullptr, length);
        break;
      case Format::NC31:
        ok = ReadNC31(conv, image, bytes.size(), args.has("--merge"), nullptr, length);
        break;
    }
    // A read that yields no text counts as failed, as in the desktop program.
    if (!ok || length == 0) return fail(input, 0, kConvErrNone);
  }

  // The buffer is sized to the length the conversion reported, and CopyConversionResult fills
  // exactly that many bytes.
  std::string out(length, '\0');
  conv.CopyConversionResult(reinterpret_cast<std::uint8_t *>(out.data()), length);
  // --utf8 changes only text output: the converted text is treated as Windows-1251 and re-encoded.
  // Without it the bytes are written unchanged.
  if (*to == "text" && args.has("--utf8")) out = toUtf8(fromCp1251(out));
  // A write failure is reported with the "kalvort-cli:" prefix rather than the input name used by
  // fail.
  if (!writeOutput(output, out, error)) {
    std::cerr << "kalvort-cli: " << error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

// Constructed during static initialisation, so convert is added to the command list without main
// calling into this file.
const CliCommandRegistration registration({"convert", kSynopsis, run});

}  // namespace
}  // namespace kalvort::cli

// kalvort-cli lda: pack bytes into an LDA load stream and unpack one.

#include <iostream>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliIo.h"
#include "cli/ProgramInput.h"
#include "formats/Conversion.h"
#include "formats/Lda.h"

namespace kalvort::cli {
namespace {

// Packs a file's bytes into an LDA load stream, or unpacks one into a memory image. The first
// argument picks the direction, and the rest go to Args. The value options --address and
// --block-size are declared only for pack. Unpack trims the loaded memory so that it begins at the
// start address. It then prints that address.
const char kSynopsis[] =
    "  lda pack --address N [--block-size N] ВХОД ВЫХОД\n"
    "      Записывает ВХОД потоком LDA с загрузкой по адресу N (0-65535) блоками по N байт\n"
    "      (1-8192, по умолчанию 8192).\n"
    "  lda unpack ВХОД ВЫХОД\n"
    "      Загружает поток LDA и записывает память от начального адреса до конца последнего\n"
    "      блока данных; печатает начальный адрес (в поток ошибок, когда ВЫХОД — \"-\").";

int run(const std::vector<std::string> &argv) {
  if (argv.empty() || (argv[0] != "pack" && argv[0] != "unpack"))
    return usageError("Команде lda нужно pack или unpack.");
  const bool pack = argv[0] == "pack";
  const Args args({argv.begin() + 1, argv.end()}, {},
                  pack ? std::set<std::string>{"--address", "--block-size"} : std::set<std::string>{});
  if (!args.ok()) return usageError(args.error());
  long long address = 0;
  // Defaults to the largest block kLdaMaxBlockSize allows, 8192 per the synopsis, and is used only
  // by pack.
  long long blockSize = static_cast<long long>(kLdaMaxBlockSize);
  if (pack) {
    const auto a = args.value("--address");
    if (!a) return usageError("Команде lda pack нужен --address.");
    // The address must fit 16 bits, 0 to 65535.
    const auto parsed = parseInteger(*a, 0, 65535);
    if (!parsed) return usageError("--address принимает 0-65535.");
    address = *parsed;
    if (const auto b = args.value("--block-size")) {
      const auto size = parseInteger(*b, 1, static_cast<long long>(kLdaMaxBlockSize));
      if (!size) return usageError("--block-size принимает 1-8192.");
      blockSize = *size;
    }
  }
  if (args.positional().size() != 2) return usageError("Команде lda нужны ВХОД и ВЫХОД.");
  const std::string &input = args.positional()[0];
  const std::string &output = args.positional()[1];

  std::string bytes, error;
  if (!readProgramInput(input, bytes)) return kExitFailed;
  const std::span<const std::uint8_t> source(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                             bytes.size());
  std::vector<std::uint8_t> result;
  // Set by LoadLDA on unpack and printed after the write.
  int start = 0;
  if (pack) {
    SaveLDA(source, result, static_cast<std::uint32_t>(address), static_cast<std::size_t>(blockSize));
  } else {
    if (!LoadLDA(source, result, start)) {
      std::cerr << input << ": " << convErrMessage(kConvErrNone) << "\n";
      return kExitFailed;
    }
    // The program is what lies from the first block's address to the end of the last block.
    const std::size_t from = std::min(result.size(), static_cast<std::size_t>(start));
    result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(from));
  }
  if (!writeOutput(output, std::string(result.begin(), result.end()), error)) {
    std::cerr << "kalvort-cli: " << error << "\n";
    return kExitFailed;
  }
  // When the output is "-", the address goes to the error stream so it does not mix into the
  // binary data on standard output.
  if (!pack) (output == "-" ? std::cerr : std::cout) << start << "\n";
  return kExitOk;
}

const CliCommandRegistration registration({"lda", kSynopsis, run});

}  // namespace
}  // namespace kalvort::cli

// kalvort-cli diff: what changed between two program texts, two program images (converted to
// text) or two projects, as a unified diff the patch program applies.

#include <algorithm>
#include <bit>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string_view>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliIo.h"
#include "cli/ProgramDiff.h"
#include "cli/ProgramInput.h"
#include "base/CodePage.h"
#include "compare/LineDiff.h"
#include "compare/Unified.h"
#include "formats/Processors.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "workflow/ProjectTransfer.h"

namespace kalvort::cli {
namespace {

// diff's own exit codes: the files are the same, they differ, or it could not compare them.
constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// A project holds at most this many programs here, as the device commands open them.
constexpr int kOpenCapacity = 65536;

bool IsProjectName(const std::string &path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".kvt";
}

// A program image rather than a text: it holds a control character no text file has, or for
// 2С42 every byte has even parity, as the control's codes have (a text's spaces and most digits
// do not). Without a format a 2С42 image is known by its even parity and the parity bit set on
// some byte: such a file is no text in any encoding, and printed as one it would be raw bytes.
bool LooksBinary(std::string_view bytes, const std::string &format) {
  const bool control = std::any_of(bytes.begin(), bytes.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) || c == 0x7F;
  });
  if (control || (!format.empty() && format != "2c42")) return control;
  const bool even = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return std::popcount(static_cast<unsigned char>(c)) % 2 == 0;
  });
  if (!format.empty()) return even;
  return even && std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A program as compared: the file's bytes, or the text its image converts to.
struct ProgramFile {
  std::string bytes;
  bool converted = false;
};

// The text converted from an image in the line ends and encoding of the text it is compared
// with, so that only the program's own changes show.
void MatchText(ProgramFile &converted, const ProgramFile &text) {
  if (!converted.converted || text.converted) return;
  const std::string_view eol = text.bytes.find("\r\n") != std::string::npos ? "\r\n"
                               : text.bytes.find('\n') != std::string::npos  ? "\n"
                                                                             : "\r\n";
  TextEncoding encoding = TextEncoding::Cp1251;
  decodeText(text.bytes, &encoding);
  const std::u16string eol16(eol.begin(), eol.end());
  converted.bytes = encodeText(joinLines(splitLines(fromCp1251(converted.bytes)), eol16), encoding);
}

// The text a program file is compared by: the file itself, or the text its image converts to.
bool ReadProgram(const std::string &path, const std::optional<std::string> &format, ProgramFile &file) {
  std::string &bytes = file.bytes;
  if (!readProgramInput(path, bytes)) return false;
  if (!LooksBinary(bytes, format.value_or(""))) return true;
  if (!format) {
    std::cerr << "kalvort-cli: " << path << " — образ программы: укажите --format 2c42|nc31|vz.\n";
    return false;
  }
  Conversion conv;
  size_t length = 0;
  const auto *image = reinterpret_cast<const std::uint8_t *>(bytes.data());
  bool ok = false;
  if (*format == "2c42") ok = Read2C42(conv, image, bytes.size(), nullptr, length);
  else if (*format == "vz") ok = ReadVZ(conv, image, bytes.size(), nullptr, length);
  else ok = ReadNC31(conv, image, bytes.size(), false, nullptr, length);
  if (!ok || length == 0 || length > conv.result().size()) {
    std::cerr << path << ": " << convErrMessage(kConvErrNone) << "\n";
    return false;
  }
  bytes.assign(reinterpret_cast<const char *>(conv.result().data()), length);
  file.converted = true;
  return true;
}

int DiffPrograms(const std::string &a_path, const std::string &b_path, const std::optional<std::string> &format,
                 size_t context, bool ignore_space) {
  ProgramFile a, b;
  if (!ReadProgram(a_path, format, a) || !ReadProgram(b_path, format, b)) return kTrouble;
  MatchText(a, b);
  MatchText(b, a);
  const auto al = compare::SplitKeepingEnds(a.bytes), bl = compare::SplitKeepingEnds(b.bytes);
  compare::DiffControl control;
  control.ignore_space = ignore_space;
  const compare::LineDiff diff = compare::DiffLines<char>(al, bl, control);
  std::cout << compare::UnifiedDiff(a_path, al, b_path, bl, diff, context);
  return diff.equal() ? kSame : kDifferent;
}

bool OpenProject(const std::string &path, TDevCatalog &catalog, ProjectOptions &options) {
  catalog.SetMaxProgNum(kOpenCapacity);
  if (const auto err = OpenProjectFile(path, catalog, options); err != ProjectError::None) {
    std::cerr << "kalvort-cli: Ошибка открытия файла. " << path << " (" << ProjectErrorText(err) << ")\n";
    return false;
  }
  return true;
}

int DiffProjects(const std::string &a_path, const std::string &b_path, size_t context, bool ignore_space) {
  TDevCatalog a, b;
  ProjectOptions a_file, b_file;
  if (!OpenProject(a_path, a, a_file) || !OpenProject(b_path, b, b_file)) return kTrouble;
  // Each project's programs converted with its own processing and the settings' format options,
  // as the desktop program shows them.
  KalvortSettings settings;
  OpenSettings(SettingsPath(), settings, nullptr);
  compare::PairOptions options;
  Options o = settings.options;
  o.processing = a_file.processing;
  options.a = PostProcessOptionsFor(o);
  o.processing = b_file.processing;
  options.b = PostProcessOptionsFor(o);
  options.ignore_space = ignore_space;
  return PrintProjectDiff(std::cout, a, a_path, b, b_path, options, context) ? kSame : kDifferent;
}

int RunDiff(const std::vector<std::string> &argv) {
  try {
    const Args args(argv, {"--ignore-space"}, {"--unified", "--format"});
    if (!args.ok()) return usageError(args.error());
    size_t context = 3;
    if (const auto n = args.value("--unified")) {
      const auto v = parseInteger(*n, 0, 1000000);
      if (!v) return usageError("--unified принимает от 0 до 1000000, а не " + *n + ".");
      context = static_cast<size_t>(*v);
    }
    const auto format = args.value("--format");
    if (format && *format != "2c42" && *format != "nc31" && *format != "vz")
      return usageError("Неизвестный формат «" + *format + "» (2c42, nc31 или vz).");
    const auto &pos = args.positional();
    if (pos.size() != 2) return usageError("Команде diff нужны A и B.");
    if (pos[0] == "-" && pos[1] == "-")
      return usageError("стандартный ввод читается один раз: \"-\" можно указать только вместо A или только вместо B");
    const bool a_project = IsProjectName(pos[0]), b_project = IsProjectName(pos[1]);
    if (a_project != b_project) return usageError("diff сравнивает два проекта (.kvt) или две программы.");
    const bool ignore_space = args.has("--ignore-space");
    return a_project ? DiffProjects(pos[0], pos[1], context, ignore_space)
                     : DiffPrograms(pos[0], pos[1], format, context, ignore_space);
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  outOfMemory();
  return kTrouble;
}

CliCommandRegistration registration{{
    "diff",
    "  diff [--unified N] [--format 2c42|nc31|vz] [--ignore-space] A B\n"
    "      Что изменилось от A к B: два текста программ, два образа программ (в текст через\n"
    "      --format) или два проекта (.kvt, по разделу на каждую отличающуюся программу).\n"
    "      Единый формат различий с N строками контекста (по умолчанию 3), который patch\n"
    "      применяет к A, получая B.\n"
    "      --ignore-space: не учитывать пробелы и пустые строки.\n"
    "      Код 0 — A и B одинаковы, 1 — различаются, 2 — ошибка.",
    RunDiff,
}};

}  // namespace
}  // namespace kalvort::cli

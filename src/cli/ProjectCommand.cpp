// kalvort-cli project: inspect project files and build them from program files or a folder.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "device/DevCatalog.h"
#include "base/CodePage.h"
#include "project/ProjectBuild.h"
#include "project/ProjectFile.h"
#include "project/ProjectFolder.h"

namespace kalvort::cli {
namespace {

constexpr const char *kOpenError = "Ошибка открытия файла.";
constexpr const char *kSaveError = "Ошибка сохранения файла!";

// Running out of memory goes to the shared outOfMemory message. Any other error names the file and
// the ProjectErrorText, and the command fails with kExitFailed.
int openFailed(const std::string &file, ProjectError err) {
  if (err == ProjectError::OutOfMemory) return outOfMemory();
  std::cerr << "kalvort-cli: " << kOpenError << " " << file << " (" << ProjectErrorText(err) << ")\n";
  return kExitFailed;
}

// The detail, when not empty, follows the file name in parentheses.
int saveFailed(const std::string &file, const std::string &detail) {
  std::cerr << "kalvort-cli: " << kSaveError << " " << file;
  if (!detail.empty()) std::cerr << " (" << detail << ")";
  std::cerr << "\n";
  return kExitFailed;
}

// Maps the stored device code to its name for the list output: 1 to 4 give none, prog, smp and
// wmp, and any other value gives "unknown".
const char *deviceName(int32_t active_device) {
  switch (active_device) {
    case 1: return "none";
    case 2: return "prog";
    case 3: return "smp";
    case 4: return "wmp";
  }
  return "unknown";
}

// Works the same way for the processor code: 1 is 2c42, 2 is nc31, and any other value is
// "unknown".
const char *processorName(int32_t processor) {
  switch (processor) {
    case 1: return "2c42";
    case 2: return "nc31";
  }
  return "unknown";
}

// Local date and time of an OLE Automation date: "YYYY-MM-DD HH:MM:SS", or "invalid".
std::string oleDateText(double d) {
  OleDateParts p;
  // A date that OleDateToParts rejects prints as "invalid" instead of failing the listing.
  if (!OleDateToParts(d, p)) return "invalid";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

// A name in one tab-separated field: backslash, tab, CR and LF are escaped, other control
// characters are shown as \xHH.
std::string fieldText(std::u16string_view name) {
  // Works on the UTF-8 bytes, so bytes 0x80 and up pass through unchanged. A name "A<tab>B"
  // becomes A\tB and a byte 0x01 becomes \x01, so the field can never split the line.
  std::string out;
  for (char c : toUtf8(name)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else out += c;
  }
  return out;
}

// Writes one tab-separated "option" line per project setting, then one "entry" line per program:
// its 1-based position, catalog slot, number, size, checksum, flags, text line count, date and
// code name.
int listProject(const std::string &file) {
  ProjectContent content;
  if (const auto err = ReadProjectContent(file, content); err != ProjectError::None) return openFailed(file, err);
  const auto &o = content.options;
  char version[16];
  // The version prints as 0x followed by eight zero-padded upper-case hex digits.
  std::snprintf(version, sizeof version, "0x%08X", static_cast<unsigned>(content.version));
  std::cout << "option\tversion\t" << version << "\n"
            << "option\tdevice\t" << deviceName(o.active_device) << "\n"
            << "option\tprocessing\t" << (o.process ? 1 : 0) << "\n"
            << "option\tprocessor\t" << processorName(o.processor) << "\n"
            << "option\thex_view\t" << (o.hex_view ? 1 : 0) << "\n"
            << "option\tentries\t" << content.entries.size() << "\n";
  for (size_t i = 0; i < content.entries.size(); ++i) {
    const auto &e = content.entries[i];
    char sum[16];
    std::snprintf(sum, sizeof sum, "0x%08X", e.control_sum);
    // Three positions, each a dash unless set: B when the binary is valid, T when the text is
    // valid, P when need_p_proc is set, e.g. "-T-".
    std::string flags = "---";
    if (e.file_bin_valid) flags[0] = 'B';
    if (e.file_txt_valid) flags[1] = 'T';
    if (e.need_p_proc) flags[2] = 'P';
    // The line count is shown only when the text is marked valid and is present; otherwise the
    // field is "-".
    const std::string lines = e.file_txt_valid && e.text ? std::to_string(e.text->size()) : "-";
    std::cout << "entry\t" << i + 1 << "\t" << e.cat_num << "\t" << e.prog_num << "\t" << e.prog_size << "\t" << sum
              << "\t" << flags << "\t" << lines << "\t" << oleDateText(e.date) << "\t"
              << fieldText(ByteArrayToString(e.code, kCatalogCodeSize)) << "\n";
  }
  return kExitOk;
}

// The whole project is read first, so a file that cannot be read returns before anything is
// unpacked. UnpackProject's error text becomes the detail of the save failure.
int unpackProject(const std::string &file, const std::string &dir) {
  ProjectContent content;
  if (const auto err = ReadProjectContent(file, content); err != ProjectError::None) return openFailed(file, err);
  std::string error;
  if (!UnpackProject(content, dir, &error)) return saveFailed(dir, error);
  std::cout << "Распаковано программ: " << content.entries.size() << ", папка " << dir << ".\n";
  return kExitOk;
}

// A failure to read the folder is reported with the open-error text, since it is the input. Only
// the write of the project file uses the save-error path.
int packProject(const std::string &dir, const std::string &file) {
  ProjectContent content;
  std::string error;
  if (!PackProject(dir, content, &error)) {
    std::cerr << "kalvort-cli: " << kOpenError << " " << dir << " (" << error << ")\n";
    return kExitFailed;
  }
  std::string detail;
  if (const auto err = WriteProjectContent(file, content, &detail); err != ProjectError::None)
    return err == ProjectError::OutOfMemory ? outOfMemory() : saveFailed(file, detail);
  std::cout << "Упаковано программ: " << content.entries.size() << ", файл " << file << ".\n";
  return kExitOk;
}

// Builds a new project file from program files: the output path first, then the programs.
// Processing is on with project type 0 (2c42) unless the options change it.
int newProject(const std::vector<std::string> &args) {
  ProjectOptions options;
  options.DeviceType = dtProg;
  options.processing.enabled = true;
  options.processing.project_type = 0;
  std::string out;
  struct Program {
    std::string path;
    bool text;
  };
  std::vector<Program> programs;
  // --text and --binary set the mode for every program named after them until the next switch, so
  // "--binary a.bin --text b.txt" adds a.bin as an image and b.txt as text.
  bool text = true;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // After "--", every argument is a path, even one starting with "-". A lone "-" is taken as a
    // path in any position.
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a == "--text") {
      text = true;
    } else if (!optionsEnded && a == "--binary") {
      text = false;
    } else if (!optionsEnded && a == "--no-processing") {
      options.processing.enabled = false;
    } else if (!optionsEnded && (a == "--processor" || a.starts_with("--processor="))) {
      std::string v;
      if (a == "--processor") {
        if (i + 1 >= args.size()) return usageError("Параметру --processor нужно значение.");
        v = args[++i];
      } else {
        // Skips the 12 characters of "--processor=", so "--processor=nc31" yields "nc31".
        v = a.substr(12);
      }
      if (v == "2c42") options.processing.project_type = 0;
      else if (v == "nc31") options.processing.project_type = 1;
      else return usageError("--processor принимает 2c42 или nc31.");
    } else if (!optionsEnded && a.starts_with("-") && a != "-") {
      return usageError("Неизвестный параметр " + a + ".");
    } else if (out.empty()) {
      out = a;
    } else {
      programs.push_back({a, text});
    }
  }
  if (out.empty()) return usageError("Команде project new нужен ФАЙЛ.kvt.");

  // The sizes are looked at before any file is read: the programs must fit in one project.
  if (programs.size() > kMaxProjectEntries) {
    std::cerr << "kalvort-cli: Каталог заполнен (программ: " << kMaxProjectEntries << ").\n";
    return kExitFailed;
  }
  // Sums the payload each file would add, from its size on disk and its mode. Stops at the first
  // file that is missing, is not a regular file, or pushes the total past kMaxProjectPayload.
  uint64_t payload = 0;
  for (const auto &p : programs) {
    struct stat st {};
    if (::stat(p.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return openFailed(p.path, ProjectError::CannotOpen);
    payload += ProgramFilePayload(static_cast<uint64_t>(st.st_size), p.text);
    if (payload > kMaxProjectPayload) return openFailed(p.path, ProjectError::TooLarge);
  }

  TDevCatalog catalog;
  // The catalog's numbering limit matches the entry limit checked above.
  catalog.SetMaxProgNum(static_cast<int>(kMaxProjectEntries));
  const bool nc31 = Nc31NumberingMode(options.DeviceType, options.processing);
  // One counter is passed to every AddProgramFile call, so the line limit covers all the programs
  // together.
  size_t lines_left = kMaxProjectLines;
  for (const auto &p : programs) {
    // Each number is proposed from the catalog after the previous programs have been added to it.
    const uint16_t num = ProposeProgNum(catalog, nc31);
    std::u16string name = decodeText(std::filesystem::path(p.path).filename().string());
    switch (AddProgramFile(catalog, p.path, num, name, p.text, nc31, &lines_left)) {
      case AddFileResult::Added: break;
      case AddFileResult::CannotRead: return openFailed(p.path, ProjectError::CannotOpen);
      case AddFileResult::TooManyLines: return openFailed(p.path, ProjectError::TooLarge);
      case AddFileResult::SlotTaken:
        std::cerr << "kalvort-cli: " << p.path << ": место программы " << num << " в каталоге занято.\n";
        return kExitFailed;
      case AddFileResult::CatalogFull:
        std::cerr << "kalvort-cli: " << p.path << ": каталог заполнен (программ: " << catalog.MaxProgNum()
                  << ").\n";
        return kExitFailed;
    }
  }
  std::string detail;
  // The file is saved only after every program has been added, so any failure above writes no
  // output file.
  if (const auto err = SaveProjectFile(out, &catalog, options, &detail); err != ProjectError::None)
    return err == ProjectError::OutOfMemory ? outOfMemory() : saveFailed(out, detail);
  std::cout << "Создан проект " << out << ", программ: " << catalog.CatalogCount() << ".\n";
  return kExitOk;
}

// "new" parses its own arguments because --text and --binary depend on their position. The other
// subcommands take only positional arguments, through Args with no options.
int run(const std::vector<std::string> &args) {
  if (args.empty()) return usageError("Команде project нужна подкоманда: list, unpack, pack или new.");
  const std::string &sub = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (sub == "new") return newProject(rest);
  Args parsed(rest, {}, {});
  if (!parsed.ok()) return usageError(parsed.error());
  const auto &pos = parsed.positional();
  if (sub == "list") {
    if (pos.size() != 1) return usageError("Использование: project list ФАЙЛ.kvt");
    return listProject(pos[0]);
  }
  if (sub == "unpack") {
    if (pos.size() != 2) return usageError("Использование: project unpack ФАЙЛ.kvt ПАПКА");
    return unpackProject(pos[0], pos[1]);
  }
  if (sub == "pack") {
    if (pos.size() != 2) return usageError("Использование: project pack ПАПКА ФАЙЛ.kvt");
    return packProject(pos[0], pos[1]);
  }
  return usageError("Неизвестная подкоманда project «" + sub + "».");
}

CliCommandRegistration registration({
    "project",
    "  project list ФАЙЛ.kvt              параметры и по строке на программу, поля через TAB\n"
    "  project unpack ФАЙЛ.kvt ПАПКА      программы файлами (текст UTF-8, образ) и project.ini\n"
    "  project pack ПАПКА ФАЙЛ.kvt        обратное unpack (тот же файл байт в байт)\n"
    "  project new [--processor 2c42|nc31] [--no-processing] ФАЙЛ.kvt [--text] ПРОГРАММА...\n"
    "              [--binary] ПРОГРАММА...  проект из файлов программ (по умолчанию текст)",
    run,
});

}  // namespace
}  // namespace kalvort::cli

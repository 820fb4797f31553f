/*
 * Reads a whole input and writes a whole output for the command-line tools. In both, "-" means
 * standard input or output. readInput enforces a byte limit both from the file's stated size and
 * while reading, and reports problems as Russian text built with SystemErrorText. writeOutput
 * sends standard output through a looping raw write and sends files to SafeSaveFile.
 */
#include "cli/CliIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/SafeSave.h"
#include "base/SystemError.h"

namespace kalvort::cli {
namespace {

// write may accept only part of the buffer, so the loop advances by n until every byte is out.
// EINTR restarts the call, and any other error returns false with errno left for the caller's
// message.
bool writeAll(int fd, const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool readInput(const std::string &path, std::string &bytes, std::string &error,
               std::size_t maxBytes) {
  const bool stdinInput = path == "-";
  const std::string name = stdinInput ? "стандартный ввод" : path;
  // Standard input is used as is and never closed below. Only a descriptor opened here is closed.
  const int fd = stdinInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "Не удалось прочитать " + name + ": " + SystemErrorText(errno) + ".";
    return false;
  }
  const std::string tooLarge =
      "Не удалось прочитать " + name + ": больше " + std::to_string(maxBytes) + " байт.";
  bytes.clear();
  bool ok = true;
  // A regular file names its size: refuse a large one before reading any of it.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) > maxBytes) {
    error = tooLarge;
    ok = false;
  }
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "Не удалось прочитать " + name + ": " + SystemErrorText(errno) + ".";
      ok = false;
      break;
    }
    if (n == 0) break;
    // bytes.size() never exceeds maxBytes here, so the subtraction cannot wrap. With maxBytes 100
    // and 90 bytes held, a 20-byte chunk fails before it is appended.
    if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
      error = tooLarge;
      ok = false;
      break;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  if (!stdinInput) ::close(fd);
  // On failure the partial data is dropped and its memory released by swapping with an empty
  // string, rather than only clearing it.
  if (!ok) std::string().swap(bytes);
  return ok;
}

bool writeOutput(const std::string &path, const std::string &bytes, std::string &error) {
  if (path == "-") {
    if (!writeAll(STDOUT_FILENO, bytes)) {
      error = "Не удалось записать стандартный вывод: " + SystemErrorText(errno) + ".";
      return false;
    }
    return true;
  }
  std::string reason;
  // The reason text from SafeSaveFile is wrapped into the same "Не удалось записать PATH: …" form
  // as other errors.
  if (SafeSaveFile(path, bytes, &reason)) return true;
  error = "Не удалось записать " + path + ": " + reason + ".";
  return false;
}

}  // namespace kalvort::cli

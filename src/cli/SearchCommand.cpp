// kalvort-cli search: probes a range of addresses for networked controllers, one probe per address
// as the desktop program's network search does, and prints every address that answers as soon as
// it does.

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "cli/CliCommand.h"
#include "cli/CliProgress.h"
#include "transport/LanUnit.h"
#include "workflow/NetworkSearch.h"

namespace kalvort::cli {
namespace {

// Both arguments are checked as IPv4 first, so a malformed one is named in the message. A range
// that ParseRange rejects then ends the command with the usage exit code.
int runSearch(const std::vector<std::string> &argv) {
  Args args(argv, {}, {});
  if (!args.ok()) return usageError(args.error());
  if (args.positional().size() != 2) return usageError("Команде search нужны адреса С и ПО.");
  uint32_t from = 0, to = 0;
  for (const auto &text : args.positional()) {
    uint32_t unused = 0;
    if (!workflow::ParseIPv4(text, unused)) return usageError("Это не адрес IPv4: " + text + ".");
  }
  std::string error;
  if (!workflow::NetworkSearch::ParseRange(args.positional()[0], args.positional()[1], from, to, error)) {
    std::cerr << "kalvort-cli: " << error << "\n";
    return kExitUsage;
  }
  if (lan_loopback_only() && (from >> 24 != 127 || to >> 24 != 127))
    std::cerr << "kalvort-cli: Задан KALVORT_LOOPBACK_ONLY: адреса вне 127.0.0.0/8 не опрашиваются.\n";

  workflow::NetworkSearch search(from, to);
  CliProgress progress;
  progress.stage("Поиск");
  progress.update(0);
  int found = 0;
  while (!search.Done()) {
    const auto result = search.Step();
    // The progress display is finished before each address is written, and std::endl flushes the
    // address so it appears at once. Addresses go to standard output and the final count to
    // standard error.
    if (result.answered) {
      progress.finish();
      std::cout << result.ip << std::endl;
      ++found;
    }
    progress.update(search.Percent());
  }
  progress.finish();
  std::cerr << "kalvort-cli: Найдено устройств: " << found << ".\n";
  // Finding no device still counts as success.
  return kExitOk;
}

CliCommandRegistration registration{{
    "search",
    "  search С ПО\n"
    "      Опрашивает адреса IPv4 С..ПО (порт 30000) по одному в поиске сетевых устройств\n"
    "      и печатает каждый ответивший адрес, как только он ответит.",
    runSearch,
}};

}  // namespace
}  // namespace kalvort::cli

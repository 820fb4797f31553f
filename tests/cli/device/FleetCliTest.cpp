// kalvort-cli device on several controllers at once, run as a user runs it against controller
// simulators of this process: one line per controller, the summary, the exit code, a file per
// controller for reads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "project/ProjectFile.h"
#include "sim/UrvellSimulator.h"
#include "support/CatalogPrograms.h"
#include "support/LoopbackSimulator.h"

namespace kalvort::test {
namespace {

// A project file of `count` binary programs of about `size` bytes.
void WriteBinaryProject(const std::string &path, int count, size_t size = 200) {
  ProjectOptions options;
  options.DeviceType = dtSMP2C42;
  options.processing.enabled = true;
  ProjectContent content;
  content.options = OptionsRecord(options);
  for (int i = 0; i < count; ++i) {
    TDevCatalogEntry e;
    e.cat_num = i;
    e.prog_num = static_cast<uint16_t>(13 + i);
    StringToCatalogEntry(u"P" + std::u16string(1, static_cast<char16_t>(u'0' + i)), e);
    e.text = std::make_shared<ProgramText>();
    e.p_buffer = std::make_shared<ProgramImage>(testing::PatternImage(size + 10 * i, 7 + i));
    e.prog_size = static_cast<uint32_t>(e.p_buffer->size());
    e.file_bin_valid = true;
    content.entries.push_back(e);
  }
  ASSERT_EQ(WriteProjectContent(path, content), ProjectError::None);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of the controller at `address` ("ADDRESS СМП: ..."); empty when there is none.
std::string LineOf(const std::vector<std::string> &lines, const std::string &address) {
  for (const auto &line : lines)
    if (line.starts_with(address + " СМП: ")) return line.substr(address.size() + std::string(" СМП: ").size());
  return {};
}

TEST(DeviceCliFleet, WritesAndReadsSeveralControllersAtOnce) {
  std::vector<std::unique_ptr<sim::UrvellSimulator>> sims;
  for (int i = 0; i < 3; ++i) sims.push_back(startLoopbackSimulator(std::make_shared<sim::ModuleMemory>(1)));
  sim::UrvellFaults silent;
  silent.stop_after = 0;
  sims[2]->SetFaults(silent);
  const std::string a = sims[0]->Config().address, b = sims[1]->Config().address, c = sims[2]->Config().address;

  CliRunner cli;
  WriteBinaryProject(cli.path("p.kvt"), 3);
  // The list given both ways: repeated and comma-separated.
  const std::string lan = "device --timeout-factor 1 --no-backup --lan " + a + "," + b + " --lan " + c + " ";
  EXPECT_EQ(cli.run(lan + "write-project p.kvt"), 1) << cli.err;
  auto lines = Lines(cli.out);
  ASSERT_EQ(lines.size(), 4u) << cli.out;
  for (const std::string &address : {a, b}) {
    const std::string line = LineOf(lines, address);
    EXPECT_TRUE(line.starts_with("записаны 3 программы, ")) << line;
    EXPECT_TRUE(line.ends_with(" с")) << line;
  }
  EXPECT_TRUE(LineOf(lines, c).starts_with("Устройство не отвечает, ")) << cli.out;
  EXPECT_EQ(lines.back(), "Успешно: 2 из 3. С ошибкой: 1.");

  EXPECT_EQ(cli.run("device --jobs 1 --lan " + a + "," + b + " read-project copy.kvt"), 0) << cli.out << cli.err;
  lines = Lines(cli.out);
  ASSERT_EQ(lines.size(), 3u) << cli.out;
  EXPECT_EQ(lines.back(), "Успешно: 2 из 2.");
  for (const std::string &address : {a, b}) {
    const std::string file = "copy-" + address + ".kvt";
    EXPECT_TRUE(LineOf(lines, address).starts_with("прочитаны 3 программы, " + file + ", ")) << cli.out;
    ProjectContent read;
    ASSERT_EQ(ReadProjectContent(cli.path(file), read), ProjectError::None);
    EXPECT_EQ(read.entries.size(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(cli.path("copy.kvt")));

  // Commands that take one module at a time refuse a list; so do standard output and a bad --jobs.
  for (const char *args :
       {"erase", "history", "write-image p.kvt", "read-image -", "--jobs 0 status", "--jobs 257 status"}) {
    EXPECT_EQ(cli.run("device --lan " + a + "," + b + " " + std::string(args)), 2) << args;
    EXPECT_TRUE(cli.out.empty()) << args;
  }
}

TEST(DeviceCliFleet, InterruptCancelsEveryController) {
  std::vector<std::unique_ptr<sim::UrvellSimulator>> sims;
  for (int i = 0; i < 3; ++i) {
    sims.push_back(startLoopbackSimulator(std::make_shared<sim::ModuleMemory>(1)));
    sims.back()->SMP().SetBusyTimes(std::chrono::microseconds(0), std::chrono::microseconds(3000));
  }
  CliRunner cli;
  WriteBinaryProject(cli.path("p.kvt"), 20, 2000);  // too long to write before the interrupt
  cli.wrapper = "timeout --preserve-status -s INT 1";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cli.run("device --no-backup --jobs 2 --lan " + sims[0]->Config().address + "," +
                    sims[1]->Config().address + "," + sims[2]->Config().address + " write-project p.kvt"),
            1)
      << cli.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto lines = Lines(cli.out);
  ASSERT_EQ(lines.size(), 4u) << cli.out;
  EXPECT_EQ(lines.back(), "Успешно: 0 из 3. Отменено: 3.");
  // The third controller was waiting for a place: never touched.
  EXPECT_TRUE(LineOf(lines, sims[2]->Config().address).starts_with("Текущее действие отменено, ")) << cli.out;
  EXPECT_EQ(sims[2]->Requests(), 0u);
}

}  // namespace
}  // namespace kalvort::test

/*
 * Tests reading, writing and locating the settings file through `OpenSettings`, `SaveSettings` and
 * `SettingsPath`, each test working on its own temporary folder. `OpenSettings` first resets the
 * `KalvortSettings` it is given to defaults and then applies what the file holds, so a missing,
 * unreadable or malformed file still leaves known values. `SaveSettings` writes every key and
 * keeps lines it does not know, and most tests save and then open again to check that a value
 * survives the round trip. `EnvVar` changes the environment for one scope, for the tests of how
 * the path is chosen.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "project/Settings.h"
#include "support/TempDir.h"

using namespace kalvort;
using kalvort::test::TempDir;
using kalvort::test::readFileBytes;
using kalvort::test::writeFileBytes;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  // The earlier value is saved before it is changed, so the destructor can put it back; a null
  // `value` removes the variable.
  EnvVar(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores the saved value, or removes the variable if it was absent before. `name_` is a stored
  // pointer, so the name must outlive the object; every caller passes a literal.
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char *name_;
  // Empty when the variable did not exist before the constructor ran.
  std::optional<std::string> old_;
};

}  // namespace

TEST(Settings, MissingFileGivesDefaultsAndSaveWritesEveryKey) {
  TempDir dir;
  const auto path = dir.path() / "sub" / "kalvort.ini";
  KalvortSettings s;
  // Width is set to 1 before opening, so getting 800 shows that a missing file still resets every
  // field to its default.
  s.Width = 1;
  ASSERT_TRUE(OpenSettings(path, s));
  EXPECT_EQ(s.Width, 800);
  EXPECT_EQ(s.Height, 600);
  EXPECT_FALSE(s.window_size_stored);
  EXPECT_TRUE(s.LastDir.empty());
  EXPECT_TRUE(s.options.processing.enabled);
  EXPECT_EQ(s.options.processing.project_type, 0);
  EXPECT_EQ(s.options.timeout_factor, 3);
  EXPECT_TRUE(s.options.keep_program_numbers && s.options.drop_spaces && s.options.drop_empty_lines);
  EXPECT_FALSE(s.options.merge_nc31_words || s.options.vz20_format);
  EXPECT_TRUE(s.NetDevices.empty());

  // A device and a non-ASCII folder make the saved bytes show the encoding. The save also succeeds
  // although the "sub" folder did not exist.
  s.NetDevices.push_back({"127.0.0.5", u"Станок 1"});
  s.LastDir = u"/home/оператор/программы";
  ASSERT_TRUE(SaveSettings(path, s));
  // The sections come in a fixed order, each followed by two blank lines, and every key is written
  // even at its default.
  EXPECT_EQ(readFileBytes(path),
            "[Window]\nLeft=0\nTop=0\nWidth=800\nHeight=600\n"
            "LastDir=/home/\xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0/\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB\n\n\n"
            "[Device]\nCurrent device=0\nProcessing=1\nProcessor=0\nTimeout=3\nNC-31 Merge=0\n"
            "2C42 Fix Prog Num=1\n2C42 del spaces=1\n2C42 del empty strings=1\n2C42 VZ_20x=0\n\n\n"
            "[Editor]\nAction=0\n\n\n"
            "[Toolpath]\nRearToolPost=0\n\n\n"
            "[NetDevice]\nNum=1\nIP1=127.0.0.5\nname1=\xD1\xF2\xE0\xED\xEE\xEA 1\n");  // Windows-1251
  KalvortSettings back;
  ASSERT_TRUE(OpenSettings(path, back));
  EXPECT_EQ(back.NetDevices, s.NetDevices);
  EXPECT_EQ(back.LastDir, s.LastDir);
  // Set on reading because the saved file now holds Width and Height.
  EXPECT_TRUE(back.window_size_stored);
  // Whether the toolpath shows is written once the user has said; until then nothing is stored.
  EXPECT_FALSE(back.toolpath_shown.has_value());
  // Setting `toolpath_shown` to false must come back as a stored false, not as an unset value.
  back.toolpath_shown = false;
  back.rear_tool_post = true;
  ASSERT_TRUE(SaveSettings(path, back));
  KalvortSettings again;
  ASSERT_TRUE(OpenSettings(path, again));
  EXPECT_EQ(again.toolpath_shown, std::optional<bool>(false));
  EXPECT_TRUE(again.rear_tool_post);
}

TEST(Settings, EveryOptionReadsBackUnderItsOwnKey) {
  // Each option in turn away from its default, all others at theirs: a key read into the wrong
  // field, or not written, shows as a difference.
  const std::vector<void (*)(Options &)> changes = {
      [](Options &o) { o.processing.enabled = false; },  [](Options &o) { o.processing.project_type = 1; },
      [](Options &o) { o.merge_nc31_words = true; },      [](Options &o) { o.keep_program_numbers = false; },
      [](Options &o) { o.drop_spaces = false; },          [](Options &o) { o.drop_empty_lines = false; },
      [](Options &o) { o.vz20_format = true; },           [](Options &o) { o.timeout_factor = 5; },
  };
  TempDir dir;
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    KalvortSettings s;
    changes[i](s.options);
    // Makes sure each lambda really moves one option away from its default; otherwise the round
    // trip would prove nothing.
    ASSERT_NE(s.options, Options{});
    const auto path = dir.file("o" + std::to_string(i) + ".ini");
    ASSERT_TRUE(SaveSettings(path, s));
    KalvortSettings back;
    ASSERT_TRUE(OpenSettings(path, back));
    EXPECT_EQ(back.options, s.options);
  }
}

// A bad value keeps its default: "yes", "-7", "1024px", an overflowing width and Processor=7 all
// do. A leading '+' and spaces around '=' are accepted. Timeout is clamped, so 9 becomes 5 and 0
// becomes 1. Text before the first section is skipped.
TEST(Settings, ValuesParseOrFallBackToDefaults) {
  struct Case {
    const char *line;
    bool need_proc;
    int width;
    int timeout;
    int processor;
  } cases[] = {
      {"[Device]\nProcessing=yes", true, 800, 3, 0},
      {"[Device]\nProcessing=0", false, 800, 3, 0},
      {"[Device]\nProcessing=-7", true, 800, 3, 0},
      {"[Device]\nProcessing = 0 ", false, 800, 3, 0},
      {"[Window]\nWidth=1024px", true, 800, 3, 0},
      {"[Window]\nWidth=+1024", true, 1024, 3, 0},
      {"[Window]\nWidth=99999999999", true, 800, 3, 0},
      {"[window]\nwidth=640", true, 640, 3, 0},  // names are case-insensitive
      {"[Device]\nTimeout=9", true, 800, 5, 0},
      {"[Device]\nTimeout=0", true, 800, 1, 0},
      {"[Device]\nProcessor=1", true, 800, 3, 1},
      {"[Device]\nProcessor=7", true, 800, 3, 0},
      {"garbage without sections\n[Device]\nProcessor=1", true, 800, 3, 1},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // Each case overwrites the same file and opens it into fresh settings, so no value carries
    // over from an earlier case.
    writeFileBytes(dir.file("s.ini"), c.line);
    KalvortSettings s;
    ASSERT_TRUE(OpenSettings(dir.file("s.ini"), s));
    EXPECT_EQ(s.options.processing.enabled, c.need_proc);
    EXPECT_EQ(s.Width, c.width);
    EXPECT_EQ(s.options.timeout_factor, c.timeout);
    EXPECT_EQ(s.options.processing.project_type, c.processor);
  }
}

TEST(Settings, NetDevicesAndUnknownEntriesSurvive) {
  TempDir dir;
  const auto path = dir.file("k.ini");
  // CR LF line ends, a comment line, an unknown key, an unknown section, Num=2 with only entry 1
  // given, and an entry 3 beyond the count.
  writeFileBytes(path,
                 "; written by hand\r\n"
                 "[Window]\r\nWidth=1000\r\nMaximized=1\r\n"
                 "[Plugins]\r\nfoo=bar baz\r\n"
                 "[NetDevice]\r\nNum=2\r\nIP1=127.0.0.2\r\nname1=\xCF\xE5\xF0\xE2\xFB\xE9\r\n"
                 "IP3=127.0.0.9\r\nname3=old\r\n");
  KalvortSettings s;
  ASSERT_TRUE(OpenSettings(path, s));
  ASSERT_EQ(s.NetDevices.size(), 2u);
  EXPECT_EQ(s.NetDevices[0], (TNetDevice{"127.0.0.2", u"Первый"}));
  // A missing entry within the count is filled with a default address and a name built from its
  // index.
  EXPECT_EQ(s.NetDevices[1], (TNetDevice{"192.168.0.10", u"device_2"}));
  EXPECT_EQ(s.Width, 1000);

  // With one device and a new height, the save must update Num and Height and keep the unknown
  // lines, including entry 3.
  s.NetDevices.resize(1);
  s.Height = 700;
  ASSERT_TRUE(SaveSettings(path, s));
  const std::string text = readFileBytes(path);
  for (const char *kept : {"; written by hand", "Maximized=1", "[Plugins]\nfoo=bar baz", "IP3=127.0.0.9",
                           "name3=old", "Num=1", "Height=700"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  // The file was read in its single-byte encoding, so the save writes the name back in that
  // encoding.
  EXPECT_NE(text.find("name1=\xCF\xE5\xF0\xE2\xFB\xE9"), std::string::npos);  // still Windows-1251
  ASSERT_TRUE(OpenSettings(path, s));
  EXPECT_EQ(s.NetDevices.size(), 1u);

  // Hostile counts read nothing or stop at a bound instead of building a huge list.
  writeFileBytes(path, "[NetDevice]\nNum=-3\n");
  // A negative count reads no devices.
  ASSERT_TRUE(OpenSettings(path, s));
  EXPECT_TRUE(s.NetDevices.empty());
  // A huge count stops at `kMaxNetDevices`, with entries the file lacks filled with defaults.
  writeFileBytes(path, "[NetDevice]\nNum=2000000000\n");
  ASSERT_TRUE(OpenSettings(path, s));
  EXPECT_EQ(s.NetDevices.size(), static_cast<size_t>(kMaxNetDevices));
}

TEST(Settings, UnicodeNamesAndUtf8FilesKeepTheirCharacters) {
  TempDir dir;
  const auto path = dir.file("u.ini");
  // The file is read as UTF-8 because its bytes are valid UTF-8.
  writeFileBytes(path, "[NetDevice]\nNum=1\nIP1=127.0.0.3\nname1=\xE4\xB8\xAD \xD0\x96\n");  // UTF-8
  KalvortSettings s;
  ASSERT_TRUE(OpenSettings(path, s));
  ASSERT_EQ(s.NetDevices.size(), 1u);
  EXPECT_EQ(s.NetDevices[0].name, u"中 Ж");
  // A file read as UTF-8 is saved as UTF-8, so the name survives a second round trip.
  ASSERT_TRUE(SaveSettings(path, s));
  ASSERT_TRUE(OpenSettings(path, s));
  EXPECT_EQ(s.NetDevices[0].name, u"中 Ж");

  // A name Windows-1251 cannot hold turns a new file into UTF-8 rather than losing it.
  s.NetDevices = {TNetDevice{"127.0.0.3", u"α"}};
  ASSERT_TRUE(SaveSettings(dir.file("n.ini"), s));
  ASSERT_TRUE(OpenSettings(dir.file("n.ini"), s));
  EXPECT_EQ(s.NetDevices[0].name, u"α");
}

// `KALVORT_CONFIG` comes first, then an absolute `XDG_CONFIG_HOME`, then `$HOME/.config`.
TEST(Settings, PathFromEnvironment) {
  {
    EnvVar c("KALVORT_CONFIG", "/tmp/x/my.ini");
    EXPECT_EQ(SettingsPath(), "/tmp/x/my.ini");
  }
  // Cleared for the rest of the test so that the later cases reach the other variables;
  // destructors restore all of them in reverse order.
  EnvVar c("KALVORT_CONFIG", nullptr);
  {
    EnvVar x("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(SettingsPath(), "/srv/conf/kalvort/kalvort.ini");
  }
  EnvVar h("HOME", "/home/op");
  // An unset, empty or relative `XDG_CONFIG_HOME` is ignored and the path falls back to HOME.
  for (const char *xdg : {static_cast<const char *>(nullptr), "", "relative/dir"}) {
    EnvVar x("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(SettingsPath(), "/home/op/.config/kalvort/kalvort.ini");
  }
}

TEST(Settings, UnreadableFileGivesDefaultsAndSaveStillWorks) {
  TempDir dir;
  const auto path = dir.file("d.ini");
  std::filesystem::create_directory(path);  // a folder where the file should be
  KalvortSettings s;
  s.Width = 5;
  std::string error;
  // The failure is returned with a message, yet the fields are still reset: Width goes from 5 to
  // 800.
  EXPECT_FALSE(OpenSettings(path, s, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(s.Width, 800);
  // The save fails and leaves the folder in place.
  EXPECT_FALSE(SaveSettings(path, s, &error));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The defaults are backup on, keep 50 and max_mb 1024. Zero or negative values and non-integers
// such as "many" or "1e3" fall back to them, and the section name is matched in lower case.
TEST(Settings, HistorySectionReadsOrFallsBack) {
  struct Case {
    const char *text;
    bool backup;
    int keep;
    int max_mb;
  } cases[] = {
      {"", true, 50, 1024},
      {"[history]\nbackup=0\nkeep=3\nmax_mb=10", false, 3, 10},
      {"[history]\nbackup=1\nkeep=0\nmax_mb=-5", true, 50, 1024},  // nothing kept is not a limit
      {"[history]\nkeep=many\nmax_mb=1e3", true, 50, 1024},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    writeFileBytes(dir.file("h.ini"), c.text);
    KalvortSettings s;
    ASSERT_TRUE(OpenSettings(dir.file("h.ini"), s));
    EXPECT_EQ(s.history.backup, c.backup);
    EXPECT_EQ(s.history.keep, c.keep);
    EXPECT_EQ(s.history.max_mb, c.max_mb);
  }
}

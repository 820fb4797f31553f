/*
 * Reads and writes the program's settings INI through IniFile. OpenSettings starts from the
 * defaults in KalvortSettings and overwrites only the keys that are present and parse, then brings
 * out-of-range values back into range. SaveSettings loads the existing file first and only sets
 * its own keys, so other sections and keys survive the rewrite. Integers go through
 * ParseSettingsInt, which falls back to the default on anything but a whole int32. Text is written
 * as UTF-8, and on reading a value that is not valid UTF-8 is taken as CP1251.
 */
#include "project/Settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/CodePage.h"
#include "project/IniFile.h"

namespace kalvort {

namespace {

// These strings are the section names in the file; renaming one makes values stored under the old
// name unreadable.
constexpr const char *kWindow = "Window";
constexpr const char *kDevice = "Device";
constexpr const char *kEditor = "Editor";
constexpr const char *kNetDevice = "NetDevice";
constexpr const char *kToolpath = "Toolpath";
constexpr const char *kHistory = "history";

// A missing key (null value) and a value that is not a whole int32 both give def.
int32_t GetInt(const IniFile &ini, const char *section, const char *key, int32_t def) {
  return ParseSettingsInt(ini.Value(section, key), def);
}

// Any nonzero integer is true; a value that does not parse, such as "yes", gives def.
bool GetBool(const IniFile &ini, const char *section, const char *key, bool def) {
  return GetInt(ini, section, key, def ? 1 : 0) != 0;
}

// A value that is not valid UTF-8 is decoded as CP1251, so bytes from a single-byte file still
// give text.
std::u16string GetText(const IniFile &ini, const char *section, const std::string &key,
                       const std::u16string &def) {
  const char *v = ini.Value(section, key);
  if (!v) return def;
  std::u16string text;
  if (!fromUtf8(v, text)) text = fromCp1251(v);
  return text;
}

void SetInt(IniFile &ini, const char *section, const char *key, int32_t value) {
  ini.SetValue(section, key, std::to_string(value));
}

void SetText(IniFile &ini, const char *section, const std::string &key, std::u16string_view value) {
  ini.SetValue(section, key, toUtf8(value));
}

// Gives the name of a network device that has none; index 2 gives "device_2". The digits are
// ASCII, so widening each char copies them unchanged.
std::u16string DefaultName(int i) {
  const std::string n = "device_" + std::to_string(i);
  return std::u16string(n.begin(), n.end());
}

}  // namespace

// Trims spaces and tabs, accepts one sign, then digits only. " -12 " gives -12, while "12a", ""
// and "-" give def. "2147483648" passes the loop but exceeds INT32_MAX, so it gives def.
int32_t ParseSettingsInt(const char *value, int32_t def) {
  if (!value) return def;
  std::string_view v(value);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  if (i == v.size()) return def;
  long long n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return def;
    n = n * 10 + (v[i] - '0');
    // One past INT32_MAX is allowed so that "-2147483648" still parses; stopping here also keeps n
    // from overflowing long long.
    if (n > static_cast<long long>(INT32_MAX) + 1) return def;
  }
  if (negative) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

// XDG_CONFIG_HOME counts only when it is absolute. Otherwise HOME is used, and without HOME the
// path is relative to the current directory.
std::filesystem::path SettingsPath() {
  // KALVORT_CONFIG names the file itself, not a folder.
  if (const char *p = std::getenv("KALVORT_CONFIG"); p && *p) return p;
  std::filesystem::path base;
  if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (const char *h = std::getenv("HOME"); h && *h) {
    base = std::filesystem::path(h) / ".config";
  } else {
    base = ".config";
  }
  return base / "kalvort" / "kalvort.ini";
}

bool OpenSettings(const std::filesystem::path &path, KalvortSettings &settings, std::string *error) {
  // Reset first, so a failed Load still leaves the caller with the defaults.
  settings = KalvortSettings{};
  IniFile ini;
  if (!ini.Load(path, error)) return false;
  // Each getter gets the field's current value as its default, so an absent key keeps that value.
  KalvortSettings s;
  s.Left = GetInt(ini, kWindow, "Left", s.Left);
  s.Top = GetInt(ini, kWindow, "Top", s.Top);
  s.Width = GetInt(ini, kWindow, "Width", s.Width);
  s.Height = GetInt(ini, kWindow, "Height", s.Height);
  // Only the presence of both keys counts, so a value that failed to parse still marks the size as
  // stored.
  s.window_size_stored = ini.Value(kWindow, "Width") && ini.Value(kWindow, "Height");
  s.LastDir = GetText(ini, kWindow, "LastDir", s.LastDir);
  s.CurDeviceNum = GetInt(ini, kDevice, "Current device", s.CurDeviceNum);
  Options &o = s.options;
  o.processing.enabled = GetBool(ini, kDevice, "Processing", o.processing.enabled);
  o.processing.project_type = GetInt(ini, kDevice, "Processor", o.processing.project_type);
  s.editor_action = GetInt(ini, kEditor, "Action", s.editor_action);
  // toolpath_shown stays empty until the file has the key, so SaveSettings writes the key only
  // once a value exists.
  if (ini.Value(kToolpath, "Shown")) s.toolpath_shown = GetBool(ini, kToolpath, "Shown", true);
  s.rear_tool_post = GetBool(ini, kToolpath, "RearToolPost", s.rear_tool_post);
  o.timeout_factor = GetInt(ini, kDevice, "Timeout", o.timeout_factor);
  o.merge_nc31_words = GetBool(ini, kDevice, "NC-31 Merge", o.merge_nc31_words);
  o.keep_program_numbers = GetBool(ini, kDevice, "2C42 Fix Prog Num", o.keep_program_numbers);
  o.drop_spaces = GetBool(ini, kDevice, "2C42 del spaces", o.drop_spaces);
  o.drop_empty_lines = GetBool(ini, kDevice, "2C42 del empty strings", o.drop_empty_lines);
  o.vz20_format = GetBool(ini, kDevice, "2C42 VZ_20x", o.vz20_format);
  // Only the two known formats; the factor multiplies every time-out, so keep it in its range.
  if (o.processing.project_type != 0 && o.processing.project_type != 1) o.processing.project_type = 0;
  o.timeout_factor = ClampTimeoutFactor(o.timeout_factor);
  // Num is capped at kMaxNetDevices; a negative Num reads no devices.
  const int32_t num = std::min(GetInt(ini, kNetDevice, "Num", 0), kMaxNetDevices);
  for (int32_t i = 1; i <= num; ++i) {
    const std::string n = std::to_string(i);
    TNetDevice d;
    // The IP is kept as CP1251 bytes in TNetDevice but stored as UTF-8, so the default is
    // converted in, and SaveSettings converts it back out.
    d.ip = toCp1251(GetText(ini, kNetDevice, "IP" + n, fromCp1251(kDefaultNetDeviceIp)));
    d.name = GetText(ini, kNetDevice, "name" + n, DefaultName(i));
    s.NetDevices.push_back(std::move(d));
  }
  HistorySettings &h = s.history;
  h.backup = GetBool(ini, kHistory, "backup", h.backup);
  // A count or size below 1 would remove every copy as soon as it is taken: the default instead.
  if (const int32_t keep = GetInt(ini, kHistory, "keep", h.keep); keep >= 1) h.keep = keep;
  if (const int32_t mb = GetInt(ini, kHistory, "max_mb", h.max_mb); mb >= 1) h.max_mb = mb;
  // The result reaches the caller only after every key has been read.
  settings = std::move(s);
  return true;
}

// Keys are set and never removed. IPn and namen beyond the new Num stay in the file, but
// OpenSettings reads only the first Num of them.
bool SaveSettings(const std::filesystem::path &path, const KalvortSettings &s, std::string *error) {
  IniFile ini;
  // A file that exists but cannot be read is left alone: writing it anew would lose what it holds.
  if (!ini.Load(path, error)) return false;
  SetInt(ini, kWindow, "Left", s.Left);
  SetInt(ini, kWindow, "Top", s.Top);
  SetInt(ini, kWindow, "Width", s.Width);
  SetInt(ini, kWindow, "Height", s.Height);
  SetText(ini, kWindow, "LastDir", s.LastDir);
  SetInt(ini, kDevice, "Current device", s.CurDeviceNum);
  const Options &o = s.options;
  SetInt(ini, kDevice, "Processing", o.processing.enabled ? 1 : 0);
  SetInt(ini, kDevice, "Processor", o.processing.project_type);
  SetInt(ini, kEditor, "Action", s.editor_action);
  // An empty toolpath_shown leaves the key as it is in the file.
  if (s.toolpath_shown) SetInt(ini, kToolpath, "Shown", *s.toolpath_shown ? 1 : 0);
  SetInt(ini, kToolpath, "RearToolPost", s.rear_tool_post ? 1 : 0);
  SetInt(ini, kDevice, "Timeout", o.timeout_factor);
  SetInt(ini, kDevice, "NC-31 Merge", o.merge_nc31_words ? 1 : 0);
  SetInt(ini, kDevice, "2C42 Fix Prog Num", o.keep_program_numbers ? 1 : 0);
  SetInt(ini, kDevice, "2C42 del spaces", o.drop_spaces ? 1 : 0);
  SetInt(ini, kDevice, "2C42 del empty strings", o.drop_empty_lines ? 1 : 0);
  SetInt(ini, kDevice, "2C42 VZ_20x", o.vz20_format ? 1 : 0);
  SetInt(ini, kNetDevice, "Num", static_cast<int32_t>(s.NetDevices.size()));
  for (size_t i = 0; i < s.NetDevices.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The reverse of the read: CP1251 bytes to UTF-16, then UTF-8.
    SetText(ini, kNetDevice, "IP" + n, fromCp1251(s.NetDevices[i].ip));
    SetText(ini, kNetDevice, "name" + n, s.NetDevices[i].name);
  }
  return ini.Save(path, error);
}

}  // namespace kalvort

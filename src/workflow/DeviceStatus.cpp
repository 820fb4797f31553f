/*
 * Derives the status line's texts from a single DeviceSnapshot and formats firmware versions and
 * the project type. StatusTextsFor checks in order: not opened, busy, not connected, then
 * connected. It stops at the first that applies and, in every case except connected, fills only
 * the device text. A nonzero firmware byte marks the USB programmer and a zero one a networked
 * controller. That choice decides the version format and which command flags are set.
 */
#include "workflow/DeviceStatus.h"

#include <cerrno>

#include "workflow/DeviceRules.h"

namespace kalvort::workflow {

StatusTexts StatusTextsFor(const DeviceSnapshot &snapshot) {
  StatusTexts t;
  // A failed open is told apart by its system error: descriptor exhaustion (EMFILE or ENFILE) or
  // an unreachable device.
  if (!snapshot.opened) {
    const bool no_descriptors = snapshot.open_error == EMFILE || snapshot.open_error == ENFILE;
    t.device = no_descriptors ? kNoDescriptors : UnreachableText(snapshot.device_type);
    return t;
  }
  if (snapshot.busy) {
    t.device = kModuleBusy;
    return t;
  }
  const TDeviceState &s = snapshot.state;
  if (!s.connected) {
    t.device = UnreachableText(snapshot.device_type);
    return t;
  }
  t.connected = true;
  if (s.version != 0) {
    // The USB programmer: its module is always shown as the replaceable one.
    t.device = "Программатор. " + ver2string(s.version);
    t.module = "СМП-";
    t.full_commands = true;
    // The prompt appears only for the exact firmware byte kUpdatePromptVersion.
    t.update_prompt = s.version == kUpdatePromptVersion;
  } else {
    t.device = "Модуль Урвелл. " + ver_hex2string(s.full_version);
    // A networked controller's module is named by the device type: "СМП-" for dtSMP2C42 and "ВМП-"
    // otherwise.
    t.module = snapshot.device_type == dtSMP2C42 ? "СМП-" : "ВМП-";
    t.force_2c42 = true;
  }
  if (s.MP_connected) {
    t.module += ModuleSizeWord(s.MP_size);
    t.size = "Всего " + std::to_string(snapshot.mp_all) + " байт";
  } else {
    // Without a connected module the prefix chosen above is dropped, and the size panel stays
    // empty.
    t.module.clear();
  }
  return t;
}

const char *UnreachableText(TDeviceType device) {
  return device == dtSMP2C42 || device == dtWMP2C42 ? kNoAnswer : kNotConnected;
}

std::string ProjectTypeText(bool need_proc, int processor_type) {
  std::string text = "Тип проекта: ";
  if (!need_proc) return text + "не выбран";
  switch (processor_type) {
    case 0: return text + "2C42/2Р22";
    case 1: return text + "НЦ-31/МС-2109";
    default: return text + "???";
  }
}

// The byte's decimal digits become the three parts: 209 gives "v 2.0.9" and 210 gives "v 2.1.0".
std::string ver2string(uint8_t v) {
  return "v " + std::to_string(v / 100) + "." + std::to_string(v % 100 / 10) + "." + std::to_string(v % 10);
}

// The lowest byte is not shown: 0x01020304 gives "v 1.2.3", the same as 0x01020300.
std::string ver_hex2string(uint32_t v) {
  return "v " + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
         std::to_string((v >> 8) & 0xFF);
}

}  // namespace kalvort::workflow

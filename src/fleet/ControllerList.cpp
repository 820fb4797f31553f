/*
 * Turns the user's controller address options into an ordered list of targets, and derives each
 * controller's report label and output file name. ParseControllerList splits each value on commas,
 * trims blanks and parses each item with workflow::ParseLanAddress. It rejects the whole list at
 * the first bad, repeated or surplus item. ControllerLabel and FileNameFor both leave the port out
 * when it equals kControllerPort, so a label and its file tag name the same controllers alike.
 */
#include "fleet/ControllerList.h"

#include <filesystem>
#include <set>
#include <utility>

namespace kalvort::fleet {
namespace {

std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t");
  // An all-blank item yields an empty string, which the caller reports as an empty address.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool ParseControllerList(const std::vector<std::string> &values, TDevSubtype subtype,
                         std::vector<workflow::DeviceTarget> &targets, std::string &error) {
  std::vector<workflow::DeviceTarget> parsed;
  std::set<std::pair<std::string, uint16_t>> seen;
  for (const std::string &value : values) {
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(',', start);
      // With no comma left, npos takes the rest of the value; "a,,b" or a trailing comma gives an
      // empty item and fails the whole list.
      const std::string item = trimmed(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (item.empty()) {
        error = "Пустой адрес в списке устройств: " + value;
        return false;
      }
      workflow::DeviceTarget target;
      target.subtype = subtype;
      std::string why;
      if (!workflow::ParseLanAddress(item, target, why)) {
        error = why;
        return false;
      }
      // Duplicates are judged by IP and port together, so one IP on two ports counts as two
      // controllers.
      if (!seen.insert({target.ip, target.port}).second) {
        error = "Устройство указано дважды: " + item;
        return false;
      }
      // Checked before the push, so exactly kMaxControllers items pass and the next one fails.
      if (parsed.size() == kMaxControllers) {
        error = "Больше " + std::to_string(kMaxControllers) + " устройств";
        return false;
      }
      parsed.push_back(std::move(target));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (parsed.empty()) {
    error = "Не указано ни одного устройства";
    return false;
  }
  // Assigned only on success, so a failed parse leaves the caller's list as it was.
  targets = std::move(parsed);
  return true;
}

std::string ControllerLabel(const workflow::DeviceTarget &target) {
  if (target.port == kControllerPort) return target.ip;
  return target.ip + ":" + std::to_string(target.port);
}

std::string FileNameFor(const std::string &file, const workflow::DeviceTarget &target) {
  std::string tag = target.ip;
  if (target.port != kControllerPort) tag += "_" + std::to_string(target.port);
  const std::filesystem::path path(file);
  const std::string suffix = path.extension().string();
  std::string stem = path.stem().string();
  // A name such as ".kvt" has no suffix of its own: the tag goes after it.
  const std::filesystem::path name = stem.empty() ? path.filename().string() + "-" + tag : stem + "-" + tag + suffix;
  // For a bare name parent_path() is empty, so "copy.kvt" gets no folder in front.
  return (path.parent_path() / name).string();
}

}  // namespace kalvort::fleet

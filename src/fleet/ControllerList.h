#pragma once
// The controllers one command runs on: a list of addresses as the user gives them (an option
// given several times, each value a comma-separated list), their labels in report lines, and the
// file each one's read goes to.

#include <string>
#include <vector>

#include "device/DeviceTypes.h"
#include "workflow/DeviceTarget.h"

namespace kalvort::fleet {

// The most controllers one command takes.
inline constexpr size_t kMaxControllers = 4096;

// "A.B.C.D[:PORT]" items, each value a comma-separated list (blanks around items allowed), into
// controller targets of module `subtype`, in the order given. False with a plain message in
// `error` for a bad item, an address given twice, an empty list or more than kMaxControllers.
bool ParseControllerList(const std::vector<std::string> &values, TDevSubtype subtype,
                         std::vector<workflow::DeviceTarget> &targets, std::string &error);

// The controller in report lines: its address, ":PORT" after it when the port is not the
// controller's usual one.
std::string ControllerLabel(const workflow::DeviceTarget &target);

// `file` with the controller's label before its suffix: "copy.kvt" -> "copy-127.0.0.5.kvt",
// "out/image" -> "out/image-127.0.0.5"; a port becomes "_PORT" ("copy-127.0.0.5_30001.kvt").
std::string FileNameFor(const std::string &file, const workflow::DeviceTarget &target);

}  // namespace kalvort::fleet

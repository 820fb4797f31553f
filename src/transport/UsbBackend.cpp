/*
 * Chooses the USB backend from the environment. If KALVORT_USB_DRIVER names a driver library, that
 * library is loaded; otherwise a virtual programmer is built from its own variables. A null return
 * comes with text in error, while a usable backend may instead carry a warning about what it
 * cannot do.
 */
#include "transport/UsbBackend.h"

#include <cstdlib>

#include "transport/UsbDriverLoader.h"

namespace kalvort {

std::shared_ptr<TUsbBackend> CreateUsbBackend(std::string &error) {
  auto backend = std::make_shared<TUsbBackend>();
  const char *driver = std::getenv("KALVORT_USB_DRIVER");
  if (driver && *driver) {
    std::unique_ptr<usb_dll> dll = LoadUsbDriver(driver, error);
    if (!dll) return nullptr;
    backend->dll = std::move(dll);
    backend->description = std::string("драйвер USB ") + driver;
    const char *id_text = std::getenv("KALVORT_USB_ID");
    // Without an id the driver still works; only plug-in and unplug events are lost.
    if (!id_text || !*id_text) {
      backend->warning = "KALVORT_USB_ID не задан: подключение и отключение программатора не отслеживается.";
      return backend;
    }
    TUsbId id;
    if (!ParseUsbId(id_text, id)) {
      error = std::string("KALVORT_USB_ID=") + id_text + ": нужно ПРОИЗВОДИТЕЛЬ:ИЗДЕЛИЕ в шестнадцатеричном виде";
      return nullptr;
    }
    auto source = std::make_unique<TUdevHotPlugSource>(id, kUsbProgrammerClassGUID);
    std::string why;
    // A failed event source is not fatal either: the backend is returned with a warning instead.
    if (source->Start(why))
      backend->hotplug = std::move(source);
    else
      backend->warning = "События подключения USB недоступны: " + why;
    return backend;
  }

  TVirtualProgrammerConfig config;
  if (!VirtualProgrammerConfigFromEnvironment(config, error)) return nullptr;
  std::shared_ptr<TVirtualProgrammer> programmer = TVirtualProgrammer::Create(config, error);
  if (!programmer) return nullptr;
  backend->virtual_programmer = programmer;
  // The same object is kept twice: as the driver every transfer goes through, and in
  // virtual_programmer for the calls only it has.
  backend->dll = programmer;
  backend->description = config.density_index == 0
                             ? std::string("виртуальный программатор, без модуля")
                             : "виртуальный программатор, файл модуля " + config.module_file;
  return backend;
}

}  // namespace kalvort

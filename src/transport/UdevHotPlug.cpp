/*
 * Watches kernel device events through libudev for USB devices whose vendor and product match one
 * configured id, and broadcasts each add or remove of that device to THotPlugHub under the
 * source's class GUID. Start builds the udev context and monitor, then an eventfd for waking, and
 * only then starts a thread running Run. Stop writes to the eventfd and joins that thread before
 * freeing the eventfd and the monitor, so Run never touches them after they are freed. Built
 * without KALVORT_HAVE_UDEV, Start always fails with a message and Run does nothing.
 */
#include "transport/UdevHotPlug.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/SystemError.h"
#include "transport/HotPlugHub.h"

#ifdef KALVORT_HAVE_UDEV
#include <libudev.h>
#endif

namespace kalvort {

namespace {

// Accepts one to four hex digits in either case, so the value always fits 16 bits: "0" gives 0 and
// "ffff" gives 65535, while "" and "10000" fail. v is written only on success.
bool parseHex16(const std::string &s, uint16_t &v) {
  if (s.empty() || s.size() > 4) return false;
  uint32_t x = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    x = x * 16 + static_cast<uint32_t>(d);
  }
  v = static_cast<uint16_t>(x);
  return true;
}

}  // namespace

// Splits at the first colon, so "abc:12" gives vendor 0xabc and product 0x12; a second colon falls
// into the product part and fails there. id is left unchanged on any failure.
bool ParseUsbId(const std::string &text, TUsbId &id) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  TUsbId parsed;
  if (!parseHex16(text.substr(0, colon), parsed.vendor)) return false;
  if (!parseHex16(text.substr(colon + 1), parsed.product)) return false;
  id = parsed;
  return true;
}

// PRODUCT holds slash-separated hex fields. Only the first two (vendor and product) are compared
// and anything after the second slash is ignored, so "abc/12/100" matches vendor 0xabc and product
// 0x12. A missing property or a missing first slash never matches.
bool TUdevHotPlugSource::ProductMatches(const char *product_property, TUsbId id) {
  if (!product_property) return false;
  const std::string p(product_property);
  const auto first = p.find('/');
  if (first == std::string::npos) return false;
  const auto second = p.find('/', first + 1);
  const std::string pid = p.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                         : second - first - 1);
  uint16_t vendor = 0, product = 0;
  return parseHex16(p.substr(0, first), vendor) && parseHex16(pid, product) &&
         vendor == id.vendor && product == id.product;
}

#ifdef KALVORT_HAVE_UDEV

struct TUdevHotPlugSource::Monitor {
  udev *context = nullptr;
  udev_monitor *monitor = nullptr;
  ~Monitor() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

#else

struct TUdevHotPlugSource::Monitor {};

#endif

TUdevHotPlugSource::TUdevHotPlugSource(TUsbId id, const TGUID &class_guid)
    : id_(id), class_guid_(class_guid) {}

TUdevHotPlugSource::~TUdevHotPlugSource() { Stop(); }

bool TUdevHotPlugSource::Start(std::string &error) {
  // A joinable thread means an earlier Start succeeded, so a repeated call changes nothing.
  if (thread_.joinable()) return true;
#ifdef KALVORT_HAVE_UDEV
  // The monitor stays in m until every step has succeeded, so each early return frees whatever was
  // made through Monitor's destructor.
  auto m = std::make_unique<Monitor>();
  m->context = udev_new();
  if (!m->context) {
    error = "udev недоступен";
    return false;
  }
  m->monitor = udev_monitor_new_from_netlink(m->context, "udev");
  if (!m->monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(m->monitor) < 0) {
    error = "не удалось открыть монитор udev для устройств USB";
    return false;
  }
  // Run polls this eventfd beside the monitor, which lets Stop end a poll that otherwise waits
  // without limit.
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    error = "eventfd: " + SystemErrorText(errno);
    return false;
  }
  monitor_ = std::move(m);
  thread_ = std::thread([this] { Run(); });
  return true;
#else
  error = "программа собрана без udev: подключение настоящего программатора не отслеживается";
  return false;
#endif
}

void TUdevHotPlugSource::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // Any readable state of the eventfd makes Run return, so one write is enough; the join then
    // waits for the thread to finish.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) {
    close(wake_fd_);
    wake_fd_ = -1;
  }
  monitor_.reset();
}

void TUdevHotPlugSource::Run() {
#ifdef KALVORT_HAVE_UDEV
  const int monitor_fd = udev_monitor_get_fd(monitor_->monitor);
  for (;;) {
    // The poll has no time-out, so the thread sleeps until either a device event or the wake from
    // Stop arrives.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {monitor_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure ends the thread for good, and Stop still joins it normally.
      return;
    }
    // The wake descriptor is checked first, so a pending stop wins over queued device events.
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    udev_device *dev = udev_monitor_receive_device(monitor_->monitor);
    if (!dev) continue;
    const char *action = udev_device_get_action(dev);
    const char *product = udev_device_get_property_value(dev, "PRODUCT");
    if (action && ProductMatches(product, id_)) {
      if (std::strcmp(action, "add") == 0)
        THotPlugHub::Instance().Broadcast(class_guid_, doInsert);
      else if (std::strcmp(action, "remove") == 0)
        THotPlugHub::Instance().Broadcast(class_guid_, doRemove);
    }
    // Every received device is released, whether it matched or not.
    udev_device_unref(dev);
  }
#endif
}

}  // namespace kalvort

/*
 * Opens the chosen device, checks that it answers and has its memory module, and keeps the
 * session's open state and last good reading. OpenAndCheckDevice is the single open-and-check
 * path, with the user message for each outcome, and it closes the device again on every outcome
 * except Ok. DeviceSession builds the USB or network device in Create. It tracks whether it holds
 * the device open (open_). Poll reads status either through that open link or by a short open,
 * read and close.
 */
#include "workflow/DeviceSession.h"

#include <algorithm>
#include <cerrno>

#include "base/SystemError.h"
#include "transport/LANDeviceUnit.h"
#include "transport/UsbBackend.h"
#include "transport/WUSBDeviceUnit.h"

namespace kalvort::workflow {

OpenOutcome OpenAndCheckDevice(TDeviceClass &device, TDeviceState &state, std::string &message) {
  // The state is reset first, so a failed open or a busy module leaves a default state behind.
  state = TDeviceState{};
  if (!device.DeviceOpen()) {
    const int system_error = device.LinkOpenSystemError();
    // Running out of process or system file descriptors gets its own message with the system's
    // reason. Any other open failure is reported as the device being unreachable. No close is
    // needed, because nothing was opened.
    if (system_error == EMFILE || system_error == ENFILE)
      message = std::string(kNoDescriptors) + "\nПричина: " + SystemErrorText(system_error) + ".";
    else
      message = UnreachableText(device.DeviceType());
    return OpenOutcome::NotConnected;
  }
  OpenOutcome outcome = OpenOutcome::Ok;
  // A busy module is known from the open's last error, so its state is never read.
  if (device.LastError() == deDeviceBusy) {
    outcome = OpenOutcome::Busy;
  } else {
    state = device.DeviceState();
    if (!state.connected)
      outcome = OpenOutcome::NotConnected;
    else if (!state.MP_connected)
      outcome = OpenOutcome::NoModule;
  }
  switch (outcome) {
    case OpenOutcome::Ok: message.clear(); return outcome;
    case OpenOutcome::Busy: message = kModuleBusy; break;
    case OpenOutcome::NoModule: message = kNoModule; break;
    case OpenOutcome::NotConnected: message = UnreachableText(device.DeviceType()); break;
  }
  // Every outcome except Ok reaches this close, so the device is held open only when the check
  // passed.
  device.DeviceClose();
  return outcome;
}

std::string OpenFailureText(TDeviceError error, TDeviceType device) {
  switch (error) {
    case deDeviceBusy: return kModuleBusy;
    case deSMPNotConnected: return kNoModule;
    default: return UnreachableText(device);
  }
}

std::unique_ptr<DeviceSession> DeviceSession::Create(const DeviceTarget &target, int timeoutFactor,
                                                     std::string &error) {
  std::unique_ptr<DeviceSession> s(new DeviceSession);
  s->target_ = target;
  if (target.usb) {
    // When no USB backend can be created, the session is not created either, and `error` is left
    // as CreateUsbBackend filled it.
    s->backend_ = CreateUsbBackend(error);
    if (!s->backend_) return nullptr;
    s->device_ = std::make_unique<TWUSBDeviceClass>(s->backend_->dll);
  } else {
    auto lan = std::make_unique<TLANDeviceClass>(target.ip, target.port);
    // Any subtype other than dstWMP is set up as dstSMP.
    lan->SetDevSubtype(target.subtype == dstWMP ? dstWMP : dstSMP);
    s->device_ = std::move(lan);
  }
  s->device_->SetTimeoutFactor(ClampTimeoutFactor(timeoutFactor));
  return s;
}

DeviceSession::~DeviceSession() {
  Close();
  device_.reset();  // before the driver it uses
}

std::string DeviceSession::BackendDescription() const { return backend_ ? backend_->description : std::string(); }
std::string DeviceSession::BackendWarning() const { return backend_ ? backend_->warning : std::string(); }

OpenOutcome DeviceSession::OpenAndCheckOutcome(std::string &message) {
  // Any earlier open is closed first, so a repeated check never stacks opens. open_ is set only on
  // Ok, because OpenAndCheckDevice has already closed the device on every other outcome.
  Close();
  const OpenOutcome outcome = OpenAndCheckDevice(*device_, state_, message);
  open_ = outcome == OpenOutcome::Ok;
  return outcome;
}

bool DeviceSession::OpenAndCheck(std::string &message) { return OpenAndCheckOutcome(message) == OpenOutcome::Ok; }

void DeviceSession::Close() {
  // Closing a session that is not open does nothing, so Close can be called repeatedly, for
  // instance from the destructor after an explicit close.
  if (!open_) return;
  device_->DeviceClose();
  open_ = false;
}

DeviceSnapshot DeviceSession::Poll() {
  DeviceSnapshot snap;
  snap.device_type = ProjectDeviceType();
  try {
    // While the session holds the device open, the state is read through that link without
    // reopening it.
    if (open_) {
      snap.opened = true;
      snap.state = device_->DeviceState();
    } else if (device_->DeviceOpen()) {
      snap.opened = true;
      snap.busy = device_->LastError() == deDeviceBusy;
      if (!snap.busy) snap.state = device_->DeviceState();
      device_->DeviceClose();
    } else {
      snap.open_error = device_->LinkOpenSystemError();
    }
  } catch (...) {
    // A status reading that cannot be had shows as "not connected"; the next poll tries again.
    snap = DeviceSnapshot{};
    snap.device_type = ProjectDeviceType();
  }
  // Only a real, non-busy reading replaces the stored state; failed, busy or thrown readings leave
  // it as it was.
  if (snap.opened && !snap.busy) state_ = snap.state;
  // A negative or zero MP_all is shown as 0 bytes.
  snap.mp_all = snap.state.MP_all > 0 ? static_cast<uint32_t>(snap.state.MP_all) : 0;
  return snap;
}

}  // namespace kalvort::workflow

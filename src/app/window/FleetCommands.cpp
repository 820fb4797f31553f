/*
 * Builds the network status window and the multi-controller write dialog on one shared
 * FleetStatusPoller, and keeps both in step with the project. takeControllers turns the window's
 * list of network devices into poller entries, always addressed by IP and never by USB. It
 * replaces the poller's list only when a name or address differs. showStatus and writeToMany both
 * call it before opening their window. followProject passes the catalog on only when its revision
 * has moved.
 */
#include "window/FleetCommands.h"

#include <QFileInfo>

#include <utility>

#include "dialogs/FleetWriteDialog.h"
#include "window/FleetStatusPoller.h"
#include "window/FleetStatusWindow.h"
#include "window/ProjectDocument.h"

FleetCommands::FleetCommands(ProjectDocument &document, UserDialogs &dialogs, QWidget &window,
                             std::function<const std::vector<kalvort::TNetDevice> &()> netDevices, QObject *parent)
    : QObject(parent),
      document_(document),
      dialogs_(dialogs),
      window_(window),
      net_devices_(std::move(netDevices)),
      poller_(std::make_unique<FleetStatusPoller>()) {}

FleetCommands::~FleetCommands() {
  // Both hold the poller; a write still running is cancelled here, and the poller's worker lets
  // its job return when the poller goes.
  delete write_form_.data();
  delete status_form_.data();
}

FleetStatusWindow *FleetCommands::statusForm() const { return status_form_; }
FleetWriteDialog *FleetCommands::writeForm() const { return write_form_; }

void FleetCommands::takeControllers() {
  // A running write keeps the poller's current list, so the controllers under the write are not
  // swapped out.
  if (write_form_ && write_form_->running()) return;
  std::vector<FleetController> controllers;
  for (const kalvort::TNetDevice &device : net_devices_()) {
    FleetController c;
    c.name = QString::fromStdU16String(device.name);
    c.target.usb = false;
    c.target.ip = device.ip;
    controllers.push_back(std::move(c));
  }
  // The timeout factor is set again on every call, even when the list turns out unchanged.
  poller_->setTimeoutFactor(kalvort::ClampTimeoutFactor(document_.options().timeout_factor));
  // Compared in order, element by element: the same devices in another order count as a change and
  // reset the poller's list.
  const auto same = [&] {
    if (controllers.size() != poller_->controllers().size()) return false;
    for (size_t i = 0; i < controllers.size(); ++i)
      if (controllers[i].name != poller_->controllers()[i].name ||
          controllers[i].target.ip != poller_->controllers()[i].target.ip)
        return false;
    return true;
  };
  if (!same()) poller_->setControllers(std::move(controllers));
}

void FleetCommands::followProject() {
  const uint64_t revision = document_.programs().Revision();
  // std::exchange stores the new revision and yields the old one, so a repeated call without a
  // change does nothing. Since followed_revision_ starts at 0, a first call at revision 0 also
  // does nothing.
  if (revision == std::exchange(followed_revision_, revision)) return;
  if (status_form_) status_form_->setProject(document_.programs());
  if (write_form_) write_form_->projectChanged();
}

void FleetCommands::showStatus() {
  takeControllers();
  // setProject runs on every call, not only on creation, so a reopened window shows the current
  // catalog even when followProject skipped it.
  if (!status_form_) status_form_ = new FleetStatusWindow(*poller_, &window_);
  status_form_->setProject(document_.programs());
  status_form_->show();
  status_form_->raise();
  status_form_->activateWindow();
}

void FleetCommands::writeToMany() {
  // Only a visible dialog is reused; otherwise a new one is made with a fresh setup.
  if (write_form_ && write_form_->isVisible()) {
    write_form_->raise();
    write_form_->activateWindow();
    return;
  }
  takeControllers();
  FleetWriteSetup setup;
  setup.copy_project = [this] {
    auto project = std::make_shared<kalvort::Project>();
    project->Options() = document_.options();
    project->Programs().CopyCatalogFrom(document_.programs());
    // Binaries and texts of its own: the window may change the project's in place (a confirm, a
    // conversion) while the write still reads the copy on its threads.
    kalvort::TDevCatalog &programs = project->Programs();
    for (int i = 0; i < programs.CatalogCount(); ++i)
      programs.SetCatalog(i, kalvort::DetachedEntry(programs.Catalog(i)));
    return project;
  };
  setup.settings = [this] {
    kalvort::fleet::ControllerSettings settings;
    settings.timeout_factor = kalvort::ClampTimeoutFactor(document_.options().timeout_factor);
    settings.history = history_settings_;
    return settings;
  };
  // Unlike copy_project, this reads the live catalog, so each call sees the project as it is at
  // that moment.
  setup.programs = [this]() -> const kalvort::TDevCatalog & { return document_.programs(); };
  setup.file_name = [this] {
    // The file the project came from, when the project is that file's content.
    const QFileInfo file(document_.fileName());
    // An empty name is returned when the path is not a regular file or the project has unconfirmed
    // changes.
    return file.isFile() && !document_.changed() ? file.absoluteFilePath().toStdString() : std::string();
  };
  write_form_ = new FleetWriteDialog(*poller_, dialogs_, std::move(setup), &window_);
  write_form_->show();
}

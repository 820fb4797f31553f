// Builds the main window: every action with its caption, hint and shortcut, the menus, the tool
// bars, the splitter with the device selector, catalog list and editor, and the status line.

#include <QAction>
#include <QLayout>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "dialogs/HelpWindow.h"
#include "support/Actions.h"
#include "widgets/QtText.h"
#include "window/CatalogPane.h"
#include "window/CompareCommands.h"
#include "window/DeviceCommands.h"
#include "window/EditorPane.h"
#include "window/FileWork.h"
#include "window/FleetCommands.h"
#include "window/MainWindow.h"
#include "window/ProgramEditing.h"
#include "window/ProjectCommands.h"
#include "window/StatusLine.h"
#include "window/ToolpathPane.h"

namespace {

// One row of the action table: the window field that receives the action, and what MakeAction
// needs to build it. Because the field is a pointer to member, one static table can fill each
// window's own fields through this->*member.
struct ActionSpec {
  // Names the MainWindow field of type QAction* that is assigned by the loop in CreateActions. For
  // example, the first row fills DeviceRereadAction.
  QAction *MainWindow::*member;
  kalvort::app::ActionText text;
};

}  // namespace

// Builds the panes and objects in a fixed order. The editor pane and toolpath pane come first,
// then the table's actions, then the catalog pane, file work and program editing. ProgramEditing
// dereferences the catalog pane, editor pane and file work when it is built, so those must exist
// before it. The progress lambdas call deviceCommands() only when they run, so the device commands
// need not exist yet.
void MainWindow::CreateActions() {
  // Inside the member function: the table names the window's private action members.
  static const ActionSpec kActions[] = {
      {&MainWindow::DeviceRereadAction, {"DeviceRereadAction", "Прочитать проект из МП", nullptr, QKeySequence(Qt::CTRL | Qt::Key_R), "document-import"}},
      {&MainWindow::DeviceBurnAction, {"DeviceBurnAction", "Записать в МП", nullptr, QKeySequence(Qt::CTRL | Qt::Key_B), "document-export"}},
      {&MainWindow::DeviceClearSMPCatAction, {"DeviceClearSMPCatAction", "Быстрая очистка МП", nullptr, {}, "edit-clear"}},
      {&MainWindow::DeviceClearSMPFullAction, {"DeviceClearSMPFullAction", "Полная очистка МП", nullptr, {}, "edit-delete"}},
      {&MainWindow::DeviceTestSMPQuickAction, {"DeviceTestSMPQuickAction", "Быстрая проверка МП", nullptr, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q), "system-run"}},
      {&MainWindow::DeviceTestSMPFullAction, {"DeviceTestSMPFullAction", "Полная проверка МП", nullptr, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), "system-run"}},
      {&MainWindow::DeviceReadImageAction, {"DeviceReadImageAction", "Прочитать образ из МП", nullptr, {}, "go-down"}},
      {&MainWindow::DeviceBurnImageAction, {"DeviceBurnImageAction", "Записать образ на МП", nullptr, {}, "go-up"}},
      {&MainWindow::DeviceVerifyAction, {"DeviceVerifyAction", "Сверить с МП", nullptr, {}, "edit-find"}},
      {&MainWindow::DeviceCancelAction, {"DeviceCancelAction", "Отменить текущее действие", nullptr, {}, "process-stop"}},
      {&MainWindow::DeviceHistoryAction, {"DeviceHistoryAction", "История МП…", nullptr, {}, "document-open-recent"}},
      {&MainWindow::FleetStatusAction, {"FleetStatusAction", "Устройства в сети", "Состояние всех сетевых устройств", {}, "network-workgroup"}},
      {&MainWindow::FleetWriteAction, {"FleetWriteAction", "Записать на несколько устройств…", "Записать проект на несколько сетевых устройств сразу", {}, "document-send"}},
      {&MainWindow::DeviceNetworkAction, {"DeviceNetworkAction", "Поиск сетевого устройства", nullptr, {}, "network-wired"}},
      {&MainWindow::ProjectNewAction, {"ProjectNewAction", "Новый проект", "Создать новый проект", QKeySequence(Qt::CTRL | Qt::Key_N), "document-new"}},
      {&MainWindow::ProjectOpenAction, {"ProjectOpenAction", "Открыть проект", nullptr, QKeySequence(Qt::CTRL | Qt::Key_O), "document-open"}},
      {&MainWindow::ProjectSaveAction, {"ProjectSaveAction", "Сохранить проект", nullptr, QKeySequence(Qt::CTRL | Qt::Key_S), "document-save"}},
      {&MainWindow::OptionsAction, {"OptionsAction", "Настройки", nullptr, QKeySequence(Qt::CTRL | Qt::Key_T), "preferences-system"}},
      {&MainWindow::CheckAllFilesAction, {"CheckAllFilesAction", "Проверить проект", nullptr, {}, "tools-check-spelling"}},
      {&MainWindow::ProjectCompareAction, {"ProjectCompareAction", "Сравнить…", "Сравнить проект с другим проектом или с МП", {}, "edit-find-replace"}},
      {&MainWindow::HelpGuideAction, {"HelpGuideAction", "Руководство пользователя", nullptr, QKeySequence(Qt::Key_F1), "help-contents"}},
      {&MainWindow::HelpAboutAction, {"HelpAboutAction", "О программе", nullptr, {}, "help-about"}},
      {&MainWindow::FileExitAction, {"FileExitAction", "Выход", nullptr, {}, "application-exit"}},
  };
  // The editor pane brings its own actions; it is made first so that the menus can hold them.
  editor_pane_ = new EditorPane(dialogs_,
                                {[this]() -> ProgressWindow & { return deviceCommands().progressForm(); },
                                 [this] { return document_.options().processing.project_type; },
                                 [this](std::shared_ptr<QObject> garbage) { fileWork().dispose(std::move(garbage)); }},
                                this);
  // Comes after the editor pane because its callbacks read editor_pane_. The pointer is read when
  // a callback is called, not here.
  CreateToolpathPane();
  // For each row, MakeAction builds the action with the window as parent and stores it in the
  // named field. For example, DeviceBurnAction gets the caption "Записать в МП", Ctrl+B and the
  // document-export icon.
  for (const ActionSpec &def : kActions) this->*def.member = kalvort::app::MakeAction(def.text, this);
  // The menu item of the write command names what is written; the tool bar keeps the short caption.
  DeviceBurnAction->setText(QStringLiteral("Записать проект в МП"));
  // QAction derives its icon text from text() when none is set. Without this line, the tool bar
  // would show the long menu caption set just above.
  DeviceBurnAction->setIconText(QStringLiteral("Записать в МП"));

  // Must come before CreateProgramEditing, which takes *catalog_pane_. CreateActions also reads
  // catalog_pane_->actions() at its end.
  CreateCatalogPane();
  CreateFileWork();
  // Last of the three, because it dereferences catalog_pane_, editor_pane_ and file_work_, all
  // made above.
  CreateProgramEditing();
  // Collects the device, project, options and check actions into one list. The fleet, compare,
  // help and exit actions are left out of it.
  main_actions_ = {DeviceRereadAction, DeviceBurnAction, DeviceClearSMPCatAction, DeviceClearSMPFullAction,
                 DeviceTestSMPQuickAction, DeviceTestSMPFullAction, DeviceReadImageAction,
                 DeviceBurnImageAction, DeviceVerifyAction, DeviceCancelAction, DeviceNetworkAction,
                 DeviceHistoryAction, ProjectNewAction, ProjectOpenAction, ProjectSaveAction, OptionsAction,
                 CheckAllFilesAction};
  // Appends each of the catalog pane's own actions after the window's actions.
  main_actions_ += catalog_pane_->actions();
}

// Beside the editor: the path of the program it shows.
void MainWindow::CreateToolpathPane() {
  // The first callback hands over the editor's current program text. The second compares the
  // project type with 1, reading the options on every call, so a changed setting counts the next
  // time the pane asks.
  toolpath_pane_ = new ToolpathPane({[this] { return editor_pane_->programText(); },
                                     [this] { return document_.options().processing.project_type == 1; }},
                                    this);
  // Once the user has shown or hidden it, the settings file keeps that.
  connect(toolpath_pane_->toggleAction(), &QAction::triggered, this, [this](bool shown) { settings_.toolpath_shown = shown; });
}

// Builds the catalog list over the document. Its edits mark the project changed, and its chosen
// entry becomes the document's current one.
void MainWindow::CreateCatalogPane() {
  catalog_pane_ = new CatalogPane(document_, dialogs_, this);
  catalog_pane_->setObjectName(QStringLiteral("CatalogPane"));
  // The changed flag is set before updateCommandStates, so the refresh sees the project as
  // changed.
  connect(catalog_pane_, &CatalogPane::edited, this, [this] {
    document_.setChanged(true);
    updateCommandStates();
  });
  // The index the pane reports is passed on to the document as it stands.
  connect(catalog_pane_, &CatalogPane::currentEntryChosen, this, [this](int index) {
    document_.setCurrent(index);
  });
  // Files dropped anywhere on the window go into the catalog.
  catalog_pane_->takeFileDropsOn(*this);
}

// Open, save and check run on the file worker, with the window disabled and the progress window
// the device commands own.
void MainWindow::CreateFileWork() {
  // The progress window is looked up each time file work needs it. This lookup goes through the
  // device commands.
  file_work_ = new FileWork(*this, [this]() -> ProgressWindow & { return deviceCommands().progressForm(); }, this);
  connect(file_work_, &FileWork::finished, this, [this] {
    // std::exchange reads and clears close_when_idle_ in one step, so a close that was asked for
    // while work ran happens once. The close is queued, so it runs after this finished handler
    // returns rather than inside it.
    if (std::exchange(close_when_idle_, false)) QMetaObject::invokeMethod(this, &MainWindow::close, Qt::QueuedConnection);
  });
}

// Between the catalog list and the editor: the selected program shown, the editor's commands that
// work on the project, and "Проверить проект".
void MainWindow::CreateProgramEditing() {
  // Owned through unique_ptr rather than by a Qt parent. It takes references to the document,
  // catalog pane, editor pane, dialogs, window and file work, so each of them must already exist.
  program_editing_ = std::make_unique<ProgramEditing>(
      document_, *catalog_pane_, *editor_pane_, dialogs_, *this, *file_work_,
      [this]() -> ProgressWindow & { return deviceCommands().progressForm(); });
  // Each change of the catalog selection shows the selected entry in the editor.
  connect(catalog_pane_, &CatalogPane::selectionChanged, program_editing_.get(), &ProgramEditing::showSelectedEntry);
  connect(program_editing_.get(), &ProgramEditing::commandStatesChanged, this, &MainWindow::updateCommandStates);
}

// Needs the actions, the catalog pane, the editor pane and the toolpath pane to exist already,
// since it only places them.
void MainWindow::CreateMenus() {
  FileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
  FileMenu->addAction(ProjectNewAction);
  FileMenu->addAction(ProjectOpenAction);
  FileMenu->addAction(ProjectSaveAction);
  FileMenu->addSeparator();
  FileMenu->addAction(FileExitAction);

  using kalvort::workflow::Command;
  ProjectMenu = menuBar()->addMenu(QStringLiteral("Проект"));
  // These five catalog pane commands go into the menu in this order.
  for (Command c : {Command::NewFile, Command::AddFiles, Command::RemoveFiles, Command::FileProperties,
                    Command::SaveList})
    ProjectMenu->addAction(catalog_pane_->action(c));
  ProjectMenu->addSeparator();
  ProjectMenu->addAction(CheckAllFilesAction);
  ProjectMenu->addAction(ProjectCompareAction);
  ProjectMenu->addAction(OptionsAction);

  DeviceMenu = menuBar()->addMenu(QStringLiteral("Модуль памяти"));
  DeviceMenu->addAction(DeviceBurnAction);
  DeviceMenu->addAction(DeviceRereadAction);
  DeviceMenu->addAction(DeviceVerifyAction);
  DeviceMenu->addSeparator();
  DeviceMenu->addAction(DeviceClearSMPCatAction);
  DeviceMenu->addAction(DeviceClearSMPFullAction);
  DeviceMenu->addSeparator();
  DeviceMenu->addAction(DeviceTestSMPQuickAction);
  DeviceMenu->addAction(DeviceTestSMPFullAction);
  DeviceMenu->addSeparator();
  DeviceMenu->addAction(DeviceReadImageAction);
  DeviceMenu->addAction(DeviceBurnImageAction);
  DeviceMenu->addSeparator();
  DeviceMenu->addAction(DeviceHistoryAction);
  DeviceMenu->addSeparator();
  DeviceMenu->addAction(FleetStatusAction);
  DeviceMenu->addAction(FleetWriteAction);
  DeviceMenu->addAction(DeviceNetworkAction);

  EditorMenu = menuBar()->addMenu(QStringLiteral("Редактор"));
  // The editor pane adds its own items to the menu. The toolpath toggle follows them after a
  // separator.
  editor_pane_->fillMenu(*EditorMenu);
  EditorMenu->addSeparator();
  EditorMenu->addAction(toolpath_pane_->toggleAction());

  HelpMenu = menuBar()->addMenu(QStringLiteral("Помощь"));
  HelpMenu->addAction(HelpGuideAction);
  HelpMenu->addAction(HelpAboutAction);

  // The catalog list's context menu offers checking, writing to and reading from the module. These
  // are the same action objects used in the menus, so their enabled states match.
  catalog_pane_->setContextActions({CheckAllFilesAction, DeviceBurnAction, DeviceRereadAction});
}

void MainWindow::CreateToolBars() {
  MainToolBar = addToolBar(QStringLiteral("Панель инструментов"));
  MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
  // The tool bar is fixed in place.
  MainToolBar->setMovable(false);
  MainToolBar->setIconSize(QSize(22, 22));
  // Eight actions are placed on the tool bar. DeviceBurnAction shows its short icon text here,
  // while the menu shows the longer caption.
  for (QAction *a : {ProjectNewAction, ProjectOpenAction, ProjectSaveAction, DeviceRereadAction,
                     DeviceBurnAction, CheckAllFilesAction, OptionsAction, DeviceNetworkAction}) {
    MainToolBar->addAction(a);
  }
}

void MainWindow::CreateCentralArea() {
  MainSplitter = new QSplitter(Qt::Horizontal, this);
  MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
  MainSplitter->setChildrenCollapsible(false);
  // Comes after MainSplitter is made, because the left pane is created as the splitter's child.
  CreateLeftPane();

  // Catalog commands act in the left pane (the device selector's focus included), editor clipboard
  // commands in the editor pane: that is what keeps their shared Ctrl+X apart.
  LeftPane->addActions(catalog_pane_->actions());

  MainSplitter->addWidget(LeftPane);
  MainSplitter->addWidget(editor_pane_);
  MainSplitter->addWidget(toolpath_pane_);
  // The left pane keeps its width when the window is resized. The editor and toolpath share any
  // change in width equally.
  MainSplitter->setStretchFactor(0, 0);
  MainSplitter->setStretchFactor(1, 1);
  MainSplitter->setStretchFactor(2, 1);
  // These are starting widths for the left pane, editor and toolpath. SetupCatalogView sets them
  // again from the catalog's preferred width.
  MainSplitter->setSizes({441, 385, 300});
  // Shown by the user after starting hidden, the pane gets a third of the editor's side, not its
  // least width.
  connect(toolpath_pane_->toggleAction(), &QAction::toggled, this, [this](bool shown) {
    QList<int> sizes = MainSplitter->sizes();
    // QList::value gives 0 for a missing index. For example, with editor 600 and toolpath 0 the
    // target is min(hint, 600 / 3 = 200), so a hint of 300 gives 200.
    const int wanted = std::min(toolpath_pane_->sizeHint().width(), (sizes.value(1) + sizes.value(2)) / 3);
    // Nothing changes when the pane is hidden, when there are fewer than three sizes, or when the
    // pane is already at least as wide as wanted.
    if (!shown || sizes.size() < 3 || sizes[2] >= wanted) return;
    // The width the toolpath gains comes from the editor. With 600 and 0 this gives 400 and 200,
    // so the total stays the same.
    sizes[1] -= wanted - sizes[2];
    sizes[2] = wanted;
    MainSplitter->setSizes(sizes);
  });
  setCentralWidget(MainSplitter);
}

// The device selector and the catalog pane.
void MainWindow::CreateLeftPane() {
  LeftPane = new QWidget(MainSplitter);
  LeftPane->setObjectName(QStringLiteral("LeftPane"));
  // The left pane cannot be dragged narrower than 200 pixels, and the splitter cannot collapse it.
  LeftPane->setMinimumWidth(200);
  auto *left = new QVBoxLayout(LeftPane);
  left->setContentsMargins(2, 2, 2, 2);
  left->setSpacing(2);
  DeviceSelector = new QComboBox(LeftPane);
  DeviceSelector->setObjectName(QStringLiteral("DeviceSelector"));
  DeviceSelector->setAccessibleName(QStringLiteral("Устройство"));
  DeviceSelector->setToolTip(QStringLiteral("Устройство"));
  left->addWidget(DeviceSelector);
  // Stretch 1 gives the catalog pane all the height left below the device selector.
  left->addWidget(catalog_pane_, 1);
}

// Computes the splitter widths from the catalog's preferred width and the current total. The
// layout margins (2 + 2 from CreateLeftPane) are added to the list width.
void MainWindow::SetupCatalogView() {
  // The left pane starts wide enough for every column; the editor takes the rest of the window.
  const QMargins margins = LeftPane->layout()->contentsMargins();
  const int listWidth = catalog_pane_->preferredListWidth() + margins.left() + margins.right();
  const QList<int> sizes = MainSplitter->sizes();
  // The editor and the toolpath share the rest: the editor as wide as its tool bars, the toolpath
  // what is left, no more than half.
  const int rest = std::max(sizes.value(0) + sizes.value(1) + sizes.value(2) - listWidth, editorPane().minimumWidth());
  // With rest 622 and an editor hint of 400, the toolpath gets max(min(222, 311), its minimum) =
  // 222. With a hint of 200 it would be capped at half the rest, 311.
  const int toolpath = std::max(std::min(rest - editorPane().sizeHint().width(), rest / 2), toolpath_pane_->minimumWidth());
  // The editor gets what the toolpath leaves, but no less than its minimum width. With rest 622
  // and toolpath 222, the editor gets 400.
  MainSplitter->setSizes({listWidth, std::max(rest - toolpath, editorPane().minimumWidth()), toolpath});
}

void MainWindow::CreateStatusLine() {
  status_ = new StatusLine(this);
  setStatusBar(status_);
}

// The device commands: they work on the parts and the document, and on the window's list of
// network devices.
void MainWindow::CreateDeviceCommands() {
  // Takes references to the status line, program editing, project commands and other parts, so all
  // of them must be made before this. The last callback returns net_devices_ by reference, so the
  // device commands work on the window's own list.
  device_commands_ = std::make_unique<DeviceCommands>(
      document_, deviceController(), *catalog_pane_, *editor_pane_, *status_, *program_editing_, *project_commands_,
      dialogs_, *this, [this]() -> std::vector<kalvort::TNetDevice> & { return net_devices_; });
  connect(device_commands_.get(), &DeviceCommands::commandStatesChanged, this, &MainWindow::updateCommandStates);
  // When the device commands report a change, the window follows the new network device list.
  connect(device_commands_.get(), &DeviceCommands::netDevicesChanged, this, &MainWindow::FollowNetworkDevices);
}

// "Сравнить…": after the device commands, which read the module for it.
void MainWindow::CreateCompareCommands() {
  // Dereferences device_commands_, so it must be made after CreateDeviceCommands.
  compare_commands_ = std::make_unique<CompareCommands>(document_, *catalog_pane_, *program_editing_,
                                                        *device_commands_, *file_work_, dialogs_, *this);
  connect(compare_commands_.get(), &CompareCommands::commandStatesChanged, this, &MainWindow::updateCommandStates);
}

// The windows of many controllers: the known ones are the window's list of network devices.
void MainWindow::CreateFleetCommands() {
  // The fleet commands read the window's device list through a const reference, so they cannot
  // change it.
  fleet_commands_ = std::make_unique<FleetCommands>(
      document_, dialogs_, *this, [this]() -> const std::vector<kalvort::TNetDevice> & { return net_devices_; });
  // The same change signal reaches both the window and the fleet commands. This connection needs
  // device_commands_ to exist.
  connect(device_commands_.get(), &DeviceCommands::netDevicesChanged, fleet_commands_.get(),
          &FleetCommands::takeControllers);
}

// Connects each action to its handler. Every command object used here must already exist, and
// ConnectEditorPane also needs program_editing_ and toolpath_pane_.
void MainWindow::ConnectActions() {
  DeviceCommands *device = device_commands_.get();
  connect(DeviceRereadAction, &QAction::triggered, device, &DeviceCommands::DeviceRereadActionExecute);
  connect(DeviceBurnAction, &QAction::triggered, device, &DeviceCommands::DeviceBurnActionExecute);
  connect(DeviceClearSMPCatAction, &QAction::triggered, device, &DeviceCommands::DeviceClearSMPCatActionExecute);
  connect(DeviceClearSMPFullAction, &QAction::triggered, device, &DeviceCommands::DeviceClearSMPFullActionExecute);
  connect(DeviceTestSMPQuickAction, &QAction::triggered, device, &DeviceCommands::DeviceTestSMPQuickActionExecute);
  connect(DeviceTestSMPFullAction, &QAction::triggered, device, &DeviceCommands::DeviceTestSMPFullActionExecute);
  connect(DeviceReadImageAction, &QAction::triggered, device, &DeviceCommands::DeviceReadImageActionExecute);
  connect(DeviceBurnImageAction, &QAction::triggered, device, &DeviceCommands::DeviceBurnImageActionExecute);
  connect(DeviceCancelAction, &QAction::triggered, device, &DeviceCommands::DeviceCancelActionExecute);
  connect(DeviceNetworkAction, &QAction::triggered, device, &DeviceCommands::DeviceNetworkActionExecute);
  connect(DeviceVerifyAction, &QAction::triggered, device, &DeviceCommands::DeviceVerifyActionExecute);
  connect(DeviceHistoryAction, &QAction::triggered, device, &DeviceCommands::DeviceHistoryActionExecute);
  connect(FleetStatusAction, &QAction::triggered, fleet_commands_.get(), &FleetCommands::showStatus);
  connect(FleetWriteAction, &QAction::triggered, fleet_commands_.get(), &FleetCommands::writeToMany);
  connect(ProjectCompareAction, &QAction::triggered, compare_commands_.get(), &CompareCommands::compareExecute);
  // project_commands_ is a plain pointer to a QObject parented to the window, unlike the objects
  // held by unique_ptr above.
  connect(ProjectNewAction, &QAction::triggered, project_commands_, &ProjectCommands::newProject);
  connect(ProjectOpenAction, &QAction::triggered, project_commands_, &ProjectCommands::openProject);
  connect(ProjectSaveAction, &QAction::triggered, project_commands_, &ProjectCommands::saveProject);
  connect(OptionsAction, &QAction::triggered, this, &MainWindow::OptionsActionExecute);
  connect(CheckAllFilesAction, &QAction::triggered, program_editing_.get(), &ProgramEditing::checkProject);
  // Help opens the guide at its contents page, with the window as its parent.
  connect(HelpGuideAction, &QAction::triggered, this,
          [this] { HelpWindow::showGuide(this, HelpWindow::contentsPage()); });
  connect(HelpAboutAction, &QAction::triggered, this, &MainWindow::HelpAboutActionExecute);
  connect(FileExitAction, &QAction::triggered, this, &MainWindow::FileExitActionExecute);
  // QComboBox::activated fires only when the user picks an item, not when the index is set in
  // code. A programmatic change of device therefore does not call DeviceSelectorChanged.
  connect(DeviceSelector, &QComboBox::activated, this, &MainWindow::DeviceSelectorChanged);
  ConnectEditorPane();
}

void MainWindow::CreateProjectCommands() {
  // The last directory is converted with fromU16 on each call, so the project commands see the
  // current setting rather than a copy made here.
  project_commands_ = new ProjectCommands(document_, *catalog_pane_, *editor_pane_, dialogs_, *this, *file_work_,
                                          [this] { return fromU16(settings_.LastDir); }, this);
  // A new project file name updates the window caption.
  connect(project_commands_, &ProjectCommands::fileNameChanged, this, &MainWindow::UpdateCaption);
  connect(project_commands_, &ProjectCommands::commandStatesChanged, this, &MainWindow::updateCommandStates);
}

void MainWindow::ConnectEditorPane() {
  EditorPane &editor = *editor_pane_;
  // Each edit in the editor refreshes the enabled state of the commands.
  connect(&editor, &EditorPane::textEdited, this, &MainWindow::updateCommandStates);
  ProgramEditing &editing = *program_editing_;
  // The editor's confirm, discard, check, open and save requests are carried out by
  // ProgramEditing.
  connect(&editor, &EditorPane::confirmRequested, &editing, &ProgramEditing::confirmText);
  connect(&editor, &EditorPane::discardRequested, &editing, &ProgramEditing::discardText);
  connect(&editor, &EditorPane::checkRequested, &editing, &ProgramEditing::checkProgram);
  connect(&editor, &EditorPane::openFileRequested, &editing, &ProgramEditing::openTextFile);
  connect(&editor, &EditorPane::saveFileRequested, &editing, &ProgramEditing::saveProgramFile);
  // The entry is shown afresh, as a hex dump or not.
  connect(&editor, &EditorPane::hexViewToggled, &editing, &ProgramEditing::showSelectedEntry);
  // The toolpath follows the editor's text and caret; a click on the drawing moves the caret.
  ToolpathPane &toolpath = *toolpath_pane_;
  // The toolpath receives both a newly shown text and later edits to the text.
  connect(&editor, &EditorPane::textShown, &toolpath, &ToolpathPane::textShown);
  connect(&editor, &EditorPane::programTextChanged, &toolpath, &ToolpathPane::textChanged);
  connect(&editor, &EditorPane::caretLineChanged, &toolpath, &ToolpathPane::setCaretLine);
  // Choosing a line on the drawing moves the editor's caret to that line. This is the reverse of
  // the caret signal connected above.
  connect(&toolpath, &ToolpathPane::lineChosen, &editor, &EditorPane::goToLine);
}

#include "window/CompareCommands.h"

#include <QFileInfo>

#include "project/ProjectFile.h"
#include "support/UserDialogs.h"
#include "widgets/QtText.h"
#include "window/CatalogPane.h"
#include "window/CompareWindow.h"
#include "window/DeviceCommands.h"
#include "window/FileWork.h"
#include "window/ProgramEditing.h"
#include "window/ProjectDocument.h"

using kalvort::TDevCatalog;
using kalvort::TDevCatalogEntry;

namespace {

const QString kTitle = QStringLiteral("Сравнить");

}  // namespace

CompareCommands::CompareCommands(ProjectDocument &document, CatalogPane &catalog, ProgramEditing &editing,
                                 DeviceCommands &device, FileWork &work, UserDialogs &dialogs, QWidget &window,
                                 QObject *parent)
    : QObject(parent),
      document_(document),
      catalog_(catalog),
      editing_(editing),
      device_(device),
      work_(work),
      dialogs_(dialogs),
      window_(window) {
  connect(&device_, &DeviceCommands::moduleProgramsRead, this, &CompareCommands::compareWithModule);
}

CompareCommands::~CompareCommands() = default;

void CompareCommands::compareExecute() {
  const auto answer = dialogs_.askWithCaptions(
      &window_, QMessageBox::Question, kTitle, QStringLiteral("С чем сравнить проект?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
      {{QMessageBox::Yes, QStringLiteral("С файлом проекта…")},
       {QMessageBox::No, QStringLiteral("С МП")},
       {QMessageBox::Cancel, QStringLiteral("Отмена")}});
  if (answer == QMessageBox::Yes)
    compareWithFile();
  else if (answer == QMessageBox::No)
    device_.DeviceCompareExecute();
}

void CompareCommands::compareWithFile() {
  if (work_.running()) return;
  const QString file =
      dialogs_.openFileName(&window_, QStringLiteral("Сравнить с проектом"), QStringLiteral("Файл проекта (*.kvt)"));
  if (file.isEmpty()) return;
  struct Opened {
    kalvort::ProjectError error = kalvort::ProjectError::None;
    kalvort::ProjectOptions options;
  };
  // A catalog as large as the project's: the file's programs as the project would hold them.
  auto programs = std::make_shared<TDevCatalog>();
  programs->CopyCatalogFrom(document_.programs());
  programs->CatalogClear();
  work_.run<Opened>(
      kTitle, QFileInfo(file).fileName(),
      [programs, path = toPath(file)](FileWork::Progress &) {
        Opened r;
        r.error = kalvort::OpenProjectFile(path, *programs, r.options);
        return r;
      },
      [this, programs, file](Opened &r) {
        if (r.error != kalvort::ProjectError::None) {
          dialogs_.ask(&window_, QMessageBox::Warning, kTitle, QStringLiteral("Ошибка открытия файла."),
                       QMessageBox::Ok);
          return;
        }
        // Each project's programs converted with its own processing, as the editor shows them.
        kalvort::Options theirs = document_.options();
        theirs.processing = r.options.processing;
        CompareSides sides;
        sides.project = projectPrograms();
        sides.other = programs;
        sides.options.a = kalvort::PostProcessOptionsFor(document_.options());
        sides.options.b = kalvort::PostProcessOptionsFor(theirs);
        sides.other_name = QFileInfo(file).fileName();
        sides.only_other = QStringLiteral("только в файле");
        show(std::move(sides), false);
      });
}

void CompareCommands::compareWithModule(std::shared_ptr<const TDevCatalog> module, kalvort::PostProcessOptions options) {
  CompareSides sides;
  sides.project = projectPrograms();
  sides.other = std::move(module);
  sides.options.a = sides.options.b = options;
  // A program is the same as the module's when the module holds what a write would give it.
  sides.options.by_written_image = true;
  sides.other_name = QStringLiteral("МП");
  sides.only_other = QStringLiteral("только в МП");
  show(std::move(sides), true);
}

void CompareCommands::show(CompareSides sides, bool module) {
  other_name_ = sides.other_name;
  other_module_ = module;
  if (!form_)
    form_ = std::make_unique<CompareWindow>([this](const TDevCatalogEntry &entry) { return take(entry); }, &window_);
  form_->compare(std::move(sides));
  form_->show();
  form_->raise();
  form_->activateWindow();
}

std::shared_ptr<const TDevCatalog> CompareCommands::projectPrograms() const {
  auto programs = std::make_shared<TDevCatalog>();
  programs->CopyCatalogFrom(document_.programs());
  return programs;
}

std::shared_ptr<const TDevCatalog> CompareCommands::take(const TDevCatalogEntry &entry) {
  // The main window is busy with a command or file work: nothing may change the project now.
  if (!window_.isEnabled() || work_.running()) return nullptr;
  TDevCatalog &programs = document_.programs();
  const int index = programs.GetCatalogEntryNumByCatNum(entry.cat_num);
  const bool current = index >= 0 && index == document_.currentEntryIndex();
  // The editor's unconfirmed text belongs to the program replaced: settled first (or nothing done).
  if (current && !editing_.settleUnconfirmedText()) return nullptr;
  if (index >= 0 && !confirmReplace(programs.Catalog(index), entry)) return nullptr;
  // Its own binary and text: the project may convert it in place later, while the comparison
  // still reads the other side's copy on its worker.
  TDevCatalogEntry taken = kalvort::DetachedEntry(entry);
  if (index >= 0) {
    // In the program's slot, under a number no other program of the project has.
    taken.cat_num = -1;
    programs.ChangeCatalogEntry(taken, index);
  } else if (!programs.AddCatalogEntry(taken)) {
    dialogs_.ask(&window_, QMessageBox::Warning, QStringLiteral("Взять в проект"),
                 QStringLiteral("Программа не помещается в проект."), QMessageBox::Ok);
    return nullptr;
  }
  programs.CalculateMPStat();
  document_.setChanged(true);
  catalog_.refresh();
  if (current) {
    document_.refreshCurrentEntry();
    editing_.showCurrentRow();
  }
  emit commandStatesChanged();
  return projectPrograms();
}

bool CompareCommands::confirmReplace(const TDevCatalogEntry &ours, const TDevCatalogEntry &theirs) {
  const kalvort::PostProcessOptions options = kalvort::PostProcessOptionsFor(document_.options());
  if (kalvort::compare::ContentOf(ours, options) == kalvort::compare::ContentOf(theirs, options)) return true;
  const QString title = QString::fromStdString(kalvort::compare::ProgramTitle(ours));
  // The module holds the control's image: its text is read back from it, without the spaces and
  // empty lines the write dropped.
  const QString text =
      other_module_
          ? QStringLiteral("Заменить программу %1 в проекте программой из МП? Текст, прочитанный из МП, "
                           "может не содержать пробелов и пустых строк текста проекта.")
                .arg(title)
          : QStringLiteral("Заменить программу %1 в проекте программой из файла %2?").arg(title, other_name_);
  QWidget *parent = form_ ? static_cast<QWidget *>(form_.get()) : &window_;
  return dialogs_.ask(parent, QMessageBox::Question, QStringLiteral("Взять в проект"), text,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

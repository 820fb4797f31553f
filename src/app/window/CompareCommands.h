#pragma once
// CompareCommands: "Сравнить…" in "Проект" and the comparison window it opens. It asks what to
// compare the project with -- a second project file, read on the file worker, or the module, read
// by the device commands on the device's worker -- and shows the comparison window, which the
// device commands also open for "Показать различия" after "Сверить с МП". "Взять в проект" in
// that window comes back here: the other side's program goes into the project.

#include <QObject>
#include <QString>

#include <memory>

#include "device/DevCatalog.h"
#include "formats/PostProcess.h"

class CatalogPane;
class CompareWindow;
class DeviceCommands;
class FileWork;
class ProgramEditing;
class ProjectDocument;
class QWidget;
class UserDialogs;
struct CompareSides;

class CompareCommands : public QObject {
  Q_OBJECT

 public:
  CompareCommands(ProjectDocument &document, CatalogPane &catalog, ProgramEditing &editing, DeviceCommands &device,
                  FileWork &work, UserDialogs &dialogs, QWidget &window, QObject *parent = nullptr);
  ~CompareCommands() override;

  // The comparison window; null before the first comparison.
  CompareWindow *compareForm() const { return form_.get(); }

 public slots:
  // "Сравнить…".
  void compareExecute();
  // The project against the module's programs `module`, converted with `options`.
  void compareWithModule(std::shared_ptr<const kalvort::TDevCatalog> module, kalvort::PostProcessOptions options);

 signals:
  // The project changed: the window's commands are enabled afresh.
  void commandStatesChanged();

 private:
  void compareWithFile();
  // Shows the comparison with `sides`; `module`: the other side is the module.
  void show(CompareSides sides, bool module);
  // The other side's `entry` into the project: in place of the project's program of its catalog
  // number, or added. The project's programs afterwards, or null when it stayed as it was.
  std::shared_ptr<const kalvort::TDevCatalog> take(const kalvort::TDevCatalogEntry &entry);
  // The project's programs as they are now (sharing their texts and binaries).
  std::shared_ptr<const kalvort::TDevCatalog> projectPrograms() const;
  // Replacing `ours` by `theirs` would change the program's text (or image): asks first, "Нет"
  // the default. True to go on.
  bool confirmReplace(const kalvort::TDevCatalogEntry &ours, const kalvort::TDevCatalogEntry &theirs);

  ProjectDocument &document_;
  CatalogPane &catalog_;
  ProgramEditing &editing_;
  DeviceCommands &device_;
  FileWork &work_;
  UserDialogs &dialogs_;
  QWidget &window_;
  std::unique_ptr<CompareWindow> form_;
  QString other_name_;       // the other side of the comparison shown: "МП" or the file's name
  bool other_module_ = false;  // the other side is the module
};

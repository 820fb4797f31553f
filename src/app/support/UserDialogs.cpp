/*
 * Gives every file dialog the same start folder and reports the folder of each chosen file, and
 * for QtDialogs shows message boxes and Qt's non-native file dialogs. The public openFileName,
 * openFileNames and saveFileName work out the start with startPath, call the protected choose hook
 * a subclass supplies, and pass the result to chosen, which feeds folderChosen; so the folder
 * remembered is the one the user last picked from.
 */
#include "support/UserDialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

// An absolute name is used unchanged; otherwise the folder comes from startFolder, falling back to
// home when it is unset, empty or not an existing folder. Example: name "a.nc" with startFolder
// returning "/p" gives "/p/a.nc"; an empty name gives "/p" itself.
QString UserDialogs::startPath(const QString &name) const {
  if (QDir::isAbsolutePath(name)) return name;
  QString folder = startFolder ? startFolder() : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

// A cancelled dialog's empty result reports nothing, so the remembered folder stays as it was.
void UserDialogs::chosen(const QString &file) {
  if (!file.isEmpty() && folderChosen) folderChosen(QFileInfo(file).absolutePath());
}

QString UserDialogs::openFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &name) {
  const QString file = chooseOpenFile(parent, caption, filter, startPath(name));
  chosen(file);
  return file;
}

QStringList UserDialogs::openFileNames(QWidget *parent, const QString &caption, const QString &filter,
                                       const QString &name) {
  const QStringList files = chooseOpenFiles(parent, caption, filter, startPath(name));
  // Only the first file's folder is reported; an empty list reports nothing.
  if (!files.isEmpty()) chosen(files.front());
  return files;
}

QString UserDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &name) {
  const QString file = chooseSaveFile(parent, caption, filter, startPath(name));
  chosen(file);
  return file;
}

QMessageBox::StandardButton QtDialogs::ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                           const QString &text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  // NoButton leaves the choice of default to QMessageBox.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // A path or a cause in the text can be copied from it.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.setAccessibleName(title);
  box.setAccessibleDescription(text);
  const int result = box.exec();
  // Closing the box by its window button gives the escape button's code, or nothing.
  return static_cast<QMessageBox::StandardButton>(result == -1 ? QMessageBox::NoButton : result);
}

QMessageBox::StandardButton QtDialogs::askWithCaptions(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                                       const QString &text, QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton,
                                                       const QMap<QMessageBox::StandardButton, QString> &captions) {
  QMessageBox box(icon, title, text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // Captions for buttons not among `buttons` are skipped, since box.button gives null for them.
  for (auto it = captions.begin(); it != captions.end(); ++it) {
    if (QAbstractButton *button = box.button(it.key())) {
      button->setText(it.value());
      button->setAccessibleName(it.value());
    }
  }
  box.setAccessibleName(title);
  box.setAccessibleDescription(text);
  // Unlike ask(), the text here is not made selectable.
  const int result = box.exec();
  return static_cast<QMessageBox::StandardButton>(result == -1 ? QMessageBox::NoButton : result);
}

QString QtDialogs::chooseOpenFile(QWidget *parent, const QString &caption, const QString &filter, const QString &dir) {
  // The start path sets the dialog's folder and, when it ends in a file name, preselects that
  // file.
  return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QStringList QtDialogs::chooseOpenFiles(QWidget *parent, const QString &caption, const QString &filter,
                                       const QString &dir) {
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtDialogs::chooseSaveFile(QWidget *parent, const QString &caption, const QString &filter, const QString &dir) {
  // The caller asks about overwriting in the program's own words.
  return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

#pragma once

// DOCUMENT: the file object of an attachment as the edit window shows it: the
// file's path, the icon and program of its type, and opening it with that
// program. The viewer table (extension to program) comes first; without an
// entry the desktop's association decides.

#include <QHash>
#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

namespace ui {
// AVIEWERS: file extension (lower case, without dot) to the program that opens it.
using ViewerTable = QHash<QString, QString>;
}  // namespace ui

class DOCUMENT {
 public:
  DOCUMENT(QWidget* window, const QString& fullPath, const ui::ViewerTable& viewers);

  QString FILEFULLPATH() const { return fullPath_; }
  // The icon of the file's type, or the empty icon.
  QIcon ICON() const;
  // The program that opens the file; empty when there is none.
  QString VIEWER() const { return viewer_; }
  // Opens the file with its program; false on failure, the reason in ERRORSTRING.
  bool OPEN();
  QString ERRORSTRING() const { return errorString_; }
  // Forgets the process OPEN started.
  void ENDPROCESS() { processId_ = 0; }
  qint64 processId() const { return processId_; }

  // How the desktop's program for a MIME type is found (xdg-mime by default);
  // tests put a lookup of their own here.
  using AssociationLookup = std::function<QString(const QString& mimeType)>;
  static void setAssociationLookup(AssociationLookup lookup);

 private:
  QString fullPath_;
  QString viewer_;
  bool viewerFromTable_ = false;
  QString errorString_;
  qint64 processId_ = 0;
};

// ICONWARNING: the warning-sign icon.
QIcon ICONWARNING();

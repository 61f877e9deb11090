#include "ui/framework/edit_window_document.h"

#include "platform/process/desktop_programs.h"
#include "ui/images/pictures.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

QIcon desktopIcon(const QString& path) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon;
}

bool desktopOpen(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

DOCUMENT::IconLookup& iconLookup() {
  static DOCUMENT::IconLookup lookup = desktopIcon;
  return lookup;
}

DOCUMENT::Opener& opener() {
  static DOCUMENT::Opener open = desktopOpen;
  return open;
}

bool isSeparator(QChar c) {
  return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

}  // namespace

namespace ui {

SplitPath splitPath(const QString& path) {
  SplitPath parts;
  qsizetype start = 0;
  if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) {
    parts.drive = path.left(2);
    start = 2;
  }
  qsizetype nameStart = start;
  for (qsizetype i = start; i < path.size(); ++i)
    if (isSeparator(path[i])) nameStart = i + 1;
  parts.folder = path.mid(start, nameStart - start);
  const QString file = path.mid(nameStart);
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  parts.name = dot < 0 ? file : file.left(dot);
  parts.extension = dot < 0 ? QString() : file.mid(dot);
  return parts;
}

}  // namespace ui

void DOCUMENT::setAssociationLookup(AssociationLookup lookup) {
  process::setDesktopProgramLookup(std::move(lookup));
}

void DOCUMENT::setIconLookup(IconLookup lookup) {
  iconLookup() = lookup ? std::move(lookup) : desktopIcon;
}

void DOCUMENT::setOpener(Opener open) {
  opener() = open ? std::move(open) : desktopOpen;
}

DOCUMENT::DOCUMENT(QWidget* window, const QString& fullPath, const ui::ViewerTable& viewers)
    : fullPath_(fullPath), viewers_(viewers) {
  const ui::SplitPath parts = ui::splitPath(fullPath);
  filePath_ = parts.drive + parts.folder;
  fileName_ = parts.name + parts.extension;
  extension_ = parts.extension;
}

QIcon DOCUMENT::ICON() {
  if (!icon_) _SETDOCUMENTICON();
  return *icon_;
}

void DOCUMENT::_SETDOCUMENTICON() {
  icon_ = ICONFROMHANDLE(iconLookup()(fullPath_));
}

QString DOCUMENT::VIEWER() {
  if (viewer_.isEmpty()) _SETVIEWER();
  return viewer_;
}

bool DOCUMENT::VIEWEROVERWRITTEN() {
  if (viewer_.isEmpty()) _SETVIEWER();
  return viewerOverwritten_;
}

void DOCUMENT::_SETVIEWER() {
  QString extension = extension_;
  if (const qsizetype dot = extension.indexOf(QLatin1Char('.')); dot >= 0) extension = extension.mid(dot + 1);
  for (const auto& [rowExtension, program] : viewers_) {
    if (rowExtension == extension) {
      viewer_ = program;
      viewerOverwritten_ = true;
      return;
    }
  }
  viewer_ = process::desktopProgramForFile(fullPath_);
  viewerOverwritten_ = false;
}

bool DOCUMENT::hasProgramFor(const QUrl& address) {
  return !process::desktopProgramForAddress(address).isEmpty();
}

DOCUMENT::Result DOCUMENT::missingProgram(const QUrl& address) {
  return process::wantsMissingTerminalFor(address) ? NoTerminal : NoAssociation;
}

bool DOCUMENT::runsAsProgram(const QString& path) {
  static const char* const kRunnable[] = {
      "application/x-executable",
      "application/x-pie-executable",
      "application/x-sharedlib",
      "application/x-shellscript",
      "application/x-desktop",
      "application/x-ms-dos-executable",
      "application/x-msdownload",
      "application/vnd.microsoft.portable-executable",
      "application/x-msi",
      "application/x-ms-shortcut",
      "application/x-java-archive",
      "application/x-perl",
      "text/x-python",
      "application/x-bat",
  };
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  for (const char* runnable : kRunnable)
    if (type.inherits(QLatin1String(runnable))) return true;
  return false;
}

bool DOCUMENT::OPEN() {
  const QFileInfo file(fullPath_);
  if (!file.dir().exists())
    shellResult_ = PathNotFound;
  else if (!file.isFile())
    shellResult_ = FileNotFound;
  else if (!file.isReadable() || runsAsProgram(fullPath_))
    shellResult_ = AccessDenied;
  else if (process::desktopProgramForFile(fullPath_).isEmpty())
    shellResult_ = missingProgram(QUrl::fromLocalFile(file.absoluteFilePath()));
  else
    shellResult_ = opener()(QUrl::fromLocalFile(file.absoluteFilePath())) ? Opened : AssociationIncomplete;
  openedOk_ = shellResult_ > 32;
  return openedOk_;
}

QString DOCUMENT::ERRORSTRING() const {
  static const QList<QPair<int, const char*>> kTexts = {
      {0, "The operating system is out of memory or resources"},
      {2, "The specified file was not found"},
      {3, "The specified path was not found"},
      {11, "The .EXE file is invalid (non-Win32 .EXE or error is .EXE image)"},
      {5, "The operating system denied access to the specified file"},
      {27, "The filename association is incomplete or invalid"},
      {30, "The DDE transaction could not be completed because other DDE transactions were being processed"},
      {29, "The DDE transaction failed"},
      {28, "The DDE transaction could not be completed because the request timed out"},
      {32, "The specified dynamic-link library was not found"},
      {31, "There is no application associated with the given filename extension"},
      {8, "There was not enough memory to complete the operation"},
      {26, "A sharing violation occurred"},
  };
  for (const auto& [code, text] : kTexts)
    if (code == shellResult_) return QString::fromLatin1(text);
  return {};
}

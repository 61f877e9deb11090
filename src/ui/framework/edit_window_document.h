#pragma once

// DOCUMENT: the file object of an attachment as a window shows it: the
// file's path split into folder and name, the icon and the program of its
// type, opening it, and the reason of a failed open. The caller's viewer
// table names a program for an extension; without a row the desktop's
// association names it. Opening always goes through the desktop (the
// table's program is only reported), and nothing that would run as a
// program is opened.

#include <QIcon>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace ui {
// AVIEWERS: rows {extension without the dot, program}, in order; the first
// row whose extension matches exactly, letter case included, wins.
using ViewerTable = QList<QPair<QString, QString>>;

// A path split as the C runtime's _splitpath does: both separators, a
// leading "X:" as the drive, the folder with its separators, the extension
// with its dot; no part has a length limit.
struct SplitPath {
  QString drive;
  QString folder;
  QString name;
  QString extension;
};
SplitPath splitPath(const QString& path);
}  // namespace ui

class DOCUMENT {
 public:
  // Results of OPEN, as the system's shell numbers them.
  enum Result : int {
    NotOpened = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    AssociationIncomplete = 27,
    NoAssociation = 31,
    // Not the shell's: the type's program runs in a terminal, and there is
    // no terminal to start it in.
    NoTerminal = 4,
    Opened = 33,
  };

  DOCUMENT(QWidget* window, const QString& fullPath, const ui::ViewerTable& viewers);
  ~DOCUMENT() { ENDPROCESS(); }

  QString FILENAME() const { return fileName_; }
  // Drive and folder, ending with the separator.
  QString FILEPATH() const { return filePath_; }
  QString FILEFULLPATH() const { return fullPath_; }
  // The icon of the file's type, found once; NULL_ICO when it has none.
  QIcon ICON();
  // The program that opens the file: the table's, else the association's;
  // empty when none is known (then every access looks again).
  QString VIEWER();
  bool VIEWEROVERWRITTEN();
  // Opens the file with the desktop; false with the reason in ERRORSTRING.
  bool OPEN();
  bool OPENEDOK() const { return openedOk_; }
  QString ERRORSTRING() const;
  // Forgets the open; the program started is not touched.
  void ENDPROCESS() { openedOk_ = false; }
  int shellResult() const { return shellResult_; }

  // How the desktop is asked; tests put their own here (empty: the desktop's).
  // The program for a MIME type (platform/process/desktop_programs.h: by default
  // the one xdg-mime names, when it can run).
  using AssociationLookup = std::function<QString(const QString& mimeType)>;
  static void setAssociationLookup(AssociationLookup lookup);
  // The icon of a file type; a null icon when there is none.
  using IconLookup = std::function<QIcon(const QString& path)>;
  static void setIconLookup(IconLookup lookup);
  // Opens a file URL; false when the desktop refused.
  using Opener = std::function<bool(const QUrl& url)>;
  static void setOpener(Opener opener);

  // True when the desktop names a program for a file's type, or for a web
  // address's scheme (its type "x-scheme-handler/<scheme>"), through the
  // association lookup. The desktop is handed a file or address without
  // waiting for its program: with none, it would go nowhere and nothing
  // would be said.
  static bool hasProgramFor(const QUrl& address);
  // Why a file or address has none, as OPEN answers it: NoTerminal when the
  // desktop's program would run but for a terminal, else NoAssociation.
  static Result missingProgram(const QUrl& address);

  // True for a file that the desktop would run rather than show (programs,
  // scripts, desktop entries, installers).
  static bool runsAsProgram(const QString& path);

 private:
  void _SETDOCUMENTICON();
  void _SETVIEWER();

  QString fullPath_;
  QString fileName_;
  QString filePath_;
  QString extension_;
  ui::ViewerTable viewers_;
  std::optional<QIcon> icon_;
  QString viewer_;
  bool viewerOverwritten_ = false;
  bool openedOk_ = false;
  int shellResult_ = NotOpened;
};

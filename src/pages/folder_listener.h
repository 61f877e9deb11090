#pragma once

// ODLISTENER: the folder listener of the main program. It watches one
// folder (a scanner's or a PDF printer's output) and feeds each PDF, TIF or
// JPG file put there into the archive: with exactly one document form open
// the file becomes that document's next page and is erased once stored;
// otherwise it goes to the PDF import program OrlixDocPDF, which files it as
// a new document and erases it itself. On both roads a file is taken only
// once nobody writes it and its content reads whole (a PDF to its last
// page, an image to its last byte); the page's original is erased only
// while it is still the file that was read. A file that is not whole, or
// that stays after a failed import or hand-over, is set aside with a line
// in the events that names it and tells why, and offered again once it
// changes, so nothing is lost and it blocks no file after it.

#include "pages/listener_target.h"
#include "platform/watch/folder_watch.h"
#include "platform/watch/whole_file.h"

#include <QDialog>

#include <functional>

class MAINWINDOW;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSystemTrayIcon;

class ODLISTENER : public QDialog {
  Q_OBJECT
 public:
  explicit ODLISTENER(MAINWINDOW* owner);
  ~ODLISTENER() override;

  void POSTINIT();
  // Starts watching the folder of the edit; a folder that is missing or
  // cannot be watched: "File non trovato" captioned with the folder.
  void STARTPB();
  void STOPPB();
  void GETFOLDER();
  // While watching only hides the dialog; otherwise closes it.
  void CANCELBUTTON();
  // Saves both settings, drops the tray icon and leaves the main window's list.
  void CLOSE();
  // A change of the folder's names: one look at the folder.
  void ONDIRWATCH();
  // The file into the one open form: stored and erased; not stored; or
  // stored and kept (changed since it was read whole, or not erasable).
  enum class Imported { AndErased, NotStored, StoredAndKept };
  Imported IMPOTRAFILE(const QString& path);
  // The file to OrlixDocPDF; true when the program ran and ended with 0.
  bool ESEGUIEXE(const QString& path, const QString& name);

  bool isWatching() const { return FILENAME.isWatching(); }
  bool hasTrayIcon() const { return trayIcon_ != nullptr; }

  QLineEdit* PATHTOWATCH;
  QPushButton *GETFOLDER_, *STARTPB_, *STOPPB_, *CANCELBUTTON_;
  QListWidget* EVENTS;
  QLabel *FIXEDTEXT1, *FIXEDTEXT2, *TXT3;
  QCheckBox* LISTENER;
  watch::FolderWatch FILENAME;

  // How the folder is chosen (tests put their own).
  std::function<QString(QWidget* owner, const QString& start)> chooseFolder;
  // How a file is judged complete: leases, and where none can be had
  // [VARIE] "ListenerSteadySeconds" (read at each start; tests put their own).
  void setCompletionCheck(const watch::CompletionCheck& check) { wait_.setCheck(check); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Waits while events run until the file is complete, then reads it
  // whole; false when it went, watching stopped, or it is not whole (then
  // it is set aside).
  bool waitUntilTaken(const QString& path);
  // The file's "EXT" access-log row. Running unseen, the listener waits on
  // no box: a row missing or refused is a line in the events.
  void logHandOver(const QString& path, const QString& text);
  // Not offered again until it changes; the events tell the user why.
  void setAside(const QString& path, const QString& why);
  void ADDTRAYICON();
  void DELETETRAYICON();
  QString iniFile() const;

  MAINWINDOW* owner_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  watch::CompletionWait wait_;
  std::pair<QString, watch::FileStamp> taken_;  // the file last read whole, as it was then
  bool closed_ = false;
};

// The automatic start: shows the listener there is, or makes one over the
// main window that watches without being shown.
void STARTLISTENER(MAINWINDOW* main);
// The menu item "Listener cartella": makes the listener when there is none
// and shows it.
void STARTLISTENER1(MAINWINDOW* main);

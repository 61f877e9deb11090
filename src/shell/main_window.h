#pragma once

// MAINWINDOW: the main program's frame (shell::MainFrame, which the viewer's
// main window shares) and the run's system object. Other
// windows reach the shared values of the run through SYSOBJECT(): the lists
// of open folder-listener dialogs and document forms, the modal list, the
// scanner driver, the validation brushes. It decides whether the program may
// close and runs the exit sequence.

#include "data/index_rebuild.h"
#include "shell/main_frame.h"
#include "shell/shell_background.h"
#include "shell/shell_host.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPrinter;
class QSystemTrayIcon;

class MAINWINDOW : public shell::MainFrame, public shell::ShellHost {
  Q_OBJECT
 public:
  // Constructs the frame (not shown); the title is painted on the background.
  explicit MAINWINDOW(const QString& title);
  ~MAINWINDOW() override;  // out of line: the printer's type is incomplete here

  // The running program's main window; null before one exists.
  static MAINWINDOW* SYSOBJECT();

  // Shared values of the run.
  QList<QPointer<QWidget>> ADOCINPUTWINDOW;  // open document forms, in opening order
  QList<QPointer<QWidget>> ODLISTENER1;      // open folder-listener dialogs
  QString FILETEMPDACANCELLARE;
  QString TIPODRIVER;  // "1" TWAIN, "2" WIA
  int MODIFICAAPERTA = 0;
  QColor OCOLOUR;

  // The base caption: title and release, before the level is added.
  QString baseCaption() const;
  // The caption after a logon: base caption, "Liv. protezione:" and the level.
  void showProtectionLevel(const QString& level) override;

  // Listener dialogs and document forms.
  MAINWINDOW* ADDCHILDWINDOW(QWidget* window);
  MAINWINDOW* DELETECHILDWINDOW(QWidget* window);
  bool CLOSEALLCHILDREN();
  MAINWINDOW* ADDCHILDWINDOWDOC(QWidget* window);
  MAINWINDOW* DELETECHILDWINDOWDOC(QWidget* window);
  bool CLOSEALLCHILDRENDOC();
  // Every child window of the client area and every other window of its
  // own closed as its user would close it, the listener dialogs ended
  // (CLOSEALLCHILDREN): its caption when one stays open, none when every
  // one closed. Nothing is closed while a window keeps what its user has
  // not saved (V4_EXTDATAWINDOW::unsavedChange): one with a question of its
  // own (a document form's) asks it first and stays when its user keeps the
  // change; one without, or one still asking from a close asked before,
  // stays. Else a window that refuses its close stays, those before it gone.
  std::optional<QString> closeChildWindows();
  // The same before a command on the whole archive: false when a window
  // stays, named in a box with the command's caption.
  bool childWindowsClosedFor(const QString& caption);

  // Close protocol.
  bool QUERYCLOSE() const;

  // Painted background.
  void SHELLWITHGRADIENT(const QString& text = QString());
  MAINWINDOW* SHELLWITHCOLOURONLY(const QString& text = QString());
  void SHELLWITHTEXTUREDBITMAP(const QString& text, const QString& bitmapFile);
  void SHELLWITHCENTREDBITMAP(const QString& bitmapFile);

  // The colour picker: a confirmed colour is stored in COLORI.DBF and shown
  // as a plain background at once.
  MAINWINDOW* CAMBIOCOLORE();
  void applyPickedColour(const QColor& colour);

  // The shell host's side of the colour window.
  QWidget* hostWidget() override { return this; }
  void showShadedBackground() override;
  void chooseBackgroundColour() override { CAMBIOCOLORE(); }

  // The archive-disc wizard, for the administrator only, once the child
  // windows are closed (childWindowsClosedFor).
  void CREACD();

  // Change of archive while the program runs, once the child windows are
  // closed (childWindowsClosedFor): archive choice and logon again; a logon
  // made gives back every command (keepToTheUpgrade).
  void CHANGEDATADIRECTORY();
  // Before any logon, when the tables cannot open because an upgrade cut
  // short left its swap neither finished nor undone: only "Update Files",
  // the change of archive (whose logon follows), help, the about box and
  // the end answer. A logon made then through the change of archive enters
  // the archive as one at the start does: `closerOnceLoggedOn` becomes the
  // session closer (setSessionCloser).
  void keepToTheUpgrade(std::function<void()> closerOnceLoggedOn);
  // Points the PDF printer driver's settings at the PDF import program.
  void SETPDF995();
  // Opens the help file of the program folder, when there is one.
  void APRIHELP();
  // The page set-up of the run's printer (no menu item calls it); what is
  // chosen holds for this run: every print road starts from PRINTINGDEVICE().
  void IMPOSTASTAMPANTE();
  QPrinter* PRINTINGDEVICE();

  // Archive maintenance commands: each asks for confirmation first; from
  // the menu each then closes the child windows (childWindowsClosedFor)
  // and stops when one stays. The upgrade's rebuild follows it without a
  // question of its own (`answered`): the upgrade asked the same.
  void CREA_INDICI(bool answered = false);
  void UPGRADEFILE() override;
  // The periodic purge check: on its days (see data::purgeDue) an
  // information box, then the rebuild command, which asks its own question.
  // Nothing calls it; `today` is the date it takes for today's.
  void ELIMINARECORDCANCELLATI(const QDate& today = QDate::currentDate());
  // The shell window's own rebuild methods over `list` and the index files
  // of `folder`, with this window owning their dialog and boxes (see
  // data::rebuildIndexList); no command calls them. CREAINDICICDX answers
  // whether every table was rebuilt; the detailed result is the second's.
  bool CREAINDICICDX(const data::RebuildList& list, const QString& folder);
  data::RebuildResult CREAINDICI(const data::RebuildList& list, const QString& folder);

  // The tray icon's click (icon 1 is the folder listener's).
  void TRAYICONCLICKED(int iconNumber, bool rightButton, bool doubleClick);

  // The tip of the day, when its window exists (TIPDAY).
  void showTipOfTheDay();

  // Called once by the exit sequence after the window's own steps (lookups,
  // access log); start-up sets it.
  void setSessionCloser(std::function<void()> closer) { sessionCloser_ = std::move(closer); }

  // --- ui::MainWindowServices, beyond the frame's ---
  QBrush OBRUSHNORMAL() const override;

 protected:
  // The program's quit ("Fine Attività" or the window's close button): the
  // child windows close first as before a command on the whole archive
  // (childWindowsClosedFor, captioned "FINE DELLE ATTIVITA'"); the program
  // stays while one stays, or while a modal window or a document form is up.
  void closeEvent(QCloseEvent* event) override;
  void refreshStatusPanes() override;

 private:
  // The exit sequence, once the close was allowed.
  void CLOSE();
  // Ends the run at once, as start-up's early ends do.
  void quitProgram();

  QLabel* memoryPane_ = nullptr;
  std::function<void()> sessionCloser_;
  std::function<void()> closerOnceLoggedOn_;
  bool closed_ = false;
};

// The program-wide caption list of the listener windows: CLOSEALLCHILDREN
// and CLOSEALLCHILDRENDOC answer whether it is empty.
void ADDCHILDWINDOW(const QString& caption);
void DELETECHILDWINDOW(const QString& caption);

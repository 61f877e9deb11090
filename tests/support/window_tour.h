#pragma once

// The window tour: every window of the three programs opened as a user
// opens it, handed to a visitor, and closed again.
//
// How to use it (tests/tour/window_tour_test.cpp is the example):
//
//   1. Give the test executable its own main through tour::desktopMain (or
//      link orlix_window_tour_main): it starts a private X server with a
//      window manager (Xvfb + openbox) on a free display when one is
//      installed, else the programs run offscreen and tour::onDesktop() is
//      false. QT_SCALE_FACTOR and other variables set before it are kept.
//   2. Make the archive: tour::MainArchive (documents with pages, subjects,
//      categories, users, level passwords) or tour::ViewerDisc /
//      tour::PdfImport for the other two programs.
//   3. Run a program's tour with a visitor:
//        tour::Report report = tour::tourOrlixDoc(archive, {.user = tour::User::Administrator,
//                                                           .maximizeExplorer = true},
//                                                 [](const tour::Stop& stop) { ... });
//      The visitor gets each window while it is open and shown (modal ones
//      while they run), the program's main window first: stop.step names
//      the command that opened it
//      ("OrlixDoc/Utilità e servizi/Utenti"), stop.window is the top-level
//      window or the MDI sub-window. Read its texts, grab its picture,
//      check it (e.g. layoutcheck::cutTexts(stop.window, stop.step)), but
//      leave it open: the tour closes it. tour::problemsOf(stop) gives what
//      a user would see wrong (blank, controls outside, not above its
//      owner or its owner not known to the window manager, shut out by a
//      modal window, off the screen).
//   4. report.problems lists what went wrong around the windows (the
//      program died, a window did not close, a window sank below its
//      owner, a window the tour never edited asked a question as it was
//      left, a print with no printer showed neither a file dialog nor a
//      box); report.ended says whether closing the main window ended the
//      program (its event loop returned).

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QMainWindow;
class QMenu;
class QWidget;

namespace tour {

// One window met on the tour.
struct Stop {
  QString step;              // the commands that led to it, separated by "/"
  QWidget* window;           // the top-level window or the MDI sub-window
  bool modal = false;        // it ran modal (the visitor sees it while it runs)
  QWidget* owner = nullptr;  // the window it was opened from; null for a main window
};
using Visitor = std::function<void(const Stop&)>;

// One command of a program: its name and what the user does. `within`, when
// set, gives the commands to run inside each window the command opened
// before that window is closed (e.g. the form's "Stampa").
struct Step {
  QString name;
  std::function<void()> run;
  std::function<QList<Step>(QWidget* window)> within = {};
  // The command must bring up a dialog or a box (a print with no printer:
  // the file it writes is asked, or the user is told).
  bool mustAsk = false;
};

struct Report {
  QStringList problems;  // what went wrong around the windows, one line each
  QStringList visited;   // "step → window caption" of every window met
  bool ended = false;    // closing the main window ended the program
};

// Runs the steps over a program whose main window is `main`; see above.
void runSteps(QWidget* main, const QList<Step>& steps, const Visitor& visit, Report& report,
              const QString& prefix = QString());

// A step per enabled command of the main window's menu bar and one per
// toolbar button, named after the menu path or the button's tip; `skipped`
// names commands (their actions' object names) left out.
QList<Step> menuSteps(QMainWindow* main, const QStringList& skipped = {});
// A step per enabled command of a menu and its submenus, named path/text.
QList<Step> actionSteps(QMenu* menu, const QString& path, const QStringList& skipped = {});

// What a user would find wrong with the window now: blank (nothing shown,
// paints switched off, a uniform picture), controls outside its area, a
// top-level window without owner or whose owner the window manager is not
// told (it would go behind it), a frame outside the screen's available
// area, a dialog framed or placed as no dialog is. Empty when all is well.
QStringList problemsOf(const Stop& stop);

// Calls `check` once for each page of the window's tabbed controls that is
// not the one shown, with that page shown in its place (as a user who picks
// its tab sees it, but without the window's tab hooks), named by its tab's
// text; the pages shown before are shown again afterwards.
void forEachHiddenTabPage(QWidget* content, const std::function<void(const QString& tab)>& check);

// True when the windows are on a real X server with a window manager.
bool onDesktop();
// The most a test on the desktop waits for anything (the window manager or
// the X server: a window mapped, framed, placed, stacked, maximized,
// focused; a program's work): a wait ends as soon as what it waits for is
// there, and this bound, which no run nears even on a loaded machine, only
// ends a wait for what never comes.
inline constexpr int kDesktopWaitMs = 30000;
// Window ids of the X server's stacking order, bottom first (empty offscreen).
QList<unsigned long> stackingOrder();
// The window id the window manager is told the window is transient for
// (WM_TRANSIENT_FOR); 0 for none or offscreen.
unsigned long transientFor(unsigned long window);

// A test main: the desktop (if it can be had) and then the tests. On the
// desktop the programs use `platformTheme` (QT_QPA_PLATFORMTHEME, e.g.
// "gtk3") when one is given.
int desktopMain(int argc, char** argv, const char* platformTheme = nullptr);

// --- The programs' archives and tours.

enum class User { Administrator, LevelOne };

struct OrlixDocOptions {
  User user = User::Administrator;
  bool maximizeExplorer = false;
};

// An archive for OrlixDoc: two documents under categories, the first with
// two pages, a subject, a level-1 user "ROS" (password "segreta", level
// password "LIVELLO") and the administrator password "AMMINISTRA", or none
// yet when `firstLogon` (the logon's first run sets it). ORLIX.INI has
// LOGON2LASTUSED "Yes": the archive is taken unseen.
class MainArchive {
 public:
  explicit MainArchive(bool firstLogon = false);
  ~MainArchive();
  QString programFolder() const;
  QString dataFolder() const;

 private:
  QTemporaryDir dir_;
};

// OrlixDoc from its start-up to its end: logs on as `user` (a first logon
// sets the administrator password), hands the main window to `work` and,
// once that returns, closes the main window. `answer`, when given, is
// handed each modal window met after the logon was sent and before `work`
// (a box, a question) to close it. The report tells whether the logon came
// and closing ended the program.
Report runOrlixDoc(const MainArchive& archive, User user, const std::function<void(QMainWindow* main)>& work,
                   const std::function<void(QWidget* modal)>& answer = {});

// OrlixDoc from its start-up to its end: logs on, opens "Archiviazione e
// Ricerca" (maximized when asked), runs every menu command and toolbar
// button, the explorer's form (with its "Stampa"), page viewer and print
// (each print window and the page viewer print, the list's preview
// prints), then closes the main window.
Report tourOrlixDoc(const MainArchive& archive, const OrlixDocOptions& options, const Visitor& visit);

// An archive disc for OrlixDocViewer (documents, pages, subjects, categories).
class ViewerDisc {
 public:
  ViewerDisc();
  ~ViewerDisc();
  QString programFolder() const;

 private:
  QTemporaryDir dir_;
};

// OrlixDocViewer: its menu, the explorer, a card with its print and page
// viewer; at the end the main window is closed while a card is open.
Report tourViewer(const ViewerDisc& disc, const Visitor& visit);

// OrlixDocPDF over a one-page PDF: every button of the import dialog that
// opens a window; at the end the dialog is closed.
Report tourPdfImport(const MainArchive& archive, const Visitor& visit);

}  // namespace tour

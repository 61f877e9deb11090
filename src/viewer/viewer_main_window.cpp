/*
 * Builds the viewer's frame and takes it down again. The constructor paints the background, hangs
 * the two static tables below on one MAINMENU and binds each command symbol to a lambda. A close
 * request goes through closeEvent, which releases the shared subject tables and the child windows.
 * The destructor does part of that work when no close event came first, and closed_ tells the two
 * apart.
 */
#include "viewer/viewer_main_window.h"

#include "pages/page_source.h"
#include "pages/zoom_window.h"
#include "platform/texts/texts.h"
#include "shell/about_dialog.h"
#include "shell/main_menu.h"
#include "shell/resource_monitor.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/shell_background.h"
#include "ui/framework/desktop_windows.h"
#include "ui/images/pictures.h"
#include "viewer/viewer_explorer.h"
#include "viewer/viewer_startup.h"

#include <QCloseEvent>

namespace viewer {

namespace {

// The fourth field is the symbol that setCommand binds. Rows with 6341 in the fifth field hang
// under the "&?" row; 0 there means top level.
const QList<MAINMENU::Item>& menuItems() {
  static const QList<MAINMENU::Item> kItems = {
      {6340, 1001, nullptr, "DOCUMENTIEXPLORER", 0, false},
      {6341, 0, "&?", "HELP", 0, false},
      {6342, 1009, nullptr, "INFODLG", 6341, false},
      {6343, 0, "Resource monitor", "FLOATWIN", 6341, false},
      {6344, 1007, nullptr, "FFINE", 0, false},
  };
  return kItems;
}

// A button repeats the first two numbers of its menu row: {20, 6342, 1009} belongs to the INFODLG
// row, so change both tables together.
const QList<MAINMENU::ToolbarButton>& toolbarButtons() {
  static const QList<MAINMENU::ToolbarButton> kButtons = {
      {6, 6340, 1001}, {20, 6342, 1009}, {44, 6344, 1007}};
  return kButtons;
}

}  // namespace

MAINWINDOW* MAINWINDOW::SYSOBJECT() {
  return qobject_cast<MAINWINDOW*>(running());
}

MAINWINDOW::MAINWINDOW(const QString& title) {
  // The caption carries the version, while `title` goes to the background; startViewer reads this
  // caption back for its single-instance check.
  setWindowTitle(viewerCaption());
  const ProgramState& state = programState();
  clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  clientArea()->setBackgroundInputs(state.CBACKGROUNDSHADE(), QColor(), title);
  SHELLWITHGRADIENT(title);

  setMenu(std::make_unique<MAINMENU>(
      this, [](int id, const QString& italian) { return texts::text(id, italian); }, menuItems(),
      toolbarButtons(), true));
  menu()->setCommand(QStringLiteral("DOCUMENTIEXPLORER"), [this] { openDocumentExplorer(this); });
  menu()->setCommand(QStringLiteral("INFODLG"), [this] { INFODLG(this).exec(); });
  menu()->setCommand(QStringLiteral("FLOATWIN"), [this] {
    // Shown without exec(), the monitor outlives this lambda, so it lives on the heap and deletes
    // itself on close.
    auto* monitor = new FLOATWIN(this);
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    monitor->show();
  });
  menu()->setCommand(QStringLiteral("FFINE"), [this] { FFINE(); });

  move(9, 272);
  buildStatusBar();
}

MAINWINDOW::~MAINWINDOW() {
  if (!closed_) {
    clientArea()->closeAllSubWindows();
    CLOSESOGGETTILK();
  }
}

void MAINWINDOW::SHELLWITHGRADIENT(const QString& text) {
  clientArea()->requestTextOrGradient(text);
  clientArea()->viewport()->update();
}

void MAINWINDOW::closeEvent(QCloseEvent* event) {
  if (closed_ || !QUERYCLOSE()) return event->accept();
  // Set before the windows below are closed, so a further close event or the destructor does not
  // release things twice.
  closed_ = true;
  programState().HLANGUAGEDLL().unload();
  CLOSESOGGETTILK();
  // Each open window closes its own tables; the cards and page windows go
  // with the main window, so nothing keeps the program running. The cards
  // go first: they read the tables of the explorer they were opened from.
  ui::closeOwnedWindows(this);
  clientArea()->closeAllSubWindows();
  event->accept();
}

ZOOMWINDOW* MAINWINDOW::GESTZOOM(pages::PageList& pages, const pages::ShownDocument& document,
                                 QWidget* caller) {
  // Without the leading :: the name would find this method itself. The new page source reads the
  // folder that prepareViewer set.
  return ::GESTZOOM(this, pages, document, caller,
                    std::make_unique<pages::FolderPageSource>(programState().CTIFDIRECTORY()));
}

}  // namespace viewer

#pragma once

// The windows' side of the archive's core: what it hands back to tell the
// user is shown here, through the shell's message box, and files or web
// addresses it names are handed to the desktop.

#include "archive_core/document_commands.h"
#include "archive_core/notice.h"
#include "pages/notice_box.h"
#include "platform/xbase/data_server.h"
#include "shell/desktop_opening.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QAction;
class QMenu;

namespace archive {

// The notices as boxes (pages/notice_box.h).
using pages::tell;

// How a file or web address is handed to the desktop (shell/desktop_opening.h).
using shell::DesktopOpener;
using shell::openOnDesktop;
using shell::setDesktopOpener;

// A command's answer carried out: its notice shown, its file or web address
// opened (a failed open reported as the shell reports it, a web address no
// program takes too; a plain working copy no program took removed at once).
// True when the command was done.
bool carryOut(const CommandAnswer& answer);
// The same, carried out from the event loop of `context`'s thread (not at
// all once `context` is gone), for an answer reached inside a grid's edit:
// a box opened there would run its own event loop under the view's commit
// or close of the cell's editor. True when the command was done.
bool carryOutLater(QObject* context, CommandAnswer answer);

// CANCELLADOCUMENTO as the explorer runs it: the current document read
// anew (DocumentCommands::stillThere: deleted elsewhere since the list's
// last look, the user is told once and nothing is asked), the question,
// then on yes the command carried out on the document asked about, found
// again (DocumentCommands::findAgain): deleted meanwhile, the user is told
// and nothing is deleted. True when the document was deleted.
bool askAndDelete(DocumentCommands& commands);

// A menu over the documents' list whose items act on the document the menu
// was opened on: that document is taken as the menu opens, and when an item
// is chosen the table is put back on it (DocumentCommands::findAgain) before
// the item's command runs; deleted meanwhile, the user is told and no
// command runs. A child of the menu.
class DocumentMenu : public QObject {
 public:
  // `commands`: the list's commands, null once its tables are closed.
  DocumentMenu(QMenu* menu, std::function<DocumentCommands*()> commands);
  // The item runs `command` on the document the menu was opened on.
  void actOnDocument(QAction* item, std::function<void()> command);

 private:
  std::function<DocumentCommands*()> commands_;
  AskedDocument asked_;
};

// Every grid over a table tells, in a box, the damage its reads met in the
// table's orders (orderDamageNotice: once a session for each index file),
// and a cell write the table refused that the grid's window did not tell
// ("Modifica non salvata in", naming an index that cannot be read); the
// work goes on. Each program calls it once as it starts.
void tellOrderDamageFromGrids();

// Before a save into `table`: when its index cannot be read, which takes
// no write (and no check of a code in it either), the box that names the
// table, the index and the cure; true then.
bool toldUnreadableIndex(const xbase::DataServer& table);

// The wait pointer for the length of a piece of work.
class WaitPointer {
 public:
  WaitPointer();
  ~WaitPointer();
  WaitPointer(const WaitPointer&) = delete;
  WaitPointer& operator=(const WaitPointer&) = delete;

 private:
  bool shown_;  // only where there is a screen
};

// The answer of a piece of work done under the wait pointer.
template <class Work>
auto whileWaiting(Work work) {
  WaitPointer wait;
  return work();
}

}  // namespace archive

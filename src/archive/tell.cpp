/*
 * Turns what the archive core hands back into what the user sees: notices become boxes, a shell
 * error goes to the shell's report, a file or address goes to the desktop. carryOut does this for
 * one answer; the delete question and the document menu chain core steps through it and stop at
 * the first that is not done.
 */
#include "archive/tell.h"

#include "archive_core/order_damage_notice.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "services/shell_messages.h"
#include "ui/framework/table_models.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>

namespace archive {

void tellOrderDamageFromGrids() {
  ui::setOrderDamageTeller([](const xbase::DataServer& table) {
    if (const auto notice = orderDamageNotice(table)) tell(*notice);
  });
  ui::setRefusedWriteTeller([](const xbase::DataServer& table, const xbase::Status& refusal) {
    tell(writeFailure(QStringLiteral("Modifica non salvata in ") + table.path(),
                      writeRefusalReason(table, refusal)));
  });
}

bool toldUnreadableIndex(const xbase::DataServer& table) {
  const QString damaged = unreadableIndexText(table);
  if (!damaged.isEmpty()) tellWriteFailure(table.path(), damaged);
  return !damaged.isEmpty();
}

bool carryOut(const CommandAnswer& answer) {
  tell(answer.notices);
  if (answer.shellError) ONSHELLEXECERROR(answer.shellError);
  // A refusal ends here too: it carries notices but nothing to open.
  if (answer.open.isEmpty()) return answer.done;
  // The desktop opens a file with the program associated with its type; it
  // is never run as a program itself. A plain copy no program took goes.
  if (!shell::openWithItsProgram(answer.open) && answer.plainCopy) QFile::remove(answer.open.toLocalFile());
  return answer.done;
}

bool carryOutLater(QObject* context, CommandAnswer answer) {
  // Read before the lambda takes the answer over; the caller gets the result at once, before any
  // box is shown.
  const bool done = answer.done;
  messages::later(context, [answer = std::move(answer)] { carryOut(answer); });
  return done;
}

bool askAndDelete(DocumentCommands& commands) {
  // A document another station deleted since the list's last look is told
  // gone once, and nothing is asked about it.
  if (!carryOut(commands.stillThere())) return false;
  const QString question = commands.deleteQuestion();
  // Taken before the question, whose box runs an event loop in which the list may move; findAgain
  // returns to this record before the delete.
  const AskedDocument asked = commands.currentDocument();
  if (question.isEmpty() || !AFYNBOX(question, texts::text(kLogDelete))) return false;
  return carryOut(commands.findAgain(asked)) && carryOut(commands.CANCELLADOCUMENTO());
}

DocumentMenu::DocumentMenu(QMenu* menu, std::function<DocumentCommands*()> commands)
    : QObject(menu), commands_(std::move(commands)) {
  connect(menu, &QMenu::aboutToShow, this, [this] {
    const DocumentCommands* commands = commands_();
    asked_ = commands ? commands->currentDocument() : AskedDocument();
  });
}

void DocumentMenu::actOnDocument(QAction* item, std::function<void()> command) {
  connect(item, &QAction::triggered, this, [this, command = std::move(command)] {
    DocumentCommands* commands = commands_();
    // With no document under the menu the search is skipped: findAgain answers an empty one as not
    // done, which would block the command.
    if (!commands || (!asked_.empty() && !carryOut(commands->findAgain(asked_)))) return;
    command();
  });
}

// Qt stacks override cursors, so nested waits each undo their own; shown_ keeps the destructor
// from popping one never pushed.
WaitPointer::WaitPointer() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
  if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitPointer::~WaitPointer() {
  if (shown_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace archive

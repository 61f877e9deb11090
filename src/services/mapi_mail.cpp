/*
 * Hands a mail to the user's mail program, whose path is kept in one function-local string shared
 * by all the calls. SENDMAILMAPI checks the message, then goes through logon, send and logoff;
 * logon and send both call MAPIINIT_, which searches only while that string is empty.
 */
#include "services/mapi_mail.h"

#include "services/shell_messages.h"

#include <QCoreApplication>

namespace {

QString& composer() {
  static QString program;
  return program;
}

}  // namespace

bool MAPIINIT_() {
  if (!composer().isEmpty()) return true;
  composer() = mail::findComposer();
  if (composer().isEmpty()) return false;
  static bool registered = false;
  if (!registered && QCoreApplication::instance() != nullptr) {
    // Registered once, though MAPIEXIT_ may empty the path and a later search succeed again.
    // Without an application object the flag stays false, so a later successful search can still
    // register.
    qAddPostRoutine(MAPIEXIT_);
    registered = true;
  }
  return true;
}

void MAPIEXIT_() {
  composer().clear();
}

int MAPILOGON() {
  return MAPIINIT_() ? 0 : 1;
}

int MAPISENDMAIL(const mail::Message& message) {
  if (!MAPIINIT_()) return 1;
  return mail::compose(message, composer()) == mail::ComposeResult::HandedOver ? 0 : 1;
}

int MAPILOGOFF() {
  return 0;
}

bool SENDMAILMAPI(const QString& subject, const QString& text, const QStringList& attachments,
                  const QStringList& recipients) {
  const mail::Message message{subject, text, attachments, recipients};
  if (recipients.size() > kMapiMaximumRecipients || attachments.size() > kMapiMaximumAttachments)
    return false;
  // Checked before the logon, so a message refused here starts no search and shows no box.
  if (!mail::composeArguments(message)) return false;
  if (MAPILOGON() != 0) return false;
  const bool sent = MAPISENDMAIL(message) == 0;
  MAPILOGOFF();
  if (!sent)
    showMessageBox(messages::BoxKind::Warning, QStringLiteral("Email"), QStringLiteral("Email non inviata!"));
  return sent;
}

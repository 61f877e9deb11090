#pragma once

// SENDMAILMAPI, the one mail function of the programs (the document form's
// mail buttons and the PDF import program's "Email Doc"), and the Simple
// MAPI calls it is made of. The mail goes to the user's mail program through
// xdg-email (platform/mail): logon and logoff have nothing to do there, and
// the send hands the mail over and waits until xdg-email ends. A zero result
// means "handed over": xdg-email cannot tell whether the user then sent it.

#include "platform/mail/mail_composer.h"

#include <QString>
#include <QStringList>

// The subject and text of every document's mail (the document form's and
// the PDF import program's).
inline const QString kDocumentMailSubject = QStringLiteral("Documento OrlixDoc");
inline const QString kDocumentMailText = QStringLiteral("OrlixDoc");

// At most this many recipients and attachments, as the mail tables hold.
inline constexpr int kMapiMaximumRecipients = 100;
inline constexpr int kMapiMaximumAttachments = 100;

// TRUE when the mail program accepted the mail. Too many recipients or
// attachments, a recipient beginning with "-", or no mail program: FALSE
// without a message. A mail the program refuses: FALSE after the box
// "Email" / "Email non inviata!".
bool SENDMAILMAPI(const QString& subject, const QString& text, const QStringList& attachments,
                  const QStringList& recipients = {});

// 0 when a mail program is there to hand mails to (MAPIINIT_), else 1.
int MAPILOGON();
// Hands the message over; 0 when the mail program took it.
int MAPISENDMAIL(const mail::Message& message);
// Nothing to end; 0.
int MAPILOGOFF();

// Finds xdg-email on PATH the first time, and again on every call while it
// is missing; true when found. Registers MAPIEXIT_ for the program's end.
bool MAPIINIT_();
// Forgets the program found, so the next mail looks for it again.
void MAPIEXIT_();

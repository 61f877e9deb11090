#pragma once

// The internal mail's rows: a mail names a document, its recipient and its
// sender, and is also the recipient's grant to open that document. The send
// dialog appends through appendMail, the mailbox lists a user's mail through
// applyMailView and deletes through deleteMail, which touches only a row of
// the current user's own view as the row stands at the delete.

#include "platform/xbase/data_server.h"

#include <QDateTime>
#include <QString>

namespace users {

struct Mail {
  QString recipient;  // UTENTE
  QString sender;     // MITTENTE
  QString document;   // DOCUMENTO
  QDateTime sent;     // DATAINVIO and ORA
  QString message;    // MESSAGGIO, at most 80 characters
};

// Appends the mail as one row under the retrying append lock (NETLOCK mode
// 3), fills it before its commit and releases the lock. An error is answered;
// the table keeps no half-written row of ours then, unless `takenBack` says
// the row could not be deleted again.
xbase::Status appendMail(xbase::DataServer& mail, const Mail& row, bool* takenBack = nullptr);

// The mailbox's views: 'R' received (order 3, index2), 'I' sent (order 2,
// index1); both scoped to the user's code, oldest first, the newest selected.
inline constexpr QChar kReceived = u'R';
inline constexpr QChar kSent = u'I';
xbase::Status applyMailView(xbase::DataServer& mail, QChar view, const QString& userCode);

// Failed: the lock was not had; NotWritten: the file refused the delete.
enum class MailDelete { Deleted, NoRow, NotOwn, Failed, NotWritten };
// Deletes the current row when, read again under its lock, its recipient
// (view 'R') or its sender (view 'I') is the user.
MailDelete deleteMail(xbase::DataServer& mail, QChar view, const QString& userCode);

}  // namespace users

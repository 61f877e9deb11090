#include "users/internal_mail.h"

#include "data/dbutenti.h"
#include "platform/xbase/expression.h"
#include "services/netlock.h"

namespace users {

namespace {

const char16_t* ownerField(QChar view) {
  return view == kSent ? u"MITTENTE" : u"UTENTE";
}

}  // namespace

xbase::Status appendMail(xbase::DataServer& mail, const Mail& row, bool* takenBack) {
  if (!NETLOCK(mail, kAppendRecord))
    return xbase::Status(xbase::StatusCode::Locked, QStringLiteral("mail table locked"));
  const QDate day = row.sent.date();
  xbase::Status status = mail.fieldPut(u"UTENTE", xbase::Value(data::code3(row.recipient)));
  if (status.ok()) status = mail.fieldPut(u"MITTENTE", xbase::Value(data::code3(row.sender)));
  if (status.ok()) status = mail.fieldPut(u"DOCUMENTO", xbase::Value(row.document));
  if (status.ok())
    status =
        mail.fieldPut(u"DATAINVIO", xbase::Value(xbase::Date::fromYmd(day.year(), day.month(), day.day())));
  if (status.ok())
    status = mail.fieldPut(u"ORA", xbase::Value(row.sent.time().toString(QStringLiteral("HH:mm:ss"))));
  if (status.ok()) status = mail.fieldPut(u"MESSAGGIO", xbase::Value(row.message.left(80)));
  if (status.ok()) {
    status = mail.commit();
  } else {
    // A row that could not be filled must not stand as a grant to nobody.
    mail.dropHeldWrites();
    const bool deleted = mail.delete_().ok() && mail.commit().ok();
    if (takenBack) *takenBack = deleted;
  }
  const xbase::Status unlocked = mail.unlockAll();
  return status.ok() ? unlocked : status;
}

xbase::Status applyMailView(xbase::DataServer& mail, QChar view, const QString& userCode) {
  if (xbase::Status status = mail.setOrder(view == kSent ? 2 : 3); !status.ok()) return status;
  const xbase::Value user(data::code3(userCode));
  mail.setScopeTop(user);
  mail.setScopeBottom(user);
  return mail.goBottom();
}

MailDelete deleteMail(xbase::DataServer& mail, QChar view, const QString& userCode) {
  if (mail.eof()) return MailDelete::NoRow;
  const std::uint32_t record = mail.recNo();
  if (!NETLOCK(mail, kRecordLock)) return MailDelete::Failed;
  MailDelete result = MailDelete::Failed;
  // Read under the lock: the row may have been deleted or changed meanwhile.
  if (mail.goTo(record).ok()) {
    const QString owner = mail.fieldGet(ownerField(view)).valueOr(xbase::Value()).toString();
    if (mail.eof() || mail.recNo() != record || mail.deleted())
      result = MailDelete::NoRow;
    else if (owner != data::code3(userCode))
      result = MailDelete::NotOwn;
    else
      result = mail.delete_().ok() && mail.commit().ok() ? MailDelete::Deleted : MailDelete::NotWritten;
  }
  if (result == MailDelete::NotWritten)
    mail.dropChanges();       // a delete the file refused is not written by the unlock
  (void)mail.unlock(record);  // releasing the lock: the delete is committed (or refused) above
  return result;
}

}  // namespace users

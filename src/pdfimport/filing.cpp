#include "pdfimport/filing.h"

#include "data/contatori.h"
#include "data/documenti.h"
#include "pages/page_store.h"
#include "pdfimport/import_run.h"
#include "platform/texts/texts.h"
#include "shell/services/file_encryption.h"
#include "shell/services/netlock.h"
#include "shell/services/program_state.h"
#include "shell/services/shell_messages.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pdfimport {

namespace {

constexpr int kMinimumPasswordLength = 6;

using Outcome = FilingResult::Outcome;

QString notLockedText() {
  return texts::text(1259, QStringLiteral("RECORD NON BLOCCATO"));
}

xbase::Date today() {
  const QDate date = QDate::currentDate();
  return xbase::Date::fromYmd(date.year(), date.month(), date.day());
}

bool putFields(xbase::Table& record, std::initializer_list<std::pair<QStringView, xbase::Value>> fields) {
  bool all = true;
  for (const auto& [name, value] : fields) all = record.fieldPut(name, value).ok() && all;
  return all;
}

FilingResult stopped(FilingResult result, Outcome outcome) {
  result.outcome = outcome;
  return result;
}

}  // namespace

FilingResult fileDocument(const archive::DocumentValues& card, const FilingSetup& setup) {
  FilingResult result;
  switch (archive::checkDocument(card)) {
    case archive::DocumentCheck::NoTitle:
      return stopped(result, Outcome::NoTitle);
    case archive::DocumentCheck::UnknownSubject:
      return stopped(result, Outcome::UnknownSubject);
    case archive::DocumentCheck::Valid:
      break;
  }
  if (!sourceExists(setup.source)) return stopped(result, Outcome::NoSource);

  // Both numbers under one hold of the counters' lock.
  data::InitArgs shared;
  shared.shared = true;
  auto counters = data::TableClass::make<data::CONTATORI>(shared);
  const data::TakenNumbers taken = data::takeNumbers(
      *counters, {data::Counter::DOCUMENTO, data::Counter::IMMAGINE}, pages::netLockRecordLocker());
  if (!taken.ok()) {
    (void)counters->close();
    if (taken.outcome == data::TakenNumber::Outcome::NotLocked) {
      MESSAGGIO(QStringLiteral("Errore"), notLockedText());
    } else {
      MESSAGGIO(taken.caption,
                taken.messageTextId ? texts::text(taken.messageTextId, taken.message) : taken.message);
    }
    return stopped(result, Outcome::NotNumbered);
  }
  result.code = data::protocolCode(taken.numbers.at(0));
  result.pageName = pages::pageFileName(taken.numbers.at(1), setup.extension);

  const QString password =
      data::readArchivePassword(*counters, u"PASSADMIN", programState().archivePasswordKey()).trimmed();
  (void)counters->close();
  if (password.size() < kMinimumPasswordLength) {
    MESSAGGIO(QStringLiteral("ERROR"), QStringLiteral("PASSWORD PROBLEM"));
    return stopped(result, Outcome::PasswordProblem);
  }
  programState().setCARCHIVEPASSWORD(password);

  // The number is this filing's alone, so a file of that name is someone
  // else's page: it is never replaced.
  const QString pageFile = setup.imageFolder + result.pageName;
  if (result.pageName.isEmpty() || QFileInfo::exists(pageFile)) {
    MESSAGGIO(QStringLiteral("ERRORE"), texts::text(1237, QStringLiteral("ERRORE IMMAGINE NON AGGIUNTA")));
    return stopped(result, Outcome::NameTaken);
  }
  QDir().mkpath(setup.imageFolder);
  if (!ENCRYPTFILE(setup.source, pageFile, password)) return stopped(result, Outcome::NotEncrypted);

  auto documents = data::TableClass::make<data::DOCUMENTI>();
  if (!documents->USED() || !NETLOCK(*documents, kAppendRecord)) {
    (void)documents->close();
    QFile::remove(pageFile);
    MESSAGGIO(QStringLiteral("Errore"), notLockedText());
    return stopped(result, Outcome::DocumentNotAppended);
  }
  (void)putFields(*documents, {{u"CODICE", result.code},
                               {u"DATADOC", card.DATADOC},
                               {u"SCADENZA", card.SCADENZA},
                               {u"SOGGETTO", card.SOGGETTO},
                               {u"UTENTE", setup.user},
                               {u"OGGETTO", card.OGGETTO.trimmed()},
                               {u"MYNOTA", card.MYNOTA},
                               {u"NSRIFERIM", card.NSRIFERIM},
                               {u"WEBURL", card.WEBURL},
                               {u"DATAINS", today()},
                               {u"TIPODOC", card.TIPODOC},
                               {u"NUMERODOC", card.NUMERODOC},
                               {u"SECURITY", card.SECURITY}});
  (void)documents->commit();
  (void)documents->unlockAll();
  const std::uint32_t documentRecord = documents->recNo();

  auto rows = data::TableClass::make<data::IMMAGINI>();
  const bool pageRow = rows->USED() && NETLOCK(*rows, kAppendRecord);
  if (pageRow) {
    (void)putFields(
        *rows,
        {{u"CODICE", result.code}, {u"NOMEFILE", result.pageName}, {u"NUMPAGINA", QStringLiteral("  1")}});
    (void)rows->commit();
  }
  (void)rows->unlockAll();
  (void)rows->close();
  if (!pageRow) {
    // A document without its page would list a file that is not there to
    // see: the row goes again under its own lock, and the page file with it.
    if (documents->goTo(documentRecord).ok() && NETLOCK(*documents, kRecordLock)) {
      (void)documents->delete_();
      (void)documents->commit();
      (void)documents->unlockAll();
    }
    (void)documents->close();
    QFile::remove(pageFile);
    MESSAGGIO(QStringLiteral("Errore"), notLockedText());
    return stopped(result, Outcome::PageNotAppended);
  }
  (void)documents->close();
  result.outcome = Outcome::Filed;
  return result;
}

}  // namespace pdfimport

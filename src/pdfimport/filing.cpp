#include "pdfimport/filing.h"

#include "archive/tell.h"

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
  return texts::text(1259);
}

FilingResult stopped(FilingResult result, Outcome outcome) {
  result.outcome = outcome;
  return result;
}

}  // namespace

FilingResult fileDocument(const archive::DocumentValues& card, const FilingSetup& setup) {
  FilingResult result;
  const archive::DocumentCheck check = archive::checkDocument(card);
  archive::tell(archive::checkNotice(check));
  switch (check) {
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
    MESSAGGIO(texts::text(1138), texts::text(1237));
    return stopped(result, Outcome::NameTaken);
  }
  QDir().mkpath(setup.imageFolder);
  if (!ENCRYPTFILE(setup.source, pageFile, password)) return stopped(result, Outcome::NotEncrypted);

  // The document and its one page row go in the way the document form
  // stores a new document; a document whose page row could not be added is
  // taken back again, and the page file with it.
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  data::TEMPIMMAGINI pageRows;
  const bool listed = pageRows.append().ok() && pageRows.fieldPut(u"NOMEFILE", result.pageName).ok() &&
                      pageRows.fieldPut(u"NUMPAGINA", QStringLiteral("  1")).ok() && pageRows.commit().ok();
  if (!documents->USED() || !listed) {
    (void)documents->close();  // nothing written through it
    QFile::remove(pageFile);
    MESSAGGIO(QStringLiteral("Errore"), documents->USED() ? notLockedText() : documents->status().message());
    return stopped(result, Outcome::DocumentNotAppended);
  }
  archive::DocumentValues values = card;
  values.OGGETTO = card.OGGETTO.trimmed();
  values.ESEGUITA = values.MULTIPAG = values.keepCopy = false;
  values.attachedPath.clear();
  values.FILENAME.clear();
  archive::DocumentStore store(*documents, pageRows,
                               {QString(), setup.imageFolder, password, setup.user, false});
  archive::StoreOutcome stored = store.AGGIUNGIDOCUMENTO(result.code, values);
  Outcome failed = Outcome::Filed;
  if (!stored) {
    failed = Outcome::DocumentNotAppended;
  } else if (!stored.pagesNotStored.isEmpty()) {
    // A document without its page would list a file that is not there to see.
    failed = Outcome::PageNotAppended;
    (void)store.withdraw(result.code, stored);  // a failed take-back is one more notice
  }
  const bool closed = documents->close().ok();
  if (failed == Outcome::Filed && !closed) {
    stored.notices.push_back(
        archive::writeFailure(QStringLiteral("Documento non salvato in ") + documents->path(), {}));
    failed = Outcome::DocumentNotAppended;
  }
  if (failed != Outcome::Filed) {
    QFile::remove(pageFile);
    archive::tell(stored.notices);
    return stopped(result, failed);
  }
  result.outcome = Outcome::Filed;
  return result;
}

}  // namespace pdfimport

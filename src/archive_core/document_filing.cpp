#include "archive_core/document_filing.h"

#include "archive_core/file_cipher.h"
#include "archive_core/page_save.h"
#include "data/documenti.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_access.h"
#include "services/program_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace archive {

namespace {

constexpr int kMinimumPasswordLength = 6;

using Outcome = FilingOutcome::Outcome;

FilingOutcome stopped(FilingOutcome result, Outcome outcome, Notice notice = {}) {
  result.outcome = outcome;
  if (!notice.empty()) result.notices.push_back(std::move(notice));
  return result;
}

// Takes back the document `stored` appended, its table closed since: opened
// again for it (a failed take-back is one more notice).
void takeBackFiled(const QString& code, StoreOutcome& stored, const QString& table) {
  const QString partly = QStringLiteral("Documento %1 scritto solo in parte in %2").arg(code, table);
  auto again = data::TableClass::make<data::DOCUMENTI>();
  if (!again->USED()) {
    stored.notices.push_back(writeFailure(partly, data::failureReason(again->status())));
    return;
  }
  data::TEMPIMMAGINI noPages;
  (void)DocumentStore(*again, noPages, {}).withdrawAppended(code, stored.record, stored);  // told if failed
  if (const xbase::Status closed = again->closeUntold(); !closed.ok())
    stored.notices.push_back(writeFailure(partly, data::failureReason(closed)));
}

// Takes back the page rows of a document taken back, and with them the page
// file that only they named (a failed take-back is one more notice). False
// when a row may still name the page file, which then stays: no row names a
// file gone.
bool takeBackPageRows(const QString& code, StoreOutcome& stored, const QString& imageFolder) {
  const QString partly = QStringLiteral("Pagine del documento %1 scritte solo in parte in ").arg(code);
  auto rows = data::TableClass::make<data::IMMAGINI>();
  if (!rows->USED()) {
    stored.notices.push_back(writeFailure(partly + rows->dataFilePath(), data::failureReason(rows->status())));
    return false;
  }
  const auto read = pageRowsOf(*rows, code);
  PageRowsSaved taken;
  if (read.ok())
    taken = savePageRows(*rows, code, read.value(), {}, imageFolder);
  else
    taken.reason = data::failureReason(read.status());
  const QString pages = rows->path();
  if (const xbase::Status closed = rows->close(); taken.stood && !closed.ok()) {
    taken.stood = false;
    taken.reason = data::failureReason(closed);
  }
  if (!taken.stood) stored.notices.push_back(writeFailure(partly + pages, taken.reason));
  return taken.stood;
}

bool isPlainFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.isAbsolute() && info.isFile();
}

}  // namespace

FilingOutcome fileNewDocument(const DocumentValues& card, const FilingRequest& request) {
  FilingOutcome result;
  const DocumentCheck check = checkDocument(card);
  switch (check) {
    case DocumentCheck::NoTitle:
      return stopped(result, Outcome::NoTitle, checkNotice(check));
    case DocumentCheck::UnknownSubject:
      return stopped(result, Outcome::UnknownSubject, checkNotice(check));
    case DocumentCheck::UnknownCategory:
      return stopped(result, Outcome::UnknownCategory, checkNotice(check));
    case DocumentCheck::Valid:
      break;
  }
  if (!isPlainFile(request.source)) return stopped(result, Outcome::NoSource);

  // Both numbers under one hold of the counters' lock.
  data::InitArgs shared;
  shared.shared = true;
  auto counters = data::TableClass::make<data::CONTATORI>(shared);
  const data::TakenNumbers taken =
      data::takeNumbers(*counters, {data::Counter::DOCUMENTO, data::Counter::IMMAGINE}, request.lock);
  if (!taken.ok()) {
    (void)counters->close();  // nothing written: the refusal is what is told
    return stopped(result, Outcome::NotNumbered, counterNotice(taken));
  }
  result.code = data::protocolCode(taken.numbers.at(0));
  result.pageName = pageFileName(taken.numbers.at(1), request.extension);

  const QString password =
      data::readArchivePassword(*counters, u"PASSADMIN", programState().archivePasswordKey()).trimmed();
  // The numbers were synced by takeNumbers; what the close tells (a share
  // that caches writes) may still have cost them, and another filing could
  // take them again.
  const QString countersTable = counters->path();
  if (const xbase::Status countersStored = counters->close(); !countersStored.ok())
    return stopped(result, Outcome::NotNumbered,
                   writeFailure(QStringLiteral("Contatori non salvati in ") + countersTable,
                                data::failureReason(countersStored)));
  if (password.size() < kMinimumPasswordLength)
    return stopped(result, Outcome::PasswordProblem,
                   {QStringLiteral("ERROR"), QStringLiteral("PASSWORD PROBLEM")});
  programState().setCARCHIVEPASSWORD(password);

  // The number is this filing's alone, so a file of that name is someone
  // else's page: it is never replaced.
  const QString pageFile = request.imageFolder + result.pageName;
  if (result.pageName.isEmpty() || QFileInfo::exists(pageFile))
    return stopped(result, Outcome::NameTaken, {texts::text(1138), texts::text(1237)});
  (void)xbase::files::makeFolderLikeItsParent(request.imageFolder);
  if (CipherAnswer encrypted = encryptPage(request.source, pageFile, password); !encrypted)
    return stopped(result, Outcome::NotEncrypted, std::move(encrypted.notice));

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
    return stopped(
        result, Outcome::DocumentNotAppended,
        {texts::text(1138), documents->USED() ? texts::text(1259) : documents->status().message()});
  }
  DocumentValues values = card;
  values.OGGETTO = card.OGGETTO.trimmed();
  values.ESEGUITA = values.MULTIPAG = values.keepCopy = false;
  values.attachedPath.clear();
  values.FILENAME.clear();
  DocumentStore store(*documents, pageRows, {QString(), request.imageFolder, password, request.user, false});
  StoreOutcome stored = store.AGGIUNGIDOCUMENTO(result.code, values);
  Outcome failed = Outcome::Filed;
  if (!stored) {
    failed = Outcome::DocumentNotAppended;
  } else if (!stored.pagesNotStored.isEmpty()) {
    // A document without its page would list a file that is not there to see.
    failed = Outcome::PageNotAppended;
    (void)store.withdraw(result.code, stored);  // a failed take-back is one more notice
  }
  const QString table = documents->path();
  if (const xbase::Status closed = documents->closeUntold(); failed == Outcome::Filed && !closed.ok()) {
    // What the close told (a share that caches writes) may have cost the
    // record: the document is taken back, as one whose page failed.
    stored.notices.push_back(
        writeFailure(QStringLiteral("Documento non salvato in ") + table, data::failureReason(closed)));
    failed = Outcome::DocumentNotAppended;
    takeBackFiled(result.code, stored, table);
  }
  if (failed != Outcome::Filed) {
    // A document written had its page rows written after it (or some of
    // them): they go first; the page file stays with a row that may name it.
    const bool rowsOut = !stored || takeBackPageRows(result.code, stored, request.imageFolder);
    result.notices = std::move(stored.notices);
    if (rowsOut) QFile::remove(pageFile);
    return stopped(result, failed);
  }
  result.notices = std::move(stored.notices);
  result.outcome = Outcome::Filed;
  return result;
}

}  // namespace archive

/*
 * Moves a document between the form and the tables: its fields, its page rows in IMMAGINI and an
 * optional encrypted copy of the attached file. readDocument and loadPageRows fill the form's
 * values and the working page table; checkDocument validates the values before a save, and a new
 * document takes its code from a counter. Both saves in DocumentStore read the pages from pages_,
 * so it must be filled beforehand. They suspend the notifications of documents_ and list_ while
 * writing, and finish() resumes them, empties pages_ and names the pages that could not be stored.
 */
#include "archive/document_store.h"

#include "data/category_lists.h"
#include "data/contatori.h"
#include "platform/texts/texts.h"
#include "platform/xbase/work_areas.h"
#include "shell/services/file_encryption.h"
#include "shell/services/lookups.h"
#include "shell/services/netlock.h"
#include "shell/services/program_state.h"
#include "shell/services/shell_messages.h"
#include "shell/services/stored_names.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace archive {

namespace {

// A failed read gives the same empty string as an empty field. The text is not trimmed, so callers
// that compare or display it decide that for themselves.
QString fieldText(const xbase::Navigator& record, QStringView field) {
  return record.fieldGet(field).valueOr(xbase::Value()).toString();
}

xbase::Date today() {
  const QDate date = QDate::currentDate();
  return xbase::Date::fromYmd(date.year(), date.month(), date.day());
}

QString attention() {
  return texts::text(1024, QStringLiteral("Attenzione"));
}

// IMMAGINI's key of a page: the code, then the page number trimmed and
// padded on the left with blanks to 3.
QString pageKey(const QString& code, const QString& numPagina) {
  // Page "2" ends the key as two blanks and "2", page "10" as one blank and "10", so in text order
  // page 2 comes before page 10. A number longer than 3 characters is not cut.
  return data::fixedWidth(code, 10) + numPagina.trimmed().rightJustified(3, QLatin1Char(' '));
}

// Writes fields in the order given; false at the first that fails.
bool putFields(xbase::Navigator& record, std::initializer_list<std::pair<QStringView, xbase::Value>> fields) {
  // Fields before the failing one keep their new values, and those after it are not tried.
  for (const auto& [name, value] : fields) {
    if (!record.fieldPut(name, value).ok()) return false;
  }
  return true;
}

// The first line of a memo, trimmed: the stored source path of an attached file.
QString storedPath(const xbase::Navigator& record) {
  return fieldText(record, u"PATHDBF").section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0).trimmed();
}

// The record numbers of the page rows of `code`, in page order.
std::vector<std::uint32_t> pageRowsOf(data::IMMAGINI& rows, const QString& code) {
  // The numbers are collected before anything is done with the rows, so a caller can delete or
  // move about in the table without upsetting this walk.
  std::vector<std::uint32_t> found;
  const QString key = data::fixedWidth(code, 10);
  // ok() tells just that the seek ran without an error; whether a row matches is settled by the
  // comparison in the loop, which ends at the first row of another code.
  if (!rows.seek(xbase::Value(key), true).ok()) return found;
  while (!rows.eof() && fieldText(rows, u"CODICE") == key) {
    found.push_back(rows.recNo());
    if (!rows.skip(1).ok()) break;
  }
  return found;
}

}  // namespace

// The first word goes in without a leading blank: "" and " Fattura " give "Fattura", then
// "Fattura" and "nuova" give "Fattura nuova".
QString titleWithWord(const QString& title, const QString& word) {
  if (title.isEmpty()) return word.trimmed();
  return title + QLatin1Char(' ') + word.trimmed();
}

QString fileNameOfPath(const QString& path) {
  // Both kinds of separator count, and the later one wins: in "C:\in/a.pdf" the cut is at 5 and
  // "a.pdf" remains. With no separator both searches give -1, so mid(0) returns the whole text.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return path.mid(cut + 1);
}

DocumentValues readDocument(const xbase::Navigator& record) {
  DocumentValues values;
  const auto date = [&](QStringView field) {
    return record.fieldGet(field).valueOr(xbase::Value()).toDate();
  };
  const auto logical = [&](QStringView field) {
    return record.fieldGet(field).valueOr(xbase::Value()).toLogical();
  };
  values.OGGETTO = fieldText(record, u"OGGETTO").trimmed();
  values.MYNOTA = fieldText(record, u"MYNOTA").trimmed();
  values.NUMERODOC = fieldText(record, u"NUMERODOC");
  values.SOGGETTO = fieldText(record, u"SOGGETTO");
  values.NSRIFERIM = fieldText(record, u"NSRIFERIM");
  values.SECURITY = fieldText(record, u"SECURITY");
  values.WEBURL = fieldText(record, u"WEBURL");
  values.DATADOC = date(u"DATADOC");
  values.SCADENZA = date(u"SCADENZA");
  values.ESEGUITA = logical(u"ESEGUITA");
  values.MULTIPAG = logical(u"MULTIPAG");
  values.TIPODOC = fieldText(record, u"TIPODOC");
  values.attachedPath = fieldText(record, u"PATHDBF").trimmed();
  // The name is derived from the stored path; the record's own FILENAME field is not read.
  values.FILENAME = fileNameOfPath(values.attachedPath);
  values.FILENAME1 = xbase::Value(fieldText(record, u"FILENAME1")).toString().trimmed();
  return values;
}

// Rows are added to whatever pages already holds. False means that IMMAGINI could not be opened; a
// document without pages gives true and adds nothing.
bool loadPageRows(const QString& code, data::TEMPIMMAGINI& pages) {
  auto rows = data::TableClass::make<data::IMMAGINI>();
  if (!rows->USED()) return false;
  for (const std::uint32_t recordNumber : pageRowsOf(*rows, code)) {
    if (!rows->goTo(recordNumber).ok() || !pages.append().ok()) break;
    (void)putFields(pages, {{u"CODICE", fieldText(*rows, u"CODICE")},
                            {u"NOMEFILE", fieldText(*rows, u"NOMEFILE")},
                            {u"NUMPAGINA", fieldText(*rows, u"NUMPAGINA")},
                            {u"NOMEDOC", fieldText(*rows, u"NOMEDOC")}});
    (void)pages.commit();
  }
  (void)rows->close();
  return true;
}

// Returns 0 when no number could be taken, after telling the user why, so callers need no message
// of their own.
qint64 takeCounterNumber(data::Counter counter) {
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  data::TakenNumber taken;
  if (counters) {
    taken = data::takeNumber(*counters, counter, [](xbase::Table&, std::uint32_t) {
      // NETLOCKDOS is given no table, so the counters' work area is selected first; if that fails,
      // no lock is tried.
      return programWorkAreas().select(u"LKCONTATORI").ok() && NETLOCKDOS(kRecordLock);
    });
  }
  if (taken.ok()) return taken.number;
  // Without the counters' area takeNumber never ran and taken carries no message, so this case
  // shares the text for a record that could not be locked.
  if (!counters || taken.outcome == data::TakenNumber::Outcome::NotLocked) {
    MESSAGGIO(texts::text(1138, QStringLiteral("ERRORE")),
              texts::text(1259, QStringLiteral("RECORD NON BLOCCATO")));
  } else {
    MESSAGGIO(taken.caption, taken.message);
  }
  return 0;
}

ProtocolReservation reserveProtocolNumber() {
  ProtocolReservation reservation;
  if (const qint64 number = takeCounterNumber(data::Counter::DOCUMENTO); number > 0) {
    reservation.ok = true;
    reservation.code = data::protocolCode(number);
  }
  return reservation;
}

// The warning is shown whether or not the number was given back; the return value alone tells
// that.
bool MENO_DOCUMENTO(const QString& code) {
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  if (!counters) return false;
  const data::GiveBack given = data::giveBackDocumentNumber(*counters, code);
  if (!given.warning.isEmpty()) MESSAGGIO(attention(), texts::text(1393, given.warning));
  return given.ok;
}

DocumentCheck checkDocument(const DocumentValues& values) {
  if (xbase::Value(values.OGGETTO).toString().trimmed().isEmpty()) {
    MESSAGGIO(attention(), texts::text(1058, QStringLiteral("Oggetto non presente")));
    return DocumentCheck::NoTitle;
  }
  const QString subject = values.SOGGETTO.trimmed();
  // The subject is optional: an empty one passes without a look at the table.
  if (subject.isEmpty()) return DocumentCheck::Valid;
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  // The code is brought to the key's width of 6, so "12" is sought with four blanks after it. A
  // table that did not open or a seek that failed counts as an unknown subject.
  const bool found =
      subjects->USED() && subjects->seek(xbase::Value(data::fixedWidth(subject, 6))).valueOr(false);
  (void)subjects->close();
  if (found) return DocumentCheck::Valid;
  MESSAGGIO(attention(), texts::text(1207, QStringLiteral("Codice soggetto errato")));
  return DocumentCheck::UnknownSubject;
}

StoreSetup StoreSetup::ofProgram() {
  const ProgramState& state = programState();
  // The values are matched to StoreSetup's members by position, so their order here must follow
  // the declaration.
  return {state.CFILEDIRECTORY(), state.CTIFDIRECTORY(), state.CARCHIVEPASSWORD(), state.CCURRENTUSER()};
}

DocumentStore::DocumentStore(data::DOCUMENTI& documents, data::TEMPIMMAGINI& pages, pages::PageList& list,
                             StoreSetup setup)
    : documents_(documents), pages_(pages), list_(list), setup_(std::move(setup)) {}

// Returns the name of the copy within the file folder, not its path. It is empty when no copy was
// asked for and also when the copy failed, in which case the user has been told.
QString DocumentStore::BACKUPFILE(const DocumentValues& values) {
  if (!values.keepCopy) return QString();
  const QFileInfo source(values.attachedPath);
  const QString name = source.completeBaseName();
  // Base name and extension are split at the last dot, so the counter lands before it: "a.b.pdf"
  // becomes "a.b_1.pdf".
  const QString extension = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
  QString candidate = name;
  // Tries names until one is free, so an earlier copy is not overwritten: with offer.pdf and
  // offer_1.pdf present, the copy becomes offer_2.pdf.
  for (int n = 1; !existingStoredFile(setup_.fileFolder, candidate + extension).isEmpty(); ++n)
    candidate = name + QLatin1Char('_') + QString::number(n);
  const QString target = storedFileTarget(setup_.fileFolder, candidate + extension);
  if (!target.isEmpty() && ENCRYPTFILE(values.attachedPath, target, setup_.password))
    return candidate + extension;
  MESSAGGIO(QStringLiteral("File copy error!"));
  return QString();
}

// Copies the page on which pages_ currently stands, so the caller positions it first. The code
// comes from the parameter, not from the working row.
bool DocumentStore::appendPageRow(data::IMMAGINI& rows, const QString& code) {
  for (;;) {
    if (NETLOCK(rows, kAppendRecord)) {
      const bool written = putFields(rows, {{u"CODICE", code},
                                            {u"NOMEDOC", fieldText(pages_, u"NOMEDOC")},
                                            {u"NOMEFILE", fieldText(pages_, u"NOMEFILE")},
                                            {u"NUMPAGINA", fieldText(pages_, u"NUMPAGINA")}}) &&
                           rows.commit().ok();
      (void)rows.unlock(rows.recNo());
      if (written) return true;
    }
    // A lock not obtained and a write that failed both lead to this question. Declining returns
    // false, and the caller then adds the file name to pagesNotStored_.
    if (!AFYNBOX(QStringLiteral("Database in uso, Riprovo?"))) return false;
  }
}

// Must come last in a save, because it empties the pages_ table that the save loops read.
// Notifications are resumed before the change is announced, and the message about missing pages
// waits until the views have been told.
void DocumentStore::finish() {
  (void)pages_.zap();
  list_.RESETNOTIFICATION();
  list_.NOTIFYFILECHANGE();
  documents_.resetNotification();
  documents_.notify(xbase::Notification::FileChange);
  if (!pagesNotStored_.isEmpty()) {
    MESSAGGIO(attention(),
              QStringLiteral("Pagine non salvate: ") + pagesNotStored_.join(QStringLiteral(", ")));
  }
}

// False means that nothing was written and the form can try again. Once the record is appended the
// result is true, even if a field or a page failed; those failures reach the user as messages.
bool DocumentStore::AGGIUNGIDOCUMENTO(const QString& code, const DocumentValues& values) {
  pagesNotStored_.clear();
  AGGIUNGILOG(setup_.user, code, texts::text(1261, QStringLiteral("Salva inserimento")));
  auto rows = data::TableClass::make<data::IMMAGINI>();
  documents_.suspendNotification();
  list_.SUSPENDNOTIFICATION();
  // The page table is checked before the append, so a document record is not created when its
  // pages would have nowhere to go.
  if (!rows->USED() || !NETLOCK(documents_, kAppendRecord)) {
    // Nothing of the document is written: the form keeps its fields and pages.
    (void)rows->close();
    // The notifications are resumed by hand because finish() would also empty pages_, which the
    // form still needs.
    list_.RESETNOTIFICATION();
    documents_.resetNotification();
    return false;
  }
  // The braced list is built in full before putFields starts, so BACKUPFILE has made its copy
  // before the first field is written. UTENTE and DATAINS are set here and left alone by
  // MODIFICADOCUMENTO.
  const bool written = putFields(documents_, {{u"CODICE", code},
                                              {u"DATADOC", values.DATADOC},
                                              {u"SCADENZA", values.SCADENZA},
                                              {u"ESEGUITA", values.ESEGUITA},
                                              {u"SOGGETTO", values.SOGGETTO},
                                              {u"NUMERODOC", values.NUMERODOC},
                                              {u"UTENTE", setup_.user},
                                              {u"DATAINS", today()},
                                              {u"MULTIPAG", values.MULTIPAG},
                                              {u"TIPODOC", values.TIPODOC},
                                              {u"OGGETTO", values.OGGETTO},
                                              {u"MYNOTA", values.MYNOTA},
                                              {u"NSRIFERIM", values.NSRIFERIM},
                                              {u"WEBURL", values.WEBURL},
                                              {u"SECURITY", values.SECURITY},
                                              {u"PATHDBF", values.attachedPath},
                                              {u"FILENAME", values.FILENAME},
                                              {u"FILENAME1", BACKUPFILE(values)}});
  // The record stands from its append on; a field that would not take its
  // value is told, the rest of the document is still stored.
  if (!written || !documents_.commit().ok())
    MESSAGGIO(attention(), QStringLiteral("Documento %1 non scritto per intero").arg(code));
  (void)documents_.unlockAll();

  for (auto status = pages_.goTop(); status.ok() && !pages_.eof(); status = pages_.skip(1)) {
    if (!appendPageRow(*rows, code)) pagesNotStored_.append(fieldText(pages_, u"NOMEFILE").trimmed());
  }
  (void)rows->close();
  finish();
  return true;
}

// Changes the record on which documents_ stands and takes no lock on it, so the caller must have
// positioned and locked it. The code is read from that record.
bool DocumentStore::MODIFICADOCUMENTO(const DocumentValues& values) {
  pagesNotStored_.clear();
  auto rows = data::TableClass::make<data::IMMAGINI>();
  documents_.suspendNotification();
  list_.SUSPENDNOTIFICATION();
  const QString code = fieldText(documents_, u"CODICE");
  AGGIUNGILOG(setup_.user, code, texts::text(1262, QStringLiteral("Salva modifica")));
  bool written = putFields(documents_, {{u"DATADOC", values.DATADOC},
                                        {u"TIPODOC", values.TIPODOC},
                                        {u"OGGETTO", values.OGGETTO},
                                        {u"SCADENZA", values.SCADENZA},
                                        {u"ESEGUITA", values.ESEGUITA},
                                        {u"SOGGETTO", values.SOGGETTO},
                                        {u"MYNOTA", values.MYNOTA},
                                        {u"NSRIFERIM", values.NSRIFERIM},
                                        {u"WEBURL", values.WEBURL},
                                        {u"SECURITY", values.SECURITY},
                                        {u"FILENAME", values.FILENAME},
                                        {u"NUMERODOC", values.NUMERODOC},
                                        {u"MULTIPAG", values.MULTIPAG}});
  const QString attached = values.attachedPath.trimmed();
  if (!attached.isEmpty()) {
    if (!QFileInfo(attached).isFile()) {
      // The source moved away: the stored path and copy stay as they were.
      MESSAGGIO(
          texts::text(1362, QStringLiteral("Documento:")) + QLatin1Char(' ') +
          fieldText(documents_, u"PATHDBF").trimmed() + QStringLiteral("\r\n") +
          texts::text(1363, QStringLiteral("non presente, è stato spostato o cancellato dalla cartella")));
    } else {
      // There are three cases: a wanted copy is made and its name stored; a new path without a
      // copy clears the name, since the old copy belongs to the old path; an unchanged path keeps
      // the copy it has. The comparison needs the old PATHDBF, so it must come before that field
      // is written. After an earlier failure no copy is made.
      if (values.keepCopy)
        written = written && documents_.fieldPut(u"FILENAME1", BACKUPFILE(values)).ok();
      else if (attached != storedPath(documents_))
        written = written && documents_.fieldPut(u"FILENAME1", QString()).ok();
      written = written && documents_.fieldPut(u"PATHDBF", values.attachedPath).ok();
    }
  }
  // commit() stands first so that it runs even when a field has failed.
  written = documents_.commit().ok() && written;

  // Stored rows the list no longer holds go (a renamed page's old row too);
  // each under its own record lock.
  QSet<QString> removedFiles;
  for (const std::uint32_t recordNumber : pageRowsOf(*rows, code)) {
    if (!rows->goTo(recordNumber).ok()) continue;
    const QString nomeFile = fieldText(*rows, u"NOMEFILE");
    // A lookup that fails counts as found, so an error does not delete a stored row.
    if (pages_.locatePage(nomeFile, fieldText(*rows, u"NOMEDOC")).valueOr(true)) continue;
    if (!NETLOCK(*rows, kRecordLock)) continue;
    // A file becomes a candidate for removal just when the deletion of its row has been committed.
    if (rows->delete_().ok() && rows->commit().ok()) removedFiles.insert(nomeFile.trimmed());
    (void)rows->unlock(recordNumber);
  }
  // Adds the pages whose number has no stored row yet. This has to follow the deletions: a renamed
  // page keeps its number, and its old row would otherwise be found here and the new one not
  // added.
  for (auto status = pages_.goTop(); status.ok() && !pages_.eof(); status = pages_.skip(1)) {
    const QString key = pageKey(code, fieldText(pages_, u"NUMPAGINA"));
    // A failed seek counts as found, which avoids adding a second row for the same page.
    if (rows->seek(xbase::Value(key)).valueOr(true)) continue;
    if (!appendPageRow(*rows, code)) pagesNotStored_.append(fieldText(pages_, u"NOMEFILE").trimmed());
  }
  // A deleted page's encrypted file goes once no row of the document names it.
  for (const std::uint32_t recordNumber : pageRowsOf(*rows, code)) {
    // For a renamed page the deleted row put the file name in the set and the new row still uses
    // it, so it is taken out again and the file stays. That is why this pass reads the rows afresh
    // after the additions.
    if (rows->goTo(recordNumber).ok()) removedFiles.remove(fieldText(*rows, u"NOMEFILE").trimmed());
  }
  for (const QString& name : removedFiles) {
    const QString file = existingStoredFile(setup_.imageFolder, name);
    if (!file.isEmpty()) QFile::remove(file);
  }
  (void)rows->close();
  finish();
  // The result covers the document record alone; pages that were not stored have been named by
  // finish().
  return written;
}

}  // namespace archive

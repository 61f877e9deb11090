#include "archive_core/document_store.h"

#include "archive_core/file_cipher.h"
#include "archive_core/order_damage_notice.h"
#include "archive_core/word_index_notice.h"

#include "data/category_lists.h"
#include "data/contatori.h"
#include "data/field_checks.h"
#include "data/record_since_read.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/stored_names.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <span>

namespace archive {

namespace {

QString attention() {
  return texts::text(1024);
}

using Fields = std::span<const std::pair<QStringView, xbase::Value>>;

// Writes fields in the order given; stops at the first that fails.
xbase::Status putFields(xbase::Navigator& record, Fields fields) {
  return data::putFieldValues(record, fields);
}
xbase::Status putFields(xbase::Navigator& record,
                        std::initializer_list<std::pair<QStringView, xbase::Value>> fields) {
  return putFields(record, Fields(fields.begin(), fields.size()));
}

// The fields, then the commit; the first failure.
xbase::Status writeFields(xbase::Navigator& record, Fields fields) {
  xbase::Status status = putFields(record, fields);
  return status.ok() ? record.commit() : status;
}
xbase::Status writeFields(xbase::Navigator& record,
                          std::initializer_list<std::pair<QStringView, xbase::Value>> fields) {
  return writeFields(record, Fields(fields.begin(), fields.size()));
}

// The first line of a memo, trimmed: the stored source path of an attached file.
QString storedPath(const xbase::Navigator& record) {
  return record.fieldText(u"PATHDBF").section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0).trimmed();
}

// A record that could not be appended: the table in use elsewhere, or its
// files refusing to grow, each told as it is.
Notice notAppended(const xbase::Table& table, const xbase::Status& status) {
  return {QStringLiteral("Errore"), data::writeRefusedText(table, status)};
}

}  // namespace

QString titleWithWord(const QString& title, const QString& word) {
  if (title.isEmpty()) return word.trimmed();
  return title + QLatin1Char(' ') + word.trimmed();
}

QString fileNameOfPath(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return path.mid(cut + 1);
}

QString noteForEdit(const QString& note) {
  QString lines = note;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

QString noteAsStored(const QString& note) {
  return noteForEdit(note).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

DocumentValues readDocument(const xbase::Navigator& record) {
  DocumentValues values;
  const auto date = [&](QStringView field) {
    return record.fieldGet(field).valueOr(xbase::Value()).toDate();
  };
  const auto logical = [&](QStringView field) {
    return record.fieldGet(field).valueOr(xbase::Value()).toLogical();
  };
  values.OGGETTO = record.fieldText(u"OGGETTO").trimmed();
  values.MYNOTA = record.fieldText(u"MYNOTA").trimmed();
  values.NUMERODOC = record.fieldText(u"NUMERODOC");
  values.SOGGETTO = record.fieldText(u"SOGGETTO");
  values.NSRIFERIM = record.fieldText(u"NSRIFERIM");
  values.SECURITY = record.fieldText(u"SECURITY");
  values.WEBURL = record.fieldText(u"WEBURL");
  values.DATADOC = date(u"DATADOC");
  values.SCADENZA = date(u"SCADENZA");
  values.ESEGUITA = logical(u"ESEGUITA");
  values.MULTIPAG = logical(u"MULTIPAG");
  values.TIPODOC = record.fieldText(u"TIPODOC");
  values.attachedPath = record.fieldText(u"PATHDBF").trimmed();
  values.FILENAME = fileNameOfPath(values.attachedPath);
  values.FILENAME1 = xbase::Value(record.fieldText(u"FILENAME1")).toString().trimmed();
  return values;
}

Notice unreadDocumentTexts(const xbase::Navigator& record) {
  for (const QStringView field : {QStringView(u"MYNOTA"), QStringView(u"PATHDBF")})
    if (const auto value = record.fieldGet(field); !value.ok())
      return {QStringLiteral("Errore"),
              QStringLiteral("La nota e il file allegato del documento non sono stati letti: il documento non "
                             "può essere salvato.\n") +
                  data::failureReason(value.status())};
  return {};
}

PagesLoaded loadPageRows(const QString& code, data::TEMPIMMAGINI& pages, data::IMMAGINI* kept,
                         std::optional<std::vector<StoredPageRow>>* read, bool documentHeld,
                         const RetryQuestion& retry) {
  PageRowsAsSeen seen;
  const QString images = programState().CTIFDIRECTORY();
  if (kept && kept->USED())
    seen = readPageRows(*kept, code, images, documentHeld ? PageReading::DocumentHeld : PageReading::Kept,
                        retry);
  else
    seen = readPageRowsOfArchive(code, images, retry);
  PagesLoaded loaded{seen.given, std::move(seen.notices)};
  if (!loaded.read) return loaded;
  const std::vector<StoredPageRow>& found = seen.rows;
  // The page list is the form's own scratch table in memory.
  for (const StoredPageRow& row : found) {
    if (!pages.append().ok() || !writeFields(pages, {{u"CODICE", row.CODICE},
                                                     {u"NOMEFILE", row.NOMEFILE},
                                                     {u"NUMPAGINA", row.NUMPAGINA},
                                                     {u"NOMEDOC", row.NOMEDOC}})
                                     .ok()) {
      loaded.read = false;
      return loaded;
    }
  }
  if (read) {
    read->reset();
    if (seen.fromTable) *read = std::move(seen.rows);
  }
  return loaded;
}

CounterNumber takeCounterNumber(data::Counter counter) {
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  data::TakenNumber taken;
  if (counters) {
    taken = data::takeNumber(*counters, counter, [](xbase::Table&, std::uint32_t) {
      return programWorkAreas().select(u"LKCONTATORI").ok() && NETLOCKDOS(kRecordLock);
    });
  }
  if (taken.ok()) return {taken.number, {}};
  if (!counters) return {0, {texts::text(1138), texts::text(1259)}};
  return {0, counterNotice(taken)};
}

Notice counterNotice(const data::TakenNumber& taken) {
  if (taken.outcome == data::TakenNumber::Outcome::NotLocked) return {texts::text(1138), texts::text(1259)};
  return {taken.caption,
          taken.messageTextId ? texts::text(taken.messageTextId, taken.message) : taken.message};
}

ProtocolReservation reserveProtocolNumber() {
  ProtocolReservation reservation;
  const CounterNumber taken = takeCounterNumber(data::Counter::DOCUMENTO);
  reservation.notice = taken.notice;
  if (taken.number > 0) {
    reservation.ok = true;
    reservation.code = data::protocolCode(taken.number);
  }
  return reservation;
}

GivenBack MENO_DOCUMENTO(const QString& code) {
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  if (!counters) return {};
  const data::GiveBack given = data::giveBackDocumentNumber(*counters, code);
  GivenBack back{given.ok, {}};
  if (!given.warning.isEmpty()) back.notice = {attention(), texts::text(1393, given.warning)};
  return back;
}

namespace {

// Whether a category level's table holds `key` (its codes above, then its
// own) now: read whole in one call through the level's lookup area, else
// sought in the table opened for the check (one that cannot be read holds
// every key: its own refusal is told elsewhere).
bool levelHolds(int level, const QString& key) {
  static constexpr const char16_t* kAliases[] = {u"GRUPP", u"GRUPP1", u"GRUPP2"};
  static constexpr const char16_t* kKeyFields[3][3] = {
      {u"CODICE"}, {u"GRUPPO", u"CODICE"}, {u"GRUPPO", u"GRUPPO1", u"CODICE"}};
  const xbase::Result<xbase::TableImage> image = programWorkAreas().image(QStringView(kAliases[level - 1]));
  if (!image.ok()) return data::categoryKeyTaken(level, key);
  const xbase::TableImage& table = image.value();
  int positions[3] = {};
  for (int i = 0; i < level; ++i)
    if ((positions[i] = table.fieldPos(QStringView(kKeyFields[level - 1][i]))) == 0) return true;
  for (std::uint32_t record = 1; record <= table.recordCount(); ++record) {
    if (!table.shown(record)) continue;
    QString stored;
    for (int i = 0; i < level; ++i)
      stored += data::fixedWidth(table.field(record, positions[i]).toString(), 3);
    if (stored == key) return true;
  }
  return false;
}

// The category a document is filed into, its deepest level given, stands
// now. The levels above need no read of their own: a level that still has
// levels under it is not deleted.
bool categoryStands(const QString& tipodoc) {
  const QString category = data::fixedWidth(tipodoc, 9);
  int level = 0;
  while (level < 3 && !category.mid(3 * level, 3).trimmed().isEmpty()) ++level;
  return level == 0 || levelHolds(level, category.left(3 * level));
}

}  // namespace

DocumentCheck checkDocument(const DocumentValues& values, const QString& filedUnder) {
  if (xbase::Value(values.OGGETTO).toString().trimmed().isEmpty()) return DocumentCheck::NoTitle;
  if (data::fixedWidth(values.TIPODOC, 9) != data::fixedWidth(filedUnder, 9) &&
      !categoryStands(values.TIPODOC))
    return DocumentCheck::UnknownCategory;
  const QString subject = values.SOGGETTO.trimmed();
  if (subject.isEmpty()) return DocumentCheck::Valid;
  // The subjects table the program keeps open: no file opened for one code.
  if (xbase::DataServer* kept = programWorkAreas().table(u"SOGGETTILK"); kept && kept->setOrder(1).ok()) {
    const auto found = kept->seek(xbase::Value(data::fixedWidth(subject, 6)));
    return found.ok() && found.value() ? DocumentCheck::Valid : DocumentCheck::UnknownSubject;
  }
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  const bool found =
      subjects->USED() && subjects->seek(xbase::Value(data::fixedWidth(subject, 6))).valueOr(false);
  (void)subjects->close();  // read only
  return found ? DocumentCheck::Valid : DocumentCheck::UnknownSubject;
}

Notice checkNotice(DocumentCheck check) {
  switch (check) {
    case DocumentCheck::NoTitle:
      return {attention(), texts::text(1058)};
    case DocumentCheck::UnknownSubject:
      return {attention(), texts::text(1207)};
    case DocumentCheck::UnknownCategory:
      return {attention(), QStringLiteral("La categoria scelta è stata cancellata da un'altra postazione: "
                                          "il documento non è stato salvato. Scegliere un'altra categoria.")};
    case DocumentCheck::Valid:
      break;
  }
  return {};
}

StoreSetup StoreSetup::ofProgram() {
  const ProgramState& state = programState();
  return {state.CFILEDIRECTORY(), state.CTIFDIRECTORY(), state.CARCHIVEPASSWORD(), state.CCURRENTUSER()};
}

// The caller's open page table, or one opened for the store and closed with it.
class DocumentStore::PageTable {
 public:
  explicit PageTable(data::IMMAGINI* kept) : rows_(kept) {
    if (!rows_ || !rows_->USED()) {
      opened_ = data::TableClass::make<data::IMMAGINI>();
      rows_ = opened_.get();
    }
  }
  ~PageTable() {
    // Closed by close() after a store; else nothing was written through it.
    if (opened_) (void)opened_->close();
  }
  // Closes the table opened for the store: what its close tells (a share
  // that caches writes) is a failure of the rows written through it.
  xbase::Status close() {
    if (!opened_) return {};
    const xbase::Status closed = opened_->close();
    opened_.reset();
    return closed;
  }
  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;
  data::IMMAGINI* operator->() const { return rows_; }
  data::IMMAGINI& operator*() const { return *rows_; }

 private:
  data::IMMAGINI* rows_;
  std::unique_ptr<data::IMMAGINI> opened_;
};

DocumentStore::DocumentStore(data::DOCUMENTI& documents, data::TEMPIMMAGINI& pages, StoreSetup setup,
                             RetryQuestion retry)
    : documents_(documents), pages_(pages), setup_(std::move(setup)), retry_(std::move(retry)) {}

QString DocumentStore::BACKUPFILE(const DocumentValues& values, StoreOutcome& outcome) {
  if (!values.keepCopy) return QString();
  const QFileInfo source(values.attachedPath);
  const QString name = source.completeBaseName();
  const QString extension = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
  QString candidate = name;
  for (int n = 1; storedNameTaken(setup_.fileFolder, candidate + extension); ++n)
    candidate = name + QLatin1Char('_') + QString::number(n);
  const QString target = storedFileTarget(setup_.fileFolder, candidate + extension);
  // The copy is written beside the target and renamed: a failed copy leaves
  // no file behind.
  if (!target.isEmpty()) {
    const CipherAnswer copied = encryptFile(values.attachedPath, target, setup_.password);
    if (copied) return candidate + extension;
    outcome.notices.push_back(copied.notice);
  }
  outcome.notices.push_back(
      {QString(), QStringLiteral("File copy error!\n") + (target.isEmpty() ? values.attachedPath : target)});
  return QString();
}

void DocumentStore::storePages(data::IMMAGINI& rows, const QString& code,
                               const std::vector<StoredPageRow>& stored, bool journalMayStand,
                               StoreOutcome& outcome) {
  std::vector<PageRow> wanted;
  for (auto status = pages_.goTop(); status.ok() && !pages_.eof(); status = pages_.skip(1))
    wanted.push_back(
        {pages_.fieldText(u"NUMPAGINA"), pages_.fieldText(u"NOMEFILE"), pages_.fieldText(u"NOMEDOC")});
  const PageRowsSaved saved = savePageRows(rows, data::fixedWidth(code, 10), stored, wanted,
                                           setup_.imageFolder, retry_, journalMayStand);
  for (const Notice& notice : saved.notices) outcome.notices.push_back(notice);
  if (saved.stood) return;
  // The pages whose rows were to be written, by their files.
  const std::vector<StoredPageRow>& planned = saved.readHere ? *saved.readHere : stored;
  const PageRowsPlan plan = planPageRows(planned, wanted);
  for (const auto& [record, page] : plan.rewritten) outcome.pagesNotStored << page.NOMEFILE.trimmed();
  for (const PageRow& page : plan.appended) outcome.pagesNotStored << page.NOMEFILE.trimmed();
  if (outcome.pagesNotStored.isEmpty())
    for (const StoredPageRow& row : planned) outcome.pagesNotStored << row.NOMEFILE.trimmed();
  outcome.pagesKept = saved.unchanged;
  // Rows another station held are told as every busy table is, the table on the second line.
  outcome.notices.push_back(
      saved.busy && saved.unchanged
          ? Notice{QStringLiteral("Errore"), saved.reason}
          : writeFailure((saved.unchanged ? QStringLiteral("Pagine non salvate")
                                          : QStringLiteral("Pagine scritte solo in parte")) +
                             // A table that could not be opened has no path: the reason names it.
                             (rows.path().isEmpty() ? QString() : QStringLiteral(" in ") + rows.path()),
                         saved.reason));
}

void DocumentStore::closePageTable(PageTable& rows, StoreOutcome& outcome) {
  const QString path = rows->path();
  const xbase::Status closed = rows.close();
  if (closed.ok() || !outcome.pagesNotStored.isEmpty()) return;
  // The rows were on the disc (their save synced them): the close's word
  // stands all the same, and the pages are told as not stored.
  outcome.pagesNotStored = listedPageFiles();
  outcome.notices.push_back(
      writeFailure(QStringLiteral("Pagine non salvate in ") + path, data::failureReason(closed)));
}

QStringList DocumentStore::listedPageFiles() {
  QStringList files;
  for (auto status = pages_.goTop(); status.ok() && !pages_.eof(); status = pages_.skip(1))
    files << pages_.fieldText(u"NOMEFILE").trimmed();
  return files;
}

void DocumentStore::finish(StoreOutcome& outcome, bool inPlace) {
  // The form's scratch list in memory, once every page stands.
  if (outcome.pagesNotStored.isEmpty()) (void)pages_.zap();
  documents_.resetNotification();
  // A record that keeps its place in the listing changes only its own row.
  documents_.notify(inPlace ? xbase::Notification::FieldChange : xbase::Notification::FileChange);
  if (!outcome.pagesNotStored.isEmpty()) outcome.complete = false;
}

DocumentStore::Place DocumentStore::placeInListing() const {
  const xbase::Result<xbase::Value> key = documents_.keyValue();
  const xbase::Condition& filter = documents_.filter();
  return {key.ok() ? std::optional(key.value()) : std::nullopt, !filter || filter.matches(documents_)};
}

Notice StoreOutcome::pagesNotice() const {
  if (pagesNotStored.isEmpty()) return {};
  QString text = QStringLiteral("Pagine non salvate: ") + pagesNotStored.join(QStringLiteral(", "));
  if (pagesKept) text += QStringLiteral("\nIl documento conserva le pagine che aveva.");
  return {attention(), text};
}

xbase::Status DocumentStore::commitRecord(const std::function<xbase::Status()>& commit) {
  for (;;) {
    const xbase::Status status = commit();
    if (!refusedByBusyWordIndex(documents_, status) || !retry_ || !retry_(wordIndexBusyQuestion(documents_)))
      return status;
  }
}

bool DocumentStore::withdraw(const QString& code, StoreOutcome& outcome) {
  const bool taken = appended_ != 0 && documents_.goTo(appended_).ok() &&
                     documents_.fieldText(u"CODICE") == data::fixedWidth(code, 10) &&
                     NETLOCK(documents_, kRecordLock) && documents_.delete_().ok() &&
                     documents_.commit().ok() && documents_.syncToDisc().ok();
  (void)documents_.unlockAll();  // releasing locks only
  if (!taken) {
    outcome.notices.push_back(writeFailure(
        QStringLiteral("Documento %1 scritto solo in parte in %2").arg(code, documents_.path()), {}));
  }
  appended_ = 0;
  return taken;
}

StoreOutcome DocumentStore::AGGIUNGIDOCUMENTO(const QString& code, const DocumentValues& values) {
  StoreOutcome outcome;
  appended_ = 0;
  if (setup_.logged) tellLogFailure(outcome.notices, code, 1261);
  PageTable rows(keptRows_);
  documents_.suspendNotification();
  // Nothing of the document is written: the form keeps its fields and pages.
  auto notWritten = [&](Notice notice) {
    outcome.notices.push_back(std::move(notice));
    documents_.resetNotification();
    return outcome;
  };
  if (!rows->USED())
    return notWritten(writeFailure(QStringLiteral("Immagini non aperto"), rows->status().message()));
  // The record reaches the file with its fields, notes and keys in one write.
  if (const xbase::Status begun = documents_.appendOnCommit(); !begun.ok())
    return notWritten(notAppended(documents_, begun));
  QString copy;
  xbase::Status written = putFields(documents_, {{u"CODICE", code},
                                                 {u"DATADOC", values.DATADOC},
                                                 {u"SCADENZA", values.SCADENZA},
                                                 {u"ESEGUITA", values.ESEGUITA},
                                                 {u"SOGGETTO", values.SOGGETTO},
                                                 {u"NUMERODOC", values.NUMERODOC},
                                                 {u"UTENTE", setup_.user},
                                                 {u"DATAINS", xbase::today()},
                                                 {u"MULTIPAG", values.MULTIPAG},
                                                 {u"TIPODOC", values.TIPODOC},
                                                 {u"OGGETTO", values.OGGETTO},
                                                 {u"MYNOTA", noteAsStored(values.MYNOTA)},
                                                 {u"NSRIFERIM", values.NSRIFERIM},
                                                 {u"WEBURL", values.WEBURL},
                                                 {u"SECURITY", values.SECURITY},
                                                 {u"PATHDBF", values.attachedPath},
                                                 {u"FILENAME", values.FILENAME},
                                                 {u"FILENAME1", copy = BACKUPFILE(values, outcome)}});
  if (written.ok()) written = commitRecord([&] { return NETCOMMITAPPEND(documents_); });
  // What did not reach the file is forgotten before the unlock, which would write it.
  if (!written.ok()) documents_.dropHeldWrites();
  appended_ = documents_.eof() ? 0 : documents_.recNo();
  // Stored only once the share says it holds it.
  if (written.ok()) written = documents_.syncToDisc();
  (void)documents_.unlockAll();  // releasing locks only
  const std::optional<Notice> refusedByIndex =
      wordIndexRefusal(documents_, QStringLiteral("Documento %1 non salvato").arg(code), written);
  if (!written.ok() && appended_ == 0) {
    // The append was not had: the copy made for it goes.
    if (!copy.isEmpty()) QFile::remove(existingStoredFile(setup_.fileFolder, copy));
    return notWritten(refusedByIndex.value_or(notAppended(documents_, written)));
  }
  if (!written.ok()) {
    // A record that did not take every field is no document: it goes
    // again, with the copy made for it, and the form keeps what it holds.
    outcome.notices.push_back(
        documentNotSaved(documents_, QStringLiteral("Documento %1 non salvato").arg(code), written));
    (void)withdraw(code, outcome);  // its failure is one more notice
    if (!copy.isEmpty()) QFile::remove(existingStoredFile(setup_.fileFolder, copy));
    documents_.resetNotification();
    return outcome;
  }
  outcome.stored = true;
  outcome.record = appended_;
  outcome.complete = !values.keepCopy || !copy.isEmpty();
  storePages(*rows, code, {}, false, outcome);
  closePageTable(rows, outcome);
  finish(outcome, false);
  return outcome;
}

StoreOutcome DocumentStore::MODIFICADOCUMENTO(const DocumentValues& values) {
  StoreOutcome outcome;
  outcome.complete = true;
  PageTable rows(keptRows_);
  documents_.suspendNotification();
  const QString code = documents_.fieldText(u"CODICE");
  if (documents_.eof() || documents_.deleted()) {
    // Deleted by another station before this one locked it: nothing is written into it.
    outcome.notices.push_back(
        {attention(), data::deletedElsewhereText({QStringLiteral("Il documento ") + code.trimmed()})});
    documents_.resetNotification();
    return outcome;
  }
  if (setup_.logged) tellLogFailure(outcome.notices, code, 1262);
  const Place place = placeInListing();
  xbase::Status written = putFields(documents_, {{u"DATADOC", values.DATADOC},
                                                 {u"TIPODOC", values.TIPODOC},
                                                 {u"OGGETTO", values.OGGETTO},
                                                 {u"SCADENZA", values.SCADENZA},
                                                 {u"ESEGUITA", values.ESEGUITA},
                                                 {u"SOGGETTO", values.SOGGETTO},
                                                 {u"MYNOTA", noteAsStored(values.MYNOTA)},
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
      outcome.notices.push_back({QString(), texts::text(1362) + QLatin1Char(' ') +
                                                documents_.fieldText(u"PATHDBF").trimmed() +
                                                QStringLiteral("\r\n") + texts::text(1363)});
    } else {
      if (values.keepCopy) {
        const QString copy = BACKUPFILE(values, outcome);
        outcome.complete = !copy.isEmpty();
        if (written.ok()) written = documents_.fieldPut(u"FILENAME1", copy);
      } else if (attached != storedPath(documents_) && written.ok()) {
        written = documents_.fieldPut(u"FILENAME1", QString());
      }
      if (written.ok()) written = documents_.fieldPut(u"PATHDBF", values.attachedPath);
    }
  }
  if (written.ok()) written = commitRecord([&] { return documents_.commit(); });
  // Stored only once the share says it holds it.
  if (written.ok()) written = documents_.syncToDisc();
  if (!written.ok()) {
    // What did not reach the file is told and forgotten, so no later move
    // writes half of it; the page rows are left alone.
    documents_.dropHeldWrites();
    outcome.notices.push_back(
        documentNotSaved(documents_, QStringLiteral("Documento %1 non salvato").arg(code), written));
    documents_.resetNotification();
    return outcome;
  }
  outcome.stored = true;
  outcome.record = documents_.recNo();

  // Read under the record's lock, held since: no other writer changed them.
  // Else the save reads them, once any journal of the document is settled.
  const bool known = storedRows_ && data::fixedWidth(storedRowsCode_, 10) == data::fixedWidth(code, 10);
  const std::vector<StoredPageRow> stored = known ? *storedRows_ : std::vector<StoredPageRow>();
  storedRows_.reset();  // what this change does to them is not in them
  if (pagesLeft_) {
    // A list that never held the stored rows would take them away.
    outcome.pagesNotStored = listedPageFiles();
    outcome.pagesKept = true;
    if (!outcome.pagesNotStored.isEmpty())
      outcome.notices.push_back(
          {attention(), QStringLiteral("Le pagine del documento %1 non sono state lette all'apertura: "
                                       "riaprire il documento per aggiungerne.")
                            .arg(code.trimmed())});
  } else {
    storePages(*rows, code, stored, !known, outcome);
    closePageTable(rows, outcome);
  }
  const Place now = placeInListing();
  finish(outcome, place.key && now.key && *place.key == *now.key && place.kept == now.kept);
  return outcome;
}

}  // namespace archive

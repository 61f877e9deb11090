#pragma once

// The document form's work on the archive, apart from its window: reserving
// a protocol number and giving it back, loading a stored document with its
// page rows, the checks before storing, and storing a new or changed
// document with its page rows and the encrypted copy of its attached file.
// ARCHEDITWINDOW and OrlixDocPDF's filing drive it (the one way a document
// is appended); tests drive it without a window. It shows nothing itself:
// what the user must be told comes back as a Notice with the outcome, and a
// question (retry a table in use, or the word index another station holds)
// goes to the function the caller gives.

#include "archive_core/notice.h"
#include "archive_core/page_save.h"
#include "data/arrayservers.h"
#include "data/contatori.h"
#include "data/documenti.h"
#include "platform/xbase/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace archive {

// What the form shows of a document and stores into its DOCUMENTI record.
struct DocumentValues {
  QString OGGETTO, NUMERODOC, SOGGETTO, NSRIFERIM, MYNOTA, SECURITY, WEBURL;
  xbase::Date DATADOC, SCADENZA;
  bool ESEGUITA = false;
  bool MULTIPAG = false;  // the page tab's "Multipagina"
  QString TIPODOC;        // the three category levels joined (9 characters)
  QString FILENAME;       // the attached file's name as the name edit shows it
  QString FILENAME1;      // the stored copy's name in the file folder (as read)
  // CATTACHEDFILEPATHNAME: full path of the attached file at its source.
  QString attachedPath;
  // The attached-file tab's "Salva copia documento in OrlixDoc".
  bool keepCopy = false;

  bool operator==(const DocumentValues&) const = default;
};

// A note as the archive stores it: its lines joined by CR LF, as every other
// writer and Windows reader of the archive has them, whatever ends they came
// with (an edit control's LF, a lone CR).
QString noteAsStored(const QString& note);
// A stored note as an edit control takes it: its lines joined by LF.
QString noteForEdit(const QString& note);

// GETDATA's reading of the current record: the two memo-like texts trimmed
// on both sides, PATHDBF trimmed, the others as stored.
DocumentValues readDocument(const xbase::Navigator& record);
// What GETDATA tells when the current record's note or attached file's path
// (kept in the memo file) could not be read: readDocument shows them blank,
// and a save would store the blanks. Empty when both were read.
Notice unreadDocumentTexts(const xbase::Navigator& record);

// GETDATA's page rows: every IMMAGINI row of `code`, in page order, appended
// to the page list, as readPageRows gives them (see page_save.h: the rows
// before a save or after it, never part of each). False when the page
// table could not be opened. Read through `rows` when the caller keeps the
// page table open (a form that will store through it too), else through
// the table opened for the read. With `read`, the rows as read go there
// too when the table gave them (not a save under way). `documentHeld`:
// read under the document's record lock (no other station saves them).
// Outside it, a page table another station holds past a retried lock's
// seconds is asked about with `retry` (never asked without one).
struct PagesLoaded {
  bool read = false;            // false: the table could not be opened, or was held and the user gave up
  std::vector<Notice> notices;  // to tell: a page save that could not be finished, a journal set aside
  explicit operator bool() const { return read; }
};
[[nodiscard]] PagesLoaded loadPageRows(const QString& code, data::TEMPIMMAGINI& pages,
                                       data::IMMAGINI* rows = nullptr,
                                       std::optional<std::vector<StoredPageRow>>* read = nullptr,
                                       bool documentHeld = false, const RetryQuestion& retry = {});

// The protocol number a new document takes: DOCUMENTO of the work area
// LKCONTATORI raised by one under its record lock (NETLOCKDOS). Not locked:
// no code and the "ERRORE" / "RECORD NON BLOCCATO" notice.
struct ProtocolReservation {
  bool ok = false;
  QString code;  // "0000000042"
  Notice notice;
};
ProtocolReservation reserveProtocolNumber();

// The next number of a counter of LKCONTATORI under its record lock
// (NETLOCKDOS); 0 with the "ERRORE" / "RECORD NON BLOCCATO" notice (or the
// counter's own) when none was had.
struct CounterNumber {
  qint64 number = 0;
  Notice notice;
};
CounterNumber takeCounterNumber(data::Counter counter);
// The notice of a counter not taken: "ERRORE" / "RECORD NON BLOCCATO" when
// its record was not locked, else the counter's own.
Notice counterNotice(const data::TakenNumber& taken);

// MENO_DOCUMENTO: gives an abandoned insert's number back while it is still
// the last one issued; otherwise the 1393 warning. True when given back.
struct GivenBack {
  bool ok = false;
  Notice notice;
  explicit operator bool() const { return ok; }
};
GivenBack MENO_DOCUMENTO(const QString& code);

// The checks of BUTTONOK before anything is stored: a title, a subject
// code (when one is given) that the subjects register holds (looked up in
// the logon's subjects work area when it is open), and a category that its
// tables still hold: one another station deleted since the lists were
// filled takes no document. A document kept under the category it is filed
// under (`filedUnder`, a change's category as read) is not asked about.
// checkNotice is the refusal's box.
enum class DocumentCheck { Valid, NoTitle, UnknownSubject, UnknownCategory };
DocumentCheck checkDocument(const DocumentValues& values, const QString& filedUnder = {});
Notice checkNotice(DocumentCheck check);

// The folders, password and user a store works with.
struct StoreSetup {
  QString fileFolder;   // CFILEDIRECTORY: encrypted copies of attached files
  QString imageFolder;  // CTIFDIRECTORY: encrypted page files
  QString password;     // CARCHIVEPASSWORD
  QString user;         // CCURRENTUSER
  bool logged = true;   // "Salva inserimento" / "Salva modifica" in the access log
  static StoreSetup ofProgram();
};

// What a store did. `stored`: the document's record stands as the card
// asked (appended or rewritten, every field written and committed); a
// record that could not be written whole is taken back again on insert.
// `complete`: its page rows and the attached copy too. The notices say what
// was not done, each naming the file it concerns, in the order to show,
// then pagesNotice.
struct StoreOutcome {
  bool stored = false;
  bool complete = false;
  std::uint32_t record = 0;    // the document's record, once stored
  QStringList pagesNotStored;  // the page files whose rows could not be written
  // A change of page rows refused: the document keeps the rows it had
  // (else a journal stands that gives the new ones, see page_save.h).
  bool pagesKept = false;
  std::vector<Notice> notices;
  // "Pagine non salvate: " and the names; empty when every row was stored.
  Notice pagesNotice() const;
  bool ok() const { return stored && complete; }
  explicit operator bool() const { return stored; }
};

// Stores what a form holds into its documents table object; `pages` are the
// form's page rows. The form suspends its page grid's notices around a store
// and tells it about the new list afterwards. The page list is emptied only
// once every page row stands; else it stays as it was for a store again.
class DocumentStore {
 public:
  DocumentStore(data::DOCUMENTI& documents, data::TEMPIMMAGINI& pages, StoreSetup setup,
                RetryQuestion retry = {});

  // The page rows go through this open page table (the caller's, left
  // open) instead of one opened for the store.
  DocumentStore& throughPageTable(data::IMMAGINI& rows) {
    keptRows_ = &rows;
    return *this;
  }
  // The document's page rows as the caller read them while it held the
  // document's record lock, held since (a change's form from its open):
  // no writer has changed them meanwhile, so a change does not read them again.
  // Taken only for the document of that code.
  DocumentStore& withStoredPageRows(const QString& code, std::vector<StoredPageRow> rows) {
    storedRowsCode_ = code;
    storedRows_ = std::move(rows);
    return *this;
  }
  // The caller could not read the document's page rows (a change's form
  // whose read of them failed or was given up): its list holds none of
  // them, so a change leaves the rows and their files as they are, and a
  // page the list holds is told not saved, the document keeping its own.
  DocumentStore& leavingPageRows() {
    pagesLeft_ = true;
    return *this;
  }

  // AGGIUNGIDOCUMENTO: "Salva inserimento", the record appended under the
  // retrying append and written, then the page rows. Not stored when the
  // record could not be appended or written whole: it is taken back, the
  // page list stays.
  StoreOutcome AGGIUNGIDOCUMENTO(const QString& code, const DocumentValues& values);
  // MODIFICADOCUMENTO: the current (creator-locked) record rewritten, the
  // attached copy made or kept, the page rows brought in line with the list
  // all or nothing (page_save.h), and the page files no row names any more
  // erased. Not stored when the record could not be written.
  StoreOutcome MODIFICADOCUMENTO(const DocumentValues& values);
  // Takes back the document just appended under `code` (its record deleted
  // under its lock); false, with the notice, when that failed.
  bool withdraw(const QString& code, StoreOutcome& outcome);
  // The same for the document appended as `record` through another open
  // of the documents' table (closed since).
  bool withdrawAppended(const QString& code, std::uint32_t record, StoreOutcome& outcome) {
    appended_ = record;
    return withdraw(code, outcome);
  }

 private:
  // BACKUPFILE: the encrypted copy of the attached file in the file folder
  // when the copy box is ticked; its name ("x.doc", "x_1.doc" ...), or "".
  QString BACKUPFILE(const DocumentValues& values, StoreOutcome& outcome);
  // The page rows of `code` brought in line with the list, from `stored`.
  void storePages(data::IMMAGINI& rows, const QString& code, const std::vector<StoredPageRow>& stored,
                  bool journalMayStand, StoreOutcome& outcome);
  // The commit of the document's record, tried again while the word index
  // refuses it because another station holds it and the user asks to.
  xbase::Status commitRecord(const std::function<xbase::Status()>& commit);
  // Tells the documents' clients of the store: a change that left the
  // record `inPlace` in their listings as its own row's change, else as a
  // new listing.
  void finish(StoreOutcome& outcome, bool inPlace);
  // Where a listing has the current record: its key in the controlling
  // order, and whether the table's filter keeps it.
  struct Place {
    std::optional<xbase::Value> key;
    bool kept = true;
  };
  Place placeInListing() const;
  // The page table of a store: the caller's kept one, or one opened now.
  class PageTable;
  // Closes the page table opened for a store; a failure its close tells
  // leaves the pages told as not stored.
  void closePageTable(PageTable& rows, StoreOutcome& outcome);
  // The page files of the list, as the pages not stored are told.
  QStringList listedPageFiles();

  data::DOCUMENTI& documents_;
  data::TEMPIMMAGINI& pages_;
  StoreSetup setup_;
  RetryQuestion retry_;
  data::IMMAGINI* keptRows_ = nullptr;
  QString storedRowsCode_;
  std::optional<std::vector<StoredPageRow>> storedRows_;
  bool pagesLeft_ = false;
  std::uint32_t appended_ = 0;
};

// SCELTANOMIAGGIUNGI's title: the word alone when the title is empty, else
// the title, one blank and the word (the word trimmed on both sides).
QString titleWithWord(const QString& title, const QString& word);

// The name a path gives after its last "\" or "/" (all of it when none).
QString fileNameOfPath(const QString& path);

}  // namespace archive

#pragma once

// The document form's work on the archive, apart from its window: reserving
// a protocol number and giving it back, loading a stored document with its
// page rows, the checks before storing, and storing a new or changed
// document with its page rows and the encrypted copy of its attached file.
// ARCHEDITWINDOW drives it; tests drive it without a window. Boxes and
// status texts go through the shell's message functions.

#include "data/arrayservers.h"
#include "data/contatori.h"
#include "data/documenti.h"
#include "pages/page_list.h"
#include "platform/xbase/value.h"

#include <QString>
#include <QStringList>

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
};

// GETDATA's reading of the current record: the two memo-like texts trimmed
// on both sides, PATHDBF trimmed, the others as stored.
DocumentValues readDocument(const xbase::Navigator& record);

// GETDATA's page rows: every IMMAGINI row of `code`, in page order, appended
// to the page list. False when the page table could not be opened.
bool loadPageRows(const QString& code, data::TEMPIMMAGINI& pages);

// The protocol number a new document takes: DOCUMENTO of the work area
// LKCONTATORI raised by one under its record lock (NETLOCKDOS). Not locked:
// the "ERRORE" / "RECORD NON BLOCCATO" box and no code.
struct ProtocolReservation {
  bool ok = false;
  QString code;  // "0000000042"
};
ProtocolReservation reserveProtocolNumber();

// The next number of a counter of LKCONTATORI under its record lock
// (NETLOCKDOS); 0 after the "ERRORE" / "RECORD NON BLOCCATO" box.
qint64 takeCounterNumber(data::Counter counter);

// MENO_DOCUMENTO: gives an abandoned insert's number back while it is still
// the last one issued; otherwise the 1393 warning. True when given back.
bool MENO_DOCUMENTO(const QString& code);

// The checks of BUTTONOK before anything is stored: a title, and a subject
// code (when one is given) that the subjects register holds. Shows the
// refusal's box.
enum class DocumentCheck { Valid, NoTitle, UnknownSubject };
DocumentCheck checkDocument(const DocumentValues& values);

// The folders, password and user a store works with.
struct StoreSetup {
  QString fileFolder;   // CFILEDIRECTORY: encrypted copies of attached files
  QString imageFolder;  // CTIFDIRECTORY: encrypted page files
  QString password;     // CARCHIVEPASSWORD
  QString user;         // CCURRENTUSER
  static StoreSetup ofProgram();
};

// Stores what a form holds into its documents table object. The page list
// is the form's (its notifications are the form's grid's); `pages` are its rows.
class DocumentStore {
 public:
  DocumentStore(data::DOCUMENTI& documents, data::TEMPIMMAGINI& pages, pages::PageList& list,
                StoreSetup setup);

  // AGGIUNGIDOCUMENTO: "Salva inserimento", the record appended under the
  // retrying append and written, then the page rows. False when the record
  // could not be appended: nothing is written, the page list stays.
  bool AGGIUNGIDOCUMENTO(const QString& code, const DocumentValues& values);
  // MODIFICADOCUMENTO: the current (creator-locked) record rewritten, the
  // attached copy made or kept, the page rows brought in line with the list,
  // and the page files no row names any more erased. False when the record
  // could not be written.
  bool MODIFICADOCUMENTO(const DocumentValues& values);
  // BACKUPFILE: the encrypted copy of the attached file in the file folder
  // when the copy box is ticked; its name ("x.doc", "x_1.doc" ...), or "".
  QString BACKUPFILE(const DocumentValues& values);

  // The page names of the last store whose rows could not be appended.
  const QStringList& pagesNotStored() const { return pagesNotStored_; }

 private:
  bool appendPageRow(data::IMMAGINI& rows, const QString& code);
  void finish();

  data::DOCUMENTI& documents_;
  data::TEMPIMMAGINI& pages_;
  pages::PageList& list_;
  StoreSetup setup_;
  QStringList pagesNotStored_;
};

// SCELTANOMIAGGIUNGI's title: the word alone when the title is empty, else
// the title, one blank and the word (the word trimmed on both sides).
QString titleWithWord(const QString& title, const QString& word);

// The name a path gives after its last "\" or "/" (all of it when none).
QString fileNameOfPath(const QString& path);

}  // namespace archive

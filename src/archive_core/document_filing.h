#pragma once

// Filing one file as a new document whose single page is the file,
// encrypted: OrlixDocPDF's AGGIUNGIDOCUMENTO, in one step. The protocol
// number and the page number are taken under one hold of the counters'
// lock, so the main program and other filings never get the same ones, and
// nothing is stored by half: no row names a page file that is not there, no
// page file is overwritten, and a page file without its document row is
// removed again. It shows nothing: the outcome carries the notices, in the
// order to show, and the caller tells them.

#include "archive_core/document_store.h"
#include "archive_core/page_files.h"
#include "data/contatori.h"

#include <QString>

#include <vector>

namespace archive {

struct FilingRequest {
  QString source;     // the file to file
  QString extension;  // the page file's extension with its dot
  QString imageFolder;
  QString user;  // UTENTE of the new document
  // How the counters' record is locked: as the pages' store locks it.
  data::RecordLocker lock = netLockRecordLocker();
};

struct FilingOutcome {
  enum class Outcome {
    Filed,
    NoTitle,              // "Oggetto non presente": nothing changed
    UnknownSubject,       // "Codice soggetto errato": nothing changed
    UnknownCategory,      // the category was deleted by another station: nothing changed
    NoSource,             // the file is not there: nothing reserved, no notice
    NotNumbered,          // the counters could not be taken: nothing written
    PasswordProblem,      // the archive password is under 6 characters: nothing written
    NameTaken,            // a page file of the new name exists: nothing written
    NotEncrypted,         // the page file could not be written: nothing written
    DocumentNotAppended,  // no document row: the page file removed again
    PageNotAppended,      // no page row: the document row deleted, the page file removed
  };
  Outcome outcome = Outcome::NoSource;
  QString code;      // the document code once taken
  QString pageName;  // the page file's name once taken
  std::vector<Notice> notices;
  bool ok() const { return outcome == Outcome::Filed; }
  // True when the numbers were taken (they stay spent whatever follows).
  bool numbered() const { return !code.isEmpty(); }
};

// The card's checks, the two counters, the archive password (kept as the
// program's), the encrypted page file, the DOCUMENTI row through
// DocumentStore and the IMMAGINI row with NUMPAGINA "  1".
FilingOutcome fileNewDocument(const DocumentValues& card, const FilingRequest& request);

}  // namespace archive

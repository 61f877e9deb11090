#pragma once
// The filing of OrlixDocPDF: one file becomes a new archive document whose
// single page is the file, encrypted. It takes the protocol number and the
// page number under one hold of the counters' lock, so the main program and
// other filings never get the same ones, and it never stores anything by
// half: no row names a page file that is not there, no page file is
// overwritten, and a page file without its document row is removed again.
//
// The boxes go through the shell's message functions; the dialog, the tests
// and the benchmark call this without a window.
#include "archive/core/document_store.h"

#include <QString>

namespace pdfimport {

// What a filing needs besides the card.
struct FilingSetup {
  QString source;     // the file to file (CPDFFILE)
  QString extension;  // the page file's extension with its dot
  QString imageFolder;
  QString user;  // UTENTE of the new document (CUTENTE)
};

struct FilingResult {
  enum class Outcome {
    Filed,
    NoTitle,              // "Oggetto non presente": nothing changed
    UnknownSubject,       // "Codice soggetto errato": nothing changed
    NoSource,             // the file is not there: nothing reserved, no box
    NotNumbered,          // the counters could not be taken: nothing written
    PasswordProblem,      // the archive password is under 6 characters: nothing written
    NameTaken,            // a page file of the new name exists: nothing written
    NotEncrypted,         // ENCRYPTFILE failed (its own box): nothing written
    DocumentNotAppended,  // no document row: the page file removed again
    PageNotAppended,      // no page row: the document row deleted, the page file removed
  };
  Outcome outcome = Outcome::NoSource;
  QString code;      // the document code once taken
  QString pageName;  // the page file's name once taken
  bool ok() const { return outcome == Outcome::Filed; }
  // True when the numbers were taken (they stay spent whatever follows).
  bool numbered() const { return !code.isEmpty(); }
};

// AGGIUNGIDOCUMENTO's work: the card's checks, the two counters, the
// archive password, the encrypted page file, the DOCUMENTI row and the
// IMMAGINI row with NUMPAGINA "  1".
FilingResult fileDocument(const archive::DocumentValues& card, const FilingSetup& setup);

}  // namespace pdfimport

#pragma once
// The filing of OrlixDocPDF: one file becomes a new archive document whose
// single page is the file, encrypted, through the archive core's one step
// (archive::fileNewDocument). The program shows the outcome's notices as
// the document form does; the dialog, the tests and the benchmark call this
// without a window.
#include "archive_core/document_filing.h"

#include <QString>

namespace pdfimport {

// What a filing needs besides the card.
struct FilingSetup {
  QString source;     // the file to file (CPDFFILE)
  QString extension;  // the page file's extension with its dot
  QString imageFolder;
  QString user;  // UTENTE of the new document (CUTENTE)
};

using FilingResult = archive::FilingOutcome;

// AGGIUNGIDOCUMENTO: the core's filing with the page files named and the
// counters locked as the pages' store does, its notices told.
FilingResult fileDocument(const archive::DocumentValues& card, const FilingSetup& setup);

}  // namespace pdfimport

#pragma once

// The printer set-up of the run: one printer for the program's life, the
// system's default printer (A4 when there is none) with the report margins,
// until the page set-up changes it. Every print road starts from it: the
// page printing, the page viewer's printing, the lists and the reports.

#include <QString>

class QPrinter;

namespace report {

// The run's printer; the page set-up dialog works on it.
QPrinter& runPrinter();

// Whether the file a printer writes (when it writes one) can be written:
// asked before a print begins, so a folder that does not exist or a file
// that may not be written is told in a box, not by a painter that fails.
bool outputWritable(const QPrinter& printer);

// Whether the run has no printer: every print road then writes a PDF file
// the user names.
bool noPrinter();

// The file a print with no printer proposes: `name` in the user's documents
// folder, or in the home folder when there is none.
QString proposedPdfFile(const QString& name);

// Gives `printer` the run's printer (unless it writes a file), paper,
// orientation and margins; each road then sets what its own dialog chose.
void startFromRunPrinter(QPrinter& printer);

}  // namespace report

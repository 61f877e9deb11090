#pragma once
// The text of a PDF as "Estrai testo" puts it into the note: the pages in
// order in their physical layout, read in-process with poppler, and the
// first lines of it joined by blanks.
#include <QString>
#include <QStringList>

namespace pdfimport {

// The PDF's text lines (form feeds dropped); empty for a file poppler
// cannot read (damaged, protected, not a PDF).
QStringList pdfTextLines(const QString& file);

// The note after CONVERT2TEXT: the first `maximum` lines appended to it,
// each after one blank unless the text before already ends in one.
QString noteWithExtractedText(const QString& note, const QStringList& lines, int maximum = 16);

}  // namespace pdfimport

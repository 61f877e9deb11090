#pragma once

// RICERCAFILE1, the page tab's import button: the user picks an image file,
// which the form then stores as a new page through SCANDOCUMENTO (mode
// AGGIUNGI), encoded again after the page tab's image type. A document
// whose current page is a PDF takes no imported images.

#include "pages/page_list.h"

#include <QImage>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace pages {

// The dialog's twelve filters in order; the eleventh, every supported
// format, is the one selected. Qt reads no PICT, EPS, WMF, EMF or PCX: their
// filters stay, and such a file is refused as one that does not load.
QStringList importImageFilters();

// Asks for a file to open: the owner, the initial folder (empty: the
// dialog's own), the filters and the one selected. Empty when cancelled.
using ImageFileChooser = std::function<QString(QWidget* owner, const QString& folder,
                                               const QStringList& filters, const QString& selected)>;
ImageFileChooser fileDialogChooser();

// The import: nothing when the current row names a PDF; otherwise the
// dialog in DIRECTORYINIZIALE1 (the form's folder of the last import), which
// takes the folder of the file picked. The image loaded; nothing when the
// dialog was cancelled, and "ERRORE IMMAGINE NON AGGIUNTA" when the file does
// not load (damaged, or a format Qt lacks).
std::optional<QImage> RICERCAFILE1(QWidget* form, const PageList& pages, QString& DIRECTORYINIZIALE1,
                                   const ImageFileChooser& choose = fileDialogChooser());

}  // namespace pages

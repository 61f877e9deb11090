/*
 * Lets the user pick an image file and gives back its decoded picture, or nothing. The dialog is
 * reached through a function the caller can replace, so the rest runs without a real one. The
 * remembered folder moves as soon as a file is picked, even if that file then fails to load.
 */
#include "pages/page_import.h"

#include "pages/page_store.h"
#include "platform/texts/texts.h"
#include "platform/watch/whole_file.h"
#include "services/shell_messages.h"
#include "ui/framework/file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace pages {

namespace {

struct ImportFilter {
  const char* patterns;
  const char* description;
};

constexpr ImportFilter kFilters[] = {
    {"*.bmp *.dib *.rle", "BMP file"},
    {"*.jpg *.jpeg *.jif", "JPEG file"},
    {"*.png", "PNG file"},
    {"*.pct", "PICT file"},
    {"*.tif *.eps", "TIFF file"},
    {"*.tga", "TARGA file"},
    {"*.wmf", "Windows Metafile"},
    {"*.emf", "Windows Enhanced Metafile"},
    {"*.pcx", "PCX file"},
    {"*.pgm", "Portable Greymap File"},
    {"*.bmp *.dib *.rle *.jpg *.jpeg *.jif *.png *.pct *.tif *.eps *.tga *.wmf *.emf *.pcx *.pgm",
     "All supported graphic formats"},
    {"*", "All Files"},
};
// Zero-based index into kFilters: a row inserted above it shifts the default.
constexpr int kSelectedFilter = 10;

}  // namespace

QStringList importImageFilters() {
  QStringList filters;
  for (const ImportFilter& filter : kFilters)
    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(filter.description),
                                             QLatin1String(filter.patterns));
  return filters;
}

ImageFileChooser fileDialogChooser() {
  return [](QWidget* owner, const QString& folder, const QStringList& filters, const QString& selected) {
    // The dialog takes a pointer to a string it may change, hence the copy; what it holds
    // afterwards is dropped.
    QString chosenFilter = selected;
    return ui::askOpenFileName(owner, QString(), folder, filters.join(QStringLiteral(";;")), &chosenFilter);
  };
}

std::optional<QImage> RICERCAFILE1(QWidget* form, const PageList& pages, QString& DIRECTORYINIZIALE1,
                                   const ImageFileChooser& choose) {
  // Names are blank-padded: without the trim, "A.PDF  " would yield ".PDF  " and miss the match.
  if (fileExtension(pages.NOMEFILE().trimmed()).toUpper() == QLatin1String(".PDF")) return std::nullopt;
  const QStringList filters = importImageFilters();
  const QString file = choose(form, DIRECTORYINIZIALE1, filters, filters.at(kSelectedFilter));
  if (file.isEmpty()) return std::nullopt;
  DIRECTORYINIZIALE1 = QFileInfo(file).absolutePath() + QLatin1Char('/');
  QImageReader reader(file);
  // A picture cut short is refused before its decoder reads it.
  QImage image;
  if (watch::pictureFileReachesItsEnd(file, reader.format())) image = reader.read();
  // Covers both a file cut short, never decoded, and a failed decode.
  if (image.isNull()) {
    MESSAGGIO(texts::text(1237));
    return std::nullopt;
  }
  return image;
}

}  // namespace pages

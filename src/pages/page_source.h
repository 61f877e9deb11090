#pragma once

// Where the page windows (ZOOMWINDOW, DWPRINTDOCUMENTS, the image container
// of a form) get the plain file of a stored page. The archive keeps its pages
// encrypted in the image folder and decrypts one on demand into the private
// working-copy folder; the viewer program reads plain pages in place from its
// disc. A window takes the source it is given and never knows which it is.
//
// Stored names pass the stored-name check: a name that is not a plain base
// name is a missing page.

#include "services/working_copies.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace pages {

class PageSource {
 public:
  virtual ~PageSource() = default;

  // The stored page file of a NOMEFILE (as stored, blank-padded or not):
  // its path when it exists, else empty.
  virtual QString storedFile(const QString& storedName) const = 0;
  // The path of the page's plain file, ready to read; empty when the page is
  // missing or could not be made plain (the reason has been shown by then).
  virtual QString plainFile(const QString& storedName) = 0;
};

// The archive's pages: encrypted files in the image folder (CTIFDIRECTORY),
// decrypted with the archive password into the working-copy folder
// (CTMPDIRECTORY) under their own names. The copies a source made are its
// job's: they go when it goes, that is when its window closes, but for one
// another program still has (WorkingCopyJob); every other user decrypts
// afresh. A failed decryption leaves nothing behind and gives no file.
class ArchivePageSource : public PageSource {
 public:
  ArchivePageSource(QString imageFolder, QString workingFolder, QString password);
  // The folders and the password of the logged-on archive (program state).
  static ArchivePageSource ofProgram();
  ArchivePageSource(ArchivePageSource&&) = default;

  QString storedFile(const QString& storedName) const override;
  QString plainFile(const QString& storedName) override;

 private:
  QString imageFolder_, workingFolder_, password_;
  WorkingCopyJob copies_;
};

// Plain page files read in place from a folder (the viewer's disc); nothing
// is written anywhere.
class FolderPageSource : public PageSource {
 public:
  explicit FolderPageSource(QString folder) : folder_(std::move(folder)) {}

  QString storedFile(const QString& storedName) const override;
  QString plainFile(const QString& storedName) override { return storedFile(storedName); }

 private:
  QString folder_;
};

// The page's image; a null image when the page is missing, cannot be made
// plain or does not decode. With a size given the reader decodes at most at
// that size, keeping the aspect ratio (a form's fitted preview).
QImage loadPageImage(PageSource& source, const QString& storedName, const QSize& boundingSize = {});

}  // namespace pages

#pragma once

// The page store: every page that enters the archive takes the next number
// of the IMMAGINE counter of CONTATORI, becomes an encrypted page file of the
// image folder named after that number, and gets a row in the page list of
// its document form. The form (ARCHEDITWINDOW) reaches it through its
// SCANDOCUMENTO and IMPORTFILEESTERNODASCANNER and hears back through the
// PageStoreOwner hooks; the folder listener reads the answer.
//
// A number is never given back: a store that stops after taking it leaves a
// gap. Nothing is ever stored by half: no row without its encrypted file, no
// file overwritten, no name cut short.

#include "archive_core/notice.h"
#include "archive_core/page_files.h"
#include "data/contatori.h"
#include "pages/page_list.h"

#include <QImage>
#include <QString>

namespace pages {

// What an incoming image does in a document form (its TIPOSCAN): becomes a
// new page, or replaces the current one. It keeps its value until the scan,
// import or replace button sets it again.
enum class TIPOSCAN { AGGIUNGI, SOSTITUISCI };

// NUMPAGINA of a new row: the bottom row's, read as a number, or `lastStored`
// when larger, plus one ("1" for an empty list or a blank one). Empty past
// 999, the width of NUMPAGINA.
QString nextPageNumber(const QString& bottomNumPagina, int lastStored = 0);
// The extension of a file's name from its last dot, with the dot, as
// written; empty when the name has no dot.
QString fileExtension(const QString& path);

// A reserved page-file name: the counter taken and the name made. The
// counter table is a new shared CONTATORI of the data folder without
// concurrency control, closed again before this answers.
struct PageNameReservation {
  bool ok = false;
  QString name;       // the page-file name when ok
  qint64 number = 0;  // the number taken (spent even when the name is refused)
  QString reason;     // why not, when not ok
  QString file;       // the counter table, when its number was not taken
};
PageNameReservation reservePageName(const QString& extension,
                                    const data::RecordLocker& lock = archive::netLockRecordLocker());

// What the store tells the form after a page is stored (empty defaults).
class PageStoreOwner {
 public:
  virtual ~PageStoreOwner() = default;
  // Shows the icon of the encrypted page file's program on the page tab's
  // external-program button.
  virtual void SETDOCUMENTZOOMICON(const QString& encryptedFile) {}
  // The page image control's new IMAGE (the image just stored, not read back).
  virtual void setPageImage(const QImage& image) {}
  // Enables the page tab's zoom, replace and delete buttons.
  virtual void enablePageButtons() {}
  virtual void REFRESHTEXT() {}
  // The page tab shows the page list's current page.
  virtual void VEDETIF() {}
  // A new page file was written under `name` and its row listed.
  virtual void pageWritten(const QString& name) {}
};

// The answer of a store: the stored name, or why not.
struct PageStoreResult {
  enum class Outcome {
    Stored,
    NoSource,     // the file to import does not exist: nothing happened
    NotReserved,  // no number or no valid name: "ERRORE IMMAGINE NON AGGIUNTA"
    NameTaken,    // a page file of the new name exists already: 1237, the number spent
    NotWritten,   // the image could not be written or the file not encrypted: no row
    TooShort,     // the encrypted file is under 100 bytes: 1327, no row
    ListFailed,   // the page list refused the row
  };
  Outcome outcome = Outcome::NotWritten;
  QString name;  // the page-file name when Stored (and the name tried otherwise)
  QString reason;
  archive::Notice notice;  // the box for the user, shown by the window that stored

  bool ok() const { return outcome == Outcome::Stored; }
};

// Folders, password and document of one form's store.
struct PageStoreSetup {
  QString imageFolder;    // CTIFDIRECTORY
  QString workingFolder;  // CTMPDIRECTORY
  QString password;       // CARCHIVEPASSWORD
  QString documentCode;   // CODICE of the form's document
  // The program state's folders and password with the given document.
  static PageStoreSetup ofProgram(const QString& documentCode);
};

class PageStore {
 public:
  PageStore(PageList& list, PageStoreSetup setup, PageStoreOwner* owner = nullptr);

  // SCANDOCUMENTO in mode AGGIUNGI: the image encoded as JPEG (Qt's default
  // quality) or TIFF (LZW) after the image type ".JPG" / ".TIF" of the page
  // tab, stored as a new page.
  PageStoreResult storeImage(const QImage& image, const QString& imageType);
  // IMPORTFILEESTERNODASCANNER: an existing file of any type stored unchanged
  // as a new page that keeps the file's own extension; the file stays.
  PageStoreResult storeFile(const QString& file);

  // SCANDOCUMENTO in mode SOSTITUISCI: the current row's page replaced by a
  // new page file under a new number, written as JPEG when the page's name
  // ends ".JPG" in any case, else TIFF. The row takes the new name and keeps
  // CODICE and NUMPAGINA; the old file stays in the image folder for the
  // stored rows that still name it. On any failure the row is unchanged.
  PageStoreResult replaceImage(const QImage& image);
  // The same with an existing file, stored unchanged under its own extension.
  PageStoreResult replaceWithFile(const QString& file);

  void setRecordLocker(data::RecordLocker lock) { lock_ = std::move(lock); }
  const PageStoreSetup& setup() const { return setup_; }

 private:
  struct Prepared;
  PageStoreResult reserve(const QString& extension, Prepared& prepared);
  enum class Entry { NewRow, CurrentRow };
  PageStoreResult encryptAndList(const QString& plainFile, Prepared& prepared, bool checkSize, Entry entry);
  PageStoreResult storeWritten(const QImage& image, const QByteArray& format, Prepared& prepared,
                               Entry entry);
  PageStoreResult reserveName(const QString& extension, Prepared& prepared);

  PageList& list_;
  PageStoreSetup setup_;
  PageStoreOwner* owner_;
  data::RecordLocker lock_;
};

}  // namespace pages

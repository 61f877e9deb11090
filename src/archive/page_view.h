#pragma once

// The read-only half of a document's page tab: the page grid, the preview
// of the current page, the two zoom buttons' icons, "Esporta File" and
// "Stampa". The document form's page tab (TAB1DOCUMENTI) and the viewer's
// card (viewer::ARCHEDITWINDOW) each place these controls on their own
// template and hand them over with the page source of their program: the
// archive's encrypted pages, decrypted into working copies that go when the
// view goes, or the plain pages of a disc read in place.

#include "archive/page_grid.h"
#include "pages/page_source.h"
#include "pages/print_documents.h"

#include <QPointer>

#include <functional>
#include <memory>

class CCIMAGECONTAINER;
class QPushButton;

namespace archive {

// Opens a plain working copy with its desktop program; failures go to ONSHELLEXECERROR.
void openWithDesktop(const QString& file);
// Decrypts an archive file into its plain working copy `plain` and opens
// that as above. The program is asked for first: for a type no program of
// the desktop takes, that is told and nothing is decrypted; a copy no
// program took goes at once, one taken is the job of `job` (the window that
// opened it) and goes with it, unless the program still has it then
// (keepWorkingCopy). A decryption that failed is left to the caller to tell.
enum class CopyOpened { Opened, Told, NotDecrypted };
CopyOpened openDecryptedCopy(const QString& stored, const QString& plain, QObject* job);

class PageView {
 public:
  struct Controls {
    QPushButton* zoom = nullptr;         // the page window (a PDF page's icon)
    QPushButton* zoomOutside = nullptr;  // the page's own program (its icon)
    MYNOTIFYBBROWSER* grid = nullptr;
    CCIMAGECONTAINER* preview = nullptr;
  };
  // How "Stampa" shows the print dialog: modal over the main window, or
  // modeless over the owner's window; and whether a document without pages
  // gets the dialog over its empty list (the viewer's card) or the box
  // "Immagine non presente" (the form).
  struct Printing {
    DWPRINTDOCUMENTS::Options options;
    bool modal = true;
    bool emptyListPrints = false;
  };
  using SourceMaker = std::function<std::unique_ptr<pages::PageSource>()>;

  // `owner` is the tab or card the controls stand on; `makeSource` makes a
  // page source of the program (one for the view's life, one per modeless
  // print dialog).
  PageView(QWidget* owner, FormPageList& pages, Controls controls, SourceMaker makeSource, Printing printing);

  // Whether a page's stored name names a PDF (by its extension).
  static bool isPdf(const QString& storedName);

  // Binds the grid to the page list: it follows the list, and a move of its
  // current row shows that page.
  void bindGrid();
  // Shows the page list's current page: a PDF page puts its icon on the
  // zoom button and keeps the preview; any other page is previewed (an
  // empty preview when it is missing).
  void VEDETIF();
  void SETDOCUMENTPDFICON(const QString& path);
  void SETDOCUMENTZOOMICON(const QString& path);
  // "Esporta File": the current page's plain file copied where the user
  // chooses, with the access the user's umask gives a new file (never more),
  // written and synced under a temporary name and renamed over the target,
  // so a failed copy leaves any earlier file of that name whole and no
  // temporary file behind (a warning says so).
  void SAVEASFILE();
  // "Stampa": a PDF page opens in its program; the other pages go to the
  // print dialog.
  void STAMPA();

  // The stored file of the current page (empty when missing).
  QString currentStoredFile() const;
  pages::PageSource& source() { return *source_; }

  // Where "Esporta File" writes: the Save-As dialog by default, starting in
  // the folder of the last export (the home folder at first); empty cancels.
  void setSaveAsChooser(std::function<QString(const QString& proposedName)> chooser) {
    chooseSaveAs_ = std::move(chooser);
  }

 private:
  QString chooseTarget(const QString& proposedName);

  QPointer<QWidget> owner_;
  FormPageList& pages_;
  Controls controls_;
  SourceMaker makeSource_;
  std::unique_ptr<pages::PageSource> source_;
  Printing printing_;
  std::function<QString(const QString&)> chooseSaveAs_;
};

}  // namespace archive

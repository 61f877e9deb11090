#pragma once

// The viewer's explorer and subjects picker: the archive's windows cut down
// to reading. The explorer lists the disc's documents by category (a
// category node lists exactly the documents filed under its own code, not
// those of its sub-levels) and by words, and from it the user opens a
// document's read-only card, prints its pages and opens its attached file;
// there is no editing, deleting, moving, mailing, list report, rights check
// or access log. The subjects register lists the subjects for the search
// pane's filter and shows one read-only.

#include "archive/explorer_window.h"
#include "archive/subjects_window.h"

namespace viewer {

class DWSOGGETTI : public ::DWSOGGETTI {
  Q_OBJECT
 public:
  explicit DWSOGGETTI(QWidget* owner);

  void TAB1SELECTED() override {}
  void TAB2SELECTED() override;
  void CREA() override {}
  void SALVA() override {}
  void ABBANDONA() override {}
  bool WRITERECORD(const QString&) override { return false; }
  void STAMPA() override {}
};

class DOCUMENTIEXPLORER : public ::DOCUMENTIEXPLORER {
  Q_OBJECT
 public:
  explicit DOCUMENTIEXPLORER(QWidget* owner);

  void CREATEOUTLOOKBAR() override;
  // An empty read-only card.
  void BUTTONINS() override;
  // The current document's card, under the document's record lock.
  void BUTTONMOD() override;
  // The page printing dialog, or a PDF first page with its program.
  void BUTTONSTAMPA() override;
  // The attached file: the disc's copy of the file as entered (FILE1, under
  // code + "_" + name, then under its name), else the path where it was entered.
  void OPENLOCAL() override;
  // The archive's copy of the attached file on the disc (FILE).
  void OPENBACKUP() override;
  void RUNEXECUTABLEPDF(const QString& file);
  // Nothing else changes or opens a document in the viewer.
  void CANCELLADOCUMENTO() override {}
  void OPENPDF() override {}
  void BUTTONZOOM2() override {}
  void DWINVIADOCUMENTO1() override {}
  void STAMPA() override {}
  DWSOGGETTI* openSubjectPicker() override;

  bool CELLEDIT(CellEdit mode, const QString& column) override;
  void DROPRECORDS(TRVSTANDARD*, QTreeWidgetItem*, const QList<std::uint32_t>&) override {}
  void OLBITEMCLICKED(OUTLOOKBARITEM* item) override;

  // The path OPENLOCAL opens for the current document.
  QString localFilePath() const;

 protected:
  QString listedCategory(const QString& nodeCode) const override;

 private:
  void adjustForReading();
};

// The menu command "Archiviazione e Ricerca": a new explorer in the owner's
// MDI area; null when its tables could not be opened.
DOCUMENTIEXPLORER* openDocumentExplorer(QWidget* owner);

}  // namespace viewer

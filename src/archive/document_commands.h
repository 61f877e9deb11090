#pragma once

// The explorer's commands on the current document, apart from its window:
// the permission check and access-log row in front of every opening
// command, delete, opening the attached file at its source or the archive's
// copy, the PDF page, the web address, moving the document to another
// category and the record lock around an in-place cell edit. They work on
// the explorer's DOCUMENTI object and on its IMMAGINI object (the current
// document's page rows, first page current). Boxes and status texts go
// through the shell's message functions.
//
// Every command that changes or opens a document asks LOOKUPAUTORIZZA
// first; a refusal shows "Non autorizzato" and changes nothing. Names that
// come out of the tables become paths only as plain base names; the desktop
// opens files with their associated program and web addresses only when
// they are http or https.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace data {
class DOCUMENTI;
class TableClass;
}  // namespace data

namespace archive {

// How a file or web address is handed to the desktop; true when it opened.
// Tests replace it (an empty function puts QDesktopServices back).
using DesktopOpener = std::function<bool(const QUrl&)>;
void setDesktopOpener(DesktopOpener opener);
// Hands a file or web address to the desktop through that opener.
bool openOnDesktop(const QUrl& url);

// The access-log texts of the commands.
inline constexpr char kLogOpenLocal[] = "Apri documento elettronico";
inline constexpr char kLogOpenBackup[] = "Apri documento backup";
inline constexpr char kLogOpenPdf[] = "Apri PDF";
inline constexpr char kLogWeb[] = "Web documento";
inline constexpr char kLogPrint[] = "Apri stampa documento";
inline constexpr char kLogDelete[] = "Cancellazione documento";
inline constexpr char kLogMove[] = "Sposta";

class DocumentCommands {
 public:
  DocumentCommands(data::DOCUMENTI& documents, data::TableClass& pages)
      : documents_(documents), pages_(pages) {}
  // Erases the working copies it decrypted.
  ~DocumentCommands();

  // The current document's code; "" on an empty list.
  QString currentCode() const;

  // LOOKUPAUTORIZZA for the logged-on user and the current document;
  // refused: "Non autorizzato" unless `silent`.
  bool authorized(bool silent = false) const;
  // The check, then on success the access-log row with `logText`.
  bool authorizedAndLogged(const char* logText) const;

  // Locks the current record for the document form (NETLOCK, retrying);
  // not locked: "Documento in uso da altro utente".
  bool lockForChange();

  // CANCELLADOCUMENTO: the question, the permission check, the lock, the
  // log row, the record deleted. True when it was deleted.
  bool CANCELLADOCUMENTO();

  // OPENLOCAL: the attached file at the path it was taken from.
  void OPENLOCAL();
  // OPENBACKUP: a decrypted working copy of the archive's copy.
  void OPENBACKUP();
  // OPENPDF: the first page when it is a PDF.
  void OPENPDF();
  // RUNEXECUTABLEPDF: a decrypted working copy of an encrypted page file.
  void RUNEXECUTABLEPDF(const QString& file);
  // BUTTONZOOM2: the web address.
  void BUTTONZOOM2();
  // The first page's path in the image folder; "" without a page or with a
  // stored name that is not a plain base name. Moves the page rows to the
  // current document's.
  QString firstPagePath() const;
  // Whether a page path names a PDF (by its extension).
  static bool isPdfPage(const QString& path);

  // The drop of the current document on a category item: check, lock,
  // "Sposta" row, TIPODOC := `prefix`. True when it moved.
  bool moveTo(const QString& prefix);

  // The in-place cell edit: begins only when the field may be edited, the
  // permission check grants it and a single direct lock try holds the
  // record (else "Documento in uso da altro utente"); ends by releasing the
  // lock; commits on request.
  static bool isCellEditable(const QString& fieldName);
  bool beginCellEdit(const QString& fieldName);
  void endCellEdit();
  void commitCellEdit();

  // The working copies decrypted so far.
  const QStringList& workingCopies() const { return workingCopies_; }
  void eraseWorkingCopies();

 private:
  QString decryptToWorkingCopy(const QString& encrypted);
  void openFile(const QString& path) const;

  data::DOCUMENTI& documents_;
  data::TableClass& pages_;
  QStringList workingCopies_;
};

}  // namespace archive

#pragma once

// The explorer's commands on the current document, apart from its window:
// the permission check and access-log row in front of every opening
// command, delete, opening the attached file at its source or the archive's
// copy, the PDF page, the web address, moving the document to another
// category and the record lock around an in-place cell edit. They work on
// the explorer's DOCUMENTI object and on its IMMAGINI object (the current
// document's page rows, first page current). Each command answers with
// what it did, what to tell the user and what the desktop should open; the
// window carries the answer out (archive::carryOut).
//
// Every command that changes or opens a document asks LOOKUPAUTORIZZA
// first; a refusal tells "Non autorizzato" and changes nothing. The check's
// own warning (a refusal by level) comes back as the first notice. Names that
// come out of the tables become paths only as plain base names; files are
// handed to the desktop to open with their associated program, web
// addresses only when they are http or https.

#include "archive_core/notice.h"
#include "platform/xbase/status.h"
#include "services/working_copies.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

namespace data {
class DOCUMENTI;
class TableClass;
}  // namespace data

namespace archive {

// A command's answer: done or not, the notices to show in their order, the
// file or web address to hand to the desktop, a shell error to report.
struct CommandAnswer {
  // No program of the desktop takes the file's type: "There is no
  // application associated ...".
  static constexpr int kNoAssociation = 31;
  // Its program runs in a terminal, and none is installed: told as the shell's failures are.
  static constexpr int kNoTerminal = 4;
  // A failure of the shell open: the "Viewer error!" box.
  static constexpr int kViewerError = 32;

  bool done = false;
  std::vector<Notice> notices;
  QUrl open;
  int shellError = 0;
  // The file to open is a plain working copy: no program took it, it goes at once.
  bool plainCopy = false;
  explicit operator bool() const { return done; }
};

// The access-log texts of the commands (language text numbers).
inline constexpr int kLogOpenLocal = 1340;
inline constexpr int kLogOpenBackup = 1339;
inline constexpr int kLogOpenPdf = 1341;
inline constexpr int kLogWeb = 1349;
inline constexpr int kLogPrint = 1342;
inline constexpr int kLogDelete = 1343;
inline constexpr int kLogMove = 1345;

// The document a command asked the user about (a question, a menu, a
// dialog), as the list showed it when it asked: its record and its code.
struct AskedDocument {
  std::uint32_t record = 0;
  QString code;
  bool empty() const { return record == 0; }
};

class DocumentCommands {
 public:
  DocumentCommands(data::DOCUMENTI& documents, data::TableClass& pages)
      : documents_(documents), pages_([&pages] { return &pages; }) {}
  // The page rows reached through `pages` at each command that needs them
  // (null, or a table whose open was refused: they cannot be read, and the
  // document shows no page; a refusal is told by the command that meets it).
  DocumentCommands(data::DOCUMENTI& documents, std::function<data::TableClass*()> pages)
      : documents_(documents), pages_(std::move(pages)) {}
  // The job of the working copies it decrypted ends: they go, but for one
  // another program still has.
  ~DocumentCommands();

  // The current document's code; "" on an empty list.
  QString currentCode() const;

  // The current document, as a command about to ask the user about it
  // takes it; empty on an empty list.
  AskedDocument currentDocument() const;
  // After the answer: the documents table put back on the document asked
  // about, found again by its record and its code. Deleted meanwhile, or
  // its record holding another code, the answer is not done and the
  // command acts on nothing (the table leaves the record deleted for the
  // one after it, as the list does); it tells "Documento cancellato da
  // un'altra postazione" unless the list left that document already (its
  // refresh found it deleted and told so).
  CommandAnswer findAgain(const AskedDocument& asked);
  // Before a question about the current document: its record read anew.
  // Deleted elsewhere since the list read it, the table leaves it for the
  // one after it, as the list's look does, and the answer tells
  // "Documento cancellato da un'altra postazione": nothing is asked about it.
  CommandAnswer stillThere();

  // LOOKUPAUTORIZZA for the logged-on user and the current document;
  // refused: the check's own warning, if any, then "Non autorizzato" unless
  // `silent`.
  CommandAnswer authorized(bool silent = false) const;
  // The check, then on success the access-log row with `logText`.
  CommandAnswer authorizedAndLogged(int logTextId) const;
  // Before the sending dialog opens (DWINVIADOCUMENTO1): a mail names its
  // document, so an empty list tells "Nessun documento selezionato"; then
  // the check, silent when it refuses.
  CommandAnswer toSend() const;

  // Before the document form opens on the current document: the
  // permission check; refused for a document another station deleted
  // meanwhile, that is what it says, and the table stands on the one after it.
  CommandAnswer toChange();
  // Locks the current record for the document form (NETLOCK, retrying);
  // not locked: "Documento in uso da altro utente"; deleted by another
  // station, read under the lock: "Documento cancellato da un'altra
  // postazione", the lock released.
  CommandAnswer lockForChange();

  // CANCELLADOCUMENTO's question about the current document, asked by the
  // window before it; "" on an empty list.
  QString deleteQuestion() const;
  // CANCELLADOCUMENTO once the question was answered yes: the permission
  // check, the lock, the log row, the record deleted and committed; the
  // table then stands on the document that followed it in the list's order,
  // found by its key whatever other stations deleted meanwhile (the next
  // that stands), else on the last.
  CommandAnswer CANCELLADOCUMENTO();

  // OPENLOCAL: the attached file at the path it was taken from.
  CommandAnswer OPENLOCAL();
  // OPENBACKUP: a decrypted working copy of the archive's copy. A type no
  // program of the desktop takes is told as such and nothing is decrypted
  // (the same for RUNEXECUTABLEPDF).
  CommandAnswer OPENBACKUP();
  // OPENPDF: the first page when it is a PDF.
  CommandAnswer OPENPDF();
  // RUNEXECUTABLEPDF: a decrypted working copy of an encrypted page file.
  CommandAnswer RUNEXECUTABLEPDF(const QString& file);
  // BUTTONZOOM2: the web address.
  CommandAnswer BUTTONZOOM2();
  // The first page's path in the image folder; "" without a page or with a
  // stored name that is not a plain base name. Moves the page rows to the
  // current document's.
  QString firstPagePath() const;
  // The same; a page table whose open was refused, or a journal of the
  // document's pages the share fails to give, is told in `told`.
  QString firstPagePath(std::vector<Notice>& told) const;
  // Whether a page path names a PDF (by its extension).
  static bool isPdfPage(const QString& path);

  // The drop of the current document on a category item: check, lock,
  // "Sposta" row, TIPODOC := `prefix`. True when it moved.
  CommandAnswer moveTo(const QString& prefix);

  // The in-place cell edit: begins only when the field may be edited, the
  // permission check grants it and a single direct lock try holds the
  // record (else "Documento in uso da altro utente"); ends by releasing the
  // lock; commits on request (a failed commit is told, naming the file, as
  // is `refused`, the refusal of a write the grid made itself).
  static bool isCellEditable(const QString& fieldName);
  // A document deleted by another station since the grid read it is not
  // edited ("Documento cancellato da un'altra postazione"), nor moved.
  CommandAnswer beginCellEdit(const QString& fieldName);
  void endCellEdit();
  CommandAnswer commitCellEdit(const xbase::Status& refused = {});

  // The working copies decrypted so far: the commands' job, they go with
  // the commands (WorkingCopyJob).
  const QStringList& workingCopies() const { return workingCopies_.copies(); }

 private:
  // The permission check on the current document; refused for a document
  // another station deleted meanwhile, that is what it says.
  CommandAnswer authorizedToChange();
  // The current record, read under the lock just taken, is deleted (and
  // deleted records are hidden): the lock is released.
  bool deletedUnderLock();
  // The table stands on a deleted record, and deleted records are hidden
  // (no record at the end of the table).
  bool onHiddenDeleted() const;
  // From a document found deleted, told so: the table on the one after it.
  void leaveDeleted();
  // After this station deleted `record`: the table on the one after it
  // (leaveDeleted), its clients told of that move alone.
  void standAfterDeleted(std::uint32_t record);
  // A decrypted working copy of an encrypted file, to open; a failed
  // decryption answers with its notice.
  CommandAnswer openWorkingCopy(const QString& encrypted);
  CommandAnswer openFile(const QString& path);

  data::DOCUMENTI& documents_;
  std::function<data::TableClass*()> pages_;
  WorkingCopyJob workingCopies_;
};

}  // namespace archive

/*
 * Runs the commands on whichever row the documents table currently stands on, so each one acts on
 * the cursor rather than on a document passed in. The opening commands pass the permission check
 * and log first, then turn a stored field into a path or address, and finally hand it to the
 * desktop opener. Encrypted files take a detour through a decrypted copy in the temporary folder,
 * which is remembered until it is erased. Delete and move instead take a record lock, log, write,
 * commit and unlock, in that order.
 */
#include "archive/document_commands.h"

#include "data/documenti.h"
#include "platform/xbase/expression.h"
#include "shell/services/file_encryption.h"
#include "shell/services/lookup_functions.h"
#include "shell/services/lookups.h"
#include "shell/services/netlock.h"
#include "shell/services/program_state.h"
#include "shell/services/shell_messages.h"
#include "shell/services/stored_names.h"
#include "shell/services/web_addresses.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

namespace archive {

namespace {

// One opener for the whole program, empty until set; the reference lets setDesktopOpener assign to
// it.
DesktopOpener& desktopOpener() {
  static DesktopOpener opener;
  return opener;
}

// The shell's code for "no application associated with the file".
constexpr int kNoAssociation = 31;
// Any other failure of the shell open: the "Viewer error!" box.
constexpr int kViewerError = 32;

// The text comes back as read: callers trim it themselves or pass it raw to the stored-name
// helpers.
QString fieldText(const data::TableClass& table, const char* field) {
  return table.FIELDGET(QString::fromLatin1(field)).toString();
}

// A null path gives the bare message; an empty but non-null one still takes the longer form.
void fileNotFound(const QString& path) {
  MESSAGGIO(QStringLiteral("Attenzione"),
            path.isNull() ? QStringLiteral("File non trovato") : QStringLiteral("File non trovato ") + path);
}

void documentInUse() {
  MESSAGGIO(QStringLiteral("Documento in uso da altro utente"));
}

}  // namespace

void setDesktopOpener(DesktopOpener opener) {
  desktopOpener() = std::move(opener);
}

bool openOnDesktop(const QUrl& url) {
  if (const DesktopOpener& opener = desktopOpener()) return opener(url);
  return QDesktopServices::openUrl(url);
}

DocumentCommands::~DocumentCommands() {
  eraseWorkingCopies();
}

QString DocumentCommands::currentCode() const {
  // Callers take the empty code as "no current row" and stop before locking anything.
  if (documents_.eof() || documents_.bof()) return {};
  return fieldText(documents_, "CODICE");
}

bool DocumentCommands::authorized(bool silent) const {
  if (LOOKUPAUTORIZZA(programState().CCURRENTUSER(), currentCode())) return true;
  if (!silent) MESSAGGIO(QStringLiteral("Non autorizzato"));
  return false;
}

// The row is written before the command does its work, so an opening that then finds no file is
// logged too.
bool DocumentCommands::authorizedAndLogged(const char* logText) const {
  if (!authorized()) return false;
  AGGIUNGILOG(programState().CCURRENTUSER(), currentCode(), QString::fromLatin1(logText));
  return true;
}

// On success the lock stays held after the return; the caller has to release it.
bool DocumentCommands::lockForChange() {
  if (NETLOCK(documents_, kRecordLock)) return true;
  documentInUse();
  return false;
}

bool DocumentCommands::CANCELLADOCUMENTO() {
  const QString code = currentCode();
  if (code.isEmpty()) return false;
  if (!AFYNBOX(QStringLiteral("Vuoi cancellare il documento: ") + code, QString::fromLatin1(kLogDelete)))
    return false;
  // Deleting is at least as strong as opening: the same check, which the
  // delete never asked before.
  if (!authorized()) return false;
  if (!NETLOCK(documents_, kRecordLock)) return false;
  AGGIUNGILOG(programState().CCURRENTUSER(), code, QString::fromLatin1(kLogDelete));
  // The result is taken here, before the cursor steps back a row and the lock goes.
  const bool deleted = documents_.delete_().ok();
  (void)documents_.skip(-1);
  (void)documents_.commit();
  (void)documents_.unlockAll();
  return deleted;
}

void DocumentCommands::OPENLOCAL() {
  if (!authorizedAndLogged(kLogOpenLocal)) return;
  const QString path = xbase::text::trimRight(fieldText(documents_, "PATHDBF"));
  if (path.isEmpty() || !QFileInfo(path).isFile()) return fileNotFound(path);
  openFile(path);
}

void DocumentCommands::OPENBACKUP() {
  if (!authorizedAndLogged(kLogOpenBackup)) return;
  const QString folder = programState().CFILEDIRECTORY();
  const QString stored = fieldText(documents_, "FILENAME1");
  const QString file = existingStoredFile(folder, stored);
  if (file.isEmpty()) return fileNotFound(folder + xbase::text::trimRight(stored));
  // An empty answer means the decryption failed, and nothing is opened.
  const QString copy = decryptToWorkingCopy(file);
  if (!copy.isEmpty()) openFile(copy);
}

QString DocumentCommands::firstPagePath() const {
  // The page rows are brought to the current document here, when they are
  // needed, rather than by a relation that would follow every move of the
  // listing (each row the grid counts or paints).
  const xbase::Value code = documents_.fieldGet(u"CODICE").valueOr(xbase::Value(QString()));
  // Notifications stay off while the scope is half set, so nothing listening to the page rows
  // reacts to the steps in between.
  pages_.suspendNotification();
  // Equal top and bottom leave only the rows of this code, so goTop lands on its first page, or on
  // none. This relies on the pages' active order being keyed by document code.
  pages_.setScopeTop(code);
  pages_.setScopeBottom(code);
  (void)pages_.goTop();
  pages_.resetNotification();
  if (pages_.eof() || pages_.bof()) return {};
  const QString name = plainStoredName(fieldText(pages_, "NOMEFILE"));
  return name.isEmpty() ? QString() : programState().CTIFDIRECTORY() + name;
}

// Only the last dot counts: "P1.pdf  " gives ".PDF" and passes, "P1.pdf.tif" gives ".TIF" and does
// not. An empty path has no dot and fails.
bool DocumentCommands::isPdfPage(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot >= 0 && xbase::text::upper(xbase::text::trimRight(path.mid(dot))) == u".PDF";
}

void DocumentCommands::OPENPDF() {
  if (!authorizedAndLogged(kLogOpenPdf)) return;
  const QString page = firstPagePath();
  // An empty path fails this test as well, so a missing page and a page of another type end in the
  // same box.
  if (!isPdfPage(page)) return fileNotFound(QString());
  RUNEXECUTABLEPDF(page);
}

void DocumentCommands::RUNEXECUTABLEPDF(const QString& file) {
  if (!authorizedAndLogged(kLogOpenPdf)) return;
  // Stops without a box, though the log row is already written.
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  const QString copy = decryptToWorkingCopy(file);
  if (!copy.isEmpty()) openFile(copy);
}

void DocumentCommands::BUTTONZOOM2() {
  if (!authorizedAndLogged(kLogWeb)) return;
  const QString stored = xbase::text::trimBoth(fieldText(documents_, "WEBURL"));
  if (stored.isEmpty()) return;
  const QUrl address = storedWebAddress(stored);
  if (address.isEmpty()) return ONSHELLEXECERROR(kViewerError);
  if (!openOnDesktop(address)) ONSHELLEXECERROR(kNoAssociation);
}

bool DocumentCommands::moveTo(const QString& prefix) {
  if (currentCode().isEmpty()) return false;
  if (!authorized()) return false;
  if (!NETLOCK(documents_, kRecordLock)) return false;
  AGGIUNGILOG(programState().CCURRENTUSER(), currentCode(), QString::fromLatin1(kLogMove));
  // A refused field write skips the commit; the lock is released either way.
  const bool moved = documents_.FIELDPUT(u"TIPODOC", xbase::Value(prefix)).ok() && documents_.commit().ok();
  (void)documents_.unlockAll();
  return moved;
}

bool DocumentCommands::isCellEditable(const QString& fieldName) {
  // CODICE keys the pages, groups and mail of the document; FILENAME1 names
  // its copy in the file folder.
  const QString field = xbase::text::upper(fieldName);
  return field != u"CODICE" && field != u"FILENAME1";
}

bool DocumentCommands::beginCellEdit(const QString& fieldName) {
  if (!isCellEditable(fieldName) || currentCode().isEmpty()) return false;
  if (!authorized()) return false;
  // The lock is held until endCellEdit, which unlocks the record current at that moment: the
  // cursor must not move in between.
  if (documents_.lockRecord(documents_.recordNumber()).ok()) return true;
  documentInUse();
  return false;
}

void DocumentCommands::endCellEdit() {
  (void)documents_.unlock(documents_.recordNumber());
}

void DocumentCommands::commitCellEdit() {
  (void)documents_.commit();
}

void DocumentCommands::eraseWorkingCopies() {
  for (const QString& copy : std::as_const(workingCopies_)) QFile::remove(copy);
  workingCopies_.clear();
}

QString DocumentCommands::decryptToWorkingCopy(const QString& encrypted) {
  const ProgramState& state = programState();
  // The base name is kept because its extension picks the program that opens the copy. The folder
  // is joined as it stands, so it must end with a separator.
  const QString copy = state.CTMPDIRECTORY() + QFileInfo(encrypted).fileName();
  if (!DECRYPTFILE(encrypted, copy, state.CARCHIVEPASSWORD())) return {};
  // Opening the same file again gives the same path, which is listed once.
  if (!workingCopies_.contains(copy)) workingCopies_ << copy;
  return copy;
}

void DocumentCommands::openFile(const QString& path) const {
  // The desktop opens the file with the program associated with its type;
  // it is never run as a program itself.
  if (!openOnDesktop(QUrl::fromLocalFile(path))) ONSHELLEXECERROR(kNoAssociation);
}

}  // namespace archive

#include "archive_core/document_commands.h"

#include "archive_core/file_cipher.h"
#include "archive_core/page_save.h"
#include "archive_core/word_index_notice.h"

#include "data/documenti.h"
#include "platform/process/desktop_programs.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "services/held_for_change.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/stored_names.h"
#include "services/web_addresses.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>

namespace archive {

namespace {

CommandAnswer refused(const QString& caption, const QString& text) {
  return {false, {{caption, text}}, {}, 0};
}

CommandAnswer fileNotFound(const QString& path) {
  return refused(texts::text(1024),
                 path.isNull() ? texts::text(1139) : texts::text(1139) + QLatin1Char(' ') + path);
}

CommandAnswer documentInUse() {
  return refused(QString(), texts::text(1235));
}

// A document one of this program's own forms holds for a change is not
// another station's: told as such at once, no lock tried.
std::optional<CommandAnswer> openInAnotherForm(const xbase::Table& documents) {
  if (!HeldForChange::heldHere(documents)) return std::nullopt;
  return refused(QString(), openInAnotherFormText());
}

CommandAnswer done() {
  return {true, {}, {}, 0};
}

// The current document, read under the lock just taken, was deleted by
// another station since the grid read it.
CommandAnswer deletedElsewhere() {
  return refused(QString(), QStringLiteral("Documento cancellato da un'altra postazione"));
}

CommandAnswer notWritten(const data::DOCUMENTI& documents, const xbase::Status& status) {
  return {false, {documentNotSaved(documents, QStringLiteral("Documento non salvato"), status)}, {}, 0};
}

// What a command did, after what its access-log row had to tell: a refused
// row does not stop the command, and one refusal is told once.
CommandAnswer afterLog(const CommandAnswer& logged, CommandAnswer answer) {
  auto at = answer.notices.begin();
  for (const Notice& notice : logged.notices) {
    const bool told = std::any_of(answer.notices.begin(), answer.notices.end(),
                                  [&](const Notice& n) { return n.text == notice.text; });
    if (!told) at = answer.notices.insert(at, notice) + 1;
  }
  return answer;
}

// A command's own steps, run when the check and log before them (`logged`)
// allowed it; their answer after what the log had to tell.
CommandAnswer ifAllowed(const CommandAnswer& logged, const std::function<CommandAnswer()>& steps) {
  return logged ? afterLog(logged, steps()) : logged;
}

}  // namespace

DocumentCommands::~DocumentCommands() = default;

QString DocumentCommands::currentCode() const {
  if (documents_.eof() || documents_.bof()) return {};
  return documents_.fieldText("CODICE");
}

AskedDocument DocumentCommands::currentDocument() const {
  const QString code = currentCode();
  if (code.isEmpty()) return {};
  return {documents_.recordNumber(), code};
}

CommandAnswer DocumentCommands::findAgain(const AskedDocument& asked) {
  if (asked.empty()) return {};
  // A list that left the document meanwhile found it deleted and told so.
  const bool left = documents_.eof() || documents_.recordNumber() != asked.record;
  // The record read anew from the file: another station's delete shows.
  if (documents_.goTo(asked.record).ok() && !documents_.eof() && documents_.recordNumber() == asked.record &&
      !onHiddenDeleted() && currentCode() == asked.code)
    return done();
  if (onHiddenDeleted()) leaveDeleted();
  return left ? CommandAnswer{} : deletedElsewhere();
}

CommandAnswer DocumentCommands::stillThere() {
  if (documents_.eof()) return done();
  const std::uint32_t record = documents_.recordNumber();
  // Read where it stands: the list keeps its rows and scroll.
  documents_.suspendNotification();
  const bool read = documents_.goTo(record).ok() && !documents_.eof() && documents_.recordNumber() == record;
  documents_.resetNotification();
  if (!read || !onHiddenDeleted()) return done();
  leaveDeleted();
  return deletedElsewhere();
}

bool DocumentCommands::onHiddenDeleted() const {
  return documents_.deleted() && xbase::settings().deletedHidden;
}

void DocumentCommands::leaveDeleted() {
  // A move only: the list shows the document after it (else the last), as
  // it does for a document deleted elsewhere, and tells nothing again.
  if (documents_.skip(1).ok() && documents_.eof()) (void)documents_.goBottom();
}

CommandAnswer DocumentCommands::authorized(bool silent) const {
  // The record the list stands on, read anew: no seek in the lookups' own
  // documents table, whose index a first check would read.
  const PermissionAnswer permission = permissionOf(currentCode(), documents_);
  if (permission.granted) return done();
  CommandAnswer answer;
  if (!permission.logFailure.isEmpty())
    answer.notices.push_back({QStringLiteral("Errore"), permission.logFailure});
  if (!permission.warning.isEmpty()) answer.notices.push_back({QString(), permission.warning});
  if (!silent) answer.notices.push_back({QString(), texts::text(1252)});
  return answer;
}

CommandAnswer DocumentCommands::toSend() const {
  if (currentCode().trimmed().isEmpty()) {
    CommandAnswer answer;
    answer.notices.push_back({QString(), QStringLiteral("Nessun documento selezionato")});
    return answer;
  }
  return authorized(/*silent=*/true);
}

CommandAnswer DocumentCommands::authorizedAndLogged(int logTextId) const {
  CommandAnswer answer = authorized();
  if (answer) tellLogFailure(answer.notices, currentCode(), logTextId);
  return answer;
}

CommandAnswer DocumentCommands::toChange() {
  CommandAnswer answer = authorizedToChange();
  if (!answer && onHiddenDeleted()) leaveDeleted();
  return answer;
}

CommandAnswer DocumentCommands::lockForChange() {
  if (auto here = openInAnotherForm(documents_)) return *here;
  if (!NETLOCK(documents_, kRecordLock)) return documentInUse();
  // No form is opened on a document another station deleted since the list read it.
  if (!deletedUnderLock()) return done();
  leaveDeleted();
  return deletedElsewhere();
}

QString DocumentCommands::deleteQuestion() const {
  const QString code = currentCode();
  return code.isEmpty() ? QString() : texts::text(1355) + u' ' + code;
}

CommandAnswer DocumentCommands::CANCELLADOCUMENTO() {
  const QString code = currentCode();
  if (code.isEmpty()) return {};
  const std::uint32_t record = documents_.recordNumber();
  // Deleting is at least as strong as opening: the same check, which the
  // delete never asked before.
  if (CommandAnswer answer = authorized(); !answer) return answer;
  if (auto here = openInAnotherForm(documents_)) return *here;
  if (!NETLOCK(documents_, kRecordLock)) return {};
  CommandAnswer logged = done();
  tellLogFailure(logged.notices, code, kLogDelete);
  xbase::Status status = documents_.delete_();
  if (status.ok()) status = documents_.commit();
  // A delete told as not done must not reach the file with a later move or
  // close, and the grid, told of the delete, counts the row again.
  if (!status.ok()) documents_.dropHeldWrites();
  (void)documents_.unlockAll();  // releasing locks only
  if (!status.ok()) {
    documents_.notify(xbase::Notification::FileChange);
    return afterLog(logged, notWritten(documents_, status));
  }
  standAfterDeleted(record);
  return logged;
}

void DocumentCommands::standAfterDeleted(std::uint32_t record) {
  // The list moved the table as it took the row out, to a row by its
  // number, which knows nothing of what other stations deleted meanwhile:
  // the deleted record's own key, still in the order, finds the one after
  // it. The list hears of one move, to where the table ends.
  documents_.suspendNotification();
  if (documents_.goTo(record).ok()) leaveDeleted();
  documents_.resetNotification();
  documents_.notify(xbase::Notification::RecordChange);
}

CommandAnswer DocumentCommands::OPENLOCAL() {
  return ifAllowed(authorizedAndLogged(kLogOpenLocal), [this] {
    const QString path = xbase::text::trimRight(documents_.fieldText("PATHDBF"));
    if (path.isEmpty() || !QFileInfo(path).isFile()) return fileNotFound(path);
    return openFile(path);
  });
}

CommandAnswer DocumentCommands::OPENBACKUP() {
  return ifAllowed(authorizedAndLogged(kLogOpenBackup), [this] {
    const QString folder = programState().CFILEDIRECTORY();
    const QString stored = documents_.fieldText("FILENAME1");
    const QString file = existingStoredFile(folder, stored);
    if (file.isEmpty()) return fileNotFound(folder + xbase::text::trimRight(stored));
    return openWorkingCopy(file);
  });
}

QString DocumentCommands::firstPagePath() const {
  std::vector<Notice> told;
  return firstPagePath(told);
}

QString DocumentCommands::firstPagePath(std::vector<Notice>& told) const {
  const xbase::Value code = documents_.fieldGet(u"CODICE").valueOr(xbase::Value(QString()));
  // A save of the document's pages under way, or left unfinished, gives
  // them from its journal: its first page, not a row it is rewriting. It
  // is looked for first, so that the table, whose index a saver stalled
  // midway holds, is not opened for it.
  const auto firstOf = [](const std::vector<PageRow>& saving) {
    return saving.empty() ? QString() : saving.front().NOMEFILE;
  };
  // One the share fails to give is told: the rows may not be the pages.
  const auto given = [&](const UnfinishedSavePages& saving) {
    if (!saving.ok()) told.push_back(journalRefusal(code.toString(), saving.status()));
    return saving.ok();
  };
  QString name;
  const UnfinishedSavePages saving = pagesOfUnfinishedSaveInArchive(code.toString());
  if (!given(saving)) return {};
  if (saving.value()) {
    name = firstOf(*saving.value());
  } else {
    // The page rows are read for the current document here, when they are
    // needed, rather than by a relation that would follow every move of the
    // listing (each row the grid counts or paints). Sought, not scoped: the
    // table object is the one a form opened from the explorer reads and
    // stores the document's pages through, and a scope left on it would
    // hide every other document's pages from that form.
    data::TableClass* pages = pages_();
    if (!pages) return {};
    if (!pages->USED()) {
      told.push_back(pageTableRefusal(pages->status()));
      return {};
    }
    pages->suspendNotification();
    const bool found = !code.toString().trimmed().isEmpty() && pages->seek(code, true).ok() &&
                       !pages->eof() && pages->fieldText(u"CODICE") == documents_.fieldText(u"CODICE");
    pages->resetNotification();
    name = found ? pages->fieldText("NOMEFILE") : QString();
    const UnfinishedSavePages sinceRead = pagesOfUnfinishedSave(pages->path(), code.toString());
    if (!given(sinceRead)) return {};
    if (sinceRead.value()) name = firstOf(*sinceRead.value());
  }
  name = plainStoredName(name);
  return name.isEmpty() ? QString() : programState().CTIFDIRECTORY() + name;
}

bool DocumentCommands::isPdfPage(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot >= 0 && xbase::text::upper(xbase::text::trimRight(path.mid(dot))) == u".PDF";
}

CommandAnswer DocumentCommands::OPENPDF() {
  return ifAllowed(authorizedAndLogged(kLogOpenPdf), [this] {
    std::vector<Notice> told;
    const QString page = firstPagePath(told);
    if (!told.empty()) return CommandAnswer{false, std::move(told), {}, 0};
    if (!isPdfPage(page)) return fileNotFound(QString());
    return RUNEXECUTABLEPDF(page);
  });
}

CommandAnswer DocumentCommands::RUNEXECUTABLEPDF(const QString& file) {
  return ifAllowed(authorizedAndLogged(kLogOpenPdf), [this, &file] {
    if (file.isEmpty() || !QFileInfo(file).isFile()) return CommandAnswer{};
    return openWorkingCopy(file);
  });
}

CommandAnswer DocumentCommands::BUTTONZOOM2() {
  return ifAllowed(authorizedAndLogged(kLogWeb), [this] {
    const QString stored = xbase::text::trimBoth(documents_.fieldText("WEBURL"));
    if (stored.isEmpty()) return CommandAnswer{};
    const QUrl address = storedWebAddress(stored);
    if (address.isEmpty()) return CommandAnswer{false, {}, {}, CommandAnswer::kViewerError};
    return CommandAnswer{true, {}, address, 0};
  });
}

CommandAnswer DocumentCommands::moveTo(const QString& prefix) {
  if (currentCode().isEmpty()) return {};
  if (CommandAnswer answer = authorizedToChange(); !answer) return answer;
  if (auto here = openInAnotherForm(documents_)) return *here;
  if (!NETLOCK(documents_, kRecordLock)) return {};
  if (deletedUnderLock()) return deletedElsewhere();
  CommandAnswer logged = done();
  tellLogFailure(logged.notices, currentCode(), kLogMove);
  const xbase::Value before = documents_.FIELDGET(u"TIPODOC");
  xbase::Status status = documents_.FIELDPUT(u"TIPODOC", xbase::Value(prefix));
  if (status.ok()) status = documents_.commit();
  // Moved only once the share says it holds the move; else the category
  // it had is put back (the share's failure is what is told).
  if (status.ok()) {
    status = documents_.syncToDisc();
    if (!status.ok() && documents_.FIELDPUT(u"TIPODOC", before).ok() && documents_.commit().ok())
      (void)documents_.syncToDisc();  // the failure told is the move's
  }
  if (!status.ok()) documents_.dropHeldWrites();
  (void)documents_.unlockAll();  // releasing locks only
  return status.ok() ? logged : afterLog(logged, notWritten(documents_, status));
}

bool DocumentCommands::isCellEditable(const QString& fieldName) {
  // CODICE keys the pages, groups and mail of the document; FILENAME1 names
  // its copy in the file folder.
  const QString field = xbase::text::upper(fieldName);
  return field != u"CODICE" && field != u"FILENAME1";
}

CommandAnswer DocumentCommands::beginCellEdit(const QString& fieldName) {
  if (!isCellEditable(fieldName) || currentCode().isEmpty()) return {};
  if (CommandAnswer answer = authorizedToChange(); !answer) return answer;
  if (auto here = openInAnotherForm(documents_)) return *here;
  if (!documents_.lockRecord(documents_.recordNumber()).ok()) return documentInUse();
  if (deletedUnderLock()) return deletedElsewhere();
  return done();
}

CommandAnswer DocumentCommands::authorizedToChange() {
  CommandAnswer answer = authorized();
  // The check finds no document another station deleted: that is said instead.
  if (answer || !documents_.lockRecord(documents_.recordNumber()).ok()) return answer;
  if (deletedUnderLock()) return deletedElsewhere();
  (void)documents_.unlock(documents_.recordNumber());  // releasing the lock only
  return answer;
}

bool DocumentCommands::deletedUnderLock() {
  // The lock read the record anew: its flag is the file's.
  if (!onHiddenDeleted()) return false;
  (void)documents_.unlock(documents_.recordNumber());  // releasing the lock only: nothing was written
  return true;
}

void DocumentCommands::endCellEdit() {
  (void)documents_.unlock(documents_.recordNumber());  // releasing a lock only
}

CommandAnswer DocumentCommands::commitCellEdit(const xbase::Status& refused) {
  if (!refused.ok()) return notWritten(documents_, refused);  // the grid dropped its change
  const xbase::Status status = documents_.commit();
  if (status.ok()) return done();
  documents_.dropHeldWrites();
  return notWritten(documents_, status);
}

CommandAnswer DocumentCommands::openWorkingCopy(const QString& encrypted) {
  const ProgramState& state = programState();
  const QString copy = state.CTMPDIRECTORY() + QFileInfo(encrypted).fileName();
  // The program is asked for first: a type none takes is not decrypted.
  if (process::noProgramByName(copy))
    return {false, {}, {}, process::wantsMissingTerminalFor(QUrl::fromLocalFile(copy)) ? CommandAnswer::kNoTerminal
                                                                                      : CommandAnswer::kNoAssociation};
  const CipherAnswer decrypted = decryptFile(encrypted, copy, state.CARCHIVEPASSWORD());
  if (!decrypted) return {false, {decrypted.notice}, {}, 0};
  workingCopies_.keep(copy);
  CommandAnswer answer = openFile(copy);
  answer.plainCopy = true;
  return answer;
}

CommandAnswer DocumentCommands::openFile(const QString& path) {
  return {true, {}, QUrl::fromLocalFile(path), 0};
}

}  // namespace archive

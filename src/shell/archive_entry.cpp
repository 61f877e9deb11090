/*
 * Prepares a chosen archive around the logon and takes it into use afterwards. Before the logon,
 * an interrupted data-file upgrade is settled and the lookups are opened, with an upgrade of the
 * users table in between when its image asks for one. After the logon, enterArchive puts the
 * archive password into the shared program state and goes on only when it is long enough. Problems
 * are told in message boxes; the functions here hold no state of their own.
 */
#include "shell/archive_entry.h"

#include "archive_core/page_save.h"
#include "data/data_file_upgrade.h"
#include "data/dbutenti.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"
#include "shell/logon_dialog.h"
#include "shell/maintenance_commands.h"
#include "shell/shell_host.h"

#include <QStringList>

#include <chrono>

void upgradeUsersTable() {
  const ProgramState& state = programState();
  const data::UserPasswordUpgrade upgrade =
      data::upgradeUserPasswords(state.CDBFDIRECTORY(), state.userPasswordKey());
  QStringList problems;
  // A failure and unreadable passwords are reported independently; when both occur, one box shows
  // the two paragraphs with a blank line between them.
  if (!upgrade.failure.isEmpty())
    problems << QStringLiteral(
                    "Tabella utenti non aggiornata al nuovo formato delle password: %1.\n"
                    "Le password restano nella forma cifrata; l'aggiornamento si ripete "
                    "alla prossima apertura dell'archivio.")
                    .arg(upgrade.failure);
  if (!upgrade.unreadable.isEmpty())
    problems << QStringLiteral(
                    "Password non leggibili (scritte con un'altra chiave) per gli utenti: %1.\n"
                    "Reimpostarle nella gestione utenti.")
                    .arg(upgrade.unreadable.join(QStringLiteral(", ")));
  if (!problems.isEmpty()) MESSAGGIO(texts::text(1024), problems.join(QStringLiteral("\n\n")));
}

void settleCutShortUpgrade(const QString& folder) {
  // The first try is made without a deadline; only after the user agrees to wait does each further
  // try get 30 seconds, and the question returns while the answer is still Busy.
  data::CutShortUpgradeEnd settled = data::settleInterruptedSwap(folder);
  // Another station's upgrade holds the tables: waited for while the user will.
  while (settled.ending == data::CutShortUpgrade::Busy &&
         AFYNBOX(texts::text(2064).arg(folder, texts::text(2061)), texts::text(1353)))
    settled =
        data::settleInterruptedSwap(folder, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  // Captures settled by reference, so the reason shown is that of the last try.
  const auto tell = [&](int text) {
    MESSAGGIO(texts::text(1353), texts::text(text).arg(data::failureReason(settled.why)));
  };
  switch (settled.ending) {
    case data::CutShortUpgrade::None:
    case data::CutShortUpgrade::Finished:
    // Busy gets here only when the user declined to wait, so no further box is shown.
    case data::CutShortUpgrade::Busy:
      break;
    case data::CutShortUpgrade::BackupsLeft:
      tell(2065);
      break;
    case data::CutShortUpgrade::RolledBack:
      tell(2066);
      break;
    case data::CutShortUpgrade::Failed:
      tell(2067);
      break;
  }
}

bool openArchiveLookups(std::optional<xbase::TableImage>* read) {
  if (!OPENLOOKUPS()) return false;
  auto users = programWorkAreas().image(u"UTENTE");
  // A users image that could not be read takes the upgrade path too. On that path *read is left
  // untouched, so the caller must not count on it being filled.
  if (users.ok() && !data::usersNeedUpgrade(users.value())) {
    if (read) *read = std::move(users).value();
    return true;
  }
  CLOSELOOKUPS();
  upgradeUsersTable();
  return OPENLOOKUPS();
}

bool enterArchive(shell::ShellHost& window, const std::optional<QString>& archivePassword) {
  ProgramState& state = programState();
  // An engaged but empty optional is used as it is and fails the length check below; only a
  // missing one falls back to the stored password.
  state.setCARCHIVEPASSWORD(archivePassword ? *archivePassword : storedArchivePassword("PASSADMIN"));
  if (state.CARCHIVEPASSWORD().size() < 6) return false;
  OPENSOGGETTILK();
  window.showProtectionLevel(state.CPROTECTIONLEVEL());
  // A program that died during a save may have left indexes out of step,
  // or a document's page rows half saved: that save is finished.
  offerIndexRebuildWhenOutOfStep(window.hostWidget());
  for (const archive::Notice& notice : archive::finishPageSaves(state.CTIFDIRECTORY()))
    MESSAGGIO(notice.caption, notice.text);
  return true;
}

#pragma once

// The data-file upgrade: every table of the archive is rebuilt to the
// structure its table class declares. Per table an empty "...DUMMY" file is
// built from the class's FIELDDESC, the old records are appended by field
// name, and the new file takes the old one's place.
//
// Nothing is ever lost on the way:
// - the old files are touched only once the new table holds every record of
//   the old one (the visible ones: deleted records are left behind);
// - the swap is written down first in the journal file UPGRADE.JNL of the data
//   folder, then the old files move to a backup name ("DOCUMENT_OLD.*"), the
//   new ones take the old name, and the backups are erased; a run that finds
//   the journal (an interrupted swap) finishes that swap before anything else;
//   the journal ends with an end mark, and one without it (cut short on its
//   way to the disc) is told and never carried out as if whole;
// - a leftover "...DUMMY" table is erased only when the old table opens
//   complete beside it; otherwise it may be the only copy of the table (an
//   older program stopped between erasing the old files and renaming the new
//   ones), and it is put in the old table's place instead;
// - a new table that cannot be made whole, or whose swap cannot begin,
//   leaves none of its files, and every file is made new (nothing at its
//   name is taken);
// - a step on a file that fails (a full disc) stops the run there: a
//   journal it leaves is never written over by the next table's swap;
// - one run at a time in an archive, whatever station runs it: each holds
//   the upgrade's lock (kUpgradeLock) from before it reads the journal to
//   its end (the command's, to the end of the index rebuild that ends it), so that a journal another station is carrying out is never
//   finished or undone by another run; a run that finds the lock held
//   changes nothing and says so.

#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace data {

struct UpgradeRow {
  const char* className;  // the table class whose FIELDDESC gives the structure
  const char* newFile;    // the intermediate file, in the data folder
  const char* oldName;    // the table's base name: the files keep it afterwards
};

// The sixteen tables in the order of the upgrade.
const std::vector<UpgradeRow>& upgradeList();

// The name the old files of a row bear during the swap ("DOCUMENT_OLD").
QString backupBaseName(const UpgradeRow& row);
// The journal of a swap in progress, in the data folder.
inline constexpr const char* kUpgradeJournal = "UPGRADE.JNL";
// The file of the data folder whose lock a run holds from its first look at
// the journal to its end: an exclusive lock on its open-mode byte
// (xbase::locks::kOpenModeOffset), a file no reader of the tables opens.
// Made by the run that finds none and erased by it at its end, while it
// still holds the lock: a run that took the lock on a file since erased
// takes it again on the one at the name.
inline constexpr const char* kUpgradeLock = "UPGRADE.LCK";

struct UpgradeOptions {
  // Called at every step that changes the folder; tests stop the process
  // there to prove that a rerun loses nothing.
  std::function<void(const QString& step)> checkpoint;
  // The new files and the journal are synced to disk before the swap, so a
  // power cut cannot leave a journal that names files not yet written.
  bool durable = true;
};

struct UpgradeResult {
  // Another station's upgrade held the archive: nothing was done.
  bool busy = false;
  QStringList upgraded;  // the tables upgraded, by their data files
  QStringList failed;  // old names of the tables left as they were
  QStringList told;    // why, a line each: the file and the reason (data::tableLeftLine)
  // Tables upgraded whose backups the journal leaves for the next run to
  // erase, and tables neither upgraded nor as they were, whose swap the
  // next run finishes: a line each, the file and the step that failed.
  QStringList backupsLeft;
  QStringList halfSwapped;
  // Tables upgraded whose backups are erased, where only the journal, which
  // lists nothing more to do, could not be erased: a line each, as above.
  QStringList journalLeft;
  // The file whose step failed, when the run stopped there: the tables
  // after it were left as they were, each told so.
  QString stoppedAt;
  bool ok() const {
    return !busy && failed.isEmpty() && backupsLeft.isEmpty() && halfSwapped.isEmpty() &&
           journalLeft.isEmpty();
  }
};

// Creates the table `path` with the structure `description` declares and
// appends, by field name, every record of `source` that is not deleted
// (deleted records and their memo texts stay behind), then checks that all
// of them arrived. `source` may be null (an empty table). With `oneRecord`
// a table left empty gets one blank record. The new table is closed on
// return; on failure its files are erased and `source` is untouched.
// `created` runs once the empty table exists. Each file made takes the
// access `accessOf` answers for it, given as it is made (Table::create).
xbase::Status buildTableFrom(const QString& path, const TableDescription& description, xbase::Table* source,
                             bool oneRecord = false, const std::function<void()>& created = {},
                             const xbase::Table::AccessOfNewFile& accessOf = {});

// Finishes a swap that an interrupted run left in the journal, under the
// upgrade's lock: ok when there was none or it was finished, else the step
// that failed (Locked, saying so, while another station's run holds the lock).
xbase::Status finishInterruptedSwap(const QString& folder, const UpgradeOptions& options = {});

// What the start found of an upgrade cut short, before the logon opens the
// tables (settleInterruptedSwap).
enum class CutShortUpgrade {
  None,         // no journal
  Finished,     // its swap finished, its backups erased
  BackupsLeft,  // every table in its place; backups or the journal could not be erased
  RolledBack,   // its swap could not be finished and was undone: the table as it was
  Busy,         // another station's run holds the upgrade's lock: it is running
  Failed,       // neither finished nor undone: `why`
};
struct CutShortUpgradeEnd {
  CutShortUpgrade ending = CutShortUpgrade::None;
  xbase::Status why;  // the step that failed, with its file, where one did
};

// Whether the journal of an upgrade's swap is in `folder`: a run is
// carrying it out, or one cut short left it.
bool swapJournalThere(const QString& folder);

// The journal an upgrade cut short left (killed, a full disc), carried out
// under the upgrade's lock: finished, or else undone, so that every table
// the logon opens is in its place. With `waitUntil`, a lock another
// station holds is waited for until then (the told wait, see
// xbase::locks::waitForLock); without, Busy at once. Nothing is looked at
// beyond the journal's name when there is none.
CutShortUpgradeEnd settleInterruptedSwap(
    const QString& folder, std::optional<std::chrono::steady_clock::time_point> waitUntil = std::nullopt,
    const UpgradeOptions& options = {});

// Upgrades one table of the list in `folder`, after finishing an
// interrupted swap.
xbase::Status upgradeTable(const QString& folder, const UpgradeRow& row, const UpgradeOptions& options = {});

// The upgrade of every table of the list (step 5 of the command), after
// finishing an interrupted swap. A step that cannot be carried out on a
// file (made, written, renamed, erased) stops the run there: the tables
// after it are left as they were, and a journal it leaves is never written
// over; the next run finishes it. A table another station holds is left
// and the run goes on.
UpgradeResult upgradeDataFiles(const QString& folder, const UpgradeOptions& options = {});

// What the command's box tells of a run that did not upgrade every table
// cleanly: the tables upgraded, those whose backups are left, those whose
// journal alone is left, those whose swap the next run finishes, and those
// left as they were, each with its file and why; or that another station's
// upgrade is running.
QString upgradeReport(const UpgradeResult& result);

struct DataFileUpgradeSteps {
  LookupHooks lookups;
  // After the question: false stops the upgrade with nothing changed (nullopt).
  StationClearing clearStation;
  // The index rebuild that follows a run, without a question of its own:
  // the upgrade's was answered (a run refused as busy is followed by none).
  std::function<void()> rebuildIndexes;
  UpgradeOptions options;
};

// The upgrade command (MAINWINDOW:UPGRADEFILE): asks for the archive to
// itself, lets the station's windows go (clearStation), closes the lookups,
// upgrades every table, reports a run that did not upgrade every table
// cleanly in one warning box (upgradeReport), opens the lookups again and
// runs the index rebuild, the upgrade's lock held to its end. A run refused because another station's upgrade
// is running says so and changes nothing. nullopt when the question is not
// answered Yes.
std::optional<UpgradeResult> upgradeArchive(const QString& folder, const DataFileUpgradeSteps& steps);

}  // namespace data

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
// - a leftover "...DUMMY" table is erased only when the old table opens
//   complete beside it; otherwise it may be the only copy of the table (an
//   older program stopped between erasing the old files and renaming the new
//   ones), and it is put in the old table's place instead;
// - a new table that cannot be made whole, or whose swap cannot begin,
//   leaves none of its files, and every file is made new (nothing at its
//   name is taken);
// - a step on a file that fails (a full disc) stops the run there: a
//   journal it leaves is never written over by the next table's swap.

#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

#include <QString>
#include <QStringList>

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

struct UpgradeOptions {
  // Called at every step that changes the folder; tests stop the process
  // there to prove that a rerun loses nothing.
  std::function<void(const QString& step)> checkpoint;
  // The new files and the journal are synced to disk before the swap, so a
  // power cut cannot leave a journal that names files not yet written.
  bool durable = true;
};

struct UpgradeResult {
  QStringList failed;  // old names of the tables left as they were
  QStringList told;    // why, a line each: the file and the reason (data::tableLeftLine)
  // Tables upgraded whose backups the journal leaves for the next run to
  // erase, and tables neither upgraded nor as they were, whose swap the
  // next run finishes: a line each, the file and the step that failed.
  QStringList backupsLeft;
  QStringList halfSwapped;
  // The file whose step failed, when the run stopped there: the tables
  // after it were left as they were, each told so.
  QString stoppedAt;
  bool ok() const { return failed.isEmpty() && backupsLeft.isEmpty() && halfSwapped.isEmpty(); }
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

// Finishes a swap that an interrupted run left in the journal: ok when
// there was none or it was finished, else the step that failed.
xbase::Status finishInterruptedSwap(const QString& folder, const UpgradeOptions& options = {});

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
// cleanly: the tables upgraded whose backups are left, those whose swap the
// next run finishes, and those left as they were, each with its file and why.
QString upgradeReport(const UpgradeResult& result);

struct DataFileUpgradeSteps {
  LookupHooks lookups;
  // After the question: false stops the upgrade with nothing changed (nullopt).
  StationClearing clearStation;
  // The index rebuild command that follows (it asks its own question).
  std::function<void()> rebuildIndexes;
  UpgradeOptions options;
};

// The upgrade command (MAINWINDOW:UPGRADEFILE): asks for the archive to
// itself, lets the station's windows go (clearStation), closes the lookups,
// upgrades every table, reports the tables left as they were in one warning
// box, by their files and why, opens the lookups again and runs the index rebuild. nullopt when the
// question is not answered Yes.
std::optional<UpgradeResult> upgradeArchive(const QString& folder, const DataFileUpgradeSteps& steps);

}  // namespace data

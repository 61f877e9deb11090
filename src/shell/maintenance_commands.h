#pragma once

// The archive maintenance as the main window runs it: the index rebuild and
// the data-file upgrade over the data folder, with the shared lookup work
// areas closed around them and the progress shown by INDICICDX_DIALOG.

#include "data/index_rebuild.h"
#include "data/maintenance.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// CLOSELOOKUPS / OPENLOOKUPS and the subjects lookup SOGGETTILK.
data::LookupHooks maintenanceLookupHooks();

// The rebuild command's steps as the program takes them, its work run at
// once: the lookup hooks above and the documents' word index made anew
// (data::rebuildWordIndex). runIndexRebuild runs its work on a thread of its own.
data::IndexRebuildSteps indexRebuildSteps();
// The rebuild command (asks first, unless the command it follows asked the
// same: `answered`) with `owner` owning its dialog and boxes.
// Its work runs on a thread of its own (shell::runOffGuiThread) while the
// windows keep painting and take no input. `clearStation`, once the question
// was answered Yes, closes the station's windows; false stops the command.
void runIndexRebuild(QWidget* owner, std::function<bool()> clearStation = {}, bool answered = false);
// The files this station made whose access the share left narrower than the
// archive's tables (xbase::files::takeFilesLeftNarrower), told in one box,
// each once, with what the office must do; the rebuild and the upgrade tell
// them at their end.
void tellFilesLeftNarrower();
// One rebuild list over `folder` the same way, its progress in
// INDICI_DIALOG (twin) or INDICICDX_DIALOG.
data::RebuildResult runRebuildList(QWidget* owner, bool twin, const data::RebuildList& list,
                                   const QString& folder, data::RebuildFlavour flavour);
// The text of its box when indexes were left as they were: each index file
// by its path as it stands on disc, the orders' files and the word index
// ("… Document.IA (indice delle parole)"), then the stray files not erased;
// then, apart, the stray files kept because another station had their
// table open. Empty when none was left.
QString indexesNotRebuiltText(const data::RebuildResult& result, const QString& folder);

// What of the archive's indexes does not agree with the records, each file
// by its name on disc: the lookup tables' orders (the documents' and the
// users' among them), the subjects' (SOGGETTILK), the documents' word
// index, and any index file marked damaged in the folder's listing (the
// other tables' indexes, which their windows open): damaged (met or marked
// so by an opener before, found so by the look at its roots, or not
// readable at all), or left midway by an operation that was interrupted.
// An index file that a table of the rebuild lists lacks is told as missing,
// and one marked damaged too as left midway (the rebuild marks a table's
// bags before it erases them and takes the marks away once they are
// written anew); a mark beside no index file of any table is taken away,
// and tells nothing.
// Opening them read-write repairs what a writer that died midway left in
// doubt; only what could not be repaired is told.
struct IndexesOutOfStep {
  QStringList damaged;      // order bags ("dOCUMENT.CDX")
  QString wordIndex;        // the word index ("Document.IA") when damaged
  QStringList interrupted;  // order bags or the word index
  QStringList missing;      // order bags a table of the archive lacks
  bool empty() const;
};
IndexesOutOfStep archiveIndexesOutOfStep();
bool archiveIndexesInStep();
// After the logon: indexes out of step are reported, each file with what
// is wrong with it, and the rebuild command offered (it asks for the
// archive to itself as always). A journal that a writer left beside the
// word index (as large as the index when a rebuild in place of an older
// version was cut short) is played back first, as the rebuild's work runs:
// on a thread of its own, in the rebuild's box, the windows answering.
void offerIndexRebuildWhenOutOfStep(QWidget* owner);

// The upgrade command (asks first, then `clearStation` as above);
// `rebuildIndexes` runs the rebuild that follows it, without a question of
// its own (runIndexRebuild's `answered`).
void runDataFileUpgrade(std::function<bool()> clearStation, std::function<void()> rebuildIndexes);

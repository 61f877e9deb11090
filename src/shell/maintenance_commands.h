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

// The rebuild command (asks first) with `owner` owning its dialog and boxes.
void runIndexRebuild(QWidget* owner);
// The text of its box when indexes were left as they were: each index file
// by its path as it stands on disc, the orders' files and the word index
// ("… Document.IA (indice delle parole)"), then the stray files not erased.
QString indexesNotRebuiltText(const data::RebuildResult& result, const QString& folder);

// What of the lookup tables' orders and the documents' orders and word
// index does not agree with the records, each file by its name on disc:
// damaged (met or marked so by an opener before, or found so by the look
// at its roots), or left midway by an operation that was interrupted.
// Opening them read-write repairs what a writer that died midway left in
// doubt; only what could not be repaired is told.
struct IndexesOutOfStep {
  QStringList damaged;      // order bags ("dOCUMENT.CDX")
  QString wordIndex;        // the word index ("Document.IA") when damaged
  QStringList interrupted;  // order bags or the word index
  bool empty() const;
};
IndexesOutOfStep archiveIndexesOutOfStep();
bool archiveIndexesInStep();
// After the logon: indexes out of step are reported, each file with what
// is wrong with it, and the rebuild command offered (it asks for the
// archive to itself as always).
void offerIndexRebuildWhenOutOfStep(QWidget* owner);

// The upgrade command (asks first); `rebuildIndexes` runs the rebuild command
// that follows it.
void runDataFileUpgrade(std::function<void()> rebuildIndexes);

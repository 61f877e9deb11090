#pragma once

// The archive maintenance as the main window runs it: the index rebuild and
// the data-file upgrade over the data folder, with the shared lookup work
// areas closed around them and the progress shown by INDICICDX_DIALOG.

#include "data/maintenance.h"

#include <functional>

class QWidget;

// CLOSELOOKUPS / OPENLOOKUPS and the subjects lookup SOGGETTILK.
data::LookupHooks maintenanceLookupHooks();

// The rebuild command (asks first) with `owner` owning its dialog and boxes.
void runIndexRebuild(QWidget* owner);

// Whether the orders of the lookup tables and the documents' orders and
// full-text index agree with their records. Opening them read-write repairs
// what a writer that died midway left in doubt; false when something could
// not be repaired.
bool archiveIndexesInStep();
// After the logon: indexes out of step are reported and the rebuild command
// offered (it asks for the archive to itself as always).
void offerIndexRebuildWhenOutOfStep(QWidget* owner);

// The upgrade command (asks first); `rebuildIndexes` runs the rebuild command
// that follows it.
void runDataFileUpgrade(std::function<void()> rebuildIndexes);

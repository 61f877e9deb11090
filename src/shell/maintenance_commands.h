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

// The upgrade command (asks first); `rebuildIndexes` runs the rebuild command
// that follows it.
void runDataFileUpgrade(std::function<void()> rebuildIndexes);

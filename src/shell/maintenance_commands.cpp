#include "shell/maintenance_commands.h"
#include "data/documenti.h"

#include "data/data_file_upgrade.h"
#include "data/index_rebuild.h"
#include "shell/indicicdx_dialog.h"
#include "shell/services/lookups.h"
#include "shell/services/program_state.h"

data::LookupHooks maintenanceLookupHooks() {
  data::LookupHooks hooks;
  hooks.closeLookups = [] { CLOSELOOKUPS(); };
  hooks.openLookups = [] { (void)OPENLOOKUPS(); };
  hooks.closeSubjects = [] { CLOSESOGGETTILK(); };
  hooks.openSubjects = [] { (void)OPENSOGGETTILK(); };
  return hooks;
}

void runIndexRebuild(QWidget* owner) {
  MaintenanceProgress progress(owner);
  data::IndexRebuildSteps steps;
  steps.lookups = maintenanceLookupHooks();
  steps.rebuildFullText = [] {
    auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
    return documents->USED() && documents->S_BUILD();
  };
  (void)data::rebuildArchiveIndexes(programState().CDBFDIRECTORY(), progress, steps);
}

void runDataFileUpgrade(std::function<void()> rebuildIndexes) {
  data::DataFileUpgradeSteps steps;
  steps.lookups = maintenanceLookupHooks();
  steps.rebuildIndexes = std::move(rebuildIndexes);
  (void)data::upgradeArchive(programState().CDBFDIRECTORY(), steps);
}

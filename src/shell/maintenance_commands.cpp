#include "shell/maintenance_commands.h"
#include "data/documenti.h"

#include "data/data_file_upgrade.h"
#include "data/index_rebuild.h"
#include "data/tabledescriptions.h"
#include "platform/texts/texts.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"
#include "shell/indicicdx_dialog.h"

#include <QDir>

#include <optional>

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
  const QString folder = programState().CDBFDIRECTORY();
  const std::optional<data::RebuildResult> result = data::rebuildArchiveIndexes(folder, progress, steps);
  if (!result || result->aborted || (result->notRebuilt.isEmpty() && result->notErased.isEmpty())) return;
  // Tables whose indexes are not rebuilt: asked about and ignored, or failed
  // midway. Each is named by its file, then each stray index left behind.
  QStringList files;
  for (const QString& className : result->notRebuilt) {
    const data::TableDescription* description = data::findTableDescription(className);
    files << (description ? QDir(folder).filePath(QString::fromLatin1(description->fileName)) : className);
  }
  files << result->notErased;
  MESSAGGIO(QStringLiteral("Errore"),
            QStringLiteral("Indici non ricostruiti:\n") + files.join(QLatin1Char('\n')));
}

void runDataFileUpgrade(std::function<void()> rebuildIndexes) {
  data::DataFileUpgradeSteps steps;
  steps.lookups = maintenanceLookupHooks();
  steps.rebuildIndexes = std::move(rebuildIndexes);
  (void)data::upgradeArchive(programState().CDBFDIRECTORY(),
                             steps);  // each table left as it was is told by it
}

namespace {

// A lookup not used yet is judged by its index's journal alone, read
// without opening its table: only records left in doubt there need the
// table opened, whose orders repair them where they can.
bool lookupInStep(const LookupArea& area) {
  xbase::WorkAreas& areas = programWorkAreas();
  const QString alias = QString::fromLatin1(area.alias);
  if (areas.reserved(alias)) {
    // Its index stays open for the table's opening.
    const auto journal = areas.structuralJournal(alias);
    if (journal.ok() ? journal.value().empty() : journal.status().code() == xbase::StatusCode::NotFound)
      return true;
  }
  const xbase::DataServer* lookup = areas.table(alias);
  if (!lookup || lookup->ordersInStep()) return true;
  // A read-only lookup cannot repair its orders; a read-write opening of
  // the same file can, unless the damage needs the rebuild.
  xbase::DataServer repairer;
  return repairer.open(lookup->path(), {.shared = true}).ok() && repairer.ordersInStep();
}

}  // namespace

bool archiveIndexesInStep() {
  for (const LookupArea& area : LOOKUPAREAS())
    if (!lookupInStep(area)) return false;
  // The documents' orders are the documents lookup's, judged above; their
  // word index is read alone, and only notes left in it or its damage open
  // the table, which stores the entries anew or says the index is damaged.
  if (const QString file = programWorkAreas().path(u"DOCUMENT");
      !file.isEmpty() && data::SEARCHSERVER::wordIndexSettled(data::defaultDataFolder(), file))
    return true;
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  return !documents->USED() || documents->indexesInStep();
}

void offerIndexRebuildWhenOutOfStep(QWidget* owner) {
  if (archiveIndexesInStep()) return;
  const QString question =
      QStringLiteral(
          "Gli indici dell'archivio non sono allineati ai dati: un'operazione precedente è stata "
          "interrotta.\nFinché non vengono ricostruiti, alcuni documenti potrebbero non essere "
          "trovati.\n\nEseguire ora la %1?")
          .arg(texts::text(1014));
  if (AFYNBOX(question, texts::text(1024))) runIndexRebuild(owner);
}

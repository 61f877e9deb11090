#include "shell/maintenance_commands.h"
#include "data/documenti.h"
#include "data/access_text.h"

#include "data/data_file_upgrade.h"
#include "data/index_rebuild.h"
#include "platform/texts/texts.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"
#include "shell/indicicdx_dialog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

data::LookupHooks maintenanceLookupHooks() {
  // On a rebuild's own thread these run there: the GUI thread reads no work
  // area meanwhile, and the tables' files may be slow to open.
  data::LookupHooks hooks;
  hooks.closeLookups = [] { CLOSELOOKUPS(); };
  hooks.openLookups = [] { (void)OPENLOOKUPS(); };
  hooks.closeSubjects = [] { CLOSESOGGETTILK(); };
  hooks.openSubjects = [] { (void)OPENSOGGETTILK(); };
  return hooks;
}

data::IndexRebuildSteps indexRebuildSteps() {
  data::IndexRebuildSteps steps;
  steps.lookups = maintenanceLookupHooks();
  steps.rebuildFullText = data::rebuildWordIndex;
  return steps;
}

void runIndexRebuild(QWidget* owner, std::function<bool()> clearStation, bool answered) {
  MaintenanceProgress progress(owner);
  data::IndexRebuildSteps steps = indexRebuildSteps();
  steps.answered = answered;
  steps.clearStation = std::move(clearStation);
  steps.runWork = [&progress](const std::function<void()>& work) { progress.runWork(work); };
  const QString folder = programState().CDBFDIRECTORY();
  const std::optional<data::RebuildResult> result = data::rebuildArchiveIndexes(folder, progress, steps);
  if (!result) return;
  if (const QString left = indexesNotRebuiltText(*result, folder); !left.isEmpty())
    MESSAGGIO(QStringLiteral("Errore"), left);
  tellFilesLeftNarrower();
}

void tellFilesLeftNarrower() {
  if (const QString narrower = data::filesLeftNarrowerText(xbase::files::takeFilesLeftNarrower());
      !narrower.isEmpty())
    MESSAGGIO(texts::text(1024), narrower);
}

data::RebuildResult runRebuildList(QWidget* owner, bool twin, const data::RebuildList& list,
                                   const QString& folder, data::RebuildFlavour flavour) {
  MaintenanceProgress progress(owner, twin);
  data::RebuildResult result;
  progress.runWork([&] { result = data::rebuildIndexList(progress, list, folder, flavour); });
  return result;
}

QString indexesNotRebuiltText(const data::RebuildResult& result, const QString& folder) {
  const data::IndexFilesNotRebuilt files = data::indexFilesNotRebuilt(result, folder);
  // Each file with why it was left, where known.
  const auto line = [&](const QString& path, const QString& shown) {
    const QString why = files.why.value(path);
    return why.isEmpty() ? shown : shown + QStringLiteral(": ") + why;
  };
  QStringList lines;
  for (const QString& path : files.orders) lines << line(path, path);
  if (!files.words.isEmpty())
    lines << line(files.words, files.words + QStringLiteral(" (") + data::wordIndexLabel() + QLatin1Char(')'));
  lines << files.stray;
  QStringList parts;
  if (!lines.isEmpty()) parts << texts::text(2017) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
  if (!result.strayInUse.isEmpty())
    parts << texts::text(2018) + QLatin1Char('\n') + result.strayInUse.join(QLatin1Char('\n'));
  if (!files.marked.isEmpty())
    parts << texts::text(2027) + QLatin1Char('\n') + files.marked.join(QLatin1Char('\n'));
  return parts.join(QStringLiteral("\n\n"));
}

void runDataFileUpgrade(std::function<bool()> clearStation, std::function<void()> rebuildIndexes) {
  data::DataFileUpgradeSteps steps;
  steps.clearStation = std::move(clearStation);
  steps.lookups = maintenanceLookupHooks();
  steps.rebuildIndexes = std::move(rebuildIndexes);
  (void)data::upgradeArchive(programState().CDBFDIRECTORY(),
                             steps);  // each table left as it was is told by it
  tellFilesLeftNarrower();
}

namespace {

// The name of a file as the folder was last listed.
QString nameOnDisc(const QString& path) {
  return QFileInfo(xbase::files::likelyPath(path)).fileName();
}

void addOnce(QStringList& names, const QStringList& paths) {
  for (const QString& path : paths)
    if (!names.contains(nameOnDisc(path), Qt::CaseInsensitive)) names << nameOnDisc(path);
}

// A lookup not used yet is judged by what its index's first read tells, its
// table unopened: its journal, its roots and no mark of damage (known from
// the listing of the folder made when the lookups were held). Only an
// index that does not look sound there needs the table opened, whose
// orders repair what a writer left in doubt where they can, and judge
// again under the index lock; one that cannot be read is damaged.
void judgeLookup(const QString& alias, IndexesOutOfStep& found) {
  xbase::WorkAreas& areas = programWorkAreas();
  if (areas.reserved(alias) &&
      !xbase::damage::marked(xbase::files::siblingToCreate(areas.path(alias), QStringLiteral(".cdx")))) {
    // Its index stays open for the table's opening.
    const auto look = areas.structuralLook(alias);
    if (look.ok() ? look.value().journal.empty() && look.value().roots.ok()
                  : look.status().code() == xbase::StatusCode::NotFound)
      return;
  }
  const xbase::DataServer* lookup = areas.table(alias);
  if (!lookup || lookup->ordersInStep()) return;
  const xbase::OrderSet& orders = lookup->orders();
  addOnce(found.damaged, orders.damagedBags());
  if (orders.bagsInDoubt().isEmpty()) return;
  // A read-only lookup cannot repair its orders; a read-write opening of
  // the same file can, unless the damage needs the rebuild.
  xbase::DataServer repairer;
  if (!repairer.open(lookup->path(), {.shared = true}).ok())
    return addOnce(found.interrupted, orders.bagsInDoubt());
  addOnce(found.damaged, repairer.orders().damagedBags());
  addOnce(found.interrupted, repairer.orders().bagsInDoubt());
}

// The folder of the archive's tables as the lookups hold them, as its
// listing was made.
QString lookupsFolder() {
  for (const LookupArea& area : LOOKUPAREAS())
    if (const QString path = programWorkAreas().path(QString::fromLatin1(area.alias)); !path.isEmpty())
      return QFileInfo(path).path();
  return {};
}

// Whether the documents' table, as the lookups hold it, has records (one
// whose count cannot be read is taken to have some).
bool documentsHeld() {
  const xbase::DataServer* documents = programWorkAreas().table(u"DOCUMENT");
  return !documents || documents->recCount().valueOr(1) > 0;
}

// A journal that a writer left beside the word index is played back by the
// index's first opener, whatever its size; one that a rebuild in place of
// an older version left when it was cut short is as large as the index.
// The start's check is that opener: seen in the folder's listing, the
// journal is played back on a thread of its own, its progress in the
// rebuild's box, while the windows answer.
void playBackWordIndexJournal(QWidget* owner) {
  const QString documents = programWorkAreas().path(u"DOCUMENT");
  if (documents.isEmpty()) return;
  // Listed as the lookups were held, the index beside their table.
  const QFileInfo table(documents);
  const QString index = table.completeBaseName() + QStringLiteral(".IA");
  if (xbase::files::nameAsLastListed(table.path(), index + QStringLiteral("-journal")).isEmpty()) return;
  MaintenanceProgress progress(owner);
  progress.runWork([&] {
    progress.progressRecords(index, 0, 1);
    (void)data::SEARCHSERVER::wordIndexSettled(data::defaultDataFolder(), documents);
    progress.progressRecords(index, 1, 1);
  });
}

}  // namespace

bool IndexesOutOfStep::empty() const {
  return damaged.isEmpty() && wordIndex.isEmpty() && interrupted.isEmpty() && missing.isEmpty();
}

IndexesOutOfStep archiveIndexesOutOfStep() {
  IndexesOutOfStep found;
  // The lookups' indexes and the subjects' (SOGGETTILK, held beside them),
  // the documents' orders among them; the users' index is the UTENTE
  // lookup's. The other tables' indexes, opened by their windows only, are
  // told by the marks their openers left.
  for (const LookupArea& area : LOOKUPAREAS()) judgeLookup(QString::fromLatin1(area.alias), found);
  judgeLookup(QStringLiteral("SOGGETTILK"), found);
  if (const QString folder = lookupsFolder(); !folder.isEmpty()) {
    // The folder as it was listed when the lookups were held.
    const QStringList listing = xbase::files::asLastListed(folder);
    QStringList missing = data::indexFilesMissing(listing);
    // The word index a rebuild or an upgrade cut short left the documents without.
    const QString words = data::wordIndexMissing(listing);
    if (!words.isEmpty()) missing << words;
    for (const QString& file : xbase::damage::markedFiles(folder)) {
      // A mark beside an index file a table lacks: the rebuild that marked
      // it did not finish. Beside no index file of any table (left by
      // hand, or its table gone) it marks nothing to rebuild: it goes.
      if (missing.contains(file, Qt::CaseInsensitive))
        addOnce(found.interrupted, {QDir(folder).filePath(file)});
      else if (xbase::files::findInFolder(folder, file).isEmpty())
        (void)xbase::damage::unmark(QDir(folder).filePath(file));
      else
        addOnce(found.damaged, {QDir(folder).filePath(file)});
    }
    for (const QString& file : missing) {
      if (found.interrupted.contains(file, Qt::CaseInsensitive)) continue;
      // Documents without a word index are found by no word; none, none is missed.
      if (file == words && !documentsHeld()) continue;
      found.missing << file;
    }
  }
  // The documents' word index is read alone, and only notes left in it or
  // its damage open the table, which stores the entries anew or says the
  // index is damaged.
  if (const QString file = programWorkAreas().path(u"DOCUMENT");
      !file.isEmpty() && data::SEARCHSERVER::wordIndexSettled(data::defaultDataFolder(), file))
    return found;
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  if (!documents->USED()) return found;
  if (documents->fullTextDamaged())
    found.wordIndex = nameOnDisc(documents->indexFilePath());
  else if (!documents->fullTextInStep())
    addOnce(found.interrupted, {documents->indexFilePath()});
  return found;
}

bool archiveIndexesInStep() {
  return archiveIndexesOutOfStep().empty();
}

namespace {

// What the indexes out of step cost until their rebuild: a word index out
// of step has each search read every document in its stead, which finds
// them all and takes longer; an order bag out of step may leave documents
// out of what it seeks.
QString costUntilRebuilt(const IndexesOutOfStep& found) {
  const QStringList files = found.damaged + found.interrupted;
  const auto orderBag = [](const QString& file) { return file.endsWith(u".cdx", Qt::CaseInsensitive); };
  const bool words = !found.wordIndex.isEmpty() || !std::all_of(files.begin(), files.end(), orderBag);
  const bool wordsMissing = !std::all_of(found.missing.begin(), found.missing.end(), orderBag);
  const bool orders = std::any_of(found.missing.begin(), found.missing.end(), orderBag) ||
                      std::any_of(files.begin(), files.end(), orderBag);
  QStringList costs;
  if (wordsMissing) costs << QStringLiteral("la ricerca per parole non è possibile");
  if (words) costs << QStringLiteral("ogni ricerca legge tutti i documenti e richiede più tempo");
  if (orders) costs << QStringLiteral("alcuni documenti potrebbero non essere trovati");
  return costs.join(QStringLiteral("; "));
}

}  // namespace

void offerIndexRebuildWhenOutOfStep(QWidget* owner) {
  playBackWordIndexJournal(owner);
  const IndexesOutOfStep found = archiveIndexesOutOfStep();
  if (found.empty()) return;
  QStringList causes;
  for (const QString& file : found.damaged) causes << QStringLiteral("l'indice %1 è danneggiato").arg(file);
  if (!found.wordIndex.isEmpty())
    causes << QStringLiteral("l'indice delle parole %1 è danneggiato").arg(found.wordIndex);
  for (const QString& file : found.interrupted)
    causes << QStringLiteral("un'operazione precedente è stata interrotta mentre modificava %1").arg(file);
  for (const QString& file : found.missing) causes << QStringLiteral("l'indice %1 manca").arg(file);
  const QString question =
      QStringLiteral(
          "Gli indici dell'archivio non sono allineati ai dati:\n- %1.\nFinché non vengono ricostruiti, "
          "%2.\n\nEseguire ora la %3?")
          .arg(causes.join(QStringLiteral(";\n- ")), costUntilRebuilt(found), texts::text(1014));
  if (AFYNBOX(question, texts::text(1024))) runIndexRebuild(owner);
}

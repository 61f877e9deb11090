#include "data/index_rebuild.h"

#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/tableclass.h"
#include "data/write_refusal.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace data {

namespace {

// The documents' word index for the rebuild's progress, in hundredths of
// the documents table's own rebuild: its pass over the records and its
// writing take over three times as long.
constexpr qint64 kWordIndexWorth = 330;

QString withSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The index bags a table's class declares, as file names with extension.
QStringList bagNamesOf(const TableDescription& description) {
  QStringList names;
  for (const auto& index : description.indexes) names << indexFileName(QString::fromLatin1(index.file));
  return names;
}

// The bags a table's rebuild makes anew: the ones the class names and the
// structural one beside the data file, each once whatever its letter case
// (most classes name their structural bag): each is marked, erased and
// made once.
QStringList staleBagsOf(const xbase::DataServer& server, const TableDescription& description) {
  QStringList named = bagNamesOf(description);
  named << QFileInfo(server.path()).completeBaseName() + QStringLiteral(".cdx");
  QStringList stale;
  for (const QString& bag : named)
    if (!stale.contains(bag, Qt::CaseInsensitive)) stale << bag;
  return stale;
}

// The access each bag made anew takes: that of the one it replaces, one
// the table lacked its table's own: every station opens them as before.
// Each file looked at once, when first asked; a bag before it is erased.
class BagAccess {
 public:
  BagAccess(const QString& folder, const QString& table) : folder_(folder), table_(table) {}
  std::optional<xbase::files::Access> of(const QString& bag) {
    const QString key = bag.toUpper();
    if (!replaced_.contains(key))
      replaced_.insert(key, xbase::files::accessOf(xbase::files::likelyPath(folder_ + bag)));
    if (const auto access = replaced_.value(key)) return access;
    if (!tableAccess_) tableAccess_ = xbase::files::accessOf(table_);
    return *tableAccess_;
  }

 private:
  QString folder_;
  QString table_;
  QHash<QString, std::optional<xbase::files::Access>> replaced_;  // by the bag's name in upper case
  std::optional<std::optional<xbase::files::Access>> tableAccess_;
};

// Closes, erases and creates anew the orders of a table held exclusively:
// its deleted records removed and every order of its INDEXLIST made, in
// that order, in one pass over its records. `progress` is told the records
// gone through of all.
xbase::Status rebuildTable(xbase::DataServer& server, const TableDescription& description,
                           const QString& folder, RebuildFlavour flavour, BagAccess& access,
                           const std::function<void(qint64 done, qint64 total)>& progress) {
  if (auto status = server.clearIndex(); !status.ok()) return status;
  for (const QString& bag : staleBagsOf(server, description)) {
    (void)access.of(bag);
    if (auto status = xbase::files::erase(folder, bag); !status.ok()) return status;
  }
  std::vector<xbase::OrderToCreate> orders;
  for (const auto& row : indexListOf(description)) {
    for (const auto& order : row.orders) {
      QString bag = indexFileName(row.file);
      xbase::OrderOptions options;
      if (flavour == RebuildFlavour::ShellBags) options.descending = !order.ascending;
      if (flavour == RebuildFlavour::ShellFilePerOrder) {
        // One index file per order, named after it, in the folder passed only.
        bag = indexFileName(order.tag);
        (void)access.of(bag);
        if (auto status = xbase::files::erase(folder, bag); !status.ok()) return status;
      }
      options.access = access.of(bag);
      orders.push_back({order.tag, folder + bag, order.key, options});
    }
  }
  const qint64 total = server.recCountOnFile().valueOr(0);
  const xbase::Status made =
      server.packAndCreateOrders(orders, [&](std::uint32_t kept) { progress(kept, total); });
  if (made.ok()) progress(total, total);
  return made;
}

QString failureCaption(RebuildFlavour flavour) {
  switch (flavour) {
    case RebuildFlavour::ShellBags:
      return QStringLiteral("  ATTENZIONE !!!");
    case RebuildFlavour::ShellFilePerOrder:
      return QStringLiteral("  WARNING !!!");
    case RebuildFlavour::Command:
      break;
  }
  return QStringLiteral("  Warning !!!");
}

QString failureText(RebuildFlavour flavour, const QString& name) {
  const QString file =
      flavour == RebuildFlavour::ShellFilePerOrder ? QStringLiteral("FILE") : QStringLiteral("FILE ");
  return file + name.trimmed() + QStringLiteral(" could not be opened");
}

// Stopped: a step that keeps the archive safe across a kill failed (a
// mark of the bags, the emptying of the table's file replaced by the
// pack), and nothing more may be changed.
enum class EntryOutcome { Rebuilt, Failed, Ignored, Aborted, Stopped };
struct EntryEnd {
  EntryOutcome outcome;
  QString why;           // for a table left or failed: the reason, for its files' lines
  bool changed = false;  // stopped after its files were changed
  QString at;            // stopped: the file whose step failed
};

// Why the entries a rebuild cut short never reached were left: it stopped
// before them at a file whose safe step failed, or the user interrupted it.
QString notReached(const RebuildResult& result) {
  return result.stopped ? texts::text(2016).arg(result.stoppedAt) : texts::text(2026);
}

EntryEnd rebuildEntry(MaintenanceFeedback& feedback, const RebuildEntry& entry, const QString& folder,
                      RebuildFlavour flavour) {
  const TableDescription* description = findTableDescription(entry.className);
  if (!description) return {EntryOutcome::Failed, texts::text(2024).arg(entry.className)};
  const QString name = QString::fromLatin1(description->className);
  // Named from the first try on: the box behind a table in use names it.
  feedback.progressLabel(entry.label);
  for (;;) {
    xbase::DataServer server;
    const QString file = folder + QString::fromLatin1(description->fileName);
    const xbase::Status opened = server.open(file, xbase::OpenOptions{.shared = false, .readOnly = false});
    if (server.used()) {
      // Marked until they are written whole: a rebuild cut short (a kill, a
      // full disc) leaves them offered to the next start's rebuild. A bag
      // that cannot be marked is not touched: the rebuild stops there.
      // Each mark takes the access of the bag it marks; one already there,
      // whoever left it, stays as it is.
      BagAccess access(folder, server.path());
      QStringList marked;
      for (const QString& bag : staleBagsOf(server, *description)) {
        const auto made = xbase::damage::mark(folder + bag, access.of(bag));
        if (!made.ok()) {
          for (const QString& mark : marked) (void)xbase::damage::unmark(mark);
          return {EntryOutcome::Stopped, failureReason(made.status()), false, folder + bag};
        }
        if (made.value()) marked << folder + bag;
      }
      xbase::Status status = rebuildTable(
          server, *description, folder, flavour, access,
          [&](qint64 done, qint64 total) { feedback.progressRecords(entry.label, done, total); });
      const QStringList made = staleBagsOf(server, *description);
      if (const xbase::Status closed = server.close(); status.ok()) status = closed;
      if (status.code() == xbase::StatusCode::Unguarded)
        return {EntryOutcome::Stopped, failureReason(status), true,
                status.failure().path.isEmpty() ? file : status.failure().path};
      if (!status.ok()) {
        // Bags closed whole beside a table whose close failed (its pack's
        // file may have lost what its keys name) are out of step with it:
        // marked again for the next start.
        for (const QString& bag : made) (void)xbase::damage::mark(folder + bag, access.of(bag));
        return {EntryOutcome::Failed, failureReason(status)};
      }
      // The bags are written whole: the damage once found in them is gone.
      for (const QString& bag : made) (void)xbase::damage::unmark(folder + bag);
      return {EntryOutcome::Rebuilt, {}};
    }
    // The box names the table's file and why it could not be had.
    const QString onDisc = xbase::files::findInFolder(folder, QString::fromLatin1(description->fileName));
    const QString why =
        tableLeftLine(onDisc.isEmpty() ? QString::fromLatin1(description->fileName) : onDisc, opened);
    switch (feedback.askAbortRetryIgnore(failureCaption(flavour),
                                         failureText(flavour, name) + QLatin1Char('\n') + why)) {
      case FailureReply::Retry:
        continue;
      case FailureReply::Ignore:
        return {EntryOutcome::Ignored, why};
      case FailureReply::Abort:
        return {EntryOutcome::Aborted, why};
    }
  }
}

// Every index file a rebuild left as it was: the tables' bags, the stray
// files not erased and those kept because their table was in use, the word
// index.
QStringList everyFileLeft(const IndexFilesNotRebuilt& files, const RebuildResult& result) {
  QStringList left = files.orders + files.stray + result.strayInUse;
  if (!files.words.isEmpty()) left << files.words;
  return left;
}

// Erases `cdx` in `folder` while the table of the same name is held
// exclusively; a CDX without a table goes at once. A table in use keeps its
// CDX for now, which is no failure.
enum class StrayErase { Erased, InUse, Failed };
StrayErase eraseUnlessInUse(const QString& folder, const QString& cdx) {
  const auto erased = [&] {
    return xbase::files::erase(folder, cdx).ok() ? StrayErase::Erased : StrayErase::Failed;
  };
  const QString table =
      xbase::files::findInFolder(folder, QFileInfo(cdx).completeBaseName() + QStringLiteral(".dbf"));
  if (table.isEmpty()) return erased();
  xbase::Table holder;
  if (!holder.open(folder + table, xbase::OpenOptions{.shared = false, .readOnly = false}).ok())
    return StrayErase::InUse;
  const StrayErase outcome = erased();
  (void)holder.close();  // only held, never written
  return outcome;
}

// The marks of damage beside the files a whole rebuild made anew or
// erased, or beside none at all: those beside the files it left as they
// were stay for the next start.
void takeAwayCuredMarks(const QString& folder, const RebuildResult& result) {
  const IndexFilesNotRebuilt left = indexFilesNotRebuilt(result, folder);
  const QStringList kept = everyFileLeft(left, result);
  // Listed anew, once: for the marks of the files left when there are any.
  const QString listed = QDir::cleanPath(folder);
  for (const QString& entry :
       kept.isEmpty() ? xbase::files::listedAnew(listed) : xbase::files::asLastListed(listed)) {
    const QString marked = xbase::damage::markedName(entry);
    if (!marked.isEmpty() && !kept.contains(folder + marked, Qt::CaseInsensitive))
      (void)xbase::damage::unmark(folder + marked);
  }
}

// The rebuild command's steps in turn, weighed for its progress bar: each
// table by its data file's bytes (the records its pack reads and keys),
// with a floor for the files it opens and makes; the word index by the
// documents' file again, its pass over their records and its writing
// together. One look at each file's size, none at its content.
std::vector<qint64> stepWeights(const QString& folder, const std::vector<RebuildList>& lists, bool words) {
  constexpr qint64 kFloor = 64 * 1024;
  std::vector<qint64> weights;
  qint64 documents = 0;
  for (const RebuildList& list : lists) {
    for (const RebuildEntry& entry : list) {
      const TableDescription* description = findTableDescription(entry.className);
      const qint64 bytes =
          description
              ? QFileInfo(xbase::files::likelyPath(folder + QString::fromLatin1(description->fileName)))
                    .size()
              : 0;
      weights.push_back(kFloor + bytes);
      documents = bytes;  // the last list's one table
    }
  }
  if (words) weights.push_back(kFloor + documents * kWordIndexWorth / 100);
  return weights;
}

}  // namespace

const std::vector<RebuildList>& rebuildLists() {
  static const std::vector<RebuildList> lists = {
      {{QStringLiteral("DBSOGGETTI"), QStringLiteral("SOGGETTI")}},
      {
          {QStringLiteral("DBNOMI"), QStringLiteral("NOMI")},
          {QStringLiteral("DBGruppi"), QStringLiteral("gruppi")},
          {QStringLiteral("DBGruppi1"), QStringLiteral("gruppi1")},
          {QStringLiteral("DBGruppi2"), QStringLiteral("gruppi2")},
          {QStringLiteral("DBGrSogg"), QStringLiteral("gruppi soggetti")},
          {QStringLiteral("DBUtentiGR"), QStringLiteral("gruppi utenti")},
          {QStringLiteral("DBUtenti"), QStringLiteral("gruppi utenti")},
          {QStringLiteral("DBGruppiUtenti"), QStringLiteral("Utenti")},
          {QStringLiteral("DBGrCateg"), QStringLiteral("gruppi categorie")},
          {QStringLiteral("DBPostaInterna"), QStringLiteral("Posta interna")},
          {QStringLiteral("DBGruppoDocum"), QStringLiteral("Gruppi documenti")},
          {QStringLiteral("IMMAGINI"), QStringLiteral("File IMMAGINI")},
      },
      {{QStringLiteral("DOCUMENTI"), QStringLiteral("DOCUMENTI")}},
  };
  return lists;
}

RebuildResult CREAINDICICDX(MaintenanceFeedback& feedback, const RebuildList& list, const QString& folder) {
  return rebuildIndexList(feedback, list, folder, RebuildFlavour::Command);
}

RebuildResult rebuildIndexList(MaintenanceFeedback& feedback, const RebuildList& list, const QString& folder,
                               RebuildFlavour flavour) {
  const QString dataFolder = withSlash(folder);
  RebuildResult result;
  if (auto* sink = messages::messageSink()) sink->setBusy(true);
  feedback.progressOpen(static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto [outcome, why, changed, at] = rebuildEntry(feedback, list[i], dataFolder, flavour);
    if (outcome != EntryOutcome::Rebuilt) {
      result.notRebuilt << list[i].className;
      if (!why.isEmpty()) result.why.insert(list[i].className, why);
    }
    if (outcome == EntryOutcome::Rebuilt || outcome == EntryOutcome::Failed || changed)
      result.taken << list[i].className;
    if (outcome == EntryOutcome::Aborted || outcome == EntryOutcome::Stopped) {
      result.aborted = outcome == EntryOutcome::Aborted;
      result.stopped = outcome == EntryOutcome::Stopped;
      if (result.stopped) result.stoppedAt = at;
      for (std::size_t rest = i + 1; rest < list.size(); ++rest) {
        result.notRebuilt << list[rest].className;
        result.why.insert(list[rest].className, notReached(result));
      }
      break;
    }
    feedback.progressStep();
  }
  if (!result.aborted && !result.stopped) feedback.beep();
  feedback.progressClose();
  if (auto* sink = messages::messageSink()) sink->setBusy(false);
  return result;
}

StrayIndexFiles eraseStrayIndexFiles(const QString& folder, const std::vector<RebuildList>& lists) {
  const QString dataFolder = withSlash(folder);
  StrayIndexFiles left;
  QSet<QString> rebuilt;
  for (const auto& list : lists) {
    for (const auto& entry : list) {
      if (const auto* description = findTableDescription(entry.className)) {
        for (const QString& bag : bagNamesOf(*description)) rebuilt.insert(bag.toUpper());
        rebuilt.insert(QFileInfo(QString::fromLatin1(description->fileName)).completeBaseName().toUpper() +
                       QStringLiteral(".CDX"));
      }
    }
  }
  for (const QString& cdx : xbase::files::matching(dataFolder, QStringLiteral("*.cdx"))) {
    if (rebuilt.contains(cdx.toUpper())) continue;
    switch (eraseUnlessInUse(dataFolder, cdx)) {
      case StrayErase::Erased:
        break;
      case StrayErase::InUse:
        left.inUse << dataFolder + cdx;
        break;
      case StrayErase::Failed:
        left.notErased << dataFolder + cdx;
        break;
    }
  }
  return left;
}

std::optional<RebuildResult> rebuildArchiveIndexes(const QString& folder, MaintenanceFeedback& feedback,
                                                   const IndexRebuildSteps& steps) {
  auto* sink = messages::messageSink();
  if (!steps.answered && (!sink || !sink->askYesNo(texts::text(1354), texts::text(1279))))
    return std::nullopt;
  if (!stationCleared(steps.clearStation)) return std::nullopt;
  RebuildResult result;
  const auto work = [&] {
    callHook(steps.lookups.closeLookups);
    callHook(steps.lookups.closeSubjects);
    // Out of step from the first change on: the documents' pack renumbers
    // their records, which only the word index made anew follows.
    const QString words = wordIndexPath(folder);
    const auto& lists = rebuildLists();
    // Not marked, it is not safe to begin: nothing is changed. A mark
    // already there, whoever of the office left it, is this one.
    const auto marked = xbase::damage::mark(words);
    const bool markedBefore = marked.ok() && !marked.value();
    if (!marked.ok()) {
      result.stopped = true;
      result.stoppedAt = words;
      for (const RebuildList& list : lists) {
        for (const RebuildEntry& entry : list) {
          result.notRebuilt << entry.className;
          result.why.insert(entry.className, notReached(result));
        }
      }
      result.fullTextNotRebuilt = true;
      result.fullTextWhy = failureReason(marked.status());
      callHook(steps.lookups.openSubjects);
      callHook(steps.lookups.openLookups);
      return;
    }
    feedback.progressRunOpen(stepWeights(withSlash(folder), lists, static_cast<bool>(steps.rebuildFullText)));
    const StrayIndexFiles stray = eraseStrayIndexFiles(folder, lists);
    result.notErased = stray.notErased;
    result.strayInUse = stray.inUse;
    const auto run = [&](const RebuildList& list) {
      if (result.aborted || result.stopped) {
        for (const RebuildEntry& entry : list) {
          result.notRebuilt << entry.className;
          result.why.insert(entry.className, notReached(result));
        }
        return;
      }
      const RebuildResult part = CREAINDICICDX(feedback, list, folder);
      result.aborted = part.aborted;
      result.stopped = part.stopped;
      result.stoppedAt = part.stoppedAt;
      result.notRebuilt << part.notRebuilt;
      result.taken << part.taken;
      result.why.insert(part.why);
    };
    run(lists[0]);
    run(lists[1]);
    callHook(steps.lookups.openSubjects);
    run(lists[2]);
    if (steps.rebuildFullText) {
      if (result.aborted || result.stopped) {
        result.fullTextNotRebuilt = true;
        result.fullTextWhy = notReached(result);
      } else if (const xbase::Status made = steps.rebuildFullText(feedback); !made.ok()) {
        result.fullTextNotRebuilt = true;
        result.fullTextWhy = failureReason(made);
      }
    }
    feedback.progressRunClose();
    if (!result.aborted && !result.stopped) takeAwayCuredMarks(withSlash(folder), result);
    // The documents never packed: their word index is as it was.
    if (!markedBefore && !result.taken.contains(lists.back().back().className, Qt::CaseInsensitive))
      (void)xbase::damage::unmark(words);
    callHook(steps.lookups.openLookups);
  };
  if (steps.runWork)
    steps.runWork(work);
  else
    work();
  return result;
}

QString wordIndexLabel() {
  return texts::text(2001);
}

xbase::Status rebuildWordIndex(MaintenanceFeedback& feedback) {
  // Its progress shows from its start, before the table is had and its first records read.
  const QString label = wordIndexLabel();
  feedback.progressRecords(label, 0, 1);
  auto documents = TableClass::make<DOCUMENTI>(InitArgs{.shared = false});
  if (!documents->USED()) {
    const QString table =
        QString::fromLatin1(findTableDescription(rebuildLists().back().back().className)->fileName);
    return xbase::Status(documents->status().code(), tableLeftLine(table, documents->status()));
  }
  documents->buildProgress = [&](qint64 done, qint64 total) { feedback.progressRecords(label, done, total); };
  if (!documents->S_BUILD()) {
    // The step on the index's file that failed, where the engine knows it.
    if (documents->OFTSEARCH && documents->OFTSEARCH->FAILURE().step != xbase::FileStep::None) {
      return xbase::Status(xbase::StatusCode::IoError,
                           documents->indexErrorText() + QStringLiteral(" (") +
                               documents->OFTSEARCH->FAILUREREASON() + QLatin1Char(')'),
                           documents->OFTSEARCH->FAILURE());
    }
    const QString reason = documents->OFTSEARCH ? documents->OFTSEARCH->FAILUREREASON() : QString();
    return xbase::Status(
        xbase::StatusCode::IoError,
        reason.isEmpty() ? documents->indexErrorText()
                         : documents->indexErrorText() + QStringLiteral(" (") + reason + QLatin1Char(')'));
  }
  (void)xbase::damage::unmark(documents->indexFilePath());
  return {};
}

QString wordIndexPath(const QString& folder) {
  const QString dataFolder = withSlash(folder);
  const TableDescription* documents = findTableDescription(QStringLiteral("DOCUMENTI"));
  const QString name =
      QFileInfo(QString::fromLatin1(documents->fileName)).completeBaseName() + QStringLiteral(".IA");
  const QString found = xbase::files::findInFolder(dataFolder, name);
  return dataFolder + (found.isEmpty() ? name : found);
}

IndexFilesNotRebuilt indexFilesNotRebuilt(const RebuildResult& result, const QString& folder) {
  const QString dataFolder = withSlash(folder);
  const auto onDisc = [&](const QString& name) {
    const QString found = xbase::files::findInFolder(dataFolder, name);
    return dataFolder + (found.isEmpty() ? name : found);
  };
  IndexFilesNotRebuilt files;
  for (const QString& className : result.notRebuilt) {
    const TableDescription* description = findTableDescription(className);
    if (!description) continue;
    QStringList bags = bagNamesOf(*description);
    bags << QFileInfo(QString::fromLatin1(description->fileName)).completeBaseName() + QStringLiteral(".cdx");
    for (const QString& bag : bags) {
      const QString path = onDisc(bag);
      if (files.orders.contains(path, Qt::CaseInsensitive)) continue;
      files.orders << path;
      if (const QString why = result.why.value(className); !why.isEmpty()) files.why.insert(path, why);
    }
  }
  if (result.fullTextNotRebuilt) {
    files.words = wordIndexPath(dataFolder);
    if (!result.fullTextWhy.isEmpty()) files.why.insert(files.words, result.fullTextWhy);
  }
  files.stray = result.notErased;
  // The marks as the folder holds them now, from a listing made anew:
  // another station may have left one since the last.
  const QStringList left = everyFileLeft(files, result);
  const QStringList listing =
      left.isEmpty() ? QStringList() : xbase::files::listedAnew(QDir::cleanPath(dataFolder));
  for (const QString& path : left)
    if (xbase::damage::markedIn(listing, QFileInfo(path).fileName())) files.marked << path;
  return files;
}

QStringList indexFilesMissing(const QStringList& listing) {
  QStringList missing;
  for (const RebuildList& list : rebuildLists()) {
    for (const RebuildEntry& entry : list) {
      const TableDescription* description = findTableDescription(entry.className);
      if (!description ||
          xbase::files::nameInListing(listing, QString::fromLatin1(description->fileName)).isEmpty())
        continue;
      for (const QString& bag : bagNamesOf(*description))
        if (xbase::files::nameInListing(listing, bag).isEmpty() &&
            !missing.contains(bag, Qt::CaseInsensitive))
          missing << bag;
    }
  }
  return missing;
}

QString wordIndexMissing(const QStringList& listing) {
  const TableDescription* documents = findTableDescription(rebuildLists().back().back().className);
  const QString table = QString::fromLatin1(documents->fileName);
  const QString words = QFileInfo(table).completeBaseName() + QStringLiteral(".IA");
  if (xbase::files::nameInListing(listing, table).isEmpty() ||
      !xbase::files::nameInListing(listing, words).isEmpty())
    return {};
  return words;
}

QStringList indexFilesInListingOrder(const QString& folder) {
  QStringList names;
  // Unsorted: the entries in the order the folder gives them; the pattern
  // matches without regard to case.
  const QDir dir(folder, QStringLiteral("*.cdx"), QDir::Unsorted, QDir::Files | QDir::Hidden);
  for (const QFileInfo& entry : dir.entryInfoList()) names << entry.fileName();
  return names;
}

bool purgeDue(const QString& folder, const QDate& today) {
  static constexpr int kPurgeDays[] = {5, 10, 15, 25};
  if (std::find(std::begin(kPurgeDays), std::end(kPurgeDays), today.day()) == std::end(kPurgeDays))
    return false;
  const QStringList indexes = indexFilesInListingOrder(folder);
  if (indexes.size() <= 1) return false;
  return QFileInfo(QDir(folder).filePath(indexes.at(1))).lastModified().date() != today;
}

}  // namespace data

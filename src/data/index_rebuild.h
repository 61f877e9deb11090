#pragma once

// The index rebuild of an archive: every table of the three rebuild lists is
// taken exclusively through its table class's file, packed, and given anew
// every order of its class's INDEXLIST; then the documents table's full-text
// index is rebuilt. A table that cannot be had exclusively keeps its index
// file untouched: no index is erased while another user may be reading it.

#include "data/maintenance.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace data {

struct RebuildEntry {
  QString className;  // in any letter case ("DBGruppi")
  QString label;      // shown in the progress dialog
};
using RebuildList = std::vector<RebuildEntry>;

// The three lists of the rebuild command, in their order: the subjects first,
// the registers and user tables next, the documents last (after SOGGETTILK is
// open again, since the documents' full-text text names the subjects).
const std::vector<RebuildList>& rebuildLists();

struct RebuildResult {
  bool aborted = false;  // the user chose Abort: the remaining entries were left alone
  // A step that keeps the archive safe across a kill failed (a mark of
  // damage not written, a table's file replaced by its pack not emptied):
  // the rebuild changed nothing more, the remaining entries left alone.
  bool stopped = false;
  QString stoppedAt;                // the file whose safe step failed, when stopped
  QStringList notRebuilt;           // class names of the tables left as they were, or failed midway
  QHash<QString, QString> why;      // by class name: why it was left or failed (or never reached), where known
  QStringList notErased;            // paths of stray index files whose erase failed
  QStringList strayInUse;           // paths of stray index files kept: their table was in use
  bool fullTextNotRebuilt = false;  // the documents' word index was not made anew
  QString fullTextWhy;              // why, where known
  QStringList taken;                // class names of the tables held for their rebuild (packed, or begun)
  bool ok() const {
    return !aborted && !stopped && notRebuilt.isEmpty() && notErased.isEmpty() && !fullTextNotRebuilt;
  }
};

// The index files a rebuild left as they were, by their paths in `folder`
// as they stand on disc (as the rebuild makes them, when there is none):
// each table's order bags, the word index when it was not made anew, the
// stray files not erased; beside them, why each was left, where known, and
// those of them (the stray ones kept as in use among them) that stay marked
// out of step (damage_mark.h), for the next start to offer the rebuild: the
// folder listed anew for them when any file was left.
struct IndexFilesNotRebuilt {
  QStringList orders;
  QString words;  // empty when the word index was made anew
  QStringList stray;
  QHash<QString, QString> why;  // by path
  QStringList marked;
};
IndexFilesNotRebuilt indexFilesNotRebuilt(const RebuildResult& result, const QString& folder);

// The index files of the rebuild lists' tables that `listing` (a data
// folder's entries) lacks while it holds their table, each by the name its
// class gives it ("NOMI.CDX"): a rebuild or a data-file upgrade cut short
// left them so, and until a rebuild makes them their table cannot be
// sought.
QStringList indexFilesMissing(const QStringList& listing);
// The documents' word index by the name the documents' table gives it
// ("Document.IA") when `listing` holds that table and not its word index
// (a rebuild or an upgrade cut short left it so; until a rebuild makes it
// no word finds a document); empty otherwise.
QString wordIndexMissing(const QStringList& listing);

// CREAINDICICDX: rebuilds the tables of `list` whose files lie in `folder`.
// Per entry: the table is opened exclusively; its index bags are closed and
// erased, deleted records removed and every order created in the bag named
// by `folder` + the INDEXLIST file name. Once they are written, the damage
// marks of those bags go (damage_mark.h). A table that cannot be opened asks
// Abort/Retry/Ignore: Retry tries again, Ignore goes on with the next entry,
// Abort stops the run. A bag that cannot be marked is left as it was and
// stops the run, as does a pack whose replaced file could not be emptied
// (xbase::StatusCode::Unguarded). Each bag made anew takes the access of the
// file it replaces, or of its table's file when it had none
// (file_access.h). True only when every table was rebuilt.
RebuildResult CREAINDICICDX(MaintenanceFeedback& feedback, const RebuildList& list, const QString& folder);

// The shell window's two rebuild methods, which no command calls. Both run
// the loop above; SHELLWINDOW:CREAINDICICDX gives each order the descending
// flag its INDEXLIST row asks for, SHELLWINDOW:CREAINDICI puts each order in
// an index file of its own named after the order (the file of that name in
// `folder` is erased first, never one elsewhere). Their failure boxes have
// their own captions: "  ATTENZIONE !!!", "  WARNING !!!".
enum class RebuildFlavour { Command, ShellBags, ShellFilePerOrder };
RebuildResult rebuildIndexList(MaintenanceFeedback& feedback, const RebuildList& list, const QString& folder,
                               RebuildFlavour flavour);

// Erases the CDX files of `folder` that no table of `lists` rebuilds (a
// stray X.CDX, a bag of a table without orders), each only while its table
// is held exclusively or when it has no table at all. The paths of those
// whose erase failed, and of those kept because their table was in use.
struct StrayIndexFiles {
  QStringList notErased;
  QStringList inUse;
};
StrayIndexFiles eraseStrayIndexFiles(const QString& folder, const std::vector<RebuildList>& lists);

struct IndexRebuildSteps {
  // The question was answered already, by the command this rebuild follows
  // (the data-file upgrade, which asks the same): it is not asked again.
  bool answered = false;
  LookupHooks lookups;
  // After the question, on the caller's thread: false stops the rebuild
  // with nothing changed (nullopt).
  StationClearing clearStation;
  // The documents table's full-text index rebuilt from every record (S_BUILD
  // on a fresh documents table), its progress told to the feedback given,
  // answering why it was not made; empty: not rebuilt here.
  std::function<xbase::Status(MaintenanceFeedback&)> rebuildFullText;
  // Runs the rebuild's work once the question was answered Yes (the program
  // runs it on a thread of its own while its windows keep painting, every
  // call above and of the feedback made from that thread); empty: at once.
  std::function<void(const std::function<void()>& work)> runWork;
};

// The rebuild command (MAINWINDOW:CREA_INDICI) over the data folder `folder`:
// asks for the archive to itself, lets the station's windows go
// (clearStation), closes the lookups, runs the three lists,
// rebuilds the full-text index and opens the lookups again. Nothing when the
// question is not answered Yes (nullopt). From its first change of a table until
// the word index is made anew, the word index is marked out of step
// (damage_mark.h): a rebuild cut short anywhere between leaves it marked,
// for the next start to offer the rebuild. A rebuild that never reached the
// documents' pack takes its own mark away again; one that cannot make the
// mark changes nothing and is stopped, as is one whose list stopped
// (CREAINDICICDX): nothing more is changed, the word index not made. Abort in a list ends the rebuild:
// the tables it never reached and the word index are left, told so, and the lookups are opened again
// all the same. A rebuild not aborted takes
// away every mark of damage in the folder (damage_mark.h) but those beside
// the files it left as they were (a stray index kept because its table was
// in use among them): a stray index erased, or a mark beside no file, needs
// no rebuild at the next start.
std::optional<RebuildResult> rebuildArchiveIndexes(const QString& folder, MaintenanceFeedback& feedback,
                                                   const IndexRebuildSteps& steps);

// The rebuild command's last step: the documents table opened exclusively
// and its word index made anew from every record (S_BUILD), the records
// gone through told to `feedback` under the word index's label (none of
// one first, so that its progress shows from the start). A failure when the
// table could not be had or the index was not made whole, saying why: the
// table's file and why it could not be had, or the engine's error text with
// the system's reason ("Error No. [-6] - Write error. (No space left on
// device)") and, where known, the step on the index's file that failed
// (xbase::Status::failure, worded by data::failureReason). Once made, the
// index's mark of being out of step goes.
xbase::Status rebuildWordIndex(MaintenanceFeedback& feedback);
// The word index as the rebuild's box names it while it is made and
// written ("indice delle parole").
QString wordIndexLabel();

// The documents' word index in `folder` by its name on disc ("Document.IA"
// as the documents' table names it when there is none).
QString wordIndexPath(const QString& folder);

// The purge check (MAINWINDOW:ELIMINARECORDCANCELLATI) over the data folder:
// the deleted records are due to go when today is the 5th, 10th, 15th or
// 25th of the month, the folder holds more than one CDX file, and the second
// CDX file in the folder's own listing order was not last written today (so
// a rebuild that ran today is not offered again).
bool purgeDue(const QString& folder, const QDate& today);

// The CDX files of `folder` in the order the file system lists them.
QStringList indexFilesInListingOrder(const QString& folder);

}  // namespace data

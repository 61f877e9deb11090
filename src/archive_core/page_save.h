#pragma once

// A document's page rows (IMMAGINI) brought in line with the pages a form
// shows, all or nothing across a crash. A page is known by its row's file
// and name: a row that keeps both stays; one whose page changed its name,
// number or file is rewritten where it stands; the rows still missing are
// appended together and the rows no page names are deleted.
//
// A save of more than one write first leaves a journal beside the table
// (the table's name, the document's code, ".pgj"): the rows wanted and the
// page files to erase once they stand. Written whole under another name and
// renamed, it is the save's commit: from then on the save is finished by
// whoever finds the journal with nobody holding it (its first byte locked by
// the saver while it works): the next opener of the document's pages, or the
// next start of the program. No row is written before it stands and it goes
// only once every row and erasure stands, so a save cut short at any point
// leaves the document's old rows, or a journal that gives its new ones. A
// journal ends with its own check (its line count and digest); one that
// fails it is never applied.
// Other programs read the table as before; the journal is no name they look
// for.
//
// The rows are deleted first and appended last, so a reader meanwhile never
// meets a page twice. A save refused before its commit (a row lock or the
// append another station holds and the user not asking again, a damaged
// index known already) writes nothing; one refused after it (the append)
// takes back what it wrote, and the document keeps the rows it had.

#include "archive_core/notice.h"
#include "data/arrayservers.h"
#include "data/tableclass.h"
#include "platform/xbase/checkpoint.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace archive {

// A page row of a document as stored: its record and fields.
struct StoredPageRow {
  std::uint32_t record = 0;
  QString CODICE, NOMEFILE, NUMPAGINA, NOMEDOC;
};

// A page as a row gives it (the document's code aside), as written.
struct PageRow {
  QString NUMPAGINA, NOMEFILE, NOMEDOC;
};

// The writes that make `stored` the rows of `wanted`.
struct PageRowsPlan {
  std::vector<std::uint32_t> removed;                        // rows deleted
  std::vector<std::pair<std::uint32_t, PageRow>> rewritten;  // rows written in place
  std::vector<PageRow> appended;                             // rows appended, together
  // The record writes: each deletion and rewrite, and the appends as one.
  std::size_t writes() const { return removed.size() + rewritten.size() + (appended.empty() ? 0 : 1); }
};
// Writes `page` as `code`'s row into the current record of `rows` and commits it.
xbase::Status writePageRow(xbase::Table& rows, const QString& code, const PageRow& page);

PageRowsPlan planPageRows(const std::vector<StoredPageRow>& stored, const std::vector<PageRow>& wanted);

// The live page rows of `code`, in page order, read as one walk; else why
// they could not be read.
xbase::Result<std::vector<StoredPageRow>> pageRowsOf(data::IMMAGINI& rows, const QString& code);

// The highest page number among the live rows of `code`, read in record
// order: what an index that cannot be trusted may hide. Else why they could
// not be read.
xbase::Result<int> lastPageNumberOf(data::IMMAGINI& rows, const QString& code);

// Asked whether to try again when a table is in use; no function: never.
using RetryQuestion = std::function<bool(const QString& question)>;

// What a save of a document's page rows did.
struct PageRowsSaved {
  bool stood = false;     // the rows are the wanted ones
  bool unchanged = true;  // not stood: the document keeps the rows it had
  QString reason;         // why not, for the user: a read or write the file failed by its file and reason
  bool busy = false;      // another station held the rows and the user gave up: `reason` names the table
  std::vector<Notice> notices;  // told besides: a damaged journal of the document set aside
  // The rows the save was planned from, when it read them itself (see below).
  std::optional<std::vector<StoredPageRow>> readHere;
};

// Brings `code`'s rows, `stored` as last read, in line with `wanted`, and
// erases the page files of `imageFolder` that only rows taken out named.
// `journalMayStand`: an earlier save of the document may have left its
// journal (one is looked for); false when the rows were read since the
// document's pages were last opened (which finishes any) under its lock.
// A journal looked for that another holds is a reader finishing it: it is
// waited for (asked about with `retry`), one left is finished first, and
// the rows are then read here (`stored` is not used; `readHere`).
PageRowsSaved savePageRows(data::IMMAGINI& rows, const QString& code,
                           const std::vector<StoredPageRow>& stored, const std::vector<PageRow>& wanted,
                           const QString& imageFolder, const RetryQuestion& retry = {},
                           bool journalMayStand = true);

// Finishes a save of `code`'s rows that its saver left unfinished (a journal
// nobody holds). Nothing is asked. A journal that fails its check (its line
// count and digest) is applied not at all: it is renamed aside
// ("<journal>.bad") and told. One whose rows or files are refused (another
// station holds the table) stays for the next reader or start, and is told;
// a journal goes only once every row and file it names stands. One the
// share fails to give (its open, lock or read) stays too, told with its file
// and the system's reason: nothing is known of the pages it gives.
struct FinishedPageSave {
  bool noneLeft = false;  // no journal of the document stands
  bool unread = false;    // one stands that the share failed to give
  std::vector<Notice> notices;
};
FinishedPageSave finishPageSave(data::IMMAGINI& rows, const QString& code, const QString& imageFolder);
// The same for every journal beside the archive's page table that this
// process's last listing of its folder shows (the program's start lists
// it); the table is opened only when one is there. What is to be told.
// A journal that listing shows in the making ("<journal>.new"), left by a
// saver killed while writing it, goes unless its writer holds it now.
std::vector<Notice> finishPageSaves(const QString& imageFolder);
// The page files that a journal of `code` standing beside `rows` (a save
// under way or left unfinished) gives its pages: not to be erased. Empty
// when none stands; the journal's failure when the share fails to give it
// (nothing is known then of the files it needs: none is to be erased).
xbase::Result<QStringList> pageFilesOfUnfinishedSave(const data::IMMAGINI& rows, const QString& code);

// The pages a save of `code`'s rows under way or left unfinished beside the
// page table at `tablePath` gives, in page order; nullopt when none stands.
// A journal the share fails to give (its open or read) is its failure, the
// file and the system's reason: nothing is known of the pages it gives.
using UnfinishedSavePages = xbase::Result<std::optional<std::vector<PageRow>>>;
UnfinishedSavePages pagesOfUnfinishedSave(const QString& tablePath, const QString& code);
// The same beside the archive's page table, found without opening it.
UnfinishedSavePages pagesOfUnfinishedSaveInArchive(const QString& code);
// The same for every document with such a save, by its code as the journal
// names it; the folder is listed anew. The first journal the share fails to
// give is the failure.
xbase::Result<std::map<QString, std::vector<PageRow>>> pagesOfUnfinishedSaves(const QString& tablePath);
// The pages of a save of `code` that its saver (or a finisher) holds at work
// now; nullopt when no journal stands or nobody holds it.
std::optional<std::vector<PageRow>> pagesOfSaveAtWork(const QString& tablePath, const QString& code);

// Told each time a saver has made (or opened) its journal in the making,
// before it holds it: tests run another station's start at that moment.
// No hook is set in the program.
void setJournalMadeCheckpoint(xbase::WriteCheckpoint hook);

// The page rows of `code` as every reader is to see them: its rows as they
// stood before a save or as they stand after it, never part of each. A save
// left unfinished is finished first when nobody holds it; one under way (or
// one that cannot be finished) gives its new pages from its journal. Rows
// read while another station wrote the table are read again. Outside the
// document's lock, an index another station holds (a writer stalled
// midway) is waited for within a retried lock's seconds, told and
// painting; then a save found at work gives its pages, else `retry` is
// asked, and on No nothing is read (`given` false, told in `notices`). A
// read the file fails (a share's I/O error) is told with the file and the
// system's reason, not asked about.
struct PageRowsAsSeen {
  std::vector<StoredPageRow> rows;
  bool fromTable = true;        // false: the journal's, no record to them
  bool given = true;            // false: the table was held and the user gave up
  std::vector<Notice> notices;  // to tell: a save that could not be finished, a journal set aside
};
enum class PageReading {
  Kept,          // through a table kept open
  JustOpened,    // through a table opened for the read: its open's look at the file dates it
  DocumentHeld,  // under the document's record lock, which every saver of its pages takes first
};
PageRowsAsSeen readPageRows(data::IMMAGINI& rows, const QString& code, const QString& imageFolder,
                            PageReading reading = PageReading::Kept, const RetryQuestion& retry = {});

// What is told of a journal of `code`'s pages the share fails to give (its
// open, lock or read): the save left, the file and the system's reason.
Notice journalRefusal(const QString& code, const xbase::Status& status);

// What is told of a page table whose open failed (an I/O error, no access,
// the file missing or damaged): the file and the system's reason
// ("impossibile leggere …/Immagini.dbf: Input/output error").
Notice pageTableRefusal(const xbase::Status& status);

// The same through the archive's page table opened for the read (whose
// open waits for the index as the read does); a save at work gives its
// pages without opening it.
PageRowsAsSeen readPageRowsOfArchive(const QString& code, const QString& imageFolder,
                                     const RetryQuestion& retry = {});

}  // namespace archive

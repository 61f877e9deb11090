#pragma once

// The full-text index of one table: one entry per record, numbered like the
// record, holding the record's text and a deleted mark. The index lives in
// one SQLite file (FTS5 with the trigram tokenizer) that every workstation
// opens in place; SQLite's file locks serialise writers, and a call that
// cannot get the lock within a few seconds answers code::kCannotLock.
//
// Beside it the file keeps word lists (word_lists.h) that answer most
// searches exactly without reading a text; a file made before them is
// searched through the trigram index until a rebuild adds them.
//
// Every call answers a whole number as the engine's result codes say
// (result_code.h). A search answers every non-deleted entry whose text holds
// all the searched words (folded as words.h says); it may answer more, never
// fewer, so callers check each candidate against the record itself.
//
// One object is one connection; it is not shared between threads.

#include "platform/fulltext/sqlite_connection.h"
#include "platform/xbase/status.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace fulltext {

class Index {
 public:
  Index() = default;
  ~Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Makes a new, empty index to take the place of whatever file is at path
  // and keeps it open. It is written beside it (buildingFile(), erased first
  // when a rebuild cut short left it), the word index of its entries made
  // once, at the end; close() commits it and puts it in the old file's place
  // by a rename, so other openers find the old index or the complete new
  // one under the name, never an old file emptied, and a rebuild cut short
  // anywhere leaves the old file as it was. An opener that kept the old file
  // open sees it replaced (fileInPlace()). The new file takes the access of
  // the one it replaces (its table's when there is none), whoever makes it.
  int create(const QString& path);
  // Opens an existing index; a missing, damaged or foreign file answers
  // code::kCannotOpen (damageMet() or notAnIndex() tell the last two), a
  // file that another connection holds past the wait code::kCannotLock.
  // Read-only (an archive disc): nothing is ever written to the file, and
  // every change answers the engine's error.
  // With `pending`, the numbers of the notes of changes in progress are
  // read in the open's own transaction, as pendingEntries() reads them.
  int open(const QString& path, bool readOnly = false, std::vector<int>* pending = nullptr);
  // Ends a rebuild's transaction, closes the file and puts it in place (a
  // rebuild not whole is erased): code::kDone.
  int close();
  // The same, the file left open for the next open of it by this thread
  // (see SqliteConnection::closeKeepingFile): a look at the archive's index
  // made just before a window opens it.
  int closeLeavingFile();
  // A rebuild's writing at its close told as it goes, in thousandths of
  // it: the entries' word index and their word lists (the commit after
  // them is told by none).
  void setCloseProgress(std::function<void(int thousandths)> progress) {
    closeProgress_ = std::move(progress);
  }
  bool isOpen() const { return connection_.isOpen(); }
  // Why the last create, the close that put a rebuild in place, or the
  // last change that could not be written (a full disc, an I/O error; its
  // journal not made) since the last open failed, as the system tells it
  // ("No space left on device"); empty when it did not fail or no reason
  // is known.
  QString failureReason() const;
  // The same failure as the step on the index's files that failed, the
  // file (the index or its journal) and the error number of the failing
  // call (step None: none).
  const xbase::FileFailure& failure() const { return failure_; }
  // A change, a rebuild or a close counts done only once the share
  // confirmed its writes: the file synced after the transaction, and its
  // files' closes (the index's, its journal's) without error. A refusal
  // told that late, after SQLite wrote, fails the call (code::kWrite, with
  // failure()) and may have left the file without some of what SQLite
  // wrote: writesInDoubt() says so until the next change or open, for the
  // caller to mark the index for its rebuild.
  bool writesInDoubt() const { return writesInDoubt_; }

  // Damage. A file whose pages do not all read (a power cut in the middle
  // of a commit that did not wait for the disc) answers code::kRead where a
  // call meets the damage; damageMet() says whether a call since the last
  // open or create did. markDamaged() records it in the file's header, the
  // one page the damage must spare for the file to open at all, so that
  // every later opener knows without reading the file (markedDamaged()),
  // until a rebuild makes the file anew.
  bool damageMet() const { return connection_.damageSeen(); }
  bool markedDamaged() const { return markedDamaged_; }
  // Whether the last open read a database that is no index of this engine
  // (another program's, an empty one, one whose tables are not all there):
  // damaged as much, though not through SQLite's answers, and with no
  // header of an index to mark. Only a rebuild makes it an index.
  bool notAnIndex() const { return notAnIndex_; }
  static int markDamaged(const QString& path);
  // Whether the open file still stands under its name: false when another
  // program removed or replaced it (a rebuild that found it damaged), so
  // that a connection kept open must be opened anew. One look at the name.
  bool fileInPlace() const { return connection_.isOpen() && !connection_.fileMoved(); }

  // Stores the text as entry `number` (replacing any entry of that number,
  // deleted mark cleared) and answers the number. The number is the
  // record's, so two workstations appending at once never swap entries.
  int add(int number, const QString& text);
  // Stores the text as the entry after the highest one; answers its number.
  int addNext(const QString& text);
  int replace(int number, const QString& text);
  int markDeleted(int number);
  int undelete(int number);
  // 1 for an entry marked deleted, 0 for one that is not.
  int isDeleted(int number);

  // Changes in progress. A writer notes the record's number here, in a
  // transaction of its own, before the record changes; store() drops the
  // note in the transaction that changes the entry. A note whose writer is
  // gone names a record whose entry may not follow it.
  int markPending(int number);
  // Drops the note without touching the entry (a record that never came to be).
  int dropPending(int number);
  // The noted numbers, ascending; code::kDone or a failure.
  int pendingEntries(std::vector<int>& out);
  // Makes entry `number` hold the text with the deleted mark as given
  // (making it when missing) and drops its note, all in one transaction.
  int store(int number, const QString& text, bool deleted);
  // Whether entry `number` holds the text with the deleted mark as given
  // (what store() would leave): 1 or 0, or a failure.
  int holds(int number, const QString& text, bool deleted);

  // A change stored ahead of its record, in one transaction: the record's
  // number noted, its entry made to hold the text and mark the record is
  // about to get, and the notes in `settled` dropped (records whose change
  // reached their file since, their writer holding their locks or no
  // writer at work on them). A settled note goes only while its entry holds
  // what its writer stored ahead: another writer may have noted the record
  // since and stored a change of its own that never reached the record (it
  // died first), and that note stays for an opener. The note stays until a
  // later call drops it:
  // while it stands, a search reads the record before it answers it, and
  // an opener stores the entry anew from the record should its writer have
  // died before the record's bytes. `before` receives what putBack needs.
  struct Before {
    bool existed = false;  // the entry was there
    QString text;          // its text as stored (folded)
    bool deleted = false;
  };
  // A settled note: the record, and the text and mark stored ahead for it.
  struct Settled {
    int number = 0;
    QString text;
    bool deleted = false;
  };
  int storeAhead(int number, const QString& text, bool deleted, const std::vector<Settled>& settled,
                 Before& before);
  // The record's change did not happen, or not whole: its entry holds
  // again what it held. The note stays, for an opener to store the entry
  // from the record as its file holds it.
  int putBack(int number, const Before& before);
  // Drops the settled notes (as storeAhead does), in one transaction.
  int dropPending(const std::vector<Settled>& settled);

  // The word index's merging, made apart from the changes. Each change
  // adds a small segment to the trigram indexes; their segments are merged
  // by these steps alone, never inside a change, so that a change writes
  // about what it changed, however large the index or many the changes
  // before it (a merge inside a change could rewrite megabytes of the
  // index, read back first, while the user waits for a save). One step is
  // a transaction of its own that merges at most kMergeStepLeaves leaves of
  // each trigram index: 1 when it merged (more may be left), 0 when
  // nothing was left to merge, or a failure. A file another connection
  // holds is not waited for (code::kCannotLock at once): the next step
  // finds the work still there. The first step on a file made before these
  // steps turns the indexes' own merging off in it for every writer.
  // Should the steps stop for good, a trigram index merges a level that
  // reached many segments on its own, inside a change, as before.
  static constexpr int kMergeStepLeaves = 16;
  int mergeStep();

  // Starts a search for the words of target; code::kDone, or
  // code::kSetupOnEmptyIndex when the index holds no entry. The notes of
  // changes in progress are read in the same state of the file as the
  // hits (see notedAtTarget).
  int setTarget(const QString& target);
  // The numbers noted (as pendingEntries answers them) when the last
  // setTarget that answered code::kDone read its hits; false when it could
  // not read them.
  bool notedAtTarget(std::vector<int>& out) const;
  // The next candidate entry of the search, in ascending order; 0 at the end.
  int nextHit();
  // Whether the stored text of the entry nextHit answered last holds every
  // word of the search (not only their trigrams). For an entry in step with
  // its record that is the record's answer: no need to read the record.
  bool hitTextHoldsWords() const;

  // Number of entries, deleted ones included.
  int entryCount();

  // Whether source holds every word of target: 1 or 0.
  static int verify(const QString& source, const QString& target);
  static QString version();

 private:
  int closeAs(bool leaveFile);
  // The file a rebuild of the index at `path` writes before it takes its name.
  static QString buildingFile(const QString& path);
  // The rebuild's file, committed, takes the name of the index at `path`.
  int putInPlace(const QString& building, const QString& path);
  int makeSchema();
  int completeWordIndex();
  void tellClose(int thousandths) const;
  int runChange(const QByteArray& sql, int number, const QString* text = nullptr);
  // Runs a change of an entry's text (inside a transaction), the word lists following it.
  int changeText(const QByteArray& sql, int number, const QString& text);
  // setTarget's reads, inside its read transaction.
  int searchTarget(const QString& target);
  // The search through the word lists: 1 when they answered it, 0 when its
  // words give them nothing to look up, or a failure.
  int searchWordLists(const QStringList& words);
  // Runs a change of several statements as one: its own transaction, or a
  // savepoint inside a rebuild's. Without `waitForLock`, a file another
  // connection holds is not waited for.
  int runInTransaction(const std::function<int()>& change, bool waitForLock = true);
  // One trigram index's part of a merge step: 1 merged, 0 nothing to merge.
  int mergeLeaves(const char* table);
  // Keeps the failure behind a change's code::kWrite or code::kCannotOpen
  // `result` (the first of a change), and answers `result`.
  int noteWriteFailure(int result);
  // After a transaction that answered `result`: the file synced when it was
  // written, and the failures the share told late (a sync, a close) taken
  // as the change's, unless it failed already; answers the change's result.
  int settleWrites(int result);
  // The same for what a close of the connection told late.
  int settleClose(int result);
  // Inside a transaction: entry `number` made to hold the text and mark
  // (made when missing), the notes of `numbers` dropped.
  int storeEntry(int number, const QString& text, bool deleted);
  int dropNotes(const std::vector<int>& numbers);
  // Drops each settled note whose entry still holds what was stored ahead.
  int dropSettledNotes(const std::vector<Settled>& settled);
  // Sets or clears the deleted mark of an existing entry.
  int changeMark(const QByteArray& sql, int number, int codeWhenUnchanged);
  // 1 when the entry exists, 0 when not, or a failure.
  int entryExists(int number);
  std::vector<int> candidates_;
  std::vector<bool> textHolds_;  // per candidate: its stored text holds every word
  std::size_t nextCandidate_ = 0;
  std::vector<int> notedAtTarget_;
  bool notedKnown_ = false;
  // A rebuild's transaction is open.
  bool building_ = false;
  // The index a rebuild's file replaces at its close.
  QString replacing_;
  xbase::FileFailure failure_;
  // The rebuild's entries are not in the word index yet.
  bool wordIndexPending_ = false;
  // The file holds word lists (made by this format's rebuild).
  bool wordLists_ = false;
  // The last open found the damage mark in the header.
  bool markedDamaged_ = false;
  bool writesInDoubt_ = false;
  bool notAnIndex_ = false;
  std::function<void(int thousandths)> closeProgress_;
  SqliteConnection connection_;
};

}  // namespace fulltext

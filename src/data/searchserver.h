#pragma once

// SEARCHSERVER: a table that keeps a full-text index file in step with its
// records and answers word searches over it. A subclass supplies the text of
// a record through S_BLOCK (DOCUMENTI: its record text); the server hands it
// to the engine wrapper OFTSEARCH and keeps entry n equal to record n:
// append adds the entry of the new record's own number, change replaces its
// text, delete and recall only mark it, zap and pack rebuild the whole file.
//
// The index file is S_PATH + the table's file name without extension +
// ".IA". The server keeps it open from its first use until the table closes
// (or an index operation fails): SQLite keeps the pages it read from one
// statement to the next while no other writer changed the file (the file's
// change counter tells, read as each statement starts), and holds no lock
// between statements, so other stations' changes are seen as before. Before
// each use the file is looked up under its name once: a file another
// station replaced (a rebuild that found it damaged) is opened anew.
//
// The entry follows the data on every write of the record (append, commit,
// delete_, recall, REPLACE, and the write a move or unlock makes): before
// the bytes reach the table the record's number is noted in the index and
// its entry takes the text and deleted mark the record is about to get, in
// one transaction. After the bytes the change stands, and the note waits:
// it goes with the next change this server stores (or as the table
// closes), each under its record's lock, so that no other writer's note of
// the same number goes with it. While it stands, a search reads the
// record before answering it. A write that does not happen (or not whole)
// puts the entry back and leaves the note. The one write whose bytes are
// not the current record's (a blank append) is noted before and its entry
// stored after, the note going with it. delete_, recall
// and REPLACE therefore write the record at once. Opening the table
// repairs the entries of notes that a writer left behind when it died, or
// whose entry it could not store (each under its record lock, which a live
// writer holds); one that cannot be repaired makes fullTextInStep() false
// until S_BUILD. An index that another station holds past the wait stops
// the repair: its notes wait for the next opener.
//
// A record whose note cannot be written (a full disc, a damaged file, the
// index locked too long) is not written: the table operation fails with
// the index's error, naming its file (refusedByIndex() tells it apart,
// indexBusy() the index locked too long), and, where the index's files
// refused the write, with the file step that failed and the system's
// error (the status's failure()). Damage met by any use of the
// index is marked in the index file, so that every later opener, here or
// on another station, finds the full text out of step (fullTextInStep())
// until S_BUILD makes the file anew; so is an index file that is no index
// at all (unmarked: each opener finds it so). An index held by another
// station is neither: the use that met it fails, and the next may not.
// Without an index file the change stands. Once the note is written, the table operation's result is the
// table's: when the entry cannot follow, the change stands, the failure is
// kept in indexInStep()/indexErrorText() for the caller to report, and the
// note stays for the next opener to repair.
//
// One thread; the caller holds the record or append lock around changes.

#include "data/field_cipher.h"
#include "data/search_output.h"
#include "data/tableclass.h"
#include "platform/fulltext/zeftsearch.h"
#include "platform/xbase/value.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace data {

class SEARCHSERVER : public TableClass {
 public:
  using Block = std::function<QString(const xbase::Navigator&)>;

  explicit SEARCHSERVER(const TableDescription& description);
  ~SEARCHSERVER() override;

  xbase::Status open(const QString& name, xbase::OpenOptions options = {}) override;
  // Closes the table, then the index the server kept open. A refusal the
  // share told late of the index's last writes (its sync or its close) is
  // the close's failure, with the index's file and the system's error.
  //
  // That refusal is told as well, once, through the message sink: the
  // index's file, the reason and the cure (the index is marked for its
  // rebuild, which the next start offers). Most closes are a window's or a
  // destructor's, whose answer nobody reads.
  xbase::Status close() override;
  // The same close, its refusal left to the caller, who tells what it answers.
  xbase::Status closeUntold();

  QString S_VERSION() const { return QStringLiteral("Version 1.07"); }

  // Opens / closes the index file; LOPENED follows.
  bool S_OPEN();
  bool S_CLOSE();

  // Upkeep of the current record's entry.
  bool S_ADDKEY();
  bool S_REPLACEKEY();
  bool S_DELETEKEY();
  // Rebuilds the index from every record, deleted ones included, in record
  // order; S_PACK packs the table first.
  bool S_BUILD();
  bool S_PACK();
  // Moves to the phantom record past the end.
  xbase::Status S_GHOSTRECORD();

  // Word search: every record whose text holds every word of `text` (and,
  // with a date, whose DATADOC, or SCADENZA for mode "3", is that date),
  // within the controlling order's scope and the table's filter, not
  // hidden as deleted. Answers the record numbers when S_OUTPUTTYPE has
  // bit 2. A hit whose index entry is in step with its record (no writer
  // left it in doubt) is taken on the entry's own text and the order's keys,
  // without reading the record, when that is all the search asks (no date,
  // no filter or one whose records are known (filterHoldsOnly), no
  // CBFILTERTEXT, no temporary output). While the index is
  // out of step but not damaged (fullTextInStep()), the index is not asked:
  // every record is read, in record order in large blocks, and checked as
  // the index checks its entries, so the answer is the one the index gives
  // in step (searchReadEveryRecord()).
  std::vector<std::uint32_t> S_FIND(const QString& text, xbase::Date date = {}, const QString& mode = {});
  // For the next S_FIND only: the records the table's filter lets through
  // within the controlling order's scope (hidden ones left out) are exactly
  // `records`, as the caller knows them in the table's present state. A hit
  // outside them is then no answer without a read of its record. Never to be
  // given when the table may have changed since they were found.
  void filterHoldsOnly(std::vector<std::uint32_t> records) { filterHolds_ = std::move(records); }
  // Whether the next S_FIND tests the table's filter on each hit's record:
  // a filter is set and its records were not given (filterHoldsOnly).
  bool searchTestsFilterOnRecords() const { return tableFilter() && !filterHolds_; }
  bool S_VERIFYIT(const QString& target, const QString& recordText) const;
  static QString S_SINGLESPACES(QString text);
  // Whether the word index of the table at `tablePath`, kept in `folder`,
  // is settled: read alone, in the one transaction of an opening made as
  // the table's server makes it (whose opening then takes up the
  // connection), without the table, it holds no note of a change whose entry no opener
  // has stored anew and no mark of damage. A missing index is settled (it
  // is reported where it is used), and so is one that another station
  // holds past the wait; one that is damaged or no index is not.
  static bool wordIndexSettled(const QString& folder, const QString& tablePath);
  // Makes CBFILTERTEXT join the named fields (trailing blanks removed) by
  // "~" for the next search only, and returns it.
  Block S_FILTERBUILDCB(const QStringList& fieldNames);
  const std::vector<std::uint32_t>& S_SEARCHRECNOS() const { return searchRecordNumbers_; }

  // Temporary output of a search (S_OUTPUTTYPE bits 1, 4, 8). The custom
  // order "ZEFTS" in a new bag S_PATH + CTMPBAGFWD + CTMPBAGEXT receives the
  // hits under the controlling order's key (CTMPKEYEXPR; "recno()" without
  // one) and becomes the controlling order; with `reverse` "ZEFTSREV", the
  // same descending, in its own bag. The bags of the previous search go.
  // Bag names carry this process's number and a counter and are drawn again
  // while a file of the name exists; each bag is held (a lock on the file)
  // while it lives, so that no other program's sweep erases it.
  bool S_TMPINDEXCREATE(bool reverse);
  // Copies the table through its controlling order into the temporary table
  // tmpTablePath() (S_TMPDBFNAME, "$$$$" standing for this server's number,
  // in S_PATH unless it names a folder of its own).
  bool S_TMPDATABASE();
  QString tmpTablePath() const;
  // Closes the index and the table, erases this server's temporary bags and
  // table, and every "TMP*.CDX" of S_PATH that no program holds.
  void S_CLOSESERVER();

  // The field cipher: Crypt under CCRYPTKEY, its own inverse.
  QString S_ENCRYPT(const QString& text) const;
  QString S_DECRYPT(const QString& text) const { return S_ENCRYPT(text); }
  // Enciphers (or, run again, deciphers) the listed fields of every visible
  // record in record order. Field writes only: the full-text index keeps
  // the texts it had (the orders follow the records as always). False, with
  // the developer's error box, when a name is not a field of the table.
  bool S_ENCRYPTDECRYPT(const QStringList& fieldNames);

  // Table operations with the index upkeep.
  xbase::Status append() override { return append(false); }
  xbase::Status append(bool releaseOtherLocks);
  xbase::Status delete_() override;
  xbase::Status recall() override;
  xbase::Status commit() override;
  xbase::Status zap() override;
  xbase::Status pack();
  // Writes a field of the current record and the record's entry.
  xbase::Status REPLACE(const xbase::Value& value, QStringView fieldName);

  // Whether the index followed the last table operation or served the last
  // search; when not, the engine's error text ("Error No. [-10] - Unable to
  // open ZEFTS file.").
  bool indexInStep() const { return indexInStep_; }
  QString indexErrorText() const { return indexErrorText_; }
  // Whether that use failed because another station held the index file
  // past the wait ("Error No. [-20] - Unable to lock file."): nothing is
  // wrong with it, and the same use may succeed a moment later.
  bool indexBusy() const { return indexBusy_; }
  // False when the last open found entries that a writer left midway and
  // could not repair them, the index damaged, or marked out of step beside
  // it (damage_mark.h: an index rebuild cut short after the documents' pack
  // began; each search looks for that mark again): the index cannot answer
  // for its entries until S_BUILD (the index rebuild), so a search reads
  // every record instead, or, the index damaged, checks each hit on its
  // record. An index that another station held, or that is missing, is not
  // out of step.
  bool fullTextInStep() const { return fullTextInStep_ && !markedOutOfStep_; }
  // The same as the next search finds it: the mark looked for on the disc
  // now (one round trip), a look that search takes as its own.
  bool fullTextInStepNow();
  bool indexesInStep() const override { return TableClass::indexesInStep() && fullTextInStep(); }
  // Whether the index file is known to be damaged: met by this object's use
  // of it (SQLite's corrupt or not-a-database answers, or a database that
  // is no index), or marked so when the table was opened. Never from a
  // use that failed for another cause (indexBusy() among them).
  bool fullTextDamaged() const { return fullTextDamaged_; }
  // Whether `status` is a table operation's failure because the index
  // refused the record's note.
  bool refusedByIndex(const xbase::Status& status) const;
  // The index file as the server names it ("<folder>Document.IA").
  QString indexFilePath() const { return OFTSEARCH ? OFTSEARCH->FILENAME() : QString(); }
  // Whether the last S_FIND answered every document it should. It did not
  // when the index could not serve it (searchErrorText() is then the
  // engine's error text, as indexErrorText()), when a record it named
  // could not be read to check it ("Record 12: memo block 9 lies past the
  // end of ..."; such a document is answered all the same, never dropped;
  // one that no index named is not answered), or when a damaged index
  // served it (searchOutOfStep() without searchReadEveryRecord()): a hit
  // its record does not confirm is dropped, and a document whose entry
  // stands for another record is not found.
  bool searchComplete() const {
    return searchErrorText_.isEmpty() && (!searchOutOfStep_ || searchReadEveryRecord_);
  }
  QString searchErrorText() const { return searchErrorText_; }
  // Whether the index was out of step as the last S_FIND searched, and
  // whether that search read every record instead of asking it.
  bool searchOutOfStep() const { return searchOutOfStep_; }
  bool searchReadEveryRecord() const { return searchReadEveryRecord_; }

  // The engine wrapper; made when the table is opened.
  std::unique_ptr<ZEFTSEARCH> OFTSEARCH;
  Block S_BLOCK;
  Block CBFILTERTEXT;
  // Progress of S_BUILD: called with S_OWNER about 130 times at most.
  std::function<void(QObject*)> S_CALLBACKBLOCK;
  QObject* S_OWNER = nullptr;
  // Progress of S_BUILD in records' worth done of all: the pass over the
  // records, then the index's writing as it closes, worth a further pass
  // (see kWritingWorth); every few thousand records, in the writing's
  // steps, and once at the end.
  std::function<void(qint64 done, qint64 total)> buildProgress;
  QString S_TMPDBFNAME;
  QString S_PATH;
  bool LOPENED = false;
  int S_OUTPUTTYPE = 1;
  QString CTMPBAGFWD;
  QString CTMPBAGREV;
  QString CTMPBAGEXT = QStringLiteral(".CDX");
  QString CTMPKEYEXPR;
  // Key of the field cipher: a setting (fieldCipherKey()), "MARIGOLDS"
  // unless the program names another.
  QString CCRYPTKEY;

  // Output bits of S_OUTPUTTYPE.
  static constexpr int kOutputTemporaryOrders = 1;
  static constexpr int kOutputRecordNumbers = 2;
  static constexpr int kOutputTemporaryTable = 4;
  static constexpr int kOutputReverseOrder = 8;

  // Whether a step of the word index's merging waits for its moment (see mergeLater).
  bool mergeWaiting() const { return mergeTimer_ && mergeTimer_->isActive(); }

 protected:
  // INIT's own steps, once the table is open.
  void SERVEROPENED() override;

  // What the word search needs of the controlling order and the filter.
  // The scope bounds as text ("" for a bound that is not set).
  virtual std::pair<QString, QString> orderScopeText() const;
  // The current record's key in the controlling order, as text.
  virtual QString orderKeyText() const;
  // The table's filter; an empty condition when there is none.
  virtual xbase::Condition tableFilter() const { return filter(); }
  // Makes record-number order the controlling one (S_BUILD).
  virtual void useNaturalOrder() { (void)setOrder(0); }
  // The record text S_BUILD fills the index with: S_BLOCK, unless a subclass
  // has a cheaper way to the same text over every record. Asked once per
  // fill, before deleted records are shown.
  virtual Block fillBlock() { return S_BLOCK; }
  // The texts many hits are checked on: the fill's text and, where a
  // subclass gives it, the same less the record's memos, for a first check
  // that reads no memo where the words stand in the other fields.
  struct CheckTexts {
    Block whole;
    Block withoutMemos;
  };
  virtual CheckTexts checkTexts() { return {fillBlock(), {}}; }

 private:
  // The developer's error box (a warning without a message sink).
  static void errorBox(const QString& text);
  // Tells the index's last writes refused at the close (`refused`).
  void tellRefusedAtClose(const xbase::Status& refused) const;
  QString tmpBagPath(const QString& stem) const { return S_PATH + stem + CTMPBAGEXT; }
  QString drawTmpStem();
  void eraseTmpBag(const QString& stem);

  // Runs an index step on the open index (opened and kept when closed).
  bool withIndex(const std::function<bool()>& step);
  // The same once the caller has made the index ready, as indexReady() does.
  bool withReadyIndex(const std::function<bool()>& step);
  // The index open for use: S_OPEN's, or the one the server keeps open
  // (opened now when closed or replaced under its name). False when it
  // cannot be opened.
  bool indexReady();
  // Closes the index the server kept open (not S_OPEN's); false when the
  // share refused its writes at the close (marked, see noteWritesInDoubt).
  bool releaseIndex();
  bool indexKept_ = false;
  bool indexStepFailed(bool succeeded);
  // Keeps the outcome of an index use: indexInStep(), its error and indexBusy().
  void noteIndexUse(bool succeeded);
  // Marks the index file damaged when the failed use met damage.
  void noteDamage();
  // Marks it out of step beside it (damage_mark.h) when the failed use
  // left its writes in doubt.
  void noteWritesInDoubt();
  void repairPendingEntries();
  bool heldEntryInStep(int number);

  // Notes each record before its bytes are written and stores its entry after.
  class EntryFollower : public xbase::RecordListener {
   public:
    explicit EntryFollower(SEARCHSERVER& server) : server_(server) {}
    xbase::Status beforeRecordWrite(xbase::Table&, std::uint32_t recordNumber, QByteArrayView,
                                    QByteArrayView) override;
    xbase::Status afterRecordWrite(xbase::Table&, std::uint32_t recordNumber, QByteArrayView,
                                   QByteArrayView newRecord) override;
    void recordWriteAbandoned(xbase::Table&, std::uint32_t recordNumber) override;

   private:
    SEARCHSERVER& server_;
  };
  EntryFollower follower_{*this};
  // Notes `recordNumber` and stores its entry from the current record, with
  // the settled notes dropped, in one transaction; false when not done.
  bool storeAhead(std::uint32_t recordNumber, bool deleted);
  // The settled notes that may go now: `writing`'s (its record held for
  // the write under way; 0 for none) and those whose records this object
  // holds or could lock. The locks taken for it are added to `taken`, to
  // be given back once the notes went.
  std::vector<fulltext::Index::Settled> holdSettled(std::uint32_t writing, std::vector<std::uint32_t>& taken);
  // Drops the settled notes whose records no writer holds; false when
  // they could not be dropped.
  bool dropSettledNotes();
  // The word index's merging, made apart from the changes (see
  // fulltext::Index::mergeStep): after a change this object stored, its
  // steps follow at a quiet moment, one event each, until nothing is left
  // to merge, the file is held elsewhere (the next change starts them
  // again) or the index is no longer open here. Only on a thread with
  // events (the window's).
  // Changes that came one after another with no event between take one
  // step every kChangesPerStep, once the record is written (a long
  // import): the levels of the index's segments stay few, as the index's
  // own merging kept them.
  void mergeLater();
  void mergeAfterMany();
  void mergeStep();
  // The timer is made on the window's thread; this object may end on another.
  bool mergeTimerHere() const;
  struct MergeTimerEnd {
    void operator()(QTimer* timer) const;
  };
  std::unique_ptr<QTimer, MergeTimerEnd> mergeTimer_;
  int changesUnmerged_ = 0;
  // The write whose entry was stored ahead (its record, text and mark), and
  // what the entry held before.
  std::optional<std::pair<fulltext::Index::Settled, fulltext::Index::Before>> ahead_;
  // Records whose change reached the file after its entry was stored
  // ahead, with the entry stored: their notes wait to be dropped.
  std::vector<fulltext::Index::Settled> settled_;
  bool fullTextInStep_ = true;
  bool fullTextDamaged_ = false;
  // The mark beside the index (damage_mark.h) as the open knew it, and as
  // each search finds it on the disc at markPath_: a rebuild elsewhere may
  // leave it after the open, or take it away.
  bool markedOutOfStep_ = false;
  bool tellsRefusalAtClose_ = true;  // close() tells the index's late refusal
  QString markPath_;
  // One look at the disc for the mark (one round trip on a share).
  void lookForMark();
  bool markLookedFor_ = false;  // by fullTextInStepNow, for the next search
  std::optional<std::vector<std::uint32_t>> filterHolds_;  // by filterHoldsOnly, for the next search
  xbase::Status indexRefusal_;
  // Keeps the hits whose keys lie within the controlling order's scope.
  void keepWithinScope(std::vector<std::uint32_t>& hits, const QString& top, const QString& bottom);
  // The words S_VERIFYIT looks for in a record's text, and its look, folded
  // as the index folds its entries' texts when the wrapper folds case.
  bool folded() const;
  QStringList searchedWords(const QString& target) const;
  bool holdsWords(const QString& recordText, const QStringList& words) const;
  // The first field of the current record that cannot be read, as a status.
  xbase::Status recordReadStatus() const;

  std::vector<std::uint32_t> searchRecordNumbers_;
  std::vector<std::unique_ptr<TmpBagHold>> heldBags_;
  QString tmpTableMade_;
  mutable QString tmpNumber_;
  bool indexInStep_ = true;
  bool indexBusy_ = false;
  // The file step behind a use that the index could not write (a full
  // disc, an I/O error), for the refusal of the record's write to carry.
  xbase::FileFailure indexFailure_;
  bool searchOutOfStep_ = false;
  bool searchReadEveryRecord_ = false;
  QString indexErrorText_;
  QString searchErrorText_;
};

}  // namespace data

#pragma once

// xbase::Table: one open DBF table (with its FPT memo file) as the program's
// table objects and work areas use it. Owns the file descriptors, the record
// position, the current record's bytes and the locks this object holds.
//
// Sharing. Every Table opens its own file descriptors, so two objects on one
// table conflict exactly like two workstations (OFD locks, see locks.h), and
// closing one never drops the other's locks. In shared mode nothing is cached
// across operations: each move reads the record anew, recCount() and every
// append read the header's count anew.
//
// Changes. fieldPut() changes the current record in memory (a memo too);
// commit(), any move, unlock and close write it. Every write of record bytes
// (append, commit of changed fields, delete/recall, pack, zap) passes through
// one internal point that calls the RecordListener, where index maintenance
// hooks in. A record's changed memos reach the FPT with its bytes, once every
// listener agreed to the write, and go again when the bytes cannot be
// written: a write refused or failed leaves the DBF and the FPT as they were.
// Only a write whose bytes may have reached the file in part (cut short, or
// failed in a way the system cannot tell) keeps the memos' new blocks, which
// those bytes may name: they are lost, never given to another record.
// Writers of a shared table take a record, append or file lock first; the
// table takes no lock of its own for a field change.
//
// One write at a time. From before a write's locks and its listeners' first
// notice to their last, and while the file lock is held, the thread counts as
// writing (locks::WriteScope): a lock wait begun then runs none of the
// program's events. A write of the same table begun inside one under way (a
// listener's move or commit, or one run during a wait), and its unlockAll or
// close, are refused (InvalidArgument) and do nothing.
//
// Threads: one Table is used by one thread at a time.
//
// Walks. An operation that visits many records in one call (a skip over
// hidden records, goTop and goBottom, locate; the data server's counts and
// seeks) is a walk: it reads the DBF in blocks of up to 64 KB instead of
// record by record, and its order keeps the index's read lock from step to
// step. A caller that visits many records over several calls (a screen of
// a grid, a verification of search hits) declares them one walk with a
// Table::Walk; the index lock is then still taken for each call. Nothing read ahead outlives the walk in
// shared mode: the next call reads anew. A read span (read_span.h) is one walk of each shared table read in
// it, to the span's end. A record is read anew, never taken from a block, when it is locked
// (lockRecord, lockFile) or re-read (skip(0)), and every write through the table drops the blocks. In
// exclusive mode nobody else writes, so blocks are kept until a write or close.
//
// Subclasses (the data server) may take over open, append, pack and
// unlockAll; those are virtual so that a caller holding a Table& gets the
// subclass's behaviour.
//
// Usage:
//   xbase::Table table;
//   if (auto status = table.open(u"Document", {.shared = true}); !status.ok()) ...
//   table.goTop();
//   while (!table.eof()) { auto title = table.fieldGet(u"OGGETTO"); table.skip(); }
//
//   if (table.append().ok()) {           // header lock, new blank record, record locked
//     table.fieldPut(u"CODICE", QStringLiteral("0000000042"));
//     table.commit();
//     table.unlockAll();
//   }

#include "platform/xbase/cdx_journal.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_stamp.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/navigator.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table_image.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace xbase {

class Table;

struct OpenOptions {
  // Shared opening; the default follows SET EXCLUSIVE of the runtime settings.
  bool shared = !settings().exclusive;
  bool readOnly = false;
  // On the first record once open; false leaves the table at end of file
  // for an opener that positions it itself (no read spent on a record it
  // would move from at once).
  bool positioned = true;
};

// Told about every write of record bytes. The CDX layer implements it to keep
// orders in step. Old bytes are empty for an appended record: blank and
// deleted, its fields to come with its next write, or with its fields
// (Table::appendingWithFields tells which).
class RecordListener {
 public:
  virtual ~RecordListener() = default;
  // Before the bytes reach the file; a failed status stops the write and is
  // returned to the caller of the table operation. Memos changed with the
  // write are written after it: `newRecord` names the memos' blocks as they
  // stood, the bytes afterRecordWrite hears of name the blocks written. Listeners hear of a write
  // nested: beforeRecordWrite in the reverse order of their addition,
  // afterRecordWrite in that order, so that the first listener's span from
  // one to the other holds only the record's own write.
  virtual Status beforeRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                   QByteArrayView newRecord) {
    return {};
  }
  // After the bytes have been written (and, for an append, counted).
  virtual Status afterRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                  QByteArrayView newRecord) {
    return {};
  }
  // After a successful beforeRecordWrite, when the write did not happen or
  // failed midway (afterRecordWrite does not come).
  virtual void recordWriteAbandoned(Table& table, std::uint32_t recordNumber) {}
  // After zap() or pack(): records were removed or renumbered wholesale.
  virtual Status afterRecordsRenumbered(Table& table) { return {}; }

  // Appends of several records with their fields in one span (see
  // Table::startAppendBatch). A listener that takes them hears of the whole
  // run once before its bytes, once after them (or of its abandon); the
  // table appends one by one for a listener that does not.
  virtual bool takesAppendRuns() const { return false; }
  virtual Status beforeRecordsAppended(Table& table, std::uint32_t first,
                                       const std::vector<QByteArray>& records) {
    return {};
  }
  virtual Status afterRecordsAppended(Table& table, std::uint32_t first,
                                      const std::vector<QByteArray>& records) {
    return {};
  }
  virtual void recordsAppendAbandoned(Table& table, std::uint32_t first) {}
};

// An order that navigation follows instead of record-number order (a CDX
// tag with its scope). Answers record numbers; 0 means "none". Deleted-record
// hiding and the filter are applied by the table on top of it.
class RecordOrder {
 public:
  virtual ~RecordOrder() = default;
  virtual Result<std::uint32_t> first() = 0;
  virtual Result<std::uint32_t> last() = 0;
  // The neighbour of record `recordNumber`, whose current bytes are `record`.
  virtual Result<std::uint32_t> next(std::uint32_t recordNumber, QByteArrayView record) = 0;
  virtual Result<std::uint32_t> previous(std::uint32_t recordNumber, QByteArrayView record) = 0;
  // Whether `record`, just read for the record the order answered last,
  // belongs where the order found it. A record another process is changing
  // may not yet; navigation then passes over it, and next/previous from it
  // go on from where the order found it.
  virtual bool holds(std::uint32_t recordNumber, QByteArrayView record) { return true; }
  // Record `recordNumber`, which the order answered last, lies past the
  // table's end. True when the order calls it damage and goes on from it
  // (next/previous then need no record); false ends navigation there.
  virtual bool missing(std::uint32_t recordNumber) { return false; }
  // The records the order would answer after `recordNumber`, going on the
  // way it went to it, as far as it knows them without reading (at most
  // `most`); empty when it cannot tell. Only a hint for reading ahead.
  virtual void upcoming(std::uint32_t recordNumber, int most, std::vector<std::uint32_t>& out) {
    out.clear();
  }
  // A walk of the table (see Table::Walk) begins and ends; the order may
  // keep what it reads from one step to the next in between.
  virtual void walkStarted() {}
  virtual void walkEnded() {}
  // A long read of the table's records follows in a walk: what the order
  // keeps for the walk (its index's lock) is given up until its next step,
  // so that nobody waits for those bytes.
  virtual void pauseWalk() {}
};

class Table : public Navigator {
 public:
  Table();
  ~Table() override;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates an empty table: `path`'s DBF (version 0x03, or 0xF5 plus an FPT
  // when a field is a memo). Fails when a file of that name exists
  // (letter case aside) unless `overwrite`; without it a memo file at the
  // memo's name fails it too, and a table that cannot be made whole leaves
  // none of its files (files::makeNewFile). A missing extension becomes ".dbf"
  // and a relative name lies in settings().defaultFolder. Each file made
  // takes the access `accessOf` answers for its path, given through the
  // open file as it is made (file_access.h); none: as it was made.
  using AccessOfNewFile = std::function<std::optional<files::Access>(const QString& path)>;
  static Status create(const QString& path, const QList<FieldDef>& fields, bool overwrite = false,
                       const AccessOfNewFile& accessOf = {});

  // Opens a table. `name` may lack folder and extension (as above); the DBF
  // and FPT files are found without regard to letter case. On failure used()
  // is false and status() keeps the reason.
  virtual Status open(const QString& name, OpenOptions options = {});

  // A table's DBF opened with its open mode settled and nothing read yet:
  // what an opener holds for a table it reads at its first use. While it is
  // held nobody opens the table exclusively (nor at all, when it was
  // reserved exclusive), exactly as while the table is open.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&&) noexcept = default;
    // The lock held goes before its file closes.
    Reservation& operator=(Reservation&& other) noexcept {
      if (this != &other) {
        openMode_ = locks::HeldLock();
        file_ = std::move(other.file_);
        openMode_ = std::move(other.openMode_);
        index_ = std::move(other.index_);
        noIndex_ = other.noIndex_;
        path_ = std::move(other.path_);
        options_ = other.options_;
      }
      return *this;
    }
    const QString& path() const { return path_; }
    bool held() const { return file_.isOpen(); }
    const OpenOptions& options() const { return options_; }
    // The table read whole without opening it (see TableImage).
    Result<TableImage> readImage() const { return TableImage::read(file_); }
    // As Table's: one look at the file, and the last look's, at no cost.
    std::optional<FileStamp> settledFileStamp() const;
    std::optional<FileStamp> lastSettledFileStamp() const { return file_.lastSettledLook(); }
    // The journal and the roots of the table's structural index (see
    // cdx::firstLook). The index file stays open for the table's open,
    // which takes it (takeIndex) instead of looking for it again. NotFound
    // when the table has no index.
    Result<cdx::FirstLook> structuralLook();
    // The structural index's file as structuralLook() left it; closed
    // when nothing looked for it.
    FileHandle takeIndex() { return std::move(index_); }
    // That the table has no structural index, as a listing made while the
    // reservation was held shows: nobody makes or erases the index of a
    // table another holds, so neither the journal's look nor the table's
    // opening looks for one.
    void noteNoIndex() { noIndex_ = true; }
    bool noIndex() const { return noIndex_; }

   private:
    friend class Table;
    QString path_;
    OpenOptions options_;
    FileHandle file_;
    locks::HeldLock openMode_;  // released before the file closes
    FileHandle index_;
    bool noIndex_ = false;
  };
  // Finds and opens `name`'s DBF (as open() does) and settles its open mode.
  static Result<Reservation> reserve(const QString& name, OpenOptions options = {});
  // Opens a reserved table with the options it was reserved with; on failure
  // the reservation is given up and used() is false.
  virtual Status openReserved(Reservation reservation);
  // Writes pending changes, releases this object's locks, closes the files.
  // A failure a close told (a share that caches writes) is a failed write
  // of that file: what was written through the table may not all be there.
  Status close();
  // Waits until what was written through the table (its data and memo
  // files, and a DataServer's index files) is on the disc, a change still
  // pending left as it is (commit first): what a share that caches writes
  // could not store is told here, by the file.
  virtual Status syncToDisc();
  bool used() const;
  // The status of the last open (the server's error status).
  const Status& status() const { return openStatus_; }
  QString path() const;      // the DBF as found on disk
  QString memoPath() const;  // the FPT, empty when the table has none
  bool shared() const;
  bool readOnly() const;

  // --- Navigator ---
  using Navigator::fieldGet;
  using Navigator::fieldPut;
  int fieldCount() const override;
  FieldDef fieldDef(int position) const override;
  int fieldPos(QAnyStringView name) const override;
  Result<Value> fieldGet(int position) const override;
  Status fieldPut(int position, const Value& value) override;
  Status goTop() override;
  Status goBottom() override;
  Status goTo(std::uint32_t recordNumber) override;
  Status skip(std::int64_t count = 1) override;
  bool eof() const override;
  bool bof() const override;
  std::uint32_t recNo() const override;
  Result<std::uint32_t> recCount() const override;
  // The count as the file's header has it now, even while the open or a
  // walk would answer the count it read before.
  Result<std::uint32_t> recCountOnFile() const;
  // The header's count and the records the file holds whole, when the count
  // lies past them and was judged damage (not another station's append
  // seen half way): the table then reads the whole records alone, takes no
  // new one, and its index files are out of step until the rebuild, whose
  // pack writes the count anew.
  std::optional<dbf::CountOnFile> countPastEnd() const;
  Result<bool> locate(const Condition& condition) override;
  // Append protocol: append lock, count re-read, blank record and 0x1A
  // written, count written, append lock released; the new record is current
  // and, in shared mode, record-locked. Other record locks stay unless
  // `releaseOtherLocks`. The record is stored marked deleted until its first
  // write (commit, move, unlock, close), which stores it live unless
  // delete_() was called: a writer that dies in between leaves no blank
  // document behind, only a deleted record.
  Status append() override { return append(false); }
  virtual Status append(bool releaseOtherLocks);
  // A new record that reaches the file only with its first write (commit,
  // move, unlock, close), its fields and keys in one index lock span: the
  // append protocol above, the record stored live with its fields, its
  // keys put in at once. Until then it is this object's alone: nobody else
  // sees it, recNo() answers the number it would take by the count read
  // last (the write may give it another, which recNo() then answers),
  // isRecordLocked() holds it locked, and dropChanges() forgets it (the
  // table stands at EOF). A lock or file error of the append comes from
  // that write, and the record stays pending for another try.
  virtual Status appendOnCommit(bool releaseOtherLocks = false);
  // Whether the current record is one of appendOnCommit() not written yet.
  bool appendWaiting() const;
  // Several new records in one append span: after startAppendBatch(), the
  // commit of a record begun with appendOnCommit() keeps its bytes and its
  // memo texts here and leaves the table at EOF; writeAppendBatch()
  // then appends them all under one append lock, in record order, their
  // record locks taken as one range, their bytes and the count in two
  // writes, their keys in one index lock span (each noted in the index's
  // journal before the bytes, so a writer that dies midway leaves them to
  // be keyed by the next opener). The records stay locked as an append
  // leaves its record, the last one current. On a failure nothing of the
  // run is counted, and the table stands at EOF; dropAppendBatch() forgets
  // a run not written.
  void startAppendBatch();
  Status writeAppendBatch();
  void dropAppendBatch();
  // The records a batch holds, not written yet.
  int appendBatchSize() const;
  // During the listeners' calls for an appended record: whether it came
  // with its fields (appendOnCommit) rather than blank and deleted.
  bool appendingWithFields() const;
  Status delete_() override;
  Status recall() override;
  bool deleted() const override;
  Status commit() override;
  // Forgets the current record's changes not yet written (after a write the
  // file refused): it stands as last read or written, so no later move,
  // unlock or close writes what the caller has given up.
  void dropChanges();
  // Needs exclusive use or the file lock.
  Status zap() override;
  // Removes deleted records (memo blocks are not compacted). Needs exclusive
  // use or the file lock. The records are read once, in large blocks, and a
  // table without a deleted record is left as it was on the file. Held
  // exclusively, the table is packed into a new file that takes its name
  // once whole: a pack cut short at any moment leaves the table as it was
  // or packed. The new file takes the old one's access (file_access.h);
  // the old one is emptied after the rename, and when it cannot be the
  // pack, done, answers StatusCode::Unguarded. Under the file lock (others
  // have the file open) the records that move go back in place, in large
  // blocks.
  virtual Status pack();
  // The same, each record kept handed to `kept` with its number after the
  // pack, in rising order, as the one pass over the records meets it.
  using KeptRecord = std::function<Status(QByteArrayView record, std::uint32_t number)>;
  Status pack(const KeptRecord& kept);

  // Appends every record of another table, field by field name: fields the
  // source lacks stay empty, fields only the source has are left behind.
  // Source records hidden by SET DELETED are not copied; the others keep
  // their deleted flag.
  Status appendFrom(const QString& sourceName);
  Status appendFrom(Table& source);

  // Marks a span of calls as one walk (see above); walks nest. With
  // `holdIndex` the order also keeps the index read-locked between the
  // calls: only for spans in which nothing writes through another object
  // on the same index (that object's write would wait for this walk).
  class Walk {
   public:
    explicit Walk(Table& table, bool holdIndex = false);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    Table& table_;
    bool started_;
    bool holdIndex_;
  };
  // A walk that goes to records in rising numbers, whatever order
  // navigation follows (the hits of a word search checked on their
  // records): the DBF is read in record order in blocks that grow to 64 KB,
  // as a walk in record order reads it, a record far from the last one read
  // on its own. The order is not asked which records come next.
  class RecordOrderWalk {
   public:
    explicit RecordOrderWalk(Table& table);
    ~RecordOrderWalk();
    RecordOrderWalk(const RecordOrderWalk&) = delete;
    RecordOrderWalk& operator=(const RecordOrderWalk&) = delete;

   private:
    Table& table_;
    Walk walk_;
  };

  // Goes to record `recordNumber` that an order has just answered, reading
  // that record alone: no count is read first (a record past the end, after
  // another user's pack, is end of file) and nothing is read ahead, but in
  // a declared walk, where its neighbours in the order may come in the same
  // read.
  Status goToAnswered(std::uint32_t recordNumber);

  // --- locks (no-ops that succeed on an exclusive table) ---
  // Locks a record (0: the current one), keeping this object's other locks
  // unless `releaseOthers`. The current record is read anew once locked.
  Status lockRecord(std::uint32_t recordNumber = 0, bool releaseOthers = false);
  Status lockFile();
  Status unlock(std::uint32_t recordNumber);
  // Writes pending changes and releases every record and file lock.
  virtual Status unlockAll();
  bool isRecordLocked(std::uint32_t recordNumber) const;
  bool isFileLocked() const;
  // For a listener's bookkeeping of another record while a write is under
  // way: the record's lock tried once, nothing written, the current record
  // left as it is. True when this object holds it now; `taken` says
  // whether it was taken here, to be given back by releaseQuietly.
  bool holdQuietly(std::uint32_t recordNumber, bool& taken);
  void releaseQuietly(std::uint32_t recordNumber);

  // --- hooks for orders, filters and index maintenance ---
  // Navigation follows `order` (not owned) until set back to nullptr.
  void setOrder(RecordOrder* order);
  RecordOrder* order() const;
  // Records for which the filter is false are skipped by navigation.
  void setFilter(Condition filter);
  // The filter set, or a condition that matches everything.
  const Condition& filter() const;
  void addRecordListener(RecordListener* listener);
  void removeRecordListener(RecordListener* listener);

  // Whether the table stands where goTop() last settled, with no move,
  // write, or change of the order, scopes or filters since: on the first
  // row, which a grid then knows without walking back to the top.
  bool atTop() const;
  // What navigation follows answers other records now (a scope, a record
  // filter, a key test, keys changed): the first row is no longer known.
  void navigationChanged();

  // The current record as stored (flag byte first); empty at end of file.
  QByteArrayView recordBytes() const;
  int recordLength() const;
  // Reads `count` stored records from record `first` on (flag byte first,
  // pending changes not included) without moving; for bulk work such as
  // building an order.
  Status readRecords(std::uint32_t first, std::uint32_t count, char* out) const;
  // The same in one read that may end short (the file ends sooner):
  // answers how many whole records it read. Asks nothing else of the file.
  Result<std::uint32_t> readRecordsUpTo(std::uint32_t first, std::uint32_t count, char* out) const;
  // The same records mapped into memory, for reading many without copying;
  // empty when they cannot be mapped (read them instead).
  MappedView mapRecords(std::uint32_t first, std::uint32_t count) const;
  // The table read whole from its file (see TableImage): changes this
  // object has not written yet are not in it.
  Result<TableImage> readImage() const;
  // Decodes field `position` from bytes laid out like this table's records.
  Result<Value> fieldFromRecord(QByteArrayView record, int position) const;
  // Where field `position` starts in a record (the flag byte is 0); 0 when
  // there is no such field.
  int fieldOffset(int position) const;

  // The data file's stamp (see file_stamp.h) from one look at the open
  // file, one round trip on a share: what tells a window whether anybody,
  // here or on another station, wrote the table since it read its rows.
  // nullopt when it cannot be taken or is too recent to tell.
  std::optional<FileStamp> settledFileStamp() const;
  // The same look's stamp, settled or not: equal to an earlier one, the
  // file's times and size did not move between them.
  std::optional<FileStamp> fileStamp() const;
  // The same of its memo file; nullopt when the table has none.
  std::optional<FileStamp> memoFileStamp() const;
  // The stamp of the last look this object made at its data file anyway
  // (its open, a count), at no cost; nullopt when none was settled.
  std::optional<FileStamp> lastSettledFileStamp() const;
  // Changes of the current record not written yet: fields put, an append
  // waiting for its commit, a batch of appends.
  bool changesPending() const;

  // The calls this object made on its DBF and FPT since it opened them.
  IoCounts ioCounts() const;
  // How many deleted records navigation has stepped over as hidden since the
  // table opened: a grid that numbers its rows by the index's keys learns
  // from a change that deleted records lie among them.
  std::uint64_t deletedPassed() const;

 protected:
  // Closes a table just opened that its owner cannot use, keeping `why` as
  // the open's status (used() false, status() why); answers `why`.
  Status refuseOpen(Status why);
  // The open without the move to the first record: a subclass opens what
  // belongs to the table (its orders), then moves, then calls openEnded().
  // Until then moves take the count the open read with the file's size.
  Status openFile(const QString& name, OpenOptions options);
  Status openFile(Reservation reservation);
  void openEnded();

 private:
  Status setDeletionFlag(char flag);
  Status packInPlace(std::uint32_t count, const KeptRecord& keptRecord, locks::HeldLock& appendLock);
  Status packIntoNewFile(std::uint32_t count, const KeptRecord& keptRecord, locks::HeldLock& appendLock);
  Status packed(std::uint32_t kept, locks::HeldLock& appendLock);
  struct State;
  std::unique_ptr<State> state_;
  Status openStatus_;
};

}  // namespace xbase

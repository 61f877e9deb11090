#pragma once

// A CDX compound index file (an order bag): the file header, the tag list
// and the tags, with a page cache and the index lock.
//
// Layout: the file header (a tag header with key length 10) at offset 0;
// its root is the tag list, whose entries are tag names (upper case,
// NUL-filled to 10 bytes) with the tag header's file offset as record
// number. Each tag has a 1024-byte header (key and FOR expressions in its
// pool) and its own tree of 512-byte pages. Order numbers follow the tag
// header offsets, i.e. creation order: new tag headers always go to the end
// of the file, never into freed pages.
//
// Locking (our scheme, shared by every program of the system): an OFD lock
// on the one byte kIndexLockOffset of the CDX file, shared for reading and
// exclusive for writing, always waited for (it is held for one operation
// only; inside a retried lock, before its write began, no longer than the
// retried lock's seconds: see lock_wait_cap.h). Every exclusive unlock that
// changed something writes the changed pages and then bumps the change
// counter at offset 8 of the file header
// (so does every write of the journal below, which comes before a change's
// pages: a writer that dies between them has moved the counter already);
// each lock compares the counter with the one seen last and, when it moved,
// drops the page cache and re-reads the tag headers. A bag used by an
// exclusively opened table skips the lock and the counter check and writes
// its pages on sync() and when it is closed.
//
// Records in doubt. A record's keys change after its bytes reach the table,
// so a writer that dies in between leaves orders that disagree with the
// record. Before the record is written its number goes into a small journal
// in the file header's reserved bytes (kJournalOffset: bytes that FoxPro,
// Harbour and the usual readers leave unused and never read), under the
// exclusive index lock; the key change removes it again, in the same write
// of the header that publishes the changed pages. A bag used exclusively
// writes its pages only at sync(), so it marks itself as a whole ("in doubt
// until synced") at its first change instead, and a shared change with no
// record noted (a tag built or removed, a key of a custom order) marks the
// bag as a whole before its first page, until its header: no page of a
// shared bag is written while its journal is empty, which lets a read
// without the lock take a page it lacks from the file (see
// beginCachedRead). The next opener finds the
// numbers of writers that died midway (the record lock tells a dead writer
// from a live one) and repairs their keys, or learns that the bag as a
// whole is out of step. An empty journal leaves the bytes zero, as every
// other writer has them.
//
// Pages kept past the close. A bag that closes with every change written
// leaves its pages (and its tag headers) to the next bag of the same file
// that this process opens: they serve it when the file (device and inode)
// still has the change counter they were read at, and are dropped
// otherwise. A small bag that its open read whole keeps none (see
// identityKnown_). A new file's counter starts from a random number, so that a
// file made again in place (a rebuild, a pack) cannot meet the counter its
// former self had. What closed files keep is bounded by
// RuntimeSettings::closedIndexCacheBytes, the files closed longest ago
// going first.
//
// Not thread-safe: one Bag is used by one thread at a time. Cursors into the
// cache (see Tag) stay valid while generation() is unchanged.

#include "platform/xbase/cdx_journal.h"
#include "platform/xbase/cdx_kept_pages.h"
#include "platform/xbase/cdx_page_cache.h"
#include "platform/xbase/cdx_tag.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/io_counts.h"

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <sys/uio.h>

namespace xbase::cdx {

inline constexpr std::uint64_t kIndexLockOffset = 0x7FFFFFFE;

// The request for the index lock's byte: F_RDLCK, F_WRLCK or F_UNLCK.
inline struct flock indexLockRequest(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kIndexLockOffset);
  lock.l_len = 1;
  return lock;
}

inline constexpr int kTagNameLength = 10;

class Bag {
 public:
  // Tells the key type of a tag from its key expression.
  using KeyTypeOf = std::function<KeyType(const std::string& keyExpression)>;

  ~Bag();
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;

  // Writes a new bag without tags, replacing a file of that name; given
  // `access`, the new file takes it before its first byte is written.
  static Status create(const std::string& path, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out,
                       const std::optional<files::Access>& access = std::nullopt);
  // Opens a bag: its tags, and in the same lock span every tag's root page,
  // which each read of the tag starts from (they stay in the cache). A root
  // that cannot be read does not fail the open: rootsRead() tells it.
  static Status open(const std::string& path, bool readOnly, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out);
  // The same on the bag's file opened before (see openFile), which the bag
  // takes over; read-only when the file is.
  static Status open(FileHandle file, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out);
  // A bag's file as open() opens it: read-write unless `readOnly`, and
  // read-only where writing it is refused.
  static Result<FileHandle> openFile(const QString& path, bool readOnly);
  const Status& rootsRead() const { return rootsRead_; }

  const std::string& path() const { return path_; }
  // Forgets the pages that closed bags kept (each later open reads its own).
  static void dropKeptPages();
  // The same for the bag file at `path` alone.
  static void dropKeptPages(const std::string& path);
  // The memory the pages of closed bags hold now.
  static std::size_t keptPageBytes();
  // The calls made on the bag's file since it was opened.
  IoCounts ioCounts() const { return io::counts(fd_); }
  bool readOnly() const { return readOnly_; }
  // The memory its pages hold now (see RuntimeSettings::indexCacheBytes).
  std::size_t cacheBytes() const { return cache_.bytes() + readAhead_.bytes(); }
  // No locks and no counter checks: the table is open exclusively. Changed
  // pages are then kept until sync() or the bag's end. Ending exclusive use
  // writes them, and answers whether they went out.
  [[nodiscard]] Status setExclusiveUse(bool exclusive) {
    Status written = exclusiveUse_ && !exclusive ? flush() : Status();
    if (exclusive && keptForSpan_) giveKeptBack();  // the lock a span kept from the open
    exclusiveUse_ = exclusive;
    return written;
  }
  // Writes the pages changed so far. An owner syncs before it lets the bag
  // go, so that a failed write is told: the end of the bag writes what is
  // still changed but cannot tell. Only exclusive use keeps changed pages
  // unwritten, and its first change marks the bag in doubt on disk, so a
  // write that fails there leaves the mark for the next opener to repair.
  Status sync();
  // sync(), then waits until the file's bytes are on the disc; a share that
  // caches writes tells here what it could not store.
  Status syncToDisc();
  // Writes what is changed and closes the file, telling what the close
  // told of a file this bag wrote to (FileHandle::close). The bag is then
  // closed whatever the answer; only its end is left.
  Status close();

  // Tags in order-number sequence: order n is tag(n), 1 <= n <= tagCount().
  int tagCount() const { return static_cast<int>(tags_.size()); }
  Tag* tag(int orderNumber) const;
  // Order number of a tag name (letter case aside), 0 when there is none.
  int orderOf(std::string_view name) const;

  // The index lock. Reading a tag needs one of them, writing the exclusive one.
  Status lockShared();
  void unlockShared();
  Status lockExclusive();
  // Writes changed pages, bumps the change counter, releases the lock.
  Status unlockExclusive();
  std::uint64_t generation() const { return generation_; }
  // The change counter as the last lock (or the read that vouched for the
  // cache) found it: it moves with every change a writer finished.
  std::uint32_t changeCounter() const { return changeCounter_; }
  // Moves whenever a page leaves the cache (or the cache is replaced): a
  // node pointer taken while it stood still is valid while it does.
  std::uint64_t pagesGone() const { return pagesGone_; }
  // Keeps the shared lock from one read to the next for a walk through an
  // order, so that the walk pays one lock and one counter check rather than
  // one per step. Writers elsewhere wait until the hold is released; a
  // write through this bag releases it first (and the holder takes it again
  // at its next read).
  Status holdShared();
  void releaseHold();
  bool holding() const { return holding_; }
  // A read from the page cache without the lock. The cache is the bag as
  // some writer left it, whole; the read holds when the change counter (one
  // read of the file header, once the read is done) shows that no writer
  // finished a change since the cache was filled: a writer still at work has
  // published nothing yet. A page the cache lacks is read from the file all
  // the same when the journal was empty at the last look: every writer
  // writes its pages only while the journal on the file shows its change at
  // work (its records noted, or the whole bag marked), so the same look at
  // the header, finding the counter unmoved and the journal empty, tells
  // that no page changed since the cache was filled, the ones just read
  // included. beginCachedRead() answers false when it cannot begin (a lock
  // held here, exclusive use, an empty cache): the read then takes the
  // shared lock. endCachedRead() answers false when the read needed a page
  // it could not take so, or the header does not vouch for what was read
  // (the pages read then go): the read failed and must be done again under
  // the lock.
  bool beginCachedRead();
  bool endCachedRead();

  // Records in doubt (see above), as the journal stood when it was last
  // read (the bag's open or its last lock).
  const std::vector<std::uint32_t>& recordsInDoubt() const { return inDoubt_; }
  bool wholeInDoubt() const { return wholeInDoubt_ || exclusiveDirty_; }
  // Before a record's bytes are written: takes the exclusive lock for the
  // journal write unless it is held already. `already` tells whether the
  // record stood in the journal before: a writer that died left its keys
  // in doubt, and the orders no longer hold what its old bytes give.
  Status noteInDoubt(std::uint32_t recno, bool* already = nullptr);
  // The same under an exclusive lock the caller holds and keeps until the
  // record's keys are in step: the journal is written at once.
  Status noteInDoubtHeld(std::uint32_t recno, bool* already = nullptr);
  // The same for several records (an append of several), the journal
  // written once; `already` receives one answer per record.
  Status noteInDoubtHeld(std::span<const std::uint32_t> recnos, std::vector<bool>& already);
  // Under the exclusive lock, once the record's keys are in step; written
  // with the changed pages when the lock is released.
  void clearInDoubt(std::uint32_t recno);
  // Under the exclusive lock, after every tag was built anew from the records.
  void clearJournal();

  // Under the exclusive lock: adds a tag at the end of the order list (a tag
  // of the same name goes first); the tag starts empty. A descending tag
  // keeps its entries in rising order like any other and says so in its
  // header, so readers walk it from the end; a custom one is marked custom.
  Status addTag(const std::string& name, const std::string& keyExpression, const std::string& forExpression,
                int keyLength, KeyType keyType, Tag*& out, bool descending = false, bool custom = false);
  Status removeTag(const std::string& name);
  // Removes every tag.
  Status clear();

  // Page store used by Tag.
  Status readNode(std::uint32_t offset, int keyLength, std::uint8_t fill, const Node*& out);
  // The key count and sibling links of a leaf page, from the cached node
  // when there is one, else from the page header alone (the keys stay packed).
  // `run` carries from one leaf of a walk to the next how many pages a read
  // from the file takes (0 at the first): each read doubles it, so that a
  // long count reads its leaves in a few calls. A longer read than the
  // first reaches no further than `last`, the walk's last leaf, when it
  // lies after this one.
  Status readLeafHeader(std::uint32_t offset, int& count, std::uint32_t& left, std::uint32_t& right,
                        std::uint32_t& run, std::uint32_t last = kNoPage);
  Status missedInCachedRead();
  // False when the record stood in the journal already.
  bool addInDoubt(std::uint32_t recno);
  // Pages the file can hold: no sibling walk is longer.
  std::uint32_t pageLimit() const { return fileEnd_ / kPageSize + 1; }
  Node* modify(const Node* node);
  // Marks a cached page as used now, as a read of it would (a descent that
  // starts below it passes it all the same).
  void touch(const Node& node) { cache_.use(node.offset, ++clock_); }
  Status allocateNode(int keyLength, std::uint16_t attributes, std::uint8_t fill, Node*& out);
  void release(std::uint32_t offset);
  void tagHeaderChanged(const Tag& tag);

 private:
  Bag() = default;
  // `headerRead`: the bytes read from the file's start, the header and the
  // pages after it (kept as read ahead).
  Status loadTags(std::size_t headerRead = kTagHeaderSize);
  Status readRoots();
  // Keeps the pages of a read of the open (from `offset`, `size` bytes) as
  // read ahead, where this bag holds none of its own.
  void keepOpeningRead(std::shared_ptr<const std::uint8_t[]> bytes, std::uint32_t offset, std::size_t size);
  // Drops the pages of the open's reads that reading its pages one by one
  // would not have read.
  void dropOpeningReads();
  // While readAfter_ is set (by readRoots), a page missed is read with
  // readBefore_ pages before it and readAfter_ pages from it on.
  std::uint32_t readBefore_ = 0, readAfter_ = 0;
  Status readHeaderAt(std::uint32_t offset, TagHeader& header);
  // Takes the pages a closed bag of the same file kept, when they are as
  // fresh as the file; hands this bag's over at its end.
  void adoptKeptPages();
  void keepPages();
  Status refreshIfChanged(bool journal = false);
  Status flush();
  // flush()'s steps before the file header.
  Status encodeChanges();
  Status writeChanges(std::uint64_t from, std::uint64_t to);
  bool newRoomCovered() const;
  Status takeLock(short type);
  void releaseLock();
  void dropCache();
  void trimCache();
  void evictDownTo(std::size_t target);
  std::vector<EvictionCandidate> evictionCandidates_;  // kept from one eviction to the next for its room
  bool validOffset(std::uint32_t offset, std::uint32_t size) const;
  void decodeJournal(const std::uint8_t* data);
  // `atWork`: the whole bag marked in doubt while a change without noted
  // records writes its pages (see flush).
  Status writeJournal(bool atWork = false);
  void encodeJournal(std::uint8_t* out, bool atWork = false) const;
  void encodeFileHeader(std::uint8_t* out, bool atWork = false);
  bool journalEmpty() const { return inDoubt_.empty() && !wholeInDoubt(); }
  // The journal as the file holds it, at the last read or write of it here
  // (exact under the exclusive lock).
  bool journalEmptyOnFile_ = false;
  void noteJournalOnFile(const std::uint8_t* journal);
  // Pages read from the file in a read from the cache, not yet vouched for
  // by the file header.
  std::vector<std::uint32_t> unverified_;
  void dropUnverified();

  std::string path_;
  int fd_ = -1;
  // The file as the last look at it (fstat) told; unknown after a write of ours.
  FileStamp stamp_;
  bool stampKnown_ = false;
  // Whether a look told the file's device and inode: not after an open that
  // read the file whole, whose size the read told (its pages are then not
  // kept past its close: the next open reads it whole in one call again).
  bool identityKnown_ = false;
  Status setFileEnd(std::uint64_t size);
  void takeStamp(const struct stat& st);
  // Tag headers as a closed bag kept them, while the open that took its
  // pages reads the tag list.
  std::vector<std::pair<std::uint32_t, TagHeader>> keptHeaders_;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> keptFills_;
  int orderAt(std::uint32_t headerOffset) const;
  bool readOnly_ = false;
  bool wrote_ = false;  // a write or a cut went to the file since its open
  bool exclusiveUse_ = false;
  KeyTypeOf keyTypeOf_;
  std::unique_ptr<Tag> tagList_;
  std::vector<std::unique_ptr<Tag>> tags_;     // by header offset
  std::vector<std::unique_ptr<Tag>> retired_;  // removed tags, kept so that pointers stay valid
  PageCache cache_;
  ReadAheadPages readAhead_;       // dropped with the cache
  std::uint64_t clock_ = 0;        // ticks at each use of a page
  std::size_t trimmedTo_ = 0;      // what the cache held after its last trim
  std::uint32_t pagesMissed_ = 0;  // pages read for want of them, since the open
  std::uint32_t walkMisses_ = 0;   // pages missed in a row next to one held (see readPage)
  Status readPage(std::uint32_t offset, std::uint8_t* page);
  // A page this bag neither holds (decoded or read ahead) nor freed: one a
  // read may bring with the page it needs.
  bool heldNowhere(std::uint32_t offset) const {
    return !cache_.find(offset) && !readAhead_.find(offset) && !freed_.count(offset);
  }
  // With `keepAsked` the page asked for is kept with the others read (its
  // caller decodes nothing from it to keep, as a count of leaves does not).
  Status readRun(std::uint32_t offset, std::uint32_t most, std::uint8_t* page, bool throughHeld = false,
                 std::uint32_t before = 0, bool keepAsked = false);
  // Unchanged cached pages whose bytes this bag holds exactly as the file
  // has them: a leaf's page as last read or written for a change (kept with
  // the node, see Node::encoded), an interior node as it encodes, unless it
  // was read from a page it does not encode back to (another writer's,
  // listed here until this bag writes it). After a failed write nothing is
  // held until the cache is dropped.
  std::unordered_set<std::uint32_t> foreignInterior_;
  bool heldUnsure_ = false;
  void noteAsRead(const Node& node, const std::uint8_t* page);
  const std::uint8_t* heldPage(std::uint32_t offset, std::uint8_t* scratch) const;
  // Pages to write, each listed once when it changes (PageCache::changing);
  // a page released since may still be listed, and one given out again
  // listed twice.
  std::vector<std::uint32_t> dirty_;
  void markDirty(Node& node);
  std::unordered_map<std::uint32_t, std::uint32_t> freed_;  // freed page -> next free page
  std::vector<std::uint32_t> dirtyHeaders_;
  // What a flush writes (see flush), kept from one to the next for its room.
  struct FlushPiece {
    std::uint32_t offset;
    std::size_t at, size;
  };
  struct FlushPart {
    const std::uint8_t* held;  // nullptr: flushBytes_[at, at + size)
    std::size_t at, size;
  };
  std::vector<FlushPiece> flushPieces_;
  std::vector<std::uint8_t> flushBytes_;
  std::vector<FlushPart> flushRun_;
  std::vector<iovec> flushParts_;
  std::uint32_t changeCounter_ = 0;
  Status rootsRead_;  // the roots read by open()
  // The reads of an open that brought more than it asked for, while it opens.
  struct OpeningRead {
    std::shared_ptr<const std::uint8_t[]> bytes;
    std::uint32_t offset = 0;
    std::size_t size = 0;
  };
  std::vector<OpeningRead> openingReads_;
  bool opening_ = false;
  std::uint32_t freeHead_ = 0;
  std::uint32_t fileEnd_ = 0;
  std::uint32_t fileEndWritten_ = 0;  // the end the file has room up to
  std::uint64_t generation_ = 1;
  std::uint64_t pagesGone_ = 0;
  void pagesLeft() {
    ++generation_;
    ++pagesGone_;
  }
  bool changed_ = false;
  std::vector<std::uint32_t> inDoubt_;
  bool wholeInDoubt_ = false;    // as found in the journal
  bool exclusiveDirty_ = false;  // changed in exclusive use since the last sync
  bool journalDirty_ = false;
  int lockDepth_ = 0;
  bool writing_ = false;
  bool holding_ = false;
  bool cachedRead_ = false;  // between beginCachedRead and endCachedRead
  bool cacheMissed_ = false;
  bool keptForSpan_ = false;  // its shared lock kept for a ReadSpan (see read_span.h)

  // Gives back the lock kept for the span.
  void giveKeptBack();
  // Ends the hold; the lock goes back unless a read is under way.
  void dropHold();
};

// Holds the bag's shared lock for one read.
class BagReadLock {
 public:
  explicit BagReadLock(Bag& bag) : bag_(bag), status_(bag.lockShared()) {}
  ~BagReadLock() {
    if (status_.ok()) bag_.unlockShared();
  }
  const Status& status() const { return status_; }

 private:
  Bag& bag_;
  Status status_;
};

// Holds the bag's exclusive lock for one change; finish() writes and
// releases (the destructor does it when finish() was not called).
class BagWriteLock {
 public:
  explicit BagWriteLock(Bag& bag) : bag_(bag), status_(bag.lockExclusive()), held_(status_.ok()) {}
  ~BagWriteLock() {
    if (held_) (void)bag_.unlockExclusive();
  }
  const Status& status() const { return status_; }
  Status finish() {
    if (!held_) return status_;
    held_ = false;
    return bag_.unlockExclusive();
  }

 private:
  Bag& bag_;
  Status status_;
  bool held_;
};

}  // namespace xbase::cdx

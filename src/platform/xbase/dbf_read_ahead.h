#pragma once

// What a walk of the table read of the DBF file (see "Walks" in table.h):
// a block of neighbouring records read in one call, from which the walk's
// next records are taken. The first block holds a few records, each further
// one twice as many, up to 64 KB. In an order the next rows are not next in
// the file, but the order tells which they are: a record is read together
// with those of them that lie close to it in the file, in blocks that grow
// as a declared walk goes on, up to 1 MB (in the background read in pieces,
// each waiting while the window reads: window_turn.h). The block before the
// last one read serves as well (a screen's rows read on, then the record
// the screen stood on gone back to). The memo file's counterpart is
// fpt::ReadAhead.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace xbase {

class DbfFile;
class RecordOrder;

namespace dbf {

class ReadAhead {
 public:
  // How the table stands when a record is asked for.
  struct Walk {
    bool declared = false;         // a walk is under way (not only exclusive use)
    bool filtered = false;         // the table has a filter
    RecordOrder* order = nullptr;  // the order navigation follows, if any
    std::uint32_t knownCount = 0;  // the record count last read
  };

  // Record `number` into `out` (one record's length) from the block,
  // reading a new block when the walk goes on next to the last record:
  // forwards from it or backwards up to it, within the count known, or, in
  // an order, when the order's next records lie close to it. False when the
  // record must be read on its own (the first record of a walk without a
  // filter, which may well be its last; a jump in an order to a record with
  // no near neighbours; a record the file no longer holds in full); nothing
  // from a short read is kept.
  bool load(const DbfFile& dbf, std::uint32_t number, const Walk& walk, char* out);
  // Record `number` became the current one, from the block or not.
  void loaded(std::uint32_t number) { lastLoaded_ = number; }
  // Records [first, first + count) read already (a small table that came
  // whole with its header) as the block.
  void hold(std::uint32_t first, std::uint32_t count, QByteArray bytes) {
    bytes_ = std::move(bytes);
    first_ = first;
    count_ = count;
    earlierCount_ = 0;
  }
  // A walk begins.
  void startWalk() { loadsInWalk_ = blocksInWalk_ = 0; }
  // A walk elsewhere in the file follows (another order).
  void forgetLast() { lastLoaded_ = 0; }
  // Forgets the block (a write, a failed read); release() frees its bytes too.
  void drop() {
    count_ = 0;
    earlierCount_ = 0;
    nextRecords_ = kFirstRecords;
  }
  void release() {
    drop();
    bytes_ = QByteArray();
    earlierBytes_ = QByteArray();
  }

 private:
  static constexpr std::uint32_t kFirstRecords = 16;

  bool loadWithUpcoming(const DbfFile& dbf, std::uint32_t number, const Walk& walk, char* out);
  bool readBlock(const DbfFile& dbf, std::uint32_t first, std::uint32_t count, std::uint32_t number,
                 char* out);

  QByteArray bytes_;  // records [first_, first_ + count_)
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
  QByteArray earlierBytes_;  // the block before: [earlierFirst_, earlierFirst_ + earlierCount_)
  std::uint32_t earlierFirst_ = 0;
  std::uint32_t earlierCount_ = 0;
  std::uint32_t nextRecords_ = kFirstRecords;
  std::uint32_t lastLoaded_ = 0;
  std::uint32_t loadsInWalk_ = 0;
  std::uint32_t blocksInWalk_ = 0;  // blocks read in an order in this walk
  std::vector<std::uint32_t> upcoming_;  // the order's next records
};

}  // namespace dbf
}  // namespace xbase

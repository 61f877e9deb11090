#pragma once

// One FPT memo file: a 512-byte header (bytes 0..3 next free block,
// 6..7 block size, big-endian), then blocks. A memo starts at a block with
// its type (4 bytes BE, 1 = text) and length (4 bytes BE), then the data,
// padded to whole blocks. New files use 64-byte blocks.
//
// Memos reach the file with their record (MemoWrites): a value the memo
// holds already is not written again (the old one is read in the same call
// that reads its length); another is rewritten in place when it fits the
// blocks of the old value, otherwise it goes to the next free block, taken
// under the memo allocation lock (locks.h). Blocks are never reused; PACK
// does not compact the file. The caller holds the lock of the record whose
// memos it writes.

#include "platform/xbase/file_access.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace xbase {

namespace fpt {
inline constexpr int kHeaderSize = 512;
inline constexpr int kNextFreeOffset = 0;
inline constexpr int kBlockSizeOffset = 6;
inline constexpr int kBlockHeaderSize = 8;
// Block types: 0 picture (binary), 1 text, 2 object; any other is damage.
inline constexpr std::uint32_t kPictureType = 0;
inline constexpr std::uint32_t kTextType = 1;
inline constexpr std::uint32_t kObjectType = 2;
inline constexpr int kDefaultBlockSize = 64;

QByteArray encodeHeader(std::uint32_t nextFree, int blockSize);

// A memo write's refusal when another process held the allocation lock of
// the memo file at `path` past its wait; a caller tells it apart by
// comparing (allocationRefused).
Status allocationLocked(const QString& path);
// Whether `status` is that refusal for the memo file at `path`.
bool allocationRefused(const Status& status, const QString& path);

// What a walk of the table read of the memo file (see Table): a memo that
// lies inside it is taken from there. Each further read asks for twice as
// much, up to 64 KB.
struct ReadAhead {
  static constexpr int kFirstBytes = 512;
  static constexpr int kMostBytes = 64 * 1024;
  // What a read further on keeps of the bytes before the memo it is for.
  static constexpr int kKeptBehind = 512;
  QByteArray bytes;
  std::int64_t start = -1;
  int nextBytes = kFirstBytes;
  void clear() {
    bytes.clear();
    start = -1;
    nextBytes = kFirstBytes;
  }
};
}  // namespace fpt

class FptFile {
 public:
  FptFile() = default;
  FptFile(FptFile&&) = default;
  FptFile& operator=(FptFile&&) = default;

  static Result<FptFile> open(FileHandle file);
  // Checks the 512-byte header of a file of `fileSize` bytes; answers the block size.
  static Result<int> parseHeader(QByteArrayView header, std::int64_t fileSize);
  // Makes an empty memo file; with `access`, given it through the open file.
  static Status create(const QString& path, bool overwrite,
                       const std::optional<files::Access>& access = std::nullopt);

  int blockSize() const { return blockSize_; }
  const FileHandle& file() const { return file_; }
  FileHandle& file() { return file_; }

  // The memo at `block`; Corrupt when the block or its length lies past the
  // end or the block has an unknown type.
  // With `ahead`, from the bytes a walk read already when they hold it,
  // otherwise read with more after it for the next memos.
  Result<QByteArray> read(std::uint32_t block, fpt::ReadAhead* ahead = nullptr) const;
  // Back to an empty memo file (ZAP).
  Status clear();

 private:
  std::int64_t blockOffset(std::uint32_t block) const {
    return static_cast<std::int64_t>(block) * blockSize_;
  }
  std::uint32_t firstBlock() const {
    return static_cast<std::uint32_t>((fpt::kHeaderSize + blockSize_ - 1) / blockSize_);
  }
  friend class MemoWrites;

  FileHandle file_;
  int blockSize_ = fpt::kDefaultBlockSize;
};

// The memo writes of one record's write (or of one run of appended
// records). plan() says which block each value will stand at; seal() then
// writes them, before the record: the values rewritten in place, the new
// blocks in one write from the next free block, then that block's number
// moved past them. Blocks are taken under the memo allocation lock, held
// until keep() (the record is written, or may be in part and name them)
// or takeBack() (none of it is): no other writer takes blocks meanwhile,
// so a take-back can give them back.
// takeBack() leaves the file's bytes as they were: the bytes the in-place
// values covered written back, the next free block set back and the file
// cut where the new blocks began (blocks past the next free one hold no
// memo). Nothing planned and not sealed is on the file.
class MemoWrites {
 public:
  explicit MemoWrites(FptFile& file) : file_(file) {}
  MemoWrites(const MemoWrites&) = delete;
  MemoWrites& operator=(const MemoWrites&) = delete;

  // The block `data` will stand at, replacing the memo at `oldBlock` (0 for
  // none); 0 for empty data. A failure plans nothing more.
  Result<std::uint32_t> plan(std::uint32_t oldBlock, QByteArrayView data);
  Status seal();
  // The record took the memos, or may have: they stay as seal() wrote
  // them, and the allocation lock goes.
  void keep();
  // The record was not written: every write seal() made or began is undone.
  // Its status is the first undo that failed.
  Status takeBack();

 private:
  struct Rewrite {
    std::int64_t offset;
    QByteArray bytes;
    QByteArray before;  // shorter than bytes when the file ended inside them
  };
  Result<std::uint32_t> take(std::uint32_t blocks);
  void forget();

  FptFile& file_;
  locks::HeldLock allocation_;
  char header_[4] = {};          // the next free block as read under the lock
  std::uint32_t firstFree_ = 0;  // blocks taken: from firstFree_ up to nextFree_
  std::uint32_t nextFree_ = 0;
  QByteArray taken_;  // their bytes
  std::vector<Rewrite> rewrites_;
  // How far seal() went: rewrites begun, the new blocks, the header.
  std::size_t rewritesBegun_ = 0;
  bool takenBegun_ = false;
  bool headerBegun_ = false;
};

}  // namespace xbase

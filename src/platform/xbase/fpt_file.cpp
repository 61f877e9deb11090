#include "platform/xbase/fpt_file.h"

#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace xbase {

namespace {

std::uint32_t readBe32(const char* at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[3]));
}

void writeBe32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

Status corrupt(const QString& what) {
  return Status(StatusCode::Corrupt, what);
}

// Time a writer waits for another's memo allocation, which lasts a few
// writes (less within this thread's LockWaitCap).
constexpr int kAllocationWaitMs = 2000;
// What a memo read asks for at first: the block header and a short memo.
constexpr int kFirstReadBytes = 512;

}  // namespace

namespace fpt {
QByteArray encodeHeader(std::uint32_t nextFree, int blockSize) {
  QByteArray bytes(kHeaderSize, '\0');
  writeBe32(bytes.data() + kNextFreeOffset, nextFree);
  bytes[kBlockSizeOffset] = static_cast<char>((blockSize >> 8) & 0xFF);
  bytes[kBlockSizeOffset + 1] = static_cast<char>(blockSize & 0xFF);
  return bytes;
}

Status allocationLocked(const QString& path) {
  return Status(StatusCode::Locked, path + QStringLiteral(": memo allocation locked by another user"));
}

bool allocationRefused(const Status& status, const QString& path) {
  const Status refusal = allocationLocked(path);
  return !path.isEmpty() && status.code() == refusal.code() && status.message() == refusal.message();
}
}  // namespace fpt

Result<int> FptFile::parseHeader(QByteArrayView header, std::int64_t fileSize) {
  if (header.size() < fpt::kHeaderSize || fileSize < fpt::kHeaderSize) {
    return corrupt(QStringLiteral("the memo file header is cut short"));
  }
  const int blockSize = static_cast<std::uint8_t>(header[fpt::kBlockSizeOffset]) << 8 |
                        static_cast<std::uint8_t>(header[fpt::kBlockSizeOffset + 1]);
  if (blockSize == 0) return corrupt(QStringLiteral("the memo file has block size 0"));
  return blockSize;
}

Result<FptFile> FptFile::open(FileHandle file) {
  // A read that comes short ended at the end of the file: what it got
  // tells a file shorter than its header without a look at the size.
  QByteArray header(fpt::kHeaderSize, '\0');
  auto got = file.readSome(0, header.data(), fpt::kHeaderSize);
  if (!got.ok()) return got.status();
  header.truncate(static_cast<qsizetype>(got.value()));
  auto blockSize = parseHeader(header, header.size());
  if (!blockSize.ok()) return Status(StatusCode::Corrupt, blockSize.status().message() + ": " + file.path());
  FptFile fpt;
  fpt.file_ = std::move(file);
  fpt.blockSize_ = blockSize.value();
  return fpt;
}

Status FptFile::create(const QString& path, bool overwrite, const std::optional<files::Access>& access) {
  const QByteArray header =
      fpt::encodeHeader(fpt::kHeaderSize / fpt::kDefaultBlockSize, fpt::kDefaultBlockSize);
  if (!overwrite) {
    // A new file: nothing at the name is taken, and a failure leaves none.
    auto made = files::makeNewFile(path, access);
    if (!made.ok()) return made.status();
    FileHandle handle = std::move(made).value();
    Status written = handle.writeAll(0, header.constData(), static_cast<std::size_t>(header.size()));
    if (Status closed = handle.close(); written.ok()) written = closed;
    if (!written.ok()) QFile::remove(path);
    return written;
  }
  auto file = FileHandle::open(path, FileHandle::Access::ReadWrite, FileHandle::Creation::CreateOrTruncate);
  if (!file.ok()) return file.status();
  FileHandle handle = std::move(file).value();
  if (access) files::giveAccess(handle.fd(), *access);
  if (Status written = handle.writeAll(0, header.constData(), static_cast<std::size_t>(header.size()));
      !written.ok())
    return written;
  return handle.close();
}

Result<QByteArray> FptFile::read(std::uint32_t block, fpt::ReadAhead* ahead) const {
  const std::int64_t start = blockOffset(block);
  auto pastEnd = [&] {
    return corrupt(QStringLiteral("memo block %1 lies past the end of %2").arg(block).arg(file_.path()));
  };
  if (start < fpt::kHeaderSize) return pastEnd();
  // The block's header and a short memo come in one read (or from what a
  // walk read already); a longer memo needs a second one for the rest.
  QByteArray first;
  std::int64_t firstStart = start;
  const bool kept = ahead && ahead->start >= 0 && start >= ahead->start &&
                    start + fpt::kBlockHeaderSize <= ahead->start + ahead->bytes.size();
  if (kept) {
    first = ahead->bytes;
    firstStart = ahead->start;
  } else {
    // A record's memos are read in its fields' order, which need not be
    // their order in the file: a walk's next read keeps what lies just
    // before the memo, where the record's other memos are.
    if (ahead && ahead->start >= 0 && start > ahead->start)
      firstStart = std::max(ahead->start, start - fpt::ReadAhead::kKeptBehind);
    first = QByteArray(ahead ? ahead->nextBytes : kFirstReadBytes, Qt::Uninitialized);
    auto got = file_.readSome(firstStart, first.data(), static_cast<std::size_t>(first.size()));
    if (!got.ok()) return got.status();
    first.truncate(static_cast<qsizetype>(got.value()));
    if (ahead) {
      ahead->bytes = first;
      ahead->start = firstStart;
      ahead->nextBytes = std::min(ahead->nextBytes * 2, fpt::ReadAhead::kMostBytes);
    }
  }
  const auto skip = static_cast<qsizetype>(start - firstStart);
  if (first.size() - skip < fpt::kBlockHeaderSize) return pastEnd();
  const char* head = first.constData() + skip;
  if (const std::uint32_t type = readBe32(head); type > fpt::kObjectType) {
    return corrupt(QStringLiteral("memo at block %1 of %2 has the unknown type 0x%3")
                       .arg(block)
                       .arg(file_.path())
                       .arg(type, 8, 16, QLatin1Char('0')));
  }
  const std::uint32_t length = readBe32(head + 4);
  const auto inFirst = static_cast<std::size_t>(first.size() - skip - fpt::kBlockHeaderSize);
  if (length <= inFirst) return first.mid(skip + fpt::kBlockHeaderSize, static_cast<qsizetype>(length));
  // One memo is never pieced together from two reads: one that runs past
  // what the walk read starts the walk's next read, which goes on from it.
  if (kept) {
    ahead->bytes.clear();
    return read(block, ahead);
  }
  auto size = file_.size();
  if (!size.ok()) return size.status();
  if (length > size.value() - start - fpt::kBlockHeaderSize) {
    return corrupt(QStringLiteral("memo at block %1 runs past the end of %2").arg(block).arg(file_.path()));
  }
  QByteArray data(static_cast<qsizetype>(length), Qt::Uninitialized);
  std::memcpy(data.data(), head + fpt::kBlockHeaderSize, inFirst);
  if (Status status = file_.readExactly(start + fpt::kBlockHeaderSize + static_cast<std::int64_t>(inFirst),
                                        data.data() + inFirst, length - inFirst, "a memo");
      !status.ok()) {
    return status;
  }
  return data;
}

namespace {
// Longer values are written again without a look at the old one.
constexpr qsizetype kLongestCompared = 256 * 1024;
}  // namespace

Result<std::uint32_t> MemoWrites::take(std::uint32_t blocks) {
  if (!allocation_.held()) {
    if (Status status = locks::acquire(allocation_, file_.file_.fd(), locks::kMemoAllocationOffset, 1,
                                       locks::Mode::Exclusive, LockWaitCap::bound(kAllocationWaitMs));
        !status.ok()) {
      return status.code() == StatusCode::Locked ? fpt::allocationLocked(file_.file_.path()) : status;
    }
    if (Status status = file_.file_.readExactly(fpt::kNextFreeOffset, header_, 4, "the memo file header");
        !status.ok()) {
      allocation_.release();
      return status;
    }
    // A header that points into itself would overwrite it: start after it.
    firstFree_ = nextFree_ = std::max(readBe32(header_), file_.firstBlock());
  }
  if (static_cast<std::uint64_t>(nextFree_) + blocks > 0xFFFFFFFFull)
    return corrupt(QStringLiteral("memo file full"));
  const std::uint32_t block = nextFree_;
  nextFree_ += blocks;
  return block;
}

Result<std::uint32_t> MemoWrites::plan(std::uint32_t oldBlock, QByteArrayView data) {
  if (data.isEmpty()) return std::uint32_t{0};
  const int blockSize = file_.blockSize_;
  const std::int64_t total = fpt::kBlockHeaderSize + data.size();
  const auto blocksNeeded = static_cast<std::uint32_t>((total + blockSize - 1) / blockSize);
  QByteArray bytes(static_cast<qsizetype>(blocksNeeded) * blockSize, '\0');
  writeBe32(bytes.data(), fpt::kTextType);
  writeBe32(bytes.data() + 4, static_cast<std::uint32_t>(data.size()));
  std::memcpy(bytes.data() + fpt::kBlockHeaderSize, data.data(), static_cast<std::size_t>(data.size()));

  const std::int64_t oldStart = file_.blockOffset(oldBlock);
  if (oldBlock != 0 && oldStart >= fpt::kHeaderSize) {
    // The old memo is read with as many bytes as the new one in the same
    // call: a value written again unchanged (a form's save) is not written,
    // and one rewritten in place has the bytes it covers kept.
    const std::size_t wanted =
        fpt::kBlockHeaderSize + (data.size() <= kLongestCompared ? static_cast<std::size_t>(data.size()) : 0);
    QByteArray old(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    auto got = file_.file_.readSome(oldStart, old.data(), wanted);
    if (got.ok() && got.value() >= std::size_t(fpt::kBlockHeaderSize)) {
      old.truncate(static_cast<qsizetype>(got.value()));
      const std::uint32_t oldLength = readBe32(old.constData() + 4);
      if (got.value() == wanted && wanted > std::size_t(fpt::kBlockHeaderSize) &&
          readBe32(old.constData()) == fpt::kTextType &&
          oldLength == static_cast<std::uint32_t>(data.size()) &&
          QByteArrayView(old).sliced(fpt::kBlockHeaderSize) == data)
        return oldBlock;
      const std::int64_t oldTotal = fpt::kBlockHeaderSize + static_cast<std::int64_t>(oldLength);
      const auto oldBlocks = static_cast<std::uint32_t>((oldTotal + blockSize - 1) / blockSize);
      if (blocksNeeded <= oldBlocks) {
        // In place, only the old blocks' bytes are touched.
        bytes.truncate(static_cast<qsizetype>(total));
        if (old.size() == static_cast<qsizetype>(wanted) && old.size() < bytes.size()) {
          // A long value compared nothing: the bytes it covers are read now.
          QByteArray rest(bytes.size() - old.size(), Qt::Uninitialized);
          auto more =
              file_.file_.readSome(oldStart + old.size(), rest.data(), static_cast<std::size_t>(rest.size()));
          if (!more.ok()) return more.status();
          old += rest.first(static_cast<qsizetype>(more.value()));
        }
        old.truncate(bytes.size());
        rewrites_.push_back({oldStart, std::move(bytes), std::move(old)});
        return oldBlock;
      }
    }
  }
  auto block = take(blocksNeeded);
  if (!block.ok()) return block.status();
  taken_ += bytes;
  return block.value();
}

Status MemoWrites::seal() {
  FileHandle& file = file_.file_;
  for (; rewritesBegun_ < rewrites_.size(); ++rewritesBegun_) {
    const Rewrite& rewrite = rewrites_[rewritesBegun_];
    if (Status status = file.writeAll(rewrite.offset, rewrite.bytes.constData(),
                                      static_cast<std::size_t>(rewrite.bytes.size()));
        !status.ok()) {
      ++rewritesBegun_;
      return status;
    }
  }
  if (taken_.isEmpty()) return {};
  takenBegun_ = true;
  if (Status status = file.writeAll(file_.blockOffset(firstFree_), taken_.constData(),
                                    static_cast<std::size_t>(taken_.size()));
      !status.ok()) {
    return status;
  }
  headerBegun_ = true;
  char next[4];
  writeBe32(next, nextFree_);
  return file.writeAll(fpt::kNextFreeOffset, next, 4);
}

void MemoWrites::forget() {
  allocation_.release();
  taken_.clear();
  rewrites_.clear();
  rewritesBegun_ = 0;
  takenBegun_ = headerBegun_ = false;
}

void MemoWrites::keep() {
  forget();
}

Status MemoWrites::takeBack() {
  FileHandle& file = file_.file_;
  Status first;
  auto note = [&first](Status status) {
    if (first.ok() && !status.ok()) first = std::move(status);
  };
  if (headerBegun_) note(file.writeAll(fpt::kNextFreeOffset, header_, 4));
  // The file's old end, where a write may have gone past it: the new
  // blocks' start, or sooner where an in-place value met the end.
  std::optional<std::int64_t> end;
  if (takenBegun_) end = file_.blockOffset(firstFree_);
  for (std::size_t i = rewritesBegun_; i-- > 0;) {
    const Rewrite& rewrite = rewrites_[i];
    note(file.writeAll(rewrite.offset, rewrite.before.constData(),
                       static_cast<std::size_t>(rewrite.before.size())));
    if (rewrite.before.size() < rewrite.bytes.size())
      end = std::min<std::int64_t>(end.value_or(INT64_MAX), rewrite.offset + rewrite.before.size());
  }
  if (end) note(file.truncate(*end));
  forget();
  return first;
}

Status FptFile::clear() {
  if (Status status = file_.truncate(fpt::kHeaderSize); !status.ok()) return status;
  char next[4];
  writeBe32(next, firstBlock());
  return file_.writeAll(fpt::kNextFreeOffset, next, 4);
}

}  // namespace xbase

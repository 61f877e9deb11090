#include "platform/xbase/dbf_read_ahead.h"

#include "platform/xbase/dbf_file.h"
#include "platform/xbase/table.h"
#include "platform/xbase/window_turn.h"

#include <algorithm>
#include <cstring>

namespace xbase::dbf {

namespace {

// The largest block.
constexpr std::uint32_t kBlockBytes = 64 * 1024;
// In an order: how many of the next rows' record numbers are asked of the
// index, and how far apart in the file two of them may lie and still share
// a read (the records between are read for nothing): 8 records, or 16 KB of
// short ones, which a LAN carries in less time than a round trip costs.
constexpr int kUpcomingRows = 64;
constexpr std::uint32_t kNearRecords = 8;
constexpr std::uint32_t kNearBytes = 16 * 1024;
// Blocks of a walk in an order read before the next are longer, and how
// many times the first they grow to at most (64 KB << 4: 1 MB).
constexpr std::uint32_t kBlocksBeforeLonger = 2;
constexpr std::uint32_t kMostLonger = 4;
// In the background a block is read in pieces of at most 256 KB, and the
// walk gives way to the window between them: a read of the window that
// comes while a piece crosses the link waits for that piece alone (20 ms
// at 100 Mbit/s).
constexpr std::size_t kBackgroundPieceBytes = 256 * 1024;

// Before a block is read in the background: while the window reads, the
// walk lets its index go and waits (see window_turn.h).
void giveWayToTheWindow(const ReadAhead::Walk& walk) {
  if (!windowturn::inBackground() || !windowturn::windowsTurn()) return;
  if (walk.order) walk.order->pauseWalk();
  windowturn::giveWay();
}

std::uint32_t mostRecords(const DbfFile& dbf) {
  return std::max<std::uint32_t>(1, kBlockBytes / static_cast<std::uint32_t>(dbf.recordLength()));
}

}  // namespace

bool ReadAhead::load(const DbfFile& dbf, std::uint32_t number, const Walk& walk, char* out) {
  const int length = dbf.recordLength();
  const auto fromBlock = [&](const QByteArray& bytes, std::uint32_t first, std::uint32_t count) {
    if (count == 0 || number < first || number - first >= count) return false;
    std::memcpy(out, bytes.constData() + qsizetype(number - first) * length,
                static_cast<std::size_t>(length));
    return true;
  };
  if (fromBlock(bytes_, first_, count_) || fromBlock(earlierBytes_, earlierFirst_, earlierCount_))
    return true;
  // Without a filter a walk's first record is most often its last.
  const bool lone = walk.declared && loadsInWalk_++ == 0 && !walk.filtered;
  // In record order a walk may leap a little (hits of a search): a leap
  // the next block would span still reads one.
  const bool forward = number == lastLoaded_ + 1 || (!walk.order && walk.declared && number > lastLoaded_ &&
                                                     number - lastLoaded_ <= nextRecords_);
  const bool backward = lastLoaded_ > 0 && number + 1 == lastLoaded_;
  // An order knows better whether the record is alone, and, in a walk,
  // which records come next even where they come next in the file.
  if (lone || (!forward && !backward) || number > walk.knownCount)
    return walk.order && loadWithUpcoming(dbf, number, walk, out);
  if (walk.order && walk.declared && loadWithUpcoming(dbf, number, walk, out)) return true;
  const std::uint32_t most = mostRecords(dbf);
  const std::uint32_t records = std::min(nextRecords_, most);
  const std::uint32_t first = forward ? number : (number > records ? number - records + 1 : 1);
  const std::uint32_t count = forward ? std::min(records, walk.knownCount - number + 1) : number - first + 1;
  if (count < 2) return false;
  giveWayToTheWindow(walk);
  if (!readBlock(dbf, first, count, number, out)) return false;
  nextRecords_ = std::min(records * 2, most);
  return true;
}

bool ReadAhead::loadWithUpcoming(const DbfFile& dbf, std::uint32_t number, const Walk& walk, char* out) {
  if (number > walk.knownCount) return false;
  // A walk that goes on past its first blocks in the order (a count, a
  // screen far down a long listing) asks for twice as many rows at each
  // block, up to 1 MB: the calls it saves cost more than the bytes.
  const std::uint32_t longer = std::min<std::uint32_t>(kMostLonger, blocksInWalk_ / kBlocksBeforeLonger);
  walk.order->upcoming(number, kUpcomingRows << longer, upcoming_);
  const std::uint32_t most = mostRecords(dbf) << longer;
  const std::uint32_t near =
      std::max(kNearRecords, kNearBytes / static_cast<std::uint32_t>(std::max(1, dbf.recordLength())));
  std::uint32_t first = number, last = number;
  for (const std::uint32_t next : upcoming_) {
    if (next == 0 || next > walk.knownCount || next + near < first || next > last + near) break;
    const std::uint32_t from = std::min(first, next), to = std::max(last, next);
    if (to - from + 1 > most) break;
    first = from;
    last = to;
  }
  if (first == last) return false;
  giveWayToTheWindow(walk);
  if (!walk.declared) return readBlock(dbf, first, last - first + 1, number, out);
  ++blocksInWalk_;
  // Nobody waits for the index while a long block comes.
  if (std::uint64_t(last - first + 1) * std::uint32_t(dbf.recordLength()) >= kBlockBytes)
    walk.order->pauseWalk();
  return readBlock(dbf, first, last - first + 1, number, out);
}

// Reads records [first, first + count) as the block and takes record
// `number` from it; false, keeping nothing, when the file no longer holds
// that record in full.
bool ReadAhead::readBlock(const DbfFile& dbf, std::uint32_t first, std::uint32_t count, std::uint32_t number,
                          char* out) {
  const int length = dbf.recordLength();
  if (count_ > 0) {
    bytes_.swap(earlierBytes_);
    earlierFirst_ = first_;
    earlierCount_ = count_;
  }
  bytes_.resize(qsizetype(count) * length);
  count_ = 0;
  // A block longer than a piece is a long one, read with the walk's index
  // let go (loadWithUpcoming): between its pieces the walk holds nothing.
  const auto size = static_cast<std::size_t>(bytes_.size());
  const std::size_t piece = windowturn::inBackground() ? kBackgroundPieceBytes : size;
  std::size_t done = 0;
  while (done < size) {
    if (done > 0) windowturn::giveWay();
    const std::size_t asked = std::min(piece, size - done);
    auto got = dbf.file().readSome(dbf.recordOffset(first) + std::int64_t(done), bytes_.data() + done, asked);
    if (!got.ok()) return false;
    done += got.value();
    if (got.value() < asked) break;
  }
  const auto whole = static_cast<std::uint32_t>(done / static_cast<std::size_t>(length));
  if (number - first >= whole) return false;
  first_ = first;
  count_ = whole;
  std::memcpy(out, bytes_.constData() + qsizetype(number - first) * length, static_cast<std::size_t>(length));
  return true;
}

}  // namespace xbase::dbf

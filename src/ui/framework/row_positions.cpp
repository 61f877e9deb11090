#include "ui/framework/row_positions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"

namespace ui {

void RowPositions::remember(int row, std::uint32_t record) {
  const int knownRow = rowByRecord_.value(record, -1);
  const std::uint32_t knownRecord = recordByRow_.value(row, 0);
  const bool disagree = (knownRow >= 0 && knownRow != row) || (knownRecord != 0 && knownRecord != record);
  if (disagree && (numbering_ == Numbering::End || numbering_ == Numbering::Anchor)) {
    // A record known at another row, or a row known with another record,
    // numbered down from a count that was wrong or from an anchor that was
    // off: those rows go. A screen numbered beside the anchor disagrees
    // with it: the anchor alone stays.
    const bool keepAnchor = numbering_ == Numbering::Anchor && screenAnchored_;
    forgetKnown();
    if (keepAnchor) {
      numbering_ = Numbering::Anchor;
      recordByRow_.insert(anchorRow_, anchorRecord_);
      rowByRecord_.insert(anchorRecord_, anchorRow_);
    }
  } else if (disagree && numbering_ == Numbering::Index && jumpingServer()) {
    // Numbered by the index, a record met at another row than its
    // number: deleted records lie among the entries.
    metDeleted();
  } else if (disagree) {
    // The other pair each stood in goes.
    if (knownRow >= 0) recordByRow_.remove(knownRow);
    if (knownRecord != 0) rowByRecord_.remove(knownRecord);
  }
  if (recordByRow_.size() >= kMaxKnownRows) {
    recordByRow_.clear();
    rowByRecord_.clear();
  }
  recordByRow_.insert(row, record);
  rowByRecord_.insert(record, row);
}

void RowPositions::numberBy(Numbering numbering) {
  if (numbering != Numbering::Top) numbering_ = numbering;
}

void RowPositions::invalidate(int knownCount) {
  count_ = knownCount;
  if (knownCount < 0) placesOff_ = false;
  if (knownCount >= 0 && !hiddenPlaces_.empty()) {
    // A record come among the places moves those noted after it: they
    // number the rows no longer.
    placesOff_ = true;
    if (countKind_ == Count::AtMost) countKind_ = Count::AtMostWalkedOnly;
  }
  hiddenPlaces_.clear();
  screenAnchored_ = false;
  if (knownCount < 0)
    countKind_ = Count::Unknown;
  else if (countKind_ == Count::Unknown)
    countKind_ = Count::Own;
  numbering_ = Numbering::Top;
  pendingCount_ = -1;
  recordByRow_.clear();
  rowByRecord_.clear();
}

void RowPositions::forgetKeepingCount() {
  const int walked =
      countKind_ == Count::Walked || countKind_ == Count::Guessed || (countAtMost() && countedWalked_) ? count_ : -1;
  invalidate();
  // Rows the owner walked anew since, the table as that walk found it: its
  // count is the rows' own again, and their places number them. The rows
  // its walk found before the change: the most there can be.
  if (walked >= 0 && counter_) {
    if (const std::optional<Counted> rows = counter_(); rows && rows->walked && takeCounted(*rows)) return;
  }
  // An empty listing is counted anew: no row read would tell of rows come since.
  if (walked > 0) {
    count_ = walked;
    countKind_ = Count::Guessed;
  }
}

void RowPositions::deletedOne(int knownCount, std::uint32_t record) {
  // The deleted record keeps its place among the index's entries or the
  // record filter's records, hidden: known, the places still number the
  // rows, one fewer below it.
  std::vector<std::uint32_t> hidden;
  hidden.swap(hiddenPlaces_);
  // A shorter count waiting to be taken is one shorter still.
  const int pending = pendingCount_ >= 0 && pendingCount_ < count_ ? pendingCount_ - 1 : -1;
  invalidate(knownCount);
  hiddenPlaces_ = std::move(hidden);
  if (pending >= 0 && pending < knownCount) pendingCount_ = pending;
  auto* data = jumpingServer();
  if (data && server_.goTo(record).ok() && !server_.eof() && server_.recNo() == record) {
    if (const auto place = data->indexKeyNumber(); place.ok() && place.value() > 0) {
      const auto at = std::lower_bound(hiddenPlaces_.begin(), hiddenPlaces_.end(), place.value());
      if (at == hiddenPlaces_.end() || *at != place.value()) hiddenPlaces_.insert(at, place.value());
      return;
    }
  }
  if (countKind_ == Count::AtMost) countKind_ = Count::AtMostWalkedOnly;
  placesOff_ = true;
}

std::uint32_t RowPositions::placeOfRow(int row) const {
  auto place = static_cast<std::uint32_t>(row) + 1;
  for (const std::uint32_t hidden : hiddenPlaces_) {
    if (hidden > place) break;
    ++place;
  }
  return place;
}

int RowPositions::rowOfPlace(std::uint32_t place) const {
  const auto below = std::lower_bound(hiddenPlaces_.begin(), hiddenPlaces_.end(), place) - hiddenPlaces_.begin();
  return static_cast<int>(place) - 1 - static_cast<int>(below);
}

std::uint32_t RowPositions::placeOfRecord(std::uint32_t record) {
  auto* data = jumpingServer();
  if (!data || !server_.goTo(record).ok() || server_.eof() || server_.recNo() != record) return 0;
  const auto place = data->indexKeyNumber();
  return place.ok() ? place.value() : 0;
}

int RowPositions::learnHidden(std::uint32_t first, std::uint32_t end) {
  if (first == 0 || end < first) return -1;
  int added = 0;
  for (std::uint32_t place = first; place < end; ++place) {
    const auto at = std::lower_bound(hiddenPlaces_.begin(), hiddenPlaces_.end(), place);
    if (at != hiddenPlaces_.end() && *at == place) continue;
    hiddenPlaces_.insert(at, place);
    ++added;
  }
  if (added > 0) {
    // One fewer row for each, found at the end of the rows; rows jumped to
    // by the places before are numbered anew, and so are rows numbered
    // from an anchor (its row, taken before the change, may be one too
    // high for each: the count would end above it).
    const int base = pendingCount_ >= 0 ? pendingCount_ : count_;
    if (base >= 0) pendingCount_ = std::max(0, base - added);
    dropJumps();
    (void)leaveAnchor();
  }
  return added;
}

bool RowPositions::learnedPassed(std::uint64_t passedBefore, std::uint32_t above, std::uint32_t below) {
  if (passed() == passedBefore) return true;
  if (!jumpingServer() || below == 0) return false;
  const std::uint32_t standing = server_.eof() ? 0 : server_.recNo();
  const std::uint32_t from = above == 0 ? 0 : placeOfRecord(above);
  const std::uint32_t to = placeOfRecord(below);
  const bool learned = (above == 0 || from != 0) && to > from && learnHidden(from + 1, to) >= 0;
  if (standing != 0) (void)server_.goTo(standing);
  return learned;
}

bool RowPositions::learnedAboveTheTop(std::uint32_t first) {
  if (!jumpingServer()) return false;
  const std::uint32_t standing = server_.eof() ? 0 : server_.recNo();
  const std::uint32_t place = placeOfRecord(first);
  const bool learned = place > 1 && learnHidden(1, place) > 0;
  if (standing != 0) (void)server_.goTo(standing);
  return learned;
}

bool RowPositions::passedOthers(std::uint64_t passed, int above, int below) const {
  // A record deleted here lies just above the row its place would number.
  std::uint64_t known = 0;
  for (const std::uint32_t hidden : hiddenPlaces_)
    if (const int row = rowOfPlace(hidden); row > above && row <= below) ++known;
  return passed != known;
}

bool RowPositions::anchor(int row, std::uint32_t record) {
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  if (!data || data->keysOnIndex() || row <= kShortSkip || record == 0 || (count_ >= 0 && row >= count_))
    return false;
  // A record filter's places that are the rows' own (its owner counted
  // them so, none hidden) tell the record's row: a row taken before the
  // change may be off by the records gone above it.
  if (jumpingServer() && !countMayBeOff()) return false;
  const bool standing = !server_.eof() && server_.recNo() == record;
  if ((!standing && (!server_.goTo(record).ok() || server_.eof() || server_.recNo() != record)) ||
      (server_.deleted() && xbase::settings().deletedHidden))
    return false;
  numberBy(Numbering::Anchor);
  remember(row, record);
  anchorRow_ = row;
  anchorRecord_ = record;
  // On the last row, what lies past it tells at once whether the row
  // holds: a record there, where the count cannot grow, means the row is
  // too high (records above it went past the end). Found only when the row
  // is read, its owner would have shown it as the record's by then.
  peekPastTheCount(row);
  return numbering_ == Numbering::Anchor;
}

bool RowPositions::anchorScreen(int row, std::uint32_t record) {
  if (numbering_ != Numbering::Anchor || record == 0 || row < 0 || (count_ >= 0 && row >= count_) ||
      knownRowOf(record) >= 0 || recordByRow_.contains(row))
    return false;
  remember(row, record);
  screenAnchored_ = true;
  return true;
}

void RowPositions::grewAtTheEnd(int records) {
  const int rows = grownCount(records);
  if (count_ < 0 || rows <= count_) return;
  count_ = rows;
  // A shorter count found before (hidden records met, the end met) is
  // the rows' no longer: their end lies further now.
  if (pendingCount_ >= 0 && pendingCount_ <= rows) pendingCount_ = -1;
}

void RowPositions::takePendingCount() {
  if (pendingCount_ >= 0 && (count_ < 0 || pendingCount_ < count_ || countKind_ == Count::Guessed)) {
    count_ = pendingCount_;
    // Found by the index's number of the last record, the count is the
    // most there can be still: deleted records may lie among the entries.
    if (countKind_ != Count::Walked && countKind_ != Count::Guessed && !countAtMost())
      countKind_ = Count::Own;
  }
  pendingCount_ = -1;
}

// A data server whose rows its index can count and reach by number.
xbase::DataServer* RowPositions::countingServer() const {
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  return data && data->keysCountable() ? data : nullptr;
}

xbase::DataServer* RowPositions::jumpingServer() const {
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  if (!data) return nullptr;
  if (countKind_ == Count::AtMost && data->keysOnIndex()) return data;
  // A record filter's places are its rows while none of its records is
  // hidden (a count of the rows' own), and the most they can be otherwise.
  const bool counted = countKind_ == Count::AtMost ||
                       ((countKind_ == Count::Own || countKind_ == Count::Walked) && placesCounted_);
  return counted && !placesOff_ && data->keysOnRecordFilter() ? data : nullptr;
}

bool RowPositions::hidden(const xbase::DataServer& data) {
  if (data.deleted() && xbase::settings().deletedHidden) return true;
  return static_cast<bool>(data.filter()) && !data.filter()(data);
}

int RowPositions::mostRows() const {
  const auto* data = dynamic_cast<const xbase::DataServer*>(&server_);
  if (!data || !data->keysOnRecordFilter()) return std::numeric_limits<int>::max();
  return static_cast<int>(std::min<std::size_t>(data->orders().recordFilter().size(), std::numeric_limits<int>::max()));
}

std::uint64_t RowPositions::passed() const {
  const auto* table = dynamic_cast<const xbase::Table*>(&server_);
  return table ? table->deletedPassed() : 0;
}

void RowPositions::metDeleted() {
  if (!jumpingServer()) return;
  if (countKind_ == Count::AtMost) countKind_ = Count::AtMostWalkedOnly;
  placesOff_ = true;
  dropJumps();
}

void RowPositions::dropJumps() {
  if (numbering_ == Numbering::Index) forgetKnown();
}

void RowPositions::forgetKnown() {
  numbering_ = Numbering::Top;
  screenAnchored_ = false;
  recordByRow_.clear();
  rowByRecord_.clear();
  ++generation_;
}

bool RowPositions::leaveAnchor() {
  if (numbering_ != Numbering::Anchor) return false;
  forgetKnown();
  return true;
}

void RowPositions::endMet(int rows) {
  // Rows numbered from an anchor end where the anchor's row says: the
  // count is not taken from them, they are numbered anew.
  if (leaveAnchor()) return;
  if (countMayBeOff() && count_ > rows && (pendingCount_ < 0 || rows < pendingCount_)) pendingCount_ = rows;
  if (numbering_ == Numbering::End && count_ > rows) forgetKnown();
}

bool RowPositions::nearerTheEnd(int row, int fromRow) const {
  if (count_ <= 0) return false;
  const int fromEnd = count_ - 1 - row;
  const int fromKnown = std::abs(row - fromRow);
  if (fromKnown <= kShortSkip || fromEnd >= fromKnown) return false;
  if (!countMayBeOff()) return true;
  // A count that may be too high numbers the rows down from it only for
  // its last screens, far from any row known: the first screens of a
  // short listing stay numbered from its top. Rows the index's positions
  // number (hidden deleted records among them) are never numbered so;
  // once a deleted record met among its entries leaves them numbering
  // none, its last row is (ctrl+End is no walk from the top).
  const auto* data = dynamic_cast<const xbase::DataServer*>(&server_);
  const bool indexNumbers = data && (data->keysOnIndex() || data->keysOnRecordFilter()) &&
                            (countKind_ != Count::AtMostWalkedOnly || fromEnd > 0);
  return !indexNumbers && fromEnd <= kShortSkip && fromKnown > 2 * kShortSkip;
}

bool RowPositions::countWithoutWalk() {
  pendingCount_ = -1;
  countKind_ = Count::Own;
  placesCounted_ = false;
  countedWalked_ = false;
  if (auto* data = countingServer()) {
    if (auto keys = data->keyCount(); keys.ok()) {
      count_ = static_cast<int>(keys.value());
      return true;
    }
  }
  // Hidden deleted records may be among the index's entries: their count is
  // the most there can be, and rows found missing at the end shorten it. A
  // screen's worth or fewer are walked at once, so a short listing's count
  // is right from the start.
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  if (data && data->keysOnIndex() && xbase::settings().deletedHidden) {
    if (auto keys = data->indexKeyCount(); keys.ok() && keys.value() > std::uint32_t(kWalkedWhole)) {
      count_ = static_cast<int>(keys.value());
      countKind_ = Count::AtMost;
      return true;
    }
  } else if (counter_) {
    if (const std::optional<Counted> rows = counter_(); rows && takeCounted(*rows)) return true;
  }
  return false;
}

bool RowPositions::takeCounted(const Counted& rows) {
  if (rows.rows < 0 || (rows.deletedAmong && rows.rows <= kWalkedWhole)) return false;
  count_ = rows.rows;
  // Hidden records maybe among them: the most there can be, whether a
  // search or a walk found them (the rows a walk found are a record
  // filter's records, as a search's result is).
  countKind_ = rows.deletedAmong ? Count::AtMost : rows.walked ? Count::Walked : Count::Own;
  placesCounted_ = !rows.deletedAmong;
  countedWalked_ = rows.walked;
  return true;
}

int RowPositions::count() {
  if (count_ >= 0 || countWithoutWalk()) return count_;
  (void)leaveAnchor();
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  auto* table = dynamic_cast<xbase::Table*>(&server_);
  std::optional<xbase::Table::Walk> walk;
  if (table) walk.emplace(*table, true);
  int rows = 0;
  std::uint32_t last = 0;
  if (server_.goTop().ok()) {
    while (!server_.eof()) {
      last = server_.recNo();
      if (rows % kRememberEvery == 0) remember(rows, last);
      ++rows;
      if (!server_.skip(1).ok()) break;
    }
  }
  if (rows > 0) remember(rows - 1, last);
  count_ = rows;
  // Walked through a filter (a short listing the index holds is walked
  // for less than a screen): a count to keep as a guess.
  countKind_ = data && !data->keysOnIndex() ? Count::Walked : Count::Own;
  return count_;
}

bool RowPositions::moveToRow(int row) {
  if (row < 0 || (count_ >= 0 && row >= count_)) return false;
  const int generation = generation_;
  const bool moved = moveFromNearest(row);
  // Positions taken from the index were wrong: the row is walked to anew.
  return generation == generation_ ? moved : moveFromNearest(row);
}

bool RowPositions::moveFromNearest(int row) {
  int fromRow = 0;
  std::uint32_t fromRecord = 0;
  auto above = recordByRow_.lowerBound(row);
  if (above != recordByRow_.begin()) {
    auto below = std::prev(above);
    fromRow = below.key();
    fromRecord = below.value();
  }
  // The top is a row known too, but for rows numbered down from a count
  // that may be too high.
  if (above != recordByRow_.end() && ((fromRecord == 0 && numbering_ != Numbering::Anchor) || above.key() == row ||
                                      above.key() - row < row - fromRow)) {
    fromRow = above.key();
    fromRecord = above.value();
  }
  if (std::abs(row - fromRow) > kShortSkip) {
    if (auto* data = countingServer(); data && data->keyGoto(static_cast<std::uint32_t>(row) + 1).ok()) {
      if (data->eof()) return false;
      remember(row, data->recNo());
      return true;
    }
    // A jump by a record filter's places numbers the rows by them: those
    // numbered from an anchor go first.
    if (jumpingServer() && numbering_ == Numbering::Anchor && leaveAnchor()) return false;
    if (auto* data = jumpingServer(); data && data->indexKeyGoto(placeOfRow(row)).ok()) {
      if (!data->eof() && hidden(*data) && data->deleted() && row < count_ - 1) {
        // A record deleted in the row's place: it and those after it up
        // to the next record shown are hidden, their places known from now
        // on; that record stands in the row.
        const std::uint32_t place = placeOfRow(row);
        const int generation = generation_;
        if (data->skip(1).ok() && !data->eof()) {
          const std::uint32_t next = data->recNo();
          if (learnHidden(place, placeOfRecord(next)) > 0 && generation == generation_ &&
              server_.goTo(next).ok() && !server_.eof() && server_.recNo() == next) {
            numberBy(Numbering::Index);
            remember(row, next);
            return true;
          }
          if (generation != generation_) return false;
          (void)data->indexKeyGoto(placeOfRow(row));
        }
      }
      if (!data->eof() && !hidden(*data)) {
        numberBy(Numbering::Index);
        remember(row, data->recNo());
        return true;
      }
      if (!data->eof()) {
        // The last entries are deleted records: the rows end at the last
        // record that is not, numbered by its own entry; no row is among them.
        if (row == count_ - 1 && data->goBottom().ok() && !data->eof()) {
          if (const auto number = data->indexKeyNumber(); number.ok() && number.value() > 0 &&
                                                          rowOfPlace(number.value()) < row) {
            numberBy(Numbering::Index);
            remember(rowOfPlace(number.value()), data->recNo());
            // A count the rows' own had them (deleted elsewhere since): it
            // is the most there can be, and the end met shortens it.
            if (!countMayBeOff()) countKind_ = Count::AtMost;
            endMet(rowOfPlace(number.value()) + 1);
            return false;
          }
        }
        const int generation = generation_;
        metDeleted();
        if (generation != generation_) return false;
      }
    }
  }
  const bool fromEnd = nearerTheEnd(row, fromRow);
  // A walk from either end numbers the rows from it: those numbered from
  // an anchor go, and the row is walked to anew.
  if ((fromEnd || fromRecord == 0) && leaveAnchor()) return false;
  const bool start = fromEnd             ? server_.goBottom().ok()
                     : fromRecord == 0 ? server_.goTop().ok()
                                       : server_.goTo(fromRecord).ok();
  if (!start) return false;
  if (server_.eof()) {
    if (fromRecord == 0 || fromEnd) endMet(0);
    return false;
  }
  // From the top: the places of hidden records above the first row are
  // learnt, so that the rows walked and the rows the places number agree.
  if (fromRecord == 0 && !fromEnd) {
    const int generation = generation_;
    (void)learnedAboveTheTop(server_.recNo());
    if (generation != generation_) return false;
  }
  // Deleted records passed before the first row or after the last are
  // among no rows: only those passed between rows count.
  const std::uint64_t passedBefore = passed();
  std::uint64_t passedToRow = passedBefore;
  const int generation = generation_;
  if (fromEnd) {
    fromRow = count_ - 1;
    if (countMayBeOff()) numberBy(Numbering::End);
    remember(fromRow, server_.recNo());
  }
  // Step by step, so that the end of the rows tells where it lies, with
  // known positions left along a long walk (until they are found wrong).
  int at = fromRow;
  bool moved = true;
  while (at != row && generation == generation_) {
    const int step = row > at ? 1 : -1;
    const std::uint32_t stepFrom = server_.recNo();
    const std::uint64_t passedStep = passed();
    if (!server_.skip(step).ok() || server_.eof() || server_.bof()) {
      moved = false;
      break;
    }
    at += step;
    // Deleted records stepped over between two rows: their places are learnt.
    if (passedOthers(passed() - passedStep, std::min(at, at - step), std::max(at, at - step)))
      (void)learnedPassed(passedStep, step > 0 ? stepFrom : server_.recNo(), step > 0 ? server_.recNo() : stepFrom);
    passedToRow = passed();
    if (at % kRememberEvery == 0) remember(at, server_.recNo());
  }
  // Places learnt on the way dropped the rows they numbered: the row is
  // walked to anew, the deleted records passed known.
  if (generation == generation_ &&
      passedOthers(passedToRow - passedBefore, std::min(fromRow, at), std::max(fromRow, at)))
    metDeleted();
  // The top met above row 0: the rows were numbered from the index, from
  // an anchor, or down from a count that was too high, by as many rows.
  if (!moved && row < at) {
    if (numbering_ == Numbering::End) {
      endMet(count_ - at);
    } else if (numbering_ == Numbering::Index) {
      // The places above the first row: deleted records, hidden.
      if (!learnedAboveTheTop(server_.recNo())) metDeleted();
    } else {
      (void)leaveAnchor();
    }
  }
  if (generation != generation_) return false;
  if (!moved) {
    if (row > at) endMet(at + 1);
    return false;
  }
  const std::uint32_t record = server_.recNo();
  // Row 0 reached upwards from rows numbered from an anchor or down from a
  // guessed count: the top must be there, else records came above them
  // elsewhere and the rows are numbered anew (a guessed count grows by the
  // rows found above, up to a screen's worth looked for); there, the rows
  // were numbered right.
  if (numberedTooLowMaybe() && row == 0 && fromRow > 0) {
    int above = 0;
    while (above <= kShortSkip && server_.skip(-1).ok() && !server_.bof()) ++above;
    if (above > 0 || !server_.goTo(record).ok() || server_.recNo() != record) {
      if (numbering_ == Numbering::End && countKind_ == Count::Guessed)
        pendingCount_ = std::max(pendingCount_, std::min(count_ + above, mostRows()));
      forgetKnown();
      return false;
    }
    // Numbered right: down from a guessed count, the count is the rows'.
    if (numbering_ == Numbering::End && countKind_ == Count::Guessed) countKind_ = Count::Walked;
    numbering_ = Numbering::Top;
  }
  remember(row, record);
  peekPastTheCount(row);
  return true;
}

void RowPositions::peekPastTheCount(int row) {
  if (row != count_ - 1) return;
  const std::uint32_t record = server_.recNo();
  if (countKind_ != Count::Guessed) {
    // Rows numbered from an anchor up to the last one a count gives that
    // cannot grow (the rows' own, the most there can be): a record past it
    // means the anchor's row was too high (records above it went past the
    // end, given a later key), and the rows are numbered anew.
    if (numbering_ != Numbering::Anchor) return;
    const bool more = server_.skip(1).ok() && !server_.eof();
    (void)server_.goTo(record);
    if (more) (void)leaveAnchor();
    return;
  }
  if (numbering_ == Numbering::End) return;
  // Rows found past it came since it was walked (at the listing's end,
  // mostly a few): they are counted to its end at once, so that the last
  // row is the last record, not one more at each look.
  int more = 0;
  while (server_.skip(1).ok() && !server_.eof()) ++more;
  (void)server_.goTo(record);
  if (more > 0 && count_ + more > mostRows()) {
    // More than there can be: the rows were numbered too low (from an
    // anchor records above it left), not grown. They are numbered anew.
    forgetKnown();
    pendingCount_ = std::max(pendingCount_, std::min(count_ + more, mostRows()));
  } else if (more > 0)
    pendingCount_ = std::max(pendingCount_, count_ + more);
  else if (numbering_ != Numbering::Anchor)
    countKind_ = Count::Walked;  // numbered from the top, the rows end where the count says
}

bool RowPositions::moveToNextRow(int row) {
  if (row < 1 || (count_ >= 0 && row >= count_)) return false;
  const std::uint64_t passedBefore = passed();
  const std::uint32_t previous = server_.eof() ? 0 : server_.recNo();
  const bool moved = server_.skip(1).ok() && !server_.eof();
  // Deleted records after the last row are among no rows.
  if (moved && passedOthers(passed() - passedBefore, row - 1, row)) {
    const int generation = generation_;
    if (previous == 0 || !learnedPassed(passedBefore, previous, server_.recNo())) metDeleted();
    if (generation != generation_) return false;
  }
  if (!moved) {
    endMet(row);
    return false;
  }
  remember(row, server_.recNo());
  peekPastTheCount(row);
  return true;
}

int RowPositions::rowOf(std::uint32_t record) {
  // Just moved to the top (a new listing, ctrl+Home): the first row, no
  // walk back to learn it. The record is read anew all the same, as its
  // row is shown. Rows numbered from an anchor, or down from a count that
  // may be wrong, go: the listing is read from its top again.
  const auto* table = dynamic_cast<const xbase::Table*>(&server_);
  const bool top = table && table->atTop() && table->recNo() == record;
  const bool numberedOff =
      numbering_ == Numbering::Anchor || (numbering_ == Numbering::End && countMayBeOff());
  const int known = knownRowOf(record);
  if (known >= 0 && !(top && (numberedOff || known != 0))) return known;
  // A record filter's places number the rows once the count is known.
  if (const auto* data = dynamic_cast<const xbase::DataServer*>(&server_);
      count_ < 0 && data && data->keysOnRecordFilter())
    (void)countWithoutWalk();
  if (!server_.goTo(record).ok() || server_.eof() || server_.recNo() != record) return -1;
  if (top) {
    // The places of hidden records above it are learnt. The first row known
    // at another row, numbered by the index, and none learnt: the places go.
    const bool learnedAbove = learnedAboveTheTop(record);
    if (numbering_ == Numbering::Index && known > 0 && !learnedAbove) metDeleted();
    if (numberedOff || known > 0) forgetKnown();
    remember(0, record);
    return 0;
  }
  if (auto* data = countingServer()) {
    if (auto number = data->keyNumber(); number.ok() && number.value() > 0) {
      remember(static_cast<int>(number.value()) - 1, record);
      return static_cast<int>(number.value()) - 1;
    }
  }
  if (auto* data = jumpingServer(); data && numbering_ != Numbering::Anchor && !hidden(*data)) {
    if (auto number = data->indexKeyNumber(); number.ok() && number.value() > 0) {
      const int row = rowOfPlace(number.value());
      numberBy(Numbering::Index);
      remember(row, record);
      return row;
    }
  }
  const std::uint64_t passedBefore = passed();
  int steps = 0;
  int row = -1;
  // The last record is the last row of a count that is the rows', one
  // step on: never walked back to the top.
  int walkedFrom = -1;
  if (count_ > 0 && !countMayBeOff()) {
    if (server_.skip(1).ok() && server_.eof()) {
      (void)leaveAnchor();
      row = count_ - 1;
      walkedFrom = row;
    } else if (!server_.goTo(record).ok() || server_.eof()) {
      return -1;
    }
  }
  while (row < 0) {
    const std::uint32_t below = server_.recNo();
    const std::uint64_t passedStep = passed();
    const int generation = generation_;
    if (!server_.skip(-1).ok() || server_.bof()) {
      if (passed() != passedStep && learnedAboveTheTop(below) && generation != generation_) return rowOf(record);
      // Numbered from the top, not from an anchor or a guessed count. An
      // anchor alone below it stays (the screen's, the current record near
      // the top): the record lies above it, none of the rows numbered from
      // it met on the way.
      const bool anchorBelow = numbering_ == Numbering::Anchor && !screenAnchored_ &&
                               !recordByRow_.isEmpty() && recordByRow_.firstKey() > steps;
      if (numberedTooLowMaybe() && !anchorBelow) forgetKnown();
      row = steps;
    } else {
      ++steps;
      // Deleted records stepped over: their places are learnt, and the
      // record's row is told by its own where the rows jumped to went.
      if (passed() != passedStep && learnedPassed(passedStep, server_.recNo(), below) && generation != generation_)
        return rowOf(record);
      if (const int known = knownRowOf(server_.recNo()); known >= 0) {
        row = known + steps;
        walkedFrom = known;
      }
    }
  }
  if (passedOthers(passed() - passedBefore, walkedFrom, row)) {
    const int generation = generation_;
    metDeleted();
    // Walked again, to the top or a row known by walking.
    if (generation != generation_) return rowOf(record);
  }
  // Found past a guessed count: rows came since it was walked; past the
  // most there can be, the rows were numbered too low and are walked anew.
  if (countKind_ == Count::Guessed && row >= mostRows() && numbering_ != Numbering::Top) {
    forgetKnown();
    return rowOf(record);
  }
  if (countKind_ == Count::Guessed && row >= count_) pendingCount_ = std::max(pendingCount_, std::min(row + 1, mostRows()));
  remember(row, record);
  return row;
}

}  // namespace ui

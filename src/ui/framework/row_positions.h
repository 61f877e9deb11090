#pragma once

// Rows by position in a server's current order and scope, for the grids'
// model (NavigatorTableModel): the row of a record, the record of a row,
// and the rows' count, found by skipping from the nearest row whose record
// is known. Moves the server; callers keep its position
// (RecordPositionKeeper).
//
// The contract: every known position (row -> record) holds under one
// Numbering, the one thing that says where the numbers come from and so
// when they stop holding:
//
//   Top     The rows' true numbers: walked from the top, the index's own
//           numbers where it counts the rows (keysCountable), or down from
//           a count that is the rows' own. They hold until the rows change.
//   Index   Some numbers are the index's positions under a count that is
//           the most there can be (hidden deleted records may be among its
//           entries, see DataServer::keysOnIndex): far rows are jumped to,
//           as if no record in the scope were deleted. A record deleted
//           here has its place noted and left out of them; so does a
//           deleted record the rows meet (stepped over, landed on, above
//           the first row), among the index's entries as among a record
//           filter's records, with every place between the records shown
//           around it, the count one fewer for each; a walk from the top
//           notes those above the first row before it steps. A hidden
//           record whose place cannot be told, or a record met at another
//           row than its number, drops them; the rows are walked from then
//           on.
//   End     Some numbers were counted down from the last row, under a
//           count that may be wrong (the most there can be, or a guess):
//           so the end of a long listing costs what its start costs. The
//           end met before the count says, the top met above row 0, or a
//           record met at another row than its number drops them.
//   Anchor  The numbers come from one record taken to stand at the row it
//           stood at before a change elsewhere (anchor()), the record whose
//           row matters (the current one): the rows near it are read from
//           there without a walk from either end. Records come or gone
//           above it make its row a few off: the top met where the numbers
//           say otherwise, either end met by a walk from it, a walk from
//           either end, or a record met at another row than its number,
//           drops them, and the rows are numbered anew from the top. No
//           other row remembered from before the change is kept, but for
//           the first row of a screen far from it that its owner found in
//           its place (anchorScreen): the two found numbered apart
//           otherwise than their rows say, the anchor alone stays; rows
//           read from the one are stepped onto from the other, not taken
//           to follow them. A record within a short walk of the top is no
//           anchor: its row is walked to from the top, true whatever came
//           or went above it. Nor is the last row of a count that cannot
//           grow with a record past it: the row is too high, found so at
//           once rather than when the row is read, after its owner showed
//           it as the record's.
//
// Whenever known positions are dropped as wrong, generation() changes: rows
// read under them are to be read anew.
//
// The count has a kind of its own (Count): the rows' own, the most there
// can be, or a guess; a true count found below (or past) it while rows are
// read waits in pendingCount() for its owner to take it outside the paint
// that found it. No deleted record is ever shown; only the scroll range is
// off until an end of the rows is met.

#include <QHash>
#include <QMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/xbase/data_server.h"
#include "platform/xbase/navigator.h"

namespace ui {

class RowPositions {
 public:
  // A count its owner can tell without walking the rows (from an index):
  // the rows, and whether hidden deleted records may be among them.
  struct Counted {
    int rows = 0;
    bool deletedAmong = false;
    // Found by walking the rows through a filter (elsewhere), a record
    // filter's records: the rows' own while none is hidden; after a change
    // (deletedAmong) the most there can be, numbered by their places as a
    // search's result is. Where the owner cannot tell it after a change, a
    // count walked is kept as a guess, as one walked here is.
    bool walked = false;
  };
  // nullopt: the rows are walked.
  using RowCounter = std::function<std::optional<Counted>()>;

  // Where the known positions' numbers come from (see above).
  enum class Numbering { Top, Index, End, Anchor };
  // What the count is.
  enum class Count {
    Unknown,  // to be asked or walked
    Own,      // the rows' own: the index's keys, the owner's, or the rows walked
    Walked,   // the rows' own, walked through a filter: kept as a guess after a change elsewhere
    Guessed,  // walked before a change elsewhere: the ends met shorten it, rows found past it lengthen it
    AtMost,   // the index's entries, hidden deleted records maybe among them
    AtMostWalkedOnly,  // the same, a deleted record met: no positions from the index
  };

  explicit RowPositions(xbase::Navigator& server) : server_(server) {}
  // Asked for the count each time the rows changed, before any walk.
  void setRowCounter(RowCounter counter) { counter_ = std::move(counter); }

  int count();
  // The count when it is known without asking the server, else -1.
  int knownCount() const { return count_; }
  // Positions the server on the row; false when there is no such row.
  bool moveToRow(int row);
  // From the row before, where the server stands, one step down to `row`.
  bool moveToNextRow(int row);
  // The row of the record, -1 when it is not in the order's scope.
  int rowOf(std::uint32_t record);
  // Forgets every known position (the server's rows changed); the new row
  // count when the caller knows it, else -1.
  void invalidate(int knownCount = -1);
  // Forgets every known position after a change elsewhere. A count the
  // rows were walked for through a filter stays as a guess (Count::Guessed),
  // rows may have come or gone meanwhile; the rows are not walked again to
  // count it. Where the owner walked the rows anew since (the table as that
  // walk found it), its count is taken; where the rows are the records its
  // walk found, hidden ones maybe among them since, their count is the most
  // there can be and their places number them.
  void forgetKeepingCount();
  // A record of the rows was deleted here, the rows `knownCount` now (see
  // invalidate): where its place among those that number the rows is told,
  // it is left out of them from now on, else the rows are walked.
  void deletedOne(int knownCount, std::uint32_t record);
  // After invalidate() or forgetKeepingCount(), where the rows are walked
  // (no index numbers them): the record stands at `row`, and the rows are
  // numbered from it (Numbering::Anchor). False when the record is not one
  // of the rows, the index numbers them, the row is within a short walk
  // of the top (its row is found from there), or the row is the last of a
  // count that cannot grow and a record lies past it (the row is too high:
  // records above it went past the end). The server standing on the
  // record, the owner read it just now (the look that called for this):
  // it is not read again.
  bool anchor(int row, std::uint32_t record);
  // Beside the anchor, far from it, the first row of a screen the caller
  // found in its place among its neighbours: the screen is read from it,
  // not walked to from the anchor. Where a walk finds the two numbered
  // apart otherwise than their rows say (records came or went between
  // them), the anchor alone stays and the rows are read from it.
  bool anchorScreen(int row, std::uint32_t record);
  // Whether rowOf tells a record's row from the index's entries (or a
  // record filter's places), no walk.
  bool placesRows() const {
    return countingServer() || (jumpingServer() && numbering_ != Numbering::Anchor);
  }
  // The row a record had when it was last seen, -1 when unknown.
  int knownRowOf(std::uint32_t record) const { return rowByRecord_.value(record, -1); }
  // Changes whenever known positions are dropped as wrong.
  int generation() const { return generation_; }
  // The true count found below the one given out (or past a guessed one),
  // -1 when none; take() it when the view may hear of the change.
  int pendingCount() const { return pendingCount_; }
  void takePendingCount();
  // The owner found more rows at the end of the rows (a listing walked
  // elsewhere that goes on), `records` of its record filter now: the count
  // grows to the rows they make (grownCount: the places of hidden records
  // known left out), every row known kept.
  int grownCount(int records) const { return records - static_cast<int>(hiddenPlaces_.size()); }
  void grewAtTheEnd(int records);

  // Whether a screen's first row is numbered beside the anchor, the rows
  // between the two not walked yet: rows read from the one are not taken
  // to follow rows read from the other until a walk steps from one onto
  // the other.
  bool screenAnchored() const { return numbering_ == Numbering::Anchor && screenAnchored_; }
  Numbering numbering() const { return numbering_; }
  Count countKind() const { return countKind_; }

 private:
  void remember(int row, std::uint32_t record);
  // Numbers taken under `numbering` from now on (the weaker of it and the
  // one in force; Top numbers join any).
  void numberBy(Numbering numbering);
  // The count is the most there can be, or a guess.
  bool countMayBeOff() const {
    return countKind_ == Count::AtMost || countKind_ == Count::AtMostWalkedOnly || countKind_ == Count::Guessed;
  }
  bool countAtMost() const { return countKind_ == Count::AtMost || countKind_ == Count::AtMostWalkedOnly; }
  xbase::DataServer* countingServer() const;
  // The count where it is told without a walk (the index's, the owner's);
  // false when the rows are to be walked for it.
  bool countWithoutWalk();
  // The owner's count taken (see Counted); false where a short listing
  // with hidden records maybe among its rows is to be walked instead.
  bool takeCounted(const Counted& rows);
  // A screen's worth or fewer are walked at once, so that a short
  // listing's count is right from the start.
  static constexpr int kWalkedWhole = 64;
  // The data server whose index positions (or a record filter's places)
  // stand for rows, the places of the hidden records met left out, while
  // none was met that could not be placed. None comes between two places
  // but by a change, which forgets them all.
  xbase::DataServer* jumpingServer() const;
  // Whether the record where the server stands is none of the rows
  // (deleted while those are hidden, or failing the filter).
  static bool hidden(const xbase::DataServer& data);
  // The place that numbers the row, the places of records deleted here
  // left out, and the row a place numbers.
  std::uint32_t placeOfRow(int row) const;
  int rowOfPlace(std::uint32_t place) const;
  // A record's place among those that number the rows, 0 when untold.
  // Moves the server.
  std::uint32_t placeOfRecord(std::uint32_t record);
  // The places from `first` up to `end` (not included) are of hidden
  // records: known from now on, the count one fewer for each new one.
  // The number of new ones, -1 when none can be told.
  int learnHidden(std::uint32_t first, std::uint32_t end);
  // Deleted records passed since `passedBefore` between two records shown
  // one after the other (`above` 0: from the top): their places are
  // learnt. False when they cannot be; the server stays where it stands.
  bool learnedPassed(std::uint64_t passedBefore, std::uint32_t above, std::uint32_t below);
  // The places above the first row, `first`, are of hidden records: learnt.
  // False when none is new or none can be told.
  bool learnedAboveTheTop(std::uint32_t first);
  // Whether `passed` deleted records stepped over between rows `above` and
  // `below` (-1: from the top) are others than those deleted here.
  bool passedOthers(std::uint64_t passed, int above, int below) const;
  bool moveFromNearest(int row);
  // Deleted records lie among the rows: positions from the index go.
  void metDeleted();
  // Positions taken from the index go.
  void dropJumps();
  // Every known position goes.
  void forgetKnown();
  // Before a walk from either end: the rows numbered from an anchor go.
  // True when they did (the walk is to be made anew).
  bool leaveAnchor();
  // The rows end at `rows`, fewer than the count said: rows numbered down
  // from the count go.
  void endMet(int rows);
  // Whether `row` is reached more cheaply from the last row than from the
  // nearest row known (`fromRow`, 0 for the top).
  bool nearerTheEnd(int row, int fromRow) const;
  // On the last row of a guessed count: the rows past it, if any, are
  // counted to the end (pendingCount). On the last row of a count that
  // cannot grow, reached from an anchor: a row past it drops the anchor's
  // numbers. The server is left on the row.
  void peekPastTheCount(int row);
  // Whether the rows' numbers may be too low (the top may lie above row 0).
  bool numberedTooLowMaybe() const {
    return numbering_ == Numbering::Anchor || (numbering_ == Numbering::End && countKind_ == Count::Guessed);
  }
  std::uint64_t passed() const;
  // The most rows there can be: a record filter's records (its rows are
  // some of them, whatever the count found); no bound otherwise.
  int mostRows() const;

  static constexpr int kMaxKnownRows = 4096;
  // A walk this long is made rather than a jump.
  static constexpr int kShortSkip = 64;
  // A walk remembers every so many rows, so that later jumps are short.
  static constexpr int kRememberEvery = 256;
  xbase::Navigator& server_;
  RowCounter counter_;
  int count_ = -1;
  Count countKind_ = Count::Unknown;
  Numbering numbering_ = Numbering::Top;
  // Under Numbering::Anchor: the anchor, and whether a screen's first row
  // is numbered beside it.
  int anchorRow_ = -1;
  std::uint32_t anchorRecord_ = 0;
  bool screenAnchored_ = false;
  int generation_ = 0;
  int pendingCount_ = -1;
  // A record filter's places are no rows: one of its records was met
  // hidden, or deleted here (until the rows are counted anew).
  bool placesOff_ = false;
  // The owner counted the rows as the record filter's records, none
  // hidden: its places are the rows' own numbers.
  bool placesCounted_ = false;
  // The count is the owner's, of the rows a walk found (Counted::walked):
  // asked again after a change elsewhere.
  bool countedWalked_ = false;
  // Places of records deleted here (hidden, their entries there still), in
  // ascending order: left out where places number the rows.
  std::vector<std::uint32_t> hiddenPlaces_;
  QMap<int, std::uint32_t> recordByRow_;
  QHash<std::uint32_t, int> rowByRecord_;
};

}  // namespace ui

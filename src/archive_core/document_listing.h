#pragma once

// Which documents the explorer lists and in which order, apart from its
// window: the tree's selected prefix gives the scope, the sort option the
// order, the filter pane's date, open-expiry box and subject code the filter,
// and a word search the record filter. Everything works on the explorer's own
// DOCUMENTI object, whose clients (the grid) it notifies as the listing
// changes.
//
// The filter is an xbase::Condition over bound values (a date, a 6-character
// code): nothing the user typed is ever read as expression text. The
// expression text the filter stands for is kept only to tell whether the
// filter changed since the previous listing.

#include "archive_core/notice.h"
#include "platform/xbase/condition.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/value.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace data {
class DOCUMENTI;
}

namespace archive {

// The filter pane's choices.
struct ListingChoices {
  QString sort = QStringLiteral("1");  // "1" protocol, "2" document date, "3" expiry
  xbase::Date fromDate;                // MDATADOC: on or after
  bool openExpiryOnly = false;         // SOLODAESEGUIRE
  QString subjectCode;                 // MSOGGETTO as typed
};

// The order a listing uses: within a category prefix 4, 5, 6; over the whole
// archive 1, 2, 3 (sort "1", "2", anything else).
int listingOrder(bool withinCategory, const QString& sort);
// The label of the search date: "Scadenza" for sort "3", else "Data documento:".
QString searchDateLabel(const QString& sort);
// The subject code as the table stores it: padded with blanks to 6.
QString paddedSubjectCode(const QString& typed);
// The subject's DESCRIZ_SU from the subjects table; "" when none matches.
QString subjectNameOf(const QString& typedCode);

// The filter as expression text (date, open expiry, subject joined by
// " .AND. "), for comparison only; "" for no filter.
QString filterExpressionText(const ListingChoices& choices);
// The same filter over bound values; the default condition for no filter.
xbase::Condition filterCondition(const ListingChoices& choices);

// A listing is walked off the caller's thread where its table holds at
// least so many records (256 unless set): a walk in an order its records
// do not follow on the disc reads about one record a call, so that on a
// share at 1 ms a call and 100 Mbit/s a walk of 256 records at once takes
// ~0.3 s, and the listing's own calls and its first screen fit in the
// rest of the half second the window may stay still. Returns the bound
// it replaces (0 walks every listing off the thread).
std::int64_t setListingWalkedFrom(std::int64_t records);

// What a word search found: whether anything, and what to tell.
struct SearchOutcome {
  bool found = false;
  Notice notice;
  explicit operator bool() const { return found; }
};

class DocumentListing {
 public:
  explicit DocumentListing(data::DOCUMENTI& documents);
  ~DocumentListing();

  // REFRESHTEXT on the table: the record filter of an earlier search
  // cleared, the order and scope of the tree's prefix (a null prefix: the
  // whole archive), then SETTAFILTRO.
  void list(const QString& prefix, const ListingChoices& choices);
  // Sets the filter when its text differs from the previous one; always goes
  // to the first record and tells the grid to re-read. True when it changed.
  // Where the order's key is the prefix followed by the filtered date, the
  // date is a bound of the scope instead of a condition: the same rows,
  // counted and skipped on the index alone.
  bool SETTAFILTRO(const ListingChoices& choices);
  // The word search within the current scope and filter: found records
  // become the record filter; none: "Nessun record trovato per:" and the
  // word, the listing left as it was. A search that did not complete (a
  // damaged word index, a record it could not read) tells its error text,
  // after listing what it found. The window shows the wait pointer and the
  // notice.
  // `run`, when given, runs the search itself (the engine's hits read and
  // checked), the table touched by nothing else meanwhile: a window hands
  // a search that may take long to a thread of its own.
  using SearchRun = std::function<void(const std::function<void()>& search)>;
  SearchOutcome BUTTONCERCA(const QString& text, xbase::Date date, const QString& sort, const SearchRun& run = {});
  // Whether a search now checks each hit on its record: the word index is
  // out of step (its mark looked for, a look the search takes as its own),
  // or the listing's filter (a subject, a date from) is tested on each hit
  // because its records are not known in the table's present state. A
  // common word then reads most of the table.
  bool searchReadsRecords();

  const QString& filterText() const { return filterText_; }
  // Whether the last listing walks the table in record order because the
  // documents' orders are out of step (damage met or marked in their
  // index, a rebuild cut short): every document is shown, the prefix and
  // the filter tested on its record, but not in the sort chosen.
  bool listedWithoutIndex() const;

  // The rows of a listing whose only condition is the date, counted on the
  // order keyed on that date (a category or group code by code) without
  // reading a record, hidden deleted records among them (deletedAmong: the
  // count is the most there can be); the rows of a word search's result,
  // which are the records it found while the table and its records are as
  // the search left them, and the most there can be after a change; nullopt
  // where the rows must be walked (another condition, the table's order or
  // scope changed elsewhere).
  struct Rows {
    int rows = 0;
    bool deletedAmong = false;
    bool walked = false;  // the rows a walk found through the filter
  };
  std::optional<Rows> rowCount();

  // A listing whose filter no index answers (a subject, open expiry, a
  // date the order is not keyed on) is walked off the caller's thread by a
  // table object of the listing's own, once `told` is set: the listed
  // table's rows are then the records the walk found so far (a record
  // filter beside the filter), in the listing's order, growing at their
  // end as it goes on. `told` hears on the walk's thread each time there
  // are rows to take (a screen's worth first, then every so often, and the
  // walk's end); the caller then takes them with takeWalked on its own.
  // The same listing asked again while the table is as the walk found it
  // (its file's size, times and record count) takes the rows it found.
  // Another listing, a search or the listing's end stops the walk.
  using WalkTold = std::function<void()>;
  void setWalkTold(WalkTold told) { walkTold_ = std::move(told); }
  struct Walked {
    int rows = 0;       // the rows found so far
    bool first = false;  // the listing's first rows: the table went to its top and told its clients
    bool done = false;   // the walk is over (or could not go on: the filter alone shows the rows)
    // The listing walked again after a change elsewhere found its rows:
    // they take the place of those shown at the caller's next look at the
    // table (changedElsewhere), where its rows are read anew around the
    // current record. Nothing changed in the rows shown till then.
    bool renewed = false;
  };
  // The rows found since the last take; nullopt when there is nothing new.
  std::optional<Walked> takeWalked();
  // A look at the table found it changed (here or elsewhere), and its rows
  // are about to be read anew: the rows a walk found may be others now (a
  // document given the subject, or filed with it). The rows of a walk
  // made again since take the place of those shown; then, where the table
  // changed since the rows shown were found, the listing is walked again
  // off the caller's thread (after the walk under way, which goes on),
  // the rows shown meanwhile those found before, each tested by the filter
  // as it is read (a document deleted or given another subject leaves
  // them at once; one that joined shows once the walk found it).
  void changedElsewhere();
  // Whether a walk is under way, or its last rows are still to be taken;
  // the rows taken so far.
  bool walking() const;
  int walkedRows() const { return walkedShown_; }

 private:
  struct WalkState;
  static void walkRows(data::DOCUMENTI& table, WalkState& state, const WalkTold& told);
  // The walk of a listing the index cannot count, or the rows a walk of
  // the same listing found, the table unchanged since.
  void walkOffThread();
  // Stops a walk under way; the listing's rows it set go too when `drop`.
  void stopWalk(bool drop);
  // Whether the order's key is the listed prefix followed by the filtered
  // date, so the date bound can be the scope's and need no record read.
  bool dateBoundsTheScope(const ListingChoices& choices) const;
  // Whether the order's key is the prefix's code followed by the filtered date.
  bool keyEndsWithTheDate(const ListingChoices& choices) const;
  int codeLength() const;
  // The scope of the listed prefix, from `from` on when it is not empty.
  void setScope(xbase::Date from);

  data::DOCUMENTI& documents_;
  QString filterText_;
  bool listed_ = false;
  bool withoutIndex_ = false;
  QString prefix_;           // null: the whole archive
  QString tableFilterText_;  // the part of the filter set as the table's condition
  int listedOrder_ = 0;
  xbase::Date countedFrom_;  // the date rowCount counts from; empty: no count
  QString countedSort_;      // the sort whose order is keyed on that date
  std::unique_ptr<data::DOCUMENTI> keys_;
  // The last search's result as the record filter: the records within the
  // scope and filter that hold the words, found in this state of the table.
  struct SearchResult {
    int order = 0;
    std::optional<xbase::Value> top, bottom;
    std::size_t rows = 0;
    xbase::DataServer::ChangeStamp stamp{};
  };
  std::optional<SearchResult> searched_;
  // The condition and key test set on the listed table, for the walk's own.
  xbase::Condition tableFilter_;
  int keyTestOrder_ = 0;
  xbase::OrderSet::KeyTest keyTest_;
  // What a walk lists, to tell a listing asked again.
  struct WalkKey {
    int order = 0;
    std::optional<xbase::Value> top, bottom;
    QString filter;
    bool operator==(const WalkKey&) const = default;
  };
  // Starts the walk of what `key` lists on the walk's own table object,
  // `again` for a listing shown already; false when that table cannot be
  // set to it.
  bool startWalk(const WalkKey& key, bool again);
  // What the listed table lists now.
  WalkKey listedKey() const;
  WalkTold walkTold_;
  std::unique_ptr<data::DOCUMENTI> walker_;
  std::shared_ptr<WalkState> walk_;
  bool walkedListing_ = false;  // the table's record filter is the walk's rows
  int walkedShown_ = 0;
  // The table's state the rows shown were found in; nullopt where they
  // may lack some (found over a change, or joined from two walks).
  std::optional<xbase::DataServer::ChangeStamp> walkStartStamp_;
  bool walkAgain_ = false;  // a change was heard during the walk under way
  // The table's record count as the walk of the rows shown began: records
  // numbered above it were filed since, and a look takes them among the
  // rows (each tested by the filter as it is read) before any walk finds them.
  std::uint32_t seenUpTo_ = 0;
  void takeFiledSince();
  // The rows a walk made again found, waiting for the next look.
  struct Renewed {
    std::vector<std::uint32_t> records;
    std::optional<xbase::DataServer::ChangeStamp> stamp;
    std::uint32_t upTo = 0;
  };
  std::optional<Renewed> renewed_;
  // The rows of the last walks that ended, the newest first, each with the
  // table's state it found: a listing asked again after others, the table
  // unchanged, takes its rows. Only walks of the state the newest found are
  // kept (a change makes every other's rows stale).
  struct KeptWalk {
    WalkKey key;
    std::vector<std::uint32_t> records;
    xbase::DataServer::ChangeStamp stamp{};
  };
  static constexpr std::size_t kWalksKept = 8;
  std::deque<KeptWalk> keptWalks_;
  const KeptWalk* keptWalkOf(const WalkKey& key) const;
};

}  // namespace archive

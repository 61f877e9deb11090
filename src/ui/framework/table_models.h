#pragma once

// Table models of the grids: a QAbstractTableModel over a server that
// implements xbase::Navigator (a table or data server, or the in-memory
// array server). Rows are the server's records in its current order and
// scope, reached by position; the model reads only the rows a view asks
// for, keeps a small cache of them, and follows the server's notifications.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/xbase/data_server.h"
#include "platform/xbase/navigator.h"

class QMimeData;

namespace ui {

// Drag and drop of records between windows (grid to tree): the record
// numbers, 32-bit little-endian each.
inline constexpr char kRecordNumbersMimeType[] = "application/x-orlixdoc-record-numbers";
QMimeData* recordNumbersMime(const QList<std::uint32_t>& records);
QList<std::uint32_t> recordNumbersFromMime(const QMimeData* mime);

// One column of a grid: a table field by position (plain-field mode) or the
// result of a function of the current record (expression mode).
struct GridColumn {
  enum class FieldMode { Field, Expression };
  using Expression = std::function<xbase::Value(const xbase::Navigator&)>;

  // Properties the caption is drawn with: background and text colour
  // (QColor), and a check mark before the text (bool).
  static constexpr char kCaptionBackground[] = "CAPTIONBACKGROUND";
  static constexpr char kCaptionTextColor[] = "CAPTIONTEXTCOLOR";
  static constexpr char kCaptionChecked[] = "CAPTIONCHECKED";
  // A logical field column drawn as a check box instead of "T"/"F" (bool).
  static constexpr char kLogicalCheckBox[] = "VIEWLOGICASCHECKBOX";

  // The column's symbol (the field name for a field column), upper case.
  QString name;
  int fieldNo = 0;
  Expression expression;
  QString caption;
  bool editable = true;
  // The column's property store (PROPERTYPUT/PROPERTYGET of the grid).
  QVariantMap properties;

  // Headed by the caption the server gives the field, else by its name.
  static GridColumn field(const xbase::Navigator& server, const QString& fieldName);
  static GridColumn computed(const QString& name, const QString& caption, Expression expression);

  FieldMode SYMFIELDMODE() const { return expression ? FieldMode::Expression : FieldMode::Field; }
  QVariant PROPERTYGET(const QString& key, const QVariant& fallback = {}) const {
    return properties.value(key, fallback);
  }
  void PROPERTYPUT(const QString& key, const QVariant& value) { properties.insert(key, value); }
};

// The platform's server notification codes, as the engine's data server sends them.
using Notification = xbase::Notification;

// BARRAYSERVER:ISEMPTY, for any navigator: true when it has no record; the
// current record is the same afterwards.
bool ISEMPTY(xbase::Navigator& server);

// Notes the server's current record and puts it back when it goes out of
// scope, so a model's reads never move the record the window stands on. A
// data server tells its clients nothing of the moves meanwhile.
class RecordPositionKeeper {
 public:
  explicit RecordPositionKeeper(xbase::Navigator& server);
  ~RecordPositionKeeper();
  RecordPositionKeeper(const RecordPositionKeeper&) = delete;
  RecordPositionKeeper& operator=(const RecordPositionKeeper&) = delete;

 private:
  xbase::Navigator& server_;
  xbase::DataServer* dataServer_;
  std::uint32_t record_;
  bool atEnd_;
};

// Rows by position in the server's current order and scope, found by
// skipping from the nearest row whose record is known. Moves the server;
// callers keep its position (RecordPositionKeeper).
//
// Where the index answers for the rows but for hidden deleted records (see
// DataServer::keysOnIndex), the count starts as the index's, an upper bound,
// and far rows are reached by the index's positions, as if no record in the
// scope were deleted. The first deleted record met (stepped over, landed on,
// or deleted here) ends that: positions taken from the index are dropped
// (generation() changes) and rows are walked from then on. The end of the
// rows met before the count says so gives the true count, which the owner
// takes in (pendingCount) outside the paint that found it. No deleted record
// is ever shown; only the scroll range is too long until the end is seen.
//
// The last row is where the server's goBottom lands: a row nearer the end
// than any row known is walked to from there, upwards, so that the end of
// a long listing costs what its start costs, whatever the rows' count was
// learned from (an owner's count, the index's). Under a count that is the
// most there can be, rows so reached are numbered down from it; once the
// rows' true end is met (a walk from the top ends early, or one from the
// end meets the top above row 0) they are numbered anew.
class RowPositions {
 public:
  // A count its owner can tell without walking the rows (from an index):
  // the rows, and whether hidden deleted records may be among them.
  struct Counted {
    int rows = 0;
    bool deletedAmong = false;
  };
  // nullopt: the rows are walked.
  using RowCounter = std::function<std::optional<Counted>()>;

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
  // rows were walked for through a filter stays as a guess, rows may have come or gone
  // meanwhile: the end of the rows met before it shortens it, a row found
  // past it lengthens it, and the top met where the rows' numbers say
  // otherwise numbers them anew; the rows are not walked again to count them.
  void forgetKeepingCount();
  // A record of the rows was deleted here: rows are walked from now on.
  void deletedOne();
  // After invalidate(), where the rows are walked (no index numbers them):
  // the record stands at the row it stood at before the rows changed, and
  // the rows near it are numbered from there, so that the rows on screen
  // are read anew from where they were without a walk from either end.
  // Records deleted or moved elsewhere above it make that row a few too
  // high or too low: a walk from it that meets either end where its row
  // says otherwise, or a walk from either end, numbers the rows anew.
  // False when the record is not one of the rows, or the index numbers them.
  bool anchor(int row, std::uint32_t record);
  // The row a record had when it was last seen, -1 when unknown.
  int knownRowOf(std::uint32_t record) const { return rowByRecord_.value(record, -1); }
  // Changes whenever known positions are dropped as wrong.
  int generation() const { return generation_; }
  // The true count found below the one given out (or past a guessed one),
  // -1 when none; take() it when the view may hear of the change.
  int pendingCount() const { return pendingCount_; }
  void takePendingCount();

 private:
  void remember(int row, std::uint32_t record);
  xbase::DataServer* countingServer() const;
  // The data server whose index positions stand for rows while no deleted
  // record has been met.
  xbase::DataServer* jumpingServer() const;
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
  // On the last row of a guessed count: one step on tells whether rows
  // lie past it. The server is left on the row.
  void peekPastTheCount(int row);
  // Whether the rows' numbers may be too low (the top may lie above row 0).
  bool numberedTooLowMaybe() const { return anchored_ || (fromEnd_ && countGuessed_); }
  std::uint64_t passed() const;

  static constexpr int kMaxKnownRows = 4096;
  // A walk this long is made rather than a jump.
  static constexpr int kShortSkip = 64;
  // A walk remembers every so many rows, so that later jumps are short.
  static constexpr int kRememberEvery = 256;
  xbase::Navigator& server_;
  RowCounter counter_;
  int count_ = -1;
  bool upperBound_ = false;  // count_ may hold hidden deleted records
  bool walkOnly_ = false;    // a deleted record was met: no positions from the index
  bool jumped_ = false;      // some known positions came from the index
  bool fromEnd_ = false;     // some were numbered down from a count that may be too high
  bool anchored_ = false;    // all were numbered from an anchor() whose row may be off
  bool countWalked_ = false; // count_ was found by walking the rows through a filter
  bool countGuessed_ = false;  // count_ is one walked before a change elsewhere
  int generation_ = 0;
  int pendingCount_ = -1;
  QMap<int, std::uint32_t> recordByRow_;
  QHash<std::uint32_t, int> rowByRecord_;
};

// What a grid does when reading its rows found its data server's orders out
// of step (damage met in them, see OrderSet::indexInStep): set once by the
// program (archive::tellOrderDamageFromGrids); nothing without it. Called
// from the event loop once the read is over, never inside a paint.
using OrderDamageTeller = std::function<void(const xbase::DataServer&)>;
void setOrderDamageTeller(OrderDamageTeller teller);

// What a grid does with a cell write its data server refused and the grid's
// owner did not tell itself (the model dropped the change already): set
// once by the program (archive::tellOrderDamageFromGrids); nothing without it.
// The grid calls it from the event loop once the cell's editor is closed,
// never inside the view's commit or close of the editor.
using RefusedWriteTeller = std::function<void(const xbase::DataServer&, const xbase::Status&)>;
void setRefusedWriteTeller(RefusedWriteTeller teller);
void tellRefusedWrite(const xbase::DataServer& table, const xbase::Status& refusal);

// Over a data server the model registers as its client and follows its
// notifications by itself; over any other navigator its owner calls notify().
// The server must outlive the model.
class NavigatorTableModel : public QAbstractTableModel, private xbase::ServerClient {
  Q_OBJECT
 public:
  NavigatorTableModel(xbase::Navigator* server, QList<GridColumn> columns, QObject* parent = nullptr);
  ~NavigatorTableModel() override;

  xbase::Navigator* server() const { return server_; }
  QList<GridColumn>& columns() { return columns_; }
  const QList<GridColumn>& columns() const { return columns_; }
  // After a caption or property change of a column.
  void columnChanged(int column);
  // Where the server's rows can be counted without walking them, though its
  // own index cannot count them (a filter the owner knows the index answers).
  void setRowCounter(RowPositions::RowCounter counter);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes the cell's field and commits it; the text the cell shows already
  // (an editor closed unchanged) writes nothing.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // The refusal of the last cell write of setData() (its change dropped:
  // the cell shows what the file holds), for the owner to tell; once, ok
  // when there was none.
  xbase::Status takeRefusedWrite();
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

  // Reads rows first to last that are not cached yet in one pass down the
  // order, the rows of a screen to paint; true when it read any.
  bool readRows(int first, int last) const;

  // A view's paint, for as long as it lasts. A paint neither moves the
  // server nor reads it (a wait there for another station's lock would let
  // the program's events run inside the paint, and a move could write a
  // pending record): data() answers from the rows read already and nothing
  // for the others, rowCount() with the count it has, and the rows the
  // paint lacked are asked for after it (rowsWanted). So does whatever the
  // pauses of a told lock wait run (the window manager's resize fitting the
  // columns to their contents): it has the rows and the count read before
  // the wait, and the rows it lacked are asked for after the wait.
  // A paint of part of the view (`whole` false: an editor's cell) leaves
  // the rows an earlier paint lacked to be painted still.
  class Painting {
   public:
    explicit Painting(const NavigatorTableModel& model, bool whole = true) : model_(model) {
      ++model_.painting_;
      if (!whole && model_.paintLacked_) return;
      model_.paintLacked_ = false;
      model_.cachedAtPaint_ = model_.rowsCached_;
    }
    ~Painting() { --model_.painting_; }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

   private:
    const NavigatorTableModel& model_;
  };
  // A count found otherwise while rows were read (see
  // RowPositions::pendingCount), taken now rather than from the event loop.
  void takeFoundCount() { takeCount(); }
  // A paint lacked rows that no whole paint has shown since: they are read
  // after it and painted again.
  bool paintLackedRows() const { return paintLacked_; }
  // A paint lacked rows and rows were read since, by whatever read them:
  // the view is to be painted again.
  bool repaintDue() const { return paintLacked_ && rowsCached_ != cachedAtPaint_; }

  // The row is read (cached): asking for it reads nothing.
  bool rowRead(int row) const;
  // Record number of a row, 0 when there is no such row.
  std::uint32_t recordAt(int row) const;
  // Row of a record, -1 when it is not shown.
  int rowOf(std::uint32_t record) const;
  // Record number of a row read already, 0 when it is not (nothing is read).
  std::uint32_t readRecordAt(int row) const;
  // Changes whenever the rows are numbered anew (see RowPositions::generation).
  int positionsGeneration() const { return positions_.generation(); }

  // A change the server reports; the record it concerns where the kind has one.
  void notify(Notification kind, std::uint32_t record = 0);

  // --- what other stations write ---
  // Whether the rows read may no longer be what the table holds: one look
  // at its data file (one round trip on a share) finds it written since
  // they were read, by anybody, or cannot tell. False for a server that is
  // no shared table, and before any row was read.
  bool tableChangedSinceRead();
  // Forgets every row, count and position read (the table changed
  // elsewhere): the views read the rows they show anew. Each record of
  // `kept` (row, record) is taken to stand at its row still (see
  // RowPositions::anchor), so that rows far down a walked listing are not
  // walked to anew.
  void forgetWhatWasRead(const QList<std::pair<int, std::uint32_t>>& kept = {});
  // Reads the row's record anew from the file and shows it, so that an
  // editor opened on it starts from what the file holds: under a lock this
  // server holds on the record the lock's own read serves. False when the
  // record was deleted meanwhile (and deleted records are hidden): the row
  // no longer belongs to the listing.
  bool readRowAnew(int row);
  // Inside a paint or a told lock wait, when no table is read.
  bool readingHeld() const { return readsNothing(); }

 signals:
  // The server moved to another record (its notifications of a move).
  void serverMoved(std::uint32_t record);
  // From the event loop, after a paint that lacked rows: the view reads the
  // rows it shows and paints them.
  void rowsWanted();
  // From the event loop, after the rows read were numbered anew (records
  // deleted elsewhere met among them): a view's current row may now show
  // another record than the server's.
  void rowsRenumbered();

 private:
  struct CachedRow {
    std::uint32_t record = 0;
    QList<QVariant> display;
  };
  bool notify(xbase::DataServer& server, xbase::Notification kind, const QString& description) override;
  const CachedRow* row(int row) const;
  // After the positions were asked: rows cached under positions since
  // dropped go, and a true count found is taken in once the paint is over.
  void followPositions() const;
  void takeCount();
  // Inside a paint or a told lock wait: no row is read, nor the count.
  bool readsNothing() const;
  // Asks the view for the rows a paint lacked once the paint is over: one
  // request pending at a time.
  void askForRowsLater() const;
  void answerRowsAsked();
  // Caches the row the server stands on.
  const CachedRow* cacheCurrent(int row) const;
  // After a row was read: the teller of order damage called once the read
  // is over, when the server's orders are out of step.
  void noticeOrderDamage() const;
  mutable bool damageNoticeQueued_ = false;
  void forgetRows() const;
  int formerRowOf(std::uint32_t record);
  // Before the server's rows are read or counted: the stamp of its file
  // from the last look, which tells of every change after it.
  void noteRead() const;
  mutable bool renumberedQueued_ = false;

  static constexpr int kMaxCachedRows = 512;
  xbase::Navigator* server_;
  xbase::Status refusedWrite_;
  QList<GridColumn> columns_;
  mutable RowPositions positions_;
  mutable QHash<int, CachedRow> rows_;
  mutable int positionsGeneration_ = 0;
  mutable bool countQueued_ = false;
  mutable int painting_ = 0;
  mutable bool paintLacked_ = false;
  mutable bool rowsAsked_ = false;
  mutable int countGiven_ = 0;            // the count the views were last given
  mutable std::uint64_t rowsCached_ = 0;  // rows cached so far
  mutable std::uint64_t cachedAtPaint_ = 0;
  // The table's stamp from a look made before the rows cached were read
  // (nullopt: none known), once a row was read.
  mutable std::optional<xbase::FileStamp> readSince_;
  mutable bool readSinceTaken_ = false;
};

// The text a value shows in a grid: numbers with the field's decimals,
// dates in the runtime's date format, logicals as T/F, text without its
// trailing blanks.
QString displayText(const xbase::Value& value, int decimals = -1);

}  // namespace ui

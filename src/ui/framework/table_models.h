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
#include "ui/framework/row_positions.h"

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
  // The same where it is known, or told by the index's entries (or a
  // record filter's places) without a walk; else -1.
  int placedRowOf(std::uint32_t record) const;
  // The same, for a view to make it current: found past a count kept from
  // before (rows came elsewhere), the count grows first. Not while a view paints.
  int rowToShow(std::uint32_t record);
  // Record number of a row read already, 0 when it is not (nothing is read).
  std::uint32_t readRecordAt(int row) const;
  // Whether the record where the server stands, as read now, has the key
  // in the order it had when `row` was read with it; another station that
  // gave it another key moved it elsewhere in the order. True where the
  // row was not read with that record (nothing is read).
  bool keptItsKey(int row) const;
  // Changes whenever the rows are numbered anew (see RowPositions::generation).
  int positionsGeneration() const { return positions_.generation(); }

  // A change the server reports; the record it concerns where the kind has one.
  void notify(Notification kind, std::uint32_t record = 0);
  // The server's rows go on past the count, of `records` in all (a listing
  // whose walk elsewhere found more; hidden ones known make no row): the
  // views hear of the rows added at the end, the rows read and their
  // places kept. Nothing before a count.
  void rowsAddedAtTheEnd(int records);

  // --- what other stations write ---
  // Whether the rows read may no longer be what the table holds: one look
  // at its data file (one round trip on a share) finds it written since
  // they were read, by anybody, or cannot tell. False for a server that is
  // no shared table, and before any row was read.
  bool tableChangedSinceRead();
  // The rows the server gives changed here without a write (a listing's
  // rows found anew): the next look reads them anew as after a change.
  void readAnewAtTheNextLook() { readSince_.reset(); }
  // Forgets every row, count and position read (the table changed
  // elsewhere): the views read the rows they show anew, and the first row
  // is not known from the table having gone to the top. The record given
  // (the current one) is taken to stand at its row still (see
  // RowPositions::anchor), so that rows far down a walked listing are not
  // walked to anew; no other row is kept, its record may have moved, but
  // the first row of a screen far from it that the caller found in its
  // place (see RowPositions::anchorScreen).
  void forgetWhatWasRead(int keptRow = -1, std::uint32_t keptRecord = 0, int screenRow = -1,
                         std::uint32_t screenRecord = 0);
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
    // The record's key in the server's order, as read.
    std::optional<xbase::Value> key;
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

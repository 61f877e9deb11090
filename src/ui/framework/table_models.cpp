/*
 * Shows the records of an xbase server as the rows of a Qt item model, reading them as views ask
 * for them. positions_ pairs row numbers with records and rows_ caches the texts of rows already
 * read; a change of the numbering empties the cache. Reads move the server's one cursor, so they
 * run under a RecordPositionKeeper that silences notifications and puts the cursor back. While a
 * paint or a told lock wait is under way, row() and rowCount() read nothing; the need is answered
 * later from the event loop. Server changes enter through notify() and leave as model signals.
 */
#include "ui/framework/table_models.h"

#include <QBrush>
#include <QColor>
#include <QIODevice>
#include <QMimeData>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/messages/message_sink.h"
#include "platform/xbase/date_text.h"

namespace ui {

QMimeData* recordNumbersMime(const QList<std::uint32_t>& records) {
  QByteArray bytes;
  // Four bytes a record, lowest first: record 258 becomes 02 01 00 00. The order of the list is
  // kept.
  for (std::uint32_t record : records) {
    char little[4];
    qToLittleEndian(record, little);
    bytes.append(little, 4);
  }
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kRecordNumbersMimeType), bytes);
  return mime;
}

QList<std::uint32_t> recordNumbersFromMime(const QMimeData* mime) {
  QList<std::uint32_t> records;
  if (!mime) return records;
  const QByteArray bytes = mime->data(QString::fromLatin1(kRecordNumbersMimeType));
  // Bytes left over at the end are ignored: 10 bytes give two records.
  for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
    records.append(qFromLittleEndian<std::uint32_t>(bytes.constData() + at));
  return records;
}

GridColumn GridColumn::field(const xbase::Navigator& server, const QString& fieldName) {
  GridColumn column;
  column.fieldNo = server.fieldPos(fieldName);
  column.name = fieldName.toUpper();
  // The field spec's heading; a field that has none is headed by its name.
  column.caption = server.fieldCaption(column.fieldNo);
  if (column.caption.isEmpty()) column.caption = column.name;
  return column;
}

GridColumn GridColumn::computed(const QString& name, const QString& caption, Expression expression) {
  GridColumn column;
  // fieldNo is not set here, so code that meets a column must test expression before it uses the
  // field number.
  column.name = name.toUpper();
  column.caption = caption;
  column.expression = std::move(expression);
  return column;
}

QString displayText(const xbase::Value& value, int decimals) {
  switch (value.kind()) {
    case xbase::Value::Kind::String: {
      QString text = value.toString();
      qsizetype end = text.size();
      while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
      text.truncate(end);
      return text;
    }
    case xbase::Value::Kind::Number:
      // With two decimals 12.5 reads 12.50. A negative count takes Qt's default of six significant
      // digits, so 1234567 reads 1.23457e+06.
      return decimals >= 0 ? QString::number(value.toNumber(), 'f', decimals)
                           : QString::number(value.toNumber());
    case xbase::Value::Kind::Date:
      return xbase::dtoc(value.toDate());
    case xbase::Value::Kind::Logical:
      return value.toLogical() ? QStringLiteral("T") : QStringLiteral("F");
  }
  return {};
}

namespace {
// A field's value as its cell shows it (and its editor is given it).
QString fieldText(const xbase::Value& value, const xbase::FieldDef& def) {
  return displayText(value, def.type == xbase::FieldType::Numeric ? def.decimals : -1);
}
}  // namespace

bool ISEMPTY(xbase::Navigator& server) {
  RecordPositionKeeper keep(server);
  (void)server.goTop();
  return server.eof();
}

RecordPositionKeeper::RecordPositionKeeper(xbase::Navigator& server)
    : server_(server),
      dataServer_(dynamic_cast<xbase::DataServer*>(&server)),
      record_(server.recNo()),
      atEnd_(server.eof()) {
  // The moves made while the keeper lives are not announced, or the model would answer its own
  // reads with signals to the views.
  if (dataServer_) dataServer_->suspendNotification();
}

RecordPositionKeeper::~RecordPositionKeeper() {
  // The place past the last record has no number to go back to, so it is reached by way of the
  // last record. Notifications resume after the move, which keeps the return silent as well.
  if (atEnd_) {
    if (!server_.eof()) {
      (void)server_.goBottom();
      (void)server_.skip(1);
    }
  } else if (server_.recNo() != record_) {
    (void)server_.goTo(record_);
  }
  if (dataServer_) dataServer_->resetNotification();
}

namespace {

OrderDamageTeller& orderDamageTeller() {
  static OrderDamageTeller teller;
  return teller;
}

RefusedWriteTeller& refusedWriteTeller() {
  static RefusedWriteTeller teller;
  return teller;
}

}  // namespace

void setOrderDamageTeller(OrderDamageTeller teller) {
  orderDamageTeller() = std::move(teller);
}

void setRefusedWriteTeller(RefusedWriteTeller teller) {
  refusedWriteTeller() = std::move(teller);
}

void tellRefusedWrite(const xbase::DataServer& table, const xbase::Status& refusal) {
  if (refusedWriteTeller()) refusedWriteTeller()(table, refusal);
}

// The server must not be null, since positions_ takes it by reference. A server that is no
// DataServer is not registered with and so sends this model no notifications.
NavigatorTableModel::NavigatorTableModel(xbase::Navigator* server, QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), server_(server), columns_(std::move(columns)), positions_(*server) {
  if (auto* dataServer = dynamic_cast<xbase::DataServer*>(server_)) dataServer->registerClient(this);
}

// The engine's client base unregisters the model, also from a server that is gone.
NavigatorTableModel::~NavigatorTableModel() = default;

bool NavigatorTableModel::notify(xbase::DataServer& server, xbase::Notification kind, const QString&) {
  notify(kind, server.recNo());
  return true;
}

void NavigatorTableModel::setRowCounter(RowPositions::RowCounter counter) {
  beginResetModel();
  positions_.setRowCounter(std::move(counter));
  positions_.invalidate();
  forgetRows();
  endResetModel();
}

void NavigatorTableModel::columnChanged(int column) {
  emit headerDataChanged(Qt::Horizontal, column, column);
}

int NavigatorTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // countGiven_ keeps the number last given to the views, so that a paint which may not count gets
  // the same answer as before.
  if (const int known = positions_.knownCount(); known >= 0) return countGiven_ = known;
  // Counting reads the server: a paint keeps the count the views have.
  if (readsNothing()) {
    askForRowsLater();
    return countGiven_;
  }
  RecordPositionKeeper keep(*server_);
  // An empty listing follows too: its count is what it read.
  noteRead();
  return countGiven_ = positions_.count();
}

int NavigatorTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

void NavigatorTableModel::forgetRows() const {
  rows_.clear();
}

void NavigatorTableModel::followPositions() const {
  // A new generation means the cached rows were numbered by positions that no longer hold. The
  // cache goes at once, while the signal waits for the event loop, because this runs inside const
  // reads that a view may be making; renumberedQueued_ folds several changes into one signal.
  if (positions_.generation() != positionsGeneration_) {
    positionsGeneration_ = positions_.generation();
    if (!rows_.isEmpty() && !renumberedQueued_) {
      renumberedQueued_ = true;
      auto* self = const_cast<NavigatorTableModel*>(this);
      messages::later(self, [self] {
        self->renumberedQueued_ = false;
        emit self->rowsRenumbered();
      });
    }
    rows_.clear();
  }
  if (positions_.pendingCount() >= 0 && !countQueued_) {
    // Not while the view paints or asks: it hears of the shorter count next.
    countQueued_ = true;
    auto* self = const_cast<NavigatorTableModel*>(this);
    messages::later(self, [self] { self->takeCount(); });
  }
}

// Brings the views from the count they hold to the one found. From 100 to 97 removes rows 97 to
// 99; from 100 to 103 inserts rows 100 to 102. The new count is taken between the begin and end
// calls, as Qt requires the model to change there.
void NavigatorTableModel::takeCount() {
  countQueued_ = false;
  const int to = positions_.pendingCount();
  if (to < 0) return;
  const int from = rowCount();
  if (to > from) {
    // Rows found past a guessed count.
    beginInsertRows({}, from, to - 1);
    positions_.takePendingCount();
    endInsertRows();
    return;
  }
  if (to == from) return positions_.takePendingCount();
  beginRemoveRows({}, to, from - 1);
  positions_.takePendingCount();
  for (auto it = rows_.begin(); it != rows_.end();) it = it.key() >= to ? rows_.erase(it) : std::next(it);
  endRemoveRows();
}

bool NavigatorTableModel::readsNothing() const {
  return painting_ > 0 || messages::ToldLockWait::underWay();
}

void NavigatorTableModel::askForRowsLater() const {
  if (painting_ > 0) paintLacked_ = true;
  if (rowsAsked_) return;
  rowsAsked_ = true;
  auto* self = const_cast<NavigatorTableModel*>(this);
  messages::later(self, [self] { self->answerRowsAsked(); });
}

void NavigatorTableModel::answerRowsAsked() {
  // Cleared first, so that a need arising from the signals below can queue another answer.
  rowsAsked_ = false;
  // A count a paint could not take: the views take it now.
  if (positions_.knownCount() < 0) {
    beginResetModel();
    endResetModel();
    // A view loses its current index in a reset, so the server's record is announced again
    // afterwards.
    emit serverMoved(server_->recNo());
  }
  emit rowsWanted();
}

// The cached row, or null when it may not be read now or cannot be reached. The pointer leads into
// rows_ and holds only until the cache next changes.
const NavigatorTableModel::CachedRow* NavigatorTableModel::row(int row) const {
  followPositions();
  if (auto it = rows_.constFind(row); it != rows_.constEnd()) return &it.value();
  if (readsNothing()) {
    askForRowsLater();
    return nullptr;
  }
  RecordPositionKeeper keep(*server_);
  const bool moved = positions_.moveToRow(row);
  // The move itself may renumber the rows, so the cache is brought up to date before this row goes
  // in; done afterwards, the fresh row would be thrown away with the old ones.
  followPositions();
  if (!moved) return nullptr;
  return cacheCurrent(row);
}

bool NavigatorTableModel::readRows(int first, int last) const {
  followPositions();
  // Rows already cached at the top are skipped: for 10 to 20 with 10 to 12 cached, the walk starts
  // at 13.
  first = std::max(first, 0);
  while (first <= last && rows_.contains(first)) ++first;
  if (first > last) return false;
  // Counted by reads and not by the size of the cache, which cacheCurrent() empties when it is
  // full.
  const std::uint64_t cachedBefore = rowsCached_;
  RecordPositionKeeper keep(*server_);
  // Once more when the positions the rows were numbered by go meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int generation = positions_.generation();
    const bool moved = positions_.moveToRow(first);
    followPositions();
    if (!moved) break;
    for (int at = first;; ++at) {
      if (!rows_.contains(at)) cacheCurrent(at);
      // Cached rows below are not walked through to no purpose: one row
      // read anew (a form's save) costs that record's read alone. Rows
      // read from a screen numbered beside the anchor are stepped onto,
      // so that the walk tells whether they follow (records may have come
      // or gone between).
      int missing = at + 1;
      while (missing <= last && rows_.contains(missing)) ++missing;
      if (missing > last && !positions_.screenAnchored()) return rowsCached_ != cachedBefore;
      if (at >= last) return rowsCached_ != cachedBefore;
      const bool next = positions_.moveToNextRow(at + 1);
      followPositions();
      // The numbering changed under the walk: the rows are no longer known to lie where they were
      // being cached, so the second attempt starts again from first.
      if (generation != positions_.generation()) break;
      if (!next) return rowsCached_ != cachedBefore;
    }
  }
  return rowsCached_ != cachedBefore;
}

void NavigatorTableModel::noteRead() const {
  // The stamp is noted at the first read alone; after that tableChangedSinceRead() moves it on.
  if (readSinceTaken_) return;
  // Any look at the file made before this read tells of every change
  // after it; none made, the first look after tells nothing.
  readSinceTaken_ = true;
  if (const auto* table = dynamic_cast<const xbase::Table*>(server_))
    readSince_ = table->lastSettledFileStamp();
}

// Reads the record the server stands on, so the caller must have moved to the row and must hold a
// keeper. A field that cannot be read shows as empty text.
const NavigatorTableModel::CachedRow* NavigatorTableModel::cacheCurrent(int row) const {
  noteRead();
  CachedRow cached;
  cached.record = server_->recNo();
  for (const GridColumn& column : columns_) {
    if (column.expression) {
      cached.display.append(displayText(column.expression(*server_)));
    } else {
      const xbase::Result<xbase::Value> value = server_->fieldGet(column.fieldNo);
      cached.display.append(value.ok() ? fieldText(value.value(), server_->fieldDef(column.fieldNo))
                                       : QString());
    }
  }
  if (const auto* data = dynamic_cast<const xbase::DataServer*>(server_))
    if (xbase::Result<xbase::Value> key = data->keyValue(); key.ok()) cached.key = key.value();
  // A full cache is emptied as a whole, so a pointer got from row() must not be held across a
  // further read.
  if (rows_.size() >= kMaxCachedRows) rows_.clear();
  ++rowsCached_;
  noticeOrderDamage();
  return &rows_.insert(row, cached).value();
}

void NavigatorTableModel::noticeOrderDamage() const {
  if (damageNoticeQueued_ || !orderDamageTeller() || servers().empty() || servers().front()->ordersInStep())
    return;
  damageNoticeQueued_ = true;
  auto* model = const_cast<NavigatorTableModel*>(this);
  // Told from the event loop, when the read under way has put the server back. The server may be
  // gone by then, hence the second look at servers().
  messages::later(model, [model] {
    model->damageNoticeQueued_ = false;
    if (!model->servers().empty() && orderDamageTeller()) orderDamageTeller()(*model->servers().front());
  });
}

QVariant NavigatorTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columns_.size()) return {};
  const GridColumn& column = columns_.at(index.column());
  if (role == Qt::TextAlignmentRole) {
    // Alignment is answered without row(), so it costs no read of a record. The test for an
    // expression comes first because a computed column has no field definition to ask.
    const bool numeric =
        !column.expression && server_->fieldDef(column.fieldNo).type == xbase::FieldType::Numeric;
    return QVariant::fromValue(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
  }
  const bool checkBox = column.PROPERTYGET(GridColumn::kLogicalCheckBox).toBool() && !column.expression &&
                        server_->fieldDef(column.fieldNo).type == xbase::FieldType::Logical;
  if (role == Qt::CheckStateRole && checkBox) {
    const CachedRow* cached = row(index.row());
    if (!cached) return {};
    return cached->display.value(index.column()).toString() == QLatin1String("T") ? Qt::Checked
                                                                                  : Qt::Unchecked;
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (checkBox && role == Qt::DisplayRole) return QString();
  const CachedRow* cached = row(index.row());
  return cached ? cached->display.value(index.column()) : QVariant();
}

QVariant NavigatorTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
  const GridColumn& column = columns_.at(section);
  switch (role) {
    case Qt::DisplayRole:
      return column.PROPERTYGET(GridColumn::kCaptionChecked).toBool()
                 ? QStringLiteral("\u2713 ") + column.caption
                 : column.caption;
    case Qt::BackgroundRole:
      if (const QVariant color = column.PROPERTYGET(GridColumn::kCaptionBackground); color.isValid())
        return QBrush(color.value<QColor>());
      return {};
    case Qt::ForegroundRole:
      if (const QVariant color = column.PROPERTYGET(GridColumn::kCaptionTextColor); color.isValid())
        return QBrush(color.value<QColor>());
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags NavigatorTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
  const GridColumn& column = columns_.at(index.column());
  if (column.editable && !column.expression && column.fieldNo > 0) flags |= Qt::ItemIsEditable;
  return flags;
}

namespace {
xbase::Value valueFromText(const QString& text, const xbase::FieldDef& def) {
  switch (def.type) {
    case xbase::FieldType::Numeric:
      return xbase::Value(text.trimmed().toDouble());
    case xbase::FieldType::Date:
      return xbase::Value(xbase::ctod(text));
    case xbase::FieldType::Logical:
      // The second test is needed because contains() is true for an empty string; without it a
      // blank entry would be stored as true. Otherwise the first letter decides: "yes" is true,
      // "no" is false.
      return xbase::Value(QStringLiteral("TtYy").contains(text.trimmed().left(1)) &&
                          !text.trimmed().isEmpty());
    default:
      return xbase::Value(text);
  }
}
}  // namespace

bool NavigatorTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const std::uint32_t record = recordAt(index.row());
  if (record == 0) return false;
  const GridColumn& column = columns_.at(index.column());
  RecordPositionKeeper keep(*server_);
  if (!server_->goTo(record).ok()) return false;
  const xbase::FieldDef def = server_->fieldDef(column.fieldNo);
  // An editor that loses the focus is committed even when nothing was typed
  // in it: to a box that tells of an earlier refusal, for one.
  if (const xbase::Result<xbase::Value> stored = server_->fieldGet(column.fieldNo);
      stored.ok() && fieldText(stored.value(), def) == value.toString())
    return true;
  xbase::Status status = server_->fieldPut(column.fieldNo, valueFromText(value.toString(), def));
  if (status.ok()) status = server_->commit();
  if (!status.ok()) {
    // Forgotten, so that the cell shows what the file holds and no later
    // move of the table tries the write again (and is refused with it).
    if (auto* data = dynamic_cast<xbase::DataServer*>(server_)) data->dropHeldWrites();
    refusedWrite_ = status;
  }
  // Dropped from the cache after a refusal too, and before the signal, so that views which ask in
  // answer to it get the record read again.
  rows_.remove(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return status.ok();
}

bool NavigatorTableModel::tableChangedSinceRead() {
  const auto* table = dynamic_cast<const xbase::Table*>(server_);
  if (!table || !table->used() || !table->shared() || !readSinceTaken_) return false;
  const std::optional<xbase::FileStamp> now = table->settledFileStamp();
  // An empty stamp counts as a change, so the rows are then read anew to be sure.
  if (now && now == readSince_) return false;
  // Taken before the rows are read anew: it tells of any change after it.
  readSince_ = now;
  return true;
}

void NavigatorTableModel::forgetWhatWasRead(int keptRow, std::uint32_t keptRecord, int screenRow,
                                            std::uint32_t screenRecord) {
  beginResetModel();
  forgetRows();
  positions_.forgetKeepingCount();
  // The record goTop() settled on may be the first no longer: keys changed.
  if (auto* table = dynamic_cast<xbase::Table*>(server_)) table->navigationChanged();
  // The kept pair ties a row number to a record again after the other positions were forgotten, so
  // that rows near it are found from there and not from an end of the table.
  if (keptRow >= 0 && keptRecord != 0) {
    RecordPositionKeeper keep(*server_);
    if (positions_.anchor(keptRow, keptRecord)) {
      if (screenRow >= 0) (void)positions_.anchorScreen(screenRow, screenRecord);
    } else if (screenRow >= 0 && keptRow <= screenRow) {
      // The current record near the top is found from there: the screen
      // far below it is read from its own first row.
      (void)positions_.anchor(screenRow, screenRecord);
    }
  }
  endResetModel();
}

// False has one meaning: the record is now deleted and deleted records are hidden, so it has no
// place among the rows. True is also given when nothing was read, as for an unshared table or a
// failed move.
bool NavigatorTableModel::readRowAnew(int row) {
  const std::uint32_t record = recordAt(row);
  auto* table = dynamic_cast<xbase::Table*>(server_);
  if (record == 0 || !table || !table->shared()) return true;
  {
    // The inner block ends before the signal, so that the server stands where it did when views
    // respond to dataChanged().
    RecordPositionKeeper keep(*server_);
    // A lock taken on the current record reads it as it is taken.
    if ((server_->recNo() != record || !table->isRecordLocked(record)) && !server_->goTo(record).ok())
      return true;
    if (server_->eof() || server_->recNo() != record) return true;
    if (server_->deleted() && xbase::settings().deletedHidden) return false;
    rows_.remove(row);
    cacheCurrent(row);
  }
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  return true;
}

xbase::Status NavigatorTableModel::takeRefusedWrite() {
  return std::exchange(refusedWrite_, xbase::Status());
}

QStringList NavigatorTableModel::mimeTypes() const {
  return {QString::fromLatin1(kRecordNumbersMimeType)};
}

QMimeData* NavigatorTableModel::mimeData(const QModelIndexList& indexes) const {
  QList<std::uint32_t> records;
  QSet<int> rowsSeen;
  for (const QModelIndex& index : indexes) {
    // A selected row comes with an index for each of its selected columns; its record goes in
    // once.
    if (rowsSeen.contains(index.row())) continue;
    rowsSeen.insert(index.row());
    if (const std::uint32_t record = recordAt(index.row())) records.append(record);
  }
  return recordNumbersMime(records);
}

bool NavigatorTableModel::rowRead(int row) const {
  followPositions();
  return rows_.contains(row);
}

std::uint32_t NavigatorTableModel::recordAt(int row) const {
  const CachedRow* cached = this->row(row);
  return cached ? cached->record : 0;
}

// Unlike recordAt() this never reads: 0 means that the row is not cached.
std::uint32_t NavigatorTableModel::readRecordAt(int row) const {
  followPositions();
  const auto it = rows_.constFind(row);
  return it == rows_.constEnd() ? 0 : it->record;
}

bool NavigatorTableModel::keptItsKey(int row) const {
  const auto it = rows_.constFind(row);
  const auto* data = dynamic_cast<const xbase::DataServer*>(server_);
  // In doubt the answer is true: the comparison is made only when the server stands on the very
  // record this row was read from and a key was cached.
  if (it == rows_.constEnd() || !data || data->eof() || it->record != data->recNo() || !it->key) return true;
  const xbase::Result<xbase::Value> key = data->keyValue();
  return key.ok() && key.value() == *it->key;
}

int NavigatorTableModel::rowOf(std::uint32_t record) const {
  RecordPositionKeeper keep(*server_);
  return positions_.rowOf(record);
}

int NavigatorTableModel::placedRowOf(std::uint32_t record) const {
  if (const int known = positions_.knownRowOf(record); known >= 0) return known;
  if (!positions_.placesRows()) return -1;
  return rowOf(record);
}

int NavigatorTableModel::rowToShow(std::uint32_t record) {
  const int row = rowOf(record);
  // The search may have found the record past the count the views hold. The pending count is taken
  // at once here, not from the event loop, so that the row exists for them when it is returned.
  if (row >= rowCount()) takeCount();
  return row;
}

int NavigatorTableModel::formerRowOf(std::uint32_t record) {
  // The record is gone from the order; the one after it now stands in its row
  // (a server that renumbers its rows on delete already has it at that number).
  RecordPositionKeeper keep(*server_);
  if (!server_->goTo(record).ok()) return -1;
  if (server_->deleted() && !server_->skip(1).ok()) return -1;
  // Nothing comes after it, so it was the last row. Of 10 rows the deleted one was row 9, which is
  // the count that remains.
  if (server_->eof()) return positions_.count();
  return positions_.rowOf(server_->recNo());
}

void NavigatorTableModel::rowsAddedAtTheEnd(int records) {
  const int from = positions_.knownCount();
  const int to = positions_.grownCount(records);
  if (from < 0 || to <= from) return;
  beginInsertRows({}, from, to - 1);
  positions_.grewAtTheEnd(records);
  countGiven_ = to;
  endInsertRows();
}

void NavigatorTableModel::notify(Notification kind, std::uint32_t record) {
  switch (kind) {
    case Notification::Append: {
      // The old count has to be read before the positions are invalidated. With 10 rows, a record
      // sorted in at row 4 is inserted there, and row 10 means the end; anything outside 0 to 10
      // falls back to a reset.
      const int before = rowCount();
      forgetRows();
      positions_.invalidate(before + 1);
      const int row = rowOf(record);
      if (row < 0 || row > before) {
        beginResetModel();
        positions_.invalidate();
        endResetModel();
        break;
      }
      beginInsertRows({}, row, row);
      endInsertRows();
      break;
    }
    case Notification::Delete: {
      const int before = rowCount();
      // Asked before anything is forgotten, as the deleted record's row is known only from the old
      // positions.
      int row = positions_.knownRowOf(record);
      forgetRows();
      {
        RecordPositionKeeper keep(*server_);
        positions_.deletedOne(before - 1, record);
      }
      if (row < 0) {
        row = formerRowOf(record);
      } else {
        // The record after it takes its row: the rows near it are not
        // walked to anew from either end.
        RecordPositionKeeper keep(*server_);
        if (server_->goTo(record).ok() && server_->skip(1).ok() && !server_->eof())
          (void)positions_.anchor(row, server_->recNo());
      }
      if (row < 0) {
        beginResetModel();
        positions_.invalidate();
        endResetModel();
        break;
      }
      beginRemoveRows({}, row, row);
      endRemoveRows();
      break;
    }
    case Notification::FieldChange: {
      // Only the changed row is read anew; a row not placed yet may be any.
      const int row = positions_.knownRowOf(record ? record : server_->recNo());
      if (row < 0) {
        forgetRows();
        break;
      }
      rows_.remove(row);
      emit dataChanged(index(row, 0), index(row, columnCount() - 1));
      break;
    }
    case Notification::RecordChange:
    case Notification::GoTop:
    case Notification::GoBottom:
      // Only the cursor moved, so the cached rows stay valid.
      emit serverMoved(server_->recNo());
      break;
    case Notification::Close:
    case Notification::FileChange:
    case Notification::RelationChange:
    case Notification::ClearRelation:
      // After these the records, their order or computed texts may differ throughout, so nothing
      // read is kept.
      beginResetModel();
      forgetRows();
      positions_.invalidate();
      endResetModel();
      emit serverMoved(server_->recNo());
      break;
    case Notification::Completion:
    case Notification::IntentToMove:
      break;
  }
}

}  // namespace ui

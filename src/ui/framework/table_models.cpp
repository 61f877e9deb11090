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
  if (dataServer_) dataServer_->suspendNotification();
}

RecordPositionKeeper::~RecordPositionKeeper() {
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

void RowPositions::remember(int row, std::uint32_t record) {
  // A record known at another row, numbered down from a count that was too
  // high or from an anchor that was off: those rows go.
  if (fromEnd_ || anchored_)
    if (const int known = rowByRecord_.value(record, row); known != row) forgetKnown();
  if (recordByRow_.size() >= kMaxKnownRows) {
    recordByRow_.clear();
    rowByRecord_.clear();
  }
  recordByRow_.insert(row, record);
  rowByRecord_.insert(record, row);
}

void RowPositions::invalidate(int knownCount) {
  count_ = knownCount;
  if (knownCount < 0) upperBound_ = walkOnly_ = countWalked_ = countGuessed_ = false;
  jumped_ = fromEnd_ = anchored_ = false;
  pendingCount_ = -1;
  recordByRow_.clear();
  rowByRecord_.clear();
}

void RowPositions::forgetKeepingCount() {
  const int walked = countWalked_ ? count_ : -1;
  invalidate();
  // An empty listing is counted anew: no row read would tell of rows come since.
  if (walked > 0) {
    count_ = walked;
    countWalked_ = countGuessed_ = true;
  }
}

void RowPositions::deletedOne() {
  if (upperBound_) walkOnly_ = true;
}

bool RowPositions::anchor(int row, std::uint32_t record) {
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  if (!data || data->keysOnIndex() || row < 0 || record == 0 || (count_ >= 0 && row >= count_)) return false;
  if (!server_.goTo(record).ok() || server_.eof() || server_.recNo() != record ||
      (server_.deleted() && xbase::settings().deletedHidden))
    return false;
  remember(row, record);
  anchored_ = true;
  return true;
}

void RowPositions::takePendingCount() {
  if (pendingCount_ >= 0 && (count_ < 0 || pendingCount_ < count_ || countGuessed_)) {
    count_ = pendingCount_;
    upperBound_ = false;
  }
  pendingCount_ = -1;
}

// A data server whose rows its index can count and reach by number.
xbase::DataServer* RowPositions::countingServer() const {
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  return data && data->keysCountable() ? data : nullptr;
}

xbase::DataServer* RowPositions::jumpingServer() const {
  if (walkOnly_ || !upperBound_) return nullptr;
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  return data && data->keysOnIndex() ? data : nullptr;
}

std::uint64_t RowPositions::passed() const {
  const auto* table = dynamic_cast<const xbase::Table*>(&server_);
  return table ? table->deletedPassed() : 0;
}

void RowPositions::metDeleted() {
  if (walkOnly_ || !upperBound_) return;
  walkOnly_ = true;
  dropJumps();
}

void RowPositions::dropJumps() {
  if (!jumped_) return;
  forgetKnown();
}

void RowPositions::forgetKnown() {
  jumped_ = fromEnd_ = anchored_ = false;
  recordByRow_.clear();
  rowByRecord_.clear();
  ++generation_;
}

bool RowPositions::leaveAnchor() {
  if (!anchored_) return false;
  forgetKnown();
  return true;
}

void RowPositions::endMet(int rows) {
  // Rows numbered from an anchor end where the anchor's row says: the
  // count is not taken from them, they are numbered anew.
  if (leaveAnchor()) return;
  if ((upperBound_ || countGuessed_) && count_ > rows && (pendingCount_ < 0 || rows < pendingCount_))
    pendingCount_ = rows;
  if (fromEnd_ && count_ > rows) forgetKnown();
}

bool RowPositions::nearerTheEnd(int row, int fromRow) const {
  if (count_ <= 0) return false;
  const int fromEnd = count_ - 1 - row;
  const int fromKnown = std::abs(row - fromRow);
  if (fromKnown <= kShortSkip || fromEnd >= fromKnown) return false;
  if (!upperBound_ && !countGuessed_) return true;
  // A count that may be too high numbers the rows down from it only for
  // its last screens, far from any row known: the first screens of a
  // short listing stay numbered from its top. Rows the index's positions
  // number (hidden deleted records among them) are never numbered so.
  const auto* data = dynamic_cast<const xbase::DataServer*>(&server_);
  return !(data && data->keysOnIndex()) && fromEnd <= kShortSkip && fromKnown > 2 * kShortSkip;
}

int RowPositions::count() {
  if (count_ >= 0) return count_;
  pendingCount_ = -1;
  countWalked_ = false;
  if (auto* data = countingServer()) {
    if (auto keys = data->keyCount(); keys.ok()) {
      count_ = static_cast<int>(keys.value());
      return count_;
    }
  }
  // Hidden deleted records may be among the index's entries: their count is
  // the most there can be, and rows found missing at the end shorten it. A
  // screen's worth or fewer are walked at once, so a short listing's count
  // is right from the start.
  constexpr int kWalkedWhole = 64;
  auto* data = dynamic_cast<xbase::DataServer*>(&server_);
  if (data && data->keysOnIndex() && xbase::settings().deletedHidden) {
    if (auto keys = data->indexKeyCount(); keys.ok() && keys.value() > std::uint32_t(kWalkedWhole)) {
      count_ = static_cast<int>(keys.value());
      upperBound_ = true;
      return count_;
    }
  } else if (counter_) {
    if (const std::optional<Counted> rows = counter_(); rows && rows->rows >= 0) {
      if (!rows->deletedAmong || rows->rows > kWalkedWhole) {
        count_ = rows->rows;
        upperBound_ = rows->deletedAmong;
        return count_;
      }
    }
  }
  (void)leaveAnchor();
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
  countWalked_ = data && !data->keysOnIndex();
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
  if (above != recordByRow_.end() && ((fromRecord == 0 && !anchored_) || above.key() - row < row - fromRow)) {
    fromRow = above.key();
    fromRecord = above.value();
  }
  if (std::abs(row - fromRow) > kShortSkip) {
    if (auto* data = countingServer(); data && data->keyGoto(static_cast<std::uint32_t>(row) + 1).ok()) {
      if (data->eof()) return false;
      remember(row, data->recNo());
      return true;
    }
    if (auto* data = jumpingServer(); data && data->indexKeyGoto(static_cast<std::uint32_t>(row) + 1).ok()) {
      if (!data->eof() && !data->deleted()) {
        jumped_ = true;
        remember(row, data->recNo());
        return true;
      }
      if (!data->eof()) {
        // The last entries are deleted records: the rows end at the last
        // record that is not, numbered by its own entry; no row is among them.
        if (row == count_ - 1 && data->goBottom().ok() && !data->eof()) {
          if (const auto number = data->indexKeyNumber(); number.ok() && number.value() > 0 &&
                                                          int(number.value()) - 1 < row) {
            jumped_ = true;
            remember(int(number.value()) - 1, data->recNo());
            endMet(int(number.value()));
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
  // Deleted records passed before the first row or after the last are
  // among no rows: only those passed between rows count.
  const std::uint64_t passedBefore = passed();
  std::uint64_t passedToRow = passedBefore;
  const int generation = generation_;
  if (fromEnd) {
    fromRow = count_ - 1;
    if (upperBound_ || countGuessed_) fromEnd_ = true;
    remember(fromRow, server_.recNo());
  }
  // Step by step, so that the end of the rows tells where it lies, with
  // known positions left along a long walk (until they are found wrong).
  int at = fromRow;
  bool moved = true;
  while (at != row && generation == generation_) {
    const int step = row > at ? 1 : -1;
    if (!server_.skip(step).ok() || server_.eof() || server_.bof()) {
      moved = false;
      break;
    }
    at += step;
    passedToRow = passed();
    if (at % kRememberEvery == 0) remember(at, server_.recNo());
  }
  if (passedToRow != passedBefore) metDeleted();
  // The top met above row 0: the rows were numbered from the index, from
  // an anchor, or down from a count that was too high, by as many rows.
  if (!moved && row < at) {
    if (fromEnd_)
      endMet(count_ - at);
    else if (!leaveAnchor())
      dropJumps();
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
      if (fromEnd_ && countGuessed_) pendingCount_ = std::max(pendingCount_, count_ + above);
      forgetKnown();
      return false;
    }
    anchored_ = false;
    if (fromEnd_) countGuessed_ = false;
  }
  remember(row, record);
  peekPastTheCount(row);
  return true;
}

void RowPositions::peekPastTheCount(int row) {
  if (!countGuessed_ || row != count_ - 1 || fromEnd_) return;
  const std::uint32_t record = server_.recNo();
  const bool more = server_.skip(1).ok() && !server_.eof();
  (void)server_.goTo(record);
  if (more)
    pendingCount_ = std::max(pendingCount_, count_ + 1);
  else if (!anchored_)
    countGuessed_ = false;  // numbered from the top, the rows end where the count says
}

bool RowPositions::moveToNextRow(int row) {
  if (row < 1 || (count_ >= 0 && row >= count_)) return false;
  const std::uint64_t passedBefore = passed();
  const bool moved = server_.skip(1).ok() && !server_.eof();
  // Deleted records after the last row are among no rows.
  if (moved && passed() != passedBefore) {
    const int generation = generation_;
    metDeleted();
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
  if (const int known = knownRowOf(record); known >= 0) return known;
  // Just moved to the top (a new listing): the first row, no walk back to
  // learn it. The record is read anew all the same, as its row is shown.
  const auto* table = dynamic_cast<const xbase::Table*>(&server_);
  const bool top = table && table->atTop() && table->recNo() == record;
  if (!server_.goTo(record).ok() || server_.eof() || server_.recNo() != record) return -1;
  if (top) {
    if (numberedTooLowMaybe()) forgetKnown();
    remember(0, record);
    return 0;
  }
  if (auto* data = countingServer()) {
    if (auto number = data->keyNumber(); number.ok() && number.value() > 0) {
      remember(static_cast<int>(number.value()) - 1, record);
      return static_cast<int>(number.value()) - 1;
    }
  }
  if (auto* data = jumpingServer(); data && !data->deleted()) {
    if (auto number = data->indexKeyNumber(); number.ok() && number.value() > 0) {
      jumped_ = true;
      remember(static_cast<int>(number.value()) - 1, record);
      return static_cast<int>(number.value()) - 1;
    }
  }
  const std::uint64_t passedBefore = passed();
  int steps = 0;
  int row = -1;
  // The last record is the last row of a count that is the rows', one
  // step on: never walked back to the top.
  if (count_ > 0 && !upperBound_ && !countGuessed_) {
    if (server_.skip(1).ok() && server_.eof()) {
      (void)leaveAnchor();
      row = count_ - 1;
    } else if (!server_.goTo(record).ok() || server_.eof()) {
      return -1;
    }
  }
  while (row < 0) {
    if (!server_.skip(-1).ok() || server_.bof()) {
      // Numbered from the top, not from an anchor or a guessed count.
      if (numberedTooLowMaybe()) forgetKnown();
      row = steps;
    } else {
      ++steps;
      if (const int known = knownRowOf(server_.recNo()); known >= 0) row = known + steps;
    }
  }
  if (passed() != passedBefore) {
    const int generation = generation_;
    metDeleted();
    // Walked again, to the top or a row known by walking.
    if (generation != generation_) return rowOf(record);
  }
  remember(row, record);
  return row;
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
  rowsAsked_ = false;
  // A count a paint could not take: the views take it now.
  if (positions_.knownCount() < 0) {
    beginResetModel();
    endResetModel();
    emit serverMoved(server_->recNo());
  }
  emit rowsWanted();
}

const NavigatorTableModel::CachedRow* NavigatorTableModel::row(int row) const {
  followPositions();
  if (auto it = rows_.constFind(row); it != rows_.constEnd()) return &it.value();
  if (readsNothing()) {
    askForRowsLater();
    return nullptr;
  }
  RecordPositionKeeper keep(*server_);
  const bool moved = positions_.moveToRow(row);
  followPositions();
  if (!moved) return nullptr;
  return cacheCurrent(row);
}

bool NavigatorTableModel::readRows(int first, int last) const {
  followPositions();
  first = std::max(first, 0);
  while (first <= last && rows_.contains(first)) ++first;
  if (first > last) return false;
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
      // read anew (a form's save) costs that record's read alone.
      int missing = at + 1;
      while (missing <= last && rows_.contains(missing)) ++missing;
      if (missing > last) return rowsCached_ != cachedBefore;
      const bool next = positions_.moveToNextRow(at + 1);
      followPositions();
      if (generation != positions_.generation()) break;
      if (!next) return rowsCached_ != cachedBefore;
    }
  }
  return rowsCached_ != cachedBefore;
}

void NavigatorTableModel::noteRead() const {
  if (readSinceTaken_) return;
  // Any look at the file made before this read tells of every change
  // after it; none made, the first look after tells nothing.
  readSinceTaken_ = true;
  if (const auto* table = dynamic_cast<const xbase::Table*>(server_))
    readSince_ = table->lastSettledFileStamp();
}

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
  messages::later(model, [model] {
    model->damageNoticeQueued_ = false;
    if (!model->servers().empty() && orderDamageTeller()) orderDamageTeller()(*model->servers().front());
  });
}

QVariant NavigatorTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columns_.size()) return {};
  const GridColumn& column = columns_.at(index.column());
  if (role == Qt::TextAlignmentRole) {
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
  rows_.remove(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return status.ok();
}

bool NavigatorTableModel::tableChangedSinceRead() {
  const auto* table = dynamic_cast<const xbase::Table*>(server_);
  if (!table || !table->used() || !table->shared() || !readSinceTaken_) return false;
  const std::optional<xbase::FileStamp> now = table->settledFileStamp();
  if (now && now == readSince_) return false;
  // Taken before the rows are read anew: it tells of any change after it.
  readSince_ = now;
  return true;
}

void NavigatorTableModel::forgetWhatWasRead(const QList<std::pair<int, std::uint32_t>>& kept) {
  beginResetModel();
  forgetRows();
  positions_.forgetKeepingCount();
  if (!kept.isEmpty()) {
    RecordPositionKeeper keep(*server_);
    for (const auto& [row, record] : kept) (void)positions_.anchor(row, record);
  }
  endResetModel();
}

bool NavigatorTableModel::readRowAnew(int row) {
  const std::uint32_t record = recordAt(row);
  auto* table = dynamic_cast<xbase::Table*>(server_);
  if (record == 0 || !table || !table->shared()) return true;
  {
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

std::uint32_t NavigatorTableModel::readRecordAt(int row) const {
  followPositions();
  const auto it = rows_.constFind(row);
  return it == rows_.constEnd() ? 0 : it->record;
}

int NavigatorTableModel::rowOf(std::uint32_t record) const {
  RecordPositionKeeper keep(*server_);
  return positions_.rowOf(record);
}

int NavigatorTableModel::formerRowOf(std::uint32_t record) {
  // The record is gone from the order; the one after it now stands in its row
  // (a server that renumbers its rows on delete already has it at that number).
  RecordPositionKeeper keep(*server_);
  if (!server_->goTo(record).ok()) return -1;
  if (server_->deleted() && !server_->skip(1).ok()) return -1;
  if (server_->eof()) return positions_.count();
  return positions_.rowOf(server_->recNo());
}

void NavigatorTableModel::notify(Notification kind, std::uint32_t record) {
  switch (kind) {
    case Notification::Append: {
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
      int row = positions_.knownRowOf(record);
      forgetRows();
      positions_.invalidate(before - 1);
      positions_.deletedOne();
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
      emit serverMoved(server_->recNo());
      break;
    case Notification::Close:
    case Notification::FileChange:
    case Notification::RelationChange:
    case Notification::ClearRelation:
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

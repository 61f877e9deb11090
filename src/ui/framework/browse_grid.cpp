#include "ui/framework/browse_grid.h"

#include <algorithm>
#include <list>
#include <utility>

#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "platform/messages/message_sink.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"
#include "ui/framework/main_window_services.h"

namespace ui {

QWidget* owningWindow(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
  return widget ? widget->window() : nullptr;
}

}  // namespace ui

MYBBROWSER::MYBBROWSER(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setTabKeyNavigation(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(true);
  fitRowHeight();
  following_ = new ui::StationFollowing(this, [this](bool) { return lookAtTable(); });
}

// A row as tall as a line of the grid's font and its cell margins, so the
// grid shows as many rows as its area holds.
void MYBBROWSER::fitRowHeight() {
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
}

void MYBBROWSER::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) fitRowHeight();
  QTableView::changeEvent(event);
}

void MYBBROWSER::setFollowsOtherStations(bool on) {
  following_->setOn(on);
}

bool MYBBROWSER::followsOtherStations() const {
  return following_->on();
}

void MYBBROWSER::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  following_->ask();
}

bool MYBBROWSER::followOtherStations() {
  return following_->lookNow();
}

namespace {

// Whether the record where the server stands, as read, is one the rows
// show: not deleted (while deleted records are hidden) and passing the
// listing's filter.
bool shownAsRead(xbase::DataServer& server) {
  if (server.deleted() && xbase::settings().deletedHidden) return false;
  return !static_cast<bool>(server.filter()) || server.filter()(server);
}

// Whether a scope bounds the rows (a key test bounds only rows a scope
// bounds too): whether a record is among them is told by the order alone.
bool scoped(const xbase::DataServer& server) {
  return server.scopeTop() || server.scopeBottom();
}

// Whether the record, where the server stands, is one of its rows still:
// another station may have deleted it or changed it out of the listing's
// filter, or its key out of the scope. The record as read tells the first
// two; where a scope bounds the rows, one step on and one back land on it
// again.
bool listedStill(xbase::DataServer& server, std::uint32_t record) {
  if (!shownAsRead(server)) return false;
  if (!scoped(server)) return true;
  if (!server.skip(1).ok()) return true;
  if (!server.skip(-1).ok()) return true;
  return !server.bof() && !server.eof() && server.recNo() == record;
}

// Whether `record` is one of the rows still and stands just before `next`
// in them: read, it is shown, and one step on lands on `next`; where a
// scope bounds the rows, one step back from there lands on it again. No
// step back otherwise: it would read the record anew (the block read
// ahead for the step on begins after it), and the record as read and the
// step from its key tell as much. The server is left where the steps end.
bool standsJustBefore(xbase::DataServer& server, std::uint32_t record, std::uint32_t next) {
  if (!server.goTo(record).ok() || server.eof() || server.recNo() != record || !shownAsRead(server))
    return false;
  if (!server.skip(1).ok() || server.eof() || server.recNo() != next) return false;
  return !scoped(server) || (server.skip(-1).ok() && !server.bof() && server.recNo() == record);
}

}  // namespace

bool MYBBROWSER::lookAtTable() {
  if (!model_ || state() != NoState || !serverFollowsRows() || model_->readingHeld()) return false;
  auto* table = dynamic_cast<xbase::DataServer*>(SERVER());
  if (!table || table->changesPending() || table->writesHeld() || table->notificationSuspended() ||
      (!table->eof() && table->isRecordLocked(table->recNo())))
    return false;
  following_->lookedNow();
  if (!model_->tableChangedSinceRead()) return false;
  if (changedElsewhere_) changedElsewhere_();
  const QModelIndex current = currentIndex();
  const int column = current.isValid() ? current.column() : 0;
  // Where the current row stood on screen, in rows from the top; -1 when
  // off screen (the view then keeps its scroll).
  const int first = rowAt(0);
  const int last = rowAt(viewport()->height() - 1);
  const int above =
      current.isValid() && first >= 0 && current.row() >= first && (last < 0 || current.row() <= last)
          ? current.row() - first
          : -1;
  bool moved = false;  // the current record gave its place to another
  // The look's reads, and the screen's, as one walk: the index is locked
  // once for them all.
  std::optional<xbase::Table::Walk> walk;
  if (auto* walked = dynamic_cast<xbase::Table*>(table)) walk.emplace(*walked, true);
  // The current record read anew; gone from the listing elsewhere
  // (deleted, or no longer one of its documents), the one after it (else
  // the last) takes its place. The user is told when it was deleted and it
  // was the row highlighted, read or scrolled away unread (a row this
  // station deleted went with its notice), unless its owner refused its
  // edit for that and told it already. A listing with no current record
  // (empty when last read) that has rows now has its first made current.
  bool gone = false;
  bool told = false;
  int currentRow = -1;
  const bool noCurrent = table->eof();
  table->suspendNotification();
  if (!noCurrent) {
    const std::uint32_t record = table->recNo();
    const std::uint32_t highlighted = current.isValid() ? model_->readRecordAt(current.row()) : 0;
    const bool shown = current.isValid() && (highlighted == record || highlighted == 0);
    // The grid's current row is the server's record's, read or not.
    if (current.isValid()) currentRow = current.row();
    // Whether it was deleted is read with it, before the steps that tell
    // whether it is listed still move the server off it; so is whether it
    // was given another key, which moved it elsewhere in the order.
    const bool read = table->goTo(record).ok() && !table->eof();
    const bool deleted = read && table->deleted() && xbase::settings().deletedHidden;
    const bool keyKept = !read || currentRow < 0 || model_->keptItsKey(currentRow);
    if (read && !listedStill(*table, record)) {
      // Given another key as it left (a date out of a listing by date),
      // the record after it is found from its new key no more: the row
      // read after it, listed still, takes its place.
      const std::uint32_t next = keyKept ? 0 : model_->readRecordAt(currentRow + 1);
      const bool nextStays = next != 0 && table->goTo(next).ok() && !table->eof() &&
                             table->recNo() == next && listedStill(*table, next) &&
                             (table->recNo() == next || table->goTo(next).ok());
      if (!nextStays && table->goTo(record).ok() && table->skip(1).ok() && table->eof()) {
        (void)table->goBottom();
        --currentRow;
      }
      gone = deleted;
      told = !shown || editRefused_ == record;
      moved = true;
    }
  }
  table->resetNotification();
  editRefused_ = 0;
  // The rows are numbered anew from the one record whose row matters, the
  // current one, where it stood (the record after it, gone): the screen is
  // read around it. No other row remembered from before the change is
  // trusted, its record may have moved; nor is the listing walked from
  // either end to number it.
  // The current row off screen, far down a walked listing, the screen is
  // read from its first row, not walked to from the current one, where
  // that row's record still stands before the one that followed it; a
  // walk that finds the two apart otherwise than before keeps the current
  // one alone.
  int screenRow = -1;
  std::uint32_t screenRecord = 0;
  if (currentRow >= 0 && !table->eof() && above < 0 && first >= 0) {
    const std::uint32_t kept = table->recNo();
    const std::uint32_t top = model_->readRecordAt(first);
    const std::uint32_t next = model_->readRecordAt(first + 1);
    table->suspendNotification();
    if (top != 0 && next != 0 && top != kept && standsJustBefore(*table, top, next)) {
      screenRow = first;
      screenRecord = top;
    }
    (void)table->goTo(kept);
    table->resetNotification();
  }
  // The current record given another key elsewhere stands elsewhere in
  // the order: its row is found anew, not kept.
  if (currentRow >= 0 && !table->eof() && model_->keptItsKey(currentRow) &&
      model_->keptItsKey(currentRow + 1))
    model_->forgetWhatWasRead(currentRow, table->recNo(), screenRow, screenRecord);
  else
    model_->forgetWhatWasRead();
  if (noCurrent) {
    table->suspendNotification();
    moved = table->goTop().ok() && !table->eof();
    table->resetNotification();
  }
  placeCurrentRecord(column, above, screenRecord);
  walk.reset();
  // The end met on screen under a count kept from before is the listing's
  // at once, not a turn of the event loop later.
  model_->takeFoundCount();
  // The others that follow the table hear of its new record.
  if (moved) table->notify(xbase::Notification::RecordChange);
  viewport()->update();
  if (gone && !told)
    if (messages::MessageSink* sink = messages::messageSink())
      sink->showBox(
          messages::BoxKind::Warning, ui::languageText(1024),
          goneText_.isEmpty() ? QStringLiteral("Record cancellato da un'altra postazione") : goneText_);
  return true;
}

void MYBBROWSER::placeCurrentRecord(int column, int above, std::uint32_t screenRecord) {
  xbase::Navigator* server = SERVER();
  const int scroll = verticalScrollBar()->value();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int generation = model_->positionsGeneration();
    const std::uint32_t record = server->eof() ? 0 : server->recNo();
    const int row = record ? model_->rowToShow(record) : -1;
    if (row >= 0) {
      followingServer_ = true;
      setCurrentIndex(model_->index(row, column));
      followingServer_ = false;
    }
    const bool shown = row >= 0 && above >= 0;
    if (shown) {
      scrollTo(model_->index(std::max(row - above, 0), column), PositionAtTop);
      // The row is kept whole in view: rows taken out below it (the
      // list's last) pull the list down, and rows that come on screen
      // above it may grow once fitted.
      keepCurrentShown_ = true;
    } else if (const int screenRow = screenRecord ? model_->placedRowOf(screenRecord) : -1; screenRow >= 0) {
      // Records came or went above it: the screen shows the same documents.
      scrollTo(model_->index(screenRow, column), PositionAtTop);
    } else {
      verticalScrollBar()->setValue(scroll);
    }
    readShownRows();
    if (shown && !currentRowShown()) showCurrentRow();
    if (row < 0 || (generation == model_->positionsGeneration() && model_->readRecordAt(row) == record))
      break;
  }
}

void MYBBROWSER::currentRowRenumbered() {
  if (!model_ || !serverFollowsRows() || state() != NoState || model_->readingHeld()) return;
  const QModelIndex current = currentIndex();
  xbase::Navigator* server = SERVER();
  if (!current.isValid() || server->eof() || model_->readRecordAt(current.row()) == server->recNo()) return;
  // Where it stood on screen; off screen, the view keeps its scroll.
  const int first = rowAt(0);
  const int last = rowAt(viewport()->height() - 1);
  placeCurrentRecord(current.column(), first >= 0 && current.row() >= first && (last < 0 || current.row() <= last)
                                           ? current.row() - first
                                           : -1);
}

MYBBROWSER::~MYBBROWSER() = default;

void MYBBROWSER::USE(xbase::Navigator* server, QList<ui::GridColumn> columns) {
  auto model = std::make_unique<ui::NavigatorTableModel>(server, std::move(columns));
  connect(model.get(), &ui::NavigatorTableModel::serverMoved, this, &MYBBROWSER::showServerRecord);
  connect(model.get(), &ui::NavigatorTableModel::rowsRenumbered, this, &MYBBROWSER::currentRowRenumbered);
  connect(model.get(), &ui::NavigatorTableModel::rowsWanted, this, [this] {
    readShownRows();
    if (model_->repaintDue()) viewport()->update();
  });
  setModel(model.get());
  model_.swap(model);
  // A heading is never cut: a column is at least as wide as its heading.
  QHeaderView* header = horizontalHeader();
  for (int i = 0; i < header->count(); ++i)
    header->resizeSection(i, qMax(header->sectionSize(i), header->sectionSizeHint(i)));
  showServerRecord();
}

ui::GridColumn* MYBBROWSER::column(int index) {
  return model_ && index >= 0 && index < model_->columns().size() ? &model_->columns()[index] : nullptr;
}

int MYBBROWSER::GETCOLUMN(const QString& symbol) const {
  if (!model_) return -1;
  const QString wanted = symbol.toUpper();
  for (int i = 0; i < model_->columns().size(); ++i)
    if (model_->columns().at(i).name == wanted) return i;
  return -1;
}

int MYBBROWSER::GETCOLUMN(int number) const {
  return model_ && number >= 1 && number <= model_->columns().size() ? number - 1 : -1;
}

void MYBBROWSER::SETCAPTION(const QList<std::optional<QString>>& captions) {
  for (int i = 0; i < captions.size(); ++i) {
    ui::GridColumn* target = column(i);
    if (!target || !captions.at(i)) continue;
    target->caption = *captions.at(i);
    model_->columnChanged(i);
  }
  viewport()->update();
}

void MYBBROWSER::SETSYMCAPTION(const QList<QPair<QString, QString>>& pairs) {
  for (const auto& [symbol, caption] : pairs) {
    const int index = GETCOLUMN(symbol);
    if (ui::GridColumn* target = column(index)) {
      target->caption = caption;
      model_->columnChanged(index);
      horizontalHeader()->resizeSection(index,
                                        qMax(horizontalHeader()->sectionSizeHint(index), columnWidth(index)));
    }
  }
}

void MYBBROWSER::SETNOEDIT(const QStringList& symbols) {
  for (const QString& symbol : symbols)
    if (ui::GridColumn* target = column(GETCOLUMN(symbol))) target->editable = false;
}

void MYBBROWSER::SETNOEDIT(const QList<int>& numbers) {
  for (int number : numbers)
    if (ui::GridColumn* target = column(GETCOLUMN(number))) target->editable = false;
}

void MYBBROWSER::SETALLNOEDIT() {
  if (!model_) return;
  for (ui::GridColumn& target : model_->columns()) target.editable = false;
}

void MYBBROWSER::setRowSelector(bool shown) {
  constexpr int kSelectorWidth = 14;
  verticalHeader()->setFixedWidth(kSelectorWidth);
  verticalHeader()->setVisible(shown);
}

void MYBBROWSER::setLogicalsAsCheckBoxes(bool on) {
  if (!model_) return;
  for (int i = 0; i < model_->columns().size(); ++i) {
    model_->columns()[i].PROPERTYPUT(QString::fromLatin1(ui::GridColumn::kLogicalCheckBox), on);
    model_->columnChanged(i);
  }
}

bool MYBBROWSER::rowSelector() const {
  return !verticalHeader()->isHidden();
}

void MYBBROWSER::setRemainingWidthColumn(const QString& symbol) {
  QHeaderView* header = horizontalHeader();
  if (remainingColumn_ < 0)
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
      if (section != remainingColumn_) fitRemainingColumn();
    });
  remainingColumn_ = GETCOLUMN(symbol);
  for (int i = 0; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::Interactive);
  fitRemainingColumn();
}

void MYBBROWSER::fitRemainingColumn() {
  QHeaderView* header = horizontalHeader();
  if (fittingColumns_ || remainingColumn_ < 0 || remainingColumn_ >= header->count()) return;
  fittingColumns_ = true;
  const auto others = [&] {
    int width = 0;
    for (int i = 0; i < header->count(); ++i)
      if (i != remainingColumn_ && !header->isSectionHidden(i)) width += header->sectionSize(i);
    return width;
  };
  const int heading = header->sectionSizeHint(remainingColumn_);
  // Too little left for the heading: the other columns give up what they
  // have beyond their own heading and contents.
  for (int i = 0; i < header->count() && viewport()->width() - others() < heading; ++i) {
    if (i == remainingColumn_ || header->isSectionHidden(i)) continue;
    const int least = qMax(header->sectionSizeHint(i), sizeHintForColumn(i));
    const int spare = header->sectionSize(i) - least;
    if (spare > 0)
      header->resizeSection(i,
                            header->sectionSize(i) - qMin(spare, heading - (viewport()->width() - others())));
  }
  header->resizeSection(remainingColumn_, qMax(viewport()->width() - others(), heading));
  fittingColumns_ = false;
}

void MYBBROWSER::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fitRemainingColumn();
}

QString MYBBROWSER::cellTip(const QPoint& pos) const {
  if (!cutTextsTipped_) return {};
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return {};
  const QString text = xbase::text::trimRight(index.data(Qt::DisplayRole).toString());
  // The room the item delegate leaves the text: the cell less its margins.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const QVariant font = index.data(Qt::FontRole);
  const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : this->font());
  if (metrics.horizontalAdvance(text) <= visualRect(index).width() - 2 * margin) return {};
  return text;
}

int MYBBROWSER::GETCOLUMNNUMBER(int columnIndex) const {
  if (!model_ || columnIndex < 0 || columnIndex >= model_->columnCount() || isColumnHidden(columnIndex))
    return 0;
  int position = 0;
  for (int visual = 0; visual <= horizontalHeader()->visualIndex(columnIndex); ++visual)
    if (!isColumnHidden(horizontalHeader()->logicalIndex(visual))) ++position;
  return position;
}

QString MYBBROWSER::emptyText() {
  return ui::languageText(1056);
}

void MYBBROWSER::showServerRecord() {
  if (!model_) return;
  const int row = SERVER()->eof() ? -1 : model_->rowToShow(SERVER()->recNo());
  if (row < 0) return;
  const int columnIndex = currentIndex().isValid() ? currentIndex().column() : 0;
  followingServer_ = true;
  setCurrentIndex(model_->index(row, columnIndex));
  followingServer_ = false;
  scrollTo(currentIndex());
}

void MYBBROWSER::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (followingServer_ || !serverFollowsRows() || !model_ || !current.isValid()) return;
  if (current.row() == previous.row() && previous.isValid()) return;
  if (const std::uint32_t record = model_->recordAt(current.row())) (void)SERVER()->goTo(record);
  following_->ask();
}

bool MYBBROWSER::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // A double click that the window answers (opening a form, choosing a
  // row) is that only: no editor is left open in the cell behind it.
  static const QMetaMethod doubleClickSignal = QMetaMethod::fromSignal(&QAbstractItemView::doubleClicked);
  if (trigger == DoubleClicked && isSignalConnected(doubleClickSignal)) return false;
  // Only the start of an editor asks the owner; other calls of edit() (the
  // view's own bookkeeping while an editor is open) pass through.
  const bool starts = index.isValid() && state() != EditingState && editedColumn_.isEmpty() &&
                      (editTriggers() & trigger || trigger == AllEditTriggers) &&
                      (model()->flags(index) & Qt::ItemIsEditable);
  ui::GridOwner* hooks = starts ? owner() : nullptr;
  const QString symbol = hooks && model_ && index.column() < model_->columns().size()
                             ? model_->columns().at(index.column()).name
                             : QString();
  if (hooks && !hooks->CELLEDIT(ui::GridOwner::CellEdit::Begin, symbol)) {
    // Refused, maybe for what another station did to the row: the rows
    // are looked at again. The owner told why: a deletion is not told again.
    editRefused_ = model_ ? model_->readRecordAt(index.row()) : 0;
    following_->ask(/*anyway=*/true);
    return false;
  }
  // The editor starts from what the file holds now, read under the lock
  // the owner took for the edit; a record deleted meanwhile is not edited.
  if (starts && model_ && !model_->readRowAnew(index.row())) {
    if (hooks) hooks->CELLEDIT(ui::GridOwner::CellEdit::Cancel, symbol);
    editRefused_ = model_->readRecordAt(index.row());
    messages::later(this, [this] {
      if (const auto* table = model_ ? dynamic_cast<const xbase::DataServer*>(model_->server()) : nullptr)
        ui::tellRefusedWrite(*table,
                             xbase::Status(xbase::StatusCode::NotFound,
                                           QStringLiteral("Record cancellato da un'altra postazione")));
      followOtherStations();
    });
    return false;
  }
  const bool began = QTableView::edit(index, trigger, event);
  if (hooks && began) {
    editedColumn_ = symbol.isEmpty() ? QStringLiteral("?") : symbol;
    editCommitted_ = false;
  } else if (hooks) {
    hooks->CELLEDIT(ui::GridOwner::CellEdit::Cancel, symbol);
  }
  return began;
}

void MYBBROWSER::commitData(QWidget* editor) {
  QTableView::commitData(editor);
  if (!editedColumn_.isEmpty()) {
    editCommitted_ = true;
    if (ui::GridOwner* hooks = owner()) hooks->CELLEDIT(ui::GridOwner::CellEdit::Commit, editedColumn_);
  }
  // A refusal the owner did not tell: the change is dropped already, the
  // user learns why once the editor is closed. A box opened here would run
  // its own event loop inside the view's commit: the editor, losing the
  // focus to it, would be committed again and closed under the view.
  const xbase::Status refused = model_ ? model_->takeRefusedWrite() : xbase::Status();
  if (refused.ok()) return;
  messages::later(this, [this, refused] {
    if (const auto* table = model_ ? dynamic_cast<const xbase::DataServer*>(model_->server()) : nullptr)
      ui::tellRefusedWrite(*table, refused);
  });
}

// The owner hears of the edit's end before the view closes the editor: the
// view then opens the next cell's editor (Tab, Shift+Tab), whose beginning
// the owner hears after this end.
void MYBBROWSER::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  const QString column = std::exchange(editedColumn_, QString());
  if (!column.isEmpty())
    if (ui::GridOwner* hooks = owner())
      hooks->CELLEDIT(editCommitted_ ? ui::GridOwner::CellEdit::End : ui::GridOwner::CellEdit::Cancel,
                      column);
  QTableView::closeEditor(editor, hint);
}

void MYBBROWSER::startDrag(Qt::DropActions supportedActions) {
  QModelIndexList indexes;
  QRect rows;
  for (const QModelIndex& index : selectedIndexes()) {
    if (!(model()->flags(index) & Qt::ItemIsDragEnabled)) continue;
    indexes << index;
    rows |= visualRect(index);
  }
  QMimeData* records = indexes.isEmpty() ? nullptr : model()->mimeData(indexes);
  if (!records) return;
  auto* drag = new QDrag(this);  // the drag machinery deletes it
  drag->setMimeData(records);
  if (const QRect shown = rows.intersected(viewport()->rect()); !shown.isEmpty()) {
    drag->setPixmap(viewport()->grab(shown));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - shown.topLeft());
  }
  // Told once the rows are let go where nothing took them: a place passed
  // over on the way to a target that takes them refuses nothing.
  const QPointer<MYBBROWSER> grid(this);
  if (drag->exec(supportedActions, Qt::CopyAction) == Qt::IgnoreAction)
    if (ui::GridOwner* hooks = grid ? grid->owner() : nullptr)
      hooks->CELLDRAGDROP(ui::GridOwner::DragPhase::Refused);
}

ui::GridOwner* MYBBROWSER::owner() const {
  for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
    if (auto* hooks = dynamic_cast<ui::GridOwner*>(widget)) return hooks;
  return nullptr;
}

QWidget* MYBBROWSER::ownerWidget() const {
  if (auto* hooks = dynamic_cast<QWidget*>(owner())) return hooks;
  return ui::owningWindow(this);
}

bool MYBBROWSER::event(QEvent* event) {
  // A press that comes up from a cell's editor (the Return that ends the
  // edit) was the editor's: its release, once the editor is gone, picks
  // nothing.
  if (event->type() != QEvent::KeyPress || !INEDIT()) keyPresses_.see(event);
  return QTableView::event(event);
}

void MYBBROWSER::keyReleaseEvent(QKeyEvent* event) {
  // The release of a key pressed elsewhere (the Return that closed a box
  // over the grid's window) selects nothing and closes nothing.
  if (keyPresses_.pressCameHere(event)) {
    ui::GridOwner* hooks = owner();
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (hooks && ((enter && hooks->ITEMSELECTED()) || (key == Qt::Key_Escape && hooks->MYESCAPE()))) {
      event->accept();
      return;
    }
  }
  QTableView::keyReleaseEvent(event);
}

void MYBBROWSER::ENABLEROWHEIGHTVARIABLE(bool on) {
  setWordWrap(on);
  rowHeightVariable_ = on;
  if (!on) verticalHeader()->reset();  // every row back to the default height
  viewport()->update();
}

// The rows on screen made as high as their contents, top down, so that each
// row's place follows the heights above it; a row whose height changed is
// painted again by the update it causes. The header works out the place of
// every row of the list anew after each height it changes, when a place is
// next asked: so the heights are all measured first, with the places as they
// stand, and then set, with the header's own repaint held (which asks for a
// place), and the places are worked out once after. The view keeps the
// place it was scrolled to in rows: rows grown above the current one (the
// last, after ctrl+End, scrolled to while the rows on screen had their first
// height) push it down, out of sight.
bool MYBBROWSER::fitShownRowsToContents() {
  const int rows = model_->rowCount();
  const int height = viewport()->height();
  QHeaderView* header = verticalHeader();
  const bool currentShown = keepCurrentShown_ && currentRowShown();
  int row = std::max(rowAt(0), 0);
  if (header->sectionsHidden() || header->sectionsMoved()) {
    for (; row < rows && rowViewportPosition(row) < height; ++row)
      if (model_->rowRead(row)) resizeRowToContents(row);
    return currentShown && !currentRowShown();
  }
  std::vector<std::pair<int, int>> sizes;  // row, new height
  for (int y = row < rows ? rowViewportPosition(row) : height; row < rows && y < height; ++row) {
    // A row not read yet keeps its height until it is.
    if (!model_->rowRead(row)) {
      y += header->sectionSize(row);
      continue;
    }
    // As resizeRowToContents measures it; a height the header refuses leaves the row as it is.
    int size = std::max(sizeHintForRow(row), header->sectionSizeHint(row));
    if (size < 0 || size > header->maximumSectionSize()) size = header->sectionSize(row);
    if (size != header->sectionSize(row)) sizes.emplace_back(row, size);
    y += size;
  }
  // Rows already as high as they should be: the header is left alone (its
  // updates turned back on would repaint it at each paint of the rows).
  if (sizes.empty()) return false;
  const bool updates = header->updatesEnabled();
  if (updates) header->setUpdatesEnabled(false);
  for (const auto& [at, size] : sizes) header->resizeSection(at, size);
  if (updates) header->setUpdatesEnabled(true);
  return currentShown && !currentRowShown();
}

// A page over rows as high as their contents: the view's own page is a
// screen's height of rows at the heights they stand at, and the rows below
// (above) the screen stand at their first height until they are read, lower
// than most grow to: the rows that no longer fit once they grew would be
// leapt over, never shown. So the page is placed first: the row after the
// current one at the top (the row before it at the bottom), the rows on
// screen read and grown, placed again until that row stands whole; the
// current row is then the last (the first) row whole on screen.
QModelIndex MYBBROWSER::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const bool down = action == MovePageDown;
  const QModelIndex current = currentIndex();
  if (!rowHeightVariable_ || !model_ || !current.isValid() || (!down && action != MovePageUp))
    return QTableView::moveCursor(action, modifiers);
  const int edge = current.row() + (down ? 1 : -1);
  if (edge < 0 || edge >= model_->rowCount()) return current;
  const auto whole = [this](int row) {
    const int top = rowViewportPosition(row);
    return row >= 0 && top >= 0 && top + rowHeight(row) <= viewport()->height();
  };
  for (int round = 0; round < 8 && (round == 0 || !whole(edge)); ++round) {
    scrollTo(model_->index(edge, current.column()), down ? PositionAtTop : PositionAtBottom);
    readShownRows();
  }
  const int rows = model_->rowCount();
  if (rows == 0) return {};
  int row = down ? rowAt(viewport()->height() - 1) : rowAt(0);
  if (row < 0) row = down ? rows - 1 : 0;
  if (!whole(row)) row += down ? -1 : 1;
  row = down ? std::max(row, std::min(edge, rows - 1)) : std::min(row, edge);
  return model_->index(std::clamp(row, 0, rows - 1), current.column());
}

// The scroll range is worked out anew first: the view does so only once its
// timer for the grown rows ran, and scrolls no further than the range it had.
void MYBBROWSER::showCurrentRow() {
  updateGeometries();
  scrollTo(currentIndex());
}

void MYBBROWSER::scrollTo(const QModelIndex& index, ScrollHint hint) {
  keepBottom_ = false;
  const bool before = std::exchange(scrolling_, true);
  QTableView::scrollTo(index, hint);
  scrolling_ = before;
  keepCurrentShown_ = index.isValid() && index.row() == currentIndex().row();
}

void MYBBROWSER::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (dy != 0 && !scrolling_) {
    keepCurrentShown_ = false;
    const QScrollBar* bar = verticalScrollBar();
    keepBottom_ = bar->value() > 0 && bar->value() == bar->maximum();
  }
}

bool MYBBROWSER::currentRowShown() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return false;
  const int top = rowViewportPosition(current.row());
  return top >= 0 && top + rowHeight(current.row()) <= viewport()->height();
}

// The rows on screen are read in one pass down the order, as one walk of
// the table with its index read-locked once rather than per row, and so
// are the lookup tables the columns read. Rows as high as their contents
// are fitted as they come, in the same walk: rows lower than the heights
// they had bring more rows on screen.
void MYBBROWSER::readShownRows() {
  if (!model_) return;
  if (!following_->looked()) following_->lookedNow();  // the first rows: as fresh as a look
  std::list<xbase::Table::Walk> walks;
  if (auto* table = dynamic_cast<xbase::Table*>(SERVER())) walks.emplace_back(*table, true);
  if (lookupTables_)
    for (xbase::Table* table : lookupTables_())
      if (table) walks.emplace_back(*table, true);
  while (model_->rowCount() > 0) {
    const int first = rowAt(0);
    const int last = rowAt(viewport()->height() - 1);
    if (first < 0) return;
    const bool read = model_->readRows(first, last >= 0 ? last : model_->rowCount() - 1);
    if (!rowHeightVariable_) return;
    if (read && fitShownRowsToContents()) showCurrentRow();
    // Kept at the bottom, rows read already come on screen: fitted too.
    if (!keepAtTheBottom() && !read) return;
  }
}

// Rows on screen grown to their contents push the last rows below the
// screen of a view scrolled to its bottom (the scroll bar dragged there,
// its range worked out from the rows' first height): the range is worked
// out anew and the view kept at its bottom.
bool MYBBROWSER::keepAtTheBottom() {
  if (!keepBottom_) return false;
  (void)fitShownRowsToContents();
  updateGeometries();
  QScrollBar* bar = verticalScrollBar();
  if (bar->value() == bar->maximum()) return false;
  const bool before = std::exchange(scrolling_, true);
  bar->setValue(bar->maximum());
  scrolling_ = before;
  return true;
}

// The paint reads no table (see NavigatorTableModel::Painting): rows not
// read yet show the grid's background, and are read and painted just after.
void MYBBROWSER::paintEvent(QPaintEvent* event) {
  if (!model_) return QTableView::paintEvent(event);
  const ui::NavigatorTableModel::Painting painting(*model_, event->rect().contains(viewport()->rect()));
  // Not scrolled inside the paint: the rows brought on screen are read after it.
  if (rowHeightVariable_ && fitShownRowsToContents())
    messages::later(this, [this] {
      if (keepCurrentShown_) showCurrentRow();
      keepAtTheBottom();
      readShownRows();
    });
  QTableView::paintEvent(event);
  if (model_->rowCount() == 0) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText());
  }
}

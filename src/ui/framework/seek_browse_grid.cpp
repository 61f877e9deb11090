/*
 * Builds an upper-case search string from typed keys and moves the grid to a record that matches
 * it, by an index seek or by walking the server's records. A key press goes through handleKey
 * first; what that leaves goes to the base class and then to KEYDOWN, which extends the string and
 * calls SEEK. SEEK and LOCATE hold a SearchScanGuard around LOCATETEXTINSERVER, which runs pending
 * events, so the key and mouse handlers can be entered in the middle of a scan and end it through
 * STOPSEARCH. Each column keeps two record lists, the trail of the typed search and the hits of
 * LOCATE, and the steps back take entries off their ends.
 */
#include "ui/framework/seek_browse_grid.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/framework/main_window_services.h"

namespace {

// Pending events run every this many records of a scan.
constexpr int kEventsEveryFieldRecords = 100;
// Used for columns with an expression, which is called once for each record scanned.
constexpr int kEventsEveryComputedRecords = 10;

QString searchAbortedText() {
  return QStringLiteral("Search aborted.....");
}

// The text of a record that the search string is looked for in; none for a
// column whose values are neither text nor numbers.
using ValueText = std::function<std::optional<QString>(const xbase::Navigator&)>;

// A value without text counts as no match for its record and does not end the scan.
std::optional<QString> textOfValue(const xbase::Value& value, int decimals) {
  if (value.isString()) return value.toString();
  if (value.isNumber()) return ui::displayText(value, decimals).trimmed();
  return std::nullopt;
}

// An empty function means the column cannot be searched, and LOCATETEXTINSERVER then gives up
// before reading a record.
ValueText valueTextOf(const ui::GridColumn& column, const xbase::Navigator& server) {
  if (column.expression) {
    // The kind of the results is decided once, from one call before the scan.
    const xbase::Value probe = column.expression(server);
    if (!probe.isString() && !probe.isNumber()) return {};
    // The expression is captured by copy, so the scan does not reach back into the column while
    // events run between records.
    return [expression = column.expression](const xbase::Navigator& nav) {
      return textOfValue(expression(nav), 0);
    };
  }
  const xbase::FieldDef def = server.fieldDef(column.fieldNo);
  if (def.type != xbase::FieldType::Character && def.type != xbase::FieldType::Numeric) return {};
  return [fieldNo = column.fieldNo,
          decimals = def.decimals](const xbase::Navigator& nav) -> std::optional<QString> {
    const xbase::Result<xbase::Value> value = nav.fieldGet(fieldNo);
    // A field that fails to read is treated as a record without a match, and the scan goes on.
    return value.ok() ? textOfValue(value.value(), decimals) : std::nullopt;
  };
}

// The elements are stored as std::uint32_t, the type recordList asks for when it reads them back.
QVariant toVariant(const QList<std::uint32_t>& records) {
  QVariantList list;
  for (std::uint32_t record : records) list.append(QVariant::fromValue(record));
  return list;
}

// Registers the owner's window as modal (and freezes a tab page's tabs);
// works from saved pointers, so it also runs when the grid is gone.
void registerModal(QWidget* owner, QWidget* window, bool modal) {
  if (auto* services = ui::mainWindowServices()) services->MAKEMODAL(window, modal);
  // A null owner makes the cast give null, so the tabs are left alone once the owner is gone.
  if (auto* hooks = dynamic_cast<ui::GridOwner*>(owner)) hooks->FREEZETABS(modal);
}

}  // namespace

// Marks a scan for its whole length and puts every flag back at its end,
// whichever way it ends: counted, flagged, modal, busy pointer.
class SearchScanGuard {
 public:
  explicit SearchScanGuard(MYSEEKBBROWSER* grid) : grid_(grid) {
    owner_ = grid->ownerWidget();
    auto* hooks = dynamic_cast<ui::GridOwner*>(owner_.data());
    // A window named by the owner goes before the one the grid sits in. It is saved here because
    // the destructor can no longer ask the grid if the grid was deleted during the scan.
    window_ = hooks && hooks->MODALWINDOW() ? hooks->MODALWINDOW() : ui::owningWindow(grid);
    ++grid->NINLOCATE;
    // This has to be cleared before LOCATETEXTINSERVER runs: the guard of the scan before left it
    // true, and the loop there does not start while it is set.
    grid->STOPSEARCH = false;
    grid->LINNEXT = true;
    registerModal(owner_, window_, true);
    // The scan's moves are no news to the server's clients; they hear of
    // where it ends once.
    dataServer_ = dynamic_cast<xbase::DataServer*>(grid->SERVER());
    if (dataServer_) dataServer_->suspendNotification();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  }
  // Runs also when SEEK or LOCATE returns early because the grid is gone. The grid's own flags are
  // then skipped, while the pointer shape, the modal entry and the notifications are still put
  // back.
  ~SearchScanGuard() {
    QGuiApplication::restoreOverrideCursor();
    if (grid_) {
      --grid_->NINLOCATE;
      grid_->STOPSEARCH = true;
      grid_->LINNEXT = false;
    }
    // A window that went away is taken out all the same (its entry is null).
    registerModal(owner_, window_, false);
    // The server outlives the grids that show it.
    if (dataServer_) {
      // Notifications are resumed before the one notice is sent. SEEK and LOCATE place the server
      // on its final record while the guard still lives, so this notice tells of that record and
      // not of one passed on the way.
      dataServer_->resetNotification();
      dataServer_->notify(xbase::Notification::RecordChange);
    }
  }
  SearchScanGuard(const SearchScanGuard&) = delete;
  SearchScanGuard& operator=(const SearchScanGuard&) = delete;

 private:
  // QPointers turn null when their widget is destroyed, which can happen while the scan runs
  // events.
  QPointer<MYSEEKBBROWSER> grid_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> window_;
  // Stays null when the grid's server is not a DataServer; there is then nothing to suspend or
  // resume.
  xbase::DataServer* dataServer_ = nullptr;
};

MYSEEKBBROWSER::MYSEEKBBROWSER(QWidget* parent) : MYBBROWSER(parent) {
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { CAPTIONCLICK(section); });
  // A header view gets its mouse presses on its viewport, so the filter has to sit there and not
  // on the header itself.
  horizontalHeader()->viewport()->installEventFilter(this);
  // The list windows show what other stations write to their tables.
  setFollowsOtherStations(true);
}

bool MYSEEKBBROWSER::eventFilter(QObject* watched, QEvent* event) {
  // A click on the captions during a scan stops it like a click on the rows.
  if (event->type() == QEvent::MouseButtonPress && LINLOCATE()) {
    // Any button is swallowed during a scan, so the header never sees the press, but only the left
    // one stops the scan.
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) stopSearch(true);
    return true;
  }
  return MYBBROWSER::eventFilter(watched, event);
}

MYSEEKBBROWSER::~MYSEEKBBROWSER() {
  STOPSEARCH = true;
}

void MYSEEKBBROWSER::DESTROY() {
  STOPSEARCH = true;
  deleteLater();
}

// --- column properties ---

QList<std::uint32_t> MYSEEKBBROWSER::recordList(int columnIndex, const char* key) const {
  QList<std::uint32_t> records;
  // The cast only gets past column() not being const; nothing is changed through the pointer.
  const ui::GridColumn* target = const_cast<MYSEEKBBROWSER*>(this)->column(columnIndex);
  if (!target) return records;
  for (const QVariant& record : target->PROPERTYGET(QString::fromLatin1(key)).toList())
    records.append(record.value<std::uint32_t>());
  return records;
}

void MYSEEKBBROWSER::setRecordList(int columnIndex, const char* key, const QList<std::uint32_t>& records) {
  if (ui::GridColumn* target = column(columnIndex))
    target->PROPERTYPUT(QString::fromLatin1(key), toVariant(records));
}

// Duplicates are kept on purpose of the count: in the type-ahead trail one entry stands for each
// matched character, even if the record stayed the same, so that one Backspace takes off exactly
// one.
void MYSEEKBBROWSER::appendRecord(int columnIndex, const char* key, std::uint32_t record) {
  QList<std::uint32_t> records = recordList(columnIndex, key);
  records.append(record);
  setRecordList(columnIndex, key, records);
}

// Looks through the visible columns from left to right as shown, not as numbered. With columns
// shown in the order 2, 0, 1, column 2 hidden and none marked active, the result is 0. It is -1
// without a model or a visible column.
int MYSEEKBBROWSER::GETACTIVECOLUMN() const {
  const auto* model = gridModel();
  if (!model) return -1;
  int first = -1;
  for (int visual = 0; visual < model->columnCount(); ++visual) {
    const int logical = horizontalHeader()->logicalIndex(visual);
    if (isColumnHidden(logical)) continue;
    if (first < 0) first = logical;
    if (model->columns().at(logical).PROPERTYGET(ACTIVECOLUMN, false).toBool()) return logical;
  }
  return first;
}

void MYSEEKBBROWSER::SETNOTSELECTABLECOLUMN(int columnIndex) {
  if (ui::GridColumn* target = column(columnIndex)) target->PROPERTYPUT(ISSELECTABLE, false);
}

// Only stores the order's name and colours the caption; the server is switched to the order by
// SETACTIVEINDEXCOLUMN.
void MYSEEKBBROWSER::SETINDEXORDER(int columnIndex, const QString& orderName) {
  ui::GridColumn* target = column(columnIndex);
  if (!target) return;
  target->PROPERTYPUT(INDEXORDER, orderName);
  target->PROPERTYPUT(ui::GridColumn::kCaptionTextColor, indexColumnText());
  gridModel()->columnChanged(columnIndex);
}

// The column must exist by now, otherwise the expression is dropped. Without one, SEEK uses the
// search string itself as the key.
void MYSEEKBBROWSER::SETSEARCHEXPRESSION(int columnIndex, SearchExpression expression) {
  if (column(columnIndex)) searchExpressions_.insert(columnIndex, std::move(expression));
}

void MYSEEKBBROWSER::SETSEARCHTYPESEEK(int columnIndex) {
  if (ui::GridColumn* target = column(columnIndex)) target->PROPERTYPUT(SEARCHTYPE, QStringLiteral("SEEK"));
}

void MYSEEKBBROWSER::SETLOCATEEXPRESSION(int columnIndex, const QString& expression) {
  if (ui::GridColumn* target = column(columnIndex)) target->PROPERTYPUT(LOCATEEXPRESSION, expression);
}

void MYSEEKBBROWSER::SETINDEXORDERUNIQUELENGTH(int columnIndex, int length) {
  if (ui::GridColumn* target = column(columnIndex)) target->PROPERTYPUT(UNIQUELENGTH, length);
}

void MYSEEKBBROWSER::SETGLOBALSEARCHFIELDSDISPLAY(const QStringList& fields, const QStringList& display) {
  AFIELDS = fields;
  ADISPLAY = display;
  LENABLEGLOBALSEARCH = true;
}

void MYSEEKBBROWSER::SETACTIVECOLUMN(std::optional<int> columnIndex) {
  const int targetIndex =
      columnIndex.value_or(currentIndex().isValid() ? currentIndex().column() : GETACTIVECOLUMN());
  ui::GridColumn* target = column(targetIndex);
  if (!target || !target->PROPERTYGET(ISSELECTABLE, true).toBool()) return;
  CAPTIONSTARTCHANGEDCOLUMN();
  auto& columns = gridModel()->columns();
  for (int i = 0; i < columns.size(); ++i) {
    ui::GridColumn& each = columns[i];
    if (each.PROPERTYGET(ACTIVECOLUMN, false).toBool()) {
      // The old colour must be restored before the target's colour is saved below. If the target
      // is already the active column, its OLDCOLOR would otherwise be overwritten with the
      // highlight and its own colour lost.
      const QVariant old = each.PROPERTYGET(OLDCOLOR);
      if (old.isValid())
        each.PROPERTYPUT(ui::GridColumn::kCaptionBackground, old);
      else
        each.properties.remove(ui::GridColumn::kCaptionBackground);
      gridModel()->columnChanged(i);
    }
    each.PROPERTYPUT(ACTIVECOLUMN, false);
  }
  target->PROPERTYPUT(ACTIVECOLUMN, true);
  // Both lists belong to the search string typed on a column, so they are emptied together with
  // it.
  setRecordList(targetIndex, ASEARCHRECNO, {});
  setRecordList(targetIndex, ANEXTFOUND, {});
  CSTRING.clear();
  CAPTIONCLEAR();
  target->PROPERTYPUT(OLDCOLOR, target->PROPERTYGET(ui::GridColumn::kCaptionBackground));
  target->PROPERTYPUT(ui::GridColumn::kCaptionBackground, searchColumnBackground());
  CAPTIONCHANGEDCOLUMN();
  gridModel()->columnChanged(targetIndex);
  setFocus();
  const int row = currentIndex().isValid() ? currentIndex().row() : 0;
  // setCurrentIndex reports the change before it returns, so the flag has to be up before the call
  // and can come down right after it.
  followingServer_ = true;
  setCurrentIndex(gridModel()->index(row, targetIndex));
  followingServer_ = false;
}

void MYSEEKBBROWSER::SETACTIVEINDEXCOLUMN(std::optional<int> columnIndex) {
  const int targetIndex =
      columnIndex.value_or(currentIndex().isValid() ? currentIndex().column() : GETACTIVECOLUMN());
  ui::GridColumn* target = column(targetIndex);
  if (!target) return;
  // A column without an order name from SETINDEXORDER cannot become the sort column, and the marks
  // stay as they were.
  const QString order = target->PROPERTYGET(INDEXORDER).toString();
  if (order.isEmpty()) return;
  auto& columns = gridModel()->columns();
  for (int i = 0; i < columns.size(); ++i) {
    columns[i].PROPERTYPUT(ui::GridColumn::kCaptionChecked, false);
    columns[i].PROPERTYPUT(ACTIVECOLUMNINDEX, false);
    gridModel()->columnChanged(i);
  }
  target->PROPERTYPUT(ui::GridColumn::kCaptionChecked, true);
  target->PROPERTYPUT(ACTIVECOLUMNINDEX, true);
  // Names are compared without regard to case and setOrder runs only when they differ, so choosing
  // the order already in force sends no FileChange.
  if (auto* ordered = dynamic_cast<xbase::DataServer*>(SERVER());
      ordered && ordered->orderName().toUpper() != order.toUpper() && ordered->setOrder(order).ok()) {
    gridModel()->notify(ui::Notification::FileChange);
  }
  setCurrentIndex(gridModel()->index(currentIndex().isValid() ? currentIndex().row() : 0, targetIndex));
  viewport()->update();
  ui::MYINFOMESSAGE(QStringLiteral("Set index .... ") + target->caption);
}

// --- title feedback ---

QString MYSEEKBBROWSER::title() const {
  if (auto* hooks = owner(); hooks && hooks->HASPARENTCAPTION()) return hooks->PARENTCAPTION();
  const QWidget* window = ui::owningWindow(this);
  return window ? window->windowTitle() : QString();
}

void MYSEEKBBROWSER::writeTitle(const QString& suffix) {
  // The plain title is taken once and every suffix is put after that copy, so suffixes replace one
  // another and do not pile up. With the title "Items", a scan for AB shows "Items: Locating...
  // AB", and the next message starts again from "Items".
  if (CMYCAPTION.isEmpty()) CMYCAPTION = title();
  const QString caption = CMYCAPTION + suffix;
  if (auto* hooks = owner(); hooks && hooks->HASPARENTCAPTION()) {
    hooks->setPARENTCAPTION(caption);
    return;
  }
  if (QWidget* window = ui::owningWindow(this)) window->setWindowTitle(caption);
}

void MYSEEKBBROWSER::CAPTIONCLEAR() {
  if (CMYCAPTION.isEmpty()) CMYCAPTION = title();
  // An empty suffix puts the saved title back; where there is no title nothing is written.
  if (!CMYCAPTION.isEmpty()) writeTitle(QString());
}

void MYSEEKBBROWSER::CAPTIONCHANGEDCOLUMN() {
  writeTitle(QString());
}

void MYSEEKBBROWSER::CAPTIONUPDATE(const QString& text) {
  writeTitle(ui::languageText(1199) + text);
}

void MYSEEKBBROWSER::CAPTIONFOUND(const QString& text) {
  writeTitle(ui::languageText(1201) + text);
}

// SEEK passes the shortened string that still matched along with the one that failed, such as AB
// and ABX. LOCATE passes no found part, because it does not shorten the string.
void MYSEEKBBROWSER::CAPTIONNOTFOUND(const std::optional<QString>& found, const QString& tried) {
  const QString notFound = ui::languageText(1197) + tried;
  writeTitle(found ? ui::languageText(1196) + *found + notFound : notFound);
}

void MYSEEKBBROWSER::CAPTIONLOCATEUPDATE(const QString& text) {
  writeTitle(QStringLiteral(": Locating... ") + text);
}

void MYSEEKBBROWSER::CAPTIONLOCATESTRING(const QString& text) {
  writeTitle(QStringLiteral(": Locate string... ") + text);
}

void MYSEEKBBROWSER::CAPTIONSTARTCHANGEDCOLUMN() {
  writeTitle(ui::languageText(1200));
}

void MYSEEKBBROWSER::CAPTIONCHANGEDINDEX() {
  writeTitle(QStringLiteral("Changed index"));
}

// --- modal registration ---

void MYSEEKBBROWSER::FORCEMODAL(bool modal) {
  QWidget* owner = ownerWidget();
  auto* hooks = dynamic_cast<ui::GridOwner*>(owner);
  // The window is chosen as in SearchScanGuard, so both register the same one.
  registerModal(owner, hooks && hooks->MODALWINDOW() ? hooks->MODALWINDOW() : ui::owningWindow(this), modal);
}

// --- searching ---

void MYSEEKBBROWSER::moveServer(std::uint32_t record) {
  // Record 0 stands for no record: the server stays where it is and the grid only shows its
  // current record.
  if (record != 0) (void)SERVER()->goTo(record);
  showServerRecord();
}

// Moves the server itself and leaves it where the scan ended, so the callers save the starting
// record and go back to it when 0 is returned. The current record is tested too, which is why
// LOCATE skips one record before looking for the next hit.
std::uint32_t MYSEEKBBROWSER::LOCATETEXTINSERVER(int columnIndex) {
  ui::GridColumn* target = column(columnIndex);
  xbase::Navigator* server = SERVER();
  if (!target || !server || CSTRING.isEmpty()) return 0;
  const ValueText textOf = valueTextOf(*target, *server);
  if (!textOf) return 0;
  const int eventsEvery = target->expression ? kEventsEveryComputedRecords : kEventsEveryFieldRecords;
  const QPointer<MYSEEKBBROWSER> self(this);
  // A copy, so that the string looked for stays the same whatever the events run below do to
  // CSTRING. It must be upper case already, since it is compared with upper-cased text.
  const QString wanted = CSTRING;
  int counted = 0;
  while (!STOPSEARCH && !server->eof()) {
    if (++counted % eventsEvery == 0) {
      QCoreApplication::processEvents();
      // The grid may have gone with an event: touch nothing of it any more.
      if (!self || STOPSEARCH) return 0;
    }
    if (const std::optional<QString> text = textOf(*server); text && text->toUpper().contains(wanted))
      return server->recNo();
    if (const xbase::Status step = server->skip(1); !step.ok()) {
      ui::MYINFOMESSAGE(searchAbortedText() + QLatin1Char(' ') + step.message());
      return 0;
    }
  }
  return 0;
}

void MYSEEKBBROWSER::SEEK(int columnIndex) {
  xbase::Navigator* server = SERVER();
  if (!server || !column(columnIndex)) return;
  if (CSTRING.isEmpty()) {
    CAPTIONCLEAR();
    return;
  }
  // The record where typing began goes on the trail first, so Backspace can return to it. Starting
  // at record 7, typing A with a hit at 12 gives the trail 7, 12; typing B with the same hit gives
  // 7, 12, 12.
  if (CSTRING.size() == 1) {
    appendRecord(columnIndex, ASEARCHRECNO, server->recNo());
    (void)server->goTop();
  }
  const QString tried = CSTRING;
  auto* ordered = dynamic_cast<xbase::DataServer*>(server);
  // ACTIVECOLUMNINDEX is set by SETACTIVEINDEXCOLUMN. This branch needs no scan guard, as it makes
  // a single seek and runs no event loop of its own.
  if (ordered && column(columnIndex)->PROPERTYGET(ACTIVECOLUMNINDEX, false).toBool()) {
    const auto expression = searchExpressions_.value(columnIndex);
    const QString key = expression ? expression(*this, CSTRING) : CSTRING;
    CAPTIONUPDATE(CSTRING);
    const xbase::Result<bool> found = ordered->seek(xbase::Value(key), true);
    if (found.ok() && found.value()) {
      appendRecord(columnIndex, ASEARCHRECNO, server->recNo());
      CAPTIONFOUND(CSTRING);
      showServerRecord();
    } else {
      // The character that found nothing is dropped, so the string stays one that matched, and the
      // server returns to the trail's last record instead of staying where the seek left it.
      CSTRING.chop(1);
      CAPTIONNOTFOUND(CSTRING, tried);
      const QList<std::uint32_t> trail = recordList(columnIndex, ASEARCHRECNO);
      moveServer(trail.isEmpty() ? 0 : trail.last());
    }
    return;
  }

  const QPointer<MYSEEKBBROWSER> self(this);
  std::uint32_t target = 0;
  {
    // The guard lives in its own block so that it ends before showServerRecord: by then NINLOCATE
    // is back down and serverFollowsRows can answer true again.
    SearchScanGuard guard(this);
    // For a second or later character this is the last hit. If A was first found at record 12, no
    // earlier record can hold AB, so the scan need not start again from the top unless the server
    // was moved in between.
    const std::uint32_t start = server->recNo();
    CAPTIONLOCATEUPDATE(CSTRING);
    const std::uint32_t hit = LOCATETEXTINSERVER(columnIndex);
    if (!self) return;
    if (hit != 0) {
      CAPTIONFOUND(CSTRING);
      appendRecord(columnIndex, ASEARCHRECNO, hit);
    } else {
      CSTRING.chop(1);
      CAPTIONNOTFOUND(CSTRING, tried);
    }
    // A stopped or failed scan also gives 0, so it ends like a miss: the last character is dropped
    // and the server goes back to the start.
    target = hit != 0 ? hit : start;
    (void)server->goTo(target);
  }
  showServerRecord();
}

bool MYSEEKBBROWSER::LOCATE(bool next) {
  xbase::Navigator* server = SERVER();
  if (!server) return false;
  const int columnIndex = GETACTIVECOLUMN();
  const QPointer<MYSEEKBBROWSER> self(this);
  bool found = false;
  {
    SearchScanGuard guard(this);
    // Read before the server is moved, so that an unsuccessful search can return here. An empty
    // search string takes the same way back and gives false.
    const std::uint32_t start = server->recNo();
    (void)(next ? server->skip(1) : server->goTop());
    CAPTIONLOCATEUPDATE(CSTRING);
    const std::uint32_t hit = LOCATETEXTINSERVER(columnIndex);
    if (!self) return false;
    found = hit != 0;
    if (found) {
      CAPTIONFOUND(CSTRING);
      // These hits are kept apart from the type-ahead trail, so LOCATEBACK and Backspace each step
      // through their own list.
      appendRecord(columnIndex, ANEXTFOUND, hit);
    } else {
      CAPTIONNOTFOUND(std::nullopt, CSTRING);
    }
    (void)server->goTo(found ? hit : start);
  }
  showServerRecord();
  return found;
}

void MYSEEKBBROWSER::LOCATEBACK() {
  const int columnIndex = GETACTIVECOLUMN();
  QList<std::uint32_t> hits = recordList(columnIndex, ANEXTFOUND);
  // The last entry is the hit now shown, so at least two are needed to go back. From 12, 40, 85
  // the 85 is removed and the grid goes to 40.
  if (hits.size() < 2) return;
  hits.removeLast();
  setRecordList(columnIndex, ANEXTFOUND, hits);
  if (SERVER()->goTo(hits.last()).ok()) {
    showServerRecord();
    CAPTIONFOUND(CSTRING);
  }
}

// Expects CSTRING to be shortened already, as the Backspace key does, since the title shows it as
// it is here.
void MYSEEKBBROWSER::LOCATEBACKFOUND() {
  const int columnIndex = GETACTIVECOLUMN();
  QList<std::uint32_t> trail = recordList(columnIndex, ASEARCHRECNO);
  if (trail.size() < 2) return;
  trail.removeLast();
  setRecordList(columnIndex, ASEARCHRECNO, trail);
  if (!SERVER()->goTo(trail.last()).ok()) {
    CAPTIONNOTFOUND(CSTRING, QString());
    return;
  }
  showServerRecord();
  // With the trail 7, 12, 12 one step leaves 7, 12 and the title still shows a match; the next
  // leaves only 7, the record where typing began, and the title is cleared.
  if (trail.size() >= 2)
    CAPTIONFOUND(CSTRING);
  else
    CAPTIONCLEAR();
}

bool MYSEEKBBROWSER::CAPTIONCLICK(int columnIndex) {
  if (LINLOCATE()) return false;
  SETACTIVECOLUMN(columnIndex);
  return true;
}

// --- keys and mouse ---

void MYSEEKBBROWSER::stopSearch(bool tellUser) {
  STOPSEARCH = true;
  if (tellUser) ui::MYINFOMESSAGE(searchAbortedText());
}

// Tab has to be caught here because QWidget::event may use it to move the focus before
// keyPressEvent is called.
bool MYSEEKBBROWSER::event(QEvent* event) {
  // Tab would move the cell while a scan runs; it is taken when released.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
      LINLOCATE()) {
    event->accept();
    return true;
  }
  return MYBBROWSER::event(event);
}

// True means the key is used up; false passes it on to the base class and then to KEYDOWN.
bool MYSEEKBBROWSER::handleKey(QKeyEvent* event) {
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool scanning = LINNEXT || LINLOCATE();
  if (key == Qt::Key_Escape && LINLOCATE()) {
    stopSearch(true);
    return true;
  }
  if (scanning) {
    // Only the keys that stop a scan count; anything typed meanwhile is
    // dropped rather than starting a second search inside the first.
    if (key == Qt::Key_Backspace) stopSearch(false);
    return true;
  }
  if (ctrl) {
    switch (key) {
      case Qt::Key_A:
        SETACTIVECOLUMN();
        return true;
      case Qt::Key_L:
        LOCATE(false);
        return true;
      case Qt::Key_Down:
      case Qt::Key_N:
        LOCATE(true);
        return true;
      case Qt::Key_Up:
      case Qt::Key_P:
        LOCATEBACK();
        return true;
      // Other Ctrl combinations fall through to the switch below, so Ctrl+Home acts like Home.
      default:
        break;
    }
  }
  switch (key) {
    case Qt::Key_Backspace: {
      const int columnIndex = GETACTIVECOLUMN();
      // The hits were found with the longer string and no longer fit the shortened one.
      setRecordList(columnIndex, ANEXTFOUND, {});
      if (!CSTRING.isEmpty()) {
        CSTRING.chop(1);
        LOCATEBACKFOUND();
      } else {
        setRecordList(columnIndex, ASEARCHRECNO, {});
        CAPTIONCLEAR();
        (void)SERVER()->goTop();
        showServerRecord();
      }
      return true;
    }
    case Qt::Key_End: {
      // The last row as the rows are numbered, reached from the listing's
      // end, never walked to from its top; the server's last record where
      // that row is not there.
      // Rows found past a count kept from before (others came at the end
      // meanwhile) are counted as the last row is read: the count grows
      // first, and the last row is the new one.
      ui::NavigatorTableModel* model = gridModel();
      int rows = model->rowCount();
      std::uint32_t last = rows > 0 ? model->recordAt(rows - 1) : 0;
      model->takeFoundCount();
      // If 200 rows were known and 3 records came at the end, the count grows to 203 here and row
      // index 202 is read in place of 199.
      if (last != 0 && model->rowCount() > rows) {
        rows = model->rowCount();
        last = model->recordAt(rows - 1);
      }
      // The count is compared once more because the second read may have made it grow again; the
      // server's own last record is then used instead.
      if (last != 0 && model->rowCount() == rows) {
        setCurrentIndex(model->index(rows - 1, currentIndex().isValid() ? currentIndex().column() : 0));
        scrollTo(currentIndex());
        return true;
      }
      (void)SERVER()->goBottom();
      showServerRecord();
      return true;
    }
    case Qt::Key_Home:
      (void)SERVER()->goTop();
      showServerRecord();
      return true;
    default:
      return false;
  }
}

void MYSEEKBBROWSER::keyPressEvent(QKeyEvent* event) {
  // handleKey calls SERVER() without testing it, so a grid without a server leaves its keys to the
  // base class.
  if (!SERVER()) return MYBBROWSER::keyPressEvent(event);
  if (handleKey(event)) {
    event->accept();
    return;
  }
  // The base class has the key first, so if it begins an edit with it, the INEDIT test in KEYDOWN
  // keeps the character out of the search string.
  MYBBROWSER::keyPressEvent(event);
  KEYDOWN(event);
}

void MYSEEKBBROWSER::KEYDOWN(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() != 1 || INEDIT()) return;
  const char16_t code = text.at(0).unicode();
  // Control characters such as Return (13) and characters from 128 up, such as é (233), do not
  // start or extend a search.
  if (code <= 30 || code >= 128 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return;
  const int columnIndex = GETACTIVECOLUMN();
  setRecordList(columnIndex, ANEXTFOUND, {});
  // Upper case is required here, because LOCATETEXTINSERVER upper-cases only the record's text and
  // not the string it looks for.
  CSTRING += text.toUpper();
  SEEK(columnIndex);
}

void MYSEEKBBROWSER::keyReleaseEvent(QKeyEvent* event) {
  MYBBROWSER::keyReleaseEvent(event);
  // A key held down sends repeated releases; only the real one counts.
  if (event->isAutoRepeat()) return;
  if (event->key() == Qt::Key_Escape && LINLOCATE()) stopSearch(false);
  // The release either stops a running scan or makes the current cell's column the search column,
  // which also empties the search string.
  if (event->key() == Qt::Key_Tab) {
    if (LINLOCATE())
      stopSearch(false);
    else
      SETACTIVECOLUMN();
  }
}

void MYSEEKBBROWSER::mousePressEvent(QMouseEvent* event) {
  if (LINLOCATE()) {
    // A click stops the scan; it does not move the grid under it.
    if (event->button() == Qt::LeftButton) stopSearch(true);
    event->accept();
    return;
  }
  MYBBROWSER::mousePressEvent(event);
}

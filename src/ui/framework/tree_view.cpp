/*
 * Builds, searches and lists a tree whose items are known by the name stored in NameRole. Lookups
 * walk the tree from the top, so with duplicate names the first one wins. Enter and dropped
 * records go to the nearest TreeViewOwner up the parent chain. The listing functions share one
 * line counter and write through two replaceable callbacks.
 */
#include "ui/framework/tree_view.h"

#include <QDebug>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

#include "ui/framework/menu_style_menu.h"
#include "ui/framework/table_models.h"

namespace {
constexpr int kLinesPerPause = 21;
const QString kListingHeader = QStringLiteral("oTVI:nameSym, oTVI:textValue, oTVI:value");
}  // namespace

TRVSTANDARD::TRVSTANDARD(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // The default sink writes to the debug output and pauses with a modal box; setListingSink
  // replaces both.
  listingLine_ = [](const QString& line) { qDebug().noquote() << line; };
  listingPause_ = [] { QMessageBox().exec(); };
}

QTreeWidgetItem* TRVSTANDARD::addItem(QTreeWidgetItem* parent, const QString& nameSym, const QString& text,
                                      const QVariant& value) {
  // Either constructor appends the item and hands its ownership to the parent or the tree.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  item->setData(0, NameRole, nameSym);
  item->setData(0, ValueRole, value);
  return item;
}

QTreeWidgetItem* TRVSTANDARD::item(const QString& nameSym) const {
  // Parents come before their children in this walk. Each call may visit the whole tree, which
  // matters when it is used in a loop.
  for (QTreeWidgetItemIterator it(const_cast<TRVSTANDARD*>(this)); *it; ++it)
    if (NAMESYM(*it) == nameSym) return *it;
  return nullptr;
}

QString TRVSTANDARD::NAMESYM(const QTreeWidgetItem* item) {
  return item->data(0, NameRole).toString();
}

QVariant TRVSTANDARD::VALUE(const QTreeWidgetItem* item) {
  return item->data(0, ValueRole);
}

void TRVSTANDARD::EXPANDALL() {
  // Painting is held back so the tree is redrawn once and not for each item.
  setUpdatesEnabled(false);
  for (int i = 0; i < topLevelItemCount(); ++i) EXPANDCOLLAPSEALL(true, topLevelItem(i));
  setUpdatesEnabled(true);
}

// clear() destroys the items, so everything to be restored is noted as names and scroll values
// beforehand. `build` must give items the same names for them to be found again.
void TRVSTANDARD::buildAnewInPlace(const std::function<void()>& build,
                                   const std::function<void(QTreeWidgetItem*)>& opened) {
  // The current item's name and its parents', nearest first.
  QStringList current;
  // With B current under A under Root, the list is B, A, Root.
  for (const QTreeWidgetItem* item = currentItem(); item; item = item->parent()) current << NAMESYM(item);
  QStringList open;
  // The walk notes parents before children. On reopening, `opened` can therefore add a parent's
  // children before their own names are looked up.
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if ((*it)->isExpanded()) open << NAMESYM(*it);
  const QTreeWidgetItem* top = itemAt(0, 0);
  const QString topName = top ? NAMESYM(top) : QString();
  const int vertical = verticalScrollBar()->value();
  const int horizontal = horizontalScrollBar()->value();
  setUpdatesEnabled(false);
  {
    // Clearing, building and expanding send no signals from the tree; `opened` takes the place of
    // the expansion signal.
    const QSignalBlocker quiet(this);
    clear();
    build();
    for (const QString& name : std::as_const(open))
      if (QTreeWidgetItem* again = item(name)) {
        again->setExpanded(true);
        if (opened) opened(again);
      }
  }
  QTreeWidgetItem* again = nullptr;
  for (const QString& name : std::as_const(current))
    if ((again = item(name))) break;
  // If nothing was current before, nothing is made current now. An emptied tree gives nullptr here
  // and is left without a current item.
  if (!again && !current.isEmpty()) again = topLevelItem(0);
  if (again) {
    QSignalBlocker quiet(this);
    // If B is gone and A takes its place, the names differ and the signals go out; if B is found
    // again, setting it stays quiet.
    if (NAMESYM(again) != current.value(0)) quiet.unblock();  // what takes its place is shown
    setCurrentItem(again);
  }
  // Scrolling comes after setCurrentItem, which may itself scroll the view. The horizontal value
  // is set last because scrollToItem can shift it too.
  if (QTreeWidgetItem* first = topName.isEmpty() ? nullptr : item(topName))
    scrollToItem(first, QAbstractItemView::PositionAtTop);
  else
    verticalScrollBar()->setValue(vertical);
  horizontalScrollBar()->setValue(horizontal);
  setUpdatesEnabled(true);
}

void TRVSTANDARD::COLLAPSEALL() {
  setUpdatesEnabled(false);
  for (int i = 0; i < topLevelItemCount(); ++i) EXPANDCOLLAPSEALL(false, topLevelItem(i));
  setUpdatesEnabled(true);
}

void TRVSTANDARD::EXPANDCOLLAPSEALL(bool expand, QTreeWidgetItem* item) {
  if (!item) {
    // The current item counts only while it is selected. If a selected top-level item carries a
    // value, its parent is nullptr and nothing happens, as in an empty tree.
    item = currentItem() && currentItem()->isSelected() ? currentItem() : nullptr;
    if (!item) {
      item = topLevelItem(0);
    } else if (VALUE(item).isValid()) {
      item = item->parent();  // the walk starts one level up
    }
    if (!item) return;
  }
  item->setExpanded(expand);
  // The child passed down is never null, so the choice of a starting item is made only in the
  // outermost call.
  for (int i = 0; i < item->childCount(); ++i) EXPANDCOLLAPSEALL(expand, item->child(i));
}

int TRVSTANDARD::MYSORTTVMETHOD(const QTreeWidgetItem* first, const QTreeWidgetItem* second) {
  // The comparison is by character code, with case and without locale rules: "Zebra" sorts before
  // "apple".
  const int order = QString::compare(first->text(0), second->text(0));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void TRVSTANDARD::DELETEALLCHILDREN(const QString& nameSym) {
  // The children are detached first, then deleted with their subtrees; the named item stays. An
  // unknown name does nothing.
  if (QTreeWidgetItem* parent = item(nameSym)) qDeleteAll(parent->takeChildren());
}

ui::TreeViewOwner* TRVSTANDARD::owner() const {
  // TreeViewOwner is not a QObject, so dynamic_cast has to find it; the nearest ancestor that
  // implements it wins.
  for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
    if (auto* hooks = dynamic_cast<ui::TreeViewOwner*>(widget)) return hooks;
  return nullptr;
}

bool TRVSTANDARD::event(QEvent* event) {
  // Each event is noted before it is handled, so that keyReleaseEvent can ask where a key's press
  // went.
  keyPresses_.see(event);
  return QTreeWidget::event(event);
}

void TRVSTANDARD::keyReleaseEvent(QKeyEvent* event) {
  // A held key sends repeated releases; only the final one may act.
  if (event->isAutoRepeat()) return QTreeWidget::keyReleaseEvent(event);
  const int key = event->key();
  // Not the Return that closed a box over the tree's window: its press went to the box.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && keyPresses_.pressCameHere(event)) {
    // Without an owner, or when it answers false, the key goes on to the base class.
    if (ui::TreeViewOwner* hooks = owner(); hooks && hooks->ONRETURNKEY(this)) {
      event->accept();
      return;
    }
  }
  const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F1 && (event->modifiers() & Qt::ShiftModifier));
  if (menuKey && contextMenu_) {
    contextMenu_->SHOWASPOPUP(mapToGlobal(QPoint(0, 0)));
    event->accept();
    return;
  }
  QTreeWidget::keyReleaseEvent(event);
}

void TRVSTANDARD::contextMenuEvent(QContextMenuEvent* event) {
  // The keyboard's menu request is answered on the key's release.
  if (event->reason() == QContextMenuEvent::Keyboard && contextMenu_) return event->accept();
  QTreeWidget::contextMenuEvent(event);
}

void TRVSTANDARD::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(ui::kRecordNumbersMimeType)) return event->acceptProposedAction();
  event->ignore();
}

void TRVSTANDARD::dragMoveEvent(QDragMoveEvent* event) {
  // Acceptance is repeated on each move, because the base class would judge the drag by its own
  // item rules.
  if (event->mimeData()->hasFormat(ui::kRecordNumbersMimeType)) return event->acceptProposedAction();
  event->ignore();
}

void TRVSTANDARD::dropEvent(QDropEvent* event) {
  const QList<std::uint32_t> records = ui::recordNumbersFromMime(event->mimeData());
  // A drop without record numbers is refused; one with them is accepted even if no owner takes the
  // records.
  if (records.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  if (ui::TreeViewOwner* hooks = owner())
    hooks->DROPRECORDS(this, itemAt(event->position().toPoint()), records);
}

// Both functions must be callable, since they are called without a check.
void TRVSTANDARD::setListingSink(std::function<void(const QString&)> line, std::function<void()> pause) {
  listingLine_ = std::move(line);
  listingPause_ = std::move(pause);
}

void TRVSTANDARD::writeItemLine(const QTreeWidgetItem* item, int& counter) {
  if (counter >= kLinesPerPause) {
    counter = 0;
    listingPause_();
  }
  ++counter;
  // All three texts are filled in by one arg() call, so a "%1" inside an item's text is not
  // replaced in turn.
  listingLine_(QStringLiteral("%1, %2, %3").arg(NAMESYM(item), item->text(0), VALUE(item).toString()));
}

void TRVSTANDARD::__OUTPUTTREEVIEW(QTreeWidgetItem* item, int& counter) {
  if (!item) return;
  writeItemLine(item, counter);
  // The counter is passed by reference, so the pauses fall evenly across subtrees.
  for (int i = 0; i < item->childCount(); ++i) __OUTPUTTREEVIEW(item->child(i), counter);
}

void TRVSTANDARD::__OUTPUTTREEVIEWITEMS() {
  int counter = 0;
  listingLine_(kListingHeader);
  for (int i = 0; i < topLevelItemCount(); ++i) __OUTPUTTREEVIEW(topLevelItem(i), counter);
}

void TRVSTANDARD::__OUTPUTTREEVIEWVISIBLE() {
  int counter = 0;
  listingLine_(kListingHeader);
  // itemBelow follows the rows as laid out: children of collapsed items are left out, while rows
  // scrolled out of sight are still listed.
  for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item)) writeItemLine(item, counter);
}

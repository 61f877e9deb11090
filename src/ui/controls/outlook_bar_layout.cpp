/*
 * Computes where the headers, items and scroll arrows lie and turns mouse input into presses,
 * hovering, scrolling and a change of open header. RECALC places the headers, then the open
 * header's items, then its arrows; each stage uses results of the one before. A button press
 * records the name of one element, dragging shows it pressed or not, and the release decides what
 * happened, clears the record and tells the owner. Elements are remembered by upper-case name and
 * looked up again for each event, so no pointer is held between events. Measuring and repainting
 * go through the surface.
 */
#include "ui/controls/outlook_bar_layout.h"

#include <algorithm>

namespace {

// Symbols are names in upper case.
QString symbol(const QString& name) {
  // Names given and names stored both pass through here, so "Docs" and "DOCS" find the same
  // element.
  return name.toUpper();
}

const QString kUp = QStringLiteral("_UP");
const QString kDown = QStringLiteral("_DOWN");

}  // namespace

// WRECT

bool WRECT::SETRECT(int left, int top, int right, int bottom) {
  LEFT = left;
  TOP = top;
  RIGHT = right;
  BOTTOM = bottom;
  return true;
}

// Moves only the upper left corner; RIGHT and BOTTOM stay, so the extent changes with it.
void WRECT::setORIGIN(QPoint point) {
  LEFT = point.x();
  TOP = point.y();
}

// All four edges belong to the area: 0 to 19 holds 20 rows, and a neighbour has to start at 20. An
// area whose BOTTOM is TOP - 1, as a header gets at height 0, holds no point.
bool WRECT::POINTINSIDE(QPoint point) const {
  return LEFT <= point.x() && point.x() <= RIGHT && TOP <= point.y() && point.y() <= BOTTOM;
}

// Elements

OUTLOOKBARELEMENT::OUTLOOKBARELEMENT(const QString& name) : name_(symbol(name)) {}

void OUTLOOKBARELEMENT::setNAMESYM(const QString& name) {
  name_ = symbol(name);
}

void OUTLOOKBARELEMENT::ENABLE() {
  enabled_ = true;
  UPDATE();
}

void OUTLOOKBARELEMENT::DISABLE() {
  enabled_ = false;
  UPDATE();
}

void OUTLOOKBARELEMENT::PRESS(bool pressed) {
  // Dragging calls this for every move, so an unchanged state must not cause a repaint.
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  if (ui::OutlookBarLayout* bar = CONTROL()) bar->surface()->repaintArea(redrawArea());
}

OUTLOOKBARBASE::OUTLOOKBARBASE(const QString& name, const QString& caption, const QVariant& value)
    : OUTLOOKBARELEMENT(name), caption_(caption), value_(value) {}

OUTLOOKBARARROW::OUTLOOKBARARROW(const QString& name, OUTLOOKBARHEADER* header)
    : OUTLOOKBARELEMENT(name), header_(header) {}

void OUTLOOKBARARROW::UPDATE() {
  header_->UPDATE();
}

ui::OutlookBarLayout* OUTLOOKBARARROW::CONTROL() const {
  return header_->CONTROL();
}

OUTLOOKBARITEM::OUTLOOKBARITEM(const QString& name, const QString& caption, int imageIndex,
                               const QVariant& value)
    : OUTLOOKBARBASE(name, caption, value), imageIndex_(imageIndex) {}

// An item without a caption takes no label spacing either, matching the step in RECALCITEMS.
int OUTLOOKBARITEM::TOTALHEIGHT() const {
  int height = AREA().HEIGHT();
  if (!CAPTION().isEmpty()) height += ui::OutlookBarLayout::kLabelSpacing + labelArea_.HEIGHT();
  return height;
}

bool OUTLOOKBARITEM::HITTEST(QPoint point) const {
  const ui::OutlookBarLayout* bar = CONTROL();
  // An item cut off at the bottom has an area reaching under the headers below, so the point must
  // first lie in the visible room.
  if (!bar || !bar->GETINSIDERECT().POINTINSIDE(point)) return false;
  const bool captioned = !CAPTION().isEmpty();
  WRECT image = AREA();
  // The image area is stretched down to the label, so the gap between them belongs to the item.
  // The label may be wider than the image and is tested on its own.
  if (captioned) image.BOTTOM = labelArea_.TOP;
  if (image.POINTINSIDE(point)) return true;
  return captioned && labelArea_.POINTINSIDE(point);
}

void OUTLOOKBARITEM::UPDATE() {
  if (header_) header_->UPDATE();
}

ui::OutlookBarLayout* OUTLOOKBARITEM::CONTROL() const {
  return header_ ? header_->CONTROL() : nullptr;
}

WRECT OUTLOOKBARITEM::rowArea() const {
  // The whole row: the frame one pixel outside the image, the row fill of
  // the second style and the label.
  const ui::OutlookBarLayout* bar = CONTROL();
  const WRECT inside = bar ? bar->GETINSIDERECT() : AREA();
  // The larger bottom counts, so that the repaint also covers the image when the label area does
  // not reach below it.
  const int bottom = CAPTION().isEmpty() ? AREA().BOTTOM : std::max(AREA().BOTTOM, labelArea_.BOTTOM);
  return WRECT(inside.LEFT, AREA().TOP - 1, inside.RIGHT, bottom + 2);
}

OUTLOOKBARHEADER::OUTLOOKBARHEADER(const QString& name, const QString& caption, const QVariant& value,
                                   int imageIndex)
    : OUTLOOKBARBASE(name, caption, value),
      up_(std::make_unique<OUTLOOKBARARROW>(kUp, this)),
      down_(std::make_unique<OUTLOOKBARARROW>(kDown, this)),
      textColor_(QPalette().color(QPalette::ButtonText)),
      hiliteColor_(QPalette().color(QPalette::Highlight)),
      imageIndex_(imageIndex) {}

OUTLOOKBARHEADER::~OUTLOOKBARHEADER() = default;

// The header takes ownership. The returned pointer stays valid while the list grows, since the
// list moves only the owning pointers, not the items.
OUTLOOKBARITEM* OUTLOOKBARHEADER::ADDITEM(std::unique_ptr<OUTLOOKBARITEM> item) {
  item->setParentHeader(this);
  items_.push_back(std::move(item));
  // A negative position means nothing was shown yet; the first item makes the list start at 1.
  if (firstVisible_ < 0) firstVisible_ = 1;
  return items_.back().get();
}

// Numbers start at 1; 0 or ITEMCOUNT() + 1 gives null instead of an access outside the list.
OUTLOOKBARITEM* OUTLOOKBARHEADER::GETITEM(int number) const {
  return number >= 1 && number <= ITEMCOUNT() ? items_[number - 1].get() : nullptr;
}

OUTLOOKBARITEM* OUTLOOKBARHEADER::GETITEMFROMSYMBOL(const QString& name) const {
  const QString wanted = symbol(name);
  for (const auto& item : items_)
    if (item->NAMESYM() == wanted) return item.get();
  return nullptr;
}

// Relies on the last visible number and the areas of the latest RECALCITEMS. It only moves the
// position; the caller has to lay out again.
bool OUTLOOKBARHEADER::SCROLLDOWN() {
  bool more = lastVisible_ < ITEMCOUNT();
  if (!more && lastVisible_ == ITEMCOUNT() && bar_) {
    const OUTLOOKBARITEM* last = GETITEM(lastVisible_);
    // The last item counts as visible even when cut off, so scrolling goes on until it fits: with
    // the room ending at 300, a last item at 280 with height 40 ends at 320 and allows another
    // step.
    more = last && bar_->GETINSIDERECT().BOTTOM < last->AREA().TOP + last->TOTALHEIGHT();
  }
  if (!more) return false;
  ++firstVisible_;
  return true;
}

bool OUTLOOKBARHEADER::SCROLLUP() {
  if (firstVisible_ <= 1) return false;
  --firstVisible_;
  return true;
}

void OUTLOOKBARHEADER::UPDATE() {
  if (bar_) bar_->UPDATE();
}

namespace ui {

// The surface is only stored here, as it may still be under construction. The button colour is
// kept because setSTYLE needs it later for KIVSTYLE.
OutlookBarLayout::OutlookBarLayout(OutlookBarSurface* surface, const QPalette& palette)
    : surface_(surface),
      buttonFace_(palette.color(QPalette::Button)),
      background_(127, 127, 127),
      hiliteBackground_(palette.color(QPalette::Button)),
      style_(QStringLiteral("STDSTYLE")) {}

OutlookBarLayout::~OutlookBarLayout() = default;

void OutlookBarLayout::setIMAGELIST(std::optional<ImageList> images) {
  imageList_ = std::move(images);
  UPDATE();
}

void OutlookBarLayout::setSMALLIMAGELIST(std::optional<ImageList> images) {
  smallImageList_ = std::move(images);
  UPDATE();
}

void OutlookBarLayout::setBACKGROUNDCOLOR(const QColor& colour) {
  background_ = colour;
  UPDATE();
}

void OutlookBarLayout::setHEADERHEIGHT(int height) {
  // A negative height is ignored. Zero is valid and leaves the bar without visible headers.
  if (height < 0) return;
  headerHeight_ = height;
  UPDATE();
}

void OutlookBarLayout::setITEMTOPSPACE(int space) {
  itemTopSpace_ = space;
  UPDATE();
}

void OutlookBarLayout::setITEMSPACING(int spacing) {
  itemSpacing_ = spacing;
  UPDATE();
}

// A style brings its own background, so a colour set with setBACKGROUNDCOLOR has to come after it.
// An unknown name leaves everything as it was.
void OutlookBarLayout::setSTYLE(const QString& style) {
  const QString wanted = symbol(style);
  if (wanted == QLatin1String("STDSTYLE"))
    background_ = QColor(127, 127, 127);
  else if (wanted == QLatin1String("KIVSTYLE"))
    background_ = buttonFace_;
  else
    return;
  style_ = wanted;
  UPDATE();
}

// The name need not belong to a header yet: RECALC compares names each time, so a header added
// later under this name opens at the next layout.
void OutlookBarLayout::setACTIVEHEADER(const QString& name) {
  const QString wanted = symbol(name);
  if (wanted == activeHeader_) return;
  activeHeader_ = wanted;
  RECALC();
}

bool OutlookBarLayout::ADDHEADER(std::unique_ptr<OUTLOOKBARHEADER> header) {
  return INSERTHEADER(std::move(header), QStringLiteral("LAST"));
}

bool OutlookBarLayout::INSERTHEADER(std::unique_ptr<OUTLOOKBARHEADER> header, const QString& before) {
  header->setOutlookBar(this);
  const QString wanted = symbol(before);
  // A name that no header has gives end(), so the new header is appended; this is how ADDHEADER
  // uses LAST.
  const auto found = std::find_if(headers_.begin(), headers_.end(),
                                  [&](const auto& existing) { return existing->NAMESYM() == wanted; });
  // Read before the move, which leaves the local pointer null.
  const int imageIndex = header->IMAGEINDEX();
  headers_.insert(found, std::move(header));
  if (imageIndex > 0) {
    // The image is drawn 2 pixels inside the header, so 4 are added: an image 16 high needs 20.
    // The height only grows here, for all headers alike.
    const int needed = (smallImageList_ ? SMALLIMAGEHEIGHT() : IMAGEHEIGHT()) + 4;
    if (headerHeight_ < needed) setHEADERHEIGHT(needed);
  }
  return true;
}

OUTLOOKBARHEADER* OutlookBarLayout::GETHEADERFROMSYMBOL(const QString& name) const {
  const QString wanted = symbol(name);
  for (const auto& header : headers_)
    if (header->NAMESYM() == wanted) return header.get();
  return nullptr;
}

// Only the open header is searched, so an item of a closed one gives null.
OUTLOOKBARITEM* OutlookBarLayout::GETITEMFROMSYMBOL(const QString& name) const {
  const OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  return active ? active->GETITEMFROMSYMBOL(name) : nullptr;
}

OUTLOOKBARHEADER* OutlookBarLayout::GETHEADERFROMPOINT(QPoint point) const {
  for (const auto& header : headers_)
    if (header->HITTEST(point)) return header.get();
  return nullptr;
}

QList<OUTLOOKBARITEM*> OutlookBarLayout::visibleItems(const OUTLOOKBARHEADER* header) const {
  QList<OUTLOOKBARITEM*> items;
  // Only existing items count, whatever FIRSTVISIBLEITEM was given.
  if (header->FIRSTVISIBLEITEM() < 1) return items;
  for (int i = header->FIRSTVISIBLEITEM(); i <= std::min(header->LASTVISIBLEITEM(), header->ITEMCOUNT()); ++i)
    items.append(header->GETITEM(i));
  return items;
}

OUTLOOKBARITEM* OutlookBarLayout::GETITEMFROMPOINT(QPoint point) const {
  const OUTLOOKBARHEADER* active = activeHeader_.isEmpty() ? nullptr : GETACTIVEHEADER();
  if (!active || active->ITEMCOUNT() == 0) return nullptr;
  // Items outside the visible range may still hold areas from an earlier layout and must not be
  // tested.
  for (OUTLOOKBARITEM* item : visibleItems(active))
    if (item->HITTEST(point)) return item;
  return nullptr;
}

void OutlookBarLayout::SETITEMCAPTION(const QString& name, const QString& caption) {
  // Closed headers are searched as well; with equal names the first header in the stack wins.
  for (const auto& header : headers_) {
    if (OUTLOOKBARITEM* item = header->GETITEMFROMSYMBOL(name)) {
      item->setCAPTION(caption);
      item->UPDATE();
      return;
    }
  }
}

void OutlookBarLayout::RECALC() {
  if (headers_.empty()) return;
  const QSize client = surface_->clientSize();
  const int width = client.width();
  const int height = client.height();
  const int count = int(headers_.size());
  const int h = headerHeight_;
  bool passed = false;
  // Headers up to the open one stack from the top, the later ones from the bottom. With height
  // 300, headers of 20 and the second of four open, the tops are 0, 20, 260 and 280, and the items
  // get rows 40 to 259. Without an open header all stack from the top.
  for (int i = 1; i <= count; ++i) {
    OUTLOOKBARHEADER* header = headers_[i - 1].get();
    const int top = passed ? height - (count - i + 1) * h : (i - 1) * h;
    header->setAREA(WRECT(0, top, width - 1, top + h - 1));
    if (header->NAMESYM() == activeHeader_ && !passed) {
      passed = true;
      const int below = height - (count - i) * h;
      insideRect_ = WRECT(0, top + h, width - 1, below - 1);
      // The items need the room just set, and the arrows need the flags that placing the items
      // sets.
      RECALCITEMS();
      RECALCARROWS();
    }
  }
}

void OutlookBarLayout::RECALCITEMS() {
  OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  if (!active) return;
  if (active->FIRSTVISIBLEITEM() <= 0) {
    // No item is shown (a header without items, or a position before them).
    active->setISDOWNARROW(false);
    active->setISUPARROW(false);
    return;
  }
  const WRECT r = insideRect_;
  const int imageWidth = IMAGEWIDTH();
  const int imageHeight = IMAGEHEIGHT();
  const int step = imageHeight + itemSpacing_;
  // The image is centred: in a room from 0 to 199 an image 32 wide starts at (199 - 32) / 2 = 83.
  const int x = (r.RIGHT - r.LEFT - imageWidth) / 2;
  int y = r.TOP + itemTopSpace_;
  const int first = active->FIRSTVISIBLEITEM();
  if (first > active->ITEMCOUNT()) {
    // A scroll position past the items shows none.
    active->setLASTVISIBLEITEM(first - 1);
    active->setISDOWNARROW(false);
    active->setISUPARROW(first > 1);
    return;
  }
  for (int i = first; i <= active->ITEMCOUNT(); ++i) {
    OUTLOOKBARITEM* item = active->GETITEM(i);
    item->setAREA(WRECT(x, y, x + imageWidth, y + imageHeight));
    if (!item->CAPTION().isEmpty()) {
      const int top = y + imageHeight + kLabelSpacing;
      // The label is measured at the left edge and then shifted to the middle: a text 80 wide in 0
      // to 199 moves by (199 - 80) / 2 = 59 and spans 59 to 139.
      const QSize extent = surface_->captionExtent(item->CAPTION(), r.RIGHT - r.LEFT);
      const int right = r.LEFT + extent.width();
      const int shift = (r.RIGHT - right) / 2;
      item->setLABELAREA(WRECT(r.LEFT + shift, top, right + shift, top + extent.height()));
      y += extent.height() + kLabelSpacing;
    }
    y += step;
    // An item that starts in the room counts as visible even if its end is cut off; the loop stops
    // when the next one would start below.
    active->setLASTVISIBLEITEM(i);
    if (y > r.BOTTOM) break;
  }
  // The spacing after the last item is no content. If the room ends at 259 and y is 265 with a
  // spacing of 8, the last item ends at 257 and needs no down arrow.
  y -= itemSpacing_;
  const int last = active->LASTVISIBLEITEM();
  active->setISDOWNARROW(last < active->ITEMCOUNT() || (last == active->ITEMCOUNT() && y > r.BOTTOM));
  active->setISUPARROW(first > 1);
}

// The arrows sit 5 pixels from the right edge, one at the top and one at the bottom. With a room
// ending at 199 and arrows of 16, left is 178. An arrow not shown gets an empty default area.
void OutlookBarLayout::RECALCARROWS() {
  OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  if (!active) return;
  const QSize arrow = surface_->arrowSize();
  const WRECT r = insideRect_;
  const int left = r.RIGHT - arrow.width() - 5;
  active->SETUPARROWPOS(active->ISUPARROW()
                            ? WRECT(left, r.TOP + 5, left + arrow.width(), r.TOP + 5 + arrow.height())
                            : WRECT());
  const int downTop = r.BOTTOM - arrow.height() - 5;
  active->SETDOWNARROWPOS(
      active->ISDOWNARROW() ? WRECT(left, downTop, left + arrow.width(), downTop + arrow.height()) : WRECT());
}

bool OutlookBarLayout::SCROLLUP() {
  OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  if (!active || !active->SCROLLUP()) return false;
  // Laid out at once, so that the arrow flags and item areas already fit the new position for the
  // next mouse event. The arrows come second because they depend on those flags.
  RECALCITEMS();
  RECALCARROWS();
  UPDATE();
  return true;
}

bool OutlookBarLayout::SCROLLDOWN() {
  OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  if (!active || !active->SCROLLDOWN()) return false;
  RECALCITEMS();
  RECALCARROWS();
  UPDATE();
  return true;
}

void OutlookBarLayout::UPDATE() {
  surface_->repaintAll();
}

// The arrow is looked up in the header open now; null means there is no open header or the name is
// neither arrow.
OUTLOOKBARARROW* OutlookBarLayout::activeArrow(const QString& name) const {
  const OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  if (!active) return nullptr;
  return name == kUp ? active->UPARROW() : name == kDown ? active->DOWNARROW() : nullptr;
}

void OutlookBarLayout::MOUSEBUTTONDOWN(QPoint point, Qt::MouseButton button,
                                       Qt::KeyboardModifiers modifiers) {
  // Only a plain left click counts; with Shift or Ctrl held nothing is pressed.
  if (button != Qt::LeftButton || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) return;
  if (OUTLOOKBARHEADER* header = GETHEADERFROMPOINT(point); header && header->ISENABLED()) {
    pressedHeader_ = header->NAMESYM();
    header->PRESS(true);
    return;
  }
  OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  // A disabled open header blocks its arrows and items too.
  if (!active || !active->ISENABLED()) return;
  // The arrows lie over the items, so they are tested first; otherwise an item underneath would
  // take the click.
  if (active->ISUPARROW() && active->UPARROW()->HITTEST(point)) {
    pressedArrow_ = kUp;
    active->UPARROW()->PRESS(true);
  } else if (active->ISDOWNARROW() && active->DOWNARROW()->HITTEST(point)) {
    pressedArrow_ = kDown;
    active->DOWNARROW()->PRESS(true);
  } else if (OUTLOOKBARITEM* item = GETITEMFROMPOINT(point); item && item->ISENABLED()) {
    pressedItem_ = item->NAMESYM();
    item->PRESS(true);
  }
}

void OutlookBarLayout::MOUSEDRAG(QPoint point) {
  if (!pressedHeader_.isEmpty()) {
    const OUTLOOKBARHEADER* under = GETHEADERFROMPOINT(point);
    // The header looks pressed only while the pointer is on it, and does so again when it returns.
    // A null under never equals held, so ISENABLED is not reached with it.
    if (OUTLOOKBARHEADER* held = GETHEADERFROMSYMBOL(pressedHeader_))
      held->PRESS(under == held && under->ISENABLED());
  } else if (!pressedItem_.isEmpty()) {
    const OUTLOOKBARITEM* under = GETITEMFROMPOINT(point);
    if (OUTLOOKBARITEM* held = GETITEMFROMSYMBOL(pressedItem_))
      held->PRESS(under == held && under->ISENABLED());
  } else if (!pressedArrow_.isEmpty()) {
    if (OUTLOOKBARARROW* arrow = activeArrow(pressedArrow_))
      arrow->PRESS(arrow->HITTEST(point));
    else
      pressedArrow_.clear();
  }
}

void OutlookBarLayout::MOUSEBUTTONUP(QPoint point, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  // Kept so that the release can scroll, but only if the pointer is still on this arrow.
  OUTLOOKBARARROW* releasedArrow = nullptr;
  if (!pressedHeader_.isEmpty()) {
    if (OUTLOOKBARHEADER* held = GETHEADERFROMSYMBOL(pressedHeader_); held && headerHeight_ != 0)
      held->PRESS(false);
  } else if (!pressedItem_.isEmpty()) {
    if (OUTLOOKBARITEM* held = GETITEMFROMSYMBOL(pressedItem_)) held->PRESS(false);
  } else if (!pressedArrow_.isEmpty()) {
    if ((releasedArrow = activeArrow(pressedArrow_))) releasedArrow->PRESS(false);
  }

  OUTLOOKBARHEADER* changedHeader = nullptr;
  OUTLOOKBARITEM* clicked = nullptr;
  bool itemChanged = false;
  bool scroll = false;
  if (OUTLOOKBARHEADER* header = GETHEADERFROMPOINT(point); header && header->ISENABLED()) {
    // Press and release must meet on the same header, and a click on the one already open does
    // nothing.
    if (header->NAMESYM() == pressedHeader_ && header->NAMESYM() != activeHeader_) {
      activeHeader_ = header->NAMESYM();
      // Asking for a repaint is enough, as painting lays the bar out with the new open header.
      UPDATE();
      changedHeader = header;
    }
  } else if (releasedArrow) {
    scroll = releasedArrow->HITTEST(point);
  } else if (OUTLOOKBARITEM* item = GETITEMFROMPOINT(point);
             item && item->ISENABLED() && item->NAMESYM() == pressedItem_) {
    clicked = item;
    // A second click on the same item still reports a click, but a change is reported only when
    // the item differs from the one clicked last.
    if (item->NAMESYM() != clickedItem_) {
      clickedItem_ = item->NAMESYM();
      itemChanged = true;
    }
  }
  const bool scrollUp = scroll && releasedArrow->isUp();
  // Cleared before the owner is called, so a hook that leads to further mouse events does not meet
  // an old press.
  pressedHeader_.clear();
  pressedItem_.clear();
  pressedArrow_.clear();

  if (owner_) {
    if (changedHeader) owner_->OLBHEADERCHANGED(changedHeader);
    // The item has to outlive this call, since the same pointer may be passed on in the next one.
    if (clicked) owner_->OLBITEMCLICKED(clicked);
    if (clicked && itemChanged) owner_->OLBITEMCHANGED(clicked);
  }
  // Scrolling starts from the open header at this moment, after the hooks have run.
  if (scroll) scrollUp ? SCROLLUP() : SCROLLDOWN();
}

void OutlookBarLayout::hilite(const QString& itemName) {
  // The look of an item follows HOVERITEM when painted; both rows repaint.
  const QString previous = hoverItem_;
  // Set before the lookups; the old name was copied first because its row has to lose the
  // highlight. A name not in the open header is passed over.
  hoverItem_ = itemName;
  for (const QString& name : {previous, itemName}) {
    if (name.isEmpty()) continue;
    if (const OUTLOOKBARITEM* item = GETITEMFROMSYMBOL(name)) surface_->repaintArea(item->rowArea());
  }
}

void OutlookBarLayout::MOUSEMOVE(QPoint point) {
  // A point on a header never hovers an item. Moves within the same item change nothing and cause
  // no repaint.
  const OUTLOOKBARITEM* item = GETHEADERFROMPOINT(point) ? nullptr : GETITEMFROMPOINT(point);
  if (!item) {
    if (!hoverItem_.isEmpty()) hilite(QString());
  } else if (item->NAMESYM() != hoverItem_) {
    hilite(item->NAMESYM());
  }
}

}  // namespace ui

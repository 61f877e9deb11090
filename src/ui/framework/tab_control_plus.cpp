/*
 * Keeps a strip of tabs and the pages under it in step. The QTabBar holds the captions and the
 * current position, rows_ holds the rest of a tab's state, and tab number n stands for rows_[n -
 * 1] and bar position n - 1 alike. Callers name a tab by symbol or number; resolve() turns that
 * into a number, and row() turns the number into a row, or null when it is out of range. The strip
 * paints from the rows through tabLook() and tabIcon(). A change of the current tab arrives by
 * signal at showCurrentPage(), which shows one page and hides the others.
 */
#include "ui/framework/tab_control_plus.h"

#include "ui/framework/page_window.h"
#include "ui/framework/visual_styles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <QWheelEvent>

namespace {

// Where a page sits inside the control: the tabs take the top 24 pixels.
constexpr int kPageLeft = 3;
constexpr int kPageTop = 24;
constexpr int kPageWidthLess = 7;
constexpr int kPageHeightLess = 29;

// Red goes into the lowest byte, so (255, 128, 0) packs to 0x0080FF. Alpha is dropped and the
// result is never negative, which leaves -1 free to mean no colour.
int packColour(const QColor& colour) {
  return colour.red() | colour.green() << 8 | colour.blue() << 16;
}
QColor unpackColour(int rgb) {
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The strip of tabs: drawn from the control's rows; clicks on disabled tabs,
// keys and the wheel do not move between tabs.
class TabStrip : public QTabBar {
 public:
  explicit TabStrip(TABCONTROLPLUS* control) : QTabBar(control), control_(control) {
    setDrawBase(false);
    setExpanding(false);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (refused(event->position().toPoint())) return event->accept();
    QTabBar::mousePressEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (refused(event->position().toPoint())) return event->accept();
    QTabBar::mouseDoubleClickEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  // Mnemonics of the captions are keys too.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Shortcut) return true;
    return QTabBar::event(event);
  }
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    for (int at = 0; at < count(); ++at) {
      QStyleOptionTab option;
      initStyleOption(&option, at);
      const QString caption = option.text;
      option.text.clear();
      option.icon = QIcon();
      painter.drawControl(QStyle::CE_TabBarTabShape, option);
      drawCaption(painter, at, option.rect, caption);
    }
  }

 private:
  bool refused(const QPoint& point) const {
    const int at = tabAt(point);
    // A point beside the tabs gives -1. The upper bound matters while APPENDTAB() runs, when the
    // bar already has a tab whose row is not yet appended.
    if (at < 0 || at >= control_->TABS().size()) return false;
    return !control_->TABS().at(at).enabled;
  }

  void drawCaption(QPainter& painter, int at, QRect text, const QString& caption) {
    const bool selected = at == currentIndex();
    // With a tab of 80 by 24 at the origin, a selected caption gets top 2 and height 18, centred
    // at 11; an unselected one gets height 24, centred at 14. The selected caption thus stands 3
    // pixels higher.
    text.setTop(text.top() + 2);
    if (selected)
      text.adjust(2, 0, -6, -4);
    else
      text.adjust(0, 0, -2, 2);
    const auto look = control_->tabLook(at + 1);
    painter.save();
    QFont font = painter.font();
    font.setItalic(look.italic);
    painter.setFont(font);
    painter.setPen(look.colour);
    painter.drawText(text, look.alignment | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    const QIcon icon = control_->tabIcon(at);
    if (!icon.isNull()) {
      const QSize size = iconSize();
      const int y = text.top() + text.height() / 2 - size.height() / 2;
      const auto& row = control_->TABS().at(at);
      icon.paint(&painter, QRect(QPoint(text.left() + 4, y), size), Qt::AlignCenter,
                 row.enabled ? QIcon::Normal : QIcon::Disabled);
    }
    painter.restore();
  }

  TABCONTROLPLUS* control_;
};

}  // namespace

namespace ui {

// Takes over a freeze that FREEZETABS() has already counted. Nothing is counted here, so a guard
// made in another way would give back one freeze too many.
TabFreeze::TabFreeze(TABCONTROLPLUS* tabs) : tabs_(tabs) {}
TabFreeze::~TabFreeze() {
  release();
}
TabFreeze::TabFreeze(TabFreeze&& other) noexcept : tabs_(other.tabs_) {
  other.tabs_ = nullptr;
}
TabFreeze& TabFreeze::operator=(TabFreeze&& other) noexcept {
  if (this != &other) {
    release();
    tabs_ = other.tabs_;
    other.tabs_ = nullptr;
  }
  return *this;
}
void TabFreeze::release() {
  // The QPointer is null once the control is destroyed, so a guard may outlive it. Clearing the
  // pointer makes a second call do nothing.
  if (tabs_) tabs_->UNFREEZETABS();
  tabs_ = nullptr;
}

}  // namespace ui

TABCONTROLPLUS::TABCONTROLPLUS(V4_EXTDATAWINDOW* owner) : TABCONTROLPLUS(owner->SURFACE(), owner) {}

TABCONTROLPLUS::TABCONTROLPLUS(QWidget* parent, QWidget* owner)
    : QWidget(parent), owner_(owner), bar_(new TabStrip(this)) {
  connect(bar_, &QTabBar::currentChanged, this, [this] { showCurrentPage(); });
}

int TABCONTROLPLUS::resolve(const ui::TabRef& tab, bool nilIsCurrent) const {
  if (tab.isNil()) return nilIsCurrent ? CURRENTPAGEINDEX() : 0;
  if (tab.isSymbol()) return GETPAGEINDEX(tab.symbol());
  return tab.number();
}

TABCONTROLPLUS::Row* TABCONTROLPLUS::row(int number) {
  return number >= 1 && number <= rows_.size() ? &rows_[number - 1] : nullptr;
}

const TABCONTROLPLUS::Row* TABCONTROLPLUS::row(int number) const {
  return number >= 1 && number <= rows_.size() ? &rows_[number - 1] : nullptr;
}

bool TABCONTROLPLUS::APPENDTAB(const QString& symbol, const QString& caption, QWidget* page, int image) {
  ENABLETHEMEDIALOGTEXTURE(page, kThemeTabPageTexture);
  if (page) {
    page->setParent(this, page->windowFlags());
    page->hide();
  }
  bar_->addTab(caption);
  rows_.append({true, false, page, image, -1, symbol});
  if (page) placePage(page);
  // Needed although the bar signals by itself: for the first tab that signal comes from addTab(),
  // before the row exists, and finds no page to show.
  showCurrentPage();
  return true;
}

bool TABCONTROLPLUS::DELETETAB(const ui::TabRef& tab) {
  const int number = resolve(tab);
  if (!row(number)) return false;
  // The page is only hidden: it remains a child of the control and is destroyed with it unless
  // someone else does so earlier.
  if (auto* page = rows_[number - 1].page.data()) page->hide();
  // The row goes first, because removeTab() may signal a new current tab and showCurrentPage()
  // must then find rows that match the bar's numbering.
  rows_.removeAt(number - 1);
  bar_->removeTab(number - 1);
  showCurrentPage();
  return true;
}

void TABCONTROLPLUS::REPLACEPAGE(const QString& symbol,
                                 const std::function<QWidget*(QWidget* owner)>& create) {
  auto* found = row(GETPAGEINDEX(symbol));
  if (!found) return;
  if (auto* old = found->page.data()) {
    old->close();
    // Deletion waits for the event loop, since the old page may itself be on the call stack that
    // asked for its replacement.
    old->deleteLater();
  }
  // The creator is given the owner window, not this control; the page is moved into the control
  // below. Mark, enabled flag, image and colour of the row carry over.
  QWidget* page = create(owner_);
  found->page = page;
  if (page) {
    page->setParent(this, page->windowFlags());
    placePage(page);
  }
  showCurrentPage();
  FORCEREDRAWTABAREA();
}

bool TABCONTROLPLUS::ISTABPRESENT(const ui::TabRef& tab) const {
  return tab.isSymbol() && GETPAGEINDEX(tab.symbol()) > 0;
}

void TABCONTROLPLUS::SELECTTAB(const ui::TabRef& tab) {
  // A disabled tab can be selected from code: the enabled flag lives in the row and is checked for
  // mouse clicks, not here.
  if (const int number = resolve(tab); row(number)) bar_->setCurrentIndex(number - 1);
}

void TABCONTROLPLUS::TABERROR(const ui::TabRef& tab, bool flag) {
  if (auto* found = row(resolve(tab, true))) {
    found->marked = flag;
    FORCEREDRAWTABAREA();
  }
}

void TABCONTROLPLUS::SETDIRTY(const ui::TabRef& tab, bool flag) {
  TABERROR(tab, flag);
}

void TABCONTROLPLUS::SETDIRTYANDDISABLEOTHERS(const ui::TabRef& symbol, bool flag) {
  // With three tabs and tab 2 kept, true marks 2 and disables 1 and 3; false unmarks 2 and enables
  // 1 and 3, whatever they were before. The enabled flag of the kept tab is not touched.
  const int kept = resolve(symbol, true);
  for (int number = 1; number <= rows_.size(); ++number) {
    if (number == kept)
      TABERROR(number, flag);
    else if (flag)
      DISABLETAB(number);
    else
      ENABLETAB(number);
  }
  callOwnerHook(flag);
}

void TABCONTROLPLUS::SETDIRTYANDNOTDISABLEOTHERS(const ui::TabRef& symbol, bool flag) {
  TABERROR(resolve(symbol, true), flag);
  callOwnerHook(flag);
}

void TABCONTROLPLUS::callOwnerHook(bool dirty) {
  auto* hooks = dynamic_cast<ui::SaveCancelHooks*>(owner_.data());
  if (!hooks) return;
  if (dirty)
    hooks->ENABLESAVECANCEL();
  else
    hooks->DISABLESAVECANCEL();
}

void TABCONTROLPLUS::SETALLCLEAN() {
  const int count = rows_.size();
  for (int number = 1; number <= count; ++number) {
    // A page of another class has no dirty state to clear and loses just its mark; a tab without a
    // page keeps its mark. The owner's hooks are not called on this path.
    if (auto* page = dynamic_cast<V4_DATAWINDOW*>(GETTABPAGE(number))) {
      page->LDIRTY = false;
      page->ACTIVATEEDITCHANGE = false;
    }
    if (GETTABPAGE(number)) SETDIRTY(number, false);
  }
  for (int number = 1; number <= count; ++number) ENABLETAB(number);
}

bool TABCONTROLPLUS::ANYDIRTY() const {
  for (int number = 1; number <= rows_.size(); ++number)
    if (auto* page = dynamic_cast<V4_DATAWINDOW*>(GETTABPAGE(number)); page && page->LDIRTY) return true;
  return false;
}

void TABCONTROLPLUS::DISABLETAB(const ui::TabRef& tab) {
  if (auto* found = row(resolve(tab))) {
    found->enabled = false;
    FORCEREDRAWTABAREA();
  }
}

void TABCONTROLPLUS::ENABLETAB(const ui::TabRef& tab) {
  if (auto* found = row(resolve(tab))) {
    found->enabled = true;
    FORCEREDRAWTABAREA();
  }
}

void TABCONTROLPLUS::SETALLDISABLED() {
  for (int number = 1; number <= rows_.size(); ++number) DISABLETAB(number);
}

void TABCONTROLPLUS::SETALLENABLED() {
  for (int number = 1; number <= rows_.size(); ++number) ENABLETAB(number);
}

void TABCONTROLPLUS::DISABLE() {
  SETALLDISABLED();
  setEnabled(false);
}

void TABCONTROLPLUS::ENABLE() {
  setEnabled(true);
  // Tabs that had been disabled one by one before DISABLE() are enabled too, as no earlier state
  // is kept.
  SETALLENABLED();
}

ui::TabFreeze TABCONTROLPLUS::FREEZETABS(const ui::TabRef& symbol) {
  ++freezeCount_;
  // The outermost freeze takes the snapshot and nested ones find it filled. With flags yes, no,
  // yes, freezing around tab 1 leaves yes, no, no, and a nested freeze around tab 3 leaves none
  // enabled, since the kept tab is merely left alone; after both end the flags are yes, no, yes
  // again.
  if (frozenEnabled_.isEmpty())
    for (const auto& each : rows_) frozenEnabled_.append(each.enabled);
  const int kept = resolve(symbol, true);
  for (int number = 1; number <= rows_.size(); ++number)
    if (number != kept) DISABLETAB(number);
  return ui::TabFreeze(this);
}

void TABCONTROLPLUS::UNFREEZETABS() {
  if (freezeCount_ == 0) return;
  if (--freezeCount_ > 0) return;
  for (int number = 1; number <= frozenEnabled_.size(); ++number) {
    if (frozenEnabled_[number - 1])
      ENABLETAB(number);
    else
      DISABLETAB(number);
  }
  frozenEnabled_.clear();
}

void TABCONTROLPLUS::SETTABCOLOR(const ui::TabRef& tab, const QColor& colour) {
  if (auto* found = row(resolve(tab))) found->colour = colour.isValid() ? packColour(colour) : -1;
}

QColor TABCONTROLPLUS::GETTABCOLOR(const ui::TabRef& tab) const {
  const auto* found = row(resolve(tab));
  // Tested against -1 and not 0, because black packs to 0.
  return found && found->colour > -1 ? unpackColour(found->colour) : QColor();
}

bool TABCONTROLPLUS::SETTABIMAGE(const ui::TabRef& tab, int image) {
  auto* found = row(resolve(tab));
  if (!found) return false;
  found->image = image;
  FORCEREDRAWTABAREA();
  return true;
}

std::optional<int> TABCONTROLPLUS::GETTABIMAGE(const ui::TabRef& tab) const {
  const auto* found = row(resolve(tab));
  return found ? std::optional<int>(found->image) : std::nullopt;
}

void TABCONTROLPLUS::setImageList(const QList<QIcon>& images) {
  images_ = images;
  FORCEREDRAWTABAREA();
}

QIcon TABCONTROLPLUS::tabIcon(int position) const {
  const auto* found = row(position + 1);
  if (!found || found->image == 0 || images_.isEmpty()) return {};
  // Image 1 is index 0. A negative number also falls on the first icon, and one past the list
  // draws nothing.
  const int index = std::max(found->image - 1, 0);
  return index < images_.size() ? images_.at(index) : QIcon();
}

bool TABCONTROLPLUS::SETTABCAPTION(const ui::TabRef& tab, const QString& caption) {
  const int number = resolve(tab);
  if (number < 1 || number > bar_->count()) return false;
  bar_->setTabText(number - 1, caption);
  return true;
}

QString TABCONTROLPLUS::GETTABCAPTION(const ui::TabRef& tab) const {
  const int number = resolve(tab);
  return number >= 1 && number <= bar_->count() ? bar_->tabText(number - 1) : QString();
}

TABCONTROLPLUS::Look TABCONTROLPLUS::tabLook(int number) const {
  Look look;
  const auto* found = row(number);
  if (!found) return look;
  const bool hasImage = found->image != 0;
  look.alignment = hasImage ? Qt::AlignRight : Qt::AlignHCenter;
  // The order of the tests is the precedence: disabled hides a mark, a mark hides the tab's own
  // colour, and that hides the blue of the selected tab.
  if (!found->enabled) {
    look.italic = true;
    look.colour = palette().color(QPalette::Disabled, QPalette::WindowText);
  } else if (found->marked) {
    look.colour = QColor(255, 0, 0);
  } else if (found->colour > -1) {
    look.colour = unpackColour(found->colour);
  } else if (number == CURRENTPAGEINDEX()) {
    look.colour = QColor(0, 0, 255);
  } else {
    look.colour = palette().color(QPalette::ButtonText);
  }
  return look;
}

void TABCONTROLPLUS::FORCEREDRAWTABAREA() {
  bar_->update();
  update();
}

int TABCONTROLPLUS::GETPAGEINDEX(const QString& symbol) const {
  for (int number = 1; number <= rows_.size(); ++number)
    if (rows_[number - 1].symbol.compare(symbol, Qt::CaseInsensitive) == 0) return number;
  return 0;
}

int TABCONTROLPLUS::CURRENTPAGEINDEX() const {
  return bar_->currentIndex() + 1;
}
int TABCONTROLPLUS::TABCOUNT() const {
  return bar_->count();
}

QString TABCONTROLPLUS::SELECTEDTAB() const {
  const auto* found = row(CURRENTPAGEINDEX());
  return found ? found->symbol : QString();
}

QWidget* TABCONTROLPLUS::GETTABPAGE(int number) const {
  const auto* found = row(number);
  return found ? found->page.data() : nullptr;
}

void TABCONTROLPLUS::placePage(QWidget* page) const {
  page->setGeometry(kPageLeft, kPageTop, width() - kPageWidthLess, height() - kPageHeightLess);
}

void TABCONTROLPLUS::RESIZEPAGES() {
  // Hidden pages are resized too, so that a page has the right size when its tab is selected.
  // MYRESIZE() is given the size after placing: 393 by 271 in a control of 400 by 300.
  for (int number = 1; number <= rows_.size(); ++number) {
    auto* page = GETTABPAGE(number);
    if (!page) continue;
    placePage(page);
    if (auto* tabPage = dynamic_cast<V4_PAGEDATAWINDOW*>(page))
      tabPage->MYRESIZE(page->width(), page->height());
  }
}

void TABCONTROLPLUS::showCurrentPage() {
  const int current = CURRENTPAGEINDEX();
  for (int number = 1; number <= rows_.size(); ++number)
    if (auto* page = GETTABPAGE(number)) page->setVisible(number == current);
}

void TABCONTROLPLUS::resizeEvent(QResizeEvent* event) {
  bar_->setGeometry(0, 0, width(), std::min(kPageTop, height()));
  QWidget::resizeEvent(event);
  // The control follows its window (the windows register it WIDTH_AND_HEIGHT):
  // every size it takes, from a window opened maximized on, reaches its pages.
  RESIZEPAGES();
}

void TABCONTROLPLUS::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  // The frame begins at 22, two pixels above the pages, so that it reaches under the lower edge of
  // the strip.
  frame.rect = rect().adjusted(0, kPageTop - 2, 0, 0);
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

/*
 * Measures and paints pop-up menus and menu bars itself and passes other elements on to the
 * proxied style. sizeFromContents and drawPopupItem derive their layout from the same MenuMetrics
 * and font, so the widths reserved for image column, shortcut and submenu arrow must stay in step
 * with the offsets used in painting. An event filter that polish puts on each QMenu records in a
 * property of the menu whether a key or the mouse was used last. The painting reads that property
 * to decide whether a grayed item is highlighted.
 */
#include "ui/framework/menu_style.h"

#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace ui {

namespace {

// Whether the user moves through a menu with the keyboard: a grayed item is
// highlighted (with a hollow box) only then, never under the mouse.
constexpr const char* kKeyboardProperty = "ui_menuByKeyboard";
constexpr int kImageSize = 16;
// The side bar covers columns 0 to 22; drawPopupItem places its three shades right after it with a
// literal offset of 22 + i, so both must change together.
constexpr int kSideBarWidth = 23;

// The palette roles the menus are painted with. The member names differ from Qt's: highlight is
// the Light role, not QPalette::Highlight, and shadow is Dark while darkShadow is Shadow.
struct SystemColors {
  QColor buttonFace, grayText, menuText, window, darkShadow, highlight, shadow;
  explicit SystemColors(const QPalette& palette)
      : buttonFace(palette.color(QPalette::Button)),
        grayText(palette.color(QPalette::Disabled, QPalette::WindowText)),
        menuText(palette.color(QPalette::Active, QPalette::WindowText)),
        window(palette.color(QPalette::Base)),
        darkShadow(palette.color(QPalette::Shadow)),
        highlight(palette.color(QPalette::Light)),
        shadow(palette.color(QPalette::Dark)) {}
};

// A box with a 1-pixel border inside (left, top)-(right, bottom), right and
// bottom exclusive; the inside is filled only when a fill colour is given.
void drawBox(QPainter* painter, int left, int top, int right, int bottom, const QColor& border,
             const QColor* fill) {
  // A QRect made from two points includes both, hence the - 1: left 0 and right 10 give a width of
  // 10.
  const QRect box(QPoint(left, top), QPoint(right - 1, bottom - 1));
  if (box.width() <= 0 || box.height() <= 0) return;
  if (fill) painter->fillRect(box.adjusted(1, 1, -1, -1), *fill);
  painter->fillRect(QRect(box.left(), box.top(), box.width(), 1), border);
  painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), border);
  painter->fillRect(QRect(box.left(), box.top(), 1, box.height()), border);
  painter->fillRect(QRect(box.right(), box.top(), 1, box.height()), border);
}

// Chooses among three looks: pressed without a frame is the title of an open menu, pressed with a
// frame is the check box of a grayed item, and the rest is the coloured selection. Only that last
// look heeds hollow.
void drawSelection(QPainter* painter, const SystemColors& colors, int left, int top, int right, int bottom,
                   bool pressed, bool hollow, bool framed) {
  if (pressed && !framed) {
    drawBox(painter, left + 1, top, right - 2, bottom, colors.grayText, &colors.buttonFace);
    // Opens the bottom border towards the pop-up, with a shadow on the right.
    painter->fillRect(QRect(QPoint(left + 2, bottom - 1), QPoint(right - 4, bottom - 1)), colors.buttonFace);
    // The box ends at column right - 3, which leaves the last two columns free for the shadow.
    painter->fillRect(QRect(QPoint(right - 2, top + 4), QPoint(right - 1, bottom - 1)), colors.darkShadow);
  } else if (pressed) {
    drawBox(painter, left, top, right, bottom, colors.grayText, &colors.buttonFace);
  } else {
    const QColor fill = framed ? MenuColors::selectionFillFramed() : MenuColors::selectionFill();
    drawBox(painter, left, top, right, bottom, MenuColors::selectionBorder(), hollow ? nullptr : &fill);
  }
}

void drawCheckFrame(QPainter* painter, const SystemColors& colors, int x, int y, bool selected, bool grayed) {
  // A square of 20 pixels, leaving 2 around the 16 pixel image. A grayed item takes the pressed,
  // framed look; for an enabled one, being selected decides between the two fills.
  drawSelection(painter, colors, x - 2, y - 2, x + 18, y + 18, grayed, grayed, selected || grayed);
}

void drawCheckMark(QPainter* painter, const SystemColors& colors, int x, int y, bool grayed) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(grayed ? colors.grayText : colors.menuText, 0));
  // Two equal strokes one pixel apart make the tick two pixels thick.
  const QPoint first[] = {{x + 4, y + 7}, {x + 6, y + 9}, {x + 11, y + 4}};
  const QPoint second[] = {{x + 4, y + 8}, {x + 6, y + 10}, {x + 11, y + 5}};
  painter->drawPolyline(first, 3);
  painter->drawPolyline(second, 3);
  painter->restore();
}

// Every pixel of the image that is neither white nor transparent, in one colour.
QImage silhouette(const QPixmap& image, const QColor& color) {
  QImage source = image.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage result(source.size(), QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      const QRgb pixel = source.pixel(x, y);
      // Alpha is only tested, not carried over: color.rgb() is opaque, so a half-transparent pixel
      // becomes a solid one.
      if (qAlpha(pixel) > 0 && (pixel & 0xffffff) != 0xffffff) result.setPixel(x, y, color.rgb());
    }
  }
  return result;
}

enum class ShadowMode { Disabled = 1, Drop = 2 };

void drawImageShadow(QPainter* painter, const SystemColors& colors, const QPixmap& image, int x, int y,
                     ShadowMode mode) {
  // Disabled replaces the image: the dark copy must come second, so that the light one shows only
  // along its lower right edge. Drop paints just the shadow, and the caller then draws the image
  // over it.
  if (mode == ShadowMode::Disabled) {
    painter->drawImage(x + 1, y + 1, silhouette(image, colors.highlight));
    painter->drawImage(x, y, silhouette(image, colors.shadow));
  } else {
    painter->drawImage(x + 1, y + 1, silhouette(image, colors.shadow));
  }
}

void drawItemText(QPainter* painter, const SystemColors& colors, const QString& text, const QRect& rect,
                  int flags, bool emboss) {
  if (!emboss) {
    painter->drawText(rect, flags, text);
    return;
  }
  // The pen is put back because drawCaption may call this twice, for the label and for the
  // shortcut.
  const QPen before = painter->pen();
  painter->setPen(colors.window);
  painter->drawText(rect.translated(1, 2), flags, text);
  painter->setPen(colors.grayText);
  painter->drawText(rect, flags, text);
  painter->setPen(before);
}

void drawCaption(QPainter* painter, const SystemColors& colors, const QString& caption, QRect rect,
                 bool emboss) {
  constexpr int kFlags = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextShowMnemonic;
  const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
  if (tab < 0) {
    drawItemText(painter, colors, caption, rect, kFlags | Qt::AlignLeft, emboss);
    return;
  }
  // Both parts give up 18 pixels on the right, so shortcuts end in one column clear of the item's
  // edge.
  rect.setRight(rect.right() - 18);
  drawItemText(painter, colors, caption.left(tab), rect, kFlags | Qt::AlignLeft, emboss);
  drawItemText(painter, colors, XpMenuStyle::properCase(caption.mid(tab + 1)), rect, kFlags | Qt::AlignRight,
               emboss);
}

QFont itemFont(const QStyleOptionMenuItem* item) {
  QFont font = item->font;
  if (item->menuItemType == QStyleOptionMenuItem::DefaultItem) font.setWeight(QFont::Bold);
  return font;
}

bool byKeyboard(const QWidget* widget) {
  return widget && widget->property(kKeyboardProperty).toBool();
}

// Watches the menus the style is set on for the kind of input that moves
// the highlight.
class InputKindWatcher : public QObject {
 public:
  using QObject::QObject;
  // Only watches: answering false lets each event go on to the menu. The property keeps its value
  // until the other kind of input arrives.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) watched->setProperty(kKeyboardProperty, true);
    if (event->type() == QEvent::MouseMove) watched->setProperty(kKeyboardProperty, false);
    return false;
  }
};

}  // namespace

XpMenuStyle::XpMenuStyle() : inputWatcher_(new InputKindWatcher(this)) {
  setObjectName(QStringLiteral("XpMenuStyle"));
}

// Capitalises the first character of each run of letters and digits and lowers the rest:
// "CTRL+SHIFT+F5" becomes "Ctrl+Shift+F5".
QString XpMenuStyle::properCase(const QString& text) {
  QString result = text.toLower();
  bool wordStart = true;
  for (QChar& c : result) {
    if (c.isLetterOrNumber()) {
      if (wordStart) c = c.toUpper();
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  return result;
}

MenuMetrics XpMenuStyle::metrics(const QFont& font) const {
  return MenuMetrics::fromMenuHeight(QFontMetrics(font).height() + 6);
}

void XpMenuStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QMenu*>(widget)) widget->installEventFilter(inputWatcher_);
}

// Qt ignores the removal of a filter that was not installed, so no check for a QMenu is needed.
void XpMenuStyle::unpolish(QWidget* widget) {
  widget->removeEventFilter(inputWatcher_);
  QProxyStyle::unpolish(widget);
}

int XpMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
  // Lets a disabled item become the current one; without it the keyboard could not highlight a
  // grayed item.
  if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void XpMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element == CE_MenuItem && item) return drawPopupItem(item, painter, widget);
  if (element == CE_MenuBarItem && item) return drawBarItem(item, painter, widget);
  if (element == CE_MenuBarEmptyArea) {
    painter->fillRect(option->rect, SystemColors(option->palette).buttonFace);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void XpMenuStyle::drawPopupItem(const QStyleOptionMenuItem* item, QPainter* painter,
                                const QWidget* widget) const {
  const SystemColors colors(item->palette);
  const MenuMetrics m = metrics(item->font);
  const QRect r = item->rect;
  // QRect's right() and bottom() are the last pixels inside; with 1 added they are the exclusive
  // edges that drawSelection expects.
  const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;

  painter->save();
  // Painted from back to front: the white row, the image column over it, then the side bar and its
  // shades over that.
  painter->fillRect(r, Qt::white);
  painter->fillRect(QRect(left, top, m.imageWidth, r.height()), colors.buttonFace);
  painter->fillRect(QRect(left, top, kSideBarWidth, r.height()), MenuColors::sideBar());
  for (int i = 1; i <= 3; ++i)
    painter->fillRect(QRect(left + 22 + i, top, 1, r.height()), MenuColors::sideBarShade(i));

  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    painter->fillRect(
        QRect(QPoint(left + m.imageWidth + 7, top + r.height() / 2), QPoint(right - 1, top + r.height() / 2)),
        colors.grayText);
    painter->restore();
    return;
  }

  const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
  const bool selected = item->state & State_Selected;
  const bool grayed = !(item->state & State_Enabled);

  // For a grayed item the box is hollow, so the side bar and the white row stay visible through
  // it.
  if (selected && (byKeyboard(widget) || !grayed))
    drawSelection(painter, colors, left, top, right, bottom, false, grayed, false);

  const bool hasImage = !item->icon.isNull();
  if (hasImage || checked) {
    // Centres a 24 by 22 cell in the image column, with the image 3 pixels inside it: a column 30
    // wide gives left + 6, one of 24 or less gives left + 3.
    const int x = left + 3 + (m.imageWidth > 24 ? (m.imageWidth - 24) / 2 : 0);
    const int y = top + 3 + (m.itemHeight > 22 ? (m.itemHeight - 22) / 2 : 0);
    if (checked) drawCheckFrame(painter, colors, x, y, selected, grayed);
    if (hasImage) {
      const QPixmap image = item->icon.pixmap(QSize(kImageSize, kImageSize));
      if (grayed) {
        drawImageShadow(painter, colors, image, x, y, ShadowMode::Disabled);
      } else {
        // A raised image moves one pixel up and left while its shadow falls one pixel down and
        // right. A checked one stays put, centred in its frame.
        const bool raised = selected && !checked;
        if (raised) drawImageShadow(painter, colors, image, x, y, ShadowMode::Drop);
        painter->drawPixmap(raised ? x - 1 : x, raised ? y - 1 : y, image);
      }
    } else {
      // The tick appears only without an icon; with one, the frame alone shows the checked state.
      drawCheckMark(painter, colors, x, y, grayed);
    }
  }

  painter->setFont(itemFont(item));
  painter->setPen(grayed ? colors.grayText : colors.menuText);
  QRect textRect(QPoint(left + m.imageWidth + 7, top), QPoint(right - 1, bottom - 1));
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
    QStyleOption arrow = *item;
    // The arrow takes the text's colour, so it is grayed with the item. Its 14 pixels are taken
    // from the text and are the same 14 that sizeFromContents adds.
    arrow.rect = QRect(right - 14, top, 10, r.height());
    arrow.palette.setColor(QPalette::ButtonText, painter->pen().color());
    proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    textRect.setRight(textRect.right() - 14);
  }
  drawCaption(painter, colors, item->text, textRect, grayed && !selected);
  painter->restore();
}

void XpMenuStyle::drawBarItem(const QStyleOptionMenuItem* item, QPainter* painter,
                              const QWidget* widget) const {
  const SystemColors colors(item->palette);
  const QRect r = item->rect;
  const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
  const bool selected = item->state & State_Selected;
  const bool open = item->state & State_Sunken;
  const bool grayed = !(item->state & State_Enabled);

  painter->save();
  painter->fillRect(r, colors.buttonFace);
  // An open title is passed as pressed, which draws it without a bottom border so that it joins
  // its pop-up.
  if (selected && (byKeyboard(widget) || !grayed))
    drawSelection(painter, colors, left, top + 1, right, bottom, open, grayed, false);
  painter->setFont(itemFont(item));
  painter->setPen(grayed ? colors.grayText : colors.menuText);
  drawCaption(painter, colors, item->text, QRect(QPoint(left + 7, top), QPoint(right - 1, bottom - 1)),
              grayed && !selected);
  painter->restore();
}

QSize XpMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (!item || (type != CT_MenuItem && type != CT_MenuBarItem))
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_MenuItem && item->menuItemType == QStyleOptionMenuItem::Separator) return QSize(10, 3);

  const QFontMetrics fm(itemFont(item));
  QString text = item->text;
  text.remove(QLatin1Char('&'));
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  // Without a tab the index is -1, and left(-1) returns the whole text.
  int width = fm.horizontalAdvance(text.left(tab));
  if (tab >= 0) width += 24 + fm.horizontalAdvance(properCase(text.mid(tab + 1)));
  const MenuMetrics m = metrics(item->font);
  if (type == CT_MenuBarItem) return QSize(width + 14, qMax(m.itemHeight, fm.height() + 4));
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) width += 14;
  // For a label of 80 and a shortcut of 40, width is 80 + 24 + 40 = 144 and the text area 150.
  // drawCaption keeps 18 of that free, so 132 remain for 120 of text, a gap of 12.
  return QSize(m.imageWidth + 7 + width + 18 - 12, m.itemHeight);
}

int XpMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    // Without margins the rows reach the 1 pixel border, so the side bar painted row by row runs
    // unbroken from top to bottom.
    case PM_MenuHMargin:
    case PM_MenuVMargin:
      return 0;
    case PM_MenuPanelWidth:
      return 1;
    case PM_SmallIconSize:
      return kImageSize;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

}  // namespace ui

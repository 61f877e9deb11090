/*
 * Paints the bar and joins it to Qt: the layout base decides where everything lies, and this code
 * measures text, draws and passes on the mouse. All drawing and hit testing uses client
 * coordinates, whose origin is the corner of contentsRect(), so a frame shifts both alike. A paint
 * lays the bar out first, then fills the background, draws the headers, the open header's items
 * clipped to the room between the headers, and last the arrows on top of them. Mouse events change
 * state in the layout, which asks for repaints through repaintAll and repaintArea.
 */
#include "ui/controls/outlook_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>

namespace {

// The image of an item or header: normal, disabled (the icon's own disabled
// look) or blended a quarter with the highlight colour.
QPixmap imageOf(const ui::ImageList& list, int number, bool enabled, const QColor& blend = QColor()) {
  // A number without an icon gives a null pixmap, which drawImage skips, so callers need no check
  // of their own.
  const QIcon icon = list.image(number);
  if (icon.isNull()) return {};
  QPixmap image = icon.pixmap(list.iconSize, enabled ? QIcon::Normal : QIcon::Disabled);
  if (enabled && blend.isValid()) {
    QPainter tint(&image);
    // SourceAtop keeps the image's own alpha, so the tint stays on the drawn pixels and the
    // transparent surround is untouched. An alpha of 64 out of 255 is about a quarter.
    tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor quarter = blend;
    quarter.setAlpha(64);
    tint.fillRect(image.rect(), quarter);
  }
  return image;
}

// The target rectangle has the list's size, so a pixmap of another size is scaled into it and
// still fits the laid out area.
void drawImage(QPainter& painter, QPoint at, const QPixmap& image, const QSize& size) {
  if (!image.isNull()) painter.drawPixmap(QRect(at, size), image);
}

// A one-line caption centred in the rectangle, cut with an ellipsis.
void drawHeaderCaption(QPainter& painter, QRect rect, const QString& caption) {
  const QString shown = painter.fontMetrics().elidedText(caption, Qt::ElideRight, rect.width());
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// Measuring in captionExtent and drawing of item captions share these flags; if they differed, the
// text could wrap differently from the label area reserved for it.
constexpr int kWrappedCaption = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// The header's caption box: its area shrunk by 2, one pixel down and right
// while pressed.
QRect captionBox(WRECT area, bool pressed) {
  // An area of 0, 0, 99, 19 gives a box of 2, 2, 97, 17.
  WRECT box(area.LEFT + 2, area.TOP + 2, area.RIGHT - 2, area.BOTTOM - 2);
  QRect rect = box.drawingRect();
  if (pressed) rect.translate(1, 1);
  return rect;
}

}  // namespace

// QFrame is the first base, so palette() can already be called when the layout base is built. The
// surface base comes after the layout, so the layout's constructor may store the pointer but must
// not call through it.
OUTLOOKBAR::OUTLOOKBAR(QWidget* owner, int id, QPoint origin, QSize size)
    : QFrame(owner), ui::OutlookBarLayout(this, palette()), id_(id) {
  setGeometry(QRect(origin, size));
  setFrameStyle(QFrame::NoFrame);
  // Without tracking, moves arrive only while a button is held and no item would ever show as
  // hovered.
  setMouseTracking(true);
  // Each paint covers the whole client area: nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // An owner that is null or does not implement the hooks gives null here; the bar then works
  // without notifying anyone.
  setOutlookBarOwner(dynamic_cast<ui::OutlookBarOwner*>(owner));
}

// Style bits other than the client edge change nothing. The frame alters contentsRect() and with
// it the client size, which the next paint picks up.
void OUTLOOKBAR::SETEXSTYLE(quint32 style, bool on) {
  if (style & kClientEdge) setFrameStyle(on ? QFrame::WinPanel | QFrame::Sunken : QFrame::NoFrame);
  update();
}

QSize OUTLOOKBAR::minimumSizeHint() const {
  // The caption is elided on its exact (fractional) width.
  const QFontMetricsF metrics(font());
  int widest = 0;
  // Each width is rounded up, since a fraction lost here would already bring in the ellipsis.
  for (int i = 0; i < headerCount(); ++i)
    widest = qMax(widest, qCeil(metrics.horizontalAdvance(header(i)->CAPTION())));
  // The caption box is the header shrunk by 2 and moves 1 while pressed.
  const int frame = width() - contentsRect().width();
  // A widest caption of 80.3 counts as 81; with a frame of 4 in all the bar needs 81 + 4 + 1 + 4 =
  // 90 pixels.
  return QSize(widest + 4 + 1 + frame, QFrame::minimumSizeHint().height());
}

QSize OUTLOOKBAR::clientSize() const {
  return contentsRect().size();
}

// Only the width limits the text: the height of 1 << 20 leaves room for as many wrapped lines as a
// caption needs.
QSize OUTLOOKBAR::captionExtent(const QString& caption, int width) const {
  return fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), kWrappedCaption, caption).size();
}

// The arrows are squares as wide as a scroll bar of the current style.
QSize OUTLOOKBAR::arrowSize() const {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return QSize(extent, extent);
}

void OUTLOOKBAR::repaintAll() {
  update();
}

// The margins take in the frame that drawFrame puts one pixel outside an image. The area is in
// client coordinates and update() wants widget coordinates, hence the translation.
void OUTLOOKBAR::repaintArea(const WRECT& area) {
  update(WRECT(area.LEFT - 1, area.TOP - 1, area.RIGHT + 2, area.BOTTOM + 2)
             .drawingRect()
             .translated(contentsRect().topLeft()));
}

// The reverse of the translation in paintEvent, so that a point can be compared with the stored
// areas.
QPoint OUTLOOKBAR::clientPoint(const QMouseEvent* event) const {
  return event->position().toPoint() - contentsRect().topLeft();
}

void OUTLOOKBAR::mousePressEvent(QMouseEvent* event) {
  MOUSEBUTTONDOWN(clientPoint(event), event->button(), event->modifiers());
}

void OUTLOOKBAR::mouseMoveEvent(QMouseEvent* event) {
  // A held button of any kind makes the move a drag, so the hovered item does not change until the
  // button is up.
  if (event->buttons() != Qt::NoButton)
    MOUSEDRAG(clientPoint(event));
  else
    MOUSEMOVE(clientPoint(event));
}

void OUTLOOKBAR::mouseReleaseEvent(QMouseEvent* event) {
  MOUSEBUTTONUP(clientPoint(event), event->button());
}

void OUTLOOKBAR::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // Everything below draws from the areas RECALC stores, so it has to come first. A resize or a
  // new font therefore needs no handling of its own.
  RECALC();
  QPainter painter(this);
  // The clip is given in widget coordinates and so has to be set before the translation; it keeps
  // the drawing off the frame.
  painter.setClipRect(contentsRect(), Qt::IntersectClip);
  painter.translate(contentsRect().topLeft());
  DRAWBACKGROUND(painter);
  DRAWHEADERS(painter);
}

void OUTLOOKBAR::DRAWBACKGROUND(QPainter& painter) {
  painter.fillRect(QRect(QPoint(0, 0), clientSize()), BACKGROUNDCOLOR());
}

void OUTLOOKBAR::DRAWHEADERS(QPainter& painter) {
  if (HEADERHEIGHT() != 0)
    for (int i = 0; i < headerCount(); ++i) drawHeader(painter, *header(i));
  const OUTLOOKBARHEADER* active = GETACTIVEHEADER();
  // Without an open header, or with one that has no item to show, the bar is just background and
  // headers.
  if (!active || active->FIRSTVISIBLEITEM() <= 0) return;
  painter.save();
  // A partly scrolled item may reach below the room for items; the clip keeps it from covering the
  // headers there. It is lifted again before the arrows.
  painter.setClipRect(GETINSIDERECT().drawingRect(), Qt::IntersectClip);
  drawItems(painter, *active);
  painter.restore();
  drawArrows(painter, *active);
}

void OUTLOOKBAR::drawHeaderBox(QPainter& painter, const OUTLOOKBARHEADER& header) {
  const WRECT r = header.AREA();
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  // Swapping the light and dark edges is what makes a pressed header look sunken.
  const QColor topLeft = header.isPressed() ? shadow : light;
  const QColor bottomRight = header.isPressed() ? light : shadow;
  painter.fillRect(r.drawingRect(), palette().color(QPalette::Button));
  // Lines as the classic toolkit draws them, each stopping short of its end.
  painter.fillRect(QRect(r.LEFT + 1, r.TOP, r.RIGHT - r.LEFT, 1), topLeft);
  painter.fillRect(QRect(r.LEFT, r.TOP, 1, r.BOTTOM - r.TOP), topLeft);
  painter.fillRect(QRect(r.LEFT + 1, r.BOTTOM, r.RIGHT - r.LEFT - 1, 1), bottomRight);
  painter.fillRect(QRect(r.RIGHT, r.TOP + 1, 1, r.BOTTOM - r.TOP), bottomRight);
}

void OUTLOOKBAR::drawHeader(QPainter& painter, const OUTLOOKBARHEADER& header) {
  if (isKivStyle()) return drawKivHeader(painter, header);
  drawHeaderBox(painter, header);
  painter.setPen(Qt::black);
  drawHeaderCaption(painter, captionBox(header.AREA(), header.isPressed()), header.CAPTION());
}

void OUTLOOKBAR::drawKivHeader(QPainter& painter, const OUTLOOKBARHEADER& header) {
  drawHeaderBox(painter, header);
  const WRECT area = header.AREA();
  // The small images are preferred for headers; the item images stand in when there are none.
  const std::optional<ui::ImageList>& list = SMALLIMAGELIST() ? SMALLIMAGELIST() : IMAGELIST();
  if (header.IMAGEINDEX() > 0 && list) {
    QPoint at(area.LEFT + 2, area.TOP + 2);
    if (header.isPressed()) at += QPoint(1, 1);
    drawImage(painter, at, imageOf(*list, header.IMAGEINDEX(), header.ISENABLED()), list->iconSize);
  }
  WRECT text = area;
  // The caption is centred in what the image leaves: an area from 0 to 199 with an image 16 wide
  // becomes 16 to 199.
  if (header.IMAGEINDEX() >= 1) text.LEFT += SMALLIMAGELIST() ? SMALLIMAGEWIDTH() : IMAGEWIDTH();
  painter.save();
  // The bold font is set on the painter, because drawHeaderCaption elides with the painter's
  // metrics; restore() keeps it from the next header.
  if (header.NAMESYM() == ACTIVEHEADER()) {
    QFont bold = font();
    bold.setWeight(QFont::ExtraBold);
    painter.setFont(bold);
  }
  painter.setPen(header.ISENABLED() ? header.TEXTCOLOR()
                                    : palette().color(QPalette::Disabled, QPalette::WindowText));
  drawHeaderCaption(painter, captionBox(text, header.isPressed()), header.CAPTION());
  painter.restore();
}

void OUTLOOKBAR::drawItems(QPainter& painter, const OUTLOOKBARHEADER& header) {
  const WRECT inside = GETINSIDERECT();
  // y only decides when to stop and advances as in RECALCITEMS; the items are drawn at their
  // stored areas.
  int y = inside.TOP + ITEMTOPSPACE();
  for (int i = header.FIRSTVISIBLEITEM(); i <= header.ITEMCOUNT() && y <= inside.BOTTOM; ++i) {
    const OUTLOOKBARITEM* item = header.GETITEM(i);
    if (!item) break;
    drawItem(painter, *item, item->NAMESYM() == HOVERITEM());
    y += item->TOTALHEIGHT() + ITEMSPACING();
  }
}

void OUTLOOKBAR::drawItem(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite) {
  // The second style has no separate frame for a pressed item, so pressed counts as highlighted.
  if (isKivStyle()) return drawKivItem(painter, item, hilite || item.isPressed());
  if (IMAGELIST())
    drawImage(painter, item.AREA().ORIGIN(), imageOf(*IMAGELIST(), item.IMAGEINDEX(), true),
              IMAGELIST()->iconSize);
  if (!item.CAPTION().isEmpty()) {
    painter.setPen(Qt::white);
    painter.drawText(item.LABELAREA().drawingRect(), kWrappedCaption, item.CAPTION());
  }
  if (hilite || item.isPressed()) drawFrame(painter, item, hilite);
}

void OUTLOOKBAR::drawFrame(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite) {
  const WRECT a = item.AREA();
  const WRECT r(a.LEFT - 1, a.TOP - 1, a.RIGHT + 1, a.BOTTOM + 1);
  const QColor light = palette().color(QPalette::Light);
  QColor topLeft = BACKGROUNDCOLOR();
  QColor bottomRight = BACKGROUNDCOLOR();
  // Pressed wins over hovered: black above and light below looks sunken, the reverse raised.
  if (item.isPressed()) {
    topLeft = Qt::black;
    bottomRight = light;
  } else if (hilite) {
    topLeft = light;
    bottomRight = Qt::black;
  }
  painter.save();
  painter.setClipRect(GETINSIDERECT().drawingRect(), Qt::IntersectClip);
  painter.fillRect(QRect(r.LEFT + 1, r.TOP, r.RIGHT - r.LEFT, 1), topLeft);
  painter.fillRect(QRect(r.LEFT, r.TOP, 1, r.BOTTOM - r.TOP), topLeft);
  painter.fillRect(QRect(r.LEFT, r.BOTTOM, r.RIGHT - r.LEFT, 1), bottomRight);
  painter.fillRect(QRect(r.RIGHT, r.TOP + 1, 1, r.BOTTOM - r.TOP), bottomRight);
  painter.restore();
}

void OUTLOOKBAR::drawKivItem(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite) {
  const WRECT inside = GETINSIDERECT();
  const WRECT area = item.AREA();
  const bool captioned = !item.CAPTION().isEmpty();
  const int bottom = captioned ? item.LABELAREA().BOTTOM : area.BOTTOM;
  // The fill spans the full width and includes the label. It must precede the image and caption,
  // which it would otherwise cover.
  const WRECT row(-1, area.TOP - 1, inside.RIGHT - inside.LEFT, bottom + 1);
  painter.fillRect(row.drawingRect(), hilite ? HILITEBACKGROUNDCOLOR() : BACKGROUNDCOLOR());
  QPoint at = area.ORIGIN();
  // Only the image moves down while pressed; the caption stays.
  if (item.isPressed()) at += QPoint(0, 1);
  if (IMAGELIST()) {
    const QColor blend = hilite ? palette().color(QPalette::Highlight) : QColor();
    drawImage(painter, at, imageOf(*IMAGELIST(), item.IMAGEINDEX(), item.ISENABLED(), blend),
              IMAGELIST()->iconSize);
  }
  if (!captioned) return;
  painter.save();
  const OUTLOOKBARHEADER* header = item.HEADER();
  if (hilite || !item.ISENABLED()) {
    QFont marked = font();
    // A disabled item gets the disabled text colour and no underline, even when hovered.
    marked.setUnderline(item.ISENABLED());
    painter.setFont(marked);
    painter.setPen(item.ISENABLED() ? header->HILITECOLOR()
                                    : palette().color(QPalette::Disabled, QPalette::WindowText));
  } else {
    painter.setPen(header->TEXTCOLOR());
  }
  painter.drawText(item.LABELAREA().drawingRect(), kWrappedCaption, item.CAPTION());
  painter.restore();
}

void OUTLOOKBAR::drawArrows(QPainter& painter, const OUTLOOKBARHEADER& header) {
  if (header.ISUPARROW()) drawArrow(painter, *header.UPARROW());
  if (header.ISDOWNARROW()) drawArrow(painter, *header.DOWNARROW());
}

void OUTLOOKBAR::drawArrow(QPainter& painter, const OUTLOOKBARARROW& arrow) {
  const QRect rect = arrow.AREA().drawingRect();
  painter.fillRect(rect, palette().color(QPalette::Button));
  QStyleOption option;
  // initFrom sets the rectangle and state too, so both are assigned after it.
  option.initFrom(this);
  option.rect = rect;
  option.state = QStyle::State_Enabled | (arrow.isPressed() ? QStyle::State_Sunken : QStyle::State_Raised);
  if (isKivStyle()) {
    painter.setPen(palette().color(QPalette::Dark));
    // The flat arrow shows an outline only while pressed. drawRect with a thin pen reaches one
    // pixel further right and down than its rectangle, hence the -1.
    if (arrow.isPressed()) painter.drawRect(rect.adjusted(0, 0, -1, -1));
  } else {
    style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter, this);
  }
  // The glyph is inset by 3 on each side, so 16 pixels leave 10, and moves with the press.
  option.rect = rect.adjusted(3, 3, -3, -3).translated(arrow.isPressed() ? QPoint(1, 1) : QPoint());
  style()->drawPrimitive(arrow.isUp() ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &option,
                         &painter, this);
}

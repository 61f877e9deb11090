/*
 * Paints one text over a background chosen afresh at each paint. The setters defined here store a
 * value and request a repaint; paintEvent then fills the background, merges the stored styles
 * through paintFlags and translates the resulting bits into Qt's text flags.
 */
#include "ui/framework/themed_label.h"

#include <QPainter>

#include "ui/framework/visual_styles.h"

SEFIXEDTEXT::SEFIXEDTEXT(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  // The paint fills the background itself.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(false);
}

void SEFIXEDTEXT::__SETTEXT(const QString& text) {
  text_ = text;
  update();
}

int SEFIXEDTEXT::setMARGIN(int pixels) {
  margin_ = pixels;
  update();
  return margin_;
}

// Starting from the default 0x8120, SETDRAWSTYLE(0x100, false) leaves 0x8020, while
// SETDRAWSTYLE(0x100) alone leaves just 0x100.
unsigned SEFIXEDTEXT::SETDRAWSTYLE(unsigned flags, std::optional<bool> enable) {
  if (!enable)
    drawStyle_ = flags;
  else if (*enable)
    drawStyle_ |= flags;
  else
    drawStyle_ &= ~flags;
  update();
  return drawStyle_;
}

void SEFIXEDTEXT::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void SEFIXEDTEXT::setNoPrefix(bool on) {
  noPrefix_ = on;
  update();
}

void SEFIXEDTEXT::setTransparent(bool on) {
  transparent_ = on;
  update();
}

// The control's styles only add bits: a Center bit set through SETDRAWSTYLE stays in force even
// when the alignment is left.
unsigned SEFIXEDTEXT::paintFlags() const {
  unsigned flags = drawStyle_;
  if (alignment_ & Qt::AlignVCenter) flags |= VerticalCenter;
  if (alignment_ & Qt::AlignHCenter) flags |= Center;
  if (alignment_ & Qt::AlignRight) flags |= Right;
  if (noPrefix_) flags |= NoPrefix;
  return flags;
}

QRect SEFIXEDTEXT::textRect() const {
  return rect().adjusted(margin_, 0, -margin_, 0);
}

void SEFIXEDTEXT::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An explicit brush wins over transparency, and transparency counts only while visual styles are
  // in force.
  if (background_) {
    painter.fillRect(rect(), *background_);
  } else if (transparent_ && ISXPSTYLES()) {
    DRAWTHEMEPARENTBACKGROUND(this, painter, rect());
  } else {
    painter.fillRect(rect(), palette().brush(QPalette::Button));
  }
  painter.setPen(textColor_.value_or(palette().color(QPalette::WindowText)));
  painter.setFont(font());

  const unsigned flags = paintFlags();
  // Right wins when Center is set as well; with neither bit the text stands at the left.
  int qtFlags = (flags & Right) ? Qt::AlignRight : (flags & Center) ? Qt::AlignHCenter : Qt::AlignLeft;
  qtFlags |= (flags & VerticalCenter) ? Qt::AlignVCenter : Qt::AlignTop;
  qtFlags |= (flags & SingleLine) ? Qt::TextSingleLine : Qt::TextWordWrap;
  qtFlags |= (flags & NoPrefix) ? 0 : Qt::TextShowMnemonic;
  if (!(flags & NoClip)) painter.setClipRect(textRect());

  const QRect area = textRect();
  QString shown = text_;
  // Eliding is done for single-line text only. The mnemonic flag goes along so that a hidden "&"
  // is not counted in the width.
  if ((flags & EndEllipsis) && (flags & SingleLine)) {
    shown = painter.fontMetrics().elidedText(text_, Qt::ElideRight, area.width(),
                                             (flags & NoPrefix) ? 0 : Qt::TextShowMnemonic);
  }
  painter.drawText(area, qtFlags, shown);
}

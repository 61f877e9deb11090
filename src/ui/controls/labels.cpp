/*
 * Static labels that can lie transparent over their window, and a link built on them. Colour
 * changes go through __SETCOLORS, which also refits a transparent label; caption and font changes
 * refit it on their own paths. A left press on a link runs ONACTION, which either opens the
 * address on the desktop or calls a method of the owner by name.
 */
#include "ui/controls/labels.h"

#include "services/web_addresses.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

MYFIXEDTEXT::MYFIXEDTEXT(QWidget* owner, const QString& caption) : QLabel(caption, owner) {
  setTextFormat(Qt::PlainText);
}

void MYFIXEDTEXT::setTEXTCOLOR(const QColor& colour) {
  colors_.textColor = colour;
  __SETCOLORS();
}

void MYFIXEDTEXT::setBACKGROUND(const QBrush& brush) {
  colors_.background = brush;
  __SETCOLORS();
}

bool MYFIXEDTEXT::ISTRANSPARENT() const {
  return colors_.background && colors_.background->style() == Qt::NoBrush;
}

void MYFIXEDTEXT::__SETCOLORS() {
  // Works on a copy: the button brush stays out of colors_, so ISTRANSPARENT and later calls see
  // only what was set.
  ui::ControlColors shown = colors_;
  // A text colour alone is drawn on the button face.
  if (shown.textColor && !shown.background)
    shown.background = QApplication::palette().brush(QPalette::Button);
  ui::applyControlColors(this, shown);
  if (ISTRANSPARENT()) ADJUSTSIZE();
}

void MYFIXEDTEXT::setCAPTION(const QString& caption) {
  if (!ISTRANSPARENT()) {
    setText(caption);
    return;
  }
  // Must come before the text and size change, while geometry() is still the area the old caption
  // covered.
  REDRAW4TRANSPARENT();
  setText(caption);
  ADJUSTSIZE();
}

void MYFIXEDTEXT::REDRAW4TRANSPARENT() {
  if (QWidget* owner = parentWidget()) owner->update(geometry());
}

void MYFIXEDTEXT::ADJUSTSIZE(const QFont& font) {
  const QFontMetrics metrics(font);
  resize(metrics.horizontalAdvance(text()), metrics.height());
}

void MYFIXEDTEXT::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange && ISTRANSPARENT()) ADJUSTSIZE();
}

QUrl linkAddress(const QString& text) {
  if (const QUrl web = webAddress(text); !web.isEmpty()) return web;
  const QUrl mail(text.trimmed(), QUrl::StrictMode);
  // A bare "mailto:" has an empty path and is turned down.
  if (mail.isValid() && mail.scheme().toLower() == QLatin1String("mailto") && !mail.path().isEmpty())
    return mail;
  return {};
}

HYPERLINK::HYPERLINK(QWidget* owner, const QString& caption) : MYFIXEDTEXT(owner, caption), owner_(owner) {
  setCursor(CURSORHAND());
  SETUNDERLINE();
  setBACKGROUND(Qt::NoBrush);
  setTEXTCOLOR(QColor(0, 0, 255));
}

void HYPERLINK::setLUNDERLINE(bool underline) {
  underline_ = underline;
  SETUNDERLINE();
}

void HYPERLINK::SETUNDERLINE() {
  QFont shown = font();
  shown.setUnderline(underline_);
  setFont(shown);
}

HYPERLINK* HYPERLINK::ONACTION() {
  // With an empty CURL this branch is skipped and the action is looked up as a method of the
  // owner.
  if (action_ == QLatin1String(kShellExecute) && !url_.isEmpty()) {
    if (const QUrl address = linkAddress(url_); !address.isEmpty()) QDesktopServices::openUrl(address);
    return this;
  }
  if (!owner_) return this;
  const QByteArray signature =
      QMetaObject::normalizedSignature((action_ + QStringLiteral("(QString)")).toLatin1());
  // Looked up first, so an owner without the method is passed over quietly. setSYMACTION stores
  // capitals and the lookup minds letter case, so only a method named in capitals is found.
  if (owner_->metaObject()->indexOfMethod(signature) < 0) return this;
  QMetaObject::invokeMethod(owner_, action_.toLatin1().constData(), Qt::DirectConnection,
                            Q_ARG(QString, url_));
  return this;
}

void HYPERLINK::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ONACTION();
  MYFIXEDTEXT::mousePressEvent(event);
}

/*
 * Paints the main window's background and keeps the state that decides what is painted. The
 * request methods only store text, bitmap, colour or mode according to the installed procedure;
 * they schedule no repaint, so a change shows at the next paint event. That event runs
 * paintBackground, which picks the branch from the procedure and gradient mode and calls the free
 * drawing functions. Those functions hold no state and work on the painter and rectangle they are
 * given.
 */
#include "shell/shell_background.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// Which of red, green and blue follow the row value in each shade.
struct Shade {
  const char* name;
  bool red, green, blue;
};
constexpr std::array<Shade, 7> kShades{{
    {"BLU SFUMATO", false, false, true},
    {"ROSSO SFUMATO", true, false, false},
    {"VERDE SFUMATO", false, true, false},
    {"GRIGIO SFUMATO", true, true, true},
    {"VIOLA SFUMATO", true, false, true},
    {"VERDE ACQUA MARINA SFUMATO", false, true, true},
    {"GIALLO SFUMATO", true, true, false},
}};

const Shade* findShade(const QString& name) {
  // The stored field is blank-padded to 30 characters.
  QString trimmed = name;
  while (trimmed.endsWith(QLatin1Char(' '))) trimmed.chop(1);
  for (const auto& shade : kShades)
    if (trimmed == QLatin1String(shade.name)) return &shade;
  // Null is how SHADEROWCOLOUR learns to fall back to the plain colour. The comparison is exact,
  // case included.
  return nullptr;
}

}  // namespace

QColor SHADEROWCOLOUR(const QString& shadeName, int v, const QColor& plainColour) {
  const Shade* shade = findShade(shadeName);
  if (!shade) return plainColour;
  // With v 200, "VIOLA SFUMATO" gives (200, 0, 200).
  return QColor(shade->red ? v : 0, shade->green ? v : 0, shade->blue ? v : 0);
}

void GRADIENTFILL(QPainter& painter, const QRect& client, const QString& shadeName,
                  const QColor& plainColour) {
  const int rows = client.height();
  const int width = client.width();
  for (int i = 1; i <= rows; ++i) {
    // The product is widened before multiplying so a large row number cannot overflow. With 1000
    // rows, rows 1 to 3 divide to 0 and are raised to 1, giving v 254; row 1000 gives 255, so v 0.
    const int c = std::max(static_cast<int>(static_cast<long long>(i) * 255 / rows), 1);
    painter.fillRect(QRect(client.left(), client.top() + i - 1, width, 1),
                     SHADEROWCOLOUR(shadeName, 255 - c, plainColour));
  }
}

void PEDRAWTEXT(QPainter& painter, const QRect& client, const QString& text) {
  // 40 points, bold italic; Times New Roman is substituted by a metric-
  // compatible serif where it is not installed.
  QFont font(QStringLiteral("Times New Roman"));
  font.setBold(true);
  font.setItalic(true);
  font.setPointSize(40);
  // A title wider than its room (a small main window) is set smaller until
  // it fits whole, shadow and slant included.
  constexpr int kShadow = 6, kMargin = 8, kSmallestPoints = 8;
  // A client 400 wide leaves 400 - 6 - 16 = 378 pixels. The loop drops one point at a time and
  // stops at 8 points even if the text is still too wide.
  const int room = client.width() - kShadow - 2 * kMargin;
  while (font.pointSize() > kSmallestPoints &&
         QFontMetrics(font, painter.device()).boundingRect(text).width() > room)
    font.setPointSize(font.pointSize() - 1);
  painter.save();
  painter.setFont(font);
  const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
  painter.setPen(QColor(0, 0, 0));
  painter.drawText(client.translated(6, 6), flags, text);
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(client, flags, text);
  painter.restore();
}

void DRAWSHELLBITMAP(QPainter& painter, const QRect& client, const QPixmap& bitmap) {
  // A null pixmap has zero width and height, which the divisions below could not take.
  if (bitmap.isNull()) return;
  const int bw = bitmap.width();
  const int bh = bitmap.height();
  const int nx = (client.right() + 1) / bw;
  const int ny = (client.bottom() + 1) / bh;
  // The inclusive bounds draw the partly visible last column and row: 1000 pixels with a bitmap
  // 300 wide gives nx 3, so tiles start at 0, 300, 600 and 900.
  for (int x = 0; x <= nx; ++x)
    for (int y = 0; y <= ny; ++y) painter.drawPixmap(x * bw, y * bh, bitmap);
}

void CENTREBITMAP(QPainter& painter, const QRect& client, const QPixmap& bitmap) {
  if (bitmap.isNull()) return;
  const int w = client.width();
  const int h = client.height();
  // Both sides must fit. An 800 wide area puts a 200 wide bitmap at x 300; otherwise the bitmap is
  // stretched without keeping its proportions.
  if (bitmap.width() <= w && bitmap.height() <= h)
    painter.drawPixmap((w - bitmap.width()) / 2, (h - bitmap.height()) / 2, bitmap);
  else
    painter.drawPixmap(client, bitmap);
}

SHELLCLIENTAREA::SHELLCLIENTAREA(QWidget* parent) : QMdiArea(parent) {
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // A window larger than the area is scrolled into view.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void SHELLCLIENTAREA::setBackgroundInputs(const QString& shadeName, const QColor& storedColour,
                                          const QString& appTitle) {
  shadeName_ = shadeName;
  storedColour_ = storedColour;
  appTitle_ = appTitle;
}

void SHELLCLIENTAREA::requestTextOrGradient(const QString& text) {
  // The gradient procedure ignores the text passed here, since its title comes from appTitle_ at
  // paint time.
  if (procedure_ == Procedure::Gradient)
    gradientMode_ = Gradient;
  else
    plainText_ = text;
}

void SHELLCLIENTAREA::requestBitmapOrBrush(const QPixmap& bitmap, const QColor& brushColour) {
  if (procedure_ == Procedure::Gradient) {
    bitmap_ = bitmap;
    gradientMode_ = TiledBitmap;
  } else {
    brushColour_ = brushColour;
    // Until this is set, the plain procedure fills nothing, as brushColour_ holds no chosen
    // colour.
    hasBrush_ = true;
  }
}

void SHELLCLIENTAREA::requestBitmapText(const QString& text) {
  if (procedure_ != Procedure::Gradient) return;
  gradientText_ = text;
  // The text goes over whichever bitmap an earlier request left in bitmap_.
  gradientMode_ = TiledBitmap;
}

void SHELLCLIENTAREA::requestCentredBitmap(const QPixmap& bitmap) {
  if (procedure_ != Procedure::Gradient) return;
  bitmap_ = bitmap;
  gradientMode_ = GradientWithCentredBitmap;
}

void SHELLCLIENTAREA::paintBackground(QPainter& painter, const QRect& client) const {
  if (procedure_ == Procedure::PlainColour) {
    if (hasBrush_) painter.fillRect(client, brushColour_);
    if (!plainText_.isEmpty()) PEDRAWTEXT(painter, client, plainText_);
    return;
  }
  switch (gradientMode_) {
    case Gradient:
      GRADIENTFILL(painter, client, shadeName_, storedColour_);
      if (!appTitle_.isEmpty()) PEDRAWTEXT(painter, client, appTitle_);
      break;
    case TiledBitmap:
      DRAWSHELLBITMAP(painter, client, bitmap_);
      if (!gradientText_.isEmpty()) PEDRAWTEXT(painter, client, gradientText_);
      break;
    case GradientWithCentredBitmap:
      painter.fillRect(client, palette().window());
      GRADIENTFILL(painter, client, shadeName_, storedColour_);
      CENTREBITMAP(painter, client, bitmap_);
      break;
    default:
      break;
  }
}

void SHELLCLIENTAREA::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // Only the exposed region is touched, yet the whole viewport rectangle is passed on, so shade
  // rows, tiles and title keep their places in a partial repaint.
  painter.setClipRegion(event->region());
  paintBackground(painter, viewport()->rect());
}

void SHELLCLIENTAREA::resizeEvent(QResizeEvent* event) {
  QMdiArea::resizeEvent(event);
  // The plain colour repaints only what a resize exposes, the shade all of it.
  if (procedure_ == Procedure::Gradient) viewport()->update();
}

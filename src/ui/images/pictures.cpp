#include "ui/images/pictures.h"

#include <QGuiApplication>

// The resource lives in this static library; registering it from the loader
// keeps the linker from dropping it.
static void registerPictures() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(pictures);
    return true;
  }();
  (void)registered;
}

namespace ui::images {

QImage pictureImage(QStringView name) {
  registerPictures();
  return QImage(QStringLiteral(":/pictures/") + name.toString() + QStringLiteral(".xpm"), "XPM");
}

QIcon resourceIcon(QStringView name) {
  const QImage image = pictureImage(name);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QPixmap resourceBitmap(QStringView name) {
  return QPixmap::fromImage(pictureImage(name));
}

}  // namespace ui::images

QIcon ICONFROMHANDLE(const QIcon& handle) {
  return handle.isNull() ? NULL_ICO() : handle;
}

QCursor CURSORHAND() {
  return QCursor(ui::images::resourceBitmap(u"CURSORHAND"), 16, 12);
}

RIBBON32::RIBBON32() : RIBBON32(QGuiApplication::palette()) {}

RIBBON32::RIBBON32(const QPalette& palette) : QPixmap(QPixmap::fromImage(loaded(palette))) {}

QImage RIBBON32::loaded(const QPalette& palette) {
  QImage strip = ui::images::pictureImage(u"RIBBON32");
  if (strip.isNull() || strip.format() != QImage::Format_Indexed8) return strip;
  const QRgb key = strip.pixel(0, 0);
  QList<QRgb> colours = strip.colorTable();
  for (QRgb& colour : colours) {
    if (colour == key)
      colour = qRgba(0, 0, 0, 0);
    else if (colour == qRgb(128, 128, 128))
      colour = palette.color(QPalette::Dark).rgb();
    else if (colour == qRgb(192, 192, 192))
      colour = palette.color(QPalette::Button).rgb();
    else if (colour == qRgb(223, 223, 223))
      colour = palette.color(QPalette::Midlight).rgb();
  }
  strip.setColorTable(colours);
  return strip;
}

QPixmap RIBBON32::picture(int number) const {
  if (number < 1 || number > kCells) return {};
  return copy((number - 1) * kCellSize, 0, kCellSize, kCellSize);
}

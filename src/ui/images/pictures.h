#pragma once

// The program's pictures. Each picture is a class named like its resource:
// a window makes one, with no arguments, and hands it to the button, window
// or image list that shows it. Icons are QIcons and bitmaps QPixmaps; every
// object is new, nothing is shared between windows. The drawings are ours
// (scripts/draw-pictures), kept as indexed-colour XPM files in the resource
// ":/pictures", so each keeps its exact size and colour depth.

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStringView>

namespace ui::images {

// The picture of that resource name as drawn (indexed colours; transparent
// pixels have a colour of alpha 0); a null image for an unknown name.
QImage pictureImage(QStringView name);
// The same picture as an icon or a bitmap; null for an unknown name.
QIcon resourceIcon(QStringView name);
QPixmap resourceBitmap(QStringView name);

}  // namespace ui::images

// An icon wrapped from one the desktop gave (the file icons of the document
// form and the document file object); an empty one gives the NULL_ICO picture.
QIcon ICONFROMHANDLE(const QIcon& handle);

// "CURSORHAND": the link cursor, a 32x32 hand with its hot spot at (16, 12).
QCursor CURSORHAND();

// The PDF import program's icon.
class AAICONAPDF : public QIcon {
 public:
  AAICONAPDF() : QIcon(ui::images::resourceIcon(u"AAICONAPDF")) {}
};
class AAICONATRAY : public QIcon {
 public:
  AAICONATRAY() : QIcon(ui::images::resourceIcon(u"AAICONATRAY")) {}
};
class APRE : public QIcon {
 public:
  APRE() : QIcon(ui::images::resourceIcon(u"APRE")) {}
};
// The pictures of the edit-side buttons: plain, date and folder.
class BMP_STD : public QIcon {
 public:
  BMP_STD() : QIcon(ui::images::resourceIcon(u"BMP_STD")) {}
};
class BMP_DATE : public QIcon {
 public:
  BMP_DATE() : QIcon(ui::images::resourceIcon(u"BMP_DATE")) {}
};
class BMP_FOLDER : public QIcon {
 public:
  BMP_FOLDER() : QIcon(ui::images::resourceIcon(u"BMP_FOLDER")) {}
};
class CANCEL : public QIcon {
 public:
  CANCEL() : QIcon(ui::images::resourceIcon(u"CANCEL")) {}
};
class CERCA : public QIcon {
 public:
  CERCA() : QIcon(ui::images::resourceIcon(u"CERCA")) {}
};
class CESTINO : public QIcon {
 public:
  CESTINO() : QIcon(ui::images::resourceIcon(u"CESTINO")) {}
};
class EMAILBMP : public QPixmap {
 public:
  EMAILBMP() : QPixmap(ui::images::resourceBitmap(u"EMAILBMP")) {}
};
class FRECCIASU : public QIcon {
 public:
  FRECCIASU() : QIcon(ui::images::resourceIcon(u"FRECCIASU")) {}
};
class FRECCIAGIU : public QIcon {
 public:
  FRECCIAGIU() : QIcon(ui::images::resourceIcon(u"FRECCIAGIU")) {}
};
class ICONWARNING : public QIcon {
 public:
  ICONWARNING() : QIcon(ui::images::resourceIcon(u"ICONWARNING")) {}
};
class INTERNEET : public QIcon {
 public:
  INTERNEET() : QIcon(ui::images::resourceIcon(u"INTERNEET")) {}
};
class NULL_ICO : public QIcon {
 public:
  NULL_ICO() : QIcon(ui::images::resourceIcon(u"NULL_ICO")) {}
};
class NUOVODOC : public QPixmap {
 public:
  NUOVODOC() : QPixmap(ui::images::resourceBitmap(u"NUOVODOC")) {}
};
class OBOOK : public QIcon {
 public:
  OBOOK() : QIcon(ui::images::resourceIcon(u"OBOOK")) {}
};
class OBOOKOPEN : public QIcon {
 public:
  OBOOKOPEN() : QIcon(ui::images::resourceIcon(u"OBOOKOPEN")) {}
};
class OKAY : public QIcon {
 public:
  OKAY() : QIcon(ui::images::resourceIcon(u"OKAY")) {}
};
class OKICON : public QIcon {
 public:
  OKICON() : QIcon(ui::images::resourceIcon(u"OKICON")) {}
};
class POPUPCALCICO : public QIcon {
 public:
  POPUPCALCICO() : QIcon(ui::images::resourceIcon(u"POPUPCALCICO")) {}
};
class RUOTA180 : public QIcon {
 public:
  RUOTA180() : QIcon(ui::images::resourceIcon(u"RUOTA180")) {}
};
class RUOTA90 : public QIcon {
 public:
  RUOTA90() : QIcon(ui::images::resourceIcon(u"RUOTA90")) {}
};
class SCANSIONE : public QPixmap {
 public:
  SCANSIONE() : QPixmap(ui::images::resourceBitmap(u"SCANSIONE")) {}
};
class SOSTITUZIONE : public QPixmap {
 public:
  SOSTITUZIONE() : QPixmap(ui::images::resourceBitmap(u"SOSTITUZIONE")) {}
};
class STAMPANTE : public QIcon {
 public:
  STAMPANTE() : QIcon(ui::images::resourceIcon(u"STAMPANTE")) {}
};
class USCITA : public QPixmap {
 public:
  USCITA() : QPixmap(ui::images::resourceBitmap(u"USCITA")) {}
};
class ZOOM : public QIcon {
 public:
  ZOOM() : QIcon(ui::images::resourceIcon(u"ZOOM")) {}
};
class ZOOM_MENO : public QIcon {
 public:
  ZOOM_MENO() : QIcon(ui::images::resourceIcon(u"ZOOM_MENO")) {}
};
class ZOOM_PIU : public QIcon {
 public:
  ZOOM_PIU() : QIcon(ui::images::resourceIcon(u"ZOOM_PIU")) {}
};

// The toolbar strip: 70 pictures of 32x32 side by side, loaded as the
// program's toolbar takes it: the classic 3-D greys (128, 192 and 223) take
// the palette's shadow, button and light colours, and the colour of the first
// pixel turns transparent.
class RIBBON32 : public QPixmap {
 public:
  static constexpr int kCellSize = 32;
  static constexpr int kCells = 70;

  // Under the application's palette, or the given one.
  RIBBON32();
  explicit RIBBON32(const QPalette& palette);

  // Picture number (from 1) of the strip; null outside 1 to kCells.
  QPixmap picture(int number) const;

  // The strip's colours as loaded under the given palette.
  static QImage loaded(const QPalette& palette);
};

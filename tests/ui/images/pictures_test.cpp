/*
 * Checks the pictures the program draws from names: icons, bitmaps, a hand cursor and a ribbon
 * strip. One table lists names with kind, size and colour depth, and two lookup functions turn a
 * name into an object of the matching class. The tests then compare these objects with the raw
 * indexed images, look at palettes and transparency, and make sure that unknown names give null
 * results.
 */
#include "ui/images/pictures.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QSet>

namespace {

// Decides which of the two lookup functions must know the name; the other has to return a null
// object for it.
enum class Kind { Icon, Bitmap };

// One expected picture. Pictures are square, so a single size is enough, and the number of colours
// is an upper limit, not an exact count.
struct Picture {
  const char* name;
  Kind kind;
  int size;
  int colours;  // 16 or 256
};

// A name added here also needs an entry in iconOf or bitmapOf, according to its kind. Without it
// the lookup gives a null object and the size test fails.
const Picture kPictures[] = {
    {"AAICONATRAY", Kind::Icon, 32, 256}, {"APRE", Kind::Icon, 32, 16},
    {"BMP_DATE", Kind::Icon, 32, 16},     {"BMP_FOLDER", Kind::Icon, 32, 16},
    {"BMP_STD", Kind::Icon, 32, 16},      {"CANCEL", Kind::Icon, 32, 16},
    {"CERCA", Kind::Icon, 32, 16},        {"CESTINO", Kind::Icon, 32, 16},
    {"EMAILBMP", Kind::Bitmap, 32, 256},  {"FRECCIASU", Kind::Icon, 32, 16},
    {"FRECCIAGIU", Kind::Icon, 32, 16},   {"ICONWARNING", Kind::Icon, 32, 16},
    {"INTERNEET", Kind::Icon, 32, 16},    {"NULL_ICO", Kind::Icon, 32, 16},
    {"NUOVODOC", Kind::Bitmap, 32, 256},  {"OBOOK", Kind::Icon, 16, 16},
    {"OBOOKOPEN", Kind::Icon, 16, 16},    {"OKAY", Kind::Icon, 32, 16},
    {"OKICON", Kind::Icon, 32, 16},       {"POPUPCALCICO", Kind::Icon, 32, 16},
    {"RUOTA180", Kind::Icon, 32, 16},     {"RUOTA90", Kind::Icon, 32, 16},
    {"SCANSIONE", Kind::Bitmap, 32, 256}, {"SOSTITUZIONE", Kind::Bitmap, 32, 256},
    {"STAMPANTE", Kind::Icon, 32, 16},    {"USCITA", Kind::Bitmap, 32, 256},
    {"ZOOM", Kind::Icon, 32, 16},         {"ZOOM_MENO", Kind::Icon, 32, 16},
    {"ZOOM_PIU", Kind::Icon, 32, 16},
};

// Opaque colours of an indexed image (a transparent entry is the icon's mask).
int opaqueColours(const QImage& image) {
  // Collects distinct colours, so a colour counts once however many pixels use it. Pixels that are
  // not fully opaque are left out.
  QSet<QRgb> used;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) used.insert(image.pixel(x, y));
  return used.size();
}

// The object each class makes, by name: a window writes the class name.
QIcon iconOf(const QString& name) {
  // Maps to functions rather than finished icons: the table is built on the first call, but each
  // lookup constructs a new object of the class.
  static const QHash<QString, std::function<QIcon()>> kIcons = {
      {"AAICONATRAY", [] { return AAICONATRAY(); }},
      {"APRE", [] { return APRE(); }},
      {"BMP_DATE", [] { return BMP_DATE(); }},
      {"BMP_FOLDER", [] { return BMP_FOLDER(); }},
      {"BMP_STD", [] { return BMP_STD(); }},
      {"CANCEL", [] { return CANCEL(); }},
      {"CERCA", [] { return CERCA(); }},
      {"CESTINO", [] { return CESTINO(); }},
      {"FRECCIASU", [] { return FRECCIASU(); }},
      {"FRECCIAGIU", [] { return FRECCIAGIU(); }},
      {"ICONWARNING", [] { return ICONWARNING(); }},
      {"INTERNEET", [] { return INTERNEET(); }},
      {"NULL_ICO", [] { return NULL_ICO(); }},
      {"OBOOK", [] { return OBOOK(); }},
      {"OBOOKOPEN", [] { return OBOOKOPEN(); }},
      {"OKAY", [] { return OKAY(); }},
      {"OKICON", [] { return OKICON(); }},
      {"POPUPCALCICO", [] { return POPUPCALCICO(); }},
      {"RUOTA180", [] { return RUOTA180(); }},
      {"RUOTA90", [] { return RUOTA90(); }},
      {"STAMPANTE", [] { return STAMPANTE(); }},
      {"ZOOM", [] { return ZOOM(); }},
      {"ZOOM_MENO", [] { return ZOOM_MENO(); }},
      {"ZOOM_PIU", [] { return ZOOM_PIU(); }},
  };
  // An unknown name falls back to a function that makes a null icon, so the call at the end has a
  // target in either case.
  return kIcons.value(name, [] { return QIcon(); })();
}

QPixmap bitmapOf(const QString& name) {
  static const QHash<QString, std::function<QPixmap()>> kBitmaps = {
      {"EMAILBMP", [] { return EMAILBMP(); }},   {"NUOVODOC", [] { return NUOVODOC(); }},
      {"SCANSIONE", [] { return SCANSIONE(); }}, {"SOSTITUZIONE", [] { return SOSTITUZIONE(); }},
      {"USCITA", [] { return USCITA(); }},
  };
  return kBitmaps.value(name, [] { return QPixmap(); })();
}

TEST(Pictures, EachClassGivesItsPictureAtItsSizeAndDepth) {
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(picture.name);
    const QString name = QString::fromLatin1(picture.name);
    const QImage drawn = ui::images::pictureImage(name);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.size(), QSize(picture.size, picture.size));
    EXPECT_EQ(drawn.format(), QImage::Format_Indexed8);
    // Counts the colours in use, so a picture that needs fewer than its depth allows passes.
    EXPECT_LE(opaqueColours(drawn), picture.colours);
    if (picture.kind == Kind::Icon) {
      const QIcon icon = iconOf(name);
      ASSERT_FALSE(icon.isNull());
      // Exactly one size is allowed; an icon that also offered a scaled copy would fail here.
      EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(picture.size, picture.size)});
      EXPECT_TRUE(bitmapOf(name).isNull());
    } else {
      const QPixmap bitmap = bitmapOf(name);
      ASSERT_FALSE(bitmap.isNull());
      EXPECT_EQ(bitmap.size(), QSize(picture.size, picture.size));
      EXPECT_FALSE(bitmap.hasAlpha()) << "a bitmap has no transparent pixel";
      EXPECT_TRUE(iconOf(name).isNull());
    }
  }
}

TEST(Pictures, SixteenColourIconsKeepToTheClassicPalette) {
  const QSet<QRgb> classic{qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
                           qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                           qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
                           qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  for (const Picture& picture : kPictures) {
    // Pictures with 256 colours are free to use others.
    if (picture.colours != 16) continue;
    SCOPED_TRACE(picture.name);
    // Goes through the colour table, not the pixels, so an entry that no pixel uses must be a
    // classic colour as well.
    for (QRgb colour : ui::images::pictureImage(QString::fromLatin1(picture.name)).colorTable()) {
      // Entries that are not opaque serve the mask, so their colour does not matter.
      if (qAlpha(colour) == 255) {
        EXPECT_TRUE(classic.contains(colour)) << std::hex << colour;
      }
    }
  }
}

TEST(Pictures, ResourcesByNameAndUnknownNames) {
  EXPECT_EQ(ui::images::resourceIcon(u"OKICON").availableSizes(), QList<QSize>{QSize(32, 32)});
  EXPECT_FALSE(ui::images::resourceIcon(u"AAICONATRAY").isNull());
  // An unknown name is no error: image, icon and bitmap come back null, and the caller has to test
  // for that.
  EXPECT_TRUE(ui::images::pictureImage(u"NOSUCHPICTURE").isNull());
  EXPECT_TRUE(ui::images::resourceIcon(u"NOSUCHPICTURE").isNull());
  EXPECT_TRUE(ui::images::resourceBitmap(u"NOSUCHPICTURE").isNull());
}

TEST(Pictures, TwoObjectsOfOneClassAreTwoObjects) {
  OKAY first;
  OKAY second;
  EXPECT_NE(&first, &second);
  // The two objects are distinct but must show the same pixels.
  EXPECT_EQ(first.pixmap(32, 32).toImage(), second.pixmap(32, 32).toImage());
}

TEST(Pictures, IconFromHandleShowsTheHandleOrTheEmptyPlaceholder) {
  QPixmap red(16, 16);
  red.fill(Qt::red);
  const QIcon given(red);
  // The pixmap is red throughout, so one pixel is enough to tell it from the placeholder. A null
  // icon is replaced by the picture of NULL_ICO.
  EXPECT_EQ(ICONFROMHANDLE(given).pixmap(16, 16).toImage().pixel(3, 3), qRgb(255, 0, 0));
  EXPECT_EQ(ICONFROMHANDLE(QIcon()).pixmap(32, 32).toImage(), NULL_ICO().pixmap(32, 32).toImage());
}

TEST(Pictures, HandCursorIsMonochromeWithItsHotSpot) {
  const QCursor hand = CURSORHAND();
  EXPECT_EQ(hand.hotSpot(), QPoint(16, 12));
  EXPECT_EQ(hand.pixmap().size(), QSize(32, 32));
  const QImage drawn = ui::images::pictureImage(u"CURSORHAND");
  // Each entry is transparent, black or white, which leaves no room for smoothed edges.
  for (QRgb colour : drawn.colorTable())
    EXPECT_TRUE(qAlpha(colour) == 0 || colour == qRgb(0, 0, 0) || colour == qRgb(255, 255, 255));
  // The hot spot is on the finger, not on the transparent surround.
  EXPECT_EQ(qAlpha(drawn.pixel(16, 12)), 255);
  // Four pixels further up in the same column there is already no drawing.
  EXPECT_EQ(qAlpha(drawn.pixel(16, 8)), 0);
}

TEST(Pictures, RibbonStripMapsTheGreysAndTheFirstPixel) {
  // Three colours that differ from each other and from the greys they replace, so two roles
  // swapped by mistake would show up. The grey of 128 takes Dark, 192 takes Button and 223 takes
  // Midlight.
  QPalette palette;
  palette.setColor(QPalette::Dark, QColor(10, 20, 30));
  palette.setColor(QPalette::Button, QColor(40, 50, 60));
  palette.setColor(QPalette::Midlight, QColor(70, 80, 90));
  const QImage raw = ui::images::pictureImage(u"RIBBON32");
  // 2240 / 32 = 70 cells in one row, which the last ribbon test counts through from 1.
  ASSERT_EQ(raw.size(), QSize(2240, 32));
  EXPECT_LE(raw.colorCount(), 256);
  const RIBBON32 strip(palette);
  ASSERT_EQ(strip.size(), QSize(2240, 32));
  const QImage loaded = strip.toImage();
  EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 0);
  // Every pixel of the first pixel's colour turns transparent, every classic
  // grey takes the palette's colour, the rest stays.
  int greys = 0;
  for (int y = 0; y < raw.height(); ++y) {
    for (int x = 0; x < raw.width(); ++x) {
      const QRgb before = raw.pixel(x, y);
      const QRgb after = loaded.pixel(x, y);
      // Tested before the greys, so if the first pixel were grey itself, transparency would win
      // over the palette colour.
      if (before == raw.pixel(0, 0)) {
        // Asserts instead of expecting, here and in the other branches: the strip has 2240 * 32 =
        // 71680 pixels, and one wrong pixel is enough to stop.
        ASSERT_EQ(qAlpha(after), 0) << x << "," << y;
      } else if (before == qRgb(128, 128, 128)) {
        ASSERT_EQ(after, qRgb(10, 20, 30));
        ++greys;
      } else if (before == qRgb(192, 192, 192)) {
        ASSERT_EQ(after, qRgb(40, 50, 60));
        ++greys;
      } else if (before == qRgb(223, 223, 223)) {
        ASSERT_EQ(after, qRgb(70, 80, 90));
        ++greys;
      } else {
        // Colours outside the mapping must come through exactly, alpha included.
        ASSERT_EQ(after, before);
      }
    }
  }
  // A strip without any grey would otherwise pass without having tested the mapping.
  EXPECT_GT(greys, 0);
}

TEST(Pictures, RibbonPicturesTheToolbarShowsAreDrawnTheOthersEmpty) {
  const RIBBON32 strip;
  // Numbers of the cells that hold a drawing, counted from 1. Drawing another cell means adding
  // its number here, because an unlisted cell must be fully transparent.
  const QSet<int> shown{4, 5, 6, 13, 14, 20, 27, 34, 35, 38, 41, 44, 68};
  for (int number = 1; number <= RIBBON32::kCells; ++number) {
    const QImage cell = strip.picture(number).toImage();
    ASSERT_EQ(cell.size(), QSize(32, 32));
    // Both loops stop at the first pixel that is not fully transparent, which is enough to call
    // the cell drawn.
    bool drawn = false;
    for (int y = 0; y < 32 && !drawn; ++y)
      for (int x = 0; x < 32 && !drawn; ++x) drawn = qAlpha(cell.pixel(x, y)) != 0;
    EXPECT_EQ(drawn, shown.contains(number)) << number;
  }
  // 0 and 71 lie just outside the cells 1 to 70 and give a null picture, whereas an empty cell
  // still gives one of full size.
  EXPECT_TRUE(strip.picture(0).isNull());
  EXPECT_TRUE(strip.picture(71).isNull());
}

}  // namespace

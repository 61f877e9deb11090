/*
 * Paints the shell's background into off-screen images and reads single pixels back, so the checks
 * need no window on screen. Most tests go through SHELLCLIENTAREA in a fixed order: inputs first,
 * then optionally a procedure, then the request calls, and last paintBackground. The area keeps
 * the mode and inputs between those calls, so a request means what the procedure installed at that
 * moment makes of it. SHADEROWCOLOUR, PEDRAWTEXT and CENTREBITMAP are also called directly,
 * without an area.
 */
#include "shell/shell_background.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

QImage paintArea(SHELLCLIENTAREA& area, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // Magenta is in none of the expected backgrounds, so a pixel the area left unpainted fails a
  // colour check instead of passing by chance.
  image.fill(Qt::magenta);
  QPainter painter(&image);
  area.paintBackground(painter, QRect(0, 0, width, height));
  return image;
}

// With 255 rows the row number i is itself the step: row 0 has i = 1 and blue 254, row 254 has i =
// 255 and blue 0.
TEST(ShellBackgroundTest, BlueShadeRowsRunFrom254ToBlack) {
  SHELLCLIENTAREA area;
  area.setBackgroundInputs(QStringLiteral("BLU SFUMATO"), QColor(0, 0, 0), QString());
  area.installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  area.requestTextOrGradient(QString());
  const QImage image = paintArea(area, 40, 255);
  for (int row = 0; row < 255; ++row) {
    const int i = row + 1;
    ASSERT_EQ(QColor(image.pixel(20, row)), QColor(0, 0, 255 - i)) << "row " << i;
  }
}

TEST(ShellBackgroundTest, RowValuesOnAHundredRowArea) {
  // c = max(floor(i*255/n), 1): first row c = 2, last c = 255.
  EXPECT_EQ(SHADEROWCOLOUR(QStringLiteral("ROSSO SFUMATO"), 253, Qt::black), QColor(253, 0, 0));
  SHELLCLIENTAREA area;
  area.setBackgroundInputs(QStringLiteral("ROSSO SFUMATO"), QColor(0, 0, 0), QString());
  area.requestTextOrGradient(QString());
  const QImage image = paintArea(area, 10, 100);
  // Row 0: 1*255/100 is 2.55, floored to 2, and 255 - 2 = 253. Row 99: 100*255/100 = 255, which
  // leaves 0.
  EXPECT_EQ(QColor(image.pixel(5, 0)), QColor(253, 0, 0));
  EXPECT_EQ(QColor(image.pixel(5, 99)), QColor(0, 0, 0));
}

TEST(ShellBackgroundTest, ShadeNamesAndPlainColour) {
  const QColor plain(10, 20, 30);
  struct Case {
    const char* name;
    QColor expected;
  } cases[] = {
      {"GRIGIO SFUMATO                ", QColor(100, 100, 100)},  // padded to the field width
      {"VIOLA SFUMATO", QColor(100, 0, 100)},
      {"VERDE ACQUA MARINA SFUMATO", QColor(0, 100, 100)},
      {"GIALLO SFUMATO", QColor(100, 100, 0)},
      {"VERDE SFUMATO", QColor(0, 100, 0)},
      {"blu sfumato", plain},  // names are compared exactly
      {"", plain},
  };
  // The 100 is the finished channel value, not a row number; each shade puts it in its own
  // channels, and an unknown or empty name gives the plain colour untouched.
  for (const auto& c : cases)
    EXPECT_EQ(SHADEROWCOLOUR(QString::fromLatin1(c.name), 100, plain), c.expected) << c.name;
}

TEST(ShellBackgroundTest, PlainColourProcedureFillsAndKeepsGradientState) {
  SHELLCLIENTAREA area;
  area.setBackgroundInputs(QString(), QColor(10, 20, 30), QString());
  area.requestTextOrGradient(QString());  // gradient mode 1
  area.installProcedure(SHELLCLIENTAREA::Procedure::PlainColour);
  // The same call as two lines above, but with PlainColour installed it no longer selects a
  // gradient; the mode set earlier must survive it.
  area.requestTextOrGradient(QString());  // plain: empty text
  // The null pixmap leaves the colour as the thing to fill with.
  area.requestBitmapOrBrush(QPixmap(), QColor(10, 20, 30));
  const QImage image = paintArea(area, 30, 30);
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(10, 20, 30));
  EXPECT_EQ(QColor(image.pixel(29, 29)), QColor(10, 20, 30));
  EXPECT_EQ(area.gradientMode(), SHELLCLIENTAREA::Gradient);
}

TEST(ShellBackgroundTest, TitleDrawnWhiteWithShadow) {
  SHELLCLIENTAREA area;
  area.setBackgroundInputs(QStringLiteral("BLU SFUMATO"), QColor(),
                           QStringLiteral("Archiviazione Documenti"));
  area.requestTextOrGradient(QString());
  const QImage image = paintArea(area, 900, 300);
  // The blue shade has no red or green, so a white pixel can only come from the title.
  bool white = false;
  for (int y = 0; y < image.height() && !white; ++y)
    for (int x = 0; x < image.width() && !white; ++x) white = QColor(image.pixel(x, y)) == QColor(Qt::white);
  EXPECT_TRUE(white);
}

// The title fits its room: in a small main window's client area (the
// viewer's 599 x 300 window) it is set smaller, whole between the edges;
// a wide area keeps the 40-point title as wide as before.
TEST(ShellBackgroundTest, TheTitleFitsTheAreaItIsPaintedIn) {
  const QString title = QStringLiteral("Archiviazione Ottica Documenti");
  const auto whiteColumns = [&](int width) {
    QImage image(width, 240, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    PEDRAWTEXT(painter, image.rect(), title);
    painter.end();
    // If no white is found both stay -1, and the check that first is above 0 fails.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (QColor(image.pixel(x, y)) == QColor(Qt::white)) {
          if (first < 0) first = x;
          last = x;
          // One white pixel is enough for a column; as x rises, last ends at the rightmost one.
          break;
        }
    return std::pair{first, last};
  };
  for (const int width : {590, 400}) {
    const auto [first, last] = whiteColumns(width);
    EXPECT_GT(first, 0) << width;
    EXPECT_LT(last, width - 6) << width;
    // Guards against shrinking too far: at 590 the title must still span more than 295 columns.
    EXPECT_GT(last - first, width / 2) << width;
  }
  const auto [first, last] = whiteColumns(2000);
  EXPECT_GT(last - first, 600) << "40 points on a wide area";
}

TEST(ShellBackgroundTest, CentredAndStretchedBitmaps) {
  struct Case {
    QSize bitmap;
    // The 50 x 50 bitmap is centred: (200 - 50)/2 = 75 and (100 - 50)/2 = 25. The one 300 wide
    // exceeds the 200 available, so it fills the whole area, its height stretched from 50 to 100
    // too.
    QRect expected;
  } cases[] = {{QSize(50, 50), QRect(75, 25, 50, 50)}, {QSize(300, 50), QRect(0, 0, 200, 100)}};
  for (const auto& c : cases) {
    QPixmap bitmap(c.bitmap);
    bitmap.fill(Qt::green);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CENTREBITMAP(painter, image.rect(), bitmap);
    painter.end();
    EXPECT_EQ(QColor(image.pixel(c.expected.topLeft())), QColor(Qt::green));
    EXPECT_EQ(QColor(image.pixel(c.expected.bottomRight())), QColor(Qt::green));
    // Only a centred bitmap has a margin, whose nearest pixel must keep the black.
    if (c.expected.left() > 0) {
      EXPECT_EQ(QColor(image.pixel(c.expected.left() - 1, c.expected.top())), QColor(Qt::black));
    }
  }
}

TEST(ShellBackgroundTest, EmptyAreaPaintsNothing) {
  SHELLCLIENTAREA area;
  area.setBackgroundInputs(QStringLiteral("BLU SFUMATO"), QColor(), QString());
  area.requestTextOrGradient(QString());
  // The image has one row although the painted area has none, because a QImage of zero height is
  // null and cannot be painted on.
  QImage image(10, 1, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  area.paintBackground(painter, QRect(0, 0, 10, 0));
  painter.end();
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::magenta));
}

}  // namespace

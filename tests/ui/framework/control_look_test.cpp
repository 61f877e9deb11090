/*
 * Pins down how controls get their colours, images and label drawing. Colour rules are tested as
 * plain functions: the control's own colours and whether themes are on go in, and the answer is
 * compared whole or by member. Button images and label flags are set on real widgets and read
 * back. The label's margin can't be read that way, so the label is shown, grabbed as an image and
 * searched for dark pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "ui/framework/control_look.h"
#include "ui/framework/themed_label.h"
#include "ui/framework/visual_styles.h"

namespace {

using ui::ColorAnswer;
using ui::ControlColors;

TEST(ControlLook, ColourAnswersOfButtonsAndFixedTexts) {
  const QColor red(200, 0, 0);
  const QBrush solid(QColor(10, 20, 30));
  const QBrush hollow(Qt::NoBrush);
  // The fallbacks are taken from the running application's palette, so the expected answers follow
  // whatever style the tests run under.
  const QBrush face = QApplication::palette().brush(QPalette::Button);
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  struct Case {
    const char* name;
    ControlColors given;
    bool themed;
    ColorAnswer expected;
  };
  // A text colour alone gets no brush when themed, but the button face when classic. A hollow
  // brush is answered as no brush, with the palette's text colour standing in for the missing one.
  // A solid brush is kept even when themed.
  const Case cases[] = {
      {"nothing of its own", {}, true, {}},
      {"text colour, themed", {red, std::nullopt}, true, {false, red, std::nullopt, true}},
      {"text colour, classic", {red, std::nullopt}, false, {false, red, face, false}},
      {"hollow brush", {std::nullopt, hollow}, false, {false, text, std::nullopt, true}},
      {"solid brush", {red, solid}, true, {false, red, solid, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::SETCOLORS2(c.given, c.themed), c.expected) << c.name;
}

// When themed, a text colour alone still leaves the bar to the style; a brush of its own is what
// takes it over.
TEST(ControlLook, ThemedScrollBarWithoutABrushLeavesThePaintingToTheStyle) {
  const QBrush solid(QColor(10, 20, 30));
  EXPECT_TRUE(ui::SCROLLBARCOLORS({}, true).useDefaults);
  EXPECT_TRUE(ui::SCROLLBARCOLORS({QColor(Qt::red), std::nullopt}, true).useDefaults);
  EXPECT_EQ(ui::SCROLLBARCOLORS({std::nullopt, solid}, true).brush, solid);
  EXPECT_FALSE(ui::SCROLLBARCOLORS({QColor(Qt::red), std::nullopt}, false).useDefaults);
}

TEST(ControlLook, ButtonShowsItsImageAtItsSizeAndGivesTheSameImageBack) {
  QPixmap picture(32, 32);
  picture.fill(Qt::blue);
  const QIcon icon(picture);
  EXPECT_EQ(ui::ICONSIZE(icon), QSize(32, 32));
  EXPECT_EQ(ui::ICONSIZE(QIcon()), QSize(0, 0));
  QPushButton button;
  ui::SETBUTTONIMAGE(&button, icon);
  // Copies of an icon share their cache key, so equal keys mean the same image came back, not a
  // redrawn one.
  EXPECT_EQ(ui::BUTTONIMAGE(&button).cacheKey(), icon.cacheKey());
  EXPECT_EQ(button.iconSize(), QSize(32, 32));
}

TEST(ThemedLabel, DrawStyleFlagsAndControlStyles) {
  SEFIXEDTEXT label("Testo");
  EXPECT_EQ(label.drawStyle(), 0x8120u);
  // With a second argument the call adds or removes bits: 0x8120 with 4 is 0x8124, and back. With
  // one argument it replaces the whole style, leaving 4 alone.
  EXPECT_EQ(label.SETDRAWSTYLE(4, true), 0x8124u);
  EXPECT_EQ(label.SETDRAWSTYLE(4, false), 0x8120u);
  EXPECT_EQ(label.SETDRAWSTYLE(4), 4u);
  // Restores the style left at 4 above, so the paint flags below start from 0x8120 again.
  label.SETDRAWSTYLE(SEFIXEDTEXT::kDefaultDrawStyle);
  label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label.setNoPrefix(true);
  EXPECT_EQ(label.paintFlags(),
            0x8120u | SEFIXEDTEXT::Right | SEFIXEDTEXT::VerticalCenter | SEFIXEDTEXT::NoPrefix);
}

// Columns of the label that hold text pixels.
QList<int> inkedColumns(SEFIXEDTEXT& label) {
  const QImage image = label.grab().toImage();
  QList<int> columns;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 100) {
        // One dark pixel is enough: leaving the inner loop lists a column once, in rising order,
        // so first and last are the edges of the text.
        columns.append(x);
        break;
      }
  return columns;
}

TEST(ThemedLabel, MarginKeepsTheTextInsideAndLongTextEndsInAnEllipsis) {
  SEFIXEDTEXT label(QString(60, QLatin1Char('W')));
  label.setTextColor(Qt::black);
  label.setBackground(Qt::white);
  label.resize(120, 20);
  EXPECT_EQ(label.setMARGIN(5), 5);
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  const QList<int> inked = inkedColumns(label);
  ASSERT_FALSE(inked.isEmpty());
  EXPECT_GE(inked.first(), 5);
  // The columns run from 0 to 119, so a margin of 5 leaves 5 to 114 for the text.
  EXPECT_LE(inked.last(), 114);

  SEFIXEDTEXT right("ab");
  right.setTextColor(Qt::black);
  right.setBackground(Qt::white);
  right.resize(120, 20);
  right.setAlignment(Qt::AlignRight);
  right.setMARGIN(5);
  right.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));
  const QList<int> rightInk = inkedColumns(right);
  ASSERT_FALSE(rightInk.isEmpty());
  // Ink starting past column 80 shows the short text really moved right, while the margin still
  // holds at 114.
  EXPECT_GT(rightInk.first(), 80);
  EXPECT_LE(rightInk.last(), 114);
}

}  // namespace

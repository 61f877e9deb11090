/*
 * Drives the outlook bar as a shown widget and judges it by the pixels it paints and the calls it
 * makes to its owner. The fixture builds a 200 by 300 bar with headers A, B and C of two items
 * each and opens B, so there is a closed header above and one below the items. Tests send mouse
 * events, take a fresh image of the bar after a change of state, and compare single pixels or
 * count them in a rectangle. The owner turns its callbacks into strings in one list, so a
 * comparison checks the order and the number of calls together.
 */
#include "ui/controls/outlook_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <cstdlib>

namespace {

// Both the parent widget and the listener of the bar. A callback is stored as a word and the
// symbol, for example "clicked B1".
class Owner : public QWidget, public ui::OutlookBarOwner {
 public:
  // Grows through a whole test; a test that wants to look at later calls alone clears it first.
  QStringList events;
  void OLBHEADERCHANGED(OUTLOOKBARHEADER* header) override { events << "header " + header->NAMESYM(); }
  void OLBITEMCLICKED(OUTLOOKBARITEM* item) override { events << "clicked " + item->NAMESYM(); }
  void OLBITEMCHANGED(OUTLOOKBARITEM* item) override { events << "changed " + item->NAMESYM(); }
};

// Differs from the bar's grey, from white captions and from the palette greys, so a matching pixel
// comes from an item's image.
const QColor kImage(0, 160, 0);

// Two images because the items ask for numbers 1 and 2. They look the same: the tests can tell
// that an image was drawn, not which one.
ui::ImageList greenImages() {
  QPixmap square(32, 32);
  // A new pixmap has undefined contents until it is filled.
  square.fill(kImage);
  return ui::ImageList{QSize(32, 32), {QIcon(square), QIcon(square)}};
}

class OutlookBarTest : public ::testing::Test {
 protected:
  // The steps build the bar completely before the window is shown, so the first paint already has
  // items, images and the open header.
  void SetUp() override {
    owner.resize(300, 400);
    bar = new OUTLOOKBAR(&owner, 100, QPoint(0, 0), QSize(200, 300));
    // Header "A" gets items "A1" with image 1 and "A2" with image 2, and likewise for B and C. The
    // tests look items up by these symbols.
    for (const char* name : {"A", "B", "C"}) {
      auto header = std::make_unique<OUTLOOKBARHEADER>(name, QStringLiteral("Gruppo ") + name);
      header->ADDITEM(std::make_unique<OUTLOOKBARITEM>(QString(name) + "1", "Voce uno", 1));
      header->ADDITEM(std::make_unique<OUTLOOKBARITEM>(QString(name) + "2", "Voce due", 2));
      // Ownership goes to the bar here, so the items are added while the local pointer still holds
      // the header.
      bar->ADDHEADER(std::move(header));
    }
    bar->setIMAGELIST(greenImages());
    bar->setACTIVEHEADER("B");
    owner.show();
    // Showing a window is asynchronous. A fatal failure here makes the framework skip the test
    // body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  }

  // grab() paints the widget anew on each call, so no repaint has to be waited for. Positions in
  // the image are the bar's own, from its top left corner.
  QImage shot() { return bar->grab().toImage(); }
  // Colours compared at the 8 bits a pixel has.
  QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }
  // A QColor keeps 16 bits a channel and an alpha, so a palette colour can differ from the pixel
  // painted with it. The trip through rgb() drops both differences.
  static QColor eight(const QColor& colour) { return QColor(colour.rgb()); }
  OUTLOOKBARITEM* item(const char* name) { return bar->GETITEMFROMSYMBOL(name); }
  // Halves are cut off: an area from 0 to 199 across and 22 to 43 down gives (99, 32).
  QPoint centreOf(const WRECT& area) {
    return QPoint((area.LEFT + area.RIGHT) / 2, (area.TOP + area.BOTTOM) / 2);
  }
  // sendEvent returns after the bar has handled the event, so a test can check the state on the
  // next line. `button` is the one that caused the event, `held` the ones down after it.
  void send(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, point, bar->mapToGlobal(point), button, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
  }
  // A move has no causing button, so hover and drag differ in the held buttons alone. A press
  // lists the left button in both places, a release as the cause but no longer as held.
  void hover(QPoint point) { send(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton); }
  void press(QPoint point) { send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton); }
  void drag(QPoint point) { send(QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton); }
  void release(QPoint point) { send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton); }
  // Pixels of a colour in a rectangle of the image.
  int count(const QImage& image, const QRect& rect, const QColor& colour) {
    int found = 0;
    // QRect's right() and bottom() are the last pixels inside, hence the <= in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) found += image.pixelColor(x, y) == colour;
    return found;
  }
  // Pixels near a colour: small text is smoothed, so few of its pixels
  // carry the text colour exactly.
  int near(const QImage& image, const QRect& rect, const QColor& colour) {
    int found = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // All three channels must be less than 40 away. For white, a channel of 216 still passes
        // and 215 does not.
        found += std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40 &&
                 std::abs(pixel.blue() - colour.blue()) < 40;
      }
    return found;
  }
  // Pixels of dark (text) ink in a rectangle.
  int ink(const QImage& image, const QRect& rect) {
    int found = 0;
    // Lightness is the middle between the largest and smallest channel. The bar's grey has 127 and
    // pure red 127, so neither counts as ink.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) found += image.pixelColor(x, y).lightness() < 100;
    return found;
  }

  Owner owner;
  OUTLOOKBAR* bar = nullptr;
};

TEST_F(OutlookBarTest, StandardLookBackgroundHeadersAndImages) {
  const QImage image = shot();
  const QPalette palette = bar->palette();
  // Left of the images and between the open header, which ends at 43, and header C, which starts
  // at 278: plain background.
  EXPECT_EQ(at(image, 5, 150), QColor(127, 127, 127));
  // Header B, 22..43: button face, light top and left, dark bottom and right.
  EXPECT_EQ(at(image, 100, 22), eight(palette.color(QPalette::Light)));
  EXPECT_EQ(at(image, 0, 30), eight(palette.color(QPalette::Light)));
  EXPECT_EQ(at(image, 100, 43), eight(palette.color(QPalette::Dark)));
  EXPECT_EQ(at(image, 199, 30), eight(palette.color(QPalette::Dark)));
  EXPECT_EQ(at(image, 3, 25), eight(palette.color(QPalette::Button)));
  // Header C against the bottom edge.
  EXPECT_EQ(at(image, 100, 278), eight(palette.color(QPalette::Light)));
  // The first image at its area, 5 pixels under the open header.
  const WRECT area = item("B1")->AREA();
  // Headers A and B take 22 rows each, so the items begin at 44, and 44 + 5 = 49.
  EXPECT_EQ(area.TOP, 49);
  EXPECT_EQ(at(image, area.LEFT, area.TOP), kImage);
  // 31 is the last pixel of a 32 pixel image. With the first corner this shows the image covers
  // its area unshrunk.
  EXPECT_EQ(at(image, area.LEFT + 31, area.TOP + 31), kImage);
  // White caption under it.
  EXPECT_GT(near(image, item("B1")->LABELAREA().drawingRect(), Qt::white), 0);
}

TEST_F(OutlookBarTest, HoverFrameIsRaisedSunkWhilePressedAndWipedOnLeave) {
  const WRECT area = item("B1")->AREA();
  const QPoint on = centreOf(area);
  const QColor light = eight(bar->palette().color(QPalette::Light));
  const QColor grey(127, 127, 127);
  // This moves the cursor itself, which may or may not bring an event; hover() then delivers one
  // for certain.
  QTest::mouseMove(bar, on);
  hover(on);
  QImage image = shot();
  // The frame lies one pixel outside the area on each side. The offset of 10 keeps the samples
  // away from the corners, where the two colours meet.
  EXPECT_EQ(at(image, area.LEFT - 1, area.TOP + 10), light);
  EXPECT_EQ(at(image, area.LEFT + 10, area.TOP - 1), light);
  EXPECT_EQ(at(image, area.RIGHT + 1, area.TOP + 10), QColor(Qt::black));
  EXPECT_EQ(at(image, area.LEFT + 10, area.BOTTOM + 1), QColor(Qt::black));

  press(on);
  image = shot();
  // Pressed, the two colours change places, which makes the frame look sunk.
  EXPECT_EQ(at(image, area.LEFT - 1, area.TOP + 10), QColor(Qt::black));
  EXPECT_EQ(at(image, area.RIGHT + 1, area.TOP + 10), light);

  release(on);
  image = shot();
  // The pointer is still over the item after the release, so the frame is raised again and not
  // gone.
  EXPECT_EQ(at(image, area.LEFT - 1, area.TOP + 10), light);
  EXPECT_EQ(owner.events, (QStringList{"clicked B1", "changed B1"}));

  // Left of the images, so the pointer has left the item and the frame's pixels must return to the
  // background grey.
  hover(QPoint(10, 200));
  image = shot();
  EXPECT_EQ(at(image, area.LEFT - 1, area.TOP + 10), grey);
  EXPECT_EQ(at(image, area.RIGHT + 1, area.TOP + 10), grey);
}

TEST_F(OutlookBarTest, MouseEventsReachTheOwner) {
  const QPoint first = centreOf(item("B1")->AREA());
  press(first);
  // With the button held, leaving the item lets it up and coming back presses it again. The
  // release on it then counts as one click, reported once.
  drag(QPoint(10, 200));
  EXPECT_FALSE(item("B1")->isPressed());
  drag(first);
  EXPECT_TRUE(item("B1")->isPressed());
  release(first);
  EXPECT_EQ(owner.events, (QStringList{"clicked B1", "changed B1"}));
  owner.events.clear();

  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, centreOf(bar->GETHEADERFROMSYMBOL("C")->AREA()));
  EXPECT_EQ(owner.events, QStringList{"header C"});
  EXPECT_EQ(bar->ACTIVEHEADER(), "C");
  // The right button opens nothing, so C stays the open header.
  QTest::mouseClick(bar, Qt::RightButton, Qt::NoModifier, centreOf(bar->GETHEADERFROMSYMBOL("A")->AREA()));
  EXPECT_EQ(bar->ACTIVEHEADER(), "C");
}

TEST_F(OutlookBarTest, ClientEdgeFramesTheClientArea) {
  bar->SETEXSTYLE(OUTLOOKBAR::kClientEdge, true);
  // The edge takes 2 pixels on each side: 200 - 4 = 196 and 300 - 4 = 296.
  EXPECT_EQ(bar->contentsRect(), QRect(2, 2, 196, 296));
  bar->RECALC();
  // The right bound is inclusive, 196 - 1 = 195. Two headers above end at 43, and header C keeps
  // the last 22 rows, 274 to 295, so the items end at 296 - 23 = 273.
  EXPECT_EQ(bar->GETINSIDERECT(), WRECT(0, 44, 195, 296 - 23));
  // The mouse is taken in client coordinates.
  const QPoint first = centreOf(item("B1")->AREA()) + QPoint(2, 2);
  // The item's area counts from the corner inside the edge while the click is given in widget
  // coordinates, so the point was moved by 2 and 2.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, first);
  EXPECT_EQ(owner.events, (QStringList{"clicked B1", "changed B1"}));
  bar->SETEXSTYLE(OUTLOOKBAR::kClientEdge, false);
  EXPECT_EQ(bar->contentsRect(), bar->rect());
}

TEST_F(OutlookBarTest, KivLookHighlightsTheRowAndUnderlinesTheCaption) {
  const QColor rowColour(200, 230, 255);
  const QColor hiliteText(255, 0, 0);
  const QColor normalText(0, 0, 255);
  bar->setSTYLE("KIVSTYLE");
  bar->setHILITEBACKGROUNDCOLOR(rowColour);
  OUTLOOKBARHEADER* open = bar->GETACTIVEHEADER();
  // Caption colours belong to the header, the row's highlight colour to the bar.
  open->setHILITECOLOR(hiliteText);
  open->setTEXTCOLOR(normalText);
  EXPECT_EQ(bar->BACKGROUNDCOLOR(), bar->palette().color(QPalette::Button));
  hover(centreOf(item("B1")->AREA()));
  QImage image = shot();
  const QRect label = item("B1")->LABELAREA().drawingRect();
  // Two pixels from the bar's left side, far from image and caption: the highlight spans the row
  // and not just the item.
  EXPECT_EQ(at(image, 2, item("B1")->AREA().TOP + 3), rowColour);
  // Absence is tested with the exact colour, presence elsewhere with near(), because smoothed text
  // may hold few exact pixels.
  EXPECT_EQ(count(image, label, normalText), 0);
  // The underline: one row of the label almost all in the highlight colour.
  int longest = 0;
  for (int y = label.top(); y <= label.bottom(); ++y)
    longest = std::max(longest, count(image, QRect(label.left(), y, label.width(), 1), hiliteText));
  // Letters leave gaps in a row of pixels, so a nearly full row can come from the underline alone.
  // A label 40 wide needs 38 matching pixels.
  EXPECT_GE(longest, label.width() - 2);
  // The other row keeps the bar's colour and its caption's own colour.
  EXPECT_EQ(at(image, 2, item("B2")->AREA().TOP + 3), eight(bar->BACKGROUNDCOLOR()));
  EXPECT_GT(near(image, item("B2")->LABELAREA().drawingRect(), normalText), 0);

  // The pointer is still over B1, so B2 is tested as disabled and not highlighted.
  item("B2")->DISABLE();
  image = shot();
  const QColor grey = eight(bar->palette().color(QPalette::Disabled, QPalette::WindowText));
  EXPECT_EQ(count(image, item("B2")->LABELAREA().drawingRect(), normalText), 0);
  EXPECT_GT(near(image, item("B2")->LABELAREA().drawingRect(), grey), 0);
}

TEST_F(OutlookBarTest, LongCaptionsAreCutOnHeadersAndWrappedOnItems) {
  // Eighty wide letters cannot fit in 200 pixels, so the caption has to be cut.
  bar->GETHEADERFROMSYMBOL("A")->setCAPTION(QString(80, 'W'));
  bar->SETITEMCAPTION("B1", "Una didascalia lunga abbastanza da andare su molte righe");
  const QImage image = shot();
  // The header's caption stays on its row and inside the box, to its end.
  const WRECT header = bar->GETHEADERFROMSYMBOL("A")->AREA();
  // The strip runs from RIGHT - 20 to RIGHT - 3: ink there shows the text uses the whole width.
  // The next check takes the column at RIGHT - 1, where no letter may reach.
  EXPECT_GT(ink(image, QRect(header.RIGHT - 20, 2, 18, 18)), 0);
  EXPECT_EQ(ink(image, QRect(header.RIGHT - 1, 1, 1, 20)), 0);
  // The item's caption takes several lines, all inside the items area.
  const WRECT label = item("B1")->LABELAREA();
  EXPECT_GE(label.HEIGHT(), 2 * bar->fontMetrics().height());
  EXPECT_LE(label.RIGHT, bar->GETINSIDERECT().RIGHT);
  // Start of the last text line. White pixels from here down show that the last line is painted
  // and that its height is not merely reserved.
  const int lastLine = label.BOTTOM - bar->fontMetrics().height();
  EXPECT_GT(near(image, QRect(label.LEFT, lastLine, label.WIDTH(), bar->fontMetrics().height()), Qt::white),
            0);
}

TEST_F(OutlookBarTest, ScrollArrowsAppearAndScroll) {
  OUTLOOKBARHEADER* open = bar->GETACTIVEHEADER();
  // Ten more items make twelve. Their images alone need 12 * 32 = 384 rows and the items area has
  // 234, from 44 to 277.
  for (int i = 3; i <= 12; ++i)
    open->ADDITEM(std::make_unique<OUTLOOKBARITEM>("X" + QString::number(i), "Voce", 1));
  bar->RECALC();
  // Asserted and not just expected, because the arrow is dereferenced next.
  ASSERT_TRUE(open->ISDOWNARROW());
  const QPoint down = centreOf(open->DOWNARROW()->AREA());
  press(down);
  EXPECT_TRUE(open->DOWNARROW()->isPressed());
  // Taken before the release, since the pressed look is gone afterwards.
  const QImage pressed = shot();
  release(down);
  EXPECT_EQ(open->FIRSTVISIBLEITEM(), 2);
  EXPECT_TRUE(open->ISUPARROW());
  // The arrow is painted over the items, pressed and released differently.
  const QRect arrow = open->DOWNARROW()->AREA().drawingRect();
  // The same rectangle in both images, so the difference is the arrow's own look. No image green
  // inside it shows that it covers the items beneath.
  EXPECT_NE(pressed.copy(arrow), shot().copy(arrow));
  EXPECT_EQ(count(shot(), arrow, kImage), 0);
}

TEST_F(OutlookBarTest, PressedHeaderSinksAndKivHeadersShowImageAndBoldOpenCaption) {
  const QPalette palette = bar->palette();
  const QPoint onA = centreOf(bar->GETHEADERFROMSYMBOL("A")->AREA());
  press(onA);
  QImage image = shot();
  // The reverse of a resting header: dark on the top row and light on the bottom one, row 21.
  EXPECT_EQ(at(image, 100, 0), eight(palette.color(QPalette::Dark)));
  EXPECT_EQ(at(image, 100, 21), eight(palette.color(QPalette::Light)));
  // Let go away from the header, the press opens nothing. B must stay open for the bold caption
  // check below.
  release(QPoint(10, 200));
  EXPECT_EQ(bar->ACTIVEHEADER(), "B");

  QPixmap red(16, 16);
  red.fill(Qt::red);
  bar->setSMALLIMAGELIST(ui::ImageList{QSize(16, 16), {QIcon(red)}});
  // D goes in before A and so lands at the top of the bar. The last argument is the number of its
  // small image.
  bar->INSERTHEADER(std::make_unique<OUTLOOKBARHEADER>("D", "Con immagine", QVariant(), 1), "A");
  bar->setSTYLE("KIVSTYLE");
  image = shot();
  const WRECT withImage = bar->GETHEADERFROMSYMBOL("D")->AREA();
  EXPECT_EQ(withImage.TOP, 0);
  EXPECT_EQ(at(image, withImage.LEFT + 2, withImage.TOP + 2), QColor(Qt::red));
  // A 16 pixel image that starts at 2 ends at 17, so these two samples are its opposite corners.
  EXPECT_EQ(at(image, withImage.LEFT + 17, withImage.TOP + 17), QColor(Qt::red));
  // The open header's caption is heavier than the same caption closed.
  const WRECT open = bar->GETHEADERFROMSYMBOL("B")->AREA();
  const WRECT closed = bar->GETHEADERFROMSYMBOL("C")->AREA();
  // Both headers now carry the same text, so a difference in ink comes from the weight of the
  // font.
  bar->GETHEADERFROMSYMBOL("C")->setCAPTION(bar->GETHEADERFROMSYMBOL("B")->CAPTION());
  image = shot();
  // Two pixels are left out on each side so that the dark edge lines do not count as ink.
  EXPECT_GT(ink(image, open.drawingRect().adjusted(2, 2, -2, -2)),
            ink(image, closed.drawingRect().adjusted(2, 2, -2, -2)));
}

}  // namespace

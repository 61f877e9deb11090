/*
 * The scroll arithmetic is tested first on a bare ImageScrollModel, with no widget: model() builds
 * one, scroll codes or a drag move it, and its public fields are read back. After that a shown
 * CCIMAGECONTAINER receives Qt key and mouse events, and the offsets in its model are compared
 * with its scroll bars, cursor and drag state. Both halves mostly use a 200 by 100 control, so the
 * expected numbers follow from the image size alone.
 */
#include "pages/image_container.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

namespace {

using pages::ImageScrollModel;
using pages::ScrollCode;

// validateScrollBars comes last because it works out the bars and ranges from the values set
// before it. The 2 counts twice in a range, and the 16 is added when both bars show: an image 300
// wide in a control of 200 gives 300 - 200 + 4 = 104, or 120 with the vertical bar too.
ImageScrollModel model(QSize control, QSize image, bool fit = false, bool stretch = false) {
  ImageScrollModel m;
  m.setMetrics(2, 16);
  m.setControlSize(control);
  m.setImageSize(image);
  m.setFit(fit);
  m.setStretch(stretch);
  m.validateScrollBars();
  return m;
}

// An image exactly as high as the control gets no vertical bar, even when the horizontal one
// shows. Under stretch the vertical range still counts unscaled image rows: 300 - 100 + 4 = 204.
TEST(ImageScrollModel, BarsAndRanges) {
  struct Case {
    const char* what;
    QSize image;
    bool fit, stretch;
    bool horizontal, vertical;
    int horizontalMax, verticalMax;
  } const cases[] = {
      {"smaller both ways", {100, 50}, false, false, false, false, 0, 0},
      {"100 wider only", {300, 100}, false, false, true, false, 100 + 4, 0},
      {"taller only", {200, 150}, false, false, false, true, 0, 50 + 4},
      {"wider and taller", {300, 300}, false, false, true, true, 100 + 4 + 16, 200 + 4 + 16},
      {"fit", {3000, 3000}, true, false, false, false, 0, 0},
      {"stretch, very wide", {5000, 300}, false, true, false, true, 0, 300 - 100 + 4},
      {"stretch, low", {5000, 80}, false, true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageScrollModel m = model({200, 100}, c.image, c.fit, c.stretch);
    EXPECT_EQ(m.LHORZSCROLL, c.horizontal);
    EXPECT_EQ(m.LVERTSCROLL, c.vertical);
    EXPECT_EQ(m.NHORZMAX, c.horizontalMax);
    EXPECT_EQ(m.NVERTMAX, c.verticalMax);
    EXPECT_EQ(m.NHORZPOS, 0);
    EXPECT_EQ(m.NVERTPOS, 0);
  }
}

TEST(ImageScrollModel, ScrollCodesStayWithinTheRange) {
  ImageScrollModel m = model({200, 100}, {300, 300});
  m.scroll(false, ScrollCode::LineBack);
  EXPECT_EQ(m.NVERTPOS, 0);
  m.scroll(false, ScrollCode::PageForward);
  m.scroll(false, ScrollCode::LineForward);
  EXPECT_EQ(m.NVERTPOS, 24);
  m.scroll(true, ScrollCode::PageForward);
  m.scroll(true, ScrollCode::PageBack);
  m.scroll(true, ScrollCode::LineForward);
  EXPECT_EQ(m.NHORZPOS, 4);
  // ThumbTrack carries an absolute position, here cut to 300 - 100 + 4 + 16 = 220. Other leaves
  // the offset alone whatever value comes with it.
  m.scroll(false, ScrollCode::ThumbTrack, 5000);
  EXPECT_EQ(m.NVERTPOS, m.NVERTMAX);
  m.scroll(false, ScrollCode::Other, 3);
  EXPECT_EQ(m.NVERTPOS, m.NVERTMAX);
  // Validating again puts the offset back to 0 although neither size has changed, so a caller
  // loses its place by it.
  m.validateScrollBars();
  EXPECT_EQ(m.NVERTPOS, 0);
}

TEST(ImageScrollModel, TheHandFollowsThePointerInsideTheControlOnly) {
  ImageScrollModel m = model({200, 100}, {400, 400});
  m.scroll(false, ScrollCode::ThumbTrack, 50);
  m.scroll(true, ScrollCode::ThumbTrack, 50);
  m.startDrag({60, 60});
  // The offset moves against the pointer: from 50, going 10 left and 5 up gives 60 and 55.
  m.dragTo({50, 55});
  EXPECT_EQ(m.NHORZPOS, 60);
  EXPECT_EQ(m.NVERTPOS, 55);
  m.dragTo({70, -10});  // above the control: nothing vertically
  EXPECT_EQ(m.NHORZPOS, 40);
  EXPECT_EQ(m.NVERTPOS, 55);
  // The move above the control must not count as travel. Measured from the press, 50 + 60 - 80 =
  // 30, and later at y = 0, which is still inside, 50 + 60 - 0 = 110.
  m.dragTo({70, 80});
  EXPECT_EQ(m.NVERTPOS, 30);
  m.dragTo({70, 100});
  m.dragTo({70, 0});
  EXPECT_EQ(m.NVERTPOS, 110);
}

TEST(ImageScrollModel, StretchBandsAndTheLastOneThatFitted) {
  // The width shrinks 400 to 200, a factor of 2, so 100 control rows show 200 image rows. The
  // corners in the expected rectangles are inclusive, hence 399 and 199.
  ImageScrollModel m = model({200, 100}, {400, 1000}, false, true);  // a band is 200 image rows
  EXPECT_EQ(m.stretchSource(), QRect(QPoint(0, 0), QPoint(399, 199)));
  m.NVERTPOS = 800;
  EXPECT_EQ(m.stretchSource(), QRect(QPoint(0, 800), QPoint(399, 999)));
  EXPECT_EQ(m.NLASTTOP, 800);
  // A band from 850 would end at row 1049, beyond the last row 999, so the top falls back to the
  // 800 that the call before left in NLASTTOP.
  m.NVERTPOS = 850;  // past the last band that fits
  EXPECT_EQ(m.stretchSource(), QRect(QPoint(0, 800), QPoint(399, 999)));
  EXPECT_EQ(m.NLASTTOP, 800);

  // With no control width there is no scale to compute, and the result is an empty optional.
  ImageScrollModel zeroWidth = model({0, 100}, {400, 1000}, false, true);
  EXPECT_FALSE(zeroWidth.stretchSource().has_value());
}

class ImageContainerTest : public ::testing::Test {
 protected:
  // The container must really be on screen, since the tests ask about focus and visible bars. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    container.resize(200, 100);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
  }
  static QImage image(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
  }
  // Here button is the one that caused the event and buttons those held after it, so a move passes
  // NoButton and a release leaves its own button out. sendEvent delivers at once, so the result
  // can be checked on the next line.
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* viewport = container.viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
  }

  CCIMAGECONTAINER container;
};

TEST_F(ImageContainerTest, KeysScrollByFourAndTwentyAndShiftPagesSideways) {
  container.setIMAGE(image(600, 600));
  QTest::keyClick(&container, Qt::Key_Up);
  EXPECT_EQ(container.model().NVERTPOS, 0);
  QTest::keyClick(&container, Qt::Key_Down);
  EXPECT_EQ(container.model().NVERTPOS, 4);
  QTest::keyClick(&container, Qt::Key_PageDown);
  EXPECT_EQ(container.model().NVERTPOS, 24);
  QTest::keyClick(&container, Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(container.model().NHORZPOS, 20);
  EXPECT_EQ(container.model().NVERTPOS, 24);
  EXPECT_EQ(container.verticalScrollBar()->value(), 24);
  EXPECT_EQ(container.horizontalScrollBar()->value(), 20);
  EXPECT_EQ(container.verticalScrollBar()->minimum(), 0);
  EXPECT_EQ(container.verticalScrollBar()->maximum(), container.model().NVERTMAX);

  // Control runs the other way here: the bar is moved and the model has to follow.
  container.verticalScrollBar()->setValue(0);  // the thumb reaches offset 0
  EXPECT_EQ(container.model().NVERTPOS, 0);
  container.setIMAGEFIT(true);
  EXPECT_FALSE(container.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(container.verticalScrollBar()->isVisible());
}

TEST_F(ImageContainerTest, TheHandDragsWithTheLeftButtonAlone) {
  container.setIMAGE(image(600, 600));
  mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(container.dragging());
  EXPECT_EQ(container.viewport()->cursor().shape(), Qt::ClosedHandCursor);
  EXPECT_TRUE(container.hasFocus());
  mouse(QEvent::MouseMove, {40, 45}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(container.model().NHORZPOS, 10);
  EXPECT_EQ(container.model().NVERTPOS, 5);
  // Without Shift this move would give 50 - 30 = 20 across; the offset stays at 10. A second held
  // button blocks the move in the same way.
  mouse(QEvent::MouseMove, {30, 35}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(container.model().NHORZPOS, 10);
  mouse(QEvent::MouseMove, {30, 35}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
  EXPECT_EQ(container.model().NVERTPOS, 5);
  mouse(QEvent::MouseButtonRelease, {30, 35}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(container.dragging());
  EXPECT_NE(container.viewport()->cursor().shape(), Qt::ClosedHandCursor);
}

TEST_F(ImageContainerTest, ASmallImageOrNoneTakesNoHand) {
  // The container is reused for the null image, so the release below ends the first press before
  // the second round.
  for (const QImage& picture : {image(50, 50), QImage()}) {
    container.setIMAGE(picture);
    mouse(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(container.dragging());
    EXPECT_NE(container.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    QTest::keyClick(&container, Qt::Key_Down);
    EXPECT_EQ(container.model().NVERTPOS, 0);
  }
}

TEST_F(ImageContainerTest, PaintsEveryModeWithoutFault) {
  const QImage picture = image(640, 480);
  // Mode 0 is neither fit nor stretch, 1 is fit and 2 is stretch; grab paints synchronously, so
  // LDRAWBACKGROUND can be read straight after it.
  for (int mode = 0; mode < 3; ++mode) {
    container.setIMAGEFIT(mode == 1);
    container.setSTREATCHON(mode == 2);
    container.setIMAGE(picture);
    const QImage shot = container.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_FALSE(container.LDRAWBACKGROUND);
  }
  container.resize(0, 100);
  container.setSTREATCHON(true);
  (void)container.grab();  // a stretch paint at width 0 draws nothing
}

}  // namespace

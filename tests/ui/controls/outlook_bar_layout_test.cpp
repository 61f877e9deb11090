/*
 * Checks the geometry and the mouse handling of the outlook bar without a window. FakeSurface
 * gives the layout fixed sizes, so that each rectangle can be worked out by hand, and counts the
 * repaints it asks for; RecordingOwner writes down the events in order. The bar takes ownership of
 * its headers and these of their items, and RECALC() places them: headers stacked around the open
 * one, its items in the space between. The tests then press, drag and release at points taken from
 * those rectangles, so the layout must be up to date before a point is chosen.
 */
#include "ui/controls/outlook_bar_layout.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A surface of fixed size whose captions are 6 pixels a character and 13 a
// line, broken at blanks.
class FakeSurface : public ui::OutlookBarSurface {
 public:
  // Pixels run from 0 to 199 and 0 to 399. Rectangles name their last pixel, hence the 199 and h -
  // 1 below.
  QSize size{200, 400};
  int repaints = 0;
  // Partial repaints are kept one by one, so that a test can tell one repaint from two.
  QList<WRECT> areas;

  QSize clientSize() const override { return size; }
  QSize captionExtent(const QString& caption, int width) const override {
    int lines = 1;
    int widest = 0;
    int line = 0;
    // Words are joined as long as they fit. For "aaaa", 25 letters b and "ccc", the first two take
    // 24 + 6 + 150 = 180 pixels; "ccc" would make it 204, so at a width of 180 it starts a second
    // line and the extent is 180 by 26.
    for (const QString& word : caption.split(QLatin1Char(' '))) {
      const int wordWidth = 6 * int(word.size());
      const int joined = line == 0 ? wordWidth : line + 6 + wordWidth;
      // A word wider than the line is not broken: the first word of a line is taken as it is.
      if (line > 0 && joined > width) {
        widest = std::max(widest, line);
        ++lines;
        line = wordWidth;
      } else {
        line = joined;
      }
    }
    // The last line has not been compared in the loop, so it is here.
    return QSize(std::max(widest, line), 13 * lines);
  }
  QSize arrowSize() const override { return QSize(16, 16); }
  void repaintAll() override { ++repaints; }
  void repaintArea(const WRECT& area) override { areas.append(area); }
};

class RecordingOwner : public ui::OutlookBarOwner {
 public:
  QStringList events;
  // Kind and name go into one text, so comparing the list checks the order of events as well.
  void OLBHEADERCHANGED(OUTLOOKBARHEADER* header) override { events << "header " + header->NAMESYM(); }
  void OLBITEMCLICKED(OUTLOOKBARITEM* item) override { events << "clicked " + item->NAMESYM(); }
  void OLBITEMCHANGED(OUTLOOKBARITEM* item) override { events << "changed " + item->NAMESYM(); }
};

ui::ImageList images(int size, int count = 5) {
  ui::ImageList list;
  list.iconSize = QSize(size, size);
  // The icons are empty: the layout needs their number and size, not their pictures.
  for (int i = 0; i < count; ++i) list.icons.append(QIcon());
  return list;
}

// Items are named after their header and numbered from 1, so header("B", 3) brings B1, B2 and B3.
// All show image 1 and share the caption. The caller gets ownership and hands it on to the bar.
std::unique_ptr<OUTLOOKBARHEADER> header(const QString& name, int items = 0, const QString& caption = {}) {
  auto made = std::make_unique<OUTLOOKBARHEADER>(name, name);
  for (int i = 1; i <= items; ++i)
    made->ADDITEM(std::make_unique<OUTLOOKBARITEM>(name + QString::number(i), caption, 1));
  return made;
}

class OutlookBarLayoutTest : public ::testing::Test {
 protected:
  OutlookBarLayoutTest() : bar(&surface) { bar.setOutlookBarOwner(&owner); }

  // Three headers A, B, C; B open with the given items.
  void threeHeaders(int items = 3, const QString& caption = {}) {
    bar.ADDHEADER(header("A", 2));
    bar.ADDHEADER(header("B", items, caption));
    bar.ADDHEADER(header("C", 2));
    bar.setIMAGELIST(images(32));
    // With A and B above, the items area of B starts at 2 * 22 = 44, the number many tests count
    // from.
    bar.setACTIVEHEADER("B");
  }
  QPoint centreOf(const WRECT& area) const {
    return QPoint((area.LEFT + area.RIGHT) / 2, (area.TOP + area.BOTTOM) / 2);
  }
  // Press and release at one point, the shortest way to a full click.
  void click(QPoint at) {
    bar.MOUSEBUTTONDOWN(at, Qt::LeftButton, Qt::NoModifier);
    bar.MOUSEBUTTONUP(at, Qt::LeftButton);
  }
  OUTLOOKBARITEM* item(const QString& name) const { return bar.GETITEMFROMSYMBOL(name); }

  FakeSurface surface;
  RecordingOwner owner;
  ui::OutlookBarLayout bar;
};

TEST_F(OutlookBarLayoutTest, HeadersStackAboveAndBelowTheOpenOne) {
  struct Case {
    const char* open;
    int headerHeight;
    QList<int> tops;
    WRECT inside;
  };
  // Headers up to the open one stack from the top, those after it from the bottom. With B open, A
  // and B are at 0 and 22 and C at 378, which leaves 44 to 377 for the items. With height 0 the
  // items get the whole surface.
  const int h = 400;
  const Case cases[] = {
      {"B", 22, {0, 22, h - 22}, WRECT(0, 44, 199, h - 23)},
      {"C", 22, {0, 22, 44}, WRECT(0, 66, 199, h - 1)},
      {"A", 22, {0, h - 44, h - 22}, WRECT(0, 22, 199, h - 45)},
      {"B", 0, {0, 0, h}, WRECT(0, 0, 199, h - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    // These hide the fixture's surface and bar, so that each case starts with no headers.
    FakeSurface surface;
    ui::OutlookBarLayout bar(&surface);
    for (const char* name : {"A", "B", "C"}) bar.ADDHEADER(header(name, 1));
    bar.setHEADERHEIGHT(c.headerHeight);
    bar.setACTIVEHEADER(c.open);
    bar.RECALC();
    for (int i = 0; i < 3; ++i) {
      // At height 0 the bottom is one less than the top, so no point can lie inside.
      EXPECT_EQ(bar.header(i)->AREA(), WRECT(0, c.tops[i], 199, c.tops[i] + c.headerHeight - 1)) << i;
    }
    EXPECT_EQ(bar.GETINSIDERECT(), c.inside);
  }
}

TEST_F(OutlookBarLayoutTest, NoOpenHeaderStacksEverythingAtTheTopAndShowsNoItems) {
  threeHeaders();
  const WRECT before = bar.GETINSIDERECT();
  bar.setACTIVEHEADER("NOSUCH");
  bar.RECALC();
  // With no header open all three stack from the top, the third at 2 * 22 = 44.
  EXPECT_EQ(bar.header(2)->AREA().TOP, 44);
  // The inside rectangle keeps its last value, so it cannot tell whether items are shown; the
  // active header does.
  EXPECT_EQ(bar.GETINSIDERECT(), before);
  EXPECT_EQ(bar.GETITEMFROMPOINT(QPoint(100, 60)), nullptr);
  EXPECT_EQ(bar.GETACTIVEHEADER(), nullptr);
}

TEST_F(OutlookBarLayoutTest, HeaderHeightZeroHidesTheHeadersFromTheMouse) {
  threeHeaders();
  bar.setHEADERHEIGHT(0);
  bar.RECALC();
  for (int y : {0, 1, 200, 399}) EXPECT_EQ(bar.GETHEADERFROMPOINT(QPoint(10, y)), nullptr) << y;
  // A negative height counts as 0.
  bar.setHEADERHEIGHT(-5);
  EXPECT_EQ(bar.HEADERHEIGHT(), 0);
}

TEST_F(OutlookBarLayoutTest, AnImagedHeaderRaisesTheHeaderHeightToItsImage) {
  struct Case {
    int smallSize;
    int largeSize;
    int expected;
  };
  // The height becomes the image plus 4, but not less than the 22 it had: 16 needs 20 and stays at
  // 22, 24 gives 28. The small images go first, so 24 and 32 give 28 and not 36; the large ones
  // stand in when there are no small ones. With neither, nothing changes.
  for (const Case& c : {Case{16, 32, 22}, Case{24, 32, 28}, Case{0, 24, 28}, Case{0, 0, 22}}) {
    FakeSurface surface;
    ui::OutlookBarLayout bar(&surface);
    if (c.smallSize) bar.setSMALLIMAGELIST(images(c.smallSize));
    if (c.largeSize) bar.setIMAGELIST(images(c.largeSize));
    bar.ADDHEADER(header("PLAIN"));
    EXPECT_EQ(bar.HEADERHEIGHT(), 22);
    bar.ADDHEADER(std::make_unique<OUTLOOKBARHEADER>("IMAGED", "Imaged", QVariant(), 1));
    EXPECT_EQ(bar.HEADERHEIGHT(), c.expected) << c.smallSize << " " << c.largeSize;
  }
}

TEST_F(OutlookBarLayoutTest, InsertingBeforeAHeaderAndAfterOneNamedLast) {
  bar.ADDHEADER(header("LAST"));
  // SECOND is added later but comes before LAST: ADDHEADER puts a new header ahead of one with
  // that name.
  bar.ADDHEADER(header("SECOND"));
  bar.INSERTHEADER(header("FIRST"), "second");
  // A name that matches nothing appends, so END comes even after LAST. The match ignores case, as
  // "second" above shows.
  bar.INSERTHEADER(header("END"), "nosuch");
  QStringList order;
  for (int i = 0; i < bar.headerCount(); ++i) order << bar.header(i)->NAMESYM();
  EXPECT_EQ(order, (QStringList{"FIRST", "SECOND", "LAST", "END"}));
  EXPECT_EQ(bar.header(0)->CONTROL(), &bar);
}

TEST_F(OutlookBarLayoutTest, ItemsWithoutCaptionsFollowEvery38PixelsFromFiveUnderTheHeader) {
  threeHeaders(3);
  bar.RECALC();
  OUTLOOKBARHEADER* open = bar.GETACTIVEHEADER();
  // Images are centred between 0 and 199: (199 - 32) / 2 = 83.
  const int x = (199 - 32) / 2;
  for (int i = 1; i <= 3; ++i) {
    // The step of 38 is the image of 32 and a gap of 6, so the items start at 49, 87 and 125.
    const int y = 44 + 5 + (i - 1) * 38;
    EXPECT_EQ(open->GETITEM(i)->AREA(), WRECT(x, y, x + 32, y + 32)) << i;
  }
  EXPECT_EQ(open->LASTVISIBLEITEM(), 3);
  EXPECT_FALSE(open->ISDOWNARROW());
  EXPECT_FALSE(open->ISUPARROW());
  // An arrow that is not needed has an empty rectangle.
  EXPECT_EQ(open->UPARROW()->AREA(), WRECT());
}

TEST_F(OutlookBarLayoutTest, CaptionsAreWrappedAndCentredUnderTheirImage) {
  bar.ADDHEADER(header("B"));
  OUTLOOKBARHEADER* open = bar.GETHEADERFROMSYMBOL("B");
  // "aaaa" and the long word make 180 pixels; "ccc" goes on a second line.
  open->ADDITEM(std::make_unique<OUTLOOKBARITEM>("LONG", "aaaa " + QString(25, 'b') + " ccc", 1));
  open->ADDITEM(std::make_unique<OUTLOOKBARITEM>("NEXT", "x", 2));
  bar.setIMAGELIST(images(32));
  bar.setACTIVEHEADER("B");
  // Header 22, gap 5, image 32 and gap 3 put the caption at 62. It is 180 wide, so it starts at
  // (199 - 180) / 2 = 9. Two lines take 26, and after a gap of 6 the next item starts at 94.
  const int labelTop = 22 + 5 + 32 + 3;
  const int left = (199 - 180) / 2;
  EXPECT_EQ(item("LONG")->LABELAREA(), WRECT(left, labelTop, left + 180, labelTop + 26));
  EXPECT_EQ(item("LONG")->TOTALHEIGHT(), 32 + 3 + 26);
  EXPECT_EQ(item("NEXT")->AREA().TOP, labelTop + 26 + 6);
  // A new caption is measured at the next layout; the items below move.
  bar.SETITEMCAPTION("long", "a");
  bar.RECALC();
  // One line in place of two: 62 + 13 + 6 = 81.
  EXPECT_EQ(item("NEXT")->AREA().TOP, labelTop + 13 + 6);
}

TEST_F(OutlookBarLayoutTest, ScrollingTwelveItemsOneAtATime) {
  surface.size = QSize(200, 44 + 22 + 200);  // items area 44..243
  // An item takes 32 + 3 + 13 + 6 = 54 pixels, so they start at 49, 103, 157 and 211. The fourth
  // has its image inside, but its caption ends at 259, past 243, so it is the last visible one.
  threeHeaders(12, "Voce");
  bar.RECALC();
  OUTLOOKBARHEADER* open = bar.GETACTIVEHEADER();
  EXPECT_TRUE(open->ISDOWNARROW());
  EXPECT_FALSE(open->ISUPARROW());
  // The item that crosses the bottom edge counts as visible.
  const int last = open->LASTVISIBLEITEM();
  EXPECT_GT(open->GETITEM(last)->LABELAREA().BOTTOM, bar.GETINSIDERECT().BOTTOM);
  EXPECT_LT(open->GETITEM(last)->AREA().TOP, bar.GETINSIDERECT().BOTTOM);

  int clicks = 0;
  // The limit of 20 ends the test even if the arrow does not go away.
  while (open->ISDOWNARROW() && clicks < 20) {
    const int first = open->FIRSTVISIBLEITEM();
    // The arrow's place is read again each time, as a layout may have moved it.
    click(centreOf(open->DOWNARROW()->AREA()));
    ++clicks;
    EXPECT_EQ(open->FIRSTVISIBLEITEM(), first + 1);
    EXPECT_TRUE(open->ISUPARROW());
    EXPECT_GT(surface.repaints, 0);
  }
  // The down arrow goes once the last image and label fit.
  const OUTLOOKBARITEM* twelfth = open->GETITEM(12);
  EXPECT_EQ(open->LASTVISIBLEITEM(), 12);
  EXPECT_LE(twelfth->LABELAREA().BOTTOM, bar.GETINSIDERECT().BOTTOM);
  // At the end of the list there is nothing left to scroll, and the answer says so. With item 10
  // first, the caption of item 12 ends at 205; with item 9 first it would end at 259, so nine
  // clicks are enough.
  EXPECT_FALSE(bar.SCROLLDOWN());
  EXPECT_LT(clicks, 12);

  click(centreOf(open->UPARROW()->AREA()));
  EXPECT_EQ(open->FIRSTVISIBLEITEM(), clicks);
  // Clicks on the arrows stay inside the bar: the owner hears nothing.
  EXPECT_TRUE(owner.events.isEmpty()) << owner.events.join(", ").toStdString();
}

TEST_F(OutlookBarLayoutTest, TheCutPartOfAnItemCannotBeClicked) {
  surface.size = QSize(200, 44 + 22 + 60);  // items area 44..103
  threeHeaders(3);
  bar.RECALC();
  OUTLOOKBARITEM* second = bar.GETACTIVEHEADER()->GETITEM(2);  // image 87..119
  EXPECT_EQ(bar.GETACTIVEHEADER()->LASTVISIBLEITEM(), 2);
  EXPECT_EQ(bar.GETITEMFROMPOINT(QPoint(100, 95)), second);
  // The point lies in the item's own rectangle but below 103, where header C covers it. The hit
  // test must therefore check the items area as well.
  EXPECT_EQ(bar.GETITEMFROMPOINT(QPoint(100, 110)), nullptr);
}

TEST_F(OutlookBarLayoutTest, AScrollPositionPastTheItemsShowsNone) {
  threeHeaders(3);
  OUTLOOKBARHEADER* open = bar.GETACTIVEHEADER();
  // Items count from 1, so 0 and -3 lie before the first and 7 past the third. The position is
  // taken as given, and the layout must cope with it.
  for (int position : {0, 7, -3}) {
    open->setFIRSTVISIBLEITEM(position);
    bar.RECALC();
    for (int y = 44; y < 380; y += 5) EXPECT_EQ(bar.GETITEMFROMPOINT(QPoint(100, y)), nullptr) << position;
    EXPECT_FALSE(open->ISDOWNARROW());
  }
}

TEST_F(OutlookBarLayoutTest, MouseMakesTheOwnersEvents) {
  enum Kind { Press, Drag, Release };
  // The values index the points array below, so both must keep the same order. OnA and OnB stand
  // for the items B1 and B2.
  enum Where { OnA, OnB, Off };
  struct Step {
    Kind kind;
    Where where;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    QStringList events;
  };
  // The click is reported at the release, and only when it falls on the pressed item; leaving it
  // and coming back in between does no harm. "changed" follows when the item differs from the one
  // clicked before, so a second click on B1 brings "clicked" alone.
  const Case cases[] = {
      {"press, drag off, back, release",
       {{Press, OnA}, {Drag, Off}, {Drag, OnA}, {Release, OnA}},
       {"clicked B1", "changed B1"}},
      {"release off", {{Press, OnA}, {Drag, Off}, {Release, Off}}, {}},
      {"same item twice",
       {{Press, OnA}, {Release, OnA}, {Press, OnA}, {Release, OnA}},
       {"clicked B1", "changed B1", "clicked B1"}},
      {"A, B, A",
       {{Press, OnA}, {Release, OnA}, {Press, OnB}, {Release, OnB}, {Press, OnA}, {Release, OnA}},
       {"clicked B1", "changed B1", "clicked B2", "changed B2", "clicked B1", "changed B1"}},
      {"pressed on one, released on another", {{Press, OnA}, {Release, OnB}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSurface surface;
    RecordingOwner owner;
    ui::OutlookBarLayout bar(&surface);
    bar.setOutlookBarOwner(&owner);
    bar.ADDHEADER(header("B", 3));
    bar.setIMAGELIST(images(32));
    bar.setACTIVEHEADER("B");
    // The last point is at x = 5, left of the centred images, so it hits no item.
    const QPoint points[] = {centreOf(bar.GETITEMFROMSYMBOL("B1")->AREA()),
                             centreOf(bar.GETITEMFROMSYMBOL("B2")->AREA()), QPoint(5, 300)};
    for (const Step& step : c.steps) {
      const QPoint at = points[step.where];
      if (step.kind == Press) bar.MOUSEBUTTONDOWN(at, Qt::LeftButton, Qt::NoModifier);
      if (step.kind == Drag) bar.MOUSEDRAG(at);
      if (step.kind == Release) bar.MOUSEBUTTONUP(at, Qt::LeftButton);
    }
    EXPECT_EQ(owner.events, c.events);
    // The release ends the press wherever it happens, or a later drag would act on the old item.
    EXPECT_TRUE(bar.PRESSEDITEM().isEmpty());
  }
}

TEST_F(OutlookBarLayoutTest, PressingAndDraggingChangesThePressedLookOnlyOnChange) {
  threeHeaders(3);
  bar.RECALC();
  OUTLOOKBARITEM* first = item("B1");
  const QPoint on = centreOf(first->AREA());
  bar.MOUSEBUTTONDOWN(on, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(first->isPressed());
  // The press repaints the item's own area once. Moving within the item adds nothing, leaving it
  // repaints it again.
  EXPECT_EQ(surface.areas.size(), 1);
  bar.MOUSEDRAG(on + QPoint(1, 1));
  EXPECT_EQ(surface.areas.size(), 1);
  bar.MOUSEDRAG(QPoint(5, 300));
  EXPECT_FALSE(first->isPressed());
  EXPECT_EQ(surface.areas.size(), 2);
  bar.MOUSEDRAG(on);
  EXPECT_TRUE(first->isPressed());
  bar.MOUSEBUTTONUP(on, Qt::LeftButton);
  EXPECT_FALSE(first->isPressed());
}

TEST_F(OutlookBarLayoutTest, HeadersOpenOnAClickOfTheirOwn) {
  threeHeaders(3);
  bar.RECALC();
  const QPoint headerA = centreOf(bar.GETHEADERFROMSYMBOL("A")->AREA());
  const QPoint headerB = centreOf(bar.GETHEADERFROMSYMBOL("B")->AREA());
  const QPoint headerC = centreOf(bar.GETHEADERFROMSYMBOL("C")->AREA());
  // Released on another header, or on the open one: nothing.
  bar.MOUSEBUTTONDOWN(headerA, Qt::LeftButton, Qt::NoModifier);
  EXPECT_TRUE(bar.GETHEADERFROMSYMBOL("A")->isPressed());
  // The release on C drops A's pressed look and opens neither.
  bar.MOUSEBUTTONUP(headerC, Qt::LeftButton);
  EXPECT_FALSE(bar.GETHEADERFROMSYMBOL("A")->isPressed());
  // B is open already, so a click on it is no change and makes no event.
  click(headerB);
  EXPECT_TRUE(owner.events.isEmpty());
  EXPECT_EQ(bar.ACTIVEHEADER(), "B");
  // A click of its own opens C.
  const int repaints = surface.repaints;
  click(headerC);
  EXPECT_EQ(owner.events, QStringList{"header C"});
  EXPECT_EQ(bar.ACTIVEHEADER(), "C");
  EXPECT_GT(surface.repaints, repaints);
  // Each header keeps its own scroll position.
  bar.RECALC();
  EXPECT_EQ(bar.GETHEADERFROMSYMBOL("C")->FIRSTVISIBLEITEM(), 1);
}

TEST_F(OutlookBarLayoutTest, DisabledElementsAreHoveredButNotPressed) {
  threeHeaders(3);
  bar.RECALC();
  OUTLOOKBARITEM* first = item("B1");
  first->DISABLE();
  EXPECT_GT(surface.repaints, 0);
  const QPoint on = centreOf(first->AREA());
  // Hovering still names the disabled item, though the click that follows has no effect.
  bar.MOUSEMOVE(on);
  EXPECT_EQ(bar.HOVERITEM(), "B1");
  click(on);
  EXPECT_FALSE(first->isPressed());
  EXPECT_TRUE(owner.events.isEmpty());
  // A disabled header does not open either: B stays the active one.
  bar.GETHEADERFROMSYMBOL("C")->DISABLE();
  click(centreOf(bar.GETHEADERFROMSYMBOL("C")->AREA()));
  EXPECT_EQ(bar.ACTIVEHEADER(), "B");
}

TEST_F(OutlookBarLayoutTest, OnlyAPlainLeftPressCounts) {
  threeHeaders(3);
  bar.RECALC();
  const QPoint on = centreOf(item("B1")->AREA());
  struct Case {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& c : {Case{Qt::RightButton, Qt::NoModifier}, Case{Qt::MiddleButton, Qt::NoModifier},
                        Case{Qt::LeftButton, Qt::ShiftModifier}, Case{Qt::LeftButton, Qt::ControlModifier}}) {
    bar.MOUSEBUTTONDOWN(on, c.button, c.modifiers);
    EXPECT_TRUE(bar.PRESSEDITEM().isEmpty());
    // The release is a plain left one, so a press wrongly taken would complete a click here and
    // show up in the events.
    bar.MOUSEBUTTONUP(on, Qt::LeftButton);
  }
  EXPECT_TRUE(owner.events.isEmpty());
}

TEST_F(OutlookBarLayoutTest, HoverFollowsTheMouseOverItemsOnly) {
  threeHeaders(3);
  bar.RECALC();
  bar.MOUSEMOVE(centreOf(item("B1")->AREA()));
  EXPECT_EQ(bar.HOVERITEM(), "B1");
  EXPECT_EQ(surface.areas.size(), 1);
  // Still on B1, so there is no further repaint.
  bar.MOUSEMOVE(centreOf(item("B1")->AREA()) + QPoint(1, 0));
  EXPECT_EQ(surface.areas.size(), 1);
  bar.MOUSEMOVE(centreOf(item("B2")->AREA()));
  EXPECT_EQ(bar.HOVERITEM(), "B2");
  EXPECT_EQ(surface.areas.size(), 3);  // the old row and the new one
  // Headers do not count for hovering, and moving onto one clears the item.
  bar.MOUSEMOVE(centreOf(bar.GETHEADERFROMSYMBOL("A")->AREA()));
  EXPECT_TRUE(bar.HOVERITEM().isEmpty());
}

TEST_F(OutlookBarLayoutTest, NamesThatMatchNothingAreAnsweredQuietly) {
  threeHeaders(3);
  EXPECT_EQ(bar.GETHEADERFROMSYMBOL("X"), nullptr);
  EXPECT_EQ(bar.GETITEMFROMSYMBOL("X"), nullptr);
  // Numbers run from 1 to the item count, so 0 and 4 are outside a header of three.
  EXPECT_EQ(bar.GETACTIVEHEADER()->GETITEM(0), nullptr);
  EXPECT_EQ(bar.GETACTIVEHEADER()->GETITEM(4), nullptr);
  // No item has this name, so nothing happens; the next call finds A2 although A is closed, and
  // ignores case.
  bar.SETITEMCAPTION("X", "nuovo");
  bar.SETITEMCAPTION("a2", "Nuova didascalia");  // an item of a closed header
  EXPECT_EQ(bar.GETHEADERFROMSYMBOL("A")->GETITEM(2)->CAPTION(), "Nuova didascalia");
  // An unknown style is refused and the old one stays. KIVSTYLE takes its background from the
  // palette in place of the fixed grey.
  bar.setSTYLE("OTHER");
  EXPECT_EQ(bar.STYLE(), "STDSTYLE");
  EXPECT_EQ(bar.BACKGROUNDCOLOR(), QColor(127, 127, 127));
  bar.setSTYLE("KIVSTYLE");
  EXPECT_EQ(bar.BACKGROUNDCOLOR(), QPalette().color(QPalette::Button));
}

TEST_F(OutlookBarLayoutTest, WithoutAnImageListItemsAreLaidOutByTheirCaptions) {
  bar.ADDHEADER(header("B", 2, "Voce"));
  bar.setACTIVEHEADER("B");
  const OUTLOOKBARITEM* first = item("B1");
  // With no images the picture's rectangle has no size. The caption still has its place, sets the
  // distance to the next item and can be clicked.
  EXPECT_EQ(first->AREA().WIDTH(), 0);
  EXPECT_EQ(first->AREA().HEIGHT(), 0);
  EXPECT_EQ(item("B2")->AREA().TOP, first->LABELAREA().BOTTOM + 6);
  EXPECT_EQ(bar.GETITEMFROMPOINT(centreOf(first->LABELAREA())), first);
}

TEST_F(OutlookBarLayoutTest, ABarWithoutHeadersIgnoresTheMouse) {
  // With nothing to place, the inside rectangle stays empty and the mouse finds neither header nor
  // item.
  bar.RECALC();
  click(QPoint(10, 10));
  bar.MOUSEMOVE(QPoint(10, 10));
  EXPECT_TRUE(owner.events.isEmpty());
  EXPECT_EQ(bar.GETINSIDERECT(), WRECT());
}

TEST(WRECT, EdgesBelongToTheRectangle) {
  WRECT r(2, 3, 10, 20);
  // The width is the difference of the edges, 10 - 2 = 8, although both edge columns belong to the
  // rectangle.
  EXPECT_EQ(r.WIDTH(), 8);
  EXPECT_EQ(r.HEIGHT(), 17);
  EXPECT_TRUE(r.POINTINSIDE(QPoint(2, 3)));
  EXPECT_TRUE(r.POINTINSIDE(QPoint(10, 20)));
  EXPECT_FALSE(r.POINTINSIDE(QPoint(11, 20)));
  // The origin moves the left and top edges while right and bottom stay, so the size shrinks from
  // 8 by 17 to 5 by 14.
  r.setORIGIN(QPoint(5, 6));
  EXPECT_EQ(r, WRECT(5, 6, 10, 20));
  EXPECT_EQ(r.CLONE(), r);
  r.SETEMPTY();
  EXPECT_EQ(r, WRECT());
}

}  // namespace

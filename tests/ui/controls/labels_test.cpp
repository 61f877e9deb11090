/*
 * Checks the text label and the link label on a window that is really shown, since sizes, repaints
 * and clicks depend on it. The labels are children of an Owner, which records the methods called
 * on it, the presses that reach it and the regions it repaints. Addresses that would go to the
 * desktop are caught by a UrlCatcher, registered as the handler of each scheme the cases use. A
 * click on a link thus ends either in the owner's list, in the catcher's list or in neither.
 */
#include "ui/controls/labels.h"
#include "ui/images/pictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QPaintEvent>
#include <QTest>

namespace {

class Owner : public QWidget {
  Q_OBJECT
 public:
  QStringList called;
  QRegion painted;
  int presses = 0;

  // The link finds these by name at run time, so they must be invokable. Each notes its own name
  // and the address it was given.
  Q_INVOKABLE void APRISITO(const QString& address) { called << "APRISITO " + address; }
  Q_INVOKABLE void SHELLEXECUTE(const QString& address) { called << "SHELLEXECUTE " + address; }

 protected:
  // The regions add up over all paint events, so a test empties painted before the step it wants
  // to watch.
  void paintEvent(QPaintEvent* event) override { painted += event->region(); }
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Receives what the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  // QDesktopServices calls this by the name given to setUrlHandler, with the URL as its one
  // argument.
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

class LabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(400, 200);
    owner.show();
    // Paint events arrive once the window is exposed; without this wait the repaint check could
    // run too early.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // The schemes that must be refused are caught as well, so a wrong opening is counted here and
    // does not start a program on the desktop.
    for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
      QDesktopServices::setUrlHandler(scheme, &catcher, "open");
  }
  void TearDown() override {
    // The handlers belong to the whole process and point to this fixture's catcher, so they must
    // go before it is destroyed.
    for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
      QDesktopServices::unsetUrlHandler(scheme);
  }
  // The size a caption takes on one line in the label's current font, which is what a transparent
  // label must adopt.
  QSize captionSize(const QLabel& label) {
    const QFontMetrics metrics(label.font());
    return QSize(metrics.horizontalAdvance(label.text()), metrics.height());
  }

  // The labels are locals of the tests and the owner is a fixture member, so they are destroyed
  // first and leave their parent in time. The other way round the owner would delete them a second
  // time.
  Owner owner;
  UrlCatcher catcher;
};

TEST_F(LabelsTest, OnlyATransparentLabelTakesTheSizeOfItsCaption) {
  // Without a background of its own a label does not count as transparent, so a new caption leaves
  // its geometry alone.
  MYFIXEDTEXT plain(&owner, "Testo");
  plain.setGeometry(10, 10, 200, 30);
  EXPECT_FALSE(plain.ISTRANSPARENT());
  plain.setCAPTION("Un testo diverso");
  EXPECT_EQ(plain.size(), QSize(200, 30));

  MYFIXEDTEXT solid(&owner, "Testo");
  solid.setGeometry(10, 50, 200, 30);
  solid.setBACKGROUND(QColor(255, 255, 192));
  solid.setTEXTCOLOR(Qt::red);
  EXPECT_FALSE(solid.ISTRANSPARENT());
  EXPECT_EQ(solid.size(), QSize(200, 30));
  EXPECT_TRUE(solid.autoFillBackground());
  EXPECT_EQ(solid.palette().color(QPalette::WindowText), QColor(Qt::red));

  MYFIXEDTEXT clear(&owner, "Testo");
  clear.setGeometry(10, 90, 200, 30);
  // An empty brush is what makes a label transparent. It then shrinks to its caption while its top
  // left corner stays at (10, 90).
  clear.setBACKGROUND(Qt::NoBrush);
  EXPECT_TRUE(clear.ISTRANSPARENT());
  EXPECT_FALSE(clear.autoFillBackground());
  EXPECT_EQ(clear.size(), captionSize(clear));
  EXPECT_EQ(clear.pos(), QPoint(10, 90));

  // A new caption: the window repaints the old extent, the label refits.
  QApplication::processEvents();
  // The paints still waiting have just been handled, so from here on the region holds what the new
  // caption causes.
  owner.painted = QRegion();
  const QRect old = clear.geometry();
  clear.setCAPTION("Un testo molto più lungo di prima");
  EXPECT_EQ(clear.size(), captionSize(clear));
  EXPECT_GT(clear.width(), old.width());
  QApplication::processEvents();
  EXPECT_TRUE(owner.painted.contains(old));

  // A new font refits it too.
  QFont bigger = clear.font();
  bigger.setPointSize(bigger.pointSize() * 2);
  clear.setFont(bigger);
  EXPECT_EQ(clear.size(), captionSize(clear));
}

TEST_F(LabelsTest, LinkLooksLikeALink) {
  // A link starts out transparent, underlined and blue, with the default action and no address, so
  // its size follows its caption from the beginning.
  HYPERLINK link(&owner, "www.orlixdoc.it");
  EXPECT_TRUE(link.ISTRANSPARENT());
  EXPECT_TRUE(link.LUNDERLINE());
  EXPECT_TRUE(link.font().underline());
  EXPECT_EQ(link.SYMACTION(), "SHELLEXECUTE");
  EXPECT_TRUE(link.CURL().isEmpty());
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(link.cursor().hotSpot(), QPoint(16, 12));
  EXPECT_EQ(link.cursor().pixmap().toImage(), CURSORHAND().pixmap().toImage());
  EXPECT_EQ(link.size(), captionSize(link));

  link.setLUNDERLINE(false);
  EXPECT_FALSE(link.font().underline());
  EXPECT_EQ(link.size(), captionSize(link));
}

TEST_F(LabelsTest, AClickCallsTheOwnersMethodWithTheAddress) {
  HYPERLINK link(&owner, "Sito");
  link.setCURL("https://example.org");
  // The action's name is matched without regard to case: this one reaches APRISITO.
  link.setSYMACTION("aprisito");
  link.show();
  QTest::mouseClick(&link, Qt::LeftButton);
  EXPECT_EQ(owner.called, QStringList{"APRISITO https://example.org"});
  EXPECT_TRUE(catcher.urls.isEmpty());
  // The press still reaches the label's own handling (and on to its window).
  EXPECT_EQ(owner.presses, 1);
  QTest::mouseClick(&link, Qt::RightButton);
  EXPECT_EQ(owner.called.size(), 1);

  // A name the owner does not have is passed over: no call, and no address opened in its place.
  link.setSYMACTION("NOSUCHMETHOD");
  QTest::mouseClick(&link, Qt::LeftButton);
  EXPECT_EQ(owner.called.size(), 1);
}

TEST_F(LabelsTest, TheDefaultActionOpensOnlyWebAndMailAddresses) {
  HYPERLINK link(&owner, "Link");
  link.show();
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org", true},
      {"http://example.org/a", true},
      {"mailto:ufficio@example.org", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"mailto:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Emptied for each case, so the size below is 0 or 1 for this address alone.
    catcher.urls.clear();
    link.setCURL(c.url);
    link.ONACTION();
    EXPECT_EQ(catcher.urls.size(), c.opened ? 1 : 0);
  }
  // The owner has a SHELLEXECUTE method too, but with an address present the default action did
  // not go to it.
  EXPECT_TRUE(owner.called.isEmpty());
  // No address: the owner's method of that name, if any, gets the empty one.
  link.setCURL("");
  link.ONACTION();
  EXPECT_EQ(owner.called, QStringList{"SHELLEXECUTE "});
}

}  // namespace

#include "labels_test.moc"

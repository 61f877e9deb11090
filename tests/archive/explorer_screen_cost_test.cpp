// What the explorer reads for a screen far from where the listing was read
// last: the scroll bar dragged in one move into a word's result of a third
// of the archive (or a subject's listing of as many), and a look at another
// station's change while the current document stands far above or below
// the screen, in a word's result, a subject's listing and the whole
// listing. Each reads about the screen's records, whatever the listing's
// length: the same bound holds at 2,000 and at 20,000 documents.

#include "following_fixture.h"

#include "platform/xbase/io_counts.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"

#include <QWheelEvent>

#include <sstream>
#include <utility>

namespace {

using namespace following;

// What a screen of the explorer's grid may cost, read anew: its records
// (in a word's result a third of those they span) and the few a look reads
// anew around it, each read with its neighbours in blocks of up to 64 KB;
// the index pages that lead to them; the table's and index's looks.
constexpr std::uint64_t kScreenBytes = 320 * 1024;
constexpr std::uint64_t kScreenCalls = 40;

enum class Listed { Whole, Subject, Word };

const char* nameOf(Listed listed) {
  switch (listed) {
    case Listed::Whole:
      return "whole listing";
    case Listed::Subject:
      return "subject's listing";
    case Listed::Word:
      return "word's result";
  }
  return "";
}

// The documents numbered 1.., every third titled with the word searched and
// of subject CLI001.
class ScreenCost : public FollowingTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    FollowingTest::SetUp();
    openDocuments({});
  }
  // The documents opened, `beforeOpening` done to the table first.
  void openDocuments(const std::function<void()>& beforeOpening) {
    open(
        GetParam(),
        [](int n) {
          return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
        },
        beforeOpening, [](int n) { return QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"); });
    grid->setFollowsOtherStations(false);
    grid->setFocus();
  }
  void showAll() {
    settle();
    (void)grid->viewport()->grab();
    settle();
    (void)grid->viewport()->grab();
    settle();
  }
  // The listing shown anew from its top, no row of it read before.
  void list(Listed listed) {
    explorer->searchPane()->ODCMSOGGETTO->setText(listed == Listed::Subject ? QStringLiteral("CLI001") : QString());
    explorer->searchPane()->ODCMOGGETTO->setText(QString());
    explorer->REFRESHTEXT();
    walked();
    if (listed == Listed::Word) {
      explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
      explorer->BUTTONCERCA();
    }
    showAll();
    grid->setFocus();
  }
  QString codeAt(int row) const { return model->index(row, grid->GETCOLUMN(QStringLiteral("CODICE"))).data().toString(); }
  // The rows on screen: documents of the listing (every one, or every
  // third), one after the other.
  testing::AssertionResult screenInOrder(Listed listed) {
    const int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    if (first < 0 || last - first < 5) return testing::AssertionFailure() << "rows " << first << ".." << last;
    QStringList shown;
    int before = 0;
    for (int row = first; row <= last; ++row) {
      const int code = codeAt(row).toInt();
      shown << codeAt(row);
      if (code <= before || (listed != Listed::Whole && code % 3 != 0) || code - before > 12)
        if (before != 0)
          return testing::AssertionFailure() << "rows " << first << ".." << last << ": " << shown.join(u' ').toStdString();
      before = code;
    }
    return testing::AssertionSuccess();
  }
  void scrollTo(double fraction) {
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(int(bar->maximum() * fraction));
  }
  // The scroll bar dragged to the middle, back to a quarter and on to
  // three quarters: each reads the screen, which shows the documents
  // there, in order.
  void dragsReadTheScreen(Listed listed) {
    const int documents = GetParam();
    for (const double fraction : {0.5, 0.25, 0.75}) {
      SCOPED_TRACE("to " + std::to_string(fraction));
      const xbase::IoCounts before = xbase::io::processCounts();
      scrollTo(fraction);
      showAll();
      const xbase::IoCounts used = xbase::io::processCounts() - before;
      EXPECT_TRUE(screenInOrder(listed));
      EXPECT_NEAR(codeAt(grid->rowAt(0)).toInt(), documents * fraction, documents / 20 + 60);
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
  }
  // One click of the wheel up from the end of the listing, the scroll bar
  // dragged there just before with no paint between: what it read.
  xbase::IoCounts wheelStepUpFromTheEnd() {
    const xbase::IoCounts before = xbase::io::processCounts();
    scrollTo(1.0);
    const QPoint middle = grid->viewport()->rect().center();
    QWheelEvent wheel(middle, grid->viewport()->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    showAll();
    return xbase::io::processCounts() - before;
  }
  // The look at another station's change, and the screen shown after it:
  // the window's own reads. A listing walked off its thread is walked
  // again there after the change, its rows taken in at a later look.
  xbase::IoCounts lookCounted() {
    // Past the time the file's stamp needs to tell a change.
    QTest::qWait(60);
    grid->setFollowsOtherStations(true);
    const xbase::IoCounts before = xbase::io::threadCounts();
    EXPECT_TRUE(grid->followOtherStations());
    grid->setFollowsOtherStations(false);
    showAll();
    return xbase::io::threadCounts() - before;
  }
  static std::string cost(const xbase::IoCounts& used) {
    std::ostringstream out;
    out << used.bytesRead << " bytes in " << used.readCalls << " reads, " << used.calls() << " calls";
    return out.str();
  }
};

// The scroll bar dragged from the top of a word's result of a third of the
// archive, and of a subject's listing of the same documents (walked off the
// window's thread), to its middle, a quarter of it and its bottom.
TEST_P(ScreenCost, ADragIntoAResultReadsTheScreen) {
  for (const Listed listed : {Listed::Word, Listed::Subject}) {
    for (const double fraction : {0.5, 0.25, 1.0}) {
      SCOPED_TRACE(std::string(nameOf(listed)) + " to " + std::to_string(fraction));
      list(listed);
      ASSERT_EQ(model->rowCount(), GetParam() / 3);
      ASSERT_EQ(grid->rowAt(0), 0);
      const xbase::IoCounts before = xbase::io::processCounts();
      scrollTo(fraction);
      showAll();
      const xbase::IoCounts used = xbase::io::processCounts() - before;
      EXPECT_TRUE(screenInOrder(listed));
      EXPECT_NEAR(codeAt(grid->rowAt(0)).toInt(), GetParam() * fraction, GetParam() / 20 + 60);
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
  }
}

// In each listing, the current document stands far from the screen: above
// it (the first, as listed, the screen dragged to the middle) or below it
// (a row three quarters down clicked, the screen dragged to a quarter).
// Another station changes a title and deletes a document, both of the
// listing and off screen; the look reads the screen anew, the highlighted
// row the current document still.
TEST_P(ScreenCost, ALookFarFromTheCurrentDocumentReadsTheScreen) {
  const int documents = GetParam();
  int change = 0;
  for (const Listed listed : {Listed::Word, Listed::Subject, Listed::Whole}) {
    for (const bool currentAbove : {true, false}) {
      SCOPED_TRACE(std::string(nameOf(listed)) + (currentAbove ? ", current above" : ", current below"));
      list(listed);
      if (!currentAbove) {
        scrollTo(0.75);
        showAll();
        click(3);
      }
      const QString current = highlighted();
      ASSERT_FALSE(current.isEmpty());
      scrollTo(currentAbove ? 0.5 : 0.25);
      showAll();
      const QString firstShown = codeAt(grid->rowAt(0));
      // Documents of every listing: a title changed far above, one deleted
      // far below.
      ++change;
      ASSERT_TRUE(station->does('t', 3 * (2 + change)));
      ASSERT_TRUE(station->does('d', documents - 3 * change));
      const xbase::IoCounts used = lookCounted();
      EXPECT_EQ(highlighted(), current);
      EXPECT_EQ(this->current(), current);
      EXPECT_EQ(codeAt(grid->rowAt(0)), firstShown);
      EXPECT_TRUE(screenInOrder(listed));
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
  }
}

// In each listing, a document deleted here near its top: the rest of the
// listing is numbered by its places still (the deleted one's left out),
// the scroll bar dragged to the middle, back to a quarter and on to three
// quarters reads the screen each time, and ctrl+End is on the last
// document. The whole listing first, while it holds no other deleted
// document.
TEST_P(ScreenCost, ADragAfterADeleteHereReadsTheScreen) {
  const int documents = GetParam();
  int change = 0;
  for (const Listed listed : {Listed::Whole, Listed::Word, Listed::Subject}) {
    SCOPED_TRACE(nameOf(listed));
    list(listed);
    click(2 + ++change);
    const int rows = model->rowCount();
    const QString gone = highlighted();
    sink.answers = {true};
    explorer->CANCELLADOCUMENTO();
    showAll();
    ASSERT_NE(highlighted(), gone);
    ASSERT_EQ(model->rowCount(), rows - 1);
    dragsReadTheScreen(listed);
    // The last row is the last document, the rows one fewer.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    showAll();
    EXPECT_EQ(highlighted(), codeOf(listed == Listed::Whole ? documents : documents / 3 * 3));
    EXPECT_EQ(model->rowCount(), rows - 1);
  }
}

// The documents' table holds deleted records here and there, as an office's
// archive does: one document in twenty (every 20th from the 7th).
class ScreenCostAmongDeleted : public ScreenCost {
 protected:
  void SetUp() override {
    FollowingTest::SetUp();
    openDocuments([&] {
      auto documents = data::TableClass::make<data::DOCUMENTI>();
      for (int n = 7; n <= GetParam(); n += 20)
        ASSERT_TRUE(documents->goTo(std::uint32_t(n)).ok() && documents->lockRecord().ok() &&
                    documents->delete_().ok() && documents->commit().ok() && documents->unlockAll().ok());
    });
  }
};

// In each listing among the deleted records: the drags read the screen;
// another station deletes a document on the screen and one far above it,
// and the look reads the screen, the highlighted row the current
// document still; the drags after it read the screen.
TEST_P(ScreenCostAmongDeleted, DragsAndALookAfterDeletesElsewhereReadTheScreen) {
  const int documents = GetParam();
  for (const Listed listed : {Listed::Whole, Listed::Word, Listed::Subject}) {
    SCOPED_TRACE(nameOf(listed));
    list(listed);
    dragsReadTheScreen(listed);
    scrollTo(0.5);
    showAll();
    const QString current = highlighted();
    ASSERT_FALSE(current.isEmpty());
    const int onScreen = codeAt(grid->rowAt(0) + 4).toInt();
    ASSERT_TRUE(station->does('d', onScreen));
    const int farAbove = listed == Listed::Whole ? documents / 4 + 2 : documents / 12 * 3 + (listed == Listed::Word ? 0 : 3);
    ASSERT_TRUE(station->does('d', farAbove));
    const xbase::IoCounts used = lookCounted();
    EXPECT_EQ(highlighted(), current);
    EXPECT_EQ(this->current(), current);
    EXPECT_TRUE(screenInOrder(listed));
    EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
    EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    // A subject's listing is walked again off the window's thread after
    // the change; the drags count every thread's reads.
    walked();
    dragsReadTheScreen(listed);
  }
}

// In each listing among the deleted records, the scroll bar dragged to the
// middle, a row there clicked and its document deleted here, twice over,
// with a delete near the top between (as a user clears a listing's
// documents as met): each delete reads about the screen it leaves, the
// next document highlighted and current, the rows one fewer.
TEST_P(ScreenCostAmongDeleted, ADeleteHereFarDownReadsTheScreen) {
  for (const Listed listed : {Listed::Whole, Listed::Word, Listed::Subject}) {
    SCOPED_TRACE(nameOf(listed));
    list(listed);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (const bool farDown : {true, false}) {
        SCOPED_TRACE(farDown ? "far down" : "near the top");
        if (farDown) {
          scrollTo(0.5);
        } else {
          QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        }
        showAll();
        click(3 + round);
        const int rows = model->rowCount();
        const int row = grid->currentIndex().row();
        const QString gone = highlighted();
        ASSERT_EQ(current(), gone);
        const QString next = codeAt(row + 1);
        sink.answers = {true};
        const xbase::IoCounts before = xbase::io::processCounts();
        explorer->CANCELLADOCUMENTO();
        showAll();
        const xbase::IoCounts used = xbase::io::processCounts() - before;
        EXPECT_EQ(model->rowCount(), rows - 1);
        EXPECT_EQ(highlighted(), next);
        EXPECT_EQ(current(), next);
        EXPECT_TRUE(screenInOrder(listed));
        // The screen, and what the delete's own upkeep of the indexes reads.
        EXPECT_LE(used.bytesRead, 3 * kScreenBytes) << cost(used);
        EXPECT_LE(used.calls(), 3 * kScreenCalls) << cost(used);
      }
    }
  }
}

// A document of a word's result, or of a subject's listing, deleted by
// another station two screens down, met by the pages down before any look:
// its place is left out of those that number the rows, and the scroll bar
// dragged to the middle, back to a quarter and on to three quarters reads
// the screen each time.
TEST_P(ScreenCost, ADragAfterADeletedDocumentMetReadsTheScreen) {
  const int documents = GetParam();
  int change = 0;
  for (const Listed listed : {Listed::Word, Listed::Subject}) {
    SCOPED_TRACE(nameOf(listed));
    list(listed);
    const int rows = model->rowCount();
    ASSERT_TRUE(station->does('d', 3 * (40 + ++change)));
    QTest::qWait(60);
    for (int page = 0; page < 3; ++page) {
      QTest::keyClick(grid, Qt::Key_PageDown);
      showAll();
    }
    EXPECT_TRUE(screenInOrder(listed));
    dragsReadTheScreen(listed);
    // The rows are one fewer, the last the last document.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    showAll();
    EXPECT_EQ(highlighted(), codeOf(documents / 3 * 3));
    EXPECT_EQ(model->rowCount(), rows - 1);
  }
}

// A word's result whose last two documents another station deleted, ctrl+End
// before any look: the last document there still is highlighted and
// current, the rows end at it, for about what a screen costs.
TEST_P(ScreenCost, CtrlEndAfterTheLastDocumentsWentElsewhereReadsTheLastScreen) {
  const int documents = GetParam();
  list(Listed::Word);
  const int rows = model->rowCount();
  const int last = documents / 3 * 3;
  ASSERT_TRUE(station->does('d', last));
  ASSERT_TRUE(station->does('d', last - 3));
  QTest::qWait(60);
  const xbase::IoCounts before = xbase::io::processCounts();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  showAll();
  const xbase::IoCounts used = xbase::io::processCounts() - before;
  EXPECT_EQ(highlighted(), codeOf(last - 6));
  EXPECT_EQ(current(), codeOf(last - 6));
  EXPECT_EQ(model->rowCount(), rows - 2);
  EXPECT_TRUE(screenInOrder(Listed::Word));
  EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
  EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
}

// One click of the wheel up from the end of each listing, its rows there
// not read yet (the scroll bar dragged there just before, no paint between):
// the screen is read, not the rows from the top; after a document deleted
// elsewhere is met on its first screens too.
TEST_P(ScreenCost, AWheelStepNearTheEndReadsTheScreen) {
  int change = 0;
  for (const bool deletedMet : {false, true}) {
    for (const Listed listed : {Listed::Word, Listed::Subject, Listed::Whole}) {
      SCOPED_TRACE(std::string(nameOf(listed)) + (deletedMet ? ", a deleted document met" : ""));
      list(listed);
      if (deletedMet) {
        ASSERT_TRUE(station->does('d', 3 * (4 + ++change)));
        QTest::qWait(60);
        for (int page = 0; page < 2; ++page) {
          QTest::keyClick(grid, Qt::Key_PageDown);
          showAll();
        }
      }
      const xbase::IoCounts used = wheelStepUpFromTheEnd();
      EXPECT_TRUE(screenInOrder(listed));
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
  }
}

// How the grid first meets a document another station deleted: the look
// that reads the screen anew over it, a page down that steps over it, the
// scroll bar dragged onto its row.
enum class Met { Look, Step, Jump };

// The whole listing, a row clicked a fifth of the way down; another station
// deletes three documents: one far above the screen, one on it and one just
// below it, and the grid meets one of them. Then the scroll bar dragged to
// the middle, back to a quarter and on to three quarters, one click of the
// wheel up from the end (dragged there, no paint between) and ctrl+End each
// read the screen, the highlighted row the current document throughout.
TEST_P(ScreenCost, TheWholeListingReadsTheScreenAfterADeletedDocumentIsMet) {
  const int documents = GetParam();
  int change = 0;
  for (const auto& [met, name] :
       {std::pair{Met::Look, "met by a look"}, {Met::Step, "stepped over"}, {Met::Jump, "jumped onto"}}) {
    SCOPED_TRACE(name);
    list(Listed::Whole);
    scrollTo(0.2);
    showAll();
    click(3);
    const QString clicked = highlighted();
    const int first = codeAt(grid->rowAt(0)).toInt();
    const int below = codeAt(grid->rowAt(grid->viewport()->height() - 1)).toInt() + 3;
    ++change;
    ASSERT_TRUE(station->does('d', first - documents / 10 - 7 * change));
    ASSERT_TRUE(station->does('d', first + 4 + 2 * change));
    ASSERT_TRUE(station->does('d', below));
    QTest::qWait(60);
    switch (met) {
      case Met::Look:
        grid->setFollowsOtherStations(true);
        EXPECT_TRUE(grid->followOtherStations());
        grid->setFollowsOtherStations(false);
        break;
      case Met::Step:
        QTest::keyClick(grid, Qt::Key_PageDown);
        break;
      case Met::Jump:
        grid->verticalScrollBar()->setValue(below - 1);
        break;
    }
    showAll();
    EXPECT_TRUE(screenInOrder(Listed::Whole));
    if (met == Met::Look) {
      EXPECT_EQ(highlighted(), clicked);
    }
    EXPECT_EQ(highlighted(), current());
    dragsReadTheScreen(Listed::Whole);
    EXPECT_EQ(highlighted(), current());
    {
      SCOPED_TRACE("a wheel step at the end");
      const xbase::IoCounts used = wheelStepUpFromTheEnd();
      EXPECT_TRUE(screenInOrder(Listed::Whole));
      const int lastShown = codeAt(grid->rowAt(grid->viewport()->height() - 1)).toInt();
      EXPECT_GT(lastShown, documents - 10);
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
    {
      SCOPED_TRACE("ctrl+End");
      const xbase::IoCounts before = xbase::io::processCounts();
      QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
      showAll();
      const xbase::IoCounts used = xbase::io::processCounts() - before;
      EXPECT_EQ(highlighted(), codeOf(documents));
      EXPECT_EQ(current(), codeOf(documents));
      EXPECT_TRUE(screenInOrder(Listed::Whole));
      EXPECT_LE(used.bytesRead, kScreenBytes) << cost(used);
      EXPECT_LE(used.calls(), kScreenCalls) << cost(used);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, ScreenCost, testing::Values(2000, 20000),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Documents" + std::to_string(info.param);
                         });
INSTANTIATE_TEST_SUITE_P(FollowingTest, ScreenCostAmongDeleted, testing::Values(2000, 20000),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Documents" + std::to_string(info.param);
                         });

}  // namespace

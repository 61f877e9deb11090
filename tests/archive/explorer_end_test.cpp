// The explorer's listing where another station adds documents at its end
// or to an empty listing, or takes the highlighted one out of a listing by
// its date: End reaches the last document at the first press, a listing
// that gains its first documents has one highlighted and current, the
// document that left gives its place to the next; and ctrl+End after a long
// scroll, a drag of the scroll bar, ctrl+Home and a form opened and closed
// costs what it costs at once.

#include "following_fixture.h"

#include "archive/document_form.h"
#include "archive_core/document_commands.h"
#include "platform/xbase/io_counts.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"

#include <QApplication>
#include <QRadioButton>
#include <QWheelEvent>

namespace {

using namespace following;

class ListingEnd : public FollowingTest {
 protected:
  // `count` documents, codes ten apart, every third of subject CLI001; the
  // subject's listing shown. The grid's own looks wait: each look is made
  // by the test, after the change.
  void openSubject(int count, const QString& subject = QStringLiteral("CLI001")) {
    codeNumber = [](int n) { return n * 10; };
    open(count, {}, {}, [](int n) { return QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"); });
    explorer->searchPane()->ODCMSOGGETTO->setText(subject);
    explorer->REFRESHTEXT();
    walked();
    grid->setFollowsOtherStations(false);
    grid->setFocus();
    showAll();
  }
  void showAll() {
    settle();
    (void)grid->viewport()->grab();
    settle();
    (void)grid->viewport()->grab();
  }
  // A listing walked off the window's thread is walked again after the
  // change, and its rows taken in.
  void look() {
    // Past the time the file's stamp needs to tell a change.
    QTest::qWait(60);
    grid->setFollowsOtherStations(true);
    (void)grid->followOtherStations();
    walked();
    grid->setFollowsOtherStations(false);
    showAll();
  }
  // The row made current by a click, in view.
  void clickRow(int row) {
    grid->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtCenter);
    showAll();
    click(row - grid->rowAt(0));
  }
  void does(const QString& line) { ASSERT_TRUE(station->does(line)) << line.toStdString(); }
  // The highlighted row is the current document, the one the commands act on.
  testing::AssertionResult one(const QString& code) {
    if (highlighted() == code && current() == code && explorer->commands()->currentCode() == code)
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << "highlighted " << highlighted().toStdString() << ", current "
                                       << current().toStdString() << ", commands on "
                                       << explorer->commands()->currentCode().toStdString() << "; wanted "
                                       << code.toStdString();
  }
};

// A subject's listing of 180 documents, the current one mid-way (row 100)
// or three rows from the end (177); another station files five documents
// of that subject with later codes: after the look End (and ctrl+End) goes
// to the last of them at the first press, and the count is 185.
struct JoinedCase {
  int currentRow;
  bool ctrl;
};

// The current row clicked, another station's `change` looked at, then End
// (or ctrl+End) pressed once: the last document, `lastCode`, at the last
// of `rows` rows, is highlighted and current.
class EndAtTheFirstPress : public ListingEnd, public testing::WithParamInterface<JoinedCase> {
 protected:
  void endAfter(const std::function<void()>& change, int lastCode, int rows) {
    const QString current = codeOf((GetParam().currentRow + 1) * 30);
    clickRow(GetParam().currentRow);
    ASSERT_TRUE(one(current));
    change();
    look();
    ASSERT_TRUE(one(current));
    QTest::keyClick(grid, Qt::Key_End, GetParam().ctrl ? Qt::ControlModifier : Qt::NoModifier);
    showAll();
    EXPECT_TRUE(one(codeOf(lastCode)));
    EXPECT_EQ(model->rowCount(), rows);
    EXPECT_EQ(grid->currentIndex().row(), rows - 1);
  }
};

const auto kJoinedCases = testing::Values(JoinedCase{100, false}, JoinedCase{100, true}, JoinedCase{177, false},
                                          JoinedCase{177, true});

std::string joinedCaseName(const testing::TestParamInfo<JoinedCase>& info) {
  return std::string(info.param.currentRow == 100 ? "MidWay" : "NearTheEnd") + (info.param.ctrl ? "CtrlEnd" : "End");
}

class EndAfterJoinsPastTheEnd : public EndAtTheFirstPress {};

TEST_P(EndAfterJoinsPastTheEnd, ReachesTheLastDocumentAtTheFirstPress) {
  openSubject(540);
  ASSERT_EQ(model->rowCount(), 180);
  endAfter(
      [&] {
        for (int code = 5410; code <= 5450; code += 10) does(QStringLiteral("a %1 CLI001").arg(codeOf(code)));
      },
      5450, 185);
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, EndAfterJoinsPastTheEnd, kJoinedCases, joinedCaseName);

// A word's result of 180 hits (every third of 540 documents titled with
// the word), the current one mid-way (row 100) or three rows from the end
// (177); another station gives two hits above it codes past the result's
// end: after the look End (and ctrl+End) goes to the last of them at the
// first press, the count kept.
class EndAfterHitsMovedPastTheEnd : public EndAtTheFirstPress {};

TEST_P(EndAfterHitsMovedPastTheEnd, ReachesTheLastHitAtTheFirstPress) {
  codeNumber = [](int n) { return n * 10; };
  open(540, [](int n) {
    return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
  });
  // The archive's file settled, so that the search keeps its count of hits.
  QTest::qWait(60);
  explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
  explorer->BUTTONCERCA();
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  showAll();
  ASSERT_EQ(model->rowCount(), 180);
  endAfter(
      [&] {
        does(QStringLiteral("k %1 %2").arg(codeOf(300), codeOf(5410)));
        does(QStringLiteral("k %1 %2").arg(codeOf(600), codeOf(5420)));
      },
      5420, 180);
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, EndAfterHitsMovedPastTheEnd, kJoinedCases, joinedCaseName);

// A subject's listing with no document, or with one that another station
// deletes; another station then files one or two of that subject: the
// first is highlighted and current, and "Cancella Documento" asks about it.
struct EmptyCase {
  const char* name;
  bool oneDeletedFirst;
  int joined;
};

class AnEmptyListingGivenDocuments : public ListingEnd, public testing::WithParamInterface<EmptyCase> {};

TEST_P(AnEmptyListingGivenDocuments, HighlightsTheFirstAndMakesItCurrent) {
  const EmptyCase c = GetParam();
  openSubject(30, QStringLiteral("CLI009"));
  if (c.oneDeletedFirst) {
    does(QStringLiteral("a %1 CLI009").arg(codeOf(5000)));
    look();
    ASSERT_TRUE(one(codeOf(5000)));
    does(QStringLiteral("d %1").arg(codeOf(5000)));
    look();
    ASSERT_EQ(model->rowCount(), 0);
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  }
  ASSERT_EQ(model->rowCount(), 0);
  EXPECT_EQ(explorer->commands()->currentCode(), QString());
  for (int n = 0; n < c.joined; ++n) does(QStringLiteral("a %1 CLI009").arg(codeOf(6000 + 10 * n)));
  look();
  EXPECT_EQ(model->rowCount(), c.joined);
  EXPECT_TRUE(one(codeOf(6000)));
  sink.questions.clear();
  explorer->CANCELLADOCUMENTO();
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].text, QStringLiteral("Vuoi cancellare il documento: ") + codeOf(6000));
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, AnEmptyListingGivenDocuments,
                         testing::Values(EmptyCase{"OneJoined", false, 1}, EmptyCase{"TwoJoined", false, 2},
                                         EmptyCase{"OneDeletedThenOneJoined", true, 1}),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// The documents dated from July on, by their date (a listing whose scope
// the date bounds); the highlighted one, mid-way, given a date before July
// by another station: it leaves the listing, and the document that followed
// it there is highlighted and current, as in a subject's listing.
TEST_F(ListingEnd, TheHighlightedThatLeftADateListingGivesItsPlaceToTheNext) {
  open(240);
  explorer->searchPane()->OCCMYDATA->setChecked(true);
  explorer->searchPane()->ODCMDATADOC->setDate(xbase::Date::fromYmd(2025, 7, 1));
  explorer->REFRESHTEXT();
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  showAll();
  ASSERT_EQ(model->rowCount(), 120);
  clickRow(60);
  const QString left = highlighted();
  const QString next = model->index(61, grid->GETCOLUMN(QStringLiteral("CODICE"))).data().toString();
  ASSERT_TRUE(one(left));
  ASSERT_NE(next, left);
  does(QStringLiteral("D %1 20250101").arg(left));
  look();
  EXPECT_EQ(model->rowCount(), 119);
  EXPECT_TRUE(one(next));
}

// Another station deletes the highlighted document: the look tells it
// once, whether the row was read on screen or scrolled away unread, and the next
// "Cancella Documento" asks about the document now highlighted; nothing
// tells the delete again.
class GoneToldOnce : public ListingEnd, public testing::WithParamInterface<bool> {};

TEST_P(GoneToldOnce, AndTheNextDeleteAsksAboutTheHighlighted) {
  const bool scrolledAway = GetParam();
  open(1200);
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  clickRow(600);
  ASSERT_TRUE(one(codeOf(601)));
  if (scrolledAway) {
    // A look at another change while the list shows its top: the
    // highlighted row is read no more.
    grid->verticalScrollBar()->setValue(0);
    showAll();
    does(QStringLiteral("k %1 %2").arg(codeOf(3), codeOf(1500)));
    look();
    ASSERT_EQ(model->readRecordAt(600), 0u);
    ASSERT_TRUE(sink.boxes.isEmpty());
  }
  does(QStringLiteral("d %1").arg(codeOf(601)));
  look();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_TRUE(one(codeOf(602)));
  sink.boxes.clear();
  explorer->CANCELLADOCUMENTO();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Vuoi cancellare il documento: ") + codeOf(602));
  look();
  EXPECT_EQ(sink.boxes.size(), 1);
}

// The same delete, "Cancella Documento" pressed before the list's look
// ran: the document is told gone once, nothing is asked about it, and the
// highlight goes to the next, as the look would have done; the look then
// tells nothing again, and the next press asks about the highlighted one.
TEST_F(ListingEnd, ADeleteAskedBeforeTheLookTellsTheDocumentGoneOnceAndAsksNothing) {
  open(1200);
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  clickRow(600);
  ASSERT_TRUE(one(codeOf(601)));
  does(QStringLiteral("d %1").arg(codeOf(601)));
  QTest::qWait(60);
  explorer->CANCELLADOCUMENTO();
  showAll();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_TRUE(sink.questions.isEmpty());
  EXPECT_TRUE(one(codeOf(602)));
  look();
  EXPECT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(one(codeOf(602)));
  sink.boxes.clear();
  explorer->CANCELLADOCUMENTO();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Vuoi cancellare il documento: ") + codeOf(602));
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, GoneToldOnce, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ScrolledAway" : "OnScreen";
                         });

// The whole archive of 4,378 documents by protocol, a few of them deleted
// here and there: from its end 1,600 clicks of the wheel up, the scroll
// bar dragged to the middle and back to the top, ctrl+Home, a "Modifica"
// form opened on the first document and closed, then ctrl+End: the last
// document is highlighted and current for about the calls of a screen,
// the rows between never walked on the window's thread.
TEST_F(ListingEnd, CtrlEndAfterALongScrollAndAFormCostsAScreen) {
  // More rows than the listing keeps the places of.
  constexpr int kDocuments = 4378;
  open(kDocuments, {}, [&] {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    for (int n = 37; n <= kDocuments; n += 211)
      ASSERT_TRUE(documents->goTo(std::uint32_t(n)).ok() && documents->lockRecord().ok() &&
                  documents->delete_().ok() && documents->commit().ok() && documents->unlockAll().ok());
  });
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  showAll();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  showAll();
  const QString last = highlighted();
  ASSERT_EQ(last, codeOf(kDocuments));
  const QPoint middle = grid->viewport()->rect().center();
  for (int click = 0; click < 1600; ++click) {
    QWheelEvent wheel(middle, grid->viewport()->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    if (click % 4 == 0) showAll();
  }
  showAll();
  ASSERT_EQ(grid->verticalScrollBar()->value(), 0);
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
  showAll();
  grid->verticalScrollBar()->setValue(0);
  showAll();
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  showAll();
  ASSERT_TRUE(one(codeOf(1)));
  grid->setFollowsOtherStations(true);
  explorer->BUTTONMOD();
  QList<ARCHEDITWINDOW*> forms;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<ARCHEDITWINDOW*>(widget); form && form->isVisible()) forms << form;
  ASSERT_EQ(forms.size(), 1);
  sink.answers = {true};
  forms.first()->ENDWINDOW();
  showAll();
  grid->setFollowsOtherStations(false);
  ASSERT_TRUE(one(codeOf(1)));
  const xbase::IoCounts before = xbase::io::processCounts();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  showAll();
  const xbase::IoCounts used = xbase::io::processCounts() - before;
  EXPECT_TRUE(one(last));
  EXPECT_LE(used.calls(), 40u) << used.readCalls << " reads, " << used.lockCalls << " locks";
}

}  // namespace

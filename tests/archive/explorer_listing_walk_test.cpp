// A listing no index counts (a subject's, open expiry) walked off the
// window's thread: the window answers while the walk is held at a read of
// the documents' table, the rows grow as it goes on and are the listing's,
// in order, each once; another listing meanwhile stops it and shows its
// own; the same listing asked again, the table unchanged, reads no record.

#include "archive_core/document_listing.h"
#include "following_fixture.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/window_turn.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"

#include <QFileInfo>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

using following::codeOf;

// The walk's reads of the documents' table, off the window's thread, let
// through one permit at a time.
struct ReadGate {
  std::mutex mutex;
  std::condition_variable changed;
  int permits = 0;
  bool open = false;
  int walkReads = 0;  // reads the walk asked for
  int waiting = 0;    // walks held at a read now
  // A window's action watched: the walk's reads asked for after the
  // window's first read (its turn begun) are counted; at its second, the
  // walk's read held meanwhile is let through once.
  bool watching = false;
  int windowReads = 0;
  bool letThroughForTheWindow = false;
  int walkReadsInTheWindowsTurn = 0;
};
ReadGate* gate = nullptr;

int gatedRead(const char* call, const QString& path) {
  if (!gate || std::strcmp(call, "file: a read") != 0 || !path.endsWith(u"Document.dbf", Qt::CaseInsensitive))
    return 0;
  std::unique_lock lock(gate->mutex);
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    if (!gate->watching || ++gate->windowReads < 2 || gate->letThroughForTheWindow || gate->waiting == 0 ||
        gate->permits > 0)
      return 0;
    // The read under way as the window's turn began ends; then the walk
    // asks for its next read, or waits for the window.
    gate->letThroughForTheWindow = true;
    const int asked = gate->walkReads;
    ++gate->permits;
    gate->changed.notify_all();
    for (int round = 0; round < 2000 && gate->walkReads == asked && xbase::windowturn::waiting() == 0; ++round)
      gate->changed.wait_for(lock, std::chrono::milliseconds(5));
    return 0;
  }
  if (gate->watching && gate->windowReads > 0) ++gate->walkReadsInTheWindowsTurn;
  ++gate->walkReads;
  ++gate->waiting;
  gate->changed.notify_all();
  // A walk asked to stop goes on to its stop.
  while (!gate->open && gate->permits == 0 && !QThread::currentThread()->isInterruptionRequested())
    gate->changed.wait_for(lock, std::chrono::milliseconds(5));
  if (gate->permits > 0) --gate->permits;
  --gate->waiting;
  return 0;
}

class ListingWalkTest : public following::FollowingTest {
 protected:
  void SetUp() override {
    FollowingTest::SetUp();
    walkedFrom_ = archive::setListingWalkedFrom(0);
    gate = &gate_;
    xbase::setFileCallFailure(gatedRead);
  }
  void TearDown() override {
    {
      const std::lock_guard lock(gate_.mutex);
      gate_.open = true;
    }
    gate_.changed.notify_all();
    FollowingTest::TearDown();
    xbase::setFileCallFailure(nullptr);
    gate = nullptr;
    archive::setListingWalkedFrom(walkedFrom_);
  }
  // No other station: the documents' table changes only where a test says.
  void startStation() override {}

  // Every third document of subject CLI001, the others FOR001.
  void openArchive(int count) {
    open(count, {}, {},
         [](int n) { return n % 3 == 0 ? QStringLiteral("CLI001") : QStringLiteral("FOR001"); });
  }
  static QStringList codesOf(int count, const QString& subject) {
    QStringList codes;
    for (int n = 1; n <= count; ++n)
      if ((n % 3 == 0) == (subject == u"CLI001")) codes << codeOf(n);
    return codes;
  }
  void list(const QString& subject) {
    explorer->searchPane()->ODCMSOGGETTO->setText(subject);
    explorer->REFRESHTEXT();
  }
  bool walking() const { return explorer->statusBar()->currentMessage().startsWith(u"Lettura dell'elenco"); }
  // The events run until the walk is held at a read again or has ended.
  void untilHeldOrDone() {
    runEventsWhile([this] {
      const std::lock_guard lock(gate_.mutex);
      return !(gate_.waiting > 0 && gate_.permits == 0) && walking();
    });
    settle();
  }
  void letThrough(int reads) {
    {
      const std::lock_guard lock(gate_.mutex);
      gate_.permits += reads;
    }
    gate_.changed.notify_all();
    untilHeldOrDone();
  }
  void openGate() {
    {
      const std::lock_guard lock(gate_.mutex);
      gate_.open = true;
    }
    gate_.changed.notify_all();
    runEventsWhile([this] { return walking() || explorer->listingUnderWay(); });
    settle();
  }
  int walkReads() {
    const std::lock_guard lock(gate_.mutex);
    return gate_.walkReads;
  }
  // Runs the window's `action` watched; the walk's reads it asked for in
  // the window's turn.
  int walkReadsInTheWindowsTurnOf(const std::function<void()>& action) {
    {
      const std::lock_guard lock(gate_.mutex);
      gate_.watching = true;
      gate_.windowReads = 0;
      gate_.letThroughForTheWindow = false;
      gate_.walkReadsInTheWindowsTurn = 0;
    }
    action();
    const std::lock_guard lock(gate_.mutex);
    gate_.watching = false;
    EXPECT_GT(gate_.windowReads, 0);
    return gate_.walkReadsInTheWindowsTurn;
  }
  bool letThroughForTheWindow() {
    const std::lock_guard lock(gate_.mutex);
    return gate_.letThroughForTheWindow;
  }

  ReadGate gate_;
  std::int64_t walkedFrom_ = 0;
};

TEST_F(ListingWalkTest, TheWindowAnswersWhileASubjectsListingIsWalkedAndItsRowsGrowAsTheListingsOwn) {
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  const QStringList expected = codesOf(kDocuments, QStringLiteral("CLI001"));
  const xbase::IoCounts before = explorer->documents()->ioCounts();
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  // Held at its first read: the window's timers run, the bar tells the walk.
  bool answered = false;
  QTimer::singleShot(0, explorer.get(), [&answered] { answered = true; });
  for (int round = 0; round < 5 && !answered; ++round) QCoreApplication::processEvents();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(walking()) << explorer->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(model->rowCount(), 0);
  // The window's own table read none of the records for it.
  const xbase::IoCounts used = explorer->documents()->ioCounts() - before;
  EXPECT_LT(used.bytesRead, std::uint64_t(QFileInfo(explorer->documents()->path()).size() / 10));
  // The rows grow at their end, in the listing's order, each once; the
  // highlighted row is the current document.
  bool grewPartly = false;
  qsizetype shownBefore = 0;
  for (int step = 0; step < 400 && walking(); ++step) {
    letThrough(1);
    const QStringList shown = shownCodes();
    ASSERT_LE(shown.size(), expected.size());
    ASSERT_EQ(shown, expected.mid(0, shown.size())) << "step " << step;
    ASSERT_GE(shown.size(), shownBefore);
    shownBefore = shown.size();
    if (!shown.isEmpty()) {
      EXPECT_EQ(highlighted(), current());
      if (shown.size() < expected.size() && walking()) grewPartly = true;
    }
  }
  EXPECT_TRUE(grewPartly);
  openGate();
  EXPECT_FALSE(walking());
  EXPECT_EQ(shownCodes(), expected);
  EXPECT_EQ(highlighted(), expected.first());
  EXPECT_EQ(current(), expected.first());
  const int walked = walkReads();
  // Asked again, the table unchanged: no walk, the same rows.
  list(QString());
  list(QStringLiteral("CLI001"));
  EXPECT_FALSE(walking());
  settle();
  EXPECT_EQ(shownCodes(), expected);
  EXPECT_EQ(walkReads(), walked);
  // The end of the rows reached with ctrl+End: the last document.
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  settle();
  EXPECT_EQ(current(), expected.last());
  EXPECT_EQ(highlighted(), expected.last());
}

// Listings walked one after the other, each asked again after the others,
// the table unchanged: their rows come back with no record read.
TEST_F(ListingWalkTest, ListingsAskedAgainAfterOthersReadNoRecordWhileTheTableIsUnchanged) {
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  const QStringList clients = codesOf(kDocuments, QStringLiteral("CLI001"));
  const QStringList suppliers = codesOf(kDocuments, QStringLiteral("FOR001"));
  list(QStringLiteral("CLI001"));
  openGate();
  list(QStringLiteral("FOR001"));
  openGate();
  list(QString());
  const int walked = walkReads();
  for (int round = 0; round < 2; ++round) {
    list(QStringLiteral("CLI001"));
    EXPECT_FALSE(walking());
    settle();
    EXPECT_EQ(shownCodes(), clients);
    list(QStringLiteral("FOR001"));
    EXPECT_FALSE(walking());
    settle();
    EXPECT_EQ(shownCodes(), suppliers);
    EXPECT_EQ(highlighted(), current());
  }
  EXPECT_EQ(walkReads(), walked);
}

TEST_F(ListingWalkTest, AnotherListingMeanwhileStopsTheWalkAndShowsItsOwnRows) {
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  letThrough(3);
  ASSERT_TRUE(walking());
  const int readsAtTheChange = walkReads();
  // Another subject: the first walk stops where it is held.
  list(QStringLiteral("FOR001"));
  EXPECT_LE(walkReads(), readsAtTheChange + 2);
  openGate();
  EXPECT_EQ(shownCodes(), codesOf(kDocuments, QStringLiteral("FOR001")));
  EXPECT_EQ(highlighted(), codeOf(1));
  EXPECT_EQ(current(), codeOf(1));
  // The whole archive while a walk is under way (the first subject's,
  // never ended, is walked anew): stopped, every document listed.
  {
    const std::lock_guard lock(gate_.mutex);
    gate_.open = false;
  }
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  ASSERT_TRUE(walking());
  const int readsAtTheWhole = walkReads();
  list(QString());
  EXPECT_FALSE(walking());
  EXPECT_LE(walkReads(), readsAtTheWhole + 2);
  openGate();
  EXPECT_EQ(model->rowCount(), kDocuments);
  EXPECT_EQ(current(), codeOf(1));
}

// The window's reads go first: from the window's first read in an action
// (a page down through the rows found so far) to its end, the walk starts
// no read; the one under way as the action began is all the window's
// reads wait behind.
TEST_F(ListingWalkTest, TheWindowsReadsGoBeforeTheWalksNextRead) {
  constexpr int kDocuments = 6000;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  const QStringList expected = codesOf(kDocuments, QStringLiteral("CLI001"));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  for (int step = 0; step < 400 && walking() && model->rowCount() == 0; ++step) letThrough(1);
  ASSERT_TRUE(walking());
  ASSERT_GT(model->rowCount(), 0);
  grid->setFocus();
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    {
      const std::lock_guard lock(gate_.mutex);
      ASSERT_EQ(gate_.waiting, 1);  // the walk's read under way
    }
    EXPECT_EQ(walkReadsInTheWindowsTurnOf([this] { QTest::keyClick(grid, Qt::Key_PageDown); }), 0);
    EXPECT_TRUE(letThroughForTheWindow());
    EXPECT_EQ(highlighted(), current());
    // The window back at its events: the walk goes on to its next read.
    untilHeldOrDone();
    ASSERT_TRUE(walking());
  }
  openGate();
  EXPECT_EQ(shownCodes(), expected);
  EXPECT_EQ(highlighted(), current());
}

// Another station changes the listing while it is walked (or once it was):
// the look answers at once, the walk goes on (or is made again) off the
// window's thread, and the rows end as the listing's own, in order, each
// once, the highlight on the current document; the window's own table
// reads no more than its screens meanwhile.
class ListingWalkBesideAStation : public ListingWalkTest, public testing::WithParamInterface<bool> {
 protected:
  void startStation() override { station.emplace(); }
  void does(const QString& line) { ASSERT_TRUE(station->does(line)) << line.toStdString(); }
  void look() {
    // Past the time the file's stamp needs to tell a change.
    QTest::qWait(60);
    grid->setFollowsOtherStations(true);
    (void)grid->followOtherStations();
  }
};

TEST_P(ListingWalkBesideAStation, TheWalkGoesOnOffTheWindowsThreadAndTheRowsEndAsTheListings) {
  const bool midWalk = GetParam();
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  if (midWalk) {
    for (int step = 0; step < 400 && walking() && model->rowCount() == 0; ++step) letThrough(1);
    ASSERT_TRUE(walking());
    ASSERT_GT(model->rowCount(), 0);
  } else {
    openGate();
    const std::lock_guard lock(gate_.mutex);
    gate_.open = false;
  }
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Down);
  settle();
  const xbase::IoCounts before = explorer->documents()->ioCounts();
  const int readsBefore = walkReads();
  // Near the top (walked past already) and at the end: one joins, one
  // leaves, one deleted, one given a code at the other end.
  QStringList expected = codesOf(kDocuments, QStringLiteral("CLI001"));
  does(QStringLiteral("s %1 CLI001").arg(codeOf(1)));
  does(QStringLiteral("s %1 FOR001").arg(codeOf(6)));
  does(QStringLiteral("d %1").arg(codeOf(kDocuments)));
  does(QStringLiteral("s %1 CLI001").arg(codeOf(kDocuments - 1)));
  does(QStringLiteral("k %1 %2").arg(codeOf(9), codeOf(kDocuments + 1)));
  expected.removeOne(codeOf(6));
  expected.removeOne(codeOf(kDocuments));
  expected.removeOne(codeOf(9));
  expected.prepend(codeOf(1));
  expected << codeOf(kDocuments - 1) << codeOf(kDocuments + 1);
  // The look answers with the walk held at a read: the walk goes on from
  // where it stood, or is made again.
  look();
  EXPECT_TRUE(walking()) << explorer->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(highlighted(), current());
  openGate();
  EXPECT_GT(walkReads(), readsBefore);
  EXPECT_FALSE(walking());
  grid->setFollowsOtherStations(false);
  EXPECT_EQ(highlighted(), current());
  // The window's table read the screens of its two looks, not the table.
  const xbase::IoCounts used = explorer->documents()->ioCounts() - before;
  EXPECT_LT(used.bytesRead, std::uint64_t(QFileInfo(explorer->documents()->path()).size()));
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  settle();
  EXPECT_EQ(highlighted(), expected.last());
  EXPECT_EQ(current(), expected.last());
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  settle();
  EXPECT_EQ(highlighted(), expected.first());
  EXPECT_EQ(shownCodes(), expected);
  EXPECT_EQ(model->rowCount(), expected.size());
}

// The look that finds another station's change walks the listing again
// off the window's thread (a document may have been given the subject):
// that walk reads nothing till the look is over, and then finds the
// document given the subject.
TEST_P(ListingWalkBesideAStation, TheWalkMadeAgainReadsNothingDuringTheLook) {
  const bool midWalk = GetParam();
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  if (midWalk) {
    for (int step = 0; step < 400 && walking() && model->rowCount() == 0; ++step) letThrough(1);
    ASSERT_TRUE(walking());
  } else {
    openGate();
  }
  QStringList expected = codesOf(kDocuments, QStringLiteral("CLI001"));
  does(QStringLiteral("s %1 CLI001").arg(codeOf(kDocuments / 2 + 1)));
  expected.insert(expected.indexOf(codeOf(kDocuments / 2 + 3)), codeOf(kDocuments / 2 + 1));
  QTest::qWait(60);
  grid->setFollowsOtherStations(true);
  EXPECT_EQ(walkReadsInTheWindowsTurnOf([this] { (void)grid->followOtherStations(); }), 0);
  EXPECT_EQ(highlighted(), current());
  openGate();
  grid->setFollowsOtherStations(false);
  EXPECT_EQ(shownCodes(), expected);
  EXPECT_EQ(highlighted(), current());
}

// A document another station deleted among the rows found so far, met by
// the look as the walk goes on: it is no row, the rows found after it come
// at their end, and ctrl+End at each turn of the walk lands on the last
// document found, reading about a screen, the row count the documents
// shown.
TEST_P(ListingWalkBesideAStation, ADeletedDocumentMetAsTheWalkGoesOnIsNoRowOfThoseFoundAfter) {
  if (!GetParam()) GTEST_SKIP() << "the walk is over";
  constexpr int kDocuments = 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(kDocuments));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  for (int step = 0; step < 400 && walking() && model->rowCount() < 100; ++step) letThrough(1);
  ASSERT_TRUE(walking());
  ASSERT_GE(model->rowCount(), 100);
  QStringList expected = codesOf(kDocuments, QStringLiteral("CLI001"));
  does(QStringLiteral("d %1").arg(codeOf(12)));
  expected.removeOne(codeOf(12));
  grid->setFocus();
  look();
  ASSERT_EQ(highlighted(), expected.first());
  int ends = 0;
  for (int step = 0; step < 400 && walking(); ++step) {
    SCOPED_TRACE("turn " + std::to_string(step));
    letThrough(1);
    const xbase::IoCounts before = xbase::io::threadCounts();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    settle();
    const xbase::IoCounts used = xbase::io::threadCounts() - before;
    EXPECT_LE(used.bytesRead, std::uint64_t(320 * 1024)) << used.readCalls << " reads";
    EXPECT_LE(used.calls(), 40u) << used.bytesRead << " bytes in " << used.readCalls << " reads";
    const int rows = model->rowCount();
    ASSERT_GT(rows, 0);
    ASSERT_LE(rows, expected.size());
    EXPECT_EQ(highlighted(), expected.at(rows - 1));
    EXPECT_EQ(current(), highlighted());
    ++ends;
  }
  EXPECT_GT(ends, 1);
  openGate();
  grid->setFollowsOtherStations(false);
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  settle();
  EXPECT_EQ(highlighted(), expected.last());
  EXPECT_EQ(shownCodes(), expected);
}

INSTANTIATE_TEST_SUITE_P(ListingWalkTest, ListingWalkBesideAStation, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "MidWalk" : "AfterTheWalk";
                         });

// A word search while a subject's walked listing is shown: the window's
// thread reads the records of the word's hits within the subject, not of
// all its hits; the rows are the same as the search finds with no walk
// known, also after another station gives the subject to a document
// outside the walked rows (which the search then finds, reading the hits'
// records off the window's thread).
class WordSearchInAWalkedSubject : public ListingWalkBesideAStation {};

TEST_P(WordSearchInAWalkedSubject, ReadsTheHitsWithinTheSubject) {
  const int documents = GetParam() ? 20000 : 2000;
  // The word in every other title, the subject on every 50th document.
  open(
      documents,
      [](int n) { return n % 2 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n); },
      {}, [](int n) { return n % 50 == 0 ? QStringLiteral("CLI001") : QStringLiteral("FOR001"); });
  QStringList expected;
  for (int n = 50; n <= documents; n += 50) expected << codeOf(n);
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  openGate();
  ASSERT_FALSE(walking());
  ASSERT_EQ(shownCodes(), expected);
  explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
  const auto search = [&] {
    const xbase::IoCounts before = xbase::io::threadCounts();
    explorer->BUTTONCERCA();
    settle();
    return xbase::io::threadCounts() - before;
  };
  const xbase::IoCounts used = search();
  EXPECT_EQ(shownCodes(), expected);
  // About a read of each hit within the subject and of a screen, whatever
  // the word's hits across the table.
  const auto table = std::uint64_t(QFileInfo(explorer->documents()->path()).size());
  const auto reads = std::uint64_t(expected.size()) + 100;
  EXPECT_LE(used.readCalls, reads) << used.bytesRead << " bytes";
  EXPECT_LE(used.bytesRead, reads * 2048) << used.readCalls << " reads of a table of " << table << " bytes";
  // Another station's change: the walked rows are not the subject's now,
  // and the search tests the subject on each hit's record: off the
  // window's thread, which reads a screen.
  does(QStringLiteral("s %1 CLI001").arg(codeOf(2)));
  QTest::qWait(60);
  const xbase::IoCounts afterChange = search();
  EXPECT_LE(afterChange.readCalls, 100u) << afterChange.bytesRead << " bytes";
  EXPECT_LE(afterChange.bytesRead, 100u * 2048) << afterChange.readCalls << " reads";
  walked();
  expected.prepend(codeOf(2));
  EXPECT_EQ(shownCodes(), expected);
}

INSTANTIATE_TEST_SUITE_P(ListingWalkTest, WordSearchInAWalkedSubject, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Documents20000" : "Documents2000";
                         });

// A walked listing looked at again (no change elsewhere, or one far above
// the end), then its end reached with ctrl+End: the window's thread reads
// about a screen's records, whatever the listing's length.
class ListingWalkEnd : public ListingWalkBesideAStation {};

TEST_P(ListingWalkEnd, CtrlEndAfterALookReadsAScreen) {
  const int documents = GetParam() ? 6000 : 1500;
  ASSERT_NO_FATAL_FAILURE(openArchive(documents));
  list(QStringLiteral("CLI001"));
  untilHeldOrDone();
  openGate();
  ASSERT_FALSE(walking());
  const QStringList expected = codesOf(documents, QStringLiteral("CLI001"));
  grid->setFocus();
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a title changed" : "no change");
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    settle();
    ASSERT_EQ(current(), expected.first());
    if (changed) {
      ASSERT_TRUE(station->does('t', 30));
    }
    look();
    openGate();
    grid->setFollowsOtherStations(false);
    ASSERT_EQ(current(), expected.first());
    const xbase::IoCounts before = xbase::io::threadCounts();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    settle();
    const xbase::IoCounts used = xbase::io::threadCounts() - before;
    EXPECT_EQ(current(), expected.last());
    EXPECT_EQ(highlighted(), expected.last());
    EXPECT_LE(used.bytesRead, std::uint64_t(320 * 1024)) << used.readCalls << " reads";
    EXPECT_LE(used.calls(), 40u) << used.bytesRead << " bytes in " << used.readCalls << " reads";
  }
}

INSTANTIATE_TEST_SUITE_P(ListingWalkTest, ListingWalkEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Documents6000" : "Documents1500";
                         });

// A listing of a few hundred documents is walked off the window's thread
// too: walked at once in an order its records do not follow on the disc
// (the date's), each record costs a call, 300 of them ~0.35 s on a share at
// 1 ms a call; a table of fewer than 256 records is walked at once.
struct SizeCase {
  int documents;
  bool walkedOff;
};

class ListingWalkedOffFrom : public following::FollowingTest, public testing::WithParamInterface<SizeCase> {
 protected:
  void startStation() override {}
};

TEST_P(ListingWalkedOffFrom, AFewHundredDocuments) {
  const SizeCase size = GetParam();
  open(size.documents, {}, {},
       [](int n) { return n % 3 == 0 ? QStringLiteral("CLI001") : QStringLiteral("FOR001"); });
  explorer->searchPane()->ODCMSOGGETTO->setText(QStringLiteral("CLI001"));
  explorer->REFRESHTEXT();
  EXPECT_EQ(explorer->listingUnderWay(), size.walkedOff);
  walked();
  EXPECT_EQ(model->rowCount(), size.documents / 3);
}

INSTANTIATE_TEST_SUITE_P(ListingWalkTest, ListingWalkedOffFrom,
                         testing::Values(SizeCase{255, false}, SizeCase{300, true}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return std::to_string(info.param.documents) + "Documents";
                         });

}  // namespace

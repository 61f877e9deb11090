// A listing no index counts (a subject's, open expiry) walked off the
// window's thread: the window answers while the walk is held at a read of
// the documents' table, the rows grow as it goes on and are the listing's,
// in order, each once; another listing meanwhile stops it and shows its
// own; the same listing asked again, the table unchanged, reads no record.

#include "archive_core/document_listing.h"
#include "following_fixture.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/io_counts.h"
#include "ui/controls/picture_sle.h"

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
};
ReadGate* gate = nullptr;

int gatedRead(const char* call, const QString& path) {
  if (!gate || std::strcmp(call, "file: a read") != 0 || !path.endsWith(u"Document.dbf", Qt::CaseInsensitive))
    return 0;
  std::unique_lock lock(gate->mutex);
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) return 0;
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
    archive::setListingWalkedFrom(0);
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
    archive::setListingWalkedFrom(1 << 20);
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

  ReadGate gate_;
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

}  // namespace

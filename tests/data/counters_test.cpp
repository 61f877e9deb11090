/*
 * Checks how running numbers are handed out from record 1 of the counters table, where each
 * counter has a field of its own holding the last number taken. Taking a number needs that
 * record's lock, and ends in a number or in a refusal that leaves the field as it was. Giving a
 * document number back lowers the field only while that number is still the latest. The tests act
 * through one or several table objects, or through forked processes, then read the field through a
 * newly made object to see what was really stored.
 */
#include "data/contatori.h"
#include "data/table_fixture.h"

#include <QFile>
#include <QSet>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using data::Counter;
using data::TakenNumber;

class CountersTest : public datatest::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    createCounters();
  }

  // The ten-digit maximum does not fit 32 bits, hence qint64; a double still holds it exactly.
  static qint64 stored(const char* field) {
    auto counters = data::TableClass::make<data::CONTATORI>();
    return static_cast<qint64>(counters->FIELDGET(QString::fromLatin1(field)).toNumber());
  }
  // The lock is released at the end so that the test's own table object can take it next. A failed
  // ASSERT here leaves only this helper, and the calling test goes on.
  static void store(const char* field, double value) {
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(counters->lockRecord(1).ok());
    ASSERT_TRUE(counters->FIELDPUT(QString::fromLatin1(field), value).ok());
    ASSERT_TRUE(counters->unlockAll().ok());
  }
};

TEST_F(CountersTest, NewArchiveGivesFirstCodesOfEachCounter) {
  auto counters = data::TableClass::make<data::CONTATORI>();
  const TakenNumber protocol = data::takeNumber(*counters, Counter::DOCUMENTO);
  ASSERT_TRUE(protocol.ok()) << protocol.message.toStdString();
  EXPECT_EQ(data::protocolCode(protocol.number), QStringLiteral("0000000001"));
  const TakenNumber page = data::takeNumber(*counters, Counter::IMMAGINE);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(data::pageFileStem(page.number), QStringLiteral("00000001"));
  const TakenNumber group = data::takeNumber(*counters, Counter::GRUPPDOC);
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group.number, 1);
  // The page and group numbers taken in between do not move this counter: it goes from 1 to 2.
  EXPECT_EQ(data::takeNumber(*counters, Counter::DOCUMENTO).number, 2);
  EXPECT_FALSE(counters->isRecordLocked(1));  // no lock left behind
  EXPECT_EQ(stored("DOCUMENTO"), 2);
  EXPECT_EQ(stored("IMMAGINE"), 1);
  EXPECT_EQ(stored("GRUPPDOC"), 1);
}

TEST_F(CountersTest, FullCounterRefusesAndKeepsItsValue) {
  // Each limit is the widest number its code can show: eight nines for the page file stem, ten for
  // the protocol code.
  const struct {
    Counter counter;
    const char* field;
    double largest;
  } cases[] = {{Counter::IMMAGINE, "IMMAGINE", 99999999.0},
               {Counter::DOCUMENTO, "DOCUMENTO", 9999999999.0},
               {Counter::GRUPPDOC, "GRUPPDOC", 9999999999.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Starting one below the limit tests both sides of it: for IMMAGINE, 99999998 is stored, the
    // first take gives 99999999 and the second is refused without wrapping or growing wider.
    store(c.field, c.largest - 1);
    auto counters = data::TableClass::make<data::CONTATORI>();
    const TakenNumber last = data::takeNumber(*counters, c.counter);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.number, static_cast<qint64>(c.largest));
    const TakenNumber refused = data::takeNumber(*counters, c.counter);
    EXPECT_EQ(refused.outcome, TakenNumber::Outcome::CounterFull);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_EQ(stored(c.field), static_cast<qint64>(c.largest));
    EXPECT_FALSE(counters->isRecordLocked(1));
  }
}

// The lock belongs to the table object, so a second object in the same process is kept out just as
// another workstation would be. The message depends on the counter asked for.
TEST_F(CountersTest, LockHeldElsewhereGivesNoNumber) {
  auto holder = data::TableClass::make<data::CONTATORI>();
  ASSERT_TRUE(holder->lockRecord(1).ok());
  auto counters = data::TableClass::make<data::CONTATORI>();
  const TakenNumber page = data::takeNumber(*counters, Counter::IMMAGINE,
                                            data::retryingRecordLock(2, std::chrono::milliseconds(10)));
  EXPECT_EQ(page.outcome, TakenNumber::Outcome::NotLocked);
  EXPECT_EQ(page.message, QStringLiteral("ERRORE IMMAGINE NON AGGIUNTA"));
  const TakenNumber protocol = data::takeNumber(*counters, Counter::DOCUMENTO, data::retryingRecordLock(1));
  EXPECT_EQ(protocol.outcome, TakenNumber::Outcome::NotLocked);
  EXPECT_EQ(protocol.message, QStringLiteral("RECORD NON BLOCCATO"));
  EXPECT_EQ(protocol.messageTextId, 1259);
  ASSERT_TRUE(holder->unlockAll().ok());
  EXPECT_TRUE(data::takeNumber(*counters, Counter::DOCUMENTO).ok());
}

TEST_F(CountersTest, GiveBackOnlyWhileNobodyTookALaterNumber) {
  auto mine = data::TableClass::make<data::CONTATORI>();
  auto other = data::TableClass::make<data::CONTATORI>();
  const TakenNumber first = data::takeNumber(*mine, Counter::DOCUMENTO);
  ASSERT_TRUE(first.ok());
  const auto back = data::giveBackDocumentNumber(*mine, data::protocolCode(first.number));
  EXPECT_TRUE(back.ok);
  EXPECT_TRUE(back.warning.isEmpty());
  EXPECT_EQ(stored("DOCUMENTO"), 0);

  const TakenNumber again = data::takeNumber(*mine, Counter::DOCUMENTO);
  const TakenNumber later = data::takeNumber(*other, Counter::DOCUMENTO);
  ASSERT_TRUE(again.ok() && later.ok());
  EXPECT_EQ(again.number, 1);
  EXPECT_EQ(later.number, 2);
  // The field holds 2 while 1 is offered back. Lowering it would let 2 be handed out a second
  // time.
  const auto refused = data::giveBackDocumentNumber(*mine, data::protocolCode(again.number));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.warning, QStringLiteral("Impossibile abbandonare, creato documento seguente "
                                            "da altro utente!"));
  EXPECT_EQ(stored("DOCUMENTO"), 2);

  // A record locked elsewhere for all attempts: FALSE without a message.
  ASSERT_TRUE(other->lockRecord(1).ok());
  // Number 2 is the latest, so only the lock stands in the way; the empty warning tells this
  // refusal from the previous one.
  const auto locked =
      data::giveBackDocumentNumber(*mine, data::protocolCode(2), 3, std::chrono::milliseconds(5));
  EXPECT_FALSE(locked.ok);
  EXPECT_TRUE(locked.warning.isEmpty());
  ASSERT_TRUE(other->unlockAll().ok());
}

TEST_F(CountersTest, NumbersTakenByEightProcessesAtOnceAreAllDistinct) {
  constexpr int kProcesses = 8;
  constexpr int kTakes = 25;
  const QString results = folder() + QStringLiteral("taken-%1.txt");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on every path, so it never runs the fixture's teardown on the
    // folder its siblings still use. Exit codes 2 and 3 tell a results file that did not open from
    // a number not obtained.
    if (pid == 0) {
      QFile out(results.arg(p));
      if (!out.open(QIODevice::WriteOnly)) _exit(2);
      auto counters = data::TableClass::make<data::CONTATORI>();
      for (int i = 0; i < kTakes; ++i) {
        const TakenNumber taken = data::takeNumber(
            *counters, Counter::DOCUMENTO, data::retryingRecordLock(400, std::chrono::milliseconds(5)));
        if (!taken.ok()) _exit(3);
        out.write(QByteArray::number(taken.number) + '\n');
      }
      // _exit runs no destructors, so buffered lines would be lost without this close.
      out.close();
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  QSet<qint64> all;
  for (int p = 0; p < kProcesses; ++p) {
    QFile in(results.arg(p));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The last newline leaves an empty piece, which would otherwise enter the set as 0.
    for (const QByteArray& line : in.readAll().split('\n')) {
      if (!line.isEmpty()) all.insert(line.toLongLong());
    }
  }
  // The set swallows duplicates, so 200 entries running from 1 to 200 prove that no number was
  // repeated or skipped.
  EXPECT_EQ(all.size(), kProcesses * kTakes);
  EXPECT_EQ(*std::min_element(all.begin(), all.end()), 1);
  EXPECT_EQ(*std::max_element(all.begin(), all.end()), kProcesses * kTakes);
  EXPECT_EQ(stored("DOCUMENTO"), kProcesses * kTakes);
}

}  // namespace

#include "archive_fixture.h"
#include "data/tableclass.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/screen_reads.h"
#include "services/shell_messages.h"
#include "support/index_damage.h"
#include "support/other_station.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    archive = std::make_unique<TestArchive>();
    messages::setMessageSink(&sink);
    setNetLockPause([this] {
      ++pauses;
      if (onPause) onPause(pauses);
    });
  }
  void TearDown() override {
    CLOSELOOKUPS();
    setNetLockPause({});
    messages::setMessageSink(nullptr);
    programState().reset();
  }

  std::unique_ptr<TestArchive> archive;
  messages::RecordingMessageSink sink;
  int pauses = 0;
  std::function<void(int)> onPause;
};

const QString kWaiting = QStringLiteral("ATTENZIONE .......    File bloccato  .. attendere..");

TEST_F(ServicesTest, NetlockRetriesEveryHalfSecondAndReportsTheOutcome) {
  xbase::Table holder;
  ASSERT_TRUE(holder.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  ASSERT_TRUE(holder.goTop().ok());
  ASSERT_TRUE(holder.lockRecord().ok());
  xbase::Table table;
  ASSERT_TRUE(table.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  ASSERT_TRUE(table.goTop().ok());

  // Never freed: ten tries, ten waiting texts, then the failure text.
  EXPECT_FALSE(NETLOCK(table, kRecordLock));
  EXPECT_EQ(pauses, 10);
  ASSERT_EQ(sink.statusTexts.size(), 11);
  EXPECT_EQ(sink.statusTexts[9], kWaiting);
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("ATTENZIONE .......    File bloccato da altro utente"));

  // Freed during the third pause: the fourth try succeeds, the waiting text stays.
  sink.statusTexts.clear();
  pauses = 0;
  onPause = [&](int n) {
    if (n == 3) {
      ASSERT_TRUE(holder.unlockAll().ok());
    }
  };
  EXPECT_TRUE(NETLOCK(table, kRecordLock));
  EXPECT_EQ(sink.statusTexts, QStringList(3, kWaiting));
  EXPECT_TRUE(table.isRecordLocked(1));
}

TEST_F(ServicesTest, RefusedModesAndWaitsFailAtOnce) {
  xbase::Table table;
  ASSERT_TRUE(table.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  for (int mode : {0, 4, -1}) EXPECT_FALSE(NETLOCK(table, mode)) << mode;
  EXPECT_TRUE(sink.statusTexts.isEmpty());
  EXPECT_THROW(NETLOCKSEQUENCE(table, 4), NETLOCKBREAK);
  EXPECT_FALSE(NETLOCK(table, kFileLock, false, 0));
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(sink.statusTexts,
            QStringList{QStringLiteral("ATTENZIONE .......    File bloccato da altro utente")});
  EXPECT_TRUE(NETLOCK(table, kFileLock, false, 1.2));
}

TEST_F(ServicesTest, NetlockSequenceBreaksAfterSixTriesAgainstAnotherProcess) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    xbase::Table holder;
    char byte =
        holder.open(archive->folder() + QStringLiteral("CONTATORI")).ok() && holder.lockFile().ok() ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    sleep(30);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  xbase::Table table;
  ASSERT_TRUE(table.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  EXPECT_THROW(NETLOCKSEQUENCE(table, kFileLock), NETLOCKBREAK);
  EXPECT_EQ(pauses, 6);
  EXPECT_EQ(sink.statusTexts.first(), QStringLiteral("Trying to lock file ........ 3"));
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("File not locked ........"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// With the real pauses, against a record and the append held elsewhere:
// each retried lock gives up within its seconds and one try (the append's
// tries wait for the lock in the engine only for a moment), with its own
// texts, and keeps the windows painting while it waits; inside a write its
// pauses paint the status bar alone. NETLOCKDOS paints and says nothing
// until it gives up.
TEST_F(ServicesTest, ARetriedLockEndsWithinItsSecondsToldAndPainting) {
  setNetLockPause({});
  ASSERT_TRUE(OPENLOOKUPS());
  xbase::Table holder;
  ASSERT_TRUE(holder.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  ASSERT_TRUE(holder.goTop().ok());
  ASSERT_TRUE(holder.lockRecord().ok());
  const int appendHolder = ::open(QFile::encodeName(archive->folder() + "CONTATORI.DBF").constData(), O_RDWR);
  struct flock appendLock {};
  appendLock.l_type = F_WRLCK;
  appendLock.l_whence = SEEK_SET;
  appendLock.l_start = xbase::locks::kAppendLockOffset;
  appendLock.l_len = 1;
  ASSERT_EQ(::fcntl(appendHolder, F_OFD_SETLK, &appendLock), 0);
  xbase::Table table;
  ASSERT_TRUE(table.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
  ASSERT_TRUE(table.goTop().ok());
  ASSERT_TRUE(programWorkAreas().select(u"LKCONTATORI").ok());
  ASSERT_TRUE(programWorkAreas().current()->goTop().ok());

  const QString waiting = kWaiting;
  const QString failed = QStringLiteral("ATTENZIONE .......    File bloccato da altro utente");
  const QString sequenceFailed = QStringLiteral("File not locked ........");
  const auto breaks = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const NETLOCKBREAK&) {
      return true;
    }
    return false;
  };
  struct Case {
    const char* name;
    double wait;
    std::function<bool()> gaveUp;
    QStringList texts;
    bool insideAWrite = false;
  };
  const std::vector<Case> cases = {
      {"NETLOCK", 1, [&] { return !NETLOCK(table, kRecordLock, false, 1); }, {waiting, waiting, failed}},
      {"NETLOCK inside a write", 0.5,
       [&] {
         const xbase::locks::WriteScope write;
         return !NETLOCK(table, kRecordLock, false, 0.5);
       },
       {waiting, failed},
       true},
      {"NETLOCKDOS", 1,
       [] { return !NETLOCKDOS(kRecordLock, false, 1); },
       {QStringLiteral("ATTENZIONE .......    File non bloccato")}},
      {"NETLOCKSEQUENCE", 1,
       [&] { return breaks([&] { NETLOCKSEQUENCE(table, kFileLock, false, 1); }); },
       {"Trying to lock file ........ 1", "Trying to lock file ........ 0.5", sequenceFailed}},
      {"NETCOMMITAPPEND", 0.5,
       [&] {
         const bool gaveUp = table.appendOnCommit().ok() &&
                             NETCOMMITAPPEND(table, 0.5).code() == xbase::StatusCode::Locked;
         table.dropChanges();
         return gaveUp;
       },
       {waiting, failed}},
      {"NETAPPENDSEQUENCE", 0.5,
       [&] { return breaks([&] { (void)NETAPPENDSEQUENCE(table, 0.5); }); },
       {"Trying to lock file ........ 0.5", sequenceFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink = {};
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(c.gaveUp());  // the holders hold on: given up at the wait's seconds
    EXPECT_GE(clock.elapsed(), c.wait * 1000 - 50);
    // Within its seconds and one try: a try's end, late on a busy machine,
    // nears no 5 s.
    EXPECT_LT(clock.elapsed(), c.wait * 1000 + 5000);
    EXPECT_EQ(sink.statusTexts, c.texts);
    EXPECT_EQ(sink.waitsBegun, 1);
    EXPECT_EQ(sink.waitsEnded, 1);
    EXPECT_GT(c.insideAWrite ? sink.quietPauses : sink.paintingPauses, 0);
    EXPECT_EQ(c.insideAWrite ? sink.paintingPauses : sink.quietPauses, 0);
  }
  ::close(appendHolder);
}

// A retried write whose try meets the pages' index held by another station
// (a writer stalled mid-change) gives up within its seconds and one try,
// before any byte of the table or the index is written; once the station
// lets go the same write is stored, its key found.
TEST_F(ServicesTest, ARetriedWriteMeetingAHeldIndexGivesUpWithinItsSecondsWritingNothing) {
  setNetLockPause({});
  {
    data::InitArgs exclusive;
    exclusive.shared = false;
    auto pages = data::TableClass::create(u"IMMAGINI", exclusive);
    ASSERT_TRUE(pages && pages->USED());
    ASSERT_TRUE(pages->createOrders().ok());
    ASSERT_TRUE(pages->close().ok());
  }
  const QString dbf = archive->folder() + QStringLiteral("Immagini.dbf");
  const QString cdx = archive->folder() + QStringLiteral("immagini.cdx");
  const auto putPage = [](data::TableClass& pages, const char* page) {
    return pages.FIELDPUT(QStringLiteral("CODICE"), xbase::Value(QStringLiteral("0000000001"))).ok() &&
           pages.FIELDPUT(QStringLiteral("NUMPAGINA"), xbase::Value(QString::fromLatin1(page))).ok();
  };
  struct Case {
    const char* name;
    const char* page;
    bool begunBefore;  // the record is begun (appendOnCommit) before the write
    std::function<bool(data::TableClass&)> write;
  };
  const std::vector<Case> cases = {
      {"NETCOMMITAPPEND", "1", true,
       [](data::TableClass& pages) { return NETCOMMITAPPEND(pages, 1.0).ok(); }},
      {"NETLOCK's append", "2", false,
       [&](data::TableClass& pages) {
         return NETLOCK(pages, kAppendRecord, false, 1.0) && putPage(pages, "2") && pages.commit().ok() &&
                pages.unlockAll().ok();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pages = data::TableClass::make<data::IMMAGINI>();
    ASSERT_TRUE(pages->USED());
    if (c.begunBefore) {
      ASSERT_TRUE(pages->appendOnCommit().ok() && putPage(*pages, c.page));
    }
    const QByteArray dbfBefore = testsupport::readFile(dbf), cdxBefore = testsupport::readFile(cdx);
    // The station holds the index for 6 s at most.
    const auto station = testsupport::stationHolding(cdx, xbase::cdx::kIndexLockOffset, F_WRLCK, 6);
    ASSERT_EQ(station->receive(), 'h');
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(c.write(*pages));  // given up before the station let go
    EXPECT_GE(clock.elapsed(), 1000 - 50);
    EXPECT_EQ(testsupport::readFile(dbf), dbfBefore);
    EXPECT_EQ(testsupport::readFile(cdx), cdxBefore);
    station->send('g');
    EXPECT_EQ(station->wait(), 0);
    EXPECT_TRUE(c.write(*pages));
    EXPECT_TRUE(pages->seek(xbase::Value(QStringLiteral("0000000001  ") + QLatin1String(c.page))).value());
  }
}

TEST_F(ServicesTest, AccessLogRowsCarryTheLoggedOnUserAndAreCutToTheField) {
  ASSERT_TRUE(OPENLOOKUPS());
  programState().setCCURRENTUSER(QStringLiteral("ABC"));
  const QString text = QString(31, QLatin1Char('x'));
  EXPECT_TRUE(AGGIUNGILOG(QStringLiteral("ZZZ"), QStringLiteral("0000000042"), text));
  xbase::Table log;
  ASSERT_TRUE(log.open(archive->folder() + QStringLiteral("LOGFILE")).ok());
  ASSERT_TRUE(log.goTop().ok());
  ASSERT_FALSE(log.eof());
  EXPECT_EQ(log.fieldGet(u"NDOC").value().toString(), QStringLiteral("0000000042"));
  EXPECT_EQ(log.fieldGet(u"UTENTE").value().toString(), QStringLiteral("ABC"));
  EXPECT_EQ(log.fieldGet(u"TESTO").value().toString(), text.left(30));
  EXPECT_FALSE(log.fieldGet(u"DATALOG").value().toDate().isEmpty());
  EXPECT_EQ(log.fieldGet(u"ORA").value().toString().size(), 8);

  // The log held by another station for the whole wait: the row is simply
  // missing, the answer is still true, and nobody is shown a box; the
  // status bar says the log was not locked.
  ASSERT_TRUE(log.lockFile().ok());
  EXPECT_TRUE(AGGIUNGILOG(QString(), QStringLiteral("LOGIN"), QStringLiteral("x")));
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("ATTENZIONE .......    File non bloccato"));
  EXPECT_EQ(writeAccessLogRow(QStringLiteral("LOGIN"), QStringLiteral("x")).fate,
            AccessLogRow::Fate::Missing);
  logAccess(QStringLiteral("LOGIN"), QStringLiteral("y"));
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(log.recCount().value(), 1u);
}

TEST_F(ServicesTest, ARefusedAccessLogRowIsToldNamingTheLogAndNothingWithTheLogClosed) {
  ASSERT_TRUE(OPENLOOKUPS());
  const QString file =
      xbase::files::resolve(archive->folder() + QStringLiteral("LOGFILE"), QStringLiteral(".dbf"));
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(file), 0);
  logAccess(QStringLiteral("0000000042"), QStringLiteral("Apri PDF"));
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Errore"));
  EXPECT_TRUE(sink.boxes[0].text.startsWith(QStringLiteral("Errore di scrittura: ") + file + u'\n'))
      << sink.boxes[0].text.toStdString();
  EXPECT_FALSE(AGGIUNGILOG(QString(), QStringLiteral("0000000042"), QStringLiteral("Apri PDF")));
  // Not open: the lookups' opening told that; no row, nothing more to tell.
  CLOSELOOKUPS();
  EXPECT_TRUE(logAccessFailure(QStringLiteral("LOGOUT"), QStringLiteral("Uscita")).isEmpty());
  EXPECT_FALSE(AGGIUNGILOG(QString(), QStringLiteral("LOGOUT"), QStringLiteral("Uscita")));
  EXPECT_EQ(sink.boxes.size(), 1);
}

// An access log row refused by a damaged index is told as every damaged
// index is: in Italian, naming the index, what holds till its rebuild and
// «Ricostruzione Indici», not with the engine's English.
TEST_F(ServicesTest, AnAccessLogRowRefusedByADamagedIndexNamesItAndItsRebuild) {
  const QString file =
      xbase::files::resolve(archive->folder() + QStringLiteral("LOGFILE"), QStringLiteral(".dbf"));
  {
    // The log's own index, as an archive made elsewhere holds one.
    xbase::DataServer builder;
    ASSERT_TRUE(builder.open(file, {.shared = false}).ok());
    ASSERT_TRUE(builder.createOrder(QStringLiteral("NDOC"), archive->folder() + QStringLiteral("LOGFILE"),
                                    QStringLiteral("NDOC"))
                    .ok());
  }
  const QString index = xbase::files::sibling(file, QStringLiteral(".cdx"));
  ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::OrderList));
  ASSERT_TRUE(OPENLOOKUPS());
  sink.boxes.clear();
  logAccess(QStringLiteral("LOGIN"), QStringLiteral("Ingresso"));
  ASSERT_EQ(sink.boxes.size(), 1);
  const QString told = sink.boxes[0].text;
  EXPECT_TRUE(told.startsWith(QStringLiteral("Errore di scrittura: ") + file + QStringLiteral("\nL'indice ") +
                              index + QStringLiteral(" è danneggiato: finché non viene ricostruito, ")))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("«Ricostruzione Indici»"))) << told.toStdString();
  EXPECT_FALSE(told.contains(QStringLiteral("damaged"))) << told.toStdString();
}

TEST_F(ServicesTest, LookupsStopAtTheFirstTableThatWillNotOpen) {
  ASSERT_TRUE(QFile::remove(archive->folder() + QStringLiteral("POSTA.dbf")));
  EXPECT_FALSE(OPENLOOKUPS());
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Errore file Lookup non aperti"));
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("ERRORE"));
  for (const char* alias : {"GRSOGG", "GRCATEG", "GRUTENTI", "UTENTIGR", "DOCUMENT", "LOGFILE"})
    EXPECT_NE(LOOKUPAREA(alias), nullptr) << alias;
  for (const char* alias : {"POSTA", "GRUPP", "GRUPP1", "GRUPP2", "UTENTE", "LKCONTATORI"})
    EXPECT_EQ(LOOKUPAREA(alias), nullptr) << alias;
  CLOSELOOKUPS();
  CLOSELOOKUPS();
  EXPECT_TRUE(programWorkAreas().aliases().isEmpty());
}

// At logon each lookup's DBF is opened and held in shared mode, nothing
// read: on a share every read is a round trip, and most lookups are not
// used before the explorer shows. Held, they still keep others from
// opening them exclusively; a table damaged meanwhile is no table at its use.
TEST_F(ServicesTest, LookupsHoldTheirTablesAndReadThemAtFirstUse) {
  const xbase::IoCounts before = xbase::io::processCounts();
  ASSERT_TRUE(OPENLOOKUPS());
  const xbase::IoCounts logon = xbase::io::processCounts() - before;
  EXPECT_EQ(logon.calls(), 12u);
  EXPECT_EQ(logon.lockCalls, 12u);  // one open mode each
  EXPECT_TRUE(sink.boxes.isEmpty());

  xbase::Table exclusive;
  EXPECT_EQ(exclusive.open(archive->folder() + QStringLiteral("GRCATEG"), {.shared = false}).code(),
            xbase::StatusCode::Locked);
  xbase::Table* categories = LOOKUPAREA("GRCATEG");
  ASSERT_NE(categories, nullptr);
  EXPECT_TRUE(categories->used());
  EXPECT_GT(categories->fieldCount(), 0);

  ASSERT_TRUE(QFile::resize(archive->folder() + QStringLiteral("POSTA.dbf"), 10));
  EXPECT_EQ(LOOKUPAREA("POSTA"), nullptr);
  EXPECT_NE(LOOKUPAREA("GRUPP"), nullptr);
}

// Whether the index lock byte of `cdx` is locked by anyone, seen from a
// descriptor of its own.
bool indexLockHeld(const QString& cdx) {
  const int fd = ::open(QFile::encodeName(cdx).constData(), O_RDWR | O_CLOEXEC);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(xbase::cdx::kIndexLockOffset);
  probe.l_len = 1;
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
  ::close(fd);
  return asked && probe.l_type != F_UNLCK;
}

// A screen's reads keep each index's shared lock to their end, but a box or
// a question shown meanwhile gives them back first: no writer on another
// station waits for the user. The box still reaches the program's sink.
TEST_F(ServicesTest, ScreenReadsGiveTheirLocksBackBeforeABox) {
  {
    xbase::DataServer builder;
    ASSERT_TRUE(builder.open(archive->folder() + QStringLiteral("GRUPP.dbf"), {.shared = false}).ok());
    ASSERT_TRUE(
        builder.createOrder(QStringLiteral("CODICE"), archive->folder() + QStringLiteral("GRUPP"), QStringLiteral("CODICE"))
            .ok());
  }
  ASSERT_TRUE(OPENLOOKUPS());
  const QString cdx =
      xbase::files::sibling(archive->folder() + QStringLiteral("GRUPP.dbf"), QStringLiteral(".cdx"));
  ASSERT_FALSE(cdx.isEmpty());
  {
    const ScreenReads reads;
    xbase::Table* categories = LOOKUPAREA("GRUPP");
    ASSERT_NE(categories, nullptr);
    ASSERT_TRUE(categories->goTop().ok());
    EXPECT_TRUE(indexLockHeld(cdx));
    MESSAGGIO(QStringLiteral("Attenzione"), QStringLiteral("Prova"));
    EXPECT_FALSE(indexLockHeld(cdx));
    ASSERT_EQ(sink.boxes.size(), 1);
  }
  EXPECT_EQ(messages::messageSink(), &sink);
  EXPECT_FALSE(indexLockHeld(cdx));
}

}  // namespace

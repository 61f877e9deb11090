// After the logon the user hears of indexes that a writer left out of step
// and is offered the rebuild; an archive in step asks nothing.

#include "data/documenti.h"
#include "platform/fulltext/result_code.h"
#include "platform/fulltext/zeftsearch.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/work_areas.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/program_work_areas.h"
#include "shell/maintenance_commands.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

// The documents table with its orders and full-text index, and one document.
void makeDocuments() {
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>({.fileName = {}, .shared = false});
    ASSERT_TRUE(documents->USED());
    ASSERT_TRUE(documents->createOrders().ok());
    ASSERT_TRUE(documents->S_BUILD());
  }
  auto documents = data::TableClass::make<data::DOCUMENTI>({.fileName = {}, .shared = true});
  ASSERT_TRUE(documents->append().ok());
  ASSERT_TRUE(documents->fieldPut(u"CODICE", QStringLiteral("0000000001")).ok());
  ASSERT_TRUE(documents->fieldPut(u"OGGETTO", QStringLiteral("Fattura Rossi")).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
}

// A program that had the documents exclusively and died before closing them.
void dieWritingExclusively() {
  const pid_t child = ::fork();
  if (child == 0) {
    auto documents = data::TableClass::make<data::DOCUMENTI>({.fileName = {}, .shared = false});
    if (!documents->USED() || !documents->append().ok()) ::_exit(2);
    (void)documents->fieldPut(u"CODICE", QStringLiteral("0000000002"));
    (void)documents->commit();
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(IndexStepAfterLogon, OutOfStepIndexesAreReportedWithTheRebuildOffered) {
  programState().reset();
  TestArchive archive;
  makeDocuments();
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);

  ASSERT_TRUE(OPENLOOKUPS());
  offerIndexRebuildWhenOutOfStep(nullptr);
  EXPECT_TRUE(sink.questions.isEmpty());
  CLOSELOOKUPS();

  dieWritingExclusively();
  ASSERT_TRUE(OPENLOOKUPS());
  EXPECT_FALSE(archiveIndexesInStep());
  sink.answers = {false};
  offerIndexRebuildWhenOutOfStep(nullptr);
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, u"Attenzione");
  EXPECT_TRUE(sink.questions[0].text.startsWith(u"Gli indici dell'archivio non sono allineati ai dati"));
  EXPECT_TRUE(sink.questions[0].text.endsWith(u"Eseguire ora la Ricostruzione Indici?"));
  CLOSELOOKUPS();

  // The rebuild sets the orders right again.
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>({.fileName = {}, .shared = false});
    ASSERT_TRUE(documents->reindex().ok());
  }
  ASSERT_TRUE(OPENLOOKUPS());
  EXPECT_TRUE(archiveIndexesInStep());
  CLOSELOOKUPS();
}

// An archive in step is judged by the journals of its lookups' indexes and
// the word index's notes: no lookup is opened for it.
TEST(IndexStepAfterLogon, AnArchiveInStepLeavesItsLookupsUnopened) {
  programState().reset();
  TestArchive archive;
  makeDocuments();
  ASSERT_TRUE(OPENLOOKUPS());
  EXPECT_TRUE(archiveIndexesInStep());
  for (const LookupArea& area : LOOKUPAREAS())
    EXPECT_TRUE(programWorkAreas().reserved(QString::fromLatin1(area.alias))) << area.alias;
  CLOSELOOKUPS();
}

// A note a writer left in the word index opens the documents, whose opening
// stores the entry anew: the archive is in step after and the note gone. A
// damage mark opens them too, and the rebuild is offered.
TEST(IndexStepAfterLogon, WordIndexNotesOrDamageOpenTheDocuments) {
  programState().reset();
  TestArchive archive;
  makeDocuments();
  ASSERT_TRUE(OPENLOOKUPS());
  const QString documents = programWorkAreas().path(u"DOCUMENT");
  const auto settled = [&] { return data::SEARCHSERVER::wordIndexSettled(archive.folder(), documents); };
  EXPECT_TRUE(settled());
  ZEFTSEARCH index(archive.folder() + QStringLiteral("Document"));
  ASSERT_TRUE(index.OPEN());
  ASSERT_TRUE(index.PENDING(1));
  ASSERT_TRUE(index.CLOSE());
  EXPECT_FALSE(settled());
  EXPECT_TRUE(archiveIndexesInStep());
  EXPECT_TRUE(settled());

  ASSERT_EQ(index.MARKDAMAGED(), fulltext::code::kDone);
  EXPECT_FALSE(settled());
  EXPECT_FALSE(archiveIndexesInStep());
  CLOSELOOKUPS();
  EXPECT_TRUE(data::SEARCHSERVER::wordIndexSettled(archive.folder(),
                                                   archive.folder() + QStringLiteral("NOTHERE.dbf")));
}

}  // namespace

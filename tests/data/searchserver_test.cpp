#include "platform/texts/texts.h"
#include "data/searchserver.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "data/write_refusal.h"
#include "platform/fulltext/index.h"
#include "platform/fulltext/result_code.h"
#include "platform/fulltext/share_files.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/window_turn.h"

#include "support/late_failure.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <chrono>
#include <atomic>
#include <set>

namespace {

using Numbers = std::vector<std::uint32_t>;

const QHash<QString, QString> kSubjects = {{"000001", "Rossi S.r.l."}, {"000002", "Comune di Milano"}};

// The documents table as a search server, with the order's scope and key and
// the table's filter set by the test.
class Documents : public data::SEARCHSERVER {
 public:
  Documents() : SEARCHSERVER(*data::findTableDescription(u"DOCUMENTI")) {}
  void PREINIT() override {
    S_BLOCK = [](const xbase::Navigator& table) {
      return data::documentRecordText(table, [](const QString& code) { return kSubjects.value(code); });
    };
    S_OUTPUTTYPE = 2;
  }

  std::pair<QString, QString> scope;
  QString keyExpression;  // a field list joined, standing in for the controlling order's key
  xbase::Condition filter;

 protected:
  std::pair<QString, QString> orderScopeText() const override { return scope; }
  QString orderKeyText() const override {
    QString key;
    for (const QString& field : keyExpression.split(u'+', Qt::SkipEmptyParts))
      key += fieldGet(field).valueOr(xbase::Value()).toString();
    return key;
  }
  xbase::Condition tableFilter() const override { return filter; }
};

struct Document {
  QString title;
  xbase::Date date;
  xbase::Date dueDate;
  QString category;
  QString subject;
  QString note;
};

class SearchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = xbase::settings().defaultFolder;
    xbase::settings().defaultFolder = folder.path() + u'/';
    const auto* description = data::findTableDescription(u"DOCUMENTI");
    ASSERT_TRUE(xbase::Table::create(folder.filePath("Document.dbf"), data::structureOf(*description)).ok());
    table = open();
    ASSERT_TRUE(table->USED()) << table->status().message().toStdString();
    ASSERT_TRUE(table->S_BUILD());
  }
  void TearDown() override { xbase::settings().defaultFolder = savedFolder_; }

  static std::unique_ptr<Documents> open() { return data::TableClass::make<Documents>(); }
  QString indexPath() const { return folder.filePath("Document.IA"); }

  // Appends, fills and commits a document as the document form does.
  static std::uint32_t add(Documents& documents, const Document& document) {
    EXPECT_TRUE(documents.append().ok());
    const std::uint32_t number = documents.recNo();
    EXPECT_TRUE(documents.fieldPut(u"OGGETTO", document.title).ok());
    EXPECT_TRUE(documents.fieldPut(u"DATADOC", document.date).ok());
    EXPECT_TRUE(documents.fieldPut(u"SCADENZA", document.dueDate).ok());
    EXPECT_TRUE(documents.fieldPut(u"TIPODOC", document.category).ok());
    EXPECT_TRUE(documents.fieldPut(u"SOGGETTO", document.subject).ok());
    EXPECT_TRUE(documents.fieldPut(u"MYNOTA", document.note).ok());
    EXPECT_TRUE(
        documents.fieldPut(u"CODICE", QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0'))).ok());
    EXPECT_TRUE(documents.commit().ok());
    EXPECT_TRUE(documents.unlockAll().ok());
    return number;
  }
  std::uint32_t add(const QString& title) { return add(*table, {title}); }

  // The index as it is on disk: entry count and deleted marks.
  std::vector<int> deletedMarks() {
    fulltext::Index index;
    EXPECT_EQ(index.open(indexPath()), 1);
    std::vector<int> marks;
    for (int number = 1; number <= index.entryCount(); ++number) marks.push_back(index.isDeleted(number));
    return marks;
  }

  QTemporaryDir folder;
  std::unique_ptr<Documents> table;
  QString savedFolder_;
};

TEST_F(SearchServerTest, AppendAndCommitGiveOneEntryNumberedLikeTheRecord) {
  add("Fattura Rossi");
  // Appended but not yet committed: the record is stored deleted until its
  // commit, and its entry follows it, blank and marked deleted.
  ASSERT_TRUE(table->append().ok());
  EXPECT_TRUE(table->indexInStep());
  EXPECT_EQ(deletedMarks(), (std::vector<int>{0, 1}));
  EXPECT_EQ(table->S_FIND("contratto"), Numbers{});
  ASSERT_TRUE(table->fieldPut(u"OGGETTO", QStringLiteral("Contratto Bianchi")).ok());
  ASSERT_TRUE(table->commit().ok());
  EXPECT_TRUE(table->indexInStep());
  EXPECT_EQ(table->S_FIND("contratto"), Numbers{2});
  EXPECT_EQ(table->S_FIND("rossi"), Numbers{1});
  EXPECT_EQ(table->S_SEARCHRECNOS(), Numbers{1});
  EXPECT_FALSE(table->LOPENED);
}

// A change's entry goes in with its note before the record, one index
// transaction per write: searches answer the change at once, the note goes
// with the next change (or as the table closes), and an opener meanwhile
// finds the entry in step with the record.
TEST_F(SearchServerTest, AChangesEntryGoesInBeforeItsRecordAndItsNoteGoesWithTheNextChange) {
  const auto noted = [&] {
    fulltext::Index index;
    EXPECT_EQ(index.open(indexPath()), 1);
    std::vector<int> numbers;
    EXPECT_EQ(index.pendingEntries(numbers), 1);
    return numbers;
  };
  add("Fattura Rossi");
  add("Contratto Bianchi");
  EXPECT_EQ(noted(), std::vector<int>{2});
  ASSERT_TRUE(table->goTo(1).ok());
  ASSERT_TRUE(table->lockRecord().ok());
  ASSERT_TRUE(table->fieldPut(u"OGGETTO", QStringLiteral("Fattura Verdi")).ok());
  ASSERT_TRUE(table->commit().ok());
  EXPECT_EQ(noted(), std::vector<int>{1});
  EXPECT_EQ(table->S_FIND("verdi"), Numbers{1});
  EXPECT_EQ(table->S_FIND("rossi"), Numbers{});
  // Another opener while the note stands and the record is locked here:
  // the entry is in step already.
  {
    auto other = open();
    EXPECT_TRUE(other->fullTextInStep());
    EXPECT_EQ(other->S_FIND("verdi"), Numbers{1});
  }
  ASSERT_TRUE(table->unlockAll().ok());
  ASSERT_TRUE(table->close().ok());
  EXPECT_EQ(noted(), std::vector<int>{});
  table = open();
  EXPECT_TRUE(table->fullTextInStep());
  EXPECT_EQ(table->S_FIND("fattura"), Numbers{1});
  EXPECT_EQ(table->S_FIND("bianchi"), Numbers{2});
}

// A change left pending when the object goes is written as the table
// closes, its words with it: the close comes while the index is still there.
TEST_F(SearchServerTest, AChangePendingWhenTheObjectGoesIsStoredWithItsWords) {
  add("Fattura Rossi");
  ASSERT_TRUE(table->goTo(1).ok());
  ASSERT_TRUE(table->lockRecord().ok());
  ASSERT_TRUE(table->fieldPut(u"OGGETTO", QStringLiteral("Fattura Verdi")).ok());
  table.reset();
  table = open();
  EXPECT_TRUE(table->fullTextInStep());
  EXPECT_EQ(table->S_FIND("verdi"), Numbers{1});
  EXPECT_EQ(table->S_FIND("rossi"), Numbers{});
}

TEST_F(SearchServerTest, DeleteHidesAndRecallShowsTheDocumentAgain) {
  add("Fattura Rossi");
  const std::uint32_t second = add("Fattura Bianchi");
  ASSERT_TRUE(table->goTo(second).ok());
  ASSERT_TRUE(table->lockRecord().ok());
  ASSERT_TRUE(table->delete_().ok());
  ASSERT_TRUE(table->commit().ok());
  EXPECT_EQ(deletedMarks(), (std::vector<int>{0, 1}));
  EXPECT_EQ(table->S_FIND("fattura"), Numbers{1});
  // A change to a deleted record keeps the mark and takes the new text.
  ASSERT_TRUE(table->goTo(second).ok());
  ASSERT_TRUE(table->REPLACE(QStringLiteral("Fattura Verdi"), u"OGGETTO").ok());
  EXPECT_EQ(table->S_FIND("verdi"), Numbers{});
  ASSERT_TRUE(table->goTo(second).ok());
  ASSERT_TRUE(table->recall().ok());
  EXPECT_EQ(deletedMarks(), (std::vector<int>{0, 0}));
  EXPECT_EQ(table->S_FIND("fattura"), (Numbers{1, 2}));
  EXPECT_EQ(table->S_FIND("verdi"), Numbers{2});
  ASSERT_TRUE(table->unlockAll().ok());
}

// A change of a document (a new one, a new title, a delete) while the share
// takes the word index's writes and tells a full disc or an I/O error only
// at the index's sync or at its journal's close: refused by the index, with
// the file and the system's error, the record as it was, the index marked
// for its rebuild, and a search meanwhile answering from the records; the
// same change on a sound share is then done and found. The index written
// through closes with the table: a close the share refuses is the table
// close's failure, and marks it too.
TEST_F(SearchServerTest, AChangeTheShareRefusesLateAtTheWordIndexIsNotDoneAndMarksIt) {
  enum Change { NewDocument, NewTitle, Delete };
  int words = 0;
  const auto word = [&] { return QStringLiteral("qx%1").arg(QChar(u'a' + words++ % 26)).repeated(2); };
  const auto found = [](const QString& text) { return open()->S_FIND(text); };
  for (const testsupport::LateCall& late : testsupport::kLateCalls) {
    for (const Change change : {NewDocument, NewTitle, Delete}) {
      SCOPED_TRACE(testing::Message() << late.call << " " << std::strerror(late.error) << " " << int(change));
      ASSERT_TRUE(xbase::damage::unmark(indexPath()).ok());
      const QString before = word(), after = word();
      const std::uint32_t number = add(QStringLiteral("Fattura ") + before);
      const std::uint32_t count = table->recCount().valueOr(0);
      const auto run = [&]() -> xbase::Status {
        if (change == NewDocument) {
          if (xbase::Status appended = table->append(); !appended.ok()) return appended;
          if (xbase::Status put = table->fieldPut(u"OGGETTO", QStringLiteral("Fattura ") + after); !put.ok())
            return put;
          return table->commit();
        }
        if (xbase::Status moved = table->goTo(number); !moved.ok()) return moved;
        if (xbase::Status locked = table->lockRecord(); !locked.ok()) return locked;
        if (change == Delete) return table->delete_();
        if (xbase::Status put = table->fieldPut(u"OGGETTO", QStringLiteral("Fattura ") + after); !put.ok())
          return put;
        return table->commit();
      };
      testsupport::gLateFailure = {late.call, late.error, 1, indexPath(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const xbase::Status refused = run();
      xbase::setFileCallFailure(nullptr);
      table->dropHeldWrites();  // the edit given up, as the form gives it up
      (void)table->unlockAll();
      const QString failed = testsupport::gLateFailure.failed;
      ASSERT_FALSE(failed.isEmpty());
      EXPECT_FALSE(refused.ok());
      EXPECT_TRUE(table->refusedByIndex(refused)) << refused.message().toStdString();
      EXPECT_EQ(refused.failure().path, failed);
      EXPECT_EQ(refused.failure().error, late.error);
      EXPECT_TRUE(QFile::exists(xbase::damage::markPath(indexPath())));
      EXPECT_EQ(table->recCount().valueOr(0), count);
      EXPECT_EQ(found(before), Numbers{number});
      EXPECT_EQ(found(after), Numbers{});

      ASSERT_TRUE(xbase::damage::unmark(indexPath()).ok());
      ASSERT_TRUE(run().ok());
      (void)table->unlockAll();
      EXPECT_EQ(found(before), change == NewDocument ? Numbers{number} : Numbers{});
      EXPECT_EQ(found(after), change == Delete       ? Numbers{}
                              : change == NewTitle   ? Numbers{number}
                                                     : Numbers{count + 1});
      if (HasFailure()) return;
    }
  }
  // The close of the index written through (or of the journal of the
  // notes it drops first).
  add("Fattura " + word());
  ASSERT_TRUE(xbase::damage::unmark(indexPath()).ok());
  testsupport::gLateFailure = {"file: closed", ENOSPC, 1, indexPath(), 0, {}};
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  xbase::setFileCallFailure(testsupport::failLate);
  const xbase::Status closed = table->close();
  xbase::setFileCallFailure(nullptr);
  ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
  EXPECT_FALSE(closed.ok());
  EXPECT_EQ(closed.failure().path, testsupport::gLateFailure.failed);
  EXPECT_EQ(closed.failure().error, ENOSPC);
  EXPECT_TRUE(QFile::exists(xbase::damage::markPath(indexPath())));
  EXPECT_EQ(sink.boxes.size(), 1);
}

// The word index's last writes as the table closes after a change (the
// change's note dropped, the file's close) while the share tells a full
// disc or an I/O error only at their sync or their close: told once, in a
// box that names the file and the reason and gives the cure, whether the
// close is a window's that reads no answer or the table's end; a caller
// that tells the close's answer itself is given it and nothing is told
// twice. The index is marked for the rebuild the next start offers, and a
// search meanwhile finds the change.
TEST_F(SearchServerTest, TheWordIndexsWritesAtTheTablesCloseRefusedLateAreToldOnceAndMarked) {
  enum Close { Closed, Destroyed, ClosedForTheCaller };
  int n = 0;
  for (const testsupport::LateCall& late : testsupport::kLateCalls) {
    for (const Close how : {Closed, Destroyed, ClosedForTheCaller}) {
      SCOPED_TRACE(testing::Message() << late.call << " " << std::strerror(late.error) << " " << int(how));
      ASSERT_TRUE(xbase::damage::unmark(indexPath()).ok());
      if (!table) table = open();
      const QString word = QStringLiteral("qz%1").arg(QChar(u'a' + n++)).repeated(2);
      const std::uint32_t number = add(QStringLiteral("Fattura ") + word);
      messages::RecordingMessageSink sink;
      messages::ScopedMessageSink scoped(&sink);
      testsupport::gLateFailure = {late.call, late.error, 1, indexPath(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      xbase::Status closed;
      if (how == Destroyed)
        table.reset();
      else
        closed = how == Closed ? table->close() : table->closeUntold();
      xbase::setFileCallFailure(nullptr);
      const QString failed = testsupport::gLateFailure.failed;
      ASSERT_FALSE(failed.isEmpty());
      if (how != Destroyed) {
        EXPECT_FALSE(closed.ok());
        EXPECT_EQ(closed.failure().path, failed);
        EXPECT_EQ(closed.failure().error, late.error);
      }
      if (how == ClosedForTheCaller) {
        EXPECT_TRUE(sink.boxes.isEmpty());
      } else {
        ASSERT_EQ(sink.boxes.size(), 1);
        const QString told = sink.boxes.front().text;
        EXPECT_TRUE(told.contains(failed) && told.contains(QString::fromLocal8Bit(std::strerror(late.error))) &&
                    told.contains(data::indexRebuildCureText()))
            << told.toStdString();
      }
      EXPECT_TRUE(xbase::damage::markedFiles(folder.path()).contains(QStringLiteral("Document.IA")));
      table = open();
      EXPECT_EQ(table->S_FIND(word), Numbers{number});
      if (HasFailure()) return;
    }
  }
}

// The file changes a merge step makes, and those made out of the window's turn.
int gChanges = 0;
int gChangesOutOfTurn = 0;
void noteTurn(const char*) {
  ++gChanges;
  if (!xbase::windowturn::windowsTurn()) ++gChangesOutOfTurn;
}

// The word index's segments are merged after the changes, at a quiet
// moment, never inside a save: the saves leave the merging to do, and the
// steps that follow once the program is back at its events leave none.
// A long run of changes with no event between merges a step every eight;
// a step the share refuses late marks the index as a change would; a
// step's calls go before a listing's walk off the window's thread.
TEST_F(SearchServerTest, TheWordIndexIsMergedAtAQuietMomentAfterTheSavesNotInThem) {
  const auto leftToMerge = [&](const QString& file) {
    fulltext::Index index;
    EXPECT_EQ(index.open(file), fulltext::code::kDone);
    return index.mergeStep();
  };
  const auto waitForTheMerging = [&] {
    for (int turn = 0; turn < 600 && table->mergeWaiting(); ++turn) {
      QEventLoop events;
      QTimer::singleShot(50, &events, &QEventLoop::quit);
      events.exec();
    }
    EXPECT_FALSE(table->mergeWaiting());
  };
  // Each new document is two changes: its blank record appended, then its own.
  Numbers rossi;
  for (int n = 0; n < 2; ++n) rossi.push_back(add(QStringLiteral("Fattura Rossi %1").arg(n)));
  add("Contratto Bianchi");
  EXPECT_TRUE(table->mergeWaiting());
  const QString copy = folder.filePath("copy.IA");
  ASSERT_TRUE(QFile::copy(indexPath(), copy));
  EXPECT_EQ(leftToMerge(copy), 1) << "the saves merged the index themselves";
  waitForTheMerging();
  EXPECT_EQ(leftToMerge(indexPath()), 0);
  EXPECT_EQ(table->S_FIND("rossi"), rossi);

  // Forty saves with no event between: steps among them keep the merging
  // short once the events come.
  const fulltext::ShareFileCalls before = fulltext::shareFileCalls();
  for (int n = 0; n < 40; ++n) rossi.push_back(add(QStringLiteral("Fattura Rossi %1").arg(n + 2)));
  const fulltext::ShareFileCalls saved = fulltext::shareFileCalls();
  waitForTheMerging();
  const fulltext::ShareFileCalls merged = fulltext::shareFileCalls();
  EXPECT_LT(merged.writes - saved.writes, (saved.writes - before.writes) / 4);
  EXPECT_EQ(leftToMerge(indexPath()), 0);
  EXPECT_EQ(table->S_FIND("rossi"), rossi);
  EXPECT_EQ(table->S_FIND("bianchi"), Numbers{3});

  // While a listing is walked off the window's thread, a step's calls are
  // the window's: the walk waits for them, as for the window's reads.
  {
    std::atomic<bool> walking{false}, stop{false};
    std::thread walk([&] {
      const xbase::windowturn::Background background;
      walking = true;
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!walking) std::this_thread::yield();
    for (int n = 0; n < 3; ++n) rossi.push_back(add(QStringLiteral("Fattura Rossi %1").arg(n + 42)));
    gChanges = gChangesOutOfTurn = 0;
    xbase::setFileChangeCheckpoint(noteTurn);
    waitForTheMerging();
    xbase::setFileChangeCheckpoint(nullptr);
    stop = true;
    walk.join();
    EXPECT_GT(gChanges, 0);
    EXPECT_EQ(gChangesOutOfTurn, 0);
  }

  // Saves on a thread of their own (a rebuild's, an upgrade's) leave no
  // step for the window's thread: the object may end there or here.
  {
    std::unique_ptr<Documents> elsewhere;
    std::thread saving([&] {
      elsewhere = open();
      for (int n = 0; n < 20; ++n) rossi.push_back(add(*elsewhere, {QStringLiteral("Fattura Rossi %1").arg(n + 48)}));
    });
    saving.join();
    EXPECT_FALSE(elsewhere->mergeWaiting());
    elsewhere.reset();
    EXPECT_EQ(table->S_FIND("rossi"), rossi);
  }

  // A step the share refuses at its sync marks the index, as a change
  // refused so does; searches still answer every document.
  for (int n = 0; n < 3; ++n) rossi.push_back(add(QStringLiteral("Fattura Rossi %1").arg(n + 45)));
  testsupport::gLateFailure = {"file: synced", EIO, 1, indexPath(), 0, {}};
  xbase::setFileCallFailure(testsupport::failLate);
  waitForTheMerging();
  xbase::setFileCallFailure(nullptr);
  ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
  EXPECT_TRUE(QFile::exists(xbase::damage::markPath(indexPath())));
  EXPECT_EQ(table->S_FIND("rossi"), rossi);
}

TEST_F(SearchServerTest, PackAndRebuildKeepEntriesAlignedWithRecords) {
  for (const char* title : {"uno alfa", "due beta", "tre alfa", "quattro beta", "cinque alfa"}) add(title);
  for (const std::uint32_t number : {2u, 3u}) {
    ASSERT_TRUE(table->goTo(number).ok());
    ASSERT_TRUE(table->delete_().ok());
  }
  // A rebuild adds every record, deleted ones marked.
  ASSERT_TRUE(table->S_BUILD());
  EXPECT_EQ(deletedMarks(), (std::vector<int>{0, 1, 1, 0, 0}));
  EXPECT_EQ(table->S_FIND("alfa"), (Numbers{1, 5}));
  ASSERT_TRUE(table->lockFile().ok());
  ASSERT_TRUE(table->pack().ok());
  EXPECT_TRUE(table->indexInStep());
  EXPECT_EQ(deletedMarks(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(table->S_FIND("alfa"), (Numbers{1, 3}));
  EXPECT_EQ(table->S_FIND("quattro"), Numbers{2});
  ASSERT_TRUE(table->zap().ok());
  EXPECT_EQ(deletedMarks(), std::vector<int>{});
  EXPECT_EQ(table->S_FIND("alfa"), Numbers{});
}

TEST_F(SearchServerTest, RebuildProgressRunsAtMostAbout130Times) {
  int calls = 0;
  QObject owner;
  table->S_CALLBACKBLOCK = [&](QObject* given) {
    EXPECT_EQ(given, &owner);
    ++calls;
  };
  table->S_OWNER = &owner;
  ASSERT_TRUE(table->S_BUILD());
  EXPECT_EQ(calls, 0);
  for (int i = 0; i < 5; ++i) add(QStringLiteral("documento %1").arg(i));
  ASSERT_TRUE(table->S_BUILD());
  EXPECT_EQ(calls, 5);
}

// A save whose index is missing appends one record, commits its data, and
// tells the caller separately; a rebuild brings the index back.
TEST_F(SearchServerTest, MissingIndexNeitherBlocksNorDuplicatesTheSave) {
  add("Fattura Rossi");
  ASSERT_TRUE(QFile::remove(indexPath()));
  const std::uint32_t count = table->recCount().value();
  ASSERT_TRUE(table->append().ok());
  EXPECT_FALSE(table->indexInStep());
  EXPECT_EQ(table->indexErrorText(), "Error No. [-10] - Unable to open ZEFTS file.");
  EXPECT_EQ(table->recCount().value(), count + 1);
  ASSERT_TRUE(table->fieldPut(u"OGGETTO", QStringLiteral("Contratto Bianchi")).ok());
  ASSERT_TRUE(table->commit().ok());
  EXPECT_FALSE(table->indexInStep());
  ASSERT_TRUE(table->unlockAll().ok());
  // The data is on disk for every other opener.
  auto other = open();
  ASSERT_TRUE(other->goTo(count + 1).ok());
  EXPECT_EQ(other->fieldGet(u"OGGETTO").value().toString().trimmed(), "Contratto Bianchi");
  EXPECT_EQ(table->S_FIND("contratto"), Numbers{});
  EXPECT_EQ(table->indexErrorText(), "Error No. [-10] - Unable to open ZEFTS file.");
  ASSERT_TRUE(table->S_BUILD());
  EXPECT_EQ(table->S_FIND("contratto"), Numbers{count + 1});
  EXPECT_TRUE(table->indexInStep());
}

TEST_F(SearchServerTest, DamagedOrForeignIndexReportsTheEngineErrorAndARebuildRestoresIt) {
  add("Fattura Rossi");
  for (const QByteArray& bytes : {QByteArray(3000, 'z'), QByteArray("SQLite format 3")}) {
    ASSERT_TRUE(testsupport::writeFile(indexPath(), bytes));
    auto reopened = open();
    EXPECT_TRUE(reopened->USED());
    EXPECT_EQ(reopened->S_FIND("fattura"), Numbers{});
    EXPECT_EQ(reopened->indexErrorText(), "Error No. [-10] - Unable to open ZEFTS file.");
    ASSERT_TRUE(reopened->S_BUILD());
    EXPECT_EQ(reopened->S_FIND("fattura"), Numbers{1});
  }
}

// The index stays open from one search or change to the next; another
// station's changes are seen all the same, a file another station replaced
// is opened anew, and the table's close closes it.
TEST_F(SearchServerTest, TheIndexKeptOpenFollowsOtherStationsAndClosesWithTheTable) {
  const auto indexDescriptors = [this] { return testsupport::descriptorsOpenOn(indexPath()).size(); };
  add("Fattura Rossi");
  EXPECT_EQ(table->S_FIND("fattura"), Numbers{1});
  EXPECT_EQ(indexDescriptors(), 1);
  // Another station adds a document: seen at the next search.
  auto other = open();
  add(*other, {"Fattura Bianchi"});
  EXPECT_EQ(table->S_FIND("fattura"), (Numbers{1, 2}));
  EXPECT_EQ(indexDescriptors(), 2);
  // Another station finds the file damaged and makes it anew, then adds one.
  other.reset();
  const QString kept = indexPath() + ".kept";
  ASSERT_TRUE(QFile::rename(indexPath(), kept));
  ASSERT_TRUE(testsupport::writeFile(indexPath(), QByteArray(3000, 'z')));
  other = open();
  ASSERT_TRUE(other->S_BUILD());
  add(*other, {"Fattura Verdi"});
  other.reset();
  EXPECT_EQ(table->S_FIND("fattura"), (Numbers{1, 2, 3}));
  EXPECT_TRUE(table->indexInStep());
  add(*table, {"Fattura Neri"});
  ASSERT_TRUE(QFile::remove(kept));
  EXPECT_EQ(open()->S_FIND("neri"), Numbers{4});
  EXPECT_EQ(indexDescriptors(), 1);
  ASSERT_TRUE(table->close().ok());
  EXPECT_EQ(indexDescriptors(), 0);
}

TEST_F(SearchServerTest, WordSearchCases) {
  const xbase::Date march = xbase::Date::fromYmd(2023, 3, 15);
  const xbase::Date april = xbase::Date::fromYmd(2023, 4, 30);
  const Document documents[] = {
      /*1*/ {"Fattura n. 12 ditta", march, {}, "AAABBBCCC", "000001"},
      /*2*/ {"Contratto di locazione", april, march, "AAABBBDDD", "000002"},
      /*3*/ {"Lettera PERCHÉ città", april, {}, "AAABBBCCC", "000002", "nota sull'attività"},
      /*4*/ {"Prefatturazione \"speciale\" * AND NEAR(x)", march, april, "ZZZ", "000001"},
      /*5*/ {"Fattura Comune", april, {}, "AAABBBCCC", "000002"},
  };
  for (const Document& document : documents) add(*table, document);
  struct Case {
    const char* text;
    xbase::Date date;
    const char* mode;
    Numbers expected;
  };
  const Case cases[] = {
      {"fattura  comune", {}, "1", {5}},  // two blanks between words
      {"fattura", {}, "1", {1, 4, 5}},    // a word inside a longer word
      {"n. 12", {}, "1", {1}},            // two-letter words
      {"di", {}, "1", {1, 2, 3, 5}},      // "ditta", "di", "Comune di Milano"
      {"perché città", {}, "1", {3}},     // accented words
      {"ATTIVITÀ", {}, "1", {3}},         // a memo's words, any case
      {"", march, "1", {1, 4}},           // a date only: the document date
      {"", march, "3", {2}},              // mode "3": the due date
      {"contratto", march, "3", {2}},
      {"contratto", march, "1", {}},
      {"rossi", {}, "1", {1, 4}},      // the subject's name
      {"\"speciale\"", {}, "1", {4}},  // query syntax searched as characters
      {"* AND", {}, "1", {4}},
      {"NEAR(x)", {}, "1", {4}},
      {"   ", {}, "1", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table->S_FIND(QString::fromUtf8(c.text), c.date, c.mode), c.expected)
        << c.text << " " << c.mode;
  }

  // A category chosen in the explorer: top and bottom scope the category code.
  table->keyExpression = "TIPODOC+CODICE";
  table->scope = {"AAABBBCCC", "AAABBBCCC"};
  EXPECT_EQ(table->S_FIND("fattura"), (Numbers{1, 5}));
  table->scope = {"AAABBB", "AAABBB"};
  EXPECT_EQ(table->S_FIND("di"), (Numbers{1, 2, 3, 5}));
  table->scope = {"AAABBBCCC", "AAABBBDDD"};
  EXPECT_EQ(table->S_FIND("di"), (Numbers{1, 2, 3, 5}));
  table->scope = {"AAABBBD", ""};
  EXPECT_EQ(table->S_FIND("di"), (Numbers{2}));
  table->scope = {};
  // A subject filter drops the hits of other subjects.
  table->filter = xbase::Condition::fieldEquals(u"SOGGETTO", QStringLiteral("000002"));
  EXPECT_EQ(table->S_FIND("fattura"), Numbers{5});
  table->filter = {};

  // Without the record-number bit the answer is empty and the last list stays.
  table->S_OUTPUTTYPE = 1;
  EXPECT_EQ(table->S_FIND("fattura"), Numbers{});
  EXPECT_EQ(table->S_SEARCHRECNOS(), Numbers{5});
}

// The word index left behind the documents' table, as an index rebuild cut
// short after its pack leaves it: the pack removed deleted records, so most
// records took lower numbers, and the index, marked, still numbers them as
// before. Every search then answers what the index answers in step, the
// same records: common and rare words, two words, accented ones, letters
// the fold writes as other letters ("ß" as "SS", "µ" as Greek "Μ"), a word
// of a note alone, a subject's name, a date, a scope and a filter; and it
// says it read every record.
TEST_F(SearchServerTest, UnderTheMarkAfterAPackEverySearchAnswersWhatItAnswersInStep) {
  const xbase::Date march = xbase::Date::fromYmd(2023, 3, 15);
  const std::set<int> gone = {1, 3, 8, 9, 13, 20, 27};
  const Document documents[] = {
      /*1*/ {"Fattura Rossi"},
      /*2*/ {"Pagamento fattura n. 7", march, {}, "AAA", "000001"},
      /*3*/ {"Contratto Bianchi", march},
      /*4*/ {"Lettera PERCHÉ città", {}, march, "BBB", "000002", "nota sull'attività"},
      /*5*/ {"Condensatore 10µF", {}, {}, "AAA"},
      /*6*/ {"Spedizione", {}, {}, "BBB", "", "Hauptstraße 5, Berlin"},
      /*7*/ {"Sostituito il contratto", march, {}, "AAA", "000002"},
      /*8*/ {"Fattura Verdi"},
      /*9*/ {"Nota zibaldone"},
      /*10*/ {"Preventivo", {}, {}, "BBB", "", "una parola sola: zibaldone"},
  };
  for (const Document& document : documents) add(*table, document);
  for (int n = 11; n <= 30; ++n)
    add(*table, {QStringLiteral("Fattura %1").arg(n),
                 n % 2 ? march : xbase::Date(),
                 {},
                 n % 3 ? "AAA" : "BBB",
                 n % 4 ? "000001" : "000002"});
  for (const int number : gone) {
    ASSERT_TRUE(table->goTo(static_cast<std::uint32_t>(number)).ok());
    ASSERT_TRUE(table->delete_().ok());
  }
  ASSERT_TRUE(table->close().ok());
  // The index as it stood before the pack, in step with the table then.
  const QByteArray before = testsupport::readFile(indexPath());
  table = open();
  ASSERT_TRUE(table->lockFile().ok());
  ASSERT_TRUE(table->pack().ok());
  ASSERT_TRUE(table->unlockAll().ok());

  struct Case {
    const char* text;
    xbase::Date date;
    std::pair<QString, QString> scope;
    QString subject;  // a filter on the subject's code
  };
  const Case cases[] = {
      {"fattura"},
      {"FATTURA  rossi"},
      {"pagamento fattura"},
      {"sostituito"},
      {"zibaldone"},
      {"perché città"},
      {"ATTIVITÀ"},
      {"strasse"},
      {"STRASSE"},
      {"Straße"},
      {"10ΜF"},
      {"10µf"},
      {"milano"},
      {"~"},
      {"n."},
      {"nessuno"},
      {"", march},
      {"fattura", march},
      {"fattura", {}, {"AAA", "AAA"}},
      {"di", {}, {}, "000002"},
  };
  const auto searchAll = [&](Documents& searched) {
    std::vector<Numbers> answers;
    for (const Case& c : cases) {
      searched.keyExpression = "TIPODOC";
      searched.scope = c.scope;
      searched.filter =
          c.subject.isEmpty() ? xbase::Condition() : xbase::Condition::fieldEquals(u"SOGGETTO", c.subject);
      answers.push_back(searched.S_FIND(QString::fromUtf8(c.text), c.date, QStringLiteral("1")));
      EXPECT_TRUE(searched.searchComplete()) << c.text;
    }
    return answers;
  };
  const std::vector<Numbers> inStep = searchAll(*table);
  EXPECT_FALSE(table->searchReadEveryRecord());
  // The cases find what they are there for, in step.
  EXPECT_EQ(inStep[0].size(), 18u);
  for (const std::size_t found : {4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_FALSE(inStep[found].empty()) << found;
  EXPECT_EQ(inStep[4].size(), 1u) << "one live document holds the word, in its note alone";
  EXPECT_TRUE(inStep[15].empty());

  // Put back as the rebuild cut short leaves it: the old index, marked.
  ASSERT_TRUE(table->close().ok());
  ASSERT_TRUE(testsupport::writeFile(indexPath(), before));
  ASSERT_TRUE(xbase::damage::mark(indexPath()).ok());
  table = open();
  EXPECT_FALSE(table->fullTextInStep());
  const std::vector<Numbers> marked = searchAll(*table);
  EXPECT_TRUE(table->searchOutOfStep());
  EXPECT_TRUE(table->searchReadEveryRecord());
  for (std::size_t c = 0; c < std::size(cases); ++c) EXPECT_EQ(marked[c], inStep[c]) << cases[c].text;

  // The mark seen by a station that had the table open before it came.
  ASSERT_TRUE(xbase::damage::unmark(indexPath()).ok());
  auto station = open();
  ASSERT_TRUE(xbase::damage::mark(indexPath()).ok());
  EXPECT_EQ(searchAll(*station), inStep);
  EXPECT_TRUE(station->searchReadEveryRecord());
}

TEST_F(SearchServerTest, VerificationAndSingleSpaces) {
  EXPECT_EQ(data::SEARCHSERVER::S_SINGLESPACES("a  b     c "), "a b c ");
  EXPECT_TRUE(table->S_VERIFYIT("  rossi  fatt ", "Fattura~Rossi S.r.l."));
  EXPECT_TRUE(table->S_VERIFYIT("A~R", "Fattura~Rossi"));
  EXPECT_FALSE(table->S_VERIFYIT("rossi verdi", "Fattura~Rossi"));
  table->OFTSEARCH->CASESENSITIVE(false);
  EXPECT_FALSE(table->S_VERIFYIT("rossi", "Fattura~Rossi"));
  EXPECT_TRUE(table->S_VERIFYIT("Rossi", "Fattura~Rossi"));

  add("Fattura Rossi");
  table->S_FILTERBUILDCB({"OGGETTO", "SOGGETTO"});
  EXPECT_EQ(table->S_FIND("Rossi"), Numbers{1});
  EXPECT_FALSE(table->CBFILTERTEXT);
  EXPECT_EQ(table->S_VERSION(), "Version 1.07");
}

// Two processes save documents while a third searches: every committed
// document is found, none twice, each under its own record number.
TEST_F(SearchServerTest, TwoWritersAndASearcher) {
  constexpr int kPerWriter = 25;
  table.reset();
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto mine = open();
      int failures = 0;
      for (int i = 0; i < kPerWriter; ++i) {
        add(*mine, {QStringLiteral("comune documento w%1n%2x").arg(writer).arg(i)});
        if (!mine->indexInStep()) ++failures;
      }
      _exit(failures == 0 && !::testing::Test::HasFailure() ? 0 : 1);
    }
    writers.push_back(pid);
  }
  auto searcher = open();
  int finished = 0;
  while (finished < 2) {
    const Numbers found = searcher->S_FIND("comune");
    EXPECT_TRUE(searcher->indexInStep()) << searcher->indexErrorText().toStdString();
    EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()).size(), found.size());
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
        ++finished;
      }
    }
  }
  EXPECT_EQ(searcher->S_FIND("comune").size(), 2u * kPerWriter);
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kPerWriter; ++i) {
      const QString title = QStringLiteral("comune documento w%1n%2x").arg(writer).arg(i);
      const Numbers found = searcher->S_FIND(title);
      ASSERT_EQ(found.size(), 1u) << title.toStdString();
      ASSERT_TRUE(searcher->goTo(found.front()).ok());
      EXPECT_EQ(searcher->fieldGet(u"OGGETTO").value().toString().trimmed(), title);
    }
  }
}

}  // namespace

namespace {

// The program's own documents class keeps the index in step and finds its
// records by title and by the subject's name from the installed lookup.
TEST_F(SearchServerTest, DocumentsClassIsASearchServer) {
  table.reset();
  data::setDefaultSubjectLookup([](const QString& code) { return kSubjects.value(code); });
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->USED());
  ASSERT_TRUE(documents->append().ok());
  const std::uint32_t number = documents->recNo();
  ASSERT_TRUE(documents->fieldPut(u"OGGETTO", QStringLiteral("Fattura trimestrale")).ok());
  ASSERT_TRUE(documents->fieldPut(u"SOGGETTO", QStringLiteral("000002")).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  EXPECT_EQ(documents->S_FIND(QStringLiteral("trimestrale")), Numbers{number});
  EXPECT_EQ(documents->S_FIND(QStringLiteral("milano fattura")), Numbers{number});
  EXPECT_TRUE(documents->S_FIND(QStringLiteral("Rossi")).empty());
  data::setDefaultSubjectLookup({});
}

}  // namespace

namespace {

// The TMP files of a folder.
QStringList tmpFiles(const QTemporaryDir& folder) {
  return QDir(folder.path()).entryList({"TMP*"}, QDir::Files, QDir::Name);
}

// The entries of a tag as index_dump reads them.
QStringList dumped(const QString& bag, const char* tag) {
  const auto dump = testsupport::runCommand("index_dump", {"--type", "char", bag, tag});
  EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  return dump.out.split('\n', Qt::SkipEmptyParts);
}

class SearchOutputTest : public SearchServerTest {
 protected:
  // Documents in a table ordered by title; the word "pratica" is in the
  // titles of records 1, 3, 4 and 6.
  void SetUp() override {
    SearchServerTest::SetUp();
    for (const char* title :
         {"Zeta pratica", "Alfa altro", "Beta pratica", "Delta pratica", "Gamma", "Epsilon pratica"})
      add(*table, {title});
    table.reset();
    {
      xbase::DataServer exclusive;
      ASSERT_TRUE(exclusive.open(folder.filePath("Document.dbf"), {.shared = false}).ok());
      ASSERT_TRUE(exclusive.createOrder("TITOLO", folder.filePath("Document"), "_FIELD->OGGETTO").ok());
    }
    table = open();
    ASSERT_TRUE(table->setOrder(u"TITOLO").ok());
  }

  // The titles of the controlling order, walked with skip.
  static QStringList walkTitles(Documents& documents) {
    QStringList titles;
    for (auto s = documents.goTop(); s.ok() && !documents.eof(); s = documents.skip())
      titles << documents.fieldGet(u"OGGETTO").value().toString().trimmed();
    return titles;
  }
};

TEST_F(SearchOutputTest, TemporaryOrdersHoldTheHitsInKeyOrderAndTheTableCopiesThem) {
  table->S_OUTPUTTYPE = 1 | 2 | 4 | 8;
  const Numbers found = table->S_FIND("pratica");
  EXPECT_EQ(std::set<std::uint32_t>(found.begin(), found.end()), (std::set<std::uint32_t>{1, 3, 4, 6}));
  EXPECT_EQ(table->CTMPKEYEXPR, QStringLiteral("_FIELD->OGGETTO"));
  ASSERT_FALSE(table->CTMPBAGFWD.isEmpty());
  EXPECT_NE(table->CTMPBAGFWD, table->CTMPBAGREV);
  EXPECT_TRUE(table->CTMPBAGFWD.startsWith("TMP"));
  EXPECT_EQ(table->orderName(), QStringLiteral("ZEFTS"));
  const QStringList ascending = {"Beta pratica", "Delta pratica", "Epsilon pratica", "Zeta pratica"};
  EXPECT_EQ(walkTitles(*table), ascending);
  ASSERT_TRUE(table->setOrder(u"ZEFTSREV").ok());
  EXPECT_EQ(walkTitles(*table),
            (QStringList{"Zeta pratica", "Epsilon pratica", "Delta pratica", "Beta pratica"}));

  // An independent reader: the bags hold exactly the hits, rising in the
  // file (the reverse order's descending flag makes it walk backwards).
  const QStringList entries = {"Beta pratica 3", "Delta pratica 4", "Epsilon pratica 6", "Zeta pratica 1"};
  EXPECT_EQ(dumped(folder.filePath(table->CTMPBAGFWD + ".CDX"), "ZEFTS"), entries);
  EXPECT_EQ(dumped(folder.filePath(table->CTMPBAGREV + ".CDX"), "ZEFTSREV"), entries);

  // The temporary table lies in the archive folder, the hits in ZEFTS order.
  const QString copy = table->tmpTablePath();
  EXPECT_TRUE(copy.startsWith(folder.path() + u'/'));
  EXPECT_FALSE(copy.contains("$$$$"));
  const auto read = testsupport::runCommand(
      "/usr/bin/python3",
      {"-c", "import sys, dbfread\nfor r in dbfread.DBF(sys.argv[1]): print(r['OGGETTO'].strip())", copy});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_EQ(read.out.split('\n', Qt::SkipEmptyParts), ascending);

  // The next search replaces the bags; only its own two remain.
  const QString firstBag = table->CTMPBAGFWD;
  table->S_OUTPUTTYPE = 1;
  EXPECT_TRUE(table->S_FIND("altro").empty());  // no record numbers without bit 2
  EXPECT_EQ(walkTitles(*table), QStringList{"Alfa altro"});
  EXPECT_NE(table->CTMPBAGFWD, firstBag);
  EXPECT_EQ(tmpFiles(folder), (QStringList{table->CTMPBAGFWD + ".CDX", QFileInfo(copy).fileName(),
                                           QFileInfo(copy).completeBaseName() + ".FPT"}));

  table->S_CLOSESERVER();
  EXPECT_FALSE(table->USED());
  EXPECT_TRUE(tmpFiles(folder).isEmpty());
}

TEST_F(SearchOutputTest, AnArchiveTableIsNeverTakenForTheTemporaryOne) {
  table->S_OUTPUTTYPE = 1 | 4;
  table->S_TMPDBFNAME = QStringLiteral("Document");
  const QByteArray before = testsupport::readFile(folder.filePath("Document.dbf"));
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  (void)table->S_FIND("pratica");
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.first().text,
            "impossibile creare " + folder.filePath("Document.DBF") + ": il file esiste già");
  EXPECT_EQ(walkTitles(*table).size(), 4);
  table->S_CLOSESERVER();
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.dbf")), before);
}

// Two programs searching with temporary output at once: each one's bags and
// table are its own, and one's S_CLOSESERVER leaves the other's live bags.
TEST_F(SearchOutputTest, TwoProcessesSearchingAtOnceKeepToTheirOwnFiles) {
  table.reset();
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto mine = open();
    mine->S_OUTPUTTYPE = 1 | 4;
    (void)mine->setOrder(u"TITOLO");
    (void)mine->S_FIND("altro");
    const QString bag = folder.filePath(mine->CTMPBAGFWD + ".CDX");
    (void)!::write(ready[1], "y", 1);
    char byte;
    (void)!::read(go[0], &byte, 1);
    const bool intact = QFile::exists(bag) && QFile::exists(mine->tmpTablePath()) &&
                        walkTitles(*mine) == QStringList{"Alfa altro"};
    mine->S_CLOSESERVER();
    _exit(intact ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  table = open();
  table->S_OUTPUTTYPE = 1 | 4;
  ASSERT_TRUE(table->setOrder(u"TITOLO").ok());
  (void)table->S_FIND("pratica");
  EXPECT_EQ(walkTitles(*table).size(), 4);
  EXPECT_EQ(tmpFiles(folder).size(), 6);  // one bag and one table with its memos each
  table->S_CLOSESERVER();
  EXPECT_EQ(tmpFiles(folder).size(), 3);  // the other program's, still in use
  (void)!::write(go[1], "g", 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(tmpFiles(folder).isEmpty());
}

// The field cipher twice over every record gives back every byte of the
// table and its memos; the full-text index is not touched either time.
TEST_F(SearchServerTest, FieldCipherTwiceRestoresTheTableAndLeavesTheIndexAlone) {
  add(*table, {"Fattura Rossi", {}, {}, "AAA", "000001", "nota lunga della fattura"});
  add(*table, {"Contratto d'affitto"});
  ASSERT_TRUE(table->S_BUILD());
  EXPECT_EQ(table->S_DECRYPT(table->S_ENCRYPT("Fattura Rossi")), QStringLiteral("Fattura Rossi"));
  EXPECT_NE(table->S_ENCRYPT("Fattura Rossi"), QStringLiteral("Fattura Rossi"));
  EXPECT_EQ(table->CCRYPTKEY, QStringLiteral("MARIGOLDS"));
  const QByteArray dbf = testsupport::readFile(folder.filePath("Document.dbf"));
  const QByteArray memo = testsupport::readFile(folder.filePath("Document.fpt"));
  const QByteArray index = testsupport::readFile(indexPath());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);

  EXPECT_FALSE(table->S_ENCRYPTDECRYPT({"OGGETTO", "NOSUCHFIELD"}));
  EXPECT_FALSE(table->S_ENCRYPTDECRYPT({"DATADOC"}));  // no text to encipher
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.dbf")), dbf);
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[0].text,
            QStringLiteral("The array should only contain FIELD symbols.. ie, #NAME etc."));

  ASSERT_TRUE(table->S_ENCRYPTDECRYPT({"OGGETTO", "MYNOTA"}));
  EXPECT_NE(testsupport::readFile(folder.filePath("Document.dbf")), dbf);
  EXPECT_NE(testsupport::readFile(folder.filePath("Document.fpt")), memo);
  EXPECT_EQ(testsupport::readFile(indexPath()), index);
  ASSERT_TRUE(table->S_ENCRYPTDECRYPT({"oggetto", "MYNOTA"}));
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.dbf")), dbf);
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.fpt")), memo);
  EXPECT_EQ(testsupport::readFile(indexPath()), index);
  EXPECT_EQ(sink.boxes.last(), (messages::RecordingMessageSink::Box{
                                   messages::BoxKind::Information, "Note: to developer",
                                   "Encryption/Decryption of selected FIELD's was successful.."}));
  EXPECT_EQ(table->S_FIND("Rossi"), Numbers{1});
}

// A text the disc fails to give (an I/O error at each read of the memo file
// from the first on) enciphers nothing: the failure is told with the file
// and the reason, and the table and its memos keep every byte, where the
// unread note was written over as the cipher of a blank and the table left
// half enciphered.
TEST_F(SearchServerTest, AFieldCipherThatCannotReadATextWritesNothing) {
  add(*table, {"Fattura Rossi", {}, {}, "AAA", "000001", "nota lunga della fattura"});
  add(*table, {"Contratto d'affitto", {}, {}, "AAA", "000001", "seconda nota"});
  const QByteArray dbf = testsupport::readFile(folder.filePath("Document.dbf"));
  const QByteArray memo = testsupport::readFile(folder.filePath("Document.fpt"));
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  testsupport::gFailingReads = {QFileInfo(folder.filePath("Document.fpt")).absoluteFilePath(), 1, EIO, 0, {}};
  xbase::setFileCallFailure(testsupport::failReads);
  const bool written = table->S_ENCRYPTDECRYPT({"OGGETTO", "MYNOTA"});
  xbase::setFileCallFailure(nullptr);
  ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  EXPECT_FALSE(written);
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.dbf")), dbf);
  EXPECT_EQ(testsupport::readFile(folder.filePath("Document.fpt")), memo);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text.toStdString(), ("Campi non cifrati: impossibile leggere " +
                                               testsupport::gFailingReads.failed + ": " +
                                               texts::systemReason(EIO))
                                                  .toStdString());
}

}  // namespace

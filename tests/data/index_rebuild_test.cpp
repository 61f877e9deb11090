#include "data/index_rebuild.h"

#include "data/access_text.h"
#include "data/documenti.h"
#include "maintenance_fixture.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "support/access_refusing_share.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

using data::FailureReply;
using maintenancetest::ArchiveFolder;
using maintenancetest::HeldElsewhere;
using maintenancetest::RecordingFeedback;

class IndexRebuild : public ArchiveFolder {
 protected:
  // An archive with every table of the rebuild lists (some with deleted
  // rows), a damaged GRUPP.CDX, a stray X.CDX, and CONTATORI and LOGFILE,
  // which the rebuild must leave alone (LOGFILE with a deleted row).
  void makeArchive() {
    for (const auto& list : data::rebuildLists()) {
      for (const auto& entry : list) {
        const auto* description = data::findTableDescription(entry.className);
        ASSERT_NE(description, nullptr);
        makeClassTable(description->className, {});
      }
    }
    makeClassTable("DBGRUPPI",
                   {{{"CODICE", "B01"}, {"DENOM", "Beta"}},
                    {{"CODICE", "A01"}, {"DENOM", "Alfa"}},
                    {{"CODICE", "C01"}, {"DENOM", "Gamma"}}},
                   {1});
    makeClassTable("DBSOGGETTI", {{{"SUBCODIC", "S2"}, {"DESCRIZ_SU", "Rossi"}},
                                  {{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "Bianchi"}}});
    makeClassTable("DOCUMENTI",
                   {{{"CODICE", "0000000002"}, {"TIPODOC", "AAABBB"}},
                    {{"CODICE", "0000000001"}, {"TIPODOC", "AAA"}},
                    {{"CODICE", "0000000003"}, {"TIPODOC", "CCC"}}},
                   {2});
    makeClassTable("CONTATORI", {{{"DOCUMENTO", 7}}});
    makeClassTable("DBLOGFILE", {{{"NDOC", "LOGIN"}}, {{"NDOC", "LOGOUT"}}}, {0});
    ASSERT_TRUE(testsupport::writeFile(path("GRUPP.CDX"), QByteArray(1024, '\x7f')));
    ASSERT_TRUE(testsupport::writeFile(path("X.CDX"), QByteArray(512, '\x01')));
  }

  // The tag names of a bag as an independent reader lists them.
  QStringList dumpedTags(const QString& bag) const {
    const auto result = testsupport::runCommand(QStringLiteral("index_dump"), {"--type", "char", path(bag)});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // The tags as the engine numbers them (order 1, 2, ...).
  QStringList orderNames(const QString& dataFile) const {
    xbase::DataServer server;
    QStringList names;
    if (!server.open(path(dataFile), {.shared = true, .readOnly = true}).ok()) return names;
    for (int n = 1; server.setOrder(n).ok() && !server.orderName().isEmpty(); ++n)
      names << server.orderName();
    return names;
  }
};

TEST_F(IndexRebuild, RebuildsEveryBagWithItsOrdersAndLeavesTheRestAlone) {
  makeArchive();
  const QByteArray counters = bytes(QStringLiteral("CONTATORI.DBF"));
  const QByteArray log = bytes(QStringLiteral("LOGFILE.dbf"));
  messages::RecordingMessageSink sink;
  sink.answers = {true};
  messages::ScopedMessageSink scoped(&sink);
  RecordingFeedback feedback;
  QStringList calls;
  data::IndexRebuildSteps steps;
  steps.lookups.closeLookups = [&] { calls << QStringLiteral("CLOSELOOKUPS"); };
  steps.lookups.closeSubjects = [&] { calls << QStringLiteral("close SOGGETTILK"); };
  steps.lookups.openSubjects = [&] {
    calls << QStringLiteral("open SOGGETTILK") +
                 (QFile::exists(path(QStringLiteral("soggetti.CDX"))) ? "" : " early");
  };
  steps.lookups.openLookups = [&] { calls << QStringLiteral("OPENLOOKUPS"); };
  steps.rebuildFullText = [&](data::MaintenanceFeedback&) {
    calls << QStringLiteral("S_BUILD");
    return xbase::Status();
  };

  const auto result = data::rebuildArchiveIndexes(folder(), feedback, steps);

  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok()) << result->notRebuilt.join(u' ').toStdString();
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("CREAZIONE FILE INDICI"));
  EXPECT_EQ(sink.questions[0].text,
            QStringLiteral("Accertarsi che tutti gli altri utenti abbiano chiuso il programma - continuo?"));
  EXPECT_EQ(calls,
            (QStringList{"CLOSELOOKUPS", "close SOGGETTILK", "open SOGGETTILK", "S_BUILD", "OPENLOOKUPS"}));
  EXPECT_TRUE(feedback.boxes.isEmpty());
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("X.CDX"))));
  EXPECT_EQ(bytes(QStringLiteral("CONTATORI.DBF")), counters);
  EXPECT_EQ(bytes(QStringLiteral("LOGFILE.dbf")), log);

  for (const auto& list : data::rebuildLists()) {
    for (const auto& entry : list) {
      const auto* description = data::findTableDescription(entry.className);
      SCOPED_TRACE(description->className);
      const auto indexList = data::indexListOf(*description);
      ASSERT_EQ(indexList.size(), 1u);
      const QString bag = xbase::files::findInFolder(dir_.path(), data::indexFileName(indexList[0].file));
      ASSERT_FALSE(bag.isEmpty());
      QStringList declared;
      for (const auto& order : indexList[0].orders) declared << order.tag.toUpper();
      QStringList dumped = dumpedTags(bag);
      for (auto& tag : dumped) tag = tag.toUpper();
      dumped.sort();
      QStringList sortedDeclared = declared;
      sortedDeclared.sort();
      EXPECT_EQ(dumped, sortedDeclared);
      QStringList numbered = orderNames(QString::fromLatin1(description->fileName));
      for (auto& tag : numbered) tag = tag.toUpper();
      EXPECT_EQ(numbered, declared);
    }
  }
  // Deleted rows are gone; the keys follow the records.
  EXPECT_EQ(column(path(QStringLiteral("GRUPP.dbf")), QStringLiteral("CODICE"), true),
            (QStringList{"B01", "C01"}));
  EXPECT_EQ(column(path(QStringLiteral("Document.dbf")), QStringLiteral("CODICE"), true),
            (QStringList{"0000000002", "0000000001"}));
  const auto keys = testsupport::runCommand(QStringLiteral("index_dump"),
                                            {"--type", "char", path(QStringLiteral("GRUPP.CDX")), "GRUPP"});
  EXPECT_EQ(keys.out.split(u'\n', Qt::SkipEmptyParts), (QStringList{"B01 1", "C01 2"}));
  // The log keeps its deleted row: it is neither packed nor indexed.
  EXPECT_EQ(column(path(QStringLiteral("LOGFILE.dbf")), QStringLiteral("NDOC"), true),
            (QStringList{"LOGIN", "LOGOUT"}));
}

TEST_F(IndexRebuild, NoLeavesTheFolderAsItWas) {
  makeArchive();
  const auto before = snapshot();
  messages::RecordingMessageSink sink;
  sink.answers = {false};
  messages::ScopedMessageSink scoped(&sink);
  RecordingFeedback feedback;
  bool hookCalled = false;
  data::IndexRebuildSteps steps;
  steps.lookups.closeLookups = [&] { hookCalled = true; };
  EXPECT_FALSE(data::rebuildArchiveIndexes(folder(), feedback, steps).has_value());
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(hookCalled);
  EXPECT_TRUE(feedback.events.isEmpty());
}

// A share that refuses every change of access, whatever it answers: every
// table is packed and indexed all the same, into the files the rebuild
// leaves where the share lets the access be given, and nothing more is
// left beside them.
TEST_F(IndexRebuild, AShareRefusingEveryChangeOfAccessRebuildsAllTheSame) {
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  const auto rebuilt = [&](const testsupport::AccessRefusal* refusal) {
    for (const QString& name : entries()) EXPECT_TRUE(QFile::remove(path(name)));
    makeArchive();
    EXPECT_TRUE(testsupport::giveFilesTheOfficesAccess(folder()));
    sink.answers = {true};
    RecordingFeedback feedback;
    std::optional<testsupport::AccessRefusingShare> share;
    if (refusal) share.emplace(refusal->error);
    const auto result = data::rebuildArchiveIndexes(folder(), feedback, {});
    EXPECT_TRUE(result.has_value() && result->ok())
        << (result ? result->notRebuilt.join(u' ').toStdString() : "");
    EXPECT_EQ(feedback.boxes, QStringList());
    if (share) {
      EXPECT_GT(share->refused(), 0);
    }
    EXPECT_EQ(column(path(QStringLiteral("GRUPP.dbf")), QStringLiteral("CODICE"), true),
              (QStringList{"B01", "C01"}));
    // The files the share left 0644 are handed over to be told, each once:
    // the tables packed anew and every index made.
    const auto narrower = xbase::files::takeFilesLeftNarrower();
    QStringList told;
    for (const auto& file : narrower) told << QFileInfo(file.path).fileName();
    EXPECT_EQ(told.contains("GRUPP.dbf") && told.contains("GRUPP.CDX") && told.contains("dOCUMENT.CDX") &&
                  told.filter(".packing").isEmpty() && told.removeDuplicates() == 0,
              share.has_value())
        << told.join(u' ').toStdString();
    if (share) {
      const QString text = data::filesLeftNarrowerText(narrower);
      EXPECT_TRUE(text.contains(path("GRUPP.CDX") + ": proprietario ")) << text.toStdString();
      EXPECT_TRUE(text.contains(", permessi 0644")) << text.toStdString();
      EXPECT_TRUE(text.contains("permessi 0660): finché non li hanno")) << text.toStdString();
      EXPECT_FALSE(text.contains(".damaged")) << text.toStdString();
    }
    EXPECT_TRUE(xbase::files::takeFilesLeftNarrower().empty());
    return entries();
  };
  const QStringList given = rebuilt(nullptr);
  for (const testsupport::AccessRefusal& refusal : testsupport::kAccessRefusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(rebuilt(&refusal), given);
  }
}

// One user's rebuild under umask 022 on a share that refuses a change of
// access leaves the files it made 0644, that user's: that user is told
// which files and what the office must do, and another user of the office,
// whose station cannot open them, is told why with the same cure.
TEST_F(IndexRebuild, FilesAShareLeftNarrowerAreToldToTheirMakerAndToTheUserShutOut) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "two users of the office need root";
  makeArchive();
  ASSERT_TRUE(testsupport::giveFilesTheOfficesAccess(folder()));
  const QByteArray archive = QFile::encodeName(dir_.path());
  ASSERT_EQ(::chown(archive.constData(), testsupport::kUserA.uid, testsupport::kOfficeGroup), 0);
  ASSERT_EQ(::chmod(archive.constData(), 02770), 0);
  for (const QString& name : entries())
    ASSERT_EQ(::chown(QFile::encodeName(path(name)).constData(), testsupport::kUserA.uid, uid_t(-1)), 0);
  // What each user was told, in a file of that user's beside the archive.
  const auto told = [&](const testsupport::OfficeUser& user) {
    return dir_.filePath(QStringLiteral("../%1-told-%2").arg(QFileInfo(dir_.path()).fileName()).arg(user.uid));
  };
  const auto toldText = [&](const testsupport::OfficeUser& user) {
    return QString::fromUtf8(testsupport::readFile(told(user)));
  };
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(told(testsupport::kUserA));
    QFile::remove(told(testsupport::kUserB));
  });
  const auto tell = [&](const testsupport::OfficeUser& user, const QString& text) {
    return testsupport::writeFile(told(user), text.toUtf8()) ? 0 : 3;
  };

  const int rebuilt = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
    testsupport::AccessRefusingShare share(EACCES);
    messages::RecordingMessageSink sink;
    sink.answers = {true};
    messages::ScopedMessageSink scoped(&sink);
    RecordingFeedback feedback;
    const auto result = data::rebuildArchiveIndexes(folder(), feedback, {});
    if (!result || !result->ok()) return 1;
    return tell(testsupport::kUserB, data::filesLeftNarrowerText(xbase::files::takeFilesLeftNarrower()));
  });
  ASSERT_EQ(rebuilt, 0);
  QString text = toldText(testsupport::kUserB);
  EXPECT_TRUE(text.startsWith("La cartella condivisa non ha permesso di dare a questi file l'accesso delle "
                              "tabelle dell'archivio:\n"))
      << text.toStdString();
  for (const char* made : {"Document.dbf", "dOCUMENT.CDX", "GRUPP.CDX"})
    EXPECT_TRUE(text.contains(path(made) + ": proprietario 4202, gruppo 4242, permessi 0644")) << made;
  EXPECT_TRUE(text.endsWith("(gruppo 4242, permessi 0660): finché non li hanno, le postazioni degli altri "
                            "utenti rispondono «Archivio non disponibile»."))
      << text.toStdString();

  const int opened = testsupport::runAsOfficeUser(testsupport::kUserA, [&] {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    if (documents->USED()) return 1;
    return tell(testsupport::kUserA,
                data::accessRefusedText(documents->dataFilePath(), documents->status().failure().error));
  });
  ASSERT_EQ(opened, 0);
  text = toldText(testsupport::kUserA);
  EXPECT_EQ(text, "Accesso al file negato a questo utente (proprietario 4202, gruppo 4242, permessi 0644).\n"
                  "Chi amministra la cartella condivisa deve dare loro il gruppo e i permessi delle tabelle "
                  "dell'archivio (gruppo 4242, permessi 0660): finché non li hanno, le postazioni degli altri "
                  "utenti rispondono «Archivio non disponibile».");
}

TEST_F(IndexRebuild, TableHeldElsewhereIgnoreKeepsItRetryAfterReleaseRebuildsIt) {
  makeClassTable("DBGRUPPI", {{{"CODICE", "A01"}}, {{"CODICE", "B01"}}}, {0});
  const data::RebuildList list = {{QStringLiteral("DBGruppi"), QStringLiteral("gruppi")}};
  RecordingFeedback feedback;
  ASSERT_TRUE(testsupport::writeFile(path("GRUPP.CDX"), QByteArray(1024, '\x7f')));
  {
    HeldElsewhere other(path(QStringLiteral("GRUPP.dbf")));
    ASSERT_TRUE(other.holding());
    const auto before = snapshot();
    feedback.replies = {FailureReply::Ignore};
    const auto ignored = data::CREAINDICICDX(feedback, list, folder());
    EXPECT_FALSE(ignored.ok());
    EXPECT_EQ(ignored.notRebuilt, QStringList{"DBGruppi"});
    EXPECT_EQ(
        feedback.boxes,
        QStringList{
            "  Warning !!!|FILE DBGRUPPI could not be opened\nGRUPP.dbf: in uso da un'altra postazione"});
    EXPECT_EQ(snapshot(), before);

    feedback.boxes.clear();
    feedback.replies = {FailureReply::Retry};
    feedback.onBox = [&] { other.release(); };
    const auto retried = data::CREAINDICICDX(feedback, list, folder());
    EXPECT_TRUE(retried.ok());
    EXPECT_EQ(feedback.boxes.size(), 1);
  }
  EXPECT_EQ(column(path(QStringLiteral("GRUPP.dbf")), QStringLiteral("CODICE"), true), QStringList{"B01"});
  const auto keys = testsupport::runCommand(QStringLiteral("index_dump"),
                                            {"--type", "char", path(QStringLiteral("GRUPP.CDX")), "GRUPP"});
  EXPECT_EQ(keys.out.split(u'\n', Qt::SkipEmptyParts), QStringList{"B01 1"});
}

// The orders a rebuild makes in its one pass over the records read, every
// key and its place, as the orders made one by one after a pack, as an
// independent reader lists them; the progress names the table as it goes.
TEST_F(IndexRebuild, OrdersMadeInOnePassReadAsOrdersMadeOneAtATimeAfterAPack) {
  constexpr int kRows = 5000;
  std::vector<maintenancetest::Row> rows;
  std::vector<int> deleted;
  for (int i = 0; i < kRows; ++i) {
    const int code = (i * 7919) % 100000;
    rows.push_back({{"CODICE", QStringLiteral("%1").arg(code, 10, 10, QLatin1Char('0'))},
                    {"TIPODOC", QStringLiteral("T%1").arg(i % 7)},
                    {"DATADOC", xbase::Date::fromYmd(2000 + i % 20, 1 + i % 12, 1 + i % 28)},
                    {"SCADENZA", i % 3 ? xbase::Date() : xbase::Date::fromYmd(2030, 1 + i % 12, 1)},
                    {"COLLEGAM", QString::number(i % 50)}});
    if (i % 9 == 4 || (i >= 2000 && i < 2100)) deleted.push_back(i);
  }
  makeClassTable("DOCUMENTI", rows, deleted);
  QTemporaryDir oneByOne;
  for (const char* file : {"Document.dbf", "Document.fpt"})
    ASSERT_TRUE(QFile::copy(path(file), oneByOne.filePath(file)));
  const auto* description = data::findTableDescription(QStringLiteral("DOCUMENTI"));
  const auto indexList = data::indexListOf(*description);
  ASSERT_EQ(indexList.size(), 1u);
  const QString bag = data::indexFileName(indexList[0].file);
  {
    xbase::DataServer server;
    MT_ASSERT_OK(server.open(oneByOne.filePath("Document.dbf"), {.shared = false, .readOnly = false}));
    MT_ASSERT_OK(server.pack());
    for (const auto& order : indexList[0].orders)
      MT_ASSERT_OK(server.createOrder(order.tag, oneByOne.filePath(bag), order.key));
    MT_ASSERT_OK(server.close());
  }

  RecordingFeedback feedback;
  ASSERT_TRUE(data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder()).ok());

  const int kept = kRows - static_cast<int>(deleted.size());
  EXPECT_EQ(column(path("Document.dbf"), "CODICE", true),
            column(oneByOne.filePath("Document.dbf"), "CODICE", true));
  EXPECT_EQ(bytes("Document.dbf"), [&] {
    QFile file(oneByOne.filePath("Document.dbf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }());
  for (const auto& order : indexList[0].orders) {
    SCOPED_TRACE(order.tag.toStdString());
    const auto dump = [&](const QString& file) {
      const auto result = testsupport::runCommand(QStringLiteral("index_dump"),
                                                  {"--type", "char", file, order.tag.toUpper()});
      EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
      return result.out.split(u'\n', Qt::SkipEmptyParts);
    };
    const QStringList made = dump(path(bag));
    EXPECT_EQ(made.size(), kept);
    EXPECT_EQ(made, dump(oneByOne.filePath(bag)));
  }
  EXPECT_EQ(orderNames("Document.dbf").join(u' '), [&] {
    QStringList names;
    for (const auto& order : indexList[0].orders) names << order.tag.toUpper();
    return names.join(u' ');
  }());
  // Every 2,000 records, and once the table is done.
  EXPECT_EQ(feedback.records, (QStringList{QStringLiteral("DOCUMENTI 2000/%1").arg(kRows),
                                           QStringLiteral("DOCUMENTI 4000/%1").arg(kRows),
                                           QStringLiteral("DOCUMENTI %1/%1").arg(kRows)}));
}

// A rebuild killed in its pass over a table's records (a kill, a full disc)
// leaves the table's index out of step for every later opener, which the
// next start offers to rebuild; the rebuild then made whole is in step.
TEST_F(IndexRebuild, ARebuildKilledMidwayLeavesItsIndexOutOfStepUntilTheNextRebuild) {
  std::vector<maintenancetest::Row> rows;
  for (int i = 0; i < 5000; ++i)
    rows.push_back({{"CODICE", QStringLiteral("%1").arg(5000 - i, 10, 10, QLatin1Char('0'))}});
  makeClassTable("DOCUMENTI", rows, {3, 7, 4000});
  {
    // A rebuild made whole first, so that an index stands where the killed one works.
    RecordingFeedback feedback;
    ASSERT_TRUE(data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder()).ok());
  }
  testsupport::Child killed([&](testsupport::Child&) {
    class KilledAtFirstCount : public RecordingFeedback {
      void progressRecords(const QString&, qint64, qint64) override { ::_exit(7); }
    } feedback;
    (void)data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder());
    return 0;
  });
  ASSERT_EQ(killed.wait(), 7);
  const auto inStep = [&] {
    (void)xbase::files::listedAnew(dir_.path());  // as a start does: the marks other processes left
    xbase::DataServer server;
    return server.open(path("Document.dbf"), {.shared = true, .readOnly = true}).ok() &&
           server.ordersInStep();
  };
  EXPECT_FALSE(inStep());
  RecordingFeedback feedback;
  ASSERT_TRUE(data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder()).ok());
  EXPECT_TRUE(inStep());
}

// The same kill in an archive whose files are spelt otherwise than the
// classes spell them ("DOCUMENT.DBF", its index "document.cdx"): one mark
// beside the index, spelt as the folder spelt the file, which the next
// start and the table's opener then name once.
TEST_F(IndexRebuild, ARebuildKilledMidwayLeavesOneMarkAFileSpeltAsTheFolderSpeltIt) {
  std::vector<maintenancetest::Row> rows;
  for (int i = 0; i < 5000; ++i)
    rows.push_back({{"CODICE", QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))}});
  makeTable(path("DOCUMENT.DBF"), data::structureOf(*data::findTableDescription(u"DOCUMENTI")), rows, {3});
  {
    RecordingFeedback feedback;
    ASSERT_TRUE(data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder()).ok());
  }
  const QStringList made = QDir(dir_.path()).entryList({"*.cdx"}, QDir::Files);
  ASSERT_EQ(made.size(), 1);
  ASSERT_TRUE(QFile::rename(path(made[0]), path("document.cdx")));
  testsupport::Child killed([&](testsupport::Child&) {
    class KilledAtFirstCount : public RecordingFeedback {
      void progressRecords(const QString&, qint64, qint64) override { ::_exit(7); }
    } feedback;
    (void)xbase::files::listedAnew(dir_.path());  // as the program's start lists it
    (void)data::CREAINDICICDX(feedback, {{"DOCUMENTI", "DOCUMENTI"}}, folder());
    return 0;
  });
  ASSERT_EQ(killed.wait(), 7);
  EXPECT_EQ(QDir(dir_.path()).entryList({"*.damaged"}, QDir::Files).join(", "), "document.cdx.damaged");

  // The next start: its listing, then the table opened as every window opens it.
  (void)xbase::files::listedAnew(dir_.path());
  EXPECT_EQ(xbase::damage::markedFiles(dir_.path()).size(), 1)
      << xbase::damage::markedFiles(dir_.path()).join(", ").toStdString();
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ASSERT_TRUE(documents->USED());
  EXPECT_FALSE(documents->ordersInStep());
  EXPECT_EQ(documents->orders().damagedBags().size(), 1)
      << documents->orders().damagedBags().join(", ").toStdString();
  ASSERT_TRUE(
      xbase::damage::mark(documents->orders().damagedBags().value(0)).ok());  // a later mark of its own
  EXPECT_EQ(QDir(dir_.path()).entryList({"*.damaged"}, QDir::Files).join(", "), "document.cdx.damaged");
}

TEST_F(IndexRebuild, AbortStopsTheRunAndEmptyListJustBeeps) {
  makeClassTable("DBNOMI", {{{"NOME", "Zeta"}}});
  RecordingFeedback feedback;
  feedback.replies = {FailureReply::Abort};
  const data::RebuildList list = {{QStringLiteral("DBGruppi"), QStringLiteral("gruppi")},
                                  {QStringLiteral("DBNOMI"), QStringLiteral("NOMI")}};
  const auto aborted = data::CREAINDICICDX(feedback, list, folder());
  EXPECT_TRUE(aborted.aborted);
  EXPECT_EQ(aborted.notRebuilt, (QStringList{"DBGruppi", "DBNOMI"}));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("NOMI.CDX"))));
  EXPECT_EQ(feedback.events, (QStringList{"open 2", "label gruppi", "close"}));

  feedback.events.clear();
  EXPECT_TRUE(data::CREAINDICICDX(feedback, {}, folder()).ok());
  EXPECT_EQ(feedback.events, (QStringList{"open 0", "beep", "close"}));
}

// Each bag of a table is marked and made once, whether its class names it
// or it is the one beside the table's file (most classes name that one):
// on a share each file made is a round trip, and a mark made twice is one
// in vain. The archive's calls that make a file, in turn: each bag's mark,
// the bag, and the copy of each table a pack put in its table's place.
QStringList* fileCalls = nullptr;
void noteFileCall(const char* call) {
  if (fileCalls) *fileCalls << QString::fromLatin1(call);
}
TEST_F(IndexRebuild, EachBagAndItsMarkAreMadeOnce) {
  makeArchive();
  // No damaged bag for its opener to mark, no stray one.
  ASSERT_TRUE(QFile::remove(path("GRUPP.CDX")) && QFile::remove(path("X.CDX")));
  QStringList calls;
  fileCalls = &calls;
  xbase::setFileChangeCheckpoint(noteFileCall);
  RecordingFeedback feedback;
  for (const auto& list : data::rebuildLists()) EXPECT_TRUE(data::CREAINDICICDX(feedback, list, folder()).ok());
  xbase::setFileChangeCheckpoint(nullptr);
  fileCalls = nullptr;
  const QStringList bags = QDir(dir_.path()).entryList({QStringLiteral("*.cdx")}, QDir::Files);
  EXPECT_EQ(bags.size(), 14) << bags.join(u' ').toStdString();
  const auto packs = calls.count(QStringLiteral("file: renamed"));
  EXPECT_EQ(packs, 2);
  EXPECT_EQ(calls.count(QStringLiteral("file: made")), 2 * bags.size() + packs);
  EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*.damaged")}, QDir::Files).isEmpty());
}

TEST_F(IndexRebuild, StrayIndexOfATableInUseStays) {
  makeClassTable("DBLOGFILE", {{{"NDOC", "LOGIN"}}});
  ASSERT_TRUE(testsupport::writeFile(path("LOGFILE.CDX"), QByteArray(512, '\x01')));
  ASSERT_TRUE(testsupport::writeFile(path("orphan.cdx"), QByteArray(512, '\x01')));
  {
    HeldElsewhere other(path(QStringLiteral("LOGFILE.dbf")));
    ASSERT_TRUE(other.holding());
    const data::StrayIndexFiles left = data::eraseStrayIndexFiles(folder(), data::rebuildLists());
    EXPECT_TRUE(left.notErased.isEmpty());  // in use: no failure
    EXPECT_EQ(left.inUse, QStringList{path(QStringLiteral("LOGFILE.CDX"))});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("LOGFILE.CDX"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("orphan.cdx"))));
  }
  data::eraseStrayIndexFiles(folder(), data::rebuildLists());
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("LOGFILE.CDX"))));
}

// The rebuild takes the damage mark away beside a stray index it erased,
// and keeps it beside one it left as it was because its table was in use,
// until a rebuild erases that one too.
TEST_F(IndexRebuild, TheMarkBesideAStrayIndexOfATableInUseStaysUntilItIsErased) {
  makeArchive();
  ASSERT_TRUE(testsupport::writeFile(path("LOGFILE.CDX"), QByteArray(512, '\x01')));
  for (const char* index : {"LOGFILE.CDX", "X.CDX"})
    ASSERT_TRUE(testsupport::writeFile(path(QString::fromLatin1(index) + ".damaged"), {}));
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  RecordingFeedback feedback;
  const auto rebuild = [&] {
    sink.answers = {true};
    const auto result = data::rebuildArchiveIndexes(folder(), feedback, {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok());
  };
  {
    HeldElsewhere other(path(QStringLiteral("LOGFILE.dbf")));
    ASSERT_TRUE(other.holding());
    rebuild();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("LOGFILE.CDX"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("LOGFILE.CDX.damaged"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("X.CDX"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("X.CDX.damaged"))));
  }
  rebuild();
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("LOGFILE.CDX"))));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("LOGFILE.CDX.damaged"))));
}

// The purge check on a fake clock: each case makes `files` CDX files dated
// long ago, then dates the listing's `todayAt` entries (0-based) today.
TEST_F(IndexRebuild, PurgeCheckRunsOnItsDaysUnlessTheSecondIndexIsFromToday) {
  struct Case {
    int day;
    int files;
    std::vector<int> todayAt;
    bool due;
  };
  const Case cases[] = {
      {5, 2, {}, true},   {10, 3, {}, true},   {15, 2, {}, true},      {25, 4, {0}, true},
      {20, 2, {}, false}, {6, 2, {}, false},   {31, 2, {}, false},     {5, 1, {}, false},
      {10, 0, {}, false}, {15, 3, {1}, false}, {25, 2, {0, 1}, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QDate today(2026, 3, c.day);
    ASSERT_TRUE(testsupport::writeFile(folder + "DOCUMENT.DBF", QByteArray(32, '\0')));  // not an index
    for (int i = 0; i < c.files; ++i) {
      QFile file(folder + QStringLiteral("T%1.%2").arg(i).arg(i % 2 ? "cdx" : "CDX"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("x");
      ASSERT_TRUE(
          file.setFileTime(QDateTime(QDate(2025, 1, 2), QTime(9, 0)), QFileDevice::FileModificationTime));
    }
    const QStringList listing = data::indexFilesInListingOrder(folder);
    ASSERT_EQ(listing.size(), c.files);
    for (int at : c.todayAt) {
      QFile file(folder + listing.at(at));
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(QDateTime(today, QTime(8, 30)), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(data::purgeDue(folder, today), c.due)
        << "day " << c.day << ", " << c.files << " files, dated today: " << c.todayAt.size();
  }
}

// The shell window's twins: CREAINDICI gives every order an index file of
// its own in the folder passed (a file of that name elsewhere, here in the
// current folder, stays); both report a table held elsewhere with their own
// caption and text, and rebuild the rest.
TEST_F(IndexRebuild, ShellTwinsOneBagPerClassOrOneFilePerOrder) {
  makeClassTable(
      "DBSOGGETTI",
      {{{"SUBCODIC", "S2"}, {"DESCRIZ_SU", "Rossi"}}, {{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "Bianchi"}}}, {0});
  makeClassTable("DBNOMI", {{{"NOME", "uno"}}});
  const auto* subjects = data::findTableDescription(QStringLiteral("DBSOGGETTI"));
  const data::IndexList orders = data::indexListOf(*subjects);
  ASSERT_EQ(orders.size(), 1u);
  const data::RebuildList list = {{QStringLiteral("DBSOGGETTI"), QStringLiteral("SOGGETTI")},
                                  {QStringLiteral("DBNOMI"), QStringLiteral("NOMI")}};

  QTemporaryDir elsewhere;
  const QString decoy = elsewhere.filePath(QStringLiteral("DESCRIZ.CDX"));
  ASSERT_TRUE(testsupport::writeFile(decoy, "not ours"));
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
  ASSERT_TRUE(testsupport::writeFile(path("descriz.cdx"), QByteArray(512, '\x7f')));  // stale, here
  RecordingFeedback feedback;
  {
    HeldElsewhere other(path(QStringLiteral("NOMI.dbf")));
    ASSERT_TRUE(other.holding());
    const auto result =
        data::rebuildIndexList(feedback, list, folder(), data::RebuildFlavour::ShellFilePerOrder);
    EXPECT_EQ(result.notRebuilt, QStringList{"DBNOMI"});
  }
  QDir::setCurrent(previous);
  EXPECT_EQ(
      feedback.boxes,
      QStringList{"  WARNING !!!|FILEDBNOMI could not be opened\nNomi.dbf: in uso da un'altra postazione"});
  EXPECT_TRUE(QFile::exists(decoy));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("descriz.cdx"))));  // replaced by its own name's file
  for (const auto& order : orders[0].orders) {
    const QString bag = path(order.tag + QStringLiteral(".CDX"));
    const auto dump =
        testsupport::runCommand(QStringLiteral("index_dump"), {"--type", "char", bag, order.tag.toUpper()});
    EXPECT_EQ(dump.exitCode, 0) << order.tag.toStdString() << dump.err.toStdString();
    EXPECT_EQ(dump.out.split(u'\n', Qt::SkipEmptyParts).size(), 1) << order.tag.toStdString();  // packed
    EXPECT_EQ(dumpedTags(order.tag + QStringLiteral(".CDX")).size(), 1);
  }
  EXPECT_EQ(xbase::files::matching(folder(), QStringLiteral("*.cdx")).size(),
            qsizetype(orders[0].orders.size()));  // one file per order, no shared bag

  feedback.boxes.clear();
  {
    HeldElsewhere other(path(QStringLiteral("NOMI.dbf")));
    ASSERT_TRUE(other.holding());
    (void)data::rebuildIndexList(feedback, list, folder(), data::RebuildFlavour::ShellBags);
  }
  EXPECT_EQ(feedback.boxes,
            QStringList{
                "  ATTENZIONE !!!|FILE DBNOMI could not be opened\nNomi.dbf: in uso da un'altra postazione"});
  EXPECT_EQ(orderNames(QStringLiteral("SOGGETTI.dbf")).size(), qsizetype(orders[0].orders.size()));
}

}  // namespace

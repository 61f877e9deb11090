// After the logon the user hears of indexes that a writer left out of step
// and is offered the rebuild; an archive in step asks nothing.

#include "data/dbutenti.h"
#include "data/data_file_upgrade.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/fulltext/result_code.h"
#include "platform/fulltext/zeftsearch.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/work_areas.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/program_work_areas.h"
#include "shell/indicicdx_dialog.h"
#include "shell/maintenance_commands.h"
#include "data/maintenance_fixture.h"
#include "support/index_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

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

// The start-up's check as the logon runs it, the offer answered No: the
// question asked, null when none.
QString offeredAtStart() {
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);
  EXPECT_TRUE(OPENLOOKUPS());
  EXPECT_TRUE(OPENSOGGETTILK());
  offerIndexRebuildWhenOutOfStep(nullptr);
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  EXPECT_LE(sink.questions.size(), 1);
  if (sink.questions.isEmpty()) return {};
  EXPECT_EQ(sink.questions[0].caption, u"Attenzione");
  return sink.questions[0].text;
}

TEST(IndexStepAfterLogon, OutOfStepIndexesAreReportedWithTheRebuildOffered) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  EXPECT_TRUE(offeredAtStart().isNull());

  dieWritingExclusively();
  ASSERT_TRUE(OPENLOOKUPS());
  EXPECT_FALSE(archiveIndexesInStep());
  CLOSELOOKUPS();
  const QString question = offeredAtStart();
  EXPECT_TRUE(question.startsWith(u"Gli indici dell'archivio non sono allineati ai dati"));
  EXPECT_TRUE(
      question.contains(u"un'operazione precedente è stata interrotta mentre modificava dOCUMENT.CDX"))
      << question.toStdString();
  EXPECT_FALSE(question.contains(u"danneggiato"));
  EXPECT_TRUE(question.endsWith(u"Eseguire ora la Ricostruzione Indici?"));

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
  archive.makeIndexes();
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
  archive.makeIndexes();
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
  const IndexesOutOfStep found = archiveIndexesOutOfStep();
  EXPECT_EQ(found.wordIndex, u"Document.IA");
  EXPECT_TRUE(found.damaged.isEmpty() && found.interrupted.isEmpty());
  CLOSELOOKUPS();
  EXPECT_TRUE(data::SEARCHSERVER::wordIndexSettled(archive.folder(),
                                                   archive.folder() + QStringLiteral("NOTHERE.dbf")));
}

// A lookup's index whose root page no longer decodes is found by the
// start-up's first read of it, which it makes anyway for the journal, and
// offered the rebuild by its name; an index in step costs no more.
TEST(IndexStepAfterLogon, ADamagedRootOfALookupsIndexIsOfferedTheRebuild) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  {
    xbase::DataServer groups;
    ASSERT_TRUE(groups.open(archive.folder() + QStringLiteral("GRUPP.DBF"), {.shared = false}).ok());
    for (const char* code : {"AAA", "BBB", "CCC"}) {
      ASSERT_TRUE(groups.append().ok());
      ASSERT_TRUE(groups.fieldPut(u"CODICE", QString::fromLatin1(code)).ok());
    }
    ASSERT_TRUE(groups
                    .createOrder(QStringLiteral("CODICE"), archive.folder() + QStringLiteral("GRUPP"),
                                 QStringLiteral("CODICE"))
                    .ok());
    ASSERT_TRUE(groups.close().ok());
  }
  EXPECT_TRUE(offeredAtStart().isNull());

  const QString index = archive.folder() + QStringLiteral("GRUPP.CDX");
  ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));

  const QString question = offeredAtStart();
  EXPECT_TRUE(question.contains(u"l'indice GRUPP.CDX è danneggiato")) << question.toStdString();
}

// A mark of damage beside no index file (its file erased, or the mark
// copied alone) offers no rebuild of a file that is not there, and goes.
TEST(IndexStepAfterLogon, AMarkBesideNoIndexFileOffersNothingAndGoes) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  const QString mark = archive.folder() + QStringLiteral("foo.CDX.damaged");
  ASSERT_TRUE(testsupport::writeFile(mark, {}));
  const QString question = offeredAtStart();
  EXPECT_TRUE(question.isNull()) << question.toStdString();
  EXPECT_FALSE(QFile::exists(mark));
}

// Rows appended to a table of the archive, its index left to the rebuild.
void appendRows(const char* file, const QList<QList<QPair<const char16_t*, QString>>>& rows) {
  xbase::Table table;
  ASSERT_TRUE(table.open(QString::fromLatin1(file), {.shared = false}).ok());
  for (const auto& row : rows) {
    ASSERT_TRUE(table.append().ok());
    for (const auto& [field, value] : row) ASSERT_TRUE(table.fieldPut(QStringView(field), value).ok());
  }
  ASSERT_TRUE(table.close().ok());
}

// The rebuild command as the offer's Yes runs it; the texts of its boxes.
QStringList rebuildTold() {
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);
  sink.answers = {true};
  runIndexRebuild(nullptr);
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  EXPECT_EQ(sink.questions.size(), 1);
  QStringList told;
  for (const auto& box : sink.boxes) told << box.text;
  return told;
}
void rebuild() {
  const QStringList told = rebuildTold();
  EXPECT_TRUE(told.size() == 1) << told.join("\n").toStdString();
}

// An index file a table lacks is told at the start and the rebuild offered,
// as a damaged one is: left so by a data-file upgrade stopped before its
// rebuild, or by a rebuild cut short between erasing a table's index and
// writing it anew (its mark then says the rebuild did not finish). After
// the rebuild nothing is offered.
TEST(IndexStepAfterLogon, AnIndexFileATableLacksIsToldWithTheRebuildOffered) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  const QString folder = archive.folder();
  ASSERT_TRUE(offeredAtStart().isNull());
  const auto upgraded = [&](const char* oldName) {
    for (const data::UpgradeRow& row : data::upgradeList())
      if (QString::fromLatin1(row.oldName) == QLatin1String(oldName)) {
        ASSERT_TRUE(data::upgradeTable(folder, row).ok()) << oldName;
      }
  };
  struct Case {
    const char* what;
    std::function<void()> leave;
    QStringList told;
  } const cases[] = {
      {"an Update Files stopped after two tables",
       [&] {
         upgraded("NOMI");
         upgraded("GRUPPDOC");
       },
       {QStringLiteral("l'indice NOMI.CDX manca"), QStringLiteral("l'indice gruppdoc.CDX manca")}},
      {"a rebuild killed once it erased the documents' index",
       [&] {
         ASSERT_TRUE(xbase::damage::mark(folder + QStringLiteral("dOCUMENT.CDX")).ok());
         ASSERT_TRUE(QFile::remove(folder + QStringLiteral("dOCUMENT.CDX")));
       },
       {QStringLiteral("un'operazione precedente è stata interrotta mentre modificava dOCUMENT.CDX")}},
      {"a rebuild killed before the word index made anew took its name, the old one gone",
       [&] {
         ASSERT_TRUE(xbase::damage::mark(folder + QStringLiteral("Document.IA")).ok());
         ASSERT_TRUE(QFile::remove(folder + QStringLiteral("Document.IA")));
       },
       {QStringLiteral("un'operazione precedente è stata interrotta mentre modificava Document.IA")}},
      {"an Update Files stopped before its rebuild marked the word index",
       [&] { ASSERT_TRUE(QFile::remove(folder + QStringLiteral("Document.IA"))); },
       {QStringLiteral("l'indice Document.IA manca"), QStringLiteral("la ricerca per parole non è possibile")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.leave();
    const QString question = offeredAtStart();
    for (const QString& told : c.told) EXPECT_TRUE(question.contains(told)) << question.toStdString();
    // A line each for the files; what their want costs follows them.
    EXPECT_EQ(question.count(u"\n- "), c.told.size() - c.told.filter(u"la ricerca").size())
        << question.toStdString();
    // Offered again at the next start, until the rebuild makes them.
    EXPECT_EQ(offeredAtStart(), question);
    rebuild();
    EXPECT_TRUE(offeredAtStart().isNull());
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.damaged")}, QDir::Files).isEmpty());
  }
}

// An archive whose documents' table has no record and no word index (as a
// new archive has it) needs no rebuild: no word finds a document it lacks.
TEST(IndexStepAfterLogon, NoWordIndexBesideNoDocumentIsNoDamage) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  ASSERT_TRUE(xbase::files::findInFolder(archive.folder(), QStringLiteral("Document.IA")).isEmpty());
  EXPECT_TRUE(offeredAtStart().isNull());
}

// Every index file the program opens, beside the lookups' own: the
// subjects' (SOGGETTILK, held beside the lookups), the users' (read whole
// by the logon, its index judged all the same) and one only a window opens,
// damaged or marked by an opener before. The start-up offers the rebuild
// naming each as it stands on disc; after the rebuild no mark is left,
// every key is found and nothing is offered.
TEST(IndexStepAfterLogon, EveryIndexOfTheArchiveDamagedOrMarkedIsOfferedTheRebuildByName) {
  programState().reset();
  TestArchive archive;
  const QString folder = archive.folder();
  appendRows("soggetti",
             {{{u"SUBCODIC", QStringLiteral("ROSSI")}, {u"DESCRIZ_SU", QStringLiteral("Rossi")}},
              {{u"SUBCODIC", QStringLiteral("BIANCH")}, {u"DESCRIZ_SU", QStringLiteral("Bianchi")}}});
  appendRows("UTENTI", {{{u"CODICE", QStringLiteral("AB")}, {u"UTENTE", QStringLiteral("Anna")}},
                        {{u"CODICE", QStringLiteral("CD")}, {u"UTENTE", QStringLiteral("Carlo")}}});
  appendRows("Document",
             {{{u"CODICE", QStringLiteral("0000000001")}, {u"SOGGETTO", QStringLiteral("ROSSI")}}});
  rebuild();
  ASSERT_TRUE(offeredAtStart().isNull());

  const auto index = [&](const char* name) {
    return folder + QDir(folder).entryList({QString::fromLatin1(name)}, QDir::Files).value(0);
  };
  const auto mark = [&](const char* name) {
    ASSERT_TRUE(testsupport::writeFile(index(name) + ".damaged", {}));
  };
  struct Case {
    const char* what;
    const char* file;
    std::function<void()> damage;
  } const cases[] = {
      {"the subjects' index with a damaged root", "soggetti.cdx",
       [&] {
         ASSERT_TRUE(
             testsupport::damageIndexPage(index("soggetti.cdx"), testsupport::IndexPage::FirstOrderRoot));
       }},
      {"the subjects' index marked only", "soggetti.cdx", [&] { mark("soggetti.cdx"); }},
      {"the users' index with a damaged list of orders", "utenti.cdx",
       [&] {
         ASSERT_TRUE(testsupport::damageIndexPage(index("utenti.cdx"), testsupport::IndexPage::OrderList));
       }},
      {"the pages' index, which only its windows open, marked", "immagini.cdx",
       [&] { mark("immagini.cdx"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const QString name = QFileInfo(index(c.file)).fileName();
    const QString question = offeredAtStart();
    EXPECT_TRUE(question.contains(QStringLiteral("l'indice %1 è danneggiato").arg(name)))
        << question.toStdString();
    EXPECT_EQ(question.count(u"danneggiato"), 1) << question.toStdString();
    // Offered again at the next start, whatever this one met.
    EXPECT_EQ(offeredAtStart(), question);

    rebuild();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.damaged")}, QDir::Files).isEmpty());
    EXPECT_TRUE(offeredAtStart().isNull());
    auto subjects = data::TableClass::make<data::DBSOGGETTI>();
    for (const char* code : {"ROSSI", "BIANCH"})
      EXPECT_TRUE(subjects->seek(xbase::Value(QString::fromLatin1(code).leftJustified(6))).valueOr(false));
    auto users = data::TableClass::make<data::DBUTENTI>();
    for (const char* code : {"AB ", "CD "})
      EXPECT_TRUE(users->seek(xbase::Value(QString::fromLatin1(code))).valueOr(false)) << code;
  }
}

// A stray index whose table another station has open is left by the
// rebuild with its mark: the rebuild's box names it and says why, so the
// offer at the next start is no surprise.
TEST(IndexStepAfterLogon, TheRebuildNamesTheIndexItLeftBecauseAnotherStationHasItsTableOpen) {
  programState().reset();
  TestArchive archive;
  makeDocuments();
  const QString folder = archive.folder();
  const QString log = folder + QDir(folder).entryList({QStringLiteral("logfile.dbf")}, QDir::Files).value(0);
  const QString stray = folder + QStringLiteral("LOGFILE.CDX");
  ASSERT_TRUE(testsupport::writeFile(stray, QByteArray(512, '\x01')));
  ASSERT_TRUE(testsupport::writeFile(stray + QStringLiteral(".damaged"), {}));
  maintenancetest::HeldElsewhere station(log);
  ASSERT_TRUE(station.holding());
  const QStringList told = rebuildTold();
  station.release();
  EXPECT_TRUE(QFile::exists(stray + QStringLiteral(".damaged")));
  EXPECT_EQ(told.filter(stray).size(), 1) << told.join("\n").toStdString();
  EXPECT_EQ(told.filter(QString::fromUtf8("aperta da un'altra postazione")).size(), 1)
      << told.join("\n").toStdString();
}

// The rebuild's box names each index file left as it was as it stands on
// disc, whatever the letter case the table list gives it, and tells the
// word index apart from the documents' orders.
TEST(IndexStepAfterLogon, TheRebuildsBoxNamesTheFilesAsOnDiscAndTellsTheWordIndexApart) {
  programState().reset();
  TestArchive archive;
  makeDocuments();
  const QString folder = archive.folder();
  ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("SOGGETTI.CDX"), QByteArray(1536, '\0')));
  data::RebuildResult result;
  result.notRebuilt = {QStringLiteral("DBSOGGETTI"), QStringLiteral("DOCUMENTI")};
  result.fullTextNotRebuilt = true;
  result.notErased = {folder + QStringLiteral("X.CDX")};
  EXPECT_EQ(indexesNotRebuiltText(result, folder),
            QStringLiteral("Indici non ricostruiti:\n") + folder + QStringLiteral("SOGGETTI.CDX\n") + folder +
                QStringLiteral("dOCUMENT.CDX\n") + folder +
                QStringLiteral("Document.IA (indice delle parole)\n") + folder + QStringLiteral("X.CDX"));
}

// Another station holding a table as the rebuild reaches it: each
// "  Warning !!!" box the rebuild raises is answered `reply` as it comes up,
// with the table the progress box names meanwhile noted.
class WarningBoxes : public QObject {
 public:
  explicit WarningBoxes(QMessageBox::StandardButton reply) : reply_(reply) {
    connect(&timer_, &QTimer::timeout, this, &WarningBoxes::look);
    timer_.start(10);
  }
  QStringList named;  // at each box, in turn

 private:
  void look() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("  Warning !!!")) continue;
      QString shown;
      for (QWidget* other : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<INDICICDX_DIALOG*>(other); progress && progress->isVisible())
          shown = progress->ODCCFILE()->text();
      named << shown;
      box->button(reply_)->click();
      return;
    }
  }
  QMessageBox::StandardButton reply_;
  QTimer timer_;
};

// The table file of a class in the test archive.
QString tableFile(const QString& folder, const char* className) {
  return folder + QString::fromLatin1(data::findTableDescription(QString::fromLatin1(className))->fileName);
}

// While the box of a table another station holds is up, the rebuild's
// progress box names that table, whichever list it is in, never a
// placeholder of its own or the table before.
TEST(IndexStepAfterLogon, TheProgressBoxNamesTheTableInUseWhileItsWarningIsUp) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  const QString folder = archive.folder();
  maintenancetest::HeldElsewhere subjects(tableFile(folder, "DBSOGGETTI"));
  maintenancetest::HeldElsewhere names(tableFile(folder, "DBNOMI"));
  maintenancetest::HeldElsewhere documents(tableFile(folder, "DOCUMENTI"));
  ASSERT_TRUE(subjects.holding() && names.holding() && documents.holding());
  WarningBoxes ignored(QMessageBox::Ignore);
  (void)rebuildTold();
  EXPECT_EQ(ignored.named, (QStringList{"SOGGETTI", "NOMI", "DOCUMENTI"}));
}

// "Interrompi" on that box ends the rebuild and says what it left: the
// table in use and why, every table it never reached and the word index,
// and the indexes among them that stay marked out of step (here one
// another station marked), which the next start offers to rebuild.
TEST(IndexStepAfterLogon, InterruptingTheRebuildTellsWhatItLeftAndThatTheirMarksStay) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  makeDocuments();
  const QString folder = archive.folder();
  const QString names = folder + QDir(folder).entryList({QStringLiteral("nomi.cdx")}, QDir::Files).value(0);
  ASSERT_TRUE(QFile::exists(names));
  ASSERT_TRUE(testsupport::writeFile(names + QStringLiteral(".damaged"), {}));
  maintenancetest::HeldElsewhere station(tableFile(folder, "DBNOMI"));
  ASSERT_TRUE(station.holding());
  WarningBoxes interrupted(QMessageBox::Abort);
  const QStringList told = rebuildTold();
  station.release();
  EXPECT_EQ(interrupted.named, QStringList{"NOMI"});
  ASSERT_EQ(told.size(), 2) << told.join("\n").toStdString();  // the question, then what was left
  const QString text = told[1];
  const QString unreached = QString::fromUtf8(": la ricostruzione è stata interrotta prima");
  EXPECT_TRUE(text.startsWith(QStringLiteral("Indici non ricostruiti:\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(names + QStringLiteral(": Nomi.dbf: in uso da un'altra postazione\n")))
      << text.toStdString();
  for (const QString& left :
       {folder + QStringLiteral("grupp1.CDX"), folder + QStringLiteral("dOCUMENT.CDX"),
        folder + QStringLiteral("Document.IA (indice delle parole)")})
    EXPECT_TRUE(text.contains(left + unreached)) << left.toStdString() << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("soggetti"), Qt::CaseInsensitive)) << "rebuilt";
  EXPECT_TRUE(text.endsWith(
      QString::fromUtf8("\n\nRestano segnati da ricostruire, e la ricostruzione sarà proposta al prossimo avvio:\n") +
      names))
      << text.toStdString();
  EXPECT_TRUE(QFile::exists(names + QStringLiteral(".damaged")));
  const QString question = offeredAtStart();
  EXPECT_TRUE(question.contains(QStringLiteral("l'indice %1 è danneggiato").arg(QFileInfo(names).fileName())))
      << question.toStdString();
}

}  // namespace

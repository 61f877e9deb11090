// The document form's storing apart from its window: numbers taken and given
// back, a new document with its pages and attached copy read back by
// dbfread, pycryptodome and index_dump, changes of pages and copies, and the
// refusals that leave nothing half written.

#include "platform/texts/texts.h"
#include "archive_core/document_store.h"
#include "archive/document_fixture.h"
#include "archive/tell.h"
#include "data/category_lists.h"
#include "data/contatori.h"
#include "pages/page_store.h"
#include "pages/pages_fixture.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/shell_messages.h"
#include "support/access_refusing_share.h"
#include "support/child_process.h"
#include "support/late_failure.h"
#include "support/office_archive.h"
#include "support/other_station.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace {

using archive::DocumentCheck;
using archive::DocumentStore;
using archive::DocumentValues;
using archivetest::Row;

constexpr const char* kPassword = archivetest::kDocumentPassword;

class DocumentStoreTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({
        {"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 7.0}, {"GRUPPDOC", 0.0}}}},
        {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}}}},
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}},
          {{"GRUPPO", "AAA"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}},
          {{"GRUPPO", "BBB"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori B"}}}},
        {"DBGRUPPI2", {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}}},
    });
    documents = data::TableClass::make<data::DOCUMENTI>();
  }
  void TearDown() override {
    documents.reset();
    DocumentArchiveTest::TearDown();
  }

  // A page stored the way the page tab's import stores it.
  void importPage(const QString& code, const QString& file) {
    pages::PageStore store(list, {folder() + "imm/", folder() + "tmp/", kPassword, code});
    ASSERT_TRUE(store.storeFile(file).ok());
  }
  DocumentValues someValues() const {
    DocumentValues values;
    values.OGGETTO = "Contratto fornitura carta";
    values.NUMERODOC = "F-2026/17";
    values.SOGGETTO = "CLI001";
    values.NSRIFERIM = "RIF-9";
    values.MYNOTA = "risme A4 e A3";
    values.SECURITY = "2";
    values.WEBURL = "https://example.org/contratto";
    values.DATADOC = xbase::Date::fromYmd(2026, 3, 14);
    values.SCADENZA = xbase::Date::fromYmd(2027, 3, 14);
    values.ESEGUITA = true;
    values.MULTIPAG = false;
    values.TIPODOC = "AAAFOR   ";
    return values;
  }
  QList<QJsonObject> pageRows() {
    QList<QJsonObject> rows;
    for (const auto& row : readWithDbfread("Immagini.dbf"))
      if (!row["_deleted"].toBool()) rows << row;
    return rows;
  }
  // The store as the form runs it: the retry asked, the notices shown.
  struct FormStore {
    DocumentStore store;
    archive::StoreOutcome told(archive::StoreOutcome outcome) {
      archive::tell(outcome.notices);
      archive::tell(outcome.pagesNotice());
      return outcome;
    }
    archive::StoreOutcome AGGIUNGIDOCUMENTO(const QString& code, const DocumentValues& values) {
      return told(store.AGGIUNGIDOCUMENTO(code, values));
    }
    archive::StoreOutcome MODIFICADOCUMENTO(const DocumentValues& values) {
      return told(store.MODIFICADOCUMENTO(values));
    }
  };
  FormStore store() {
    return {DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram(),
                          [](const QString& question) { return AFYNBOX(question); })};
  }

  std::unique_ptr<data::DOCUMENTI> documents;
  data::TEMPIMMAGINI pagesRows;
  pages::PageList list{pagesRows};
};

TEST_F(DocumentStoreTest, NewDocumentIsStoredWithItsPagesAndCopyAndReadsBackTheSame) {
  const auto reserved = archive::reserveProtocolNumber();
  ASSERT_TRUE(reserved.ok);
  EXPECT_EQ(reserved.code, "0000000042");
  EXPECT_EQ(counter(), 42);
  ASSERT_TRUE(AGGIUNGILOG("ROS", reserved.code, "Inserimento nuovo"));

  const QByteArray attachedBytes = QByteArray("contratto firmato\n").repeated(50);
  DocumentValues values = someValues();
  values.attachedPath = source("contratto.doc", attachedBytes);
  values.FILENAME = "contratto.doc";
  values.keepCopy = true;
  const QList<QByteArray> pageBytes = {QByteArray(300, 'a'), QByteArray(400, 'b'), QByteArray(500, 'c')};
  for (int i = 0; i < 3; ++i)
    importPage(reserved.code, source(QStringLiteral("p%1.png").arg(i), pageBytes[i]));

  ASSERT_EQ(archive::checkDocument(values), DocumentCheck::Valid);
  const archive::StoreOutcome stored = store().AGGIUNGIDOCUMENTO(reserved.code, values);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(pagesRows.ISEMPTY());
  EXPECT_TRUE(stored.pagesNotStored.isEmpty());
  EXPECT_TRUE(stored.notices.empty());

  const auto records = readWithDbfread("Document.dbf");
  ASSERT_EQ(records.size(), 1);
  const QJsonObject& r = records[0];
  EXPECT_EQ(r["CODICE"].toString(), "0000000042");
  EXPECT_EQ(r["DATADOC"].toString(), "2026-03-14");
  EXPECT_EQ(r["SCADENZA"].toString(), "2027-03-14");
  EXPECT_TRUE(r["ESEGUITA"].toBool());
  EXPECT_EQ(r["SOGGETTO"].toString(), "CLI001");
  EXPECT_EQ(r["NUMERODOC"].toString(), "F-2026/17");
  EXPECT_EQ(r["UTENTE"].toString(), "ROS");
  EXPECT_EQ(r["DATAINS"].toString(), QDate::currentDate().toString(Qt::ISODate));
  EXPECT_FALSE(r["MULTIPAG"].toBool());
  EXPECT_EQ(r["TIPODOC"].toString(), "AAAFOR");
  EXPECT_EQ(r["OGGETTO"].toString(), "Contratto fornitura carta");
  EXPECT_EQ(r["MYNOTA"].toString(), "risme A4 e A3");
  EXPECT_EQ(r["NSRIFERIM"].toString(), "RIF-9");
  EXPECT_EQ(r["WEBURL"].toString(), "https://example.org/contratto");
  EXPECT_EQ(r["SECURITY"].toString(), "2");
  EXPECT_EQ(r["PATHDBF"].toString(), values.attachedPath);
  EXPECT_EQ(r["FILENAME"].toString(), "contratto.doc");
  EXPECT_EQ(r["FILENAME1"].toString(), "contratto.doc");
  EXPECT_EQ(pagestest::peerDecrypt(folder() + "file/contratto.doc", kPassword), attachedBytes);

  const auto rows = pageRows();
  ASSERT_EQ(rows.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i]["CODICE"].toString(), "0000000042");
    EXPECT_EQ(rows[i]["NUMPAGINA"].toString(), QString::number(i + 1));
    EXPECT_EQ(rows[i]["NOMEFILE"].toString(), QStringLiteral("%1.png").arg(8 + i, 8, 10, QLatin1Char('0')));
    EXPECT_EQ(pagestest::peerDecrypt(folder() + "imm/" + rows[i]["NOMEFILE"].toString(), kPassword),
              pageBytes[i]);
  }
  EXPECT_EQ(logTexts(), QStringList({"0000000042 Inserimento nuovo", "0000000042 Salva inserimento"}));

  // The code is in every order of the bag, as another reader sees it.
  const QString bag = folder() + QDir(folder()).entryList({"document.cdx"}, QDir::Files).value(0);
  for (const char* tag : {"NAME", "TIPO"}) {
    const auto dump = testsupport::runCommand("index_dump", {"--type", "char", bag, tag});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains("0000000042")) << tag << dump.out.toStdString();
  }
  EXPECT_EQ(documents->S_FIND("fornitura").size(), 1u);

  // Reopened for a change: the same fields and pages.
  auto reopened = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(reopened->seek(xbase::Value("0000000042")).valueOr(false));
  const DocumentValues read = archive::readDocument(*reopened);
  EXPECT_EQ(read.OGGETTO, values.OGGETTO);
  EXPECT_EQ(read.SOGGETTO, "CLI001");
  EXPECT_EQ(read.TIPODOC, "AAAFOR   ");
  EXPECT_EQ(read.DATADOC, values.DATADOC);
  EXPECT_EQ(read.attachedPath, values.attachedPath);
  EXPECT_EQ(read.FILENAME, "contratto.doc");
  EXPECT_EQ(read.FILENAME1, "contratto.doc");
  data::TEMPIMMAGINI loaded;
  ASSERT_TRUE(archive::loadPageRows("0000000042", loaded));
  int count = 0;
  for (auto s = loaded.goTop(); s.ok() && !loaded.eof(); s = loaded.skip(1)) {
    EXPECT_EQ(loaded.NOMEFILE().toString().trimmed(), rows[count]["NOMEFILE"].toString());
    ++count;
  }
  EXPECT_EQ(count, 3);
}

TEST_F(DocumentStoreTest, AbandonedNumberGoesBackOnlyWhileItIsTheLast) {
  const auto a = archive::reserveProtocolNumber();
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(archive::MENO_DOCUMENTO(a.code));
  EXPECT_EQ(counter(), 41);

  const auto first = archive::reserveProtocolNumber();
  const auto second = archive::reserveProtocolNumber();
  EXPECT_EQ(first.code, "0000000042");
  EXPECT_EQ(second.code, "0000000043");
  const archive::GivenBack refused = archive::MENO_DOCUMENTO(first.code);
  EXPECT_FALSE(refused);
  EXPECT_EQ(counter(), 43);
  EXPECT_EQ(refused.notice.caption + "|" + refused.notice.text,
            "Attenzione|Impossibile abbandonare, creato documento seguente da altro utente!");
}

TEST_F(DocumentStoreTest, LockedCounterReservesNothing) {
  data::CONTATORI other;
  other.INIT();
  ASSERT_TRUE(other.lockRecord(1).ok());
  const auto reserved = archive::reserveProtocolNumber();
  EXPECT_FALSE(reserved.ok);
  EXPECT_TRUE(reserved.code.isEmpty());
  EXPECT_EQ(reserved.notice.caption + "|" + reserved.notice.text, "ERRORE|RECORD NON BLOCCATO");
  EXPECT_EQ(sink.statusTexts.value(sink.statusTexts.size() - 1), "ATTENZIONE .......    File non bloccato");
  (void)other.unlockAll();
  EXPECT_EQ(counter(), 41);
}

TEST_F(DocumentStoreTest, ChecksRefuseEmptyTitleAndUnknownSubject) {
  struct Case {
    const char* title;
    const char* subject;
    DocumentCheck expected;
    const char* box;
  };
  const Case cases[] = {
      {"  ", "", DocumentCheck::NoTitle, "Attenzione|Oggetto non presente"},
      {"Titolo", "XYZ", DocumentCheck::UnknownSubject, "Attenzione|Codice soggetto errato"},
      {"Titolo", "      ", DocumentCheck::Valid, nullptr},
      {"Titolo", "CLI001", DocumentCheck::Valid, nullptr},
  };
  for (const Case& c : cases) {
    DocumentValues values;
    values.OGGETTO = c.title;
    values.SOGGETTO = c.subject;
    const DocumentCheck check = archive::checkDocument(values);
    EXPECT_EQ(check, c.expected) << c.title << "/" << c.subject;
    const archive::Notice notice = archive::checkNotice(check);
    EXPECT_EQ(notice.empty() ? QString() : notice.caption + "|" + notice.text,
              c.box ? QString(c.box) : QString());
  }
}

TEST_F(DocumentStoreTest, NewDocumentWithoutPagesHasNoPageRows) {
  ASSERT_TRUE(store().AGGIUNGIDOCUMENTO("0000000042", someValues()));
  EXPECT_EQ(readWithDbfread("Document.dbf").size(), 1);
  EXPECT_TRUE(pageRows().isEmpty());
}

TEST_F(DocumentStoreTest, LockedAppendWritesNothingAndKeepsThePages) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  xbase::Table holder;
  ASSERT_TRUE(holder.open(path("Document.dbf"), {.shared = true, .readOnly = false}).ok());
  ASSERT_TRUE(holder.lockFile().ok());
  EXPECT_FALSE(store().AGGIUNGIDOCUMENTO("0000000042", someValues()));
  (void)holder.unlockAll();
  EXPECT_TRUE(readWithDbfread("Document.dbf").isEmpty());
  EXPECT_TRUE(pageRows().isEmpty());
  EXPECT_FALSE(pagesRows.ISEMPTY());
  EXPECT_EQ(sink.statusTexts.value(sink.statusTexts.size() - 1),
            "ATTENZIONE .......    File bloccato da altro utente");
}

// Another station holds the documents' append byte for the whole save: the
// new document is refused once the append's five seconds are up, not after
// each of its ten tries waited for the lock in the engine too. The waiting
// text is in the status bar from the first failed try, before the box, and
// the windows were kept painting meanwhile.
TEST_F(DocumentStoreTest, AnAppendHeldElsewhereIsRefusedWithinItsSecondsToldAndPainting) {
  const QByteArray file = QFile::encodeName(path("Document.dbf"));
  testsupport::Child station([&](testsupport::Child& self) {
    const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = xbase::locks::kAppendLockOffset;
    lock.l_len = 1;
    self.send(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'h' : 'n');
    (void)self.receive();
    return 0;
  });
  ASSERT_EQ(station.receive(), 'h');
  // What reached the user, in order.
  struct InOrder : messages::RecordingMessageSink {
    void statusText(const QString& text) override {
      RecordingMessageSink::statusText(text);
      said << "status|" + text;
    }
    void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override {
      RecordingMessageSink::showBox(kind, caption, text);
      said << "box|" + caption + "|" + text;
    }
    QStringList said;
  } user;
  const messages::ScopedMessageSink told(&user);
  setNetLockPause({});

  QElapsedTimer clock;
  clock.start();
  const bool stored = store().AGGIUNGIDOCUMENTO("0000000042", someValues()).stored;
  const qint64 took = clock.elapsed();
  station.send('g');
  EXPECT_EQ(station.wait(), 0);

  EXPECT_FALSE(stored);  // the station held on till told: given up at the wait's seconds
  EXPECT_GE(took, 4500);
  const QString waiting = "status|ATTENZIONE .......    File bloccato  .. attendere..";
  ASSERT_EQ(user.said.size(), 12) << user.said.join("\n").toStdString();
  EXPECT_EQ(user.said.mid(0, 10), QStringList(10, waiting));
  EXPECT_EQ(user.said[10], "status|ATTENZIONE .......    File bloccato da altro utente");
  EXPECT_TRUE(user.said[11].startsWith("box|Errore|RECORD NON BLOCCATO")) << user.said[11].toStdString();
  EXPECT_GT(user.paintingPauses, 0);
  EXPECT_EQ(user.quietPauses, 0);
  EXPECT_EQ(user.waitsBegun, 1);
  EXPECT_EQ(user.waitsEnded, 1);
  EXPECT_TRUE(readWithDbfread("Document.dbf").isEmpty());
}

TEST_F(DocumentStoreTest, ADocumentsFileMadeReadOnlyUnderTheStoreIsToldAndLeavesNoRecord) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(path("Document.dbf")), 0);
  const archive::StoreOutcome outcome = DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
                                            .AGGIUNGIDOCUMENTO("0000000042", someValues());
  EXPECT_FALSE(outcome.stored);
  QStringList told;
  for (const archive::Notice& notice : outcome.notices) told << notice.text;
  EXPECT_TRUE(told.join("\n").contains(path("Document.dbf"))) << told.join("\n").toStdString();
  documents.reset();
  for (const auto& row : readWithDbfread("Document.dbf")) EXPECT_TRUE(row["_deleted"].toBool());
  EXPECT_TRUE(pageRows().isEmpty());
  EXPECT_FALSE(pagesRows.ISEMPTY());  // the form keeps its pages
  EXPECT_TRUE(data::TableClass::make<data::DOCUMENTI>()->indexesInStep());
}

TEST_F(DocumentStoreTest, PageRowNotAppendedIsAskedAboutAndNamed) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  xbase::Table holder;
  ASSERT_TRUE(holder.open(path("Immagini.dbf"), {.shared = true, .readOnly = false}).ok());
  ASSERT_TRUE(holder.lockFile().ok());
  sink.answers = {false};
  ASSERT_TRUE(store().AGGIUNGIDOCUMENTO("0000000042", someValues()));
  (void)holder.unlockAll();
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].text, "Database in uso, Riprovo?");
  EXPECT_TRUE(boxes().last().contains("00000008.png")) << boxes().last().toStdString();
  EXPECT_EQ(readWithDbfread("Document.dbf").size(), 1);
}

// A stored document of three pages opened for a change.
class DocumentChangeTest : public DocumentStoreTest {
 protected:
  void SetUp() override {
    DocumentStoreTest::SetUp();
    for (int i = 0; i < 3; ++i)
      importPage(code, source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)));
    ASSERT_TRUE(store().AGGIUNGIDOCUMENTO(code, someValues()));
    reopen();
  }
  void reopen() {
    ASSERT_TRUE(documents->seek(xbase::Value(code)).valueOr(false));
    ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
    ASSERT_TRUE(pagesRows.zap().ok());
    ASSERT_TRUE(archive::loadPageRows(code, pagesRows));
  }
  QStringList storedPages() {
    QStringList pages;
    for (const auto& row : pageRows())
      pages << row["NUMPAGINA"].toString() + ":" + row["NOMEFILE"].toString() + ":" +
                   row["NOMEDOC"].toString();
    return pages;
  }
  QString document() { return readWithDbfread("Document.dbf").value(0)["FILENAME1"].toString(); }
  // The change saved from `list` as another station's form saves it, nothing asked.
  bool changeSaved(data::TEMPIMMAGINI& list) {
    return DocumentStore(*documents, list, archive::StoreSetup::ofProgram())
        .MODIFICADOCUMENTO(archive::readDocument(*documents))
        .ok();
  }
  void renamePage(std::uint32_t record, const char* name) {
    ASSERT_TRUE(pagesRows.goTo(record).ok());
    ASSERT_TRUE(pagesRows.fieldPut(u"NOMEDOC", name).ok());
    ASSERT_TRUE(pagesRows.commit().ok());
  }
  // A change of the form's pages that a save writes through its journal:
  // page 2 renamed, page 3 replaced by a new file, a fourth page added.
  // The pages listed after it.
  QStringList changePagesThroughTheJournal();

  const QString code = "0000000042";
};

// No page number twice among `shown` ("page:file:name" each).
void expectEachNumberOnce(const QStringList& shown) {
  QSet<QString> numbers;
  for (const QString& page : shown) {
    EXPECT_FALSE(numbers.contains(page.section(':', 0, 0))) << shown.join(", ").toStdString();
    numbers.insert(page.section(':', 0, 0));
  }
}

TEST_F(DocumentChangeTest, DeletingAndRenamingPagesChangesOnlyThoseRows) {
  ASSERT_TRUE(pagesRows.goTo(2).ok());
  ASSERT_TRUE(pagesRows.delete_().ok());
  ASSERT_TRUE(pagesRows.goBottom().ok());
  ASSERT_TRUE(pagesRows.fieldPut(u"NOMEDOC", "Allegato").ok());
  ASSERT_TRUE(pagesRows.commit().ok());
  ASSERT_TRUE(store().MODIFICADOCUMENTO(archive::readDocument(*documents)));
  EXPECT_EQ(storedPages(), QStringList({"1:00000008.png:", "3:00000010.png:Allegato"}));
  // The deleted page's file goes; the renamed page keeps its file.
  EXPECT_FALSE(QFile::exists(folder() + "imm/00000009.png"));
  EXPECT_TRUE(QFile::exists(folder() + "imm/00000010.png"));
  EXPECT_EQ(logTexts().last(), "0000000042 Salva modifica");
}

// The form's page list as "page:file:name", in its order.
QStringList listed(data::TEMPIMMAGINI& list) {
  QStringList pages;
  for (auto status = list.goTop(); status.ok() && !list.eof(); status = list.skip(1))
    pages << list.fieldText(u"NUMPAGINA").trimmed() + ":" + list.fieldText(u"NOMEFILE").trimmed() + ":" +
                 list.fieldText(u"NOMEDOC").trimmed();
  return pages;
}

// Every file under a folder with its bytes, and the folder put back so, each
// file written over where it stands (the tables open on them stay open).
QMap<QString, QByteArray> filesUnder(const QString& root) {
  QMap<QString, QByteArray> files;
  for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) files.insert(file.fileName(), file.readAll());
  }
  return files;
}
void putBack(const QString& root, const QMap<QString, QByteArray>& files) {
  for (const QString& now : filesUnder(root).keys())
    if (!files.contains(now)) QFile::remove(now);
  for (auto it = files.begin(); it != files.end(); ++it) {
    QFile file(it.key());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(it.value());
  }
}

int gStopAt = 0;
int gStepsSeen = 0;
void stopAtStep(const char*) {
  if (++gStepsSeen == gStopAt) ::raise(SIGKILL);
}

// One change of a 3-page document (page 2 renamed, page 3 replaced by a new
// file, a page added) saved by another process that dies at each write step
// in turn. Read as the form reads the pages (or once the program's start
// finished the save), the document shows its old
// pages or its new ones, each number once and every row's file there; a
// later rename of the replaced page is stored with its file.
QStringList DocumentChangeTest::changePagesThroughTheJournal() {
  renamePage(2, "Rinominata");
  EXPECT_TRUE(pagesRows.goTo(3).ok());
  pages::PageStore replacing(list, {folder() + "imm/", folder() + "tmp/", kPassword, code});
  EXPECT_TRUE(replacing.replaceWithFile(source("nuova.png", QByteArray(300, 'n'))).ok());
  importPage(code, source("quarta.png", QByteArray(300, 'q')));
  return listed(pagesRows);
}

TEST_F(DocumentChangeTest, APageSaveCutShortAtAnyWriteLeavesTheOldPagesOrTheNew) {
  const QStringList before = listed(pagesRows);
  const QStringList after = changePagesThroughTheJournal();
  ASSERT_EQ(after.size(), 4);
  const QMap<QString, QByteArray> start = filesUnder(folder());

  int oldSeen = 0, newSeen = 0, step = 1;
  for (;; ++step) {
    SCOPED_TRACE(step);
    testsupport::Child saver([&](testsupport::Child&) {
      gStopAt = step;
      xbase::setWriteCheckpoint(stopAtStep);
      return changeSaved(pagesRows) ? 0 : 1;
    });
    const int ended = saver.wait();
    // Every other step, the program's start finishes what the saver left
    // (from its listing of the data folder) before the form reads.
    if (step % 2 == 1) {
      (void)xbase::files::listedAnew(QDir::cleanPath(folder()));
      archive::finishPageSaves(folder() + "imm/");
      EXPECT_TRUE(QDir(folder()).entryList({"*.pgj"}).isEmpty());
    }
    data::TEMPIMMAGINI read;
    ASSERT_TRUE(archive::loadPageRows(code, read));
    const QStringList shown = listed(read);
    expectEachNumberOnce(shown);
    for (const QString& page : shown)
      EXPECT_TRUE(QFile::exists(folder() + "imm/" + page.section(':', 1, 1))) << page.toStdString();
    EXPECT_TRUE(shown == before || shown == after) << shown.join(", ").toStdString();
    (shown == before ? oldSeen : newSeen) += 1;

    // The replaced page (page 3, whichever its file) renamed and saved.
    testsupport::Child renamer([&](testsupport::Child&) {
      data::TEMPIMMAGINI again;
      if (!archive::loadPageRows(code, again) || !again.goTo(3).ok() ||
          !again.fieldPut(u"NOMEDOC", "Terza").ok() || !again.commit().ok())
        return 2;
      return changeSaved(again) ? 0 : 1;
    });
    EXPECT_EQ(renamer.wait(), 0);
    const QString third = shown.value(2).section(':', 1, 1);
    const QStringList stored = storedPages();
    EXPECT_TRUE(stored.contains("3:" + third + ":Terza")) << stored.join(", ").toStdString();
    EXPECT_TRUE(QFile::exists(folder() + "imm/" + third)) << third.toStdString();
    EXPECT_EQ(stored.size(), shown.size()) << stored.join(", ").toStdString();
    putBack(folder(), start);
    if (ended == 0 || step > 200) break;
  }
  EXPECT_GT(step, 10);
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 1);
}

// A page save (a page renamed, one replaced, one added: the journal's save)
// whose share tells ENOSPC or EIO at the sync or the close of each file it
// writes in turn (the documents' and the pages' tables, the journal): the
// save is not told done, the box names the file and the reason, the pages
// read after are the old ones or the new ones with every row's file there;
// saved again on a sound share, the new ones stand.
TEST_F(DocumentChangeTest, AFailureToldAtTheSyncOrTheCloseOfAPageSaveIsNeverCountedDone) {
  const QStringList before = listed(pagesRows);
  const QStringList after = changePagesThroughTheJournal();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  enum Ended { NotMet = 10, ToldDone, NotToldWell, Told };
  for (const auto& [call, error] : {std::pair{"file: synced", ENOSPC}, std::pair{"file: synced", EIO},
                                    std::pair{"file: closed", ENOSPC}, std::pair{"file: closed", EIO}}) {
    int told = 0;
    for (int at = 1; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << call << " " << std::strerror(error) << " at " << at);
      testsupport::Child saver([&](testsupport::Child&) {
        testsupport::gLateFailure = {call, error, at, folder(), 0, {}};
        xbase::setFileCallFailure(testsupport::failLate);
        const archive::StoreOutcome outcome =
            DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
                .MODIFICADOCUMENTO(archive::readDocument(*documents));
        xbase::setFileCallFailure(nullptr);
        if (testsupport::gLateFailure.failed.isEmpty()) return outcome.ok() ? int(NotMet) : int(NotToldWell);
        if (outcome.ok()) return int(ToldDone);
        QStringList texts;
        for (const archive::Notice& notice : outcome.notices) texts << notice.text;
        const QString said = texts.join(u'\n');
        const bool named =
            said.contains(QFileInfo(testsupport::gLateFailure.failed).fileName(), Qt::CaseInsensitive) &&
            said.contains(QString::fromLocal8Bit(std::strerror(error)));
        return int(named ? Told : NotToldWell);
      });
      const int ended = saver.wait();
      if (ended == NotMet) {
        putBack(folder(), start);
        break;
      }
      EXPECT_EQ(ended, int(Told));
      ++told;
      // What a reader sees, the journal finished first as the start does.
      (void)xbase::files::listedAnew(QDir::cleanPath(folder()));
      archive::finishPageSaves(folder() + "imm/");
      data::TEMPIMMAGINI read;
      ASSERT_TRUE(archive::loadPageRows(code, read));
      const QStringList shown = listed(read);
      EXPECT_TRUE(shown == before || shown == after) << shown.join(", ").toStdString();
      for (const QString& page : shown)
        EXPECT_TRUE(QFile::exists(folder() + "imm/" + page.section(':', 1, 1))) << page.toStdString();

      testsupport::Child again([&](testsupport::Child&) { return changeSaved(pagesRows) ? 0 : 1; });
      EXPECT_EQ(again.wait(), 0);
      data::TEMPIMMAGINI saved;
      ASSERT_TRUE(archive::loadPageRows(code, saved));
      EXPECT_EQ(listed(saved), after);
      for (const QString& page : listed(saved))
        EXPECT_TRUE(QFile::exists(folder() + "imm/" + page.section(':', 1, 1))) << page.toStdString();
      putBack(folder(), start);
      if (HasFailure()) return;
    }
    // Synced: the documents' data, memo and index files, the journal, the
    // pages' data and index files; closed: the pages' two (the form keeps
    // the documents' table open).
    EXPECT_GE(told, std::string_view(call) == "file: synced" ? 6 : 2) << call << " " << std::strerror(error);
  }
}

// The form's save of a new title while the share takes the word index's
// writes and tells a full disc or an I/O error only at its sync or at the
// close of its journal: the save is not done (the title stays), its notice
// names the word index's file and the reason, the word index is marked for
// its rebuild, and a search finds the document by its old title, not the
// new; saved again on a sound share, the new title's word finds it.
TEST_F(DocumentChangeTest, ATitleSavedWhileTheShareRefusesTheWordIndexLateIsNotDoneAndTheIndexIsMarked) {
  const QString words = folder() + "Document.IA";
  const auto found = [](const QString& word) {
    auto fresh = data::TableClass::make<data::DOCUMENTI>();
    return fresh->S_FIND(word).size();
  };
  int n = 0;
  for (const auto& [call, error] : testsupport::kLateCalls) {
    SCOPED_TRACE(testing::Message() << call << " " << std::strerror(error));
    const QString word = QStringLiteral("rinnovato%1").arg(QChar(u'a' + n++));
    ASSERT_TRUE(xbase::damage::unmark(words).ok());
    reopen();
    archive::DocumentValues changed = archive::readDocument(*documents);
    const QString title = changed.OGGETTO;
    changed.OGGETTO = QStringLiteral("Contratto ") + word;
    testsupport::gLateFailure = {call, error, 1, words, 0, {}};
    xbase::setFileCallFailure(testsupport::failLate);
    const archive::StoreOutcome outcome =
        DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram()).MODIFICADOCUMENTO(changed);
    xbase::setFileCallFailure(nullptr);
    ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
    EXPECT_FALSE(outcome.ok());
    QStringList texts;
    for (const archive::Notice& notice : outcome.notices) texts << notice.text;
    const QString said = texts.join(u'\n');
    EXPECT_TRUE(said.contains(QFileInfo(testsupport::gLateFailure.failed).fileName()) &&
                said.contains(QString::fromLocal8Bit(std::strerror(error))))
        << said.toStdString();
    EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["OGGETTO"].toString(), title);
    EXPECT_TRUE(QFile::exists(xbase::damage::markPath(words)));
    EXPECT_EQ(found(word), 0u);
    EXPECT_EQ(found(QStringLiteral("contratto")), 1u);

    reopen();
    ASSERT_TRUE(DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram()).MODIFICADOCUMENTO(changed).ok());
    EXPECT_EQ(found(word), 1u);
    if (HasFailure()) return;
  }
}

// A child that pauses at each write step in turn (a saver, or a finisher),
// holding what it holds, until the test lets it go on.
testsupport::Child* gPausing = nullptr;
void pauseAtStep(const char*) {
  if (++gStepsSeen != gStopAt) return;
  gPausing->send('s');
  (void)gPausing->receive();
}

// The same change saved by another station that pauses at each write step
// in turn, holding what it holds: the pages read meanwhile, as the form,
// the zoom and print read them, are the old ones or the new ones, each
// number once and every row's file there.
TEST_F(DocumentChangeTest, PagesReadWhileAnotherStationSavesThemAreTheOldOrTheNew) {
  const QStringList before = listed(pagesRows);
  ASSERT_TRUE(pagesRows.goTo(1).ok());
  ASSERT_TRUE(pagesRows.delete_().ok());
  renamePage(2, "Rinominata");
  importPage(code, source("quarta.png", QByteArray(300, 'q')));
  importPage(code, source("quinta.png", QByteArray(300, 'r')));
  const QStringList after = listed(pagesRows);
  ASSERT_EQ(after.size(), 4);
  const QMap<QString, QByteArray> start = filesUnder(folder());

  int oldSeen = 0, newSeen = 0, step = 1;
  for (;; ++step) {
    SCOPED_TRACE(step);
    testsupport::Child saver([&](testsupport::Child& self) {
      gStopAt = step;
      gPausing = &self;
      xbase::setWriteCheckpoint(pauseAtStep);
      const bool saved = changeSaved(pagesRows);
      self.send('e');
      return saved ? 0 : 1;
    });
    const char paused = saver.receive();
    // The reader is a station of its own: one that meets an index lock the
    // saver holds waits for it, and reads on as the saver goes on.
    const QString result = folder() + "tmp/read.txt";
    QFile::remove(result);
    testsupport::Child reader([&](testsupport::Child&) {
      data::TEMPIMMAGINI read;
      if (!archive::loadPageRows(code, read)) return 1;
      QStringList lines;
      for (const QString& page : listed(read))
        lines << page + (QFile::exists(folder() + "imm/" + page.section(':', 1, 1)) ? "" : ":missing");
      QFile out(result + ".new");
      if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n').toUtf8()) < 0) return 1;
      out.close();
      return QFile::rename(result + ".new", result) ? 0 : 1;
    });
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(result) && waited.elapsed() < 300) ::usleep(5000);
    const bool readWhilePaused = QFile::exists(result);
    if (paused == 's') {
      saver.send('g');
      (void)saver.receive();
    }
    EXPECT_EQ(reader.wait(), 0);
    ASSERT_EQ(saver.wait(), 0);
    QFile in(result);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QStringList shown = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    expectEachNumberOnce(shown);
    for (QString& page : shown) {
      // Files go once the save stands: only a read made while it was held
      // still finds the old ones.
      if (readWhilePaused) {
        EXPECT_FALSE(page.endsWith(":missing")) << page.toStdString();
      }
      if (page.endsWith(":missing")) page.chop(8);
    }
    EXPECT_TRUE(shown == before || shown == after) << shown.join(", ").toStdString();
    (shown == before ? oldSeen : newSeen) += 1;
    putBack(folder(), start);
    if (paused != 's' || step > 200) break;
  }
  EXPECT_GT(step, 10);
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 1);
}

// The change of the test above (page 1 deleted, page 2 renamed, two pages
// added) made in `pagesRows`; the pages before and after it.
struct PageChange {
  QStringList before, after;
};

void killAtStep(const char*) {
  if (++gStepsSeen == gStopAt) ::raise(SIGKILL);
}
void killAtJournal(const char* step) {
  if (std::strcmp(step, "page journal") == 0) ::raise(SIGKILL);
}

class PageJournalTest : public DocumentChangeTest {
 protected:
  PageChange change() {
    PageChange pages{listed(pagesRows), {}};
    EXPECT_TRUE(pagesRows.goTo(1).ok());
    EXPECT_TRUE(pagesRows.delete_().ok());
    renamePage(2, "Rinominata");
    importPage(code, source("quarta.png", QByteArray(300, 'q')));
    importPage(code, source("quinta.png", QByteArray(300, 'r')));
    pages.after = listed(pagesRows);
    return pages;
  }
  // The change saved by another station that dies where `hook` says.
  int savedDying(xbase::WriteCheckpoint hook, int step = 0) {
    testsupport::Child saver([&](testsupport::Child&) {
      gStopAt = step;
      xbase::setWriteCheckpoint(hook);
      return changeSaved(pagesRows) ? 0 : 1;
    });
    return saver.wait();
  }
  QStringList readAsTheFormReads(archive::PagesLoaded* loaded = nullptr) {
    data::TEMPIMMAGINI read;
    archive::PagesLoaded got = archive::loadPageRows(code, read);
    EXPECT_TRUE(got);
    if (loaded) *loaded = std::move(got);
    return listed(read);
  }
  void expectEveryFileThere(const QStringList& shown) {
    for (const QString& page : shown)
      EXPECT_TRUE(QFile::exists(folder() + "imm/" + page.section(':', 1, 1))) << page.toStdString();
  }
  QStringList journals() { return QDir(folder()).entryList({"*.pgj*"}, QDir::Files); }
  // The stored page rows are `pages`, in whatever record order.
  void expectStoredInAnyOrder(QStringList pages) {
    QStringList stored = storedPages();
    stored.sort();
    pages.sort();
    EXPECT_EQ(stored, pages);
  }
  QString journal() { return folder() + "Immagini." + code + ".pgj"; }
};

// The change saved by another station killed at each write step in turn;
// its journal then met while another station holds the page table, so its
// finisher's writes are refused: the pages read are the old ones or the
// new, every file there, the journal kept and the refusal told. Once the
// table is free the next read finishes the save: the rows are the new
// pages, the journal gone.
TEST_F(PageJournalTest, ASaveCutShortAndMetWhileTheTableIsHeldIsFinishedLaterNeverGivenUp) {
  const PageChange pages = change();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  setNetLockPause([] {});
  int step = 1, kept = 0;
  for (;; ++step) {
    SCOPED_TRACE(step);
    const int ended = savedDying(killAtStep, step);
    const bool journalStood = QFile::exists(journal());
    xbase::Table holder;
    ASSERT_TRUE(holder.open(path("Immagini.dbf"), {.shared = true, .readOnly = false}).ok());
    ASSERT_TRUE(holder.lockFile().ok());
    sink.boxes.clear();
    archive::PagesLoaded loaded;
    QStringList shown = readAsTheFormReads(&loaded);
    expectEachNumberOnce(shown);
    expectEveryFileThere(shown);
    EXPECT_TRUE(shown == pages.before || shown == pages.after) << shown.join(", ").toStdString();
    if (journalStood) {
      EXPECT_EQ(shown, pages.after);
      // Kept unless its finisher needed nothing the holder holds.
      if (QFile::exists(journal())) {
        ++kept;
        EXPECT_FALSE(loaded.notices.empty());
      }
    }
    ASSERT_TRUE(holder.unlockAll().ok());
    shown = readAsTheFormReads();
    EXPECT_EQ(shown, journalStood || ended == 0 ? pages.after : pages.before)
        << shown.join(", ").toStdString();
    expectEveryFileThere(shown);
    EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
    QStringList stored = storedPages();
    stored.sort();
    QStringList wanted = shown;
    wanted.sort();
    EXPECT_EQ(stored, wanted);
    putBack(folder(), start);
    if (ended == 0 || step > 200) break;
  }
  EXPECT_GT(step, 10);
  EXPECT_GT(kept, 5);
  setNetLockPause({});
}

// A save cut short whose journal the share then fails to give (an I/O error
// at each read of it): the form's read of the pages is told with the
// journal's file and the system's reason and reads none, so that its save
// leaves the rows as they stand, where it listed the table's rows as
// though no save were left and said nothing; a save of the pages is told
// the same, where it was told "RECORD NON BLOCCATO". The journal stays, and
// the first read once the share answers finishes it.
TEST_F(PageJournalTest, AJournalTheShareFailsToReadIsToldWithItsFileAndReason) {
  const PageChange pages = change();
  ASSERT_EQ(savedDying(killAtJournal), -1);
  ASSERT_TRUE(QFile::exists(journal()));
  const QStringList storedBefore = storedPages();
  testsupport::gFailingReads = {"." + code + ".pgj", 1};
  xbase::setFileCallFailure(testsupport::failReads);
  data::TEMPIMMAGINI read;
  const archive::PagesLoaded loaded = archive::loadPageRows(code, read);
  const archive::StoreOutcome saved =
      DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
          .MODIFICADOCUMENTO(archive::readDocument(*documents));
  xbase::setFileCallFailure(nullptr);
  ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  const QString reason = "impossibile leggere " + testsupport::gFailingReads.failed + ": " +
                         texts::systemReason(EIO);
  const auto toldOf = [](const std::vector<archive::Notice>& notices) {
    QStringList told;
    for (const archive::Notice& notice : notices) told << notice.text;
    return told.join('\n');
  };
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(listed(read).isEmpty()) << listed(read).join(", ").toStdString();
  EXPECT_TRUE(toldOf(loaded.notices).contains(reason)) << toldOf(loaded.notices).toStdString();
  EXPECT_TRUE(saved.stored);
  EXPECT_FALSE(saved.ok());
  EXPECT_TRUE(toldOf(saved.notices).contains(reason)) << toldOf(saved.notices).toStdString();
  EXPECT_FALSE(toldOf(saved.notices).contains("RECORD NON BLOCCATO")) << toldOf(saved.notices).toStdString();
  EXPECT_EQ(storedPages(), storedBefore);
  EXPECT_TRUE(QFile::exists(journal()));
  EXPECT_EQ(readAsTheFormReads(), pages.after);
  EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
}

// A journal damaged inside whose last line stands: applied not at all (no
// row written, no file erased), set aside under another name and told. A
// journal of the earlier form (no check on its END line) is applied when
// every line is exactly as written, else set aside too.
TEST_F(PageJournalTest, ADamagedJournalIsAppliedNotAtAllButSetAsideAndTold) {
  const PageChange pages = change();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  const auto zeros = [](QByteArray bytes) {
    const qsizetype at = bytes.indexOf("\nP\t") + 4;
    return bytes.replace(at, 3, QByteArray(3, '\0'));
  };
  const auto otherPage = [](QByteArray bytes) {
    const qsizetype at = bytes.indexOf("\nP\t") + 3;
    return bytes.replace(at, 1, "9");
  };
  const auto earlierForm = [](QByteArray bytes) { return bytes.left(bytes.lastIndexOf("END\t")) + "END\n"; };
  const struct {
    const char* name;
    std::function<QByteArray(QByteArray)> damage;
    bool applied;
  } cases[] = {
      {"zeros inside", zeros, false},
      {"a page line changed", otherPage, false},
      {"the earlier form, whole", earlierForm, true},
      {"the earlier form with zeros inside", [&](QByteArray b) { return zeros(earlierForm(b)); }, false},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.name);
    EXPECT_EQ(savedDying(killAtJournal), -1);
    QFile file(journal());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    ASSERT_TRUE(written.contains("\nEND\t"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(damaged.damage(written));
    file.close();
    const QStringList storedBefore = storedPages();
    archive::PagesLoaded loaded;
    const QStringList shown = readAsTheFormReads(&loaded);
    expectEveryFileThere(shown);
    if (damaged.applied) {
      EXPECT_EQ(shown, pages.after);
      EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
    } else {
      EXPECT_EQ(shown, pages.before);
      EXPECT_EQ(storedPages(), storedBefore);
      EXPECT_EQ(journals(), QStringList({"Immagini." + code + ".pgj.bad"}));
      ASSERT_EQ(loaded.notices.size(), 1u);
      EXPECT_TRUE(loaded.notices[0].text.contains("danneggiato")) << loaded.notices[0].text.toStdString();
      EXPECT_TRUE(loaded.notices[0].text.contains(".pgj.bad")) << loaded.notices[0].text.toStdString();
      for (const QString& page : pages.before + pages.after)
        EXPECT_TRUE(QFile::exists(folder() + "imm/" + page.section(':', 1, 1))) << page.toStdString();
    }
    putBack(folder(), start);
  }
}

// A save left unfinished is being finished by a reader on another station
// (paused at each of its writes in turn, holding the journal) while the
// form, under the document's lock, saves a rename of a page: the form
// waits for the finisher and reads the rows after it, so no page row is
// stored twice.
TEST_F(PageJournalTest, AFormSavingWhileAReaderFinishesTheJournalStoresNoRowTwice) {
  const PageChange pages = change();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(savedDying(killAtJournal), -1);
    testsupport::Child finisher([&](testsupport::Child& self) {
      gStopAt = step;
      gPausing = &self;
      xbase::setWriteCheckpoint(pauseAtStep);
      data::TEMPIMMAGINI read;
      const bool done = static_cast<bool>(archive::loadPageRows(code, read));
      self.send('e');
      return done ? 0 : 1;
    });
    const char paused = finisher.receive();
    // The form's list as it read it meanwhile: the journal's pages, page 2 renamed.
    data::TEMPIMMAGINI list;
    ASSERT_TRUE(archive::loadPageRows(code, list));
    ASSERT_EQ(listed(list), pages.after);
    ASSERT_TRUE(list.goTo(2).ok());
    ASSERT_TRUE(list.fieldPut(u"NOMEDOC", "Seconda").ok());
    ASSERT_TRUE(list.commit().ok());
    const QStringList wanted = listed(list);
    std::thread letGo([&] {
      ::usleep(100'000);
      if (paused == 's') finisher.send('g');
    });
    const bool saved = changeSaved(list);
    letGo.join();
    if (paused == 's') (void)finisher.receive();
    EXPECT_EQ(finisher.wait(), 0);
    EXPECT_TRUE(saved);
    const QStringList stored = storedPages();
    expectEachNumberOnce(stored);
    QStringList sorted = wanted;
    sorted.sort();
    QStringList storedSorted = stored;
    storedSorted.sort();
    EXPECT_EQ(storedSorted, sorted);
    EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
    putBack(folder(), start);
    if (paused != 's' || step > 200) break;
  }
  EXPECT_GT(step, 5);
}

// Lets a child that holds a lock go on (sends it 'g') once the test called
// now(), or after `ms` at the latest; sent() tells whether it was let go
// before now().
class LetGo {
 public:
  LetGo(testsupport::Child& child, int ms)
      : thread_([this, &child, ms] {
          for (int waited = 0; !done_ && waited < ms; waited += 20) ::usleep(20'000);
          sent_ = !done_;
          child.send('g');
        }) {}
  ~LetGo() { now(); }
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;
  void now() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool sent() const { return sent_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> sent_{false};
  std::thread thread_;  // after done_: started once it stands
};

bool gJournalSeen = false;
void pauseAtFirstIndexWrite(const char* step) {
  if (std::strcmp(step, "page journal") == 0) gJournalSeen = true;
  if (!gJournalSeen || std::strncmp(step, "index:", 6) != 0 || !gPausing) return;
  gPausing->send('s');
  (void)gPausing->receive();
  gPausing = nullptr;
}

// A reader outside the document's lock meets the page table's index held
// by another station's write that stalls. With none of the document's
// saves at work, the wait is told and painting, bounded by a retried
// lock's seconds, then asked about; No gives up, told, nothing read. With
// the saver of the document's pages stalled mid-write (its journal held),
// its journal gives the new pages at once.
TEST_F(PageJournalTest, AReaderMeetingAStalledWriterWaitsWithinItsBoundAndGivesUpWhenTold) {
  const PageChange pages = change();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  const auto ask = [](const QString& question) { return AFYNBOX(question); };
  QElapsedTimer took;
  {
    SCOPED_TRACE("another writer stalled");
    const QString index = xbase::files::resolve(folder() + "immagini", ".cdx");
    const auto station = testsupport::stationHolding(index, xbase::cdx::kIndexLockOffset, F_WRLCK, 30);
    ASSERT_EQ(station->receive(), 'h');
    LetGo letGo(*station, 25'000);
    sink.answers = {false};
    data::TEMPIMMAGINI rows;
    took.start();
    const archive::PagesLoaded loaded = archive::loadPageRows(code, rows, nullptr, nullptr, false, ask);
    const qint64 ms = took.elapsed();
    const bool stationLetGo = letGo.sent();
    letGo.now();
    EXPECT_FALSE(loaded);
    EXPECT_GE(ms, 4500);
    EXPECT_FALSE(stationLetGo) << "the wait lasted till the station let go, " << ms << " ms";
    ASSERT_EQ(sink.questions.size(), 1);
    EXPECT_EQ(sink.questions[0].text, "Database in uso, Riprovo?");
    EXPECT_GT(sink.waitsBegun, 0);
    EXPECT_EQ(sink.waitsBegun, sink.waitsEnded);
    EXPECT_GT(sink.paintingPauses, 10);
    ASSERT_EQ(loaded.notices.size(), 1u);
    EXPECT_TRUE(loaded.notices[0].text.startsWith("RECORD NON BLOCCATO"))
        << loaded.notices[0].text.toStdString();
    EXPECT_TRUE(rows.ISEMPTY());
  }
  {
    SCOPED_TRACE("the document's saver stalled");
    testsupport::Child saver([&](testsupport::Child& self) {
      ::alarm(30);
      gPausing = &self;
      xbase::setWriteCheckpoint(pauseAtFirstIndexWrite);
      const bool saved = changeSaved(pagesRows);
      return saved ? 0 : 1;
    });
    ASSERT_EQ(saver.receive(), 's');
    LetGo letGo(saver, 25'000);
    sink.questions.clear();
    data::TEMPIMMAGINI read;
    EXPECT_TRUE(archive::loadPageRows(code, read, nullptr, nullptr, false, ask));
    EXPECT_FALSE(letGo.sent()) << "the read waited for the stalled saver";
    letGo.now();
    EXPECT_EQ(listed(read), pages.after);
    EXPECT_TRUE(sink.questions.isEmpty());
    EXPECT_EQ(saver.wait(), 0);
  }
  putBack(folder(), start);
}

// A journal in the making ("<journal>.new") that a saver killed while
// writing it left goes at the next start; one another station is writing
// now (its first byte held) stays.
TEST_F(PageJournalTest, TheStartTakesAwayAJournalLeftInTheMakingNotOneBeingWritten) {
  const QString left = journal() + ".new";
  const QString writing = folder() + "Immagini.0000000099.pgj.new";
  ASSERT_TRUE(testsupport::writeFile(left, "OXPJ1\nC\t" + code.toUtf8() + "\nP\t1\t"));
  ASSERT_TRUE(testsupport::writeFile(writing, "OXPJ1\n"));
  const auto station = testsupport::stationHolding(writing, 0, F_WRLCK, 30);
  ASSERT_EQ(station->receive(), 'h');
  (void)xbase::files::listedAnew(QDir::cleanPath(folder()));
  EXPECT_TRUE(archive::finishPageSaves(folder() + "imm/").empty());
  EXPECT_EQ(journals(), QStringList{"Immagini.0000000099.pgj.new"});
  station->send('g');
  EXPECT_EQ(station->wait(), 0);
}

testsupport::Child* gMaking = nullptr;
void pauseAtJournalMade(const char*) {
  if (!gMaking) return;
  gMaking->send('m');
  (void)gMaking->receive();
  gMaking = nullptr;  // once: a journal made anew goes on
}

// Another station's start sweeps the journals left in the making at the
// worst moment of a save: once the saver has made its journal in the
// making and before it holds it, or with the start holding it as the
// saver reaches for it. The save stands all the same, whole, and leaves
// no journal; the start never erases a journal its saver holds.
TEST_F(PageJournalTest, AStartSweepingAsASaverMakesItsJournalNeverFailsTheSave) {
  const PageChange pages = change();
  const QMap<QString, QByteArray> start = filesUnder(folder());
  const QString making = journal() + ".new";
  for (const bool startHoldsIt : {false, true}) {
    SCOPED_TRACE(startHoldsIt ? "the start holding it" : "the start before the saver holds it");
    testsupport::Child saver([&](testsupport::Child& self) {
      ::alarm(30);
      gMaking = &self;
      archive::setJournalMadeCheckpoint(pauseAtJournalMade);
      return changeSaved(pagesRows) ? 0 : 1;
    });
    ASSERT_EQ(saver.receive(), 'm');
    ASSERT_TRUE(QFile::exists(making));
    if (!startHoldsIt) {
      (void)xbase::files::listedAnew(QDir::cleanPath(folder()));
      EXPECT_TRUE(archive::finishPageSaves(folder() + "imm/").empty());
      saver.send('g');
    } else {
      // The start's look at it, stopped between its lock and its erasing.
      auto opened = xbase::FileHandle::open(making, xbase::FileHandle::Access::ReadWrite);
      ASSERT_TRUE(opened.ok());
      xbase::FileHandle held = std::move(opened).value();
      ASSERT_TRUE(xbase::locks::tryLock(held.fd(), 0, 1, xbase::locks::Mode::Exclusive).ok());
      saver.send('g');
      ::usleep(200'000);  // the saver reaches for the byte held
      EXPECT_TRUE(QFile::remove(making));
      (void)held.close();  // only locked: nothing written through it
    }
    EXPECT_EQ(saver.wait(), 0);
    EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
    expectStoredInAnyOrder(pages.after);
    expectEveryFileThere(readAsTheFormReads());
    putBack(folder(), start);
  }
}

// Files a user of the office adds to the archive take the archive's access
// (its documents' table's: the office's group, 0660, and its owner where
// root adds them), whatever the user's umask: a page imported, an attached
// file's copy and the journal of a save cut short. Another user of the
// office then reads the page and the copy and finishes the save.
TEST_F(PageJournalTest, FilesAUserAddsTakeTheArchivesAccessAndAnotherUserFinishesTheSave) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "needs root for the office's users";
  const QMap<QString, QByteArray> start = filesUnder(folder());
  const QStringList pagesBefore = QDir(folder() + "imm/").entryList(QDir::Files);
  for (const testsupport::OfficeMaker& c : testsupport::kOfficeMakers) {
    SCOPED_TRACE(c.who);
    ASSERT_TRUE(testsupport::shareWithOffice(folder(), c.archiveOwner));
    const QString attached = source("allegato.doc", "allegato firmato");
    ASSERT_TRUE(testsupport::shareWithOffice(folder() + "src/", c.archiveOwner));
    const int saved = testsupport::runAsOfficeUser(c.user, [&] {
      pages::PageStore store(list, {folder() + "imm/", folder() + "tmp/", kPassword, code});
      if (!store.storeFile(source("nuova.png", QByteArray(300, 'n'))).ok()) return 2;
      DocumentValues values = archive::readDocument(*documents);
      values.attachedPath = attached;
      values.FILENAME = "allegato.doc";
      values.keepCopy = true;
      xbase::setWriteCheckpoint(killAtJournal);
      return DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
                     .MODIFICADOCUMENTO(values)
                     .ok()
                 ? 0
                 : 1;
    });
    EXPECT_EQ(saved, -1);  // killed at its journal
    QStringList added = QDir(folder() + "imm/").entryList(QDir::Files);
    for (const QString& page : pagesBefore) added.removeOne(page);
    ASSERT_EQ(added.size(), 1) << added.join(", ").toStdString();
    const QString page = folder() + "imm/" + added[0];
    const QString copy = folder() + "file/allegato.doc";
    for (const QString& file : {page, copy, journal()})
      EXPECT_EQ(testsupport::ownerGroupMode(file), c.added()) << file.toStdString();

    const int finished = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
      QFile pageFile(page), copyFile(copy);
      if (!pageFile.open(QIODevice::ReadOnly) || !copyFile.open(QIODevice::ReadOnly)) return 2;
      data::TEMPIMMAGINI read;
      if (!archive::loadPageRows(code, read)) return 3;
      return QFile::exists(journal()) ? 4 : 0;
    });
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(storedPages().join(",").contains(added[0])) << storedPages().join(", ").toStdString();
    EXPECT_EQ(pagestest::peerDecrypt(page, kPassword), QByteArray(300, 'n'));
    putBack(folder(), start);
  }
}

// A share that refuses every change of access, whatever it answers: a page
// added and a file attached are stored and the change saved all the same,
// the page and the copy as the share made them, and no journal is left.
TEST_F(PageJournalTest, AShareRefusingEveryChangeOfAccessSavesThePagesAllTheSame) {
  ASSERT_TRUE(testsupport::giveFilesTheOfficesAccess(folder()));
  const QStringList archiveFiles = QDir(folder()).entryList(QDir::Files);
  for (const testsupport::AccessRefusal& refusal : testsupport::kAccessRefusals) {
    SCOPED_TRACE(refusal.name);
    const QStringList pagesBefore = QDir(folder() + "imm/").entryList(QDir::Files);
    const QStringList copiesBefore = QDir(folder() + "file/").entryList(QDir::Files);
    testsupport::AccessRefusingShare share(refusal.error);
    pages::PageStore pageStore(list, {folder() + "imm/", folder() + "tmp/", kPassword, code});
    ASSERT_TRUE(pageStore.storeFile(source("nuova.png", QByteArray(300, 'n'))).ok());
    DocumentValues values = archive::readDocument(*documents);
    values.attachedPath = source(QStringLiteral("allegato_%1.doc").arg(refusal.name), "allegato firmato");
    values.FILENAME = QFileInfo(values.attachedPath).fileName();
    values.keepCopy = true;
    ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
    EXPECT_GT(share.refused(), 0);
    QStringList pages = QDir(folder() + "imm/").entryList(QDir::Files);
    for (const QString& page : pagesBefore) pages.removeOne(page);
    ASSERT_EQ(pages.size(), 1) << pages.join(", ").toStdString();
    EXPECT_TRUE(storedPages().join(",").contains(pages[0])) << storedPages().join(", ").toStdString();
    EXPECT_EQ(pagestest::peerDecrypt(folder() + "imm/" + pages[0], kPassword), QByteArray(300, 'n'));
    QStringList copies = QDir(folder() + "file/").entryList(QDir::Files);
    for (const QString& copy : copiesBefore) copies.removeOne(copy);
    EXPECT_EQ(copies, QStringList{values.FILENAME});
    for (const QString& made : {folder() + "imm/" + pages[0], folder() + "file/" + values.FILENAME})
      EXPECT_TRUE(testsupport::ownerGroupMode(made).endsWith(":644")) << made.toStdString();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), archiveFiles);
    reopen();
  }
}

// The program's start meets a save left unfinished while another station's
// write stalls holding the page table's index: the start goes on after a
// retried lock's seconds, the journal kept and told; the next start, the
// index free, finishes it.
TEST_F(PageJournalTest, TheStartMeetingAStalledWriterKeepsTheJournalAndGoesOn) {
  const PageChange pages = change();
  EXPECT_EQ(savedDying(killAtJournal), -1);
  const QString index = xbase::files::resolve(folder() + "immagini", ".cdx");
  const auto station = testsupport::stationHolding(index, xbase::cdx::kIndexLockOffset, F_WRLCK, 30);
  ASSERT_EQ(station->receive(), 'h');
  LetGo letGo(*station, 25'000);
  (void)xbase::files::listedAnew(QDir::cleanPath(folder()));
  const std::vector<archive::Notice> told = archive::finishPageSaves(folder() + "imm/");
  EXPECT_FALSE(letGo.sent()) << "the start waited till the station let go";
  letGo.now();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].text.contains("non completato")) << told[0].text.toStdString();
  EXPECT_TRUE(QFile::exists(journal()));
  EXPECT_EQ(station->wait(), 0);
  EXPECT_TRUE(archive::finishPageSaves(folder() + "imm/").empty());
  EXPECT_TRUE(journals().isEmpty()) << journals().join(", ").toStdString();
  expectStoredInAnyOrder(pages.after);
}

// Another station holds the pages' table while a change is saved and the
// user does not try again: the document keeps the rows it had, the form's
// list keeps its pages and names them; once the table is free, the same
// list is saved whole.
TEST_F(DocumentChangeTest, ARefusedPageSaveKeepsTheListAndASaveAgainStoresIt) {
  const QStringList before = storedPages();
  ASSERT_TRUE(pagesRows.goTo(2).ok());
  ASSERT_TRUE(pagesRows.fieldPut(u"NOMEDOC", "Retro").ok());
  ASSERT_TRUE(pagesRows.commit().ok());
  importPage(code, source("quarta.png", QByteArray(300, 'q')));
  const QStringList wanted = listed(pagesRows);
  setNetLockPause([] {});
  xbase::Table holder;
  ASSERT_TRUE(holder.open(path("Immagini.dbf"), {.shared = true, .readOnly = false}).ok());
  ASSERT_TRUE(holder.lockFile().ok());
  sink.answers = {false};
  const archive::StoreOutcome refused = store().MODIFICADOCUMENTO(archive::readDocument(*documents));
  EXPECT_TRUE(refused.stored);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.pagesNotStored, QStringList({"00000009.png", "00000011.png"}));
  EXPECT_TRUE(refused.pagesKept);
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].text, "Database in uso, Riprovo?");
  EXPECT_TRUE(boxes().join("\n").contains("00000011.png")) << boxes().join("\n").toStdString();
  EXPECT_EQ(storedPages(), before);
  EXPECT_EQ(listed(pagesRows), wanted);
  EXPECT_TRUE(QFile::exists(folder() + "imm/00000011.png"));

  ASSERT_TRUE(holder.unlockAll().ok());
  setNetLockPause({});
  EXPECT_TRUE(store().MODIFICADOCUMENTO(archive::readDocument(*documents)).ok());
  QStringList stored = storedPages();
  stored.sort();
  EXPECT_EQ(stored, wanted);
  EXPECT_TRUE(pagesRows.ISEMPTY());
}

// A change whose note needs new memo blocks while another station holds the
// memo file's allocation: refused after the memo wait, the box names the
// memo file, not the documents table, and says in Italian that another
// station holds it.
TEST_F(DocumentChangeTest, ANoteRefusedBecauseAnotherStationHoldsTheMemoFileNamesIt) {
  const QString memo = xbase::files::resolve(folder() + "Document", ".fpt");
  ASSERT_FALSE(memo.isEmpty());
  testsupport::Child station([&](testsupport::Child& self) {
    const int fd = ::open(QFile::encodeName(memo).constData(), O_RDWR);
    const bool held =
        fd >= 0 &&
        xbase::locks::tryLock(fd, xbase::locks::kMemoAllocationOffset, 1, xbase::locks::Mode::Exclusive).ok();
    self.send(held ? 'y' : 'n');
    (void)self.receive();
    return 0;
  });
  ASSERT_EQ(station.receive(), 'y');
  DocumentValues values = archive::readDocument(*documents);
  values.MYNOTA = QString("Consegna in tre lotti, ").repeated(20);
  sink.boxes.clear();
  const archive::StoreOutcome outcome = store().MODIFICADOCUMENTO(values);
  station.send('x');
  EXPECT_FALSE(outcome.stored);
  ASSERT_EQ(sink.boxes.size(), 1);
  const QString told = sink.boxes[0].text;
  EXPECT_TRUE(told.contains(memo)) << told.toStdString();
  EXPECT_TRUE(told.contains("in uso da un'altra postazione")) << told.toStdString();
  EXPECT_FALSE(told.contains(".dbf", Qt::CaseInsensitive)) << told.toStdString();
  EXPECT_FALSE(told.contains("locked")) << told.toStdString();
  EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["MYNOTA"].toString(), someValues().MYNOTA);
}

// A refused access-log row stops neither the new document nor its change:
// both are stored, and the log's refusal, naming it, is told first.
TEST_F(DocumentChangeTest, ARefusedLogRowIsToldFirstAndTheDocumentIsStored) {
  const QString log = xbase::files::resolve(folder() + "LOGFILE", ".dbf");
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(log), 0);
  auto refusedFirst = [&](const archive::StoreOutcome& outcome) {
    EXPECT_TRUE(outcome.ok());
    ASSERT_FALSE(outcome.notices.empty());
    EXPECT_EQ(outcome.notices[0].caption, "Errore");
    EXPECT_TRUE(outcome.notices[0].text.startsWith("Errore di scrittura: " + log + "\n"))
        << outcome.notices[0].text.toStdString();
  };
  DocumentValues changed = archive::readDocument(*documents);
  changed.OGGETTO = "Contratto rinnovato";
  refusedFirst(
      DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram()).MODIFICADOCUMENTO(changed));
  refusedFirst(DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
                   .AGGIUNGIDOCUMENTO("0000000043", someValues()));
  QStringList titles;
  for (const auto& row : readWithDbfread("Document.dbf")) titles << row["OGGETTO"].toString();
  EXPECT_EQ(titles, QStringList({"Contratto rinnovato", someValues().OGGETTO}));
  EXPECT_EQ(logTexts(), QStringList{"0000000042 Salva inserimento"});
}

// A change that leaves the record where the listings have it (its key in
// the controlling order and the filter's answer unchanged) is told as its
// own row's change; one that moves it, as a new listing.
TEST_F(DocumentChangeTest, AChangeThatKeepsTheRecordInPlaceIsToldAsItsOwnRowsChange) {
  struct Told : xbase::ServerClient {
    std::vector<xbase::Notification> kinds;
    bool notify(xbase::DataServer&, xbase::Notification kind, const QString&) override {
      kinds.push_back(kind);
      return true;
    }
  } told;
  ASSERT_TRUE(documents->setOrder(u"MyDATA").ok());
  documents->registerClient(&told);
  const auto lastTold = [&](const DocumentValues& values) {
    told.kinds.clear();
    EXPECT_TRUE(store().MODIFICADOCUMENTO(values));
    return told.kinds.empty() ? xbase::Notification::Close : told.kinds.back();
  };
  DocumentValues values = archive::readDocument(*documents);
  values.OGGETTO = "Contratto rivisto";
  EXPECT_EQ(lastTold(values), xbase::Notification::FieldChange);
  values.DATADOC = xbase::Date::fromYmd(2001, 2, 3);
  EXPECT_EQ(lastTold(values), xbase::Notification::FileChange);
  documents->unregisterClient(&told);
}

TEST_F(DocumentChangeTest, CopiesCountUpAndAReplacedFileWithoutCopyEmptiesTheName) {
  DocumentValues values = archive::readDocument(*documents);
  values.attachedPath = source("x.doc", "first");
  values.FILENAME = "x.doc";
  values.keepCopy = true;
  for (const char* expected : {"x.doc", "x_1.doc", "x_2.doc"}) {
    ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
    EXPECT_EQ(document(), expected);
    reopen();
  }
  EXPECT_EQ(QDir(folder() + "file").entryList(QDir::Files).size(), 3);

  // Same file, box unticked: the copy's name stays.
  values.keepCopy = false;
  ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
  EXPECT_EQ(document(), "x_2.doc");
  reopen();
  // Another file, box unticked: no copy of it.
  values.attachedPath = source("y.xls", "other");
  ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
  EXPECT_EQ(document(), "");
  EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["PATHDBF"].toString(), values.attachedPath);
}

TEST_F(DocumentChangeTest, MissingAttachedFileKeepsPathAndCopy) {
  DocumentValues values = archive::readDocument(*documents);
  values.attachedPath = source("x.doc", "first");
  values.keepCopy = true;
  ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
  reopen();
  ASSERT_TRUE(QFile::remove(values.attachedPath));
  values.OGGETTO = "Titolo nuovo";
  ASSERT_TRUE(store().MODIFICADOCUMENTO(values));
  const auto record = readWithDbfread("Document.dbf").value(0);
  EXPECT_EQ(record["OGGETTO"].toString(), "Titolo nuovo");
  EXPECT_EQ(record["FILENAME1"].toString(), "x.doc");
  EXPECT_TRUE(boxes().last().startsWith("Attenzione|Documento: " + values.attachedPath + "\r\nnon presente"))
      << boxes().last().toStdString();
}

TEST_F(DocumentStoreTest, CopyThatCannotBeWrittenLeavesTheNameEmpty) {
  programState().setCFILEDIRECTORY(folder() + "missing/");
  DocumentValues values = someValues();
  values.attachedPath = source("x.doc", "data");
  values.keepCopy = true;
  // The store itself shows nothing: the cipher's failure and the copy's
  // come back as notices, the first in the cipher's own plain box.
  const archive::StoreOutcome stored = store().store.AGGIUNGIDOCUMENTO("0000000042", values);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["FILENAME1"].toString(), "");
  ASSERT_EQ(stored.notices.size(), 2u);
  archive::tell(stored.notices);
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[0].kind, messages::BoxKind::Plain);
  EXPECT_EQ(boxes()[0], "Error|Error opening destination ciphertext file\n" + folder() + "missing/x.doc");
  EXPECT_TRUE(boxes()[1].startsWith("Attenzione|File copy error!\n" + folder() + "missing/"))
      << boxes().join("\n").toStdString();
}

TEST_F(DocumentStoreTest, CategoryListsFollowTheLevelAbove) {
  const QString blank10(10, ' ');
  EXPECT_EQ(data::FILLCOMBOTIPODOC(),
            (data::ListChoices{{blank10, QString("")}, {"Contratti", "AAA"}, {"Bilanci", "BBB"}}));
  EXPECT_EQ(data::FILLCOMBOTIPODOC1(true, "AAA"), (data::ListChoices{{blank10, QString("   ")}}));
  EXPECT_EQ(data::FILLCOMBOTIPODOC1(false, "AAA"),
            (data::ListChoices{{blank10, QString("   ")}, {"Clienti", "CLI"}, {"Fornitori", "FOR"}}));
  EXPECT_EQ(data::FILLCOMBOTIPODOC2(false, "AAAFOR"),
            (data::ListChoices{{blank10, QString("   ")}, {"Esteri", "EST"}}));
  EXPECT_EQ(data::FILLCOMBOTIPODOC2(false, "AAACLI"), (data::ListChoices{{blank10, QString("   ")}}));

  // The levels read once give the same lists, whether each table is opened
  // for the read or read through a work area someone keeps open, which is
  // left in its order, scope and record.
  xbase::WorkAreas areas;
  const char* files[] = {"GRUPP", "grupp1", "grupp2"};
  for (const char* file : files) ASSERT_TRUE(areas.use(QString::fromLatin1(file)).ok()) << file;
  xbase::DataServer* level2 = areas.table(u"grupp1");
  ASSERT_TRUE(level2->setOrder(1).ok());
  level2->setScopeTop(xbase::Value("BBB"));
  ASSERT_TRUE(level2->goTop().ok());
  ASSERT_EQ(level2->recNo(), 3u);
  const auto keptArea = [&](int level) { return areas.image(QString::fromLatin1(files[level - 1])); };
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "through the kept areas" : "each table opened");
    const data::CategoryLists lists = kept ? data::CategoryLists(keptArea) : data::CategoryLists();
    EXPECT_EQ(lists.level1(), data::FILLCOMBOTIPODOC());
    for (const char* level1 : {"AAA", "BBB", "ZZZ"})
      EXPECT_EQ(lists.level2(level1), data::FILLCOMBOTIPODOC1(false, level1)) << level1;
    for (const char* levels12 : {"AAAFOR", "AAACLI", "AAA"})
      EXPECT_EQ(lists.level3(levels12), data::FILLCOMBOTIPODOC2(false, levels12)) << levels12;
    EXPECT_EQ(lists.names(1), QStringList({"Contratti", "Bilanci"}));
    EXPECT_EQ(lists.names(2), QStringList({"Clienti", "Fornitori", "Fornitori B"}));
    EXPECT_EQ(lists.names(3), QStringList({"Esteri"}));
    EXPECT_EQ(level2->orderNumber(), 1);
    EXPECT_EQ(level2->scopeTop(), std::optional(xbase::Value("BBB")));
    EXPECT_EQ(level2->scopeBottom(), std::nullopt);
    EXPECT_EQ(level2->recNo(), 3u);
  }
}

}  // namespace

namespace {

// A store run in a child process whose files may not grow past `limit`
// bytes (writes past it fail as on a full disk): its outcome and notices.
struct LimitedStore {
  bool stored = false, complete = false;
  QString notices;
};

}  // namespace

TEST_F(DocumentStoreTest, AWriteThatFailsAnywhereIsToldWithItsFileAndLeavesNoHalfDocument) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  const QStringList files = QDir(folder()).entryList(QDir::Files);
  std::map<QString, QByteArray> before;
  for (const QString& file : files) before[file] = testsupport::readFile(path(file));
  const DocumentValues values = someValues();
  // Limits at and just past the end of every file the store makes grow, and
  // within the first pages of the word index's journal (its note before the
  // record, its entry after).
  std::vector<qint64> limits{4096, 12288, QFileInfo(path("Document.IA")).size()};
  for (const char* file : {"Document.dbf", "Document.fpt", "Document.cdx", "Immagini.dbf", "Immagini.cdx"})
    for (const qint64 past : {0, 1, 40, 600}) limits.push_back(QFileInfo(path(file)).size() + past);
  int failed = 0;
  for (const qint64 limit : limits) {
    SCOPED_TRACE(limit);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      ::setrlimit(RLIMIT_FSIZE, &size);
      const archive::StoreOutcome outcome =
          DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram())
              .AGGIUNGIDOCUMENTO("0000000042", values);
      QStringList told;
      for (const archive::Notice& notice : outcome.notices) told << notice.text;
      if (!outcome.pagesNotice().empty()) told << outcome.pagesNotice().text;
      const QByteArray report = QByteArray(outcome.stored ? "1" : "0") + (outcome.complete ? "1" : "0") +
                                told.join(QStringLiteral("\n")).toUtf8();
      (void)::write(pipeEnds[1], report.constData(), report.size());
      _exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeEnds[0]);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ASSERT_GE(report.size(), 2);
    const LimitedStore run{report[0] == '1', report[1] == '1', QString::fromUtf8(report.mid(2))};

    // Every table still reads; the document stands whole or not at all.
    QList<QJsonObject> live;
    for (const auto& row : readWithDbfread("Document.dbf"))
      if (!row["_deleted"].toBool()) live << row;
    const QList<QJsonObject> pageRowsNow = pageRows();
    if (run.stored) {
      ASSERT_EQ(live.size(), 1) << run.notices.toStdString();
      EXPECT_EQ(live[0]["OGGETTO"].toString(), values.OGGETTO);
      EXPECT_EQ(live[0]["MYNOTA"].toString(), values.MYNOTA);
      EXPECT_EQ(live[0]["WEBURL"].toString(), values.WEBURL);
    } else {
      EXPECT_TRUE(live.isEmpty()) << live.value(0)["CODICE"].toString().toStdString();
    }
    if (run.stored) {
      // Found by its words, now or after the next opener's repair.
      auto fresh = data::TableClass::make<data::DOCUMENTI>();
      EXPECT_TRUE(fresh->fullTextInStep());
      EXPECT_EQ(fresh->S_FIND(QStringLiteral("fornitura carta")).size(), 1u);
    }
    if (run.stored && run.complete) {
      EXPECT_EQ(pageRowsNow.size(), 1);
      EXPECT_TRUE(run.notices.isEmpty()) << run.notices.toStdString();
      auto fresh = data::TableClass::make<data::DOCUMENTI>();
      EXPECT_TRUE(fresh->indexesInStep());
    } else {
      // Nothing claimed: the user is told, naming the file, with the
      // system's reason (the limit's, as a full disc's), the word index's
      // as a table's; no lock was held.
      ++failed;
      EXPECT_TRUE(run.notices.contains(folder())) << run.stored << run.complete << run.notices.toStdString();
      EXPECT_TRUE(run.notices.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << run.notices.toStdString();
      EXPECT_FALSE(run.notices.contains(QStringLiteral("Error No."))) << run.notices.toStdString();
      EXPECT_FALSE(run.notices.contains(QStringLiteral("RECORD NON BLOCCATO"))) << run.notices.toStdString();
    }
    for (const auto& [file, bytes] : before) ASSERT_TRUE(testsupport::writeFile(path(file), bytes));
  }
  EXPECT_GT(failed, 0);  // the limits did reach the store's writes
}

// The documents' table refusing the new document's write (its descriptors
// made read-only under the store: the write fails as on a failing disc) is
// told with the system's reason, never as another station's lock.
TEST_F(DocumentStoreTest, ATableFileRefusingTheWriteIsToldWithItsReasonNotAsALock) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  const DocumentValues values = someValues();
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(path("Document.dbf")), 0);
  const archive::StoreOutcome outcome =
      DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram()).AGGIUNGIDOCUMENTO("0000000042", values);
  QStringList told;
  for (const archive::Notice& notice : outcome.notices) told << notice.text;
  EXPECT_FALSE(outcome.stored);
  EXPECT_TRUE(told.join('\n').contains(QString::fromLocal8Bit(std::strerror(EBADF)))) << told.join('\n').toStdString();
  EXPECT_FALSE(told.join('\n').contains(QStringLiteral("RECORD NON BLOCCATO"))) << told.join('\n').toStdString();
}

// The documents' index refusing its lock for another cause than another
// station's hold (its descriptors made read-only under the store: the
// system answers the write's lock with EBADF, as a share without locks
// answers ENOLCK) is told once, with the index's file and the system's
// reason, never as "in uso" nor waited for as a busy index.
TEST_F(DocumentStoreTest, AnIndexLockTheSystemRefusesIsToldWithItsFileAndReasonNotAsBusy) {
  importPage("0000000042", source("p.png", QByteArray(300, 'p')));
  const DocumentValues values = someValues();
  const QString index = xbase::files::resolve(folder() + "document", ".cdx");
  ASSERT_TRUE(QFile::exists(index));
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(index), 0);
  const archive::StoreOutcome outcome =
      DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram()).AGGIUNGIDOCUMENTO("0000000042", values);
  QStringList told;
  for (const archive::Notice& notice : outcome.notices) told << notice.text;
  const QString all = told.join('\n');
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(all.count("impossibile bloccare " + index + ": " + texts::systemReason(EBADF)), 1) << all.toStdString();
  for (const char* busy : {"in uso", "RECORD NON BLOCCATO", "bloccato", "index lock"})
    EXPECT_FALSE(all.contains(QLatin1String(busy))) << busy << ": " << all.toStdString();
  EXPECT_FALSE(sink.statusTexts.join('\n').contains("attendere")) << sink.statusTexts.join('\n').toStdString();
  EXPECT_TRUE(sink.questions.isEmpty());
}

// A save whose note in the word index the share refuses (a full disc or
// an I/O error at the first write of Document.IA or its journal, or at the
// making of the journal), a new document's and a change's, is told as
// every refused write is: which document, the index by its file, the file
// step that failed and the system's reason, never the full-text engine's
// English words; nothing of it is written.
TEST_F(DocumentChangeTest, ASaveTheWordIndexCannotWriteIsToldWithItsFileAndReason) {
  const QString index = documents->indexFilePath();
  const QByteArray before = testsupport::readFile(path("Document.dbf"));
  struct Refusal {
    const char* call;
    const char* told;
  };
  for (const Refusal refusal :
       {Refusal{"file: a write", "impossibile scrivere"}, Refusal{"file: made", "impossibile creare"},
        Refusal{"file: erased", "impossibile cancellare"}}) {
    for (const bool change : {false, true}) {
      for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(testing::Message() << refusal.call << (change ? ", change, " : ", new, ")
                                        << std::strerror(error));
        const QString saved = change ? code : QStringLiteral("0000000043");
        DocumentValues values = change ? archive::readDocument(*documents) : someValues();
        values.OGGETTO = QStringLiteral("Titolo che non arriva");
        testsupport::gLateFailure = {refusal.call, error, 1, index, 0, {}};
        xbase::setFileCallFailure(testsupport::failLate);
        DocumentStore store(*documents, pagesRows, archive::StoreSetup::ofProgram());
        const archive::StoreOutcome outcome =
            change ? store.MODIFICADOCUMENTO(values) : store.AGGIUNGIDOCUMENTO(saved, values);
        xbase::setFileCallFailure(nullptr);
        EXPECT_FALSE(outcome.stored);
        ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
        ASSERT_EQ(outcome.notices.size(), 1u);
        EXPECT_EQ(outcome.notices[0].caption, "Errore");
        EXPECT_EQ(outcome.notices[0].text,
                  QStringLiteral("Documento %1 non salvato.\nErrore di scrittura: %2\n%3 %4: %5")
                      .arg(saved, index, QLatin1String(refusal.told), testsupport::gLateFailure.failed,
                           texts::systemReason(error)));
        EXPECT_EQ(testsupport::readFile(path("Document.dbf")), before);
        // A journal whose erasing was refused is rolled back by the next opener.
        (void)data::SEARCHSERVER::wordIndexSettled(QFileInfo(index).path() + u'/', path("Document.dbf"));
        if (!change) reopen();
      }
    }
  }
}

// A change of the pages whose page table the share cannot read (EIO at
// each read of its file in turn and at every read after it: the table's
// open, the rows' read before the save, a row's reading anew at its lock),
// and the form's read of the pages through a table it keeps or through one
// it opens for the read (whose open fails first): told with the file and
// the system's reason, never as another station's lock, nothing read; a
// row another station holds is still told "RECORD NON BLOCCATO".
TEST_F(DocumentChangeTest, APageTableTheShareCannotReadIsToldWithItsFileAndReasonAndAHeldRowAsHeld) {
  setNetLockPause([] {});
  const QStringList before = storedPages();
  renamePage(2, "Retro");
  const QMap<QString, QByteArray> start = filesUnder(folder());
  const QString reason = texts::systemReason(EIO);
  enum class Read { Save, Form, FormOpening };
  struct Case {
    const char* what;
    Read read;
    bool rowHeld;  // else the reads fail
  };
  for (const Case& c :
       {Case{"save, reads failing", Read::Save, false}, Case{"form, reads failing", Read::Form, false},
        Case{"form opening the table, reads failing", Read::FormOpening, false},
        Case{"save, row held elsewhere", Read::Save, true}}) {
    int failed = 0;
    for (int from = 1; from < 60; ++from) {
      SCOPED_TRACE(testing::Message() << c.what << ", from read " << from);
      xbase::Table holder;
      if (c.rowHeld) {
        ASSERT_TRUE(holder.open(path("Immagini.dbf"), {.shared = true, .readOnly = false}).ok());
        ASSERT_TRUE(holder.goTo(2).ok());
        ASSERT_TRUE(holder.lockRecord().ok());
      }
      const auto kept = data::TableClass::make<data::IMMAGINI>();
      ASSERT_TRUE(kept->USED());
      testsupport::gFailingReads = {"/Immagini.dbf", c.rowHeld ? 1000 : from};
      xbase::setFileCallFailure(testsupport::failReads);
      std::vector<archive::Notice> notices;
      bool done = false;
      if (c.read == Read::Save) {
        const archive::StoreOutcome outcome =
            DocumentStore(*documents, pagesRows, archive::StoreSetup::ofProgram(), [](const QString&) {
              return false;
            }).MODIFICADOCUMENTO(archive::readDocument(*documents));
        notices = outcome.notices;
        done = outcome.ok();
      } else {
        data::TEMPIMMAGINI read;
        archive::PagesLoaded loaded =
            archive::loadPageRows(code, read, c.read == Read::Form ? kept.get() : nullptr);
        notices = loaded.notices;
        done = loaded.read;
      }
      xbase::setFileCallFailure(nullptr);
      QStringList texts;
      for (const archive::Notice& notice : notices) texts << notice.text;
      const QString told = texts.join('\n');
      if (c.rowHeld) {
        EXPECT_FALSE(done);
        EXPECT_TRUE(told.contains("RECORD NON BLOCCATO\n" + path("Immagini.dbf"), Qt::CaseInsensitive))
            << told.toStdString();
        EXPECT_EQ(storedPages(), before);
        break;
      }
      if (testsupport::gFailingReads.failed.isEmpty()) {
        EXPECT_TRUE(done) << told.toStdString();
        break;
      }
      ++failed;
      EXPECT_FALSE(done);
      EXPECT_TRUE(told.contains("impossibile leggere " + testsupport::gFailingReads.failed + ": " + reason))
          << told.toStdString();
      EXPECT_FALSE(told.contains("RECORD NON BLOCCATO")) << told.toStdString();
      if (c.read == Read::Save) {
        EXPECT_TRUE(
            told.startsWith("Pagine non salvate in " + path("Immagini.dbf") + "\n", Qt::CaseInsensitive) ||
            told.startsWith("Pagine non salvate\n"))
            << told.toStdString();
        EXPECT_EQ(storedPages(), before);
      }
      putBack(folder(), start);
      if (HasFailure()) return;
    }
    if (!c.rowHeld) {
      EXPECT_GT(failed, 0);
    }
  }
}

// Another station deletes the document after this one read it and before
// its change locked it (the lock reads the record again): the change is
// told and writes nothing into the deleted record, its page rows or the
// access log; the deleted record's bytes stay as that station left them.
TEST_F(DocumentChangeTest, AChangeOfADocumentAnotherStationDeletedWritesNothingIntoIt) {
  ASSERT_TRUE(documents->unlockAll().ok());
  const QString table = xbase::files::resolve(folder() + "Document", ".dbf");
  const std::uint32_t record = documents->recNo();
  ASSERT_TRUE(testsupport::deletedByAnotherStation(table, record));
  const QByteArray before = testsupport::readFile(table);
  const QStringList pagesBefore = storedPages();
  const QStringList logBefore = logTexts();

  ASSERT_TRUE(documents->lockRecord(record).ok());  // as the form's creator locks it
  DocumentValues values = archive::readDocument(*documents);
  values.OGGETTO = "Titolo scritto dopo la cancellazione";
  const archive::StoreOutcome outcome = store().MODIFICADOCUMENTO(values);
  EXPECT_FALSE(outcome.stored);
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.notices[0].text,
            "Il documento 0000000042 è stato cancellato da un'altra postazione: le modifiche non sono state "
            "salvate.");
  ASSERT_TRUE(documents->unlockAll().ok());
  EXPECT_EQ(testsupport::readFile(table), before);
  EXPECT_EQ(storedPages(), pagesBefore);
  EXPECT_EQ(logTexts(), logBefore);
}

// A category is checked as the document is saved: one deleted since the
// lists were filled takes no document, a category the document is already
// filed under is not asked about, a level left blank needs no table.
TEST_F(DocumentStoreTest, ADocumentIsCheckedAgainstTheCategoriesStoredNow) {
  struct Case {
    const char* tipodoc;
    const char* filedUnder;
    archive::DocumentCheck expected;
  };
  const Case cases[] = {
      {"AAAFOR   ", "", archive::DocumentCheck::Valid},
      {"AAAFOREST", "", archive::DocumentCheck::Valid},
      {"AAA      ", "", archive::DocumentCheck::Valid},
      {"         ", "", archive::DocumentCheck::Valid},
      {"CT1      ", "", archive::DocumentCheck::UnknownCategory},
      {"AAAXYZ   ", "", archive::DocumentCheck::UnknownCategory},
      {"AAAFORXYZ", "", archive::DocumentCheck::UnknownCategory},
      {"CT1      ", "CT1", archive::DocumentCheck::Valid},
  };
  for (const Case& c : cases) {
    DocumentValues values = someValues();
    values.SOGGETTO.clear();
    values.TIPODOC = c.tipodoc;
    EXPECT_EQ(archive::checkDocument(values, c.filedUnder), c.expected) << c.tipodoc;
  }
  EXPECT_EQ(
      archive::checkNotice(archive::DocumentCheck::UnknownCategory).text,
      "La categoria scelta è stata cancellata da un'altra postazione: il documento non è stato salvato. "
      "Scegliere un'altra categoria.");
}

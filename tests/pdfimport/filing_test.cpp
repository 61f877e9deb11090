#include "archive_core/document_filing.h"

#include "archive/tell.h"
#include "pages/page_store.h"
#include "pdfimport/import_run.h"
#include "pdfimport_fixture.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "services/ini_access.h"
#include "services/orlix_ini.h"
#include "support/access_refusing_share.h"
#include "support/deep_path.h"
#include "support/late_failure.h"
#include "support/office_archive.h"

#include <QDate>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using FilingResult = archive::FilingOutcome;
using Outcome = FilingResult::Outcome;

class FilingTest : public pdfimporttest::PdfImportTest {
 protected:
  archive::DocumentValues card() const {
    archive::DocumentValues values;
    values.OGGETTO = "  Fattura fornitura carta  ";
    values.DATADOC = xbase::Date::fromYmd(2026, 3, 14);
    values.SCADENZA = xbase::Date::fromYmd(2026, 4, 30);
    values.SOGGETTO = "CLI001";
    values.NUMERODOC = "F-77";
    values.NSRIFERIM = "Rif. 9";
    values.WEBURL = "https://example.org/f";
    values.MYNOTA = "Nota";
    values.TIPODOC = "BBBFOREST";  // a category the archive holds
    values.SECURITY = "2";
    return values;
  }
  archive::FilingRequest setup(const QString& file) const {
    return {file, pages::fileExtension(file).toUpper(), imageFolder(), "ABC"};
  }
  // The filing as the import dialog runs it: the core's step, which shows
  // nothing itself, then its notices told.
  FilingResult fileDocument(const archive::DocumentValues& values, const archive::FilingRequest& request) {
    const qsizetype shown = sink.boxes.size();
    FilingResult result = archive::fileNewDocument(values, request);
    EXPECT_EQ(sink.boxes.size(), shown);
    archive::tell(result.notices);
    return result;
  }
  QByteArray pdfBytes() const { return QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x'); }
};

TEST_F(FilingTest, AFreshArchiveFilesDocumentOneWithItsEncryptedPage) {
  const QString file = source("fattura.PDF", pdfBytes());
  const FilingResult result = fileDocument(card(), setup(file));
  ASSERT_TRUE(result.ok()) << static_cast<int>(result.outcome);
  EXPECT_EQ(result.code, "0000000001");
  EXPECT_EQ(result.pageName, "00000001.PDF");
  EXPECT_EQ(counter("DOCUMENTO"), 1);
  EXPECT_EQ(counter("IMMAGINE"), 1);
  EXPECT_EQ(programState().CARCHIVEPASSWORD(), pdfimporttest::kPassword);
  EXPECT_EQ(pagestest::peerDecrypt(imageFolder() + "00000001.PDF", pdfimporttest::kPassword), pdfBytes());
  EXPECT_TRUE(QFile::exists(file)) << "the end of the run erases it, not the filing";
  EXPECT_TRUE(sink.boxes.isEmpty());

  const auto documents = readWithDbfread("Document.dbf");
  ASSERT_EQ(documents.size(), 1);
  const QJsonObject& row = documents.front();
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  const std::pair<const char*, QJsonValue> expected[] = {
      {"CODICE", "0000000001"},
      {"DATADOC", "2026-03-14"},
      {"SCADENZA", "2026-04-30"},
      {"SOGGETTO", "CLI001"},
      {"UTENTE", "ABC"},
      {"OGGETTO", "Fattura fornitura carta"},
      {"MYNOTA", "Nota"},
      {"NSRIFERIM", "Rif. 9"},
      {"WEBURL", "https://example.org/f"},
      {"DATAINS", today},
      {"TIPODOC", "BBBFOREST"},
      {"NUMERODOC", "F-77"},
      {"SECURITY", "2"},
      {"ESEGUITA", false},  // stored the way the form stores a new document
      {"MULTIPAG", false},
      {"FILENAME", ""},
      {"FILENAME1", ""},
      {"PATHDBF", QJsonValue::Null},
      {"_deleted", false},
  };
  for (const auto& [field, value] : expected) EXPECT_EQ(row.value(field), value) << field;

  const auto pages = readWithDbfread("Immagini.dbf");
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages.front().value("CODICE"), "0000000001");
  EXPECT_EQ(pages.front().value("NOMEFILE"), "00000001.PDF");
  EXPECT_EQ(pages.front().value("NUMPAGINA"), "  1");

  auto search = data::TableClass::make<data::DOCUMENTI>();
  EXPECT_EQ(search->S_FIND("fornitura").size(), 1u);
  EXPECT_EQ(search->S_FIND("Rossi").size(), 1u);
}

// OrlixDocPDF reaches an archive whose folder ORLIX.INI names by a path
// longer than 79 characters, and the driver's file and INI in it, and files
// the PDF there: a cut path named a folder of its own making.
TEST_F(FilingTest, AnArchiveNamedByALongPathIsWhereThePdfIsFiled) {
  int filed = 0;
  for (const int length : {79, 80, 150}) {
    SCOPED_TRACE(length);
    const QTemporaryDir programFolder;
    const QTemporaryDir share;
    const QString named = testsupport::deepPathTo(folder(), share.path(), length);
    ASSERT_EQ(named.size(), length);
    const QString driverIni = named + "pdf995.ini";
    const QString printed = named + "in/" + QFileInfo(source("stampa.pdf", pdfBytes())).fileName();
    ASSERT_TRUE(WRITETOINI("Parameters", "PDF File", printed, driverIni));
    const QString ini = orlixini::path(programFolder.path());
    ASSERT_TRUE(orlixini::write(orlixini::DBFDirectory, named, ini));
    ASSERT_TRUE(orlixini::write(orlixini::PDFini, driverIni, ini));

    const pdfimport::ImportFolders folders = pdfimport::prepareImport(programFolder.path());
    EXPECT_EQ(folders.dataFolder, named);
    EXPECT_EQ(folders.imageFolder, named + "imm/");
    EXPECT_EQ(folders.driverIni, driverIni);
    const pdfimport::SourceFile found = pdfimport::findSourceFile({}, folders.driverIni);
    EXPECT_EQ(found.CPDFFILE, printed);
    const FilingResult result = fileDocument(card(), {found.CPDFFILE, ".PDF", folders.imageFolder, "ABC"});
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.outcome);
    EXPECT_EQ(counter("DOCUMENTO"), ++filed);
    EXPECT_TRUE(QFile::exists(imageFolder() + result.pageName));
    EXPECT_TRUE(sink.boxes.isEmpty()) << (sink.boxes.isEmpty() ? QString() : sink.boxes.front().text).toStdString();
    pdfimport::finishImport(found, true, true, folders.driverIni);
    EXPECT_FALSE(QFile::exists(printed));
  }
}

// A PDF filed by a user of the office under umask 077, or by root under
// umask 022 into an archive of a user's, takes the archive's access (its
// documents' table's group and bits, its owner where root files it):
// another user of the office reads the page. A pages' folder the archive
// lacked is made with the archive folder's access.
TEST_F(FilingTest, AFiledPdfTakesTheArchivesAccessWhoeverFilesIt) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "needs root for the office's users";
  for (const testsupport::OfficeMaker& c : testsupport::kOfficeMakers) {
    SCOPED_TRACE(c.who);
    const QString file = source("fattura.pdf", pdfBytes());
    ASSERT_TRUE(QDir(imageFolder()).removeRecursively());
    ASSERT_TRUE(testsupport::shareWithOffice(folder(), c.archiveOwner));
    const int filed = testsupport::runAsOfficeUser(
        c.user, [&] { return archive::fileNewDocument(card(), setup(file)).ok() ? 0 : 1; });
    ASSERT_EQ(filed, 0);
    EXPECT_EQ(testsupport::ownerGroupMode(imageFolder()), c.added().replace(":660", ":770"));
    const QStringList pages = QDir(imageFolder()).entryList(QDir::Files);
    ASSERT_EQ(pages.size(), 1) << pages.join(", ").toStdString();
    const QString page = imageFolder() + pages[0];
    EXPECT_EQ(testsupport::ownerGroupMode(page), c.added());
    QFile stored(page);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    const int read = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
      QFile asB(page);
      return asB.open(QIODevice::ReadOnly) && asB.readAll() == bytes ? 0 : 1;
    });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(pagestest::peerDecrypt(page, pdfimporttest::kPassword), pdfBytes());
    ASSERT_TRUE(QFile::remove(page));
    freshArchive();
  }
}

// A share that refuses every change of access, whatever it answers: the
// PDF is filed all the same, its page as the share made it and readable
// with the archive's password, and nothing else is left in the archive.
TEST_F(FilingTest, AShareRefusingEveryChangeOfAccessFilesThePdfAllTheSame) {
  for (const testsupport::AccessRefusal& refusal : testsupport::kAccessRefusals) {
    SCOPED_TRACE(refusal.name);
    freshArchive();
    for (const QString& name : pageFiles()) ASSERT_TRUE(QFile::remove(imageFolder() + name));
    ASSERT_TRUE(testsupport::giveFilesTheOfficesAccess(folder()));
    const QStringList archiveFiles = QDir(folder()).entryList(QDir::Files);
    const QString file = source("fattura.PDF", pdfBytes());
    testsupport::AccessRefusingShare share(refusal.error);
    const FilingResult result = fileDocument(card(), setup(file));
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.outcome);
    EXPECT_GT(share.refused(), 0);
    EXPECT_TRUE(sink.boxes.isEmpty());
    ASSERT_EQ(pageFiles(), QStringList{result.pageName});
    const QString page = imageFolder() + result.pageName;
    EXPECT_TRUE(testsupport::ownerGroupMode(page).endsWith(":644"))
        << testsupport::ownerGroupMode(page).toStdString();
    EXPECT_EQ(pagestest::peerDecrypt(page, pdfimporttest::kPassword), pdfBytes());
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), archiveFiles);
    EXPECT_EQ(counter("DOCUMENTO"), 1);
  }
}

TEST_F(FilingTest, TheDriverFileKeepsItsExtensionAndABlankCardStoresBlanks) {
  const QString file = source("out.pdf", pdfBytes());
  archive::DocumentValues values;
  values.OGGETTO = "Stampa";
  values.TIPODOC = "         ";
  const FilingResult result = fileDocument(values, {file, ".pdf", imageFolder(), QString()});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.pageName, "00000001.pdf");
  const QJsonObject row = readWithDbfread("Document.dbf").front();
  EXPECT_EQ(row.value("SOGGETTO"), "");
  EXPECT_EQ(row.value("SECURITY"), "");
  EXPECT_EQ(row.value("UTENTE"), "");
}

// Each refusal: its box, no row, no new page file, the source kept.
TEST_F(FilingTest, TheCoreStepShowsNothingAndAnswersWithItsNotice) {
  auto held = data::TableClass::make<data::CONTATORI>();
  ASSERT_TRUE(held->lockRecord(1).ok());
  const QString file = source("c.PDF", pdfBytes());
  const archive::FilingOutcome outcome =
      archive::fileNewDocument(card(), {file, ".PDF", imageFolder(), "ABC"});
  EXPECT_EQ(outcome.outcome, Outcome::NotNumbered);
  EXPECT_TRUE(sink.boxes.isEmpty());
  ASSERT_EQ(outcome.notices.size(), 1u);
  EXPECT_EQ(outcome.notices[0].caption + "|" + outcome.notices[0].text, "ERRORE|RECORD NON BLOCCATO");
}

TEST_F(FilingTest, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(archive::DocumentValues&, QString&)> arrange;
    Outcome outcome;
    const char* box;  // "caption|text", empty for none
    qint64 countersAfter;
  };
  std::unique_ptr<data::CONTATORI> heldCounters;
  std::unique_ptr<data::DOCUMENTI> heldDocuments;
  std::unique_ptr<data::TableClass> heldPages;
  const Case cases[] = {
      {"blank title", [](auto& v, auto&) { v.OGGETTO = "   "; }, Outcome::NoTitle,
       "Attenzione|Oggetto non presente", 0},
      {"unknown subject", [](auto& v, auto&) { v.SOGGETTO = "CLI002"; }, Outcome::UnknownSubject,
       "Attenzione|Codice soggetto errato", 0},
      {"missing source", [](auto&, auto& f) { QFile::remove(f); }, Outcome::NoSource, "", 0},
      {"counters locked",
       [&](auto&, auto&) {
         heldCounters = data::TableClass::make<data::CONTATORI>();
         ASSERT_TRUE(heldCounters->lockRecord(1).ok());
       },
       Outcome::NotNumbered, "ERRORE|RECORD NON BLOCCATO", 0},
      {"short password", [](auto&, auto&) { setAdministratorPassword("abc"); }, Outcome::PasswordProblem,
       "ERROR|PASSWORD PROBLEM", 1},
      {"page name present",
       [&](auto&, auto&) { ASSERT_TRUE(testsupport::writeFile(imageFolder() + "00000001.PDF", "other")); },
       Outcome::NameTaken, "ERRORE|ERRORE IMMAGINE NON AGGIUNTA", 1},
      {"documents held",
       [&](auto&, auto&) {
         heldDocuments = data::TableClass::make<data::DOCUMENTI>();
         ASSERT_TRUE(heldDocuments->lockFile().ok());
       },
       Outcome::DocumentNotAppended, "Errore|RECORD NON BLOCCATO", 1},
      {"pages held",
       [&](auto&, auto&) {
         heldPages = data::TableClass::make<data::IMMAGINI>();
         ASSERT_TRUE(heldPages->lockFile().ok());
       },
       Outcome::PageNotAppended, "Errore|RECORD NON BLOCCATO", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshArchive();
    for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
    sink.boxes.clear();
    archive::DocumentValues values = card();
    QString file = source("b.PDF", pdfBytes());
    c.arrange(values, file);
    const QStringList pagesBefore = pageFiles();
    const FilingResult result = fileDocument(values, setup(file));
    heldCounters.reset();
    heldDocuments.reset();
    heldPages.reset();
    EXPECT_EQ(result.outcome, c.outcome);
    QStringList boxes;
    for (const auto& box : sink.boxes) boxes.append(box.caption + "|" + box.text);
    // A refusal names the table it concerns on the box's second line.
    for (QString& box : boxes) box = box.section(u'\n', 0, 0);
    EXPECT_EQ(boxes, *c.box ? QStringList{c.box} : QStringList());
    EXPECT_EQ(pageFiles(), pagesBefore);
    int live = 0;
    for (const auto& row : readWithDbfread("Document.dbf")) live += row.value("_deleted").toBool() ? 0 : 1;
    EXPECT_EQ(live, 0);
    EXPECT_EQ(rowCount("Immagini.dbf"), 0);
    EXPECT_EQ(counter("DOCUMENTO"), c.countersAfter);
    EXPECT_EQ(counter("IMMAGINE"), c.countersAfter);
    if (c.outcome != Outcome::NoSource) {
      EXPECT_TRUE(QFile::exists(file));
    }
  }
}

TEST_F(FilingTest, FilingsAndTheMainProgramNeverShareANumber) {
  QStringList codes, pages;
  for (int i = 0; i < 3; ++i) {
    const FilingResult result = fileDocument(card(), setup(source(QString("f%1.pdf").arg(i), pdfBytes())));
    ASSERT_TRUE(result.ok());
    codes.append(result.code);
    pages.append(result.pageName);
    // The main program takes a page number between two filings.
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(data::takeNumber(*counters, data::Counter::IMMAGINE).ok());
  }
  EXPECT_EQ(codes, QStringList({"0000000001", "0000000002", "0000000003"}));
  EXPECT_EQ(pages, QStringList({"00000001.PDF", "00000003.PDF", "00000005.PDF"}));
}

// Separate processes filing into one archive at the same moment: every
// document filed, each with its own code and page file, each page file the
// encrypted copy of its own source, the counters at the number of filings.
TEST_F(FilingTest, ProcessesFilingAtOnceEachGetTheirOwnNumbers) {
  constexpr int kProcesses = 4, kEach = 2, kAll = kProcesses * kEach;
  const auto title = [](int process, int filing) {
    return QString("Processo%1 Documento%2").arg(process).arg(filing);
  };
  std::map<QString, QByteArray> sources;  // title -> bytes
  for (int process = 0; process < kProcesses; ++process)
    for (int filing = 0; filing < kEach; ++filing)
      sources[title(process, filing)] = pdfBytes() + title(process, filing).toUtf8().repeated(2000);

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      // Its own subjects work area and real waits between lock tries.
      CLOSESOGGETTILK();
      bool all = OPENSOGGETTILK();
      setNetLockPause([] { QThread::msleep(20); });
      char byte;
      (void)!::read(go[0], &byte, 1);  // all start when the pipe closes
      for (int filing = 0; filing < kEach; ++filing) {
        archive::DocumentValues values = card();
        values.OGGETTO = title(process, filing);
        const QString file = source(QString("p%1f%2.pdf").arg(process).arg(filing), sources[values.OGGETTO]);
        all = fileDocument(values, setup(file)).ok() && all;
      }
      ::_exit(all ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  EXPECT_EQ(counter("DOCUMENTO"), kAll);
  EXPECT_EQ(counter("IMMAGINE"), kAll);
  std::map<QString, QString> titleOfCode;
  for (const QJsonObject& row : readWithDbfread("Document.dbf"))
    titleOfCode[row.value("CODICE").toString()] = row.value("OGGETTO").toString();
  std::map<QString, QString> codeOfPage;
  for (const QJsonObject& row : readWithDbfread("Immagini.dbf"))
    codeOfPage[row.value("NOMEFILE").toString()] = row.value("CODICE").toString();
  QStringList codes, pages;
  for (int number = 1; number <= kAll; ++number) {
    codes << data::protocolCode(number);
    pages << archive::pageFileName(number, ".PDF");
  }
  QStringList storedCodes, storedPages;
  for (const auto& [code, title] : titleOfCode) storedCodes << code;
  for (const auto& [page, code] : codeOfPage) storedPages << page;
  EXPECT_EQ(storedCodes, codes);
  EXPECT_EQ(storedPages, pages);
  EXPECT_EQ(pageFiles(), pages);
  QStringList files;
  for (const QString& page : pages) files << imageFolder() + page;
  const QList<QByteArray> plain = pagestest::peerDecryptAll(files, pdfimporttest::kPassword);
  for (qsizetype i = 0; i < pages.size(); ++i)
    EXPECT_EQ(plain.value(i), sources[titleOfCode[codeOfPage[pages[i]]]]) << pages[i].toStdString();
  // The word index took every filing.
  auto search = data::TableClass::make<data::DOCUMENTI>();
  for (int process = 0; process < kProcesses; ++process)
    EXPECT_EQ(search->S_FIND(QString("Processo%1").arg(process)).size(), std::size_t(kEach)) << process;
}

// ENOSPC and EIO at the sync and at the close of each file the filing
// writes (the counters, the page file, the documents' and the pages' data,
// memo and index files), one at a time: the filing is not told done, the
// box names the file and the reason, no document stays listed and no page
// file is left, and the PDF is kept; filed again without the fault, the
// document is there once with its page.
TEST_F(FilingTest, AFailureToldAtTheSyncOrTheCloseOfEachFileLeavesNothingFiledAndThePdfKept) {
  for (const testsupport::LateCall& c : testsupport::kLateCalls) {
    QStringList failedFiles;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(testing::Message() << c.call << " " << std::strerror(c.error) << " at " << at);
      freshArchive();
      const QString words = folder() + "Document.IA";
      ASSERT_TRUE(xbase::damage::unmark(words).ok());
      for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
      sink.boxes.clear();
      const QString file = source("late.PDF", pdfBytes());
      testsupport::gLateFailure = {c.call, c.error, at, folder(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const FilingResult failed = fileDocument(card(), setup(file));
      xbase::setFileCallFailure(nullptr);
      if (testsupport::gLateFailure.failed.isEmpty()) {
        EXPECT_TRUE(failed.ok()) << static_cast<int>(failed.outcome);
        break;
      }
      failedFiles << QFileInfo(testsupport::gLateFailure.failed).fileName();
      EXPECT_FALSE(failed.ok()) << testsupport::gLateFailure.failed.toStdString();
      QStringList told;
      for (const auto& box : sink.boxes) told << box.text;
      const QString said = told.join(u'\n');
      EXPECT_TRUE(said.contains(QFileInfo(testsupport::gLateFailure.failed).fileName(), Qt::CaseInsensitive))
          << said.toStdString();
      EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(c.error)))) << said.toStdString();
      // Told once: the filing's box, not one more of the table's close beside it.
      EXPECT_EQ(told.filter(QString::fromLocal8Bit(std::strerror(c.error))).size(), 1) << said.toStdString();
      EXPECT_TRUE(QFile::exists(file));
      EXPECT_EQ(pageFiles(), QStringList());
      int live = 0;
      for (const auto& row : readWithDbfread("Document.dbf")) live += row.value("_deleted").toBool() ? 0 : 1;
      EXPECT_EQ(live, 0);
      // The word index the share may have left short is marked for its rebuild.
      if (QFileInfo(testsupport::gLateFailure.failed).fileName().startsWith("Document.IA")) {
        EXPECT_TRUE(QFile::exists(xbase::damage::markPath(words)));
      }
      // No page row is left naming the page file the take-back erased.
      QStringList rowsLeft;
      for (const auto& row : readWithDbfread("Immagini.dbf"))
        if (!row.value("_deleted").toBool()) rowsLeft << row.value("NOMEFILE").toString();
      EXPECT_EQ(rowsLeft, QStringList());

      // The same filing again, the share sound.
      const FilingResult again = fileDocument(card(), setup(file));
      ASSERT_TRUE(again.ok()) << static_cast<int>(again.outcome);
      QStringList liveCodes;
      for (const auto& row : readWithDbfread("Document.dbf"))
        if (!row.value("_deleted").toBool()) liveCodes << row.value("CODICE").toString();
      EXPECT_EQ(liveCodes, QStringList{again.code});
      QStringList pagesOfIt;
      for (const auto& row : readWithDbfread("Immagini.dbf"))
        if (!row.value("_deleted").toBool() && row.value("CODICE").toString() == again.code)
          pagesOfIt << row.value("NOMEFILE").toString();
      EXPECT_EQ(pagesOfIt, QStringList{again.pageName});
      EXPECT_EQ(pageFiles(), QStringList{again.pageName});
      auto search = data::TableClass::make<data::DOCUMENTI>();
      EXPECT_EQ(search->S_FIND("fornitura").size(), 1u);
      if (HasFailure()) return;
    }
    // Each file the filing writes met the failure.
    failedFiles.removeDuplicates();
    for (const char* name : {"CONTATORI", "PDF", "Document.dbf", "Document.fpt", "Document.cdx", "Document.IA",
                             "Immagini.dbf", "Immagini.cdx"})
      EXPECT_FALSE(failedFiles.filter(QString::fromLatin1(name), Qt::CaseInsensitive).isEmpty())
          << c.call << " " << name << ": " << failedFiles.join(u' ').toStdString();
  }
}

// A write the share refuses with a full disc or an I/O error, at the
// counters, the word index (Document.IA or its journal), the page table or
// its index, is told as every refused write is: the file and the system's
// reason, in Italian (never the engine's English words, never a lock's
// "RECORD NON BLOCCATO"); nothing is filed and the PDF is kept. A table
// another station holds is still told as held.
TEST_F(FilingTest, AWriteTheShareRefusesIsToldWithItsFileAndReasonAndAHeldTableAsHeld) {
  struct Case {
    const char* file;  // the file whose first write fails (a journal beside it too); empty: `held` held
    int error;
    const char* caption;
    QStringList told;  // the box's first lines
    std::function<std::unique_ptr<data::TableClass>()> held;
  };
  const QString counters = folder() + "CONTATORI.DBF";
  const QString index = folder() + "Document.IA";
  const QString pages = folder() + "Immagini.dbf";
  const auto holding = [](auto made) {
    return [made]() -> std::unique_ptr<data::TableClass> {
      auto table = made();
      EXPECT_TRUE(table->lockFile().ok());
      return table;
    };
  };
  const Case cases[] = {
      {"CONTATORI", ENOSPC, "ERRORE", {"Errore di scrittura: " + counters}, {}},
      {"CONTATORI", EIO, "ERRORE", {"Errore di scrittura: " + counters}, {}},
      {"Document.IA",
       ENOSPC,
       "Errore",
       {"Documento 0000000001 non salvato.", "Errore di scrittura: " + index},
       {}},
      {"Document.IA",
       EIO,
       "Errore",
       {"Documento 0000000001 non salvato.", "Errore di scrittura: " + index},
       {}},
      {"Immagini.dbf", ENOSPC, "Errore", {"Pagine non salvate in " + pages}, {}},
      {"Immagini.dbf", EIO, "Errore", {"Pagine non salvate in " + pages}, {}},
      {"immagini.cdx", ENOSPC, "Errore", {"Pagine non salvate in " + pages}, {}},
      {"immagini.cdx", EIO, "Errore", {"Pagine non salvate in " + pages}, {}},
      {"", 0, "Errore", {"RECORD NON BLOCCATO", pages}, holding([] {
         return data::TableClass::make<data::IMMAGINI>();
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (*c.file ? c.file : "held") << " " << std::strerror(c.error));
    freshArchive();
    for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
    sink.boxes.clear();
    const QString file = source("refused.PDF", pdfBytes());
    std::unique_ptr<data::TableClass> held;
    if (*c.file) {
      testsupport::gLateFailure = {"file: a write", c.error, 1, folder() + c.file, 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
    } else {
      held = c.held();
    }
    const FilingResult result = fileDocument(card(), setup(file));
    xbase::setFileCallFailure(nullptr);
    held.reset();
    EXPECT_FALSE(result.ok());
    ASSERT_EQ(sink.boxes.size(), 1);
    const QString text = sink.boxes.front().text;
    EXPECT_EQ(sink.boxes.front().caption, c.caption);
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), c.told.size()) << text.toStdString();
    for (qsizetype i = 0; i < c.told.size(); ++i) EXPECT_EQ(lines[i], c.told[i]) << text.toStdString();
    if (*c.file) {
      // The file step that failed names the file it failed on (a journal's too).
      ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
      EXPECT_TRUE(text.contains("impossibile scrivere " + testsupport::gLateFailure.failed + ": " +
                                texts::systemReason(c.error)))
          << text.toStdString();
      EXPECT_FALSE(text.contains("RECORD NON BLOCCATO")) << text.toStdString();
    }
    EXPECT_FALSE(text.contains("Error No.")) << text.toStdString();
    EXPECT_FALSE(text.contains("write", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(pageFiles(), QStringList());
    int live = 0;
    for (const auto& row : readWithDbfread("Document.dbf")) live += row.value("_deleted").toBool() ? 0 : 1;
    EXPECT_EQ(live, 0);
  }
}

}  // namespace

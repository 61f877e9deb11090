// The disc image: what the copy writes from a fixture archive, checked by
// the independent readers (pycryptodome, dbfread, python3-dbf, Perl XBase's
// index_dump) and by the program's own word search on the copy.

#include "platform/texts/texts.h"
#include "pages/disc_image.h"

#include "archive_core/page_save.h"
#include "data/arrayservers.h"
#include "data/documenti.h"
#include "disc_archive_fixture.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "support/child_process.h"
#include "support/late_failure.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <csignal>
#include <cstring>

namespace {

using disctest::entries;

constexpr QFile::Permissions kModeBits(0x7077);

class DiscImageTest : public ::testing::Test {
 protected:
  DiscImageTest() : scoped(&sink) {}
  QString root() const { return archive.base() + QStringLiteral("export/CDROOT/"); }
  QString dataCopy() const { return root() + QStringLiteral("OrlixData/"); }
  DiscImageOutcome write() {
    QDir().mkpath(archive.base() + QStringLiteral("export"));
    return writeDiscImage(
        root(), DiscImageSources::fromProgramState(), [this] { ++documents; }, &leftOut);
  }

  disctest::DiscArchive archive;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped;
  int documents = 0;
  QStringList leftOut;
  // A page save of A1 (its first and third page kept, the first named)
  // whose saver was killed once its journal stood, no row written.
  void leaveA1sPageSaveUnfinished() {
    testsupport::Child saver([&](testsupport::Child&) {
      xbase::setWriteCheckpoint([](const char* step) {
        if (std::strcmp(step, "page journal") == 0) ::raise(SIGKILL);
      });
      auto rows = data::TableClass::make<data::IMMAGINI>();
      // A1's rows are the table's first three (the fixture keeps no index).
      std::vector<archive::StoredPageRow> stored;
      for (std::uint32_t record = 1; record <= 3 && rows->goTo(record).ok(); ++record)
        stored.push_back({record, rows->fieldText(u"CODICE"), rows->fieldText(u"NOMEFILE"),
                          rows->fieldText(u"NUMPAGINA"), rows->fieldText(u"NOMEDOC")});
      const std::vector<archive::PageRow> wanted = {{"1", "00000001.jpg", "Prima"},
                                                    {"2", "00000003.tif", ""}};
      (void)archive::savePageRows(*rows, QStringLiteral("A1"), stored, wanted, archive.images(), {}, false);
      return 0;
    });
    ASSERT_EQ(saver.wait(), -1);  // killed
  }
  // What every copy of the fixture leaves out: A7's forged names, A8's device.
  QStringList forged() const {
    return {"Pagina ../evil del documento A7", "File archiviato ../evil del documento A7",
            "File allegato " + archive.base() + "entered/evil del documento A7",
            "File allegato /dev/zero del documento A8"};
  }
};

TEST_F(DiscImageTest, LayoutHoldsTheViewerOneSettingAndTheLiveArchive) {
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  EXPECT_EQ(documents, 7);  // the live documents
  EXPECT_EQ(entries(root()), (QStringList{"AUTORUN.INF", "ENGDLL.qm", "ORLIX.INI", "OrlixData",
                                          "OrlixDocViewer", "website.htm"}));
  EXPECT_TRUE(QFileInfo(root() + QStringLiteral("OrlixDocViewer")).isExecutable());
  EXPECT_EQ(testsupport::readFile(root() + QStringLiteral("ORLIX.INI")),
            QByteArray("[VARIE]\r\nDateFormat=AMERICAN\r\n"));

  QStringList expected = discTableFiles();
  expected << QStringLiteral("FILE") << QStringLiteral("FILE1") << QStringLiteral("IMM");
  expected.sort();
  EXPECT_EQ(entries(dataCopy()), expected);
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("IMM")), (QStringList{"00000001.jpg", "00000003.tif"}));
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("FILE")), (QStringList{"00000010.pdf", "00000011.pdf"}));
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("FILE1")),
            (QStringList{"A6_same.txt", "report.pdf", "same.txt"}));
  EXPECT_EQ(testsupport::readFile(dataCopy() + QStringLiteral("FILE/00000011.pdf")),
            QByteArray("stored eleven"));
  EXPECT_EQ(testsupport::readFile(dataCopy() + QStringLiteral("FILE1/same.txt")), QByteArray("first same"));
  EXPECT_EQ(testsupport::readFile(dataCopy() + QStringLiteral("FILE1/A6_same.txt")),
            QByteArray("second same"));
  EXPECT_EQ(testsupport::readFile(dataCopy() + QStringLiteral("FILE1/report.pdf")),
            QByteArray("entered report"));

  // Nothing beside CDROOT, nothing of the forged names, which are named as
  // left out; missing files (A1's second page, A4's moved file) are not.
  EXPECT_EQ(leftOut, forged());
  EXPECT_EQ(entries(archive.base() + QStringLiteral("export")), QStringList{"CDROOT"});
  EXPECT_EQ(entries(archive.base()), (QStringList{"OrlixData", "entered", "export", "program"}));

  // The damaged page got its box and the copy went on.
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Error"));
  EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("Attendere prego: caricamento di ..... A8")));

  // Plain copies stay private on this machine.
  for (const QString& folder : {QString(), QStringLiteral("IMM"), QStringLiteral("FILE1")})
    EXPECT_EQ(QFileInfo(dataCopy() + folder).permissions() & kModeBits,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  for (const QString& file : {QStringLiteral("document.dbf"), QStringLiteral("IMM/00000001.jpg"),
                              QStringLiteral("FILE/00000010.pdf"), QStringLiteral("FILE1/same.txt")})
    EXPECT_EQ(QFileInfo(dataCopy() + file).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner)
        << file.toStdString();
}

// The copy's text names each document as it is copied and is a text of the
// work under way: the status bar gives it back once the copy has ended.
TEST_F(DiscImageTest, TheCopysTextGoesWhenTheCopyEnds) {
  class BusyTexts : public messages::RecordingMessageSink {
   public:
    void statusTextWhileBusy(const QString& text) override { whileBusy << text; }
    QStringList whileBusy;
  } texts;
  const messages::ScopedMessageSink shown(&texts);
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  EXPECT_TRUE(texts.whileBusy.contains(QStringLiteral("Attendere prego: caricamento di ..... A8")));
  EXPECT_TRUE(texts.statusTexts.filter(QStringLiteral("caricamento di")).isEmpty())
      << texts.statusTexts.join('\n').toStdString();
}

// The decrypted pages agree with an independent RC2 implementation.
TEST_F(DiscImageTest, PagesAreTheDecryptionOfTheArchivesPages) {
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  const auto result = testsupport::runPython(
      "import sys, hashlib\n"
      "from Cryptodome.Cipher import ARC2\n"
      "password, images, copy = sys.argv[1], sys.argv[2], sys.argv[3]\n"
      "key = hashlib.md5(password.encode('cp1252')).digest()[:5] + bytes(11)\n"
      "for name in ('00000001.jpg', '00000003.tif'):\n"
      "    data = ARC2.new(key, ARC2.MODE_CBC, iv=bytes(8), effective_keylen=40).decrypt(open(images + name, "
      "'rb').read())\n"
      "    plain = data[:-data[-1]]\n"
      "    assert plain == open(copy + name, 'rb').read(), name\n"
      "    print(name)\n",
      {QString::fromLatin1(disctest::kPassword), archive.images(), dataCopy() + QStringLiteral("IMM/")});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_EQ(result.out, QStringLiteral("00000001.jpg\n00000003.tif\n"));
}

TEST_F(DiscImageTest, ReadersSeeTheLiveDocumentsOnly) {
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  const QString table = dataCopy() + QStringLiteral("document.dbf");
  const auto dbfread = testsupport::runPython(
      "import sys, dbfread\n"
      "print(' '.join(r['CODICE'] for r in dbfread.DBF(sys.argv[1], ignore_missing_memofile=False)))\n"
      "print(len(dbfread.DBF(sys.argv[1]).deleted))\n",
      {table});
  EXPECT_EQ(dbfread.exitCode, 0) << dbfread.err.toStdString();
  EXPECT_EQ(dbfread.out, QStringLiteral("A1 A3 A4 A5 A6 A7 A8\n0\n"));
  const auto dbf = testsupport::runPython(
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1]); t.open()\n"
      "print(' '.join(r.codice.strip() + ('*' if dbf.is_deleted(r) else '') for r in t))\n"
      "print([r.mynota.strip() for r in t][0])\n",
      {table});
  EXPECT_EQ(dbf.exitCode, 0) << dbf.err.toStdString();
  EXPECT_EQ(dbf.out, QStringLiteral("A1 A3 A4 A5 A6 A7 A8\nfirst note\n"));
  EXPECT_FALSE(
      testsupport::readFile(dataCopy() + QStringLiteral("document.fpt")).contains("deletednote-xyz"));
  EXPECT_FALSE(testsupport::readFile(table).contains("secretword"));
  // Nor do the deleted document's page rows travel.
  const auto pageRows = testsupport::runPython(
      "import sys, dbfread\n"
      "print(' '.join(r['CODICE'] + ':' + r['NOMEFILE'] for r in dbfread.DBF(sys.argv[1])))\n",
      {dataCopy() + QStringLiteral("immagini.dbf")});
  EXPECT_EQ(pageRows.out,
            QStringLiteral("A1:00000001.jpg A1:00000002.jpg A1:00000003.tif A7:../evil A7:00000005.jpg\n"))
      << pageRows.err.toStdString();

  // Every order of every index file, as Perl XBase reads it.
  const std::vector<std::pair<QString, QStringList>> orders = {
      {"document.cdx", {"Name", "MyDATA", "SCADENZA", "TIPO", "TIPO1", "TIPO2", "TIPO3"}},
      {"immagini.cdx", {"nome"}},
      {"Soggetti.cdx", {"soggetti", "descriz", "CLIENTE", "FORNITORE"}},
      {"grupp.cdx", {"GRUPP"}},
      {"grupp1.cdx", {"indice2"}},
      {"grupp2.cdx", {"indice1"}},
  };
  const std::map<QString, int> rows = {{"document.cdx", 7}, {"immagini.cdx", 5}, {"Soggetti.cdx", 1},
                                       {"grupp.cdx", 1},    {"grupp1.cdx", 1},   {"grupp2.cdx", 1}};
  for (const auto& [file, tags] : orders) {
    const auto listing = testsupport::runCommand("index_dump", {"--type", "char", dataCopy() + file});
    QStringList listed = listing.out.split('\n', Qt::SkipEmptyParts);
    for (QString& tag : listed) tag = tag.trimmed();
    QStringList wanted = tags;
    for (QString& tag : wanted) tag = tag.toUpper();
    // The bag's tag directory is sorted by name.
    QStringList found = listed;
    for (QString& tag : found) tag = tag.toUpper();
    found.sort();
    wanted.sort();
    EXPECT_EQ(found, wanted) << file.toStdString();
    for (const QString& tag : listed) {
      const auto dump = testsupport::runCommand("index_dump", {"--type", "char", dataCopy() + file, tag});
      EXPECT_EQ(dump.exitCode, 0) << file.toStdString() << " " << tag.toStdString() << dump.err.toStdString();
      EXPECT_EQ(dump.out.split('\n', Qt::SkipEmptyParts).size(), rows.at(file))
          << file.toStdString() << " " << tag.toStdString();
    }
  }
  const auto names =
      testsupport::runCommand("index_dump", {"--type", "char", dataCopy() + "document.cdx", "NAME"});
  EXPECT_TRUE(names.out.startsWith(QStringLiteral("A1 1\nA3 2\n"))) << names.out.toStdString();

  // The word search of the copy knows the live titles only.
  data::DOCUMENTI documents;
  documents.CDBFPATH = dataCopy();
  documents.CNAME = QStringLiteral("document.dbf");
  documents.S_PATH = dataCopy();
  documents.INIT();
  ASSERT_TRUE(documents.USED());
  EXPECT_EQ(documents.S_FIND(QStringLiteral("alpha")), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(documents.S_FIND(QStringLiteral("secretword")).empty());
}

// A page save left unfinished in the archive (its saver gone once its
// journal stood, no row written): the copy holds the pages the save gives,
// as the archive's readers are shown them, not the rows it left.
TEST_F(DiscImageTest, APageSaveLeftUnfinishedIsCopiedAsTheNewPages) {
  ASSERT_NO_FATAL_FAILURE(leaveA1sPageSaveUnfinished());
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  const auto pageRows = testsupport::runPython(
      "import sys, dbfread\n"
      "print(' '.join(sorted(r['CODICE'] + ':' + r['NUMPAGINA'].strip() + ':' + r['NOMEFILE'] + ':' + "
      "r['NOMEDOC'].strip() for r in dbfread.DBF(sys.argv[1]) if r['CODICE'] == 'A1')))\n",
      {dataCopy() + QStringLiteral("immagini.dbf")});
  EXPECT_EQ(pageRows.out, QStringLiteral("A1:1:00000001.jpg:Prima A1:2:00000003.tif:\n"))
      << pageRows.err.toStdString();
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("IMM")), (QStringList{"00000001.jpg", "00000003.tif"}));
}

// A page save left unfinished whose journal the disc then fails to give
// (an I/O error at each read of it): the copy stops with one box naming the
// folder, the journal and the system's reason, where it took the journal
// for none and ended as written with the rows the save was replacing. The
// journal stays for the archive's next reader.
TEST_F(DiscImageTest, AJournalTheDiscFailsToReadStopsTheCopy) {
  ASSERT_NO_FATAL_FAILURE(leaveA1sPageSaveUnfinished());
  const QString journal = QFileInfo(archive.data() + QStringLiteral("Immagini.A1.pgj")).absoluteFilePath();
  ASSERT_TRUE(QFile::exists(journal));
  testsupport::gFailingReads = {QStringLiteral(".A1.pgj"), 1};
  xbase::setFileCallFailure(testsupport::failReads);
  const DiscImageOutcome outcome = write();
  xbase::setFileCallFailure(nullptr);
  EXPECT_EQ(outcome, DiscImageOutcome::TablesFailed);
  QStringList told;
  for (const auto& box : sink.boxes) told << box.caption + "|" + box.text;
  EXPECT_EQ(told.join("\n\n").toStdString(), ("ERRORE|" + dataCopy() + "\nimpossibile leggere " + journal +
                                              ": " + texts::systemReason(EIO))
                                                 .toStdString());
  EXPECT_EQ(testsupport::gFailingReads.failed, journal);
  EXPECT_TRUE(QFile::exists(journal));
}

// The same root filled again after a deletion carries nothing of the
// deleted document.
TEST_F(DiscImageTest, ASecondCopyLeavesNothingOfADeletedDocument) {
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  ASSERT_TRUE(QFile::exists(dataCopy() + QStringLiteral("IMM/00000001.jpg")));
  archive.deleteDocument(QStringLiteral("A1"));
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("IMM")), QStringList());
  EXPECT_FALSE(testsupport::readFile(dataCopy() + QStringLiteral("document.fpt")).contains("first note"));
}

// A page or a stored copy that is a symbolic link (here to an encrypted
// file outside the archive's folders) is not a stored file: nothing of its
// target reaches the disc, and the copy goes on.
TEST_F(DiscImageTest, StoredFilesThatAreLinksAreNeverFollowed) {
  const QString outside = archive.data() + QStringLiteral("evil");
  ASSERT_TRUE(QFile::link(outside, archive.images() + QStringLiteral("00000002.jpg")));
  const QString storedCopy = archive.data() + QStringLiteral("file/00000011.pdf");
  ASSERT_TRUE(QFile::remove(storedCopy));
  ASSERT_TRUE(QFile::link(outside, storedCopy));
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("IMM")), (QStringList{"00000001.jpg", "00000003.tif"}));
  EXPECT_EQ(entries(dataCopy() + QStringLiteral("FILE")), QStringList{"00000010.pdf"});
  QStringList named = forged();
  named.insert(0, "Pagina 00000002.jpg del documento A1");
  named.insert(1, "File archiviato 00000011.pdf del documento A4");
  EXPECT_EQ(leftOut, named);
}

// A root whose OrlixData is the archive's own data folder (an archive kept
// in a restored image) is refused before anything is emptied.
TEST_F(DiscImageTest, TheArchiveItselfIsNeverEmptied) {
  const auto before = entries(archive.data());
  const auto outcome = writeDiscImage(archive.base(), DiscImageSources::fromProgramState());
  EXPECT_EQ(outcome, DiscImageOutcome::HoldsArchive);
  EXPECT_EQ(entries(archive.data()), before);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("ERRORE"));
}

TEST_F(DiscImageTest, ARootThatCannotBeMadeIsReportedAndNothingIsWritten) {
  const auto outcome = writeDiscImage(archive.base() + QStringLiteral("missing/CDROOT/"),
                                      DiscImageSources::fromProgramState());
  EXPECT_EQ(outcome, DiscImageOutcome::RootNotMade);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("ERRORE"));
  EXPECT_TRUE(sink.boxes[0].text.startsWith(archive.base() + QStringLiteral("missing/CDROOT/")));
  // Why, in the program's words.
  EXPECT_TRUE(sink.boxes[0].text.endsWith(QStringLiteral("\n") + texts::systemReason(ENOENT)))
      << sink.boxes[0].text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(archive.base() + QStringLiteral("missing")));
}

// A folder of the image that refuses writes (as a full disk would) stops
// the copy at the first file, with one box naming the folder.
TEST_F(DiscImageTest, AWriteFailureStopsTheCopyWithOneBox) {
  QDir().mkpath(archive.base() + QStringLiteral("export"));
  const QString entered = dataCopy() + QStringLiteral("FILE1");
  int walked = 0;
  const auto outcome = writeDiscImage(root(), DiscImageSources::fromProgramState(), [&] {
    // After the first document the folder of the entered files can take no file.
    if (++walked == 1) {
      QDir(entered).removeRecursively();
      testsupport::writeFile(entered, "");
    }
  });
  EXPECT_EQ(outcome, DiscImageOutcome::WriteFailed);
  EXPECT_EQ(walked, 1);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("ERRORE"));
  EXPECT_TRUE(sink.boxes[0].text.startsWith(entered + QLatin1Char('/'))) << sink.boxes[0].text.toStdString();
}

// The copy's word index that the disc refuses to take (a full disc, an I/O
// error at its first write) stops the copy with one box naming the folder,
// the file the write failed on and the system's reason, never the
// full-text engine's English words.
TEST_F(DiscImageTest, AWordIndexTheDiscRefusesIsToldWithItsFileAndReason) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    sink.boxes.clear();
    testsupport::gLateFailure = {"file: a write", error, 1, dataCopy() + "document.IA", 0, {}};
    xbase::setFileCallFailure(testsupport::failLate);
    const DiscImageOutcome outcome = write();
    xbase::setFileCallFailure(nullptr);
    EXPECT_NE(outcome, DiscImageOutcome::Written);
    ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("ERRORE"));
    EXPECT_EQ(sink.boxes[0].text.toStdString(),
              (dataCopy() + "\nimpossibile scrivere " + testsupport::gLateFailure.failed + ": " +
               texts::systemReason(error))
                  .toStdString());
  }
}

// A read of the copy's documents or pages that the disc fails (an I/O
// error) once the tables are built, at whichever read it comes: at the
// tables' open, the word index's walk of the documents, the walk of the
// documents and the look for each one's pages. The image is claimed
// written only whole; else the last box names the folder, the file the
// read failed on and the system's reason, where the pages' table was told
// by the word index's English words, the walk's by the folder alone, and a
// read of the pages or of the next document ended the copy as written with
// what it had.
TEST_F(DiscImageTest, ACopiedTableTheDiscFailsToReadIsNeverAWholeImage) {
  const auto copied = [&] {
    return QList<QStringList>{entries(dataCopy() + "IMM"), entries(dataCopy() + "FILE"),
                              entries(dataCopy() + "FILE1")};
  };
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  const QList<QStringList> whole = copied();
  for (const char* table : {"document.dbf", "immagini.dbf"}) {
    int stopped = 0;
    for (int from = 1;; ++from) {
      SCOPED_TRACE(QStringLiteral("%1, read %2").arg(QLatin1String(table)).arg(from).toStdString());
      sink.boxes.clear();
      // The copy's own file only (the archive's folder bears the same name).
      testsupport::gFailingReads = {dataCopy() + QLatin1String(table), from, EIO, 0, {}};
      xbase::setFileCallFailure(testsupport::failReads);
      const DiscImageOutcome outcome = write();
      xbase::setFileCallFailure(nullptr);
      const QString failed = testsupport::gFailingReads.failed;
      if (failed.isEmpty()) break;
      // The tables' build stops on its own, with its own box.
      if (outcome == DiscImageOutcome::TablesFailed) continue;
      if (outcome == DiscImageOutcome::Written) {
        EXPECT_EQ(copied(), whole);
        continue;
      }
      ++stopped;
      EXPECT_EQ(outcome, DiscImageOutcome::WriteFailed);
      ASSERT_FALSE(sink.boxes.empty());
      EXPECT_EQ(sink.boxes.back().caption, QStringLiteral("ERRORE"));
      EXPECT_EQ(sink.boxes.back().text.toStdString(), (dataCopy() + "\nimpossibile leggere " + failed + ": " +
                                                       texts::systemReason(EIO))
                                                          .toStdString());
    }
    EXPECT_GT(stopped, 0) << table;
  }
}

// Each table of the archive the image carries (and the documents' memo
// file), its open and then each of its reads failed in turn by the disc (an
// I/O error on the archive's file only, never the copy's): the copy stops,
// never claimed written, with one box naming the folder, the archive's file
// and the system's reason, where the table's open failure was dropped and
// an empty table written in its place, its documents and pages gone.
TEST_F(DiscImageTest, AnArchiveTableTheDiscFailsToReadStopsTheCopyAndIsNamed) {
  const QStringList carried = {"document", "immagini", "soggetti", "grupp", "grupp1", "grupp2"};
  QStringList sources;
  for (const QFileInfo& file : QDir(archive.data()).entryInfoList(QDir::Files))
    if (carried.contains(file.completeBaseName().toLower()) &&
        QStringList({"dbf", "fpt"}).contains(file.suffix().toLower()))
      sources << file.absoluteFilePath();
  ASSERT_EQ(sources.size(), 7) << sources.join(' ').toStdString();
  for (const QString& source : sources) {
    int failures = 0;
    for (int from = 1;; ++from) {
      SCOPED_TRACE(QStringLiteral("%1, read %2").arg(source).arg(from).toStdString());
      sink.boxes.clear();
      testsupport::gFailingReads = {source, from, EIO, 0, {}};
      xbase::setFileCallFailure(testsupport::failReads);
      const DiscImageOutcome outcome = write();
      xbase::setFileCallFailure(nullptr);
      if (testsupport::gFailingReads.failed.isEmpty()) break;
      ++failures;
      EXPECT_EQ(testsupport::gFailingReads.failed, source);
      EXPECT_EQ(outcome, DiscImageOutcome::TablesFailed);
      QStringList told;
      for (const auto& box : sink.boxes) told << box.caption + "|" + box.text;
      EXPECT_EQ(told.join("\n\n").toStdString(), ("ERRORE|" + dataCopy() + "\nimpossibile leggere " + source +
                                                  ": " + texts::systemReason(EIO))
                                                     .toStdString());
    }
    EXPECT_GT(failures, 0) << source.toStdString();
  }
  // The disc mended, the image is whole again.
  sink.boxes.clear();
  documents = 0;
  EXPECT_EQ(write(), DiscImageOutcome::Written);
  EXPECT_EQ(documents, 7);
}

// A program file or an entered attached file that the disc fails to give
// (an I/O error at each of its reads in turn), where the read's failure was
// taken for the file's end or for a missing file and nothing told: a
// program file stops the copy with one box naming the folder, the file and
// the system's reason (a disc without its viewer shows nothing); an entered
// file is told the same way, as a page that cannot be decrypted is, and
// the copy goes on without it.
TEST_F(DiscImageTest, AProgramOrEnteredFileTheDiscFailsToReadIsTold) {
  struct Case {
    QString file;
    DiscImageOutcome outcome;
    QString folderNamed;
  };
  const QString entered = archive.base() + "entered/report.pdf";
  const Case cases[] = {
      {archive.base() + "program/ENGDLL.qm", DiscImageOutcome::WriteFailed, root() + "\n"},
      {archive.base() + "program/OrlixDocViewer", DiscImageOutcome::WriteFailed, root() + "\n"},
      {entered, DiscImageOutcome::Written, QString()},
  };
  for (const Case& c : cases) {
    int failures = 0;
    for (int from = 1;; ++from) {
      SCOPED_TRACE(QStringLiteral("%1, read %2").arg(c.file).arg(from).toStdString());
      sink.boxes.clear();
      testsupport::gFailingReads = {c.file, from, EIO, 0, {}};
      xbase::setFileCallFailure(testsupport::failReads);
      const DiscImageOutcome outcome = write();
      xbase::setFileCallFailure(nullptr);
      if (testsupport::gFailingReads.failed.isEmpty()) break;
      ++failures;
      EXPECT_EQ(outcome, c.outcome);
      QStringList told;
      for (const auto& box : sink.boxes)
        if (box.caption == "ERRORE") told << box.text;
      EXPECT_EQ(told, QStringList{c.folderNamed + "impossibile leggere " + c.file + ": " +
                                  texts::systemReason(EIO)});
      if (c.file == entered) {
        EXPECT_EQ(entries(dataCopy() + "FILE1"), (QStringList{"A6_same.txt", "same.txt"}));
      }
    }
    EXPECT_GT(failures, 0) << c.file.toStdString();
  }
}

// A disc that takes no more bytes, met at each stage of the copy: the image
// is never claimed written, one box names where it stopped, and every file
// the image holds is whole (the tables are rebuilt by the next copy).
TEST_F(DiscImageTest, AFileSizeLimitAnywhereIsOneBoxAndLeavesNoFileHalfCopied) {
  ASSERT_EQ(write(), DiscImageOutcome::Written);
  std::map<QString, QByteArray> whole;
  for (QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    whole[path] = testsupport::readFile(path);
  }
  qint64 largest = 0;
  for (const auto& [path, bytes] : whole) largest = std::max<qint64>(largest, bytes.size());
  for (const qint64 limit : {qint64(0), qint64(20), qint64(600), qint64(5000), largest - 1}) {
    SCOPED_TRACE(limit);
    sink.boxes.clear();
    DiscImageOutcome outcome;
    {
      testsupport::FileSizeLimit full(limit);
      outcome = write();
    }
    EXPECT_NE(outcome, DiscImageOutcome::Written);
    ASSERT_EQ(sink.boxes.size(), 1) << sink.boxes.value(1).text.toStdString();
    EXPECT_TRUE(sink.boxes[0].text.contains(root())) << sink.boxes[0].text.toStdString();
    for (QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      const QString suffix = QFileInfo(path).suffix().toLower();
      if (suffix == "dbf" || suffix == "cdx" || suffix == "fpt" || suffix == "ia") continue;
      EXPECT_EQ(testsupport::readFile(path), whole[path]) << path.toStdString();
    }
  }
}

}  // namespace

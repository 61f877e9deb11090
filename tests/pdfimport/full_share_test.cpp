// The filing and "Update Files" over a share that caches writes and runs out
// of room, telling so only at the sync and the close (full_share_fs, a FUSE
// pass-through of the tests'): whatever the share took before it filled,
// nothing is told done that the share did not store, nothing is given up
// for it, and a run after, on the sound folder, finds every document once.
// Skipped where the file system was not built or cannot be mounted here.

#include "archive_core/document_filing.h"
#include "data/data_file_upgrade.h"
#include "pages/page_store.h"
#include "pdfimport_fixture.h"
#include "platform/xbase/settings.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

namespace {

// A mount of full_share_fs over `back`, taken away (lazily, as a file of it
// may still be open) in every path out.
class FullShare {
 public:
  FullShare() = default;
  ~FullShare() {
    unmount();
    if (!told_.isEmpty()) QFile::remove(told_);
  }
  FullShare(const FullShare&) = delete;
  FullShare& operator=(const FullShare&) = delete;

  // Why this machine cannot mount one: empty when it can.
  static QString unavailable() {
    if (!QFile::exists(QStringLiteral(ORLIX_FULL_SHARE_FS)))
      return QStringLiteral("full_share_fs was not built (libfuse3-dev missing at configure time)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("/dev/fuse is missing or not usable");
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
      return QStringLiteral("fusermount3 is not installed");
    return {};
  }

  // Mounts `back` with room for `bytes` bytes of writes in all (`limit`
  // "budget"), or in each file ("file_limit"); empty when mounted, else why
  // not.
  // `closeOnly`: every sync is answered as done, and only the closes tell.
  QString mount(const QString& back, qint64 bytes, const char* limit = "budget", bool closeOnly = false) {
    unmount();
    if (!point_.isValid()) return QStringLiteral("no folder to mount on");
    told_ = point_.path() + QStringLiteral(".full");
    QFile::remove(told_);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{back,
                          point_.path(),
                          QStringLiteral("-o"),
                          QStringLiteral("%1=%2").arg(limit).arg(bytes),
                          QStringLiteral("-o"),
                          QStringLiteral("told=") + told_};
    if (closeOnly) arguments << QStringLiteral("-o") << QStringLiteral("close_only");
    process.start(QStringLiteral(ORLIX_FULL_SHARE_FS), arguments);
    // Without -f it returns once the mount is in place.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
      return QStringLiteral("full_share_fs did not mount: %1")
          .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    mounted_ = true;
    return {};
  }
  void unmount() {
    if (!mounted_) return;
    mounted_ = false;
    QProcess::execute(QStringLiteral("fusermount3"),
                      {QStringLiteral("-u"), QStringLiteral("-z"), point_.path()});
  }
  QString folder() const { return point_.path() + QLatin1Char('/'); }
  // Whether the run met the full disc (the budget was passed).
  bool filled() const { return QFile::exists(told_); }

 private:
  QTemporaryDir point_;
  QString told_;
  bool mounted_ = false;
};

class FullShareTest : public pdfimporttest::PdfImportTest {
 protected:
  void SetUp() override {
    PdfImportTest::SetUp();
    if (const QString why = FullShare::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }
  void TearDown() override {
    xbase::settings().defaultFolder = folder();
    PdfImportTest::TearDown();
  }
  // The program works on `dataFolder` (the mount, or the folder behind it).
  static void workOn(const QString& dataFolder) {
    xbase::settings().defaultFolder = dataFolder;
    programState().setCDBFDIRECTORY(dataFolder);
  }
  archive::DocumentValues card() const {
    archive::DocumentValues values;
    values.OGGETTO = QStringLiteral("Fattura fornitura carta");
    values.SOGGETTO = QStringLiteral("CLI001");
    values.MYNOTA = QStringLiteral("Nota");
    return values;
  }
  // The live documents as dbfread reads them: code and note.
  QStringList liveDocuments() {
    QStringList live;
    for (const QJsonObject& row : readWithDbfread(QStringLiteral("Document.dbf")))
      if (!row.value(QStringLiteral("_deleted")).toBool())
        live << row.value(QStringLiteral("CODICE")).toString() + QLatin1Char(' ') +
                    row.value(QStringLiteral("MYNOTA")).toString();
    return live;
  }
  // A PDF of `pdfBytes` filed over the share with room for each of
  // `budgets` bytes (`closeOnly`: its syncs answered, its closes telling):
  // a filing that met the full disc is not told done and keeps the PDF;
  // filed again on the sound folder, the document is there once with its
  // whole page. The runs that met it; nullopt when the share cannot be mounted.
  std::optional<int> filedOverAFullShare(const std::vector<qint64>& budgets, bool closeOnly,
                                         const QByteArray& pdfBytes) {
    int filledRuns = 0;
    for (const qint64 budget : budgets) {
      SCOPED_TRACE(testing::Message() << "filing, room for " << budget << " bytes");
      freshArchive();
      for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
      const QString pdf = source(QStringLiteral("condiviso.pdf"), pdfBytes);
      std::optional<archive::FilingOutcome> filed;
      {
        FullShare share;
        if (!share.mount(folder(), budget, "budget", closeOnly).isEmpty()) return std::nullopt;
        workOn(share.folder());
        filed = archive::fileNewDocument(
            card(), {pdf, QStringLiteral(".PDF"), share.folder() + QStringLiteral("imm/"), QStringLiteral("ABC")});
        workOn(folder());
        share.unmount();
        if (share.filled()) {
          ++filledRuns;
          EXPECT_FALSE(filed->ok()) << filed->pageName.toStdString();
        } else {
          EXPECT_TRUE(filed->ok()) << static_cast<int>(filed->outcome);
        }
      }
      EXPECT_TRUE(QFile::exists(pdf));  // the import's end erases it only after a filing told done
      if (!filed->ok()) {
        EXPECT_EQ(liveDocuments(), QStringList());
        const archive::FilingOutcome again = archive::fileNewDocument(
            card(), {pdf, QStringLiteral(".PDF"), imageFolder(), QStringLiteral("ABC")});
        if (!again.ok()) {
          ADD_FAILURE() << "filed again: " << static_cast<int>(again.outcome);
          return filledRuns;
        }
        filed = again;
      }
      EXPECT_EQ(liveDocuments(), QStringList{filed->code + QStringLiteral(" Nota")});
      EXPECT_EQ(pageFiles(), QStringList{filed->pageName});
      EXPECT_EQ(pagestest::peerDecrypt(imageFolder() + filed->pageName, pdfimporttest::kPassword), pdfBytes);
      if (::testing::Test::HasFailure()) return filledRuns;
    }
    return filledRuns;
  }
  // A fresh archive of `documents`, every index made.
  void archiveOf(const std::vector<maintenancetest::Row>& documents) {
    freshArchive();
    CLOSESOGGETTILK();  // the rebuild and the upgrade hold every table alone
    makeClassTable("DOCUMENTI", documents);
    maintenancetest::RecordingFeedback feedback;
    for (const auto& list : data::rebuildLists()) ASSERT_TRUE(data::CREAINDICICDX(feedback, list, folder()).ok());
  }
  qint64 archiveBytes() const {
    qint64 bytes = 0;
    for (QDirIterator it(folder(), QDir::Files); it.hasNext();) bytes += QFileInfo(it.next()).size();
    return bytes;
  }
};

// The share fills at one point after another of "Update Files" and of the
// filing: a run that met the full disc is not told done (the upgrade's
// result not ok, the filing not Filed) and keeps the old tables and the
// user's PDF; run again on the sound folder behind the share, each does
// its work and every document is there once with its note.
TEST_F(FullShareTest, AShareFullAtTheSyncAndTheCloseNeverCountsAsDone) {
  std::vector<maintenancetest::Row> documents;
  QStringList expected;
  for (int n = 1; n <= 60; ++n) {
    const QString code = data::protocolCode(n);
    const QString note = QStringLiteral("nota del documento %1 ").arg(n).repeated(4).trimmed();
    documents.push_back(
        {{"CODICE", code}, {"OGGETTO", QStringLiteral("Documento %1").arg(n)}, {"MYNOTA", note}});
    expected << code + QLatin1Char(' ') + note;
  }
  const auto archiveWithDocuments = [&] { ASSERT_NO_FATAL_FAILURE(archiveOf(documents)); };

  // "Update Files": room for a small part of what it writes to most of it,
  // in all or in each file (then the documents' new data or memo file
  // alone is cut short, and the journal is written whole).
  archiveWithDocuments();
  const qint64 total = archiveBytes();
  const qint64 data = QFileInfo(path(QStringLiteral("Document.dbf"))).size();
  const qint64 memo = QFileInfo(path(QStringLiteral("Document.fpt"))).size();
  struct Room {
    const char* limit;
    qint64 bytes;
  };
  std::vector<Room> rooms;
  for (const int percent : {1, 5, 10, 20, 30, 45, 60}) rooms.push_back({"budget", total * percent / 100});
  for (const qint64 bytes : {data / 3, data * 9 / 10, memo / 2}) rooms.push_back({"file_limit", bytes});
  int filledRuns = 0;
  for (const Room& room : rooms) {
    SCOPED_TRACE(testing::Message() << "upgrade, " << room.limit << " " << room.bytes);
    archiveWithDocuments();
    FullShare share;
    const QString why = share.mount(folder(), room.bytes, room.limit);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const data::UpgradeResult result = data::upgradeDataFiles(share.folder());
    share.unmount();
    if (share.filled()) {
      ++filledRuns;
      EXPECT_FALSE(result.ok());
    }
    const data::UpgradeResult after = data::upgradeDataFiles(folder());
    EXPECT_TRUE(after.ok()) << data::upgradeReport(after).toStdString();
    EXPECT_EQ(liveDocuments(), expected);
    if (HasFailure()) return;
  }
  EXPECT_GE(filledRuns, 8);

  // The filing: budgets from nothing to more than it writes.
  const std::optional<int> filings = filedOverAFullShare({0, 300, 1000, 2000, 4000, 7000, 12000, 20000, 40000, 1000000},
                                                         false, QByteArray("%PDF-1.4\n") + QByteArray(3000, 'p'));
  if (!filings) GTEST_SKIP() << "full_share_fs did not mount";
  EXPECT_GE(*filings, 5);
}

// The share answers every write and every sync, and tells its full disc
// only at the closes: the filing whose counters, page file or tables lost
// bytes is not told done and keeps the user's PDF, where the page file's
// close went unheard and a page cut short was filed; filed again on the
// sound folder, the document is there once with its whole page.
TEST_F(FullShareTest, AShareThatTellsAFullDiscOnlyAtTheCloseNeverCountsAFilingDone) {
  const std::optional<int> filings =
      filedOverAFullShare({0, 300, 2000, 7000, 20000, 45000, 60000, 80000, 1000000}, true,
                          QByteArray("%PDF-1.4\n") + QByteArray(60000, 'p'));
  if (!filings) GTEST_SKIP() << "full_share_fs did not mount";
  EXPECT_GE(*filings, 5);
}

// "Update Files" over a share that tells its full disc only at the closes:
// a run that met it is not told done, keeps the old tables, and every
// table it says it left is told with the reason in the program's words
// (a copy found cut short too: "copiati 347 record di 755" alone said
// nothing of why); run again on the sound folder, every document is there.
TEST_F(FullShareTest, AnUpgradeOverAShareThatTellsOnlyAtTheCloseSaysWhyOfEveryTableItLeft) {
  std::vector<maintenancetest::Row> documents;
  QStringList expected;
  for (int n = 1; n <= 200; ++n) {
    const QString code = data::protocolCode(n);
    const QString note = QStringLiteral("nota %1 ").arg(n).repeated(3).trimmed();
    documents.push_back({{"CODICE", code}, {"OGGETTO", QStringLiteral("Documento %1").arg(n)}, {"MYNOTA", note}});
    expected << code + QLatin1Char(' ') + note;
  }
  const auto archiveWithDocuments = [&] { ASSERT_NO_FATAL_FAILURE(archiveOf(documents)); };
  archiveWithDocuments();
  const qint64 data = QFileInfo(path(QStringLiteral("Document.dbf"))).size();
  int filledRuns = 0;
  for (const qint64 bytes : {data / 4, data / 2, data * 9 / 10}) {
    SCOPED_TRACE(testing::Message() << "room for " << bytes << " bytes a file");
    archiveWithDocuments();
    std::optional<data::UpgradeResult> result;
    {
      FullShare share;
      const QString why = share.mount(folder(), bytes, "file_limit", true);
      if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
      result = data::upgradeDataFiles(share.folder());
      share.unmount();
      if (!share.filled()) continue;
      ++filledRuns;
    }
    EXPECT_FALSE(result->ok());
    const QString report = data::upgradeReport(*result);
    for (const QString& line : report.split(u'\n')) {
      if (line.contains(QStringLiteral("copiati"))) {
        EXPECT_TRUE(line.contains(QStringLiteral("spazio su disco esaurito"))) << report.toStdString();
      }
    }
    const data::UpgradeResult after = data::upgradeDataFiles(folder());
    EXPECT_TRUE(after.ok()) << data::upgradeReport(after).toStdString();
    EXPECT_EQ(liveDocuments(), expected);
    if (HasFailure()) return;
  }
  EXPECT_GE(filledRuns, 2);
}

// The index rebuild over a share that tells its full disc only at the
// closes: a table whose index file's close told it is reported not rebuilt
// and its index keeps its mark of damage (the next start offers the
// rebuild), where the mark went before the close; rebuilt on the sound
// folder, every document is found by its code.
TEST_F(FullShareTest, AnIndexWhoseCloseToldAFullDiscKeepsItsMarkOfDamage) {
  std::vector<maintenancetest::Row> documents;
  for (int n = 1; n <= 300; ++n)
    documents.push_back({{"CODICE", data::protocolCode(n)}, {"OGGETTO", QStringLiteral("Documento %1").arg(n)}});
  const auto archiveWithDocuments = [&] { ASSERT_NO_FATAL_FAILURE(archiveOf(documents)); };
  archiveWithDocuments();
  const qint64 index = QFileInfo(folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}).value(0)).size();
  ASSERT_GT(index, 0);
  int filledRuns = 0;
  for (const qint64 budget : {qint64(0), qint64(512), index / 4, index / 2, index * 9 / 10}) {
    SCOPED_TRACE(testing::Message() << "room for " << budget << " bytes");
    archiveWithDocuments();
    const data::RebuildList& last = data::rebuildLists().back();
    std::optional<data::RebuildResult> rebuilt;
    {
      FullShare share;
      const QString why = share.mount(folder(), budget, "budget", true);
      if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
      maintenancetest::RecordingFeedback feedback;
      rebuilt = data::CREAINDICICDX(feedback, last, share.folder());
      share.unmount();
      if (!share.filled()) continue;
      ++filledRuns;
    }
    EXPECT_FALSE(rebuilt->ok());
    EXPECT_TRUE(rebuilt->notRebuilt.contains(QStringLiteral("DOCUMENTI")));
    const QStringList marks =
        QDir(folder()).entryList({QStringLiteral("*.damaged")}, QDir::Files | QDir::Hidden);
    EXPECT_FALSE(marks.filter(QStringLiteral("DOCUMENT.CDX"), Qt::CaseInsensitive).isEmpty())
        << marks.join(u' ').toStdString();

    maintenancetest::RecordingFeedback quiet;
    ASSERT_TRUE(data::CREAINDICICDX(quiet, last, folder()).ok());
    data::InitArgs shared;
    shared.shared = true;
    auto table = data::TableClass::make<data::DOCUMENTI>(shared);
    ASSERT_TRUE(table->USED());
    for (int n = 1; n <= 300; ++n) {
      EXPECT_TRUE(table->seek(xbase::Value(data::protocolCode(n))).valueOr(false)) << n;
    }
    if (HasFailure()) return;
  }
  EXPECT_GE(filledRuns, 3);
}

}  // namespace

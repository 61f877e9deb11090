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
  QString mount(const QString& back, qint64 bytes, const char* limit = "budget") {
    unmount();
    if (!point_.isValid()) return QStringLiteral("no folder to mount on");
    told_ = point_.path() + QStringLiteral(".full");
    QFile::remove(told_);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ORLIX_FULL_SHARE_FS),
                  {back, point_.path(), QStringLiteral("-o"), QStringLiteral("%1=%2").arg(limit).arg(bytes),
                   QStringLiteral("-o"), QStringLiteral("told=") + told_});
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
  const auto archiveWithDocuments = [&] {
    freshArchive();
    CLOSESOGGETTILK();  // the rebuild and the upgrade hold every table alone
    makeClassTable("DOCUMENTI", documents);
    maintenancetest::RecordingFeedback feedback;
    for (const auto& list : data::rebuildLists())
      ASSERT_TRUE(data::CREAINDICICDX(feedback, list, folder()).ok());
  };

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
  filledRuns = 0;
  for (const qint64 budget : {0, 300, 1000, 2000, 4000, 7000, 12000, 20000, 40000, 1000000}) {
    SCOPED_TRACE(testing::Message() << "filing, room for " << budget << " bytes");
    freshArchive();
    for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
    const QString pdf =
        source(QStringLiteral("condiviso.pdf"), QByteArray("%PDF-1.4\n") + QByteArray(3000, 'p'));
    std::optional<archive::FilingOutcome> filed;
    {
      FullShare share;
      const QString why = share.mount(folder(), budget);
      if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
      workOn(share.folder());
      filed = archive::fileNewDocument(
          card(),
          {pdf, QStringLiteral(".PDF"), share.folder() + QStringLiteral("imm/"), QStringLiteral("ABC")});
      workOn(folder());
      share.unmount();
      if (share.filled()) {
        ++filledRuns;
        EXPECT_FALSE(filed->ok());
      } else {
        EXPECT_TRUE(filed->ok()) << static_cast<int>(filed->outcome);
      }
    }
    EXPECT_TRUE(QFile::exists(pdf));  // the import's end erases it only after a filing told done
    if (!filed->ok()) {
      EXPECT_EQ(liveDocuments(), QStringList());
      const archive::FilingOutcome again = archive::fileNewDocument(
          card(), {pdf, QStringLiteral(".PDF"), imageFolder(), QStringLiteral("ABC")});
      ASSERT_TRUE(again.ok()) << static_cast<int>(again.outcome);
      filed = again;
    }
    EXPECT_EQ(liveDocuments(), QStringList{filed->code + QStringLiteral(" Nota")});
    EXPECT_EQ(pageFiles(), QStringList{filed->pageName});
    EXPECT_EQ(pagestest::peerDecrypt(imageFolder() + filed->pageName, pdfimporttest::kPassword),
              testsupport::readFile(pdf));
    if (HasFailure()) return;
  }
  EXPECT_GE(filledRuns, 5);
}

}  // namespace

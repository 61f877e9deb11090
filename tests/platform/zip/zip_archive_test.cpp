/*
 * Packs generated files into a zip archive and checks both the returned result and what lies on
 * disk. The fixture writes its inputs to a temporary folder, packs to one fixed path in the
 * subfolder "out", and reads the archive back with the external unzip program, which therefore has
 * to be installed. The other cases are a stop asked for by the progress callback, inputs that do
 * not exist, a target that cannot be written, sizes above four gigabytes and the copy to a final
 * name.
 */
#include "platform/zip/zip_archive.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

class ZipArchiveTest : public ::testing::Test {
 protected:
  // A file of incompressible bytes, so the archive's sizes say what was read.
  QString file(const QString& name, qint64 size) {
    QByteArray bytes(size, '\0');
    // The size is the seed, so a run can be repeated byte for byte. Two files of equal size would
    // also be equal in content, so give files different sizes when a mix-up of entries has to
    // show.
    QRandomGenerator generator{quint32(size)};
    for (char& byte : bytes) byte = char(generator.bounded(256));
    const QString path = folder.filePath(name);
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
  }
  // The archive has a folder to itself, so a listing of "out" shows at once whether a half-made
  // file was left beside it.
  QString archive() const { return folder.filePath(QStringLiteral("out/Kiv1234.tmp")); }

  // "unzip -Z1": the entry names, checked by an independent reader.
  static QStringList entries(const QString& zipFile) {
    const testsupport::CommandResult test =
        testsupport::runCommand(QStringLiteral("unzip"), {"-tq", zipFile});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
    return testsupport::runCommand(QStringLiteral("unzip"), {"-Z1", zipFile})
        .out.split('\n', Qt::SkipEmptyParts);
  }
  // One entry's bytes as unzip extracts them.
  QByteArray entry(const QString& zipFile, const QString& name) {
    const QString into = folder.filePath(QStringLiteral("extracted"));
    // "-o" overwrites without asking; a prompt about a file extracted earlier would hold up the
    // test.
    const testsupport::CommandResult unzip =
        testsupport::runCommand(QStringLiteral("unzip"), {"-oq", zipFile, name, "-d", into});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.err.toStdString();
    return testsupport::readFile(into + QLatin1Char('/') + name);
  }

  struct Report {
    ziparchive::Progress action;
    QString file;
    qint64 size;
    // Lets EXPECT_EQ compare whole lists of reports, order included.
    bool operator==(const Report&) const = default;
  };

  void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("out")))); }

  QTemporaryDir folder;
};

TEST_F(ZipArchiveTest, FilesArePackedWholeUnderTheirBaseNamesWithProgressPerStep) {
  const QStringList files{file("a.jpg", 10 * 1024), file("b.tif", 20 * 1024), file("c.pdf", 100000)};
  QList<Report> reports;
  const ziparchive::AddResult result = ziparchive::addFiles(
      archive(), files, [&](ziparchive::Progress action, const QString& name, qint64 size) {
        reports.append({action, name, size});
        // False lets the packing go on; the next test returns true to stop it.
        return false;
      });
  EXPECT_TRUE(result.ok()) << result.error.toStdString();
  EXPECT_EQ(result.filesAdded, 3);
  ASSERT_EQ(entries(archive()), (QStringList{"a.jpg", "b.tif", "c.pdf"}));
  for (const QString& path : files) {
    EXPECT_EQ(entry(archive(), QFileInfo(path).fileName()), testsupport::readFile(path))
        << path.toStdString();
  }
  // Each report carries the file's full size, not the bytes done so far: the 100,000-byte file
  // gives three Updates, all with 100000. The two smaller files are finished without an Update.
  const QList<Report> expected{
      {ziparchive::Progress::NewFile, files[0], 10240},  {ziparchive::Progress::EndFile, files[0], 10240},
      {ziparchive::Progress::NewFile, files[1], 20480},  {ziparchive::Progress::EndFile, files[1], 20480},
      {ziparchive::Progress::NewFile, files[2], 100000}, {ziparchive::Progress::Update, files[2], 100000},
      {ziparchive::Progress::Update, files[2], 100000},  {ziparchive::Progress::Update, files[2], 100000},
      {ziparchive::Progress::EndFile, files[2], 100000},
  };
  EXPECT_EQ(reports, expected);
}

TEST_F(ZipArchiveTest, AStopLeavesTheEarlierArchiveAsItWas) {
  ASSERT_TRUE(testsupport::writeFile(archive(), "older archive"));
  const QStringList files{file("a.jpg", 40000), file("b.jpg", 200000)};
  int updates = 0;
  const ziparchive::AddResult result =
      ziparchive::addFiles(archive(), files, [&](ziparchive::Progress action, const QString&, qint64) {
        // The && keeps other reports from being counted: only an Update raises the counter, and
        // the second one asks for the stop.
        return action == ziparchive::Progress::Update && ++updates == 2;
      });
  EXPECT_TRUE(result.stopped);
  // The count is 2 although no new archive is kept, so a caller has to look at stopped or ok(),
  // not at filesAdded. A stop is not an error either: ok() is false while the error text stays
  // empty.
  EXPECT_EQ(result.filesAdded, 2);
  EXPECT_TRUE(result.error.isEmpty());
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(testsupport::readFile(archive()), "older archive");
  EXPECT_EQ(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList{"Kiv1234.tmp"});
}

TEST_F(ZipArchiveTest, MissingFilesAreSkippedAndNoneLeavesNothingWritten) {
  const QString first = file("p1.jpg", 5000), third = file("p3.jpg", 6000);
  const ziparchive::AddResult some =
      ziparchive::addFiles(archive(), {first, folder.filePath("p2.jpg"), third});
  EXPECT_EQ(some.filesAdded, 2);
  EXPECT_EQ(entries(archive()), (QStringList{"p1.jpg", "p3.jpg"}));

  ASSERT_TRUE(testsupport::writeFile(archive(), "older archive"));
  const ziparchive::AddResult none =
      ziparchive::addFiles(archive(), {folder.filePath("gone1.jpg"), folder.filePath("gone2.jpg")});
  // With no input left to pack, the result is not ok() and the archive already there is kept, not
  // replaced by an empty one.
  EXPECT_EQ(none.filesAdded, 0);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(testsupport::readFile(archive()), "older archive");
}

TEST_F(ZipArchiveTest, TwoFilesOfOneBaseNameAreBothKept) {
  ASSERT_TRUE(QDir().mkpath(folder.filePath("other")));
  // The base names differ only in case, which counts as the same name: the second entry becomes
  // SCAN_2.jpg, with the number before the extension and its own capitals kept.
  const QString one = file("scan.jpg", 1000), two = file("other/SCAN.jpg", 2000);
  ASSERT_TRUE(ziparchive::addFiles(archive(), {one, two}).ok());
  EXPECT_EQ(entries(archive()), (QStringList{"scan.jpg", "SCAN_2.jpg"}));
  EXPECT_EQ(entry(archive(), "SCAN_2.jpg"), testsupport::readFile(two));
}

TEST_F(ZipArchiveTest, AnArchiveThatCannotBeWrittenIsAnError) {
  // A plain file stands where the folder should be, so the path cannot be opened whatever rights
  // the user running the test has.
  ASSERT_TRUE(testsupport::writeFile(folder.filePath("blocker"), "a file, not a folder"));
  const ziparchive::AddResult result =
      ziparchive::addFiles(folder.filePath("blocker/Document.ZIP"), {file("a.jpg", 1000)});
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.stopped);
  EXPECT_FALSE(result.error.isEmpty());
}

TEST_F(ZipArchiveTest, SizesAreSummedBeyondFourGigabytes) {
  QStringList files;
  for (const char* name : {"big1.pdf", "big2.pdf"}) {
    QFile sparse(folder.filePath(name));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Two files of 3 GiB make 6 GiB; a 32-bit sum would wrap round to 2 GiB. The path that does
    // not exist adds nothing.
    ASSERT_TRUE(sparse.resize(qint64(3) << 30));  // sparse: no disc space taken
    files << sparse.fileName();
  }
  files << folder.filePath("missing.pdf");
  EXPECT_EQ(ziparchive::totalSize(files), qint64(6) << 30);
}

TEST_F(ZipArchiveTest, ThePublishedCopyReplacesTheTargetOnlyWhenComplete) {
  const QString target = folder.filePath("Document.ZIP");
  ASSERT_TRUE(testsupport::writeFile(target, "older"));
  EXPECT_FALSE(ziparchive::publishCopy(folder.filePath("missing.tmp"), target));
  EXPECT_EQ(testsupport::readFile(target), "older");
  // A target folder that does not exist gives false as well; the copy does not create it.
  EXPECT_FALSE(ziparchive::publishCopy(file("a.tmp", 100), folder.filePath("no/such/folder/Document.ZIP")));

  const QString made = file("Kiv99.tmp", 70000);
  EXPECT_TRUE(ziparchive::publishCopy(made, target));
  EXPECT_EQ(testsupport::readFile(target), testsupport::readFile(made));
}

}  // namespace

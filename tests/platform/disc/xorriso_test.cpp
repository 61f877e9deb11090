// The xorriso runner: its argument lists and output parsing, and real runs
// of xorriso whose images osirrox reads back.

#include "platform/disc/xorriso.h"
#include "platform/texts/texts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using Outcome = disc::DiscBurner::Outcome;

// Checks the text helpers on fixed strings first, then runs DiscBurner on a small tree of files.
// The fixture's SetUp makes the tree, and each test sets its burner's hooks before burn() starts
// it and waits for the finished signal, whose two arguments become the outcome and its detail.
// Most runs turn the drive search off, so they end at the image file whose name askIsoFile gives.
// The last test changes the PATH of the whole process and must put it back.
TEST(Xorriso, ReadsDrivesProblemsAndProgress) {
  const QString devices =
      "Beginning to scan for devices ...\n"
      "Full drive scan done\n"
      "-----------------------------------------------------------------------------\n"
      "0  -dev '/dev/sr0' rwrw-- :  'HL-DT-ST' 'DVDRAM GH24NSD1'\n"
      "1  -dev '/dev/sr1' rwrw-- :  'ASUS' 'BW-16D1HT'\n"
      "-----------------------------------------------------------------------------\n";
  EXPECT_EQ(disc::parseDevices(devices), (QStringList{"/dev/sr0", "/dev/sr1"}));
  EXPECT_TRUE(disc::parseDevices("xorriso : SORRY : No drives found\n").isEmpty());

  // The message holds a colon of its own in 'stdio:/x.iso', so only the program and severity in
  // front may be cut off.
  EXPECT_EQ(disc::problemMessage("xorriso : FAILURE : Cannot acquire drive 'stdio:/x.iso'"),
            QStringLiteral("Cannot acquire drive 'stdio:/x.iso'"));
  EXPECT_EQ(disc::problemMessage("libburn : SORRY : Neither stdio-path nor its directory exist"),
            QStringLiteral("Neither stdio-path nor its directory exist"));
  // A note that only names a severity is no problem of its own.
  EXPECT_EQ(disc::problemMessage("xorriso : NOTE : Tolerated problem event of severity 'SORRY'"), QString());
  // FAILURE stands here only in quotes, not as the line's severity field, so the line gives no
  // message.
  EXPECT_EQ(disc::problemMessage("xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'"),
            QString());
  // The two blanks after the colon are dropped along with the prefix.
  EXPECT_EQ(disc::progressMessage("xorriso : UPDATE :  45.12% done"), QStringLiteral("45.12% done"));
  EXPECT_EQ(disc::progressMessage("ISO image produced: 184 sectors"), QString());
}

TEST(Xorriso, ArgumentsAreAbsolutePathsWithoutAShell) {
  // A blank in a name needs no quoting as a list element, and a folder called "-root" is not taken
  // for an option because its path starts with a slash.
  const QStringList image =
      disc::imageArguments(QStringLiteral("/tmp/-root"), QStringLiteral("/tmp/a b.iso"));
  EXPECT_EQ(image, (QStringList{"-as", "mkisofs", "-r", "-J", "-V", "ORLIXDOC", "-o", "/tmp/a b.iso",
                                "/tmp/-root"}));
  const QStringList burn = disc::burnArguments(QStringLiteral("/dev/sr0"), QStringLiteral("/tmp/x.iso"));
  EXPECT_EQ(burn, (QStringList{"-as", "cdrecord", "-v", "dev=/dev/sr0", "-eject", "/tmp/x.iso"}));
}

// Each test gets a new fixture and so a folder of its own. Images are written beside CDROOT, not
// inside it, so no image takes in an earlier one.
class BurnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    root = folder.filePath(QStringLiteral("CDROOT"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/OrlixData/IMM/00000001.jpg"), "page"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/ORLIX.INI"), "[VARIE]\r\n"));
    // The staging copy is private; the disc must still be readable by all.
    QFile::setPermissions(root + QStringLiteral("/OrlixData/IMM/00000001.jpg"),
                          QFile::ReadOwner | QFile::WriteOwner);
    // The owner keeps the execute bit, without which the entries below the folder could not be
    // reached.
    QFile::setPermissions(root + QStringLiteral("/OrlixData"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Runs the burner to its end; the outcome and its detail.
  std::pair<Outcome, QString> burn(disc::DiscBurner& burner) {
    // The spy must exist before start(), as a run may end inside that call.
    QSignalSpy finished(&burner, &disc::DiscBurner::finished);
    burner.start(root);
    // wait() looks only for a new signal, so after a run that has already ended it would sit out
    // the full 60 seconds.
    if (finished.isEmpty()) {
      EXPECT_TRUE(finished.wait(60000));
    }
    // Without this, first() would be called on an empty list after a timeout.
    if (finished.isEmpty()) return {Outcome::Failed, QStringLiteral("no end")};
    return {finished.first().at(0).value<Outcome>(), finished.first().at(1).toString()};
  }

  QTemporaryDir folder;
  QString root;
};

TEST_F(BurnerTest, WithoutADriveTheImageIsKeptReadableByAll) {
  disc::DiscBurner burner;
  burner.lookForDrives = false;
  const QString iso = folder.filePath(QStringLiteral("disc.iso"));
  burner.askIsoFile = [&] { return iso; };
  const auto [outcome, detail] = burn(burner);
  ASSERT_EQ(outcome, Outcome::ImageSaved) << detail.toStdString();
  EXPECT_EQ(detail, iso);
  // The mask leaves out Qt's 0x0700 bits, which speak of the current user. What remains must be
  // 0x6000: the image file itself is its owner's alone, unlike the entries in it.
  EXPECT_EQ(QFileInfo(iso).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);

  // The image holds the tree, every entry readable by all.
  const auto listing = testsupport::runCommand("xorriso", {"-indev", iso, "-find", "/", "-exec", "lsdl"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
  EXPECT_TRUE(listing.out.contains("'/OrlixData/IMM/00000001.jpg'")) << listing.out.toStdString();
  EXPECT_TRUE(listing.out.contains("'/ORLIX.INI'"));
  // Each line starts like "-rw-r--r--": the type at 0, the owner at 1 to 3, the group at 4 to 6,
  // others from 7. Copied as it is, the page's 0600 would show '-' at 7.
  for (const QString& line : listing.out.split('\n', Qt::SkipEmptyParts)) {
    ASSERT_GE(line.size(), 10);
    EXPECT_EQ(line[7], QLatin1Char('r')) << line.toStdString();  // others may read
  }
  QTemporaryDir extracted;
  const QString tree = extracted.filePath(QStringLiteral("tree"));
  const auto extract = testsupport::runCommand("osirrox", {"-indev", iso, "-extract", "/", tree});
  ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
  EXPECT_EQ(testsupport::readFile(tree + QStringLiteral("/OrlixData/IMM/00000001.jpg")), QByteArray("page"));

  // A second image over the same file replaces it.
  ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/later.txt"), "x"));
  ASSERT_EQ(burn(burner).first, Outcome::ImageSaved);
  EXPECT_TRUE(testsupport::runCommand("xorriso", {"-indev", iso, "-find", "/", "-exec", "lsdl"})
                  .out.contains("'/later.txt'"));
}

TEST_F(BurnerTest, NoFileNameCancels) {
  disc::DiscBurner burner;
  burner.lookForDrives = false;
  burner.askIsoFile = [] { return QString(); };
  EXPECT_EQ(burn(burner).first, Outcome::Cancelled);
}

TEST_F(BurnerTest, AFailedRunGivesXorrisosReason) {
  disc::DiscBurner burner;
  burner.lookForDrives = false;
  // Nothing creates the folder "missing", so xorriso cannot open its output there.
  burner.askIsoFile = [&] { return folder.filePath(QStringLiteral("missing/disc.iso")); };
  const auto [outcome, detail] = burn(burner);
  EXPECT_EQ(outcome, Outcome::Failed);
  EXPECT_TRUE(detail.contains(QStringLiteral("Cannot acquire drive"))) << detail.toStdString();
}

// A program that cannot be started is told in the program's words, Qt's
// own in brackets.
TEST_F(BurnerTest, AProgramThatCannotStartIsToldInTheProgramsWords) {
  const QString notAProgram = folder.filePath(QStringLiteral("xorriso"));
  ASSERT_TRUE(testsupport::writeFile(notAProgram, "not a program"));
  disc::DiscBurner burner;
  burner.program = notAProgram;
  burner.lookForDrives = false;
  burner.askIsoFile = [&] { return folder.filePath(QStringLiteral("disc.iso")); };
  const auto [outcome, detail] = burn(burner);
  EXPECT_EQ(outcome, Outcome::Failed);
  // Only the frame is compared, since the words in brackets are Qt's and may differ between
  // systems.
  EXPECT_TRUE(detail.startsWith(texts::text(2119) + QStringLiteral(" ("))) << detail.toStdString();
  EXPECT_TRUE(detail.endsWith(QLatin1Char(')'))) << detail.toStdString();
}

TEST_F(BurnerTest, WithoutXorrisoNothingRuns) {
  QTemporaryDir emptyPath;
  const QByteArray before = qgetenv("PATH");
  // An empty folder as the whole PATH hides any installed xorriso. The checks below are EXPECTs,
  // which do not return early, so the old PATH is restored even when one fails.
  qputenv("PATH", emptyPath.path().toLocal8Bit());
  EXPECT_EQ(disc::xorrisoProgram(), QString());
  disc::DiscBurner burner;
  bool asked = false;
  burner.askIsoFile = [&] {
    asked = true;
    return QString();
  };
  EXPECT_EQ(burn(burner).first, Outcome::NotInstalled);
  // The user must not be asked for a file name when nothing could write it.
  EXPECT_FALSE(asked);
  qputenv("PATH", before);
}

}  // namespace

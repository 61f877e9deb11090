/*
 * Drives the LOGINPATH dialog by calling its handlers directly, over two temporary folders: one is
 * the program folder, where ORLIX.INI is written, the other holds the archives. SetUp points the
 * shared program state at the first, so what a handler leaves behind is read back from
 * programState() and the ini file. The folder browser and the message boxes are replaced by a
 * fixed answer and a recording sink, so a test runs without a user. Those replacements outlive a
 * single dialog and are taken away again in TearDown.
 */
#include "shell/login_path.h"
#include "data/data_file_upgrade.h"
#include "platform/ini/ini_file.h"
#include "platform/messages/message_sink.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "support/layout_check.h"
#include "support/office_user.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class LoginPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    programState().setCWORKDIR(programFolder.path() + QLatin1Char('/'));
    messages::setMessageSink(&sink);
  }
  // The sink is a member of this fixture while its pointer is kept outside it, so the pointer is
  // cleared here, before the member is destroyed.
  void TearDown() override {
    messages::setMessageSink(nullptr);
    LOGINPATH::setFolderBrowser({});
    programState().reset();
  }
  // Returns the path with its closing "/", the form the dialog puts into the program state. The
  // one-byte CONTATORI.DBF is no readable table: its presence is enough for the folder to pass as
  // an archive.
  QString makeArchive(const QString& name) {
    const QString folder = archives.filePath(name) + QLatin1Char('/');
    testsupport::writeFile(folder + QStringLiteral("CONTATORI.DBF"), "x");
    return folder;
  }
  QString ini() const { return orlixini::path(programFolder.path()); }
  // A missing key and an empty one both read as an empty string, so available(4) is empty when
  // three folders are remembered.
  QString available(int n) const {
    return ini::IniFile(ini())
        .value(QStringLiteral("AVAILABLE"), QStringLiteral("DataSet%1").arg(n))
        .value_or(QString());
  }
  // The folder is captured by value because the browser is called later, from inside the dialog's
  // handlers.
  void browseTo(const QString& folder) {
    LOGINPATH::setFolderBrowser([folder](QWidget*, const QString&, const QString&) { return folder; });
  }

  QTemporaryDir programFolder;
  QTemporaryDir archives;
  messages::RecordingMessageSink sink;
};

// Result 2 needs both the same archive and the ticked box; otherwise accepting gives 1. With
// ".../ARCH/" current and ".../ARCH" typed, the missing slash is added before comparing, so row
// one gives 1 only for its unticked box and row two gives 2.
TEST_F(LoginPathTest, AcceptingSetsFoldersAndTellsWhetherTheArchiveChanged) {
  const QString archive = makeArchive(QStringLiteral("ARCH"));
  struct Case {
    QString current;
    QString field;
    bool ticked;
    int result;
  } cases[] = {
      {archive, archive.chopped(1), false, 1},  // same archive without its closing "/"
      {archive, archive.chopped(1), true, 2},
      {archive.toLower(), archive, true, 1},  // letter case counts
      {QString(), archive, true, 1},
  };
  for (const auto& c : cases) {
    programState().setCDBFDIRECTORY(c.current);
    LOGINPATH dialog(nullptr);
    dialog.ODCDBFPATH->setText(c.field);
    dialog.ODCLOGON2LASTUSED->setChecked(c.ticked);
    dialog.OK();
    EXPECT_EQ(dialog.RESULT(), c.result) << c.field.toStdString();
    EXPECT_EQ(programState().CDBFDIRECTORY(), archive);
    // makeArchive creates neither sub-folder, so both paths must follow from the archive's own
    // path.
    EXPECT_EQ(programState().CTIFDIRECTORY(), archive + QStringLiteral("imm/"));
    EXPECT_EQ(programState().CFILEDIRECTORY(), archive + QStringLiteral("file/"));
    EXPECT_EQ(orlixini::read(orlixini::LOGON2LASTUSED, ini()),
              c.ticked ? QStringLiteral("Yes") : QStringLiteral("No"));
  }
  EXPECT_TRUE(sink.boxes.isEmpty());
}

// Box 105 is ticked when the key is "Yes" exactly.
TEST_F(LoginPathTest, TheBoxIsTickedFromTheIniFile) {
  // A null value stands for a key that is not in the file at all.
  const struct {
    const char* value;
    bool ticked;
  } cases[] = {{"Yes", true}, {"No", false}, {"yes", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // Without the removal, the last case would read the "yes" left by the case before it instead
    // of a missing key.
    QFile::remove(ini());
    if (c.value) orlixini::write(orlixini::LOGON2LASTUSED, QString::fromLatin1(c.value), ini());
    const LOGINPATH dialog(nullptr);
    EXPECT_EQ(dialog.ODCLOGON2LASTUSED->isChecked(), c.ticked) << (c.value ? c.value : "(none)");
  }
}

TEST_F(LoginPathTest, FolderWithoutArchiveIsRefused) {
  LOGINPATH dialog(nullptr);
  // Shown first, because a dialog that was never shown would not be visible after the refusal
  // either, and the check below is that it stays open.
  dialog.show();
  dialog.ODCDBFPATH->setText(archives.path());
  dialog.OK();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Archivio non trovato"));
  EXPECT_EQ(dialog.RESULT(), 0);
  EXPECT_TRUE(dialog.isVisible());
  // The refusal comes before anything is saved: not even the state of the box reaches the ini
  // file.
  EXPECT_FALSE(QFileInfo::exists(ini()));
}

// The file starts as B, GONE, A. Adding C closes the gap left by the missing folder, giving B, A,
// C in DataSet1 to DataSet3. The removal handler then writes the list sorted, so A moves to
// DataSet1 and B to DataSet2.
TEST_F(LoginPathTest, RememberedListKeepsOrderOnAddAndSortsOnRemove) {
  const QString b = makeArchive(QStringLiteral("B"));
  const QString a = makeArchive(QStringLiteral("A"));
  const QString gone = archives.filePath(QStringLiteral("GONE/"));
  const ini::IniFile file(ini());
  file.writeString(QStringLiteral("AVAILABLE"), QStringLiteral("DataSet1"), b);
  file.writeString(QStringLiteral("AVAILABLE"), QStringLiteral("DataSet2"), gone);
  file.writeString(QStringLiteral("AVAILABLE"), QStringLiteral("DataSet3"), a);

  {
    LOGINPATH dialog(nullptr);
    EXPECT_EQ(dialog.rememberedFolders(), (QStringList{b, a}));  // the missing folder is hidden
    const QString c = makeArchive(QStringLiteral("C"));
    browseTo(c.chopped(1));
    dialog.SETDBFPATH();
    EXPECT_EQ(dialog.ODCDBFPATH->text(), c);
    browseTo(c.chopped(1));
    dialog.SETDBFPATH();  // already listed: the field only
    dialog.OK();
    EXPECT_EQ(available(1), b);
    EXPECT_EQ(available(2), a);
    EXPECT_EQ(available(3), c);
    EXPECT_EQ(available(4), QString());
  }
  {
    LOGINPATH dialog(nullptr);
    dialog.CANCELLAPATH();  // nothing selected: the list is rewritten all the same
    // OK accepts only a folder that holds an archive, so the field is given one that exists.
    dialog.ODCDBFPATH->setText(a);
    dialog.OK();
    EXPECT_EQ(available(1), a);
    EXPECT_EQ(available(2), b);
  }
}

// Creating goes through the program state and the remembered list only. RESULT stays 0 and
// DBFDirectory stays unwritten, because OK was not called.
TEST_F(LoginPathTest, NewArchiveIsCreatedAndRememberedButNotEntered) {
  browseTo(archives.path());
  {
    LOGINPATH dialog(nullptr);
    dialog.NUOVOARCHIVIO();
    EXPECT_EQ(dialog.RESULT(), 0);
  }
  const QString folder = archives.filePath(QStringLiteral("OrlixData/"));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("imm")).isDir());
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("file")).isDir());
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("soggetti.RPT")).isFile()) << "the shipped reports";
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("documenti.RPT")).isFile());
  EXPECT_EQ(programState().CDBFDIRECTORY(), folder);
  EXPECT_EQ(available(1), folder);
  EXPECT_EQ(orlixini::read(orlixini::DBFDirectory, ini()), QString());
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Creazione archivio"));

  LOGINPATH again(nullptr);
  again.NUOVOARCHIVIO();
  // The sink still holds the box of the first creation, hence last().
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Archivio già esistente"));
  EXPECT_EQ(available(2), QString());
}

TEST_F(LoginPathTest, ANewArchiveWhoseReportsCannotBeWrittenSaysWhichAndLeavesNoneCutShort) {
  browseTo(archives.path());
  {
    LOGINPATH dialog(nullptr);
    // Declared after the dialog, so the limit is lifted before the dialog is destroyed.
    testsupport::FileSizeLimit full(0);
    dialog.NUOVOARCHIVIO();
  }
  const QString folder = archives.filePath(QStringLiteral("OrlixData/"));
  QStringList seen;
  for (const auto& box : sink.boxes) seen << box.text;
  // The disc that takes no report takes no ORLIX.INI line either: that write is told too.
  ASSERT_EQ(sink.boxes.size(), 3) << seen.join(u'|').toStdString();
  EXPECT_TRUE(sink.boxes[2].text.endsWith(QStringLiteral("ORLIX.INI"))) << sink.boxes[2].text.toStdString();
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Creazione archivio"));
  for (const char* report : {"soggetti.RPT", "documenti.RPT"}) {
    // Both failed reports are named in the same box, each with its full path.
    EXPECT_TRUE(sink.boxes[1].text.contains(folder + QLatin1String(report)))
        << sink.boxes[1].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1String(report))) << report;
  }
}

// A new archive made by a user of the office whose umask is 077, in the
// office's folder (2770, of the office's group), its tables made as "Update
// Files" makes them after it: every folder and file of it is the office's
// group's, which may read and write it (folders 2770, files 0660), where
// they were the maker's alone (2700 and 0600) and no other station could
// open the archive.
TEST_F(LoginPathTest, ANewArchiveMadeInTheOfficesFolderIsTheOfficesWhateverTheMakersUmask) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "another user of the office needs root";
  QTemporaryDir office;
  ASSERT_EQ(::chown(QFile::encodeName(office.path()).constData(), 0, testsupport::kOfficeGroup), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(office.path()).constData(), 02770), 0);
  // QTemporaryDir makes its folder for its owner alone; the maker is another user and has to write
  // ORLIX.INI in it.
  ASSERT_EQ(::chmod(QFile::encodeName(programFolder.path()).constData(), 0777), 0);
  browseTo(office.path());
  const QString folder = office.filePath(QStringLiteral("OrlixData/"));
  const testsupport::OfficeUser maker{testsupport::kUserA.uid, testsupport::kOfficeGroup, 077};
  const int made = testsupport::runAsOfficeUser(maker, [&] {
    LOGINPATH dialog(nullptr);
    dialog.NUOVOARCHIVIO();
    return data::upgradeDataFiles(folder).ok() ? 0 : 1;
  });
  ASSERT_EQ(made, 0);
  ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("CONTATORI.DBF")));
  int files = 0;
  QDirIterator it(office.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    const bool isFolder = S_ISDIR(info.st_mode);
    files += isFolder ? 0 : 1;
    EXPECT_EQ(info.st_gid, testsupport::kOfficeGroup) << path.toStdString();
    // The mask drops the file type and keeps the set-group-ID bit, the leading 2 of 02770, which
    // makes new entries inherit the folder's group.
    EXPECT_EQ(info.st_mode & 07777, isFolder ? 02770u : 0660u)
        << path.toStdString() << " 0" << std::oct << (info.st_mode & 07777);
  }
  // Guards against a walk that found next to nothing and so checked nothing.
  EXPECT_GE(files, 10);
}

TEST_F(LoginPathTest, LayoutTextsFit) {
  LOGINPATH dialog(nullptr);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&dialog, "LoginPath"));
}

}  // namespace

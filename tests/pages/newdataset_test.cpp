// The archive-disc wizard offscreen: its modes, the folder dialogs, the
// copy and the burn; and the dialog that makes a new folder.

#include "pages/newdataset.h"
#include "services/utilities.h"

#include "disc_archive_fixture.h"
#include "platform/messages/message_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Wizard under test with its virtual hooks answered from fields, so that no modal dialog can block
// an offscreen run. The tests press the real buttons through click() and then read the wizard's
// mode, its path and the state of its widgets.
class TestWizard : public NEWDATASET {
 public:
  using NEWDATASET::NEWDATASET;
  // Answers are used up from the front, one for each chooseFolder() call; once the list is empty,
  // further calls cancel too.
  QStringList folderAnswers;  // "" cancels
  QString isoFile;
  int directoryResult = 0;
  QString directoryMade;

  // Widgets are looked up by object name. A name that matches nothing, or a widget of another
  // type, gives a null pointer that the helpers below dereference, so renaming a control in the
  // wizard means renaming it here.
  template <typename T>
  T* control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }
  bool enabled(const char* name) const { return control<QWidget>(name)->isEnabled(); }
  // isVisibleTo() asks whether the widget would show if the wizard did. Most tests never show the
  // wizard, and isVisible() would then be false for every icon and label.
  bool shown(const char* name) const { return control<QWidget>(name)->isVisibleTo(this); }
  // A real mouse event takes the same path as the user's click, so a disabled button ignores it,
  // which calling the slot directly would not show.
  void click(const char* name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }

 protected:
  QString chooseFolder(const QString&, const QString&) override {
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
  }
  // The path is handed over even when the result is 0, so a test can tell whether the wizard looks
  // at the result before it uses the path.
  int runNewDirectoryDialog(QString& created) override {
    created = directoryMade;
    return directoryResult;
  }
  QString askIsoFile() override { return isoFile; }
  // Runs in the middle of the copy, which lets a test look at the wizard while it is busy; without
  // a callback it does nothing.
  void letEventsThrough() override {
    if (duringCopy) duringCopy();
  }

 public:
  std::function<void()> duringCopy;

 protected:
  // Drives are not looked for, so the burn takes the ISO file road on a machine with a burner as
  // on one without.
  void prepareBurner(disc::DiscBurner& burner) override { burner.lookForDrives = false; }
};

// Gives each test a data folder of its own, an archive to copy from and a sink that records
// message boxes instead of showing them.
class WizardTest : public ::testing::Test {
 protected:
  // The variable must be set before a wizard is built, since the wizard settles its staging folder
  // as it is constructed. The old value is kept because the environment belongs to the whole
  // process.
  WizardTest() : scoped(&sink) {
    dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  }
  ~WizardTest() override { qputenv("XDG_DATA_HOME", dataHome); }

  // Plain contents of three archive pages, used as search patterns: a file under a folder that
  // contains one of them is a copy left in the clear.
  static QList<QByteArray> plainPages() {
    return {disctest::DiscArchive::page(1), disctest::DiscArchive::page(3), disctest::DiscArchive::page(4)};
  }

  // The order of these members matters: sink is built before scoped, which takes its address, and
  // is destroyed after it.
  QTemporaryDir home;
  QByteArray dataHome;
  disctest::DiscArchive archive;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped;
};

// The starting state is mode 10 with burning type "1". The staging folder already exists, so the
// wizard can copy at once, while both folder buttons and the burn stay disabled.
TEST_F(WizardTest, OpensOnTheStagingFolderWithOnlyTheCopyToDo) {
  TestWizard wizard(nullptr);
  EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Masterizzazione CD"));
  EXPECT_TRUE(wizard.control<QRadioButton>("XPSTANDARDWIZ")->isChecked());
  EXPECT_EQ(wizard.TIPOBURNING(), QStringLiteral("1"));
  EXPECT_EQ(wizard.mode(), 10);
  // Start and end are checked apart, which leaves the folders between the data home and "CD
  // Burning" open.
  EXPECT_TRUE(wizard.DATAPATH().startsWith(home.path() + QLatin1Char('/')));
  EXPECT_TRUE(wizard.DATAPATH().endsWith(QStringLiteral("/CD Burning")));
  EXPECT_TRUE(QFileInfo(wizard.DATAPATH()).isDir());
  EXPECT_TRUE(wizard.shown("DATAPATHLABEL"));
  EXPECT_EQ(wizard.control<QLabel>("DATAPATHLABEL")->text(), wizard.DATAPATH());
  EXPECT_FALSE(wizard.shown("OKICO0"));
  EXPECT_TRUE(wizard.shown("OKICO1"));
  EXPECT_FALSE(wizard.shown("OKICO2"));
  EXPECT_FALSE(wizard.shown("OKICO3"));
  EXPECT_TRUE(wizard.enabled("TIPOBURNING"));
  EXPECT_TRUE(wizard.enabled("COPYDOCUMENTS"));
  EXPECT_TRUE(wizard.enabled("FINISHEDBUTTON"));
  EXPECT_FALSE(wizard.enabled("CREATENEWDIR"));
  EXPECT_FALSE(wizard.enabled("SELECTDIR"));
  EXPECT_FALSE(wizard.enabled("CDBURN"));
}

// Follows the manual road through its modes: 0 with no folder, 1 once a folder is chosen, 2 once
// the copy is done. At each step the buttons that make no sense yet, or no longer, must be
// disabled.
TEST_F(WizardTest, ManualRoadChoosesAFolderFirst) {
  TestWizard wizard(nullptr);
  wizard.click("MANUALE");
  EXPECT_EQ(wizard.TIPOBURNING(), QStringLiteral("3"));
  // Changing road drops the staging path, so a manual copy cannot land in the staging folder by
  // default.
  EXPECT_EQ(wizard.DATAPATH(), QString());
  EXPECT_FALSE(wizard.shown("OKICO1"));
  EXPECT_TRUE(wizard.enabled("CREATENEWDIR"));
  EXPECT_TRUE(wizard.enabled("SELECTDIR"));
  EXPECT_FALSE(wizard.enabled("COPYDOCUMENTS"));
  EXPECT_FALSE(wizard.enabled("CDBURN"));

  // A cancelled folder dialog leaves nothing to copy to.
  wizard.click("SELECTDIR");
  EXPECT_EQ(wizard.mode(), 0);
  EXPECT_FALSE(wizard.enabled("COPYDOCUMENTS"));
  // So does a cancelled folder-making dialog.
  wizard.click("CREATENEWDIR");
  EXPECT_EQ(wizard.mode(), 0);
  EXPECT_FALSE(wizard.enabled("COPYDOCUMENTS"));

  // One answer is queued, for the next click alone; the two cancelled dialogs above ran with an
  // empty list and a result of 0.
  wizard.folderAnswers << archive.base() + QStringLiteral("export");
  QDir().mkpath(archive.base() + QStringLiteral("export"));
  wizard.click("SELECTDIR");
  EXPECT_EQ(wizard.mode(), 1);
  EXPECT_EQ(wizard.DATAPATH(), archive.base() + QStringLiteral("export"));
  EXPECT_TRUE(wizard.shown("DATAPATHLABEL"));
  EXPECT_TRUE(wizard.shown("OKICO1"));
  EXPECT_TRUE(wizard.enabled("COPYDOCUMENTS"));
  EXPECT_FALSE(wizard.enabled("SELECTDIR"));

  wizard.click("COPYDOCUMENTS");
  EXPECT_EQ(wizard.mode(), 2);
  // The manual road puts the disc's tree in a CDROOT folder below the chosen one. The staging road
  // has no such level: there OrlixData lies directly under DATAPATH().
  EXPECT_TRUE(QFileInfo(archive.base() + QStringLiteral("export/CDROOT/OrlixData/document.dbf")).isFile());
  // After the copy the road and the folder are fixed, so the path still names the place where the
  // files are when the burn is pressed.
  EXPECT_FALSE(wizard.enabled("TIPOBURNING"));
  EXPECT_FALSE(wizard.enabled("CREATENEWDIR"));
  EXPECT_FALSE(wizard.enabled("SELECTDIR"));
  EXPECT_FALSE(wizard.enabled("COPYDOCUMENTS"));
  EXPECT_TRUE(wizard.enabled("CDBURN"));
  EXPECT_TRUE(wizard.enabled("FINISHEDBUTTON"));
  EXPECT_TRUE(wizard.shown("OKICO1"));
  EXPECT_TRUE(wizard.shown("OKICO2"));
  EXPECT_FALSE(wizard.shown("OKICO3"));
  // The end box names what the copy left out (the fixture's forged names).
  ASSERT_FALSE(sink.boxes.isEmpty());
  EXPECT_TRUE(sink.boxes.last().text.startsWith("Copia terminata. Non sono stati copiati sul disco"));
  // The A7 line is closed by a line break and the A8 line ends the text, so the names come one to
  // a line with nothing after the last.
  EXPECT_TRUE(sink.boxes.last().text.contains("\nPagina ../evil del documento A7\n"));
  EXPECT_TRUE(sink.boxes.last().text.endsWith("\nFile allegato /dev/zero del documento A8"));

  // "Masterizza" only tells the user to burn CDROOT himself.
  sink.boxes.clear();
  wizard.click("CDBURN");
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text,
            QStringLiteral("Masterizzare il contenuto della cartella CDROOT manualmente con il "
                           "vostro programma preferito"));
  // No burn was started, so the wizard must not be left waiting for one to end.
  EXPECT_FALSE(wizard.busy());
}

// The copy lets events through once per document: meanwhile nothing of the
// wizard can be pressed and it cannot be closed.
TEST_F(WizardTest, ControlsWaitWhileTheCopyRuns) {
  TestWizard wizard(nullptr);
  int seen = 0;
  // Runs inside the COPYDOCUMENTS click, before it returns. The expectations here are the only
  // ones that see the busy state, and the counter proves later that they ran.
  wizard.duringCopy = [&] {
    ++seen;
    EXPECT_TRUE(wizard.busy());
    for (const char* name : {"TIPOBURNING", "COPYDOCUMENTS", "FINISHEDBUTTON", "CDBURN"})
      EXPECT_FALSE(wizard.enabled(name)) << name;
    // A dialog that accepted this reject() would have result 0 as well, so the visibility check
    // after the copy is what shows that it stayed open.
    wizard.reject();
    EXPECT_EQ(wizard.result(), 0);
  };
  // The wizard has to be shown here, unlike in the other tests, because isVisible() below depends
  // on it.
  wizard.show();
  wizard.click("COPYDOCUMENTS");
  EXPECT_EQ(seen, 7);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(wizard.mode(), 2);
  EXPECT_TRUE(wizard.enabled("FINISHEDBUTTON"));
  EXPECT_TRUE(wizard.enabled("CDBURN"));
  EXPECT_FALSE(wizard.enabled("COPYDOCUMENTS"));
}

// A result of 1 from the folder-making dialog moves the wizard to mode 1, with the reported path
// taken as it stands, trailing slash included.
TEST_F(WizardTest, AMadeFolderIsTheImagesParent) {
  TestWizard wizard(nullptr);
  wizard.click("MANUALE");
  wizard.directoryResult = 1;
  wizard.directoryMade = archive.base() + QStringLiteral("made/");
  wizard.click("CREATENEWDIR");
  EXPECT_EQ(wizard.mode(), 1);
  EXPECT_EQ(wizard.DATAPATH(), archive.base() + QStringLiteral("made/"));
}

// The whole staging road: copy, burn to an image, read the image back with another program, then
// search the disk for plain pages left behind.
TEST_F(WizardTest, StagingRoadBurnsToAnIsoFileWithoutADrive) {
  TestWizard wizard(nullptr);
  wizard.click("COPYDOCUMENTS");
  ASSERT_EQ(wizard.mode(), 2);
  EXPECT_TRUE(QFileInfo(wizard.DATAPATH() + QStringLiteral("/OrlixData/IMM/00000001.jpg")).isFile());

  wizard.isoFile = archive.base() + QStringLiteral("disc.iso");
  sink.boxes.clear();
  wizard.click("CDBURN");
  // The burn goes on after the click returns, so the wizard is busy here and its burn and finish
  // buttons are locked against a second start or an early close.
  EXPECT_TRUE(wizard.busy());
  EXPECT_FALSE(wizard.enabled("CDBURN"));
  EXPECT_FALSE(wizard.enabled("FINISHEDBUTTON"));
  // qWaitFor() keeps the event loop turning, so the wizard can learn that the burn has ended. It
  // gives up after 60000 ms, one minute, and the test stops there since the image may not be
  // whole.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.busy(); }, 60000));
  EXPECT_TRUE(wizard.enabled("CDBURN"));
  EXPECT_TRUE(wizard.enabled("FINISHEDBUTTON"));
  // A successful burn opens no box.
  EXPECT_TRUE(sink.boxes.isEmpty());

  QTemporaryDir extracted;
  const QString tree = extracted.filePath(QStringLiteral("tree"));
  // The image is unpacked from its root into a folder not yet made, so the listing below holds
  // what came from the disc and nothing else.
  const auto extract = testsupport::runCommand("osirrox", {"-indev", wizard.isoFile, "-extract", "/", tree});
  ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
  EXPECT_EQ(disctest::entries(tree), (QStringList{"AUTORUN.INF", "ENGDLL.qm", "ORLIX.INI", "OrlixData",
                                                  "OrlixDocViewer", "website.htm"}));
  // The page on the disc equals the plain page byte for byte: the disc can be read without the
  // archive's password.
  EXPECT_EQ(testsupport::readFile(tree + QStringLiteral("/OrlixData/IMM/00000001.jpg")),
            disctest::DiscArchive::page(1));
  // The image holds the copy now: nothing of the archive stays in the clear
  // under the user's folders but the image the user asked for.
  EXPECT_EQ(testsupport::filesContaining(home.path(), plainPages(), {wizard.isoFile}), QStringList());
  EXPECT_EQ(testsupport::filesContaining(archive.base(), plainPages(), {wizard.isoFile}), QStringList());
}

// Staged pages lie in the clear, so they must go both when a wizard closes without burning and,
// after a crash, through the sweep at the next start.
TEST_F(WizardTest, StagedCopiesGoWhenTheWizardClosesAndAfterACrashAtTheNextStart) {
  QString staging;
  {
    TestWizard wizard(nullptr);
    wizard.click("COPYDOCUMENTS");
    ASSERT_EQ(wizard.mode(), 2);
    // Kept outside the block because the path is needed again after the wizard is destroyed.
    staging = wizard.DATAPATH();
    // Shows that the search does find staged pages; without this, the empty results further down
    // would prove nothing.
    ASSERT_FALSE(testsupport::filesContaining(staging, plainPages()).isEmpty());
  }  // closed without burning
  EXPECT_EQ(testsupport::filesContaining(home.path(), plainPages()), QStringList());

  // A run that crashed left its staged copies: the next start empties them,
  // unless a running wizard holds the folder.
  ASSERT_TRUE(
      testsupport::writeFile(staging + "/OrlixData/IMM/00000001.jpg", disctest::DiscArchive::page(1)));
  // The hold is taken by this same process, so the sweep must respect it even when holder and
  // sweeper are one program.
  ASSERT_TRUE(holdDiscStaging());
  sweepDiscStaging();
  EXPECT_FALSE(testsupport::filesContaining(home.path(), plainPages()).isEmpty());
  // With the hold released, the same sweep removes the same file, so it was the hold that kept it.
  releaseDiscStaging();
  sweepDiscStaging();
  EXPECT_EQ(testsupport::filesContaining(home.path(), plainPages()), QStringList());
}

// The copy is made with the normal PATH and only the burn runs with an empty one, so the message
// comes from the burn.
TEST_F(WizardTest, BurningWithoutXorrisoSaysTheBurnerIsMissing) {
  TestWizard wizard(nullptr);
  wizard.click("COPYDOCUMENTS");
  ASSERT_EQ(wizard.mode(), 2);
  sink.boxes.clear();
  QTemporaryDir emptyPath;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", emptyPath.path().toLocal8Bit());
  wizard.click("CDBURN");
  // Put back before the first assertion: a failing ASSERT leaves the function at once, and later
  // tests would inherit the empty PATH.
  qputenv("PATH", path);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Libreria XP burning non installata"));
  EXPECT_FALSE(wizard.busy());
}

// The data home is made an ordinary file, under which no folder can be created. The wizard then
// opens with an empty path, and the copy answers with a box that points to manual burning.
TEST_F(WizardTest, NoStagingFolderCopiesNothing) {
  QFile blocker(home.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  // Must come before the wizard is built; the fixture's destructor restores the real value.
  qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
  TestWizard wizard(nullptr);
  EXPECT_EQ(wizard.DATAPATH(), QString());
  wizard.click("COPYDOCUMENTS");
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Impossibile usare XP Wizard, masterizzare manualmente"));
  EXPECT_EQ(wizard.mode(), 10);
}

// --- NEWDATASETDIRECTORY -------------------------------------------------

class TestDirectoryDialog : public NEWDATASETDIRECTORY {
 public:
  using NEWDATASETDIRECTORY::NEWDATASETDIRECTORY;
  QString folderAnswer;
  // Texts that would have gone into a message box, in order, so a test can check that exactly one
  // was given.
  QStringList failures;

 protected:
  QString chooseFolder(const QString&, const QString&) override { return folderAnswer; }
  void showFailure(const QString& text) override { failures << text; }
};

// The OK button follows both fields: a name alone is not enough, and clearing the name disables it
// again although the base stays.
TEST(NewDataSetDirectory, OkWaitsForABaseAndAName) {
  TestDirectoryDialog dialog(nullptr);
  QTest::keyClicks(dialog.nameEdit(), QStringLiteral("Dati"));
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  // The root already ends in a slash and must stay "/"; the folder chosen further down has none
  // and gets one.
  dialog.folderAnswer = QStringLiteral("/");
  dialog.SELECTBASE();
  EXPECT_EQ(dialog.BASEDIRECTORY(), QStringLiteral("/"));
  EXPECT_EQ(dialog.baseLabel()->text(), QStringLiteral("/"));
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  dialog.nameEdit()->clear();
  EXPECT_FALSE(dialog.okButton()->isEnabled());

  QTemporaryDir base;
  dialog.folderAnswer = base.path() + QStringLiteral("/Dati");
  dialog.SELECTBASE();
  EXPECT_EQ(dialog.BASEDIRECTORY(), base.path() + QStringLiteral("/Dati/"));
}

// Refused names first, each with a dialog of its own, then a name that works, then a base that
// does not exist.
TEST(NewDataSetDirectory, MakesOneFolderUnderTheBase) {
  QTemporaryDir base;
  QDir().mkpath(base.filePath(QStringLiteral("Esiste")));
  struct Case {
    QString name;
    QString failure;  // empty: made
  };
  const QString invalid = QStringLiteral("Invalid Name for new Directory");
  // A slash would reach into another folder, "." and ".." name folders that exist already, and 256
  // characters are one more than the 255 bytes a Linux file name may have.
  const Case cases[] = {
      {QStringLiteral("Esiste"), QStringLiteral("A file or directory named ") + base.path() +
                                     QStringLiteral("/Esiste already exists.")},
      {QStringLiteral("a/b"), invalid},
      {QStringLiteral(".."), invalid},
      {QStringLiteral("."), invalid},
      {QString(256, QLatin1Char('n')), invalid},
  };
  for (const Case& c : cases) {
    TestDirectoryDialog dialog(nullptr);
    dialog.setBASEDIRECTORY(base.path() + QLatin1Char('/'));
    dialog.nameEdit()->setText(c.name);
    // Called directly, so the checks inside OK() are tested whatever the state of the button.
    dialog.OK();
    EXPECT_EQ(dialog.failures, QStringList{c.failure}) << c.name.toStdString();
    EXPECT_EQ(dialog.result(), 0);
  }
  // None of the refused names left a folder behind.
  EXPECT_EQ(disctest::entries(base.path()), QStringList{"Esiste"});

  TestDirectoryDialog dialog(nullptr);
  dialog.setBASEDIRECTORY(base.path() + QLatin1Char('/'));
  // The blanks around the name are dropped: "  Export  " makes Export, and the reported path ends
  // in a slash as the base does.
  dialog.nameEdit()->setText(QStringLiteral("  Export  "));
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.failures.isEmpty());
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(dialog.NEWDIRECTORYCREATED(), base.path() + QStringLiteral("/Export/"));
  EXPECT_TRUE(QFileInfo(base.filePath(QStringLiteral("Export"))).isDir());

  // A missing base folder: the system's reason by its number.
  TestDirectoryDialog missing(nullptr);
  // Only the last folder is made, never its parents. With "none" missing the system answers
  // ENOENT, which is 2 on Linux, so the text reads "Check DOS Error 2."
  missing.setBASEDIRECTORY(base.path() + QStringLiteral("/none/"));
  missing.nameEdit()->setText(QStringLiteral("x"));
  missing.OK();
  EXPECT_EQ(missing.failures, QStringList{QStringLiteral("Check DOS Error %1.").arg(ENOENT)});
}

}  // namespace

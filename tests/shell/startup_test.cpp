#include "shell/startup.h"
#include "data/data_file_upgrade.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/work_areas.h"
#include "quiet_shell_host.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/working_copies.h"
#include "shell/archive_entry.h"
#include "shell/login_path.h"
#include "shell/logon_dialog.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/shell_host.h"
#include "support/child_process.h"
#include "support/deep_path.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <string>

namespace {

// The archive's administrator password "ADMIN1", and a program folder whose
// ORLIX.INI takes the archive unseen at the start, without the tip of the day;
// ORLIX.INI names the archive's folder as `named` where given.
void prepareForTheLogon(const TestArchive& archive, const QTemporaryDir& programFolder,
                        const QString& named = QString()) {
  xbase::Table counters;
  ASSERT_TRUE(counters.open(archive.folder() + QStringLiteral("CONTATORI")).ok());
  ASSERT_TRUE(counters.goTop().ok() && counters.lockRecord().ok());
  ASSERT_TRUE(
      counters.fieldPut(u"PASSADMIN", crypto::Crypt(QStringLiteral("ADMIN1"), QStringLiteral("QZVW"))).ok());
  ASSERT_TRUE(counters.close().ok());
  const QString ini = orlixini::path(programFolder.path());
  orlixini::write(orlixini::DBFDirectory, named.isEmpty() ? archive.folder() : named, ini);
  orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), ini);
  orlixini::write(orlixini::TIPOFDAY, QStringLiteral("No"), ini);
  programState().reset();
}

// Every row of the archive's access log, its tag and text, in the order held.
QStringList accessLogOf(const QString& folder) {
  QStringList rows;
  xbase::Table log;
  if (!log.open(folder + QStringLiteral("LOGFILE"), {.shared = true, .readOnly = true}).ok()) return rows;
  for (auto s = log.goTop(); s.ok() && !log.eof(); s = log.skip())
    rows << log.fieldGet(u"NDOC").value().toString().trimmed() + QLatin1Char('|') +
                log.fieldGet(u"TESTO").value().toString().trimmed();
  return rows;
}
// The log of a run whose administrator logged on, then ended the program.
const QStringList kLoggedOnAndOut = {QStringLiteral("LOGIN|LOGIN eseguito Amministratore"),
                                     QStringLiteral("LOGOUT|Uscita")};

// A whole start driven through its windows: the logon with the
// administrator password, the archive choice taken as it stands, every box
// answered No where it asks (Yes where `yesTo` says so), else OK, its text
// noted (any other dialog rejected, its caption noted: nothing unforeseen
// keeps the run waiting), and the program ended from the main window once
// reached. With `keptToTheUpgrade`, once the main window stands without a
// logon with its commands kept to the upgrade, that runs (once, posted).
struct DrivenStart {
  bool reached = false;  // the main window, logged on
  bool keptToTheUpgrade = false;
  bool choiceShown = false;  // the archive choice came up for the user
  QStringList boxes;
  QString caption;          // the main window's, once reached
  QString dataFolder;       // the archive's folder, then
  QString workingCopies;    // the run's folder of working copies, then
  QString archivePassword;  // as the program held it at its end
};
struct StartDriving {
  std::function<bool(const QString&)> yesTo;
  std::function<void(MAINWINDOW&)> keptToTheUpgrade;
};
DrivenStart startAndLogOn(const QString& programFolder, const StartDriving& driving = {}) {
  DrivenStart run;
  bool loggedOn = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    MAINWINDOW* window = MAINWINDOW::SYSOBJECT();
    if (auto* logon = qobject_cast<LOGONDIALOG*>(modal)) {
      logon->PASSWORD->setText(QStringLiteral("ADMIN1"));
      logon->OKBUTTON();
      loggedOn = true;
    } else if (auto* choice = qobject_cast<LOGINPATH*>(modal)) {
      // Taken as it stands once; a choice that does not take it ends the run.
      // (posted: a box it shows then waits inside this tick's own call)
      if (run.choiceShown)
        choice->reject();
      else
        QTimer::singleShot(0, choice, [choice] { choice->OK(); });
      run.choiceShown = true;
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      run.boxes << box->text();
      QAbstractButton* answer =
          box->button(driving.yesTo && driving.yesTo(box->text()) ? QMessageBox::Yes : QMessageBox::No);
      if (!answer) answer = box->button(QMessageBox::Ok);
      if (answer)
        answer->click();
      else
        box->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      run.boxes << dialog->windowTitle();
      dialog->reject();
    } else if (loggedOn && window && !modal) {
      run.reached = true;
      run.caption = window->windowTitle();
      run.dataFolder = programState().CDBFDIRECTORY();
      run.workingCopies = programState().CTMPDIRECTORY();
      window->close();
    } else if (window && !modal && driving.keptToTheUpgrade && !run.keptToTheUpgrade &&
               window->menu()->action(16386)->isEnabled() && !window->menu()->action(16380)->isEnabled()) {
      run.keptToTheUpgrade = true;
      QTimer::singleShot(0, window, [&driving, window] { driving.keptToTheUpgrade(*window); });
    }
  });
  driver.start(20);
  EXPECT_EQ(APPSTART(*qApp, programFolder), 0);
  driver.stop();
  run.archivePassword = programState().CARCHIVEPASSWORD();
  programState().reset();
  return run;
}

// A whole run through its windows: the logon with the administrator
// password, then the end of the program from the main window.
TEST(StartupTest, LogsOnAsAdministratorAndLeavesInOrder) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  QTemporaryDir programFolder;
  prepareForTheLogon(archive, programFolder);
  const QString ini = orlixini::path(programFolder.path());

  const DrivenStart run = startAndLogOn(programFolder.path());
  EXPECT_TRUE(run.reached);
  EXPECT_EQ(run.boxes, QStringList()) << run.boxes.join(u'\n').toStdString();
  EXPECT_EQ(run.caption, QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 ) Liv. protezione: 5"));
  EXPECT_EQ(run.archivePassword, QStringLiteral("ADMIN1"));
  EXPECT_FALSE(run.workingCopies.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(run.workingCopies));
  EXPECT_TRUE(programWorkAreas().aliases().isEmpty());
  EXPECT_EQ(accessLogOf(archive.folder()), kLoggedOnAndOut);
  // Taken unseen, the archive is taken so at the next start too.
  EXPECT_EQ(orlixini::read(orlixini::LOGON2LASTUSED, ini), QStringLiteral("Yes"));
}

// An archive whose folder ORLIX.INI names by a path longer than 79
// characters (a share mounted deep in a user's home) is taken unseen at the
// start, by its whole path, as one whose path is short.
TEST(StartupTest, AnArchiveNamedByALongPathIsTakenAtTheStartByItsWholePath) {
  for (const int length : {79, 80, 150}) {
    SCOPED_TRACE(length);
    programState().reset();
    TestArchive archive;
    archive.makeIndexes();
    QTemporaryDir programFolder;
    const QTemporaryDir share;
    const QString named = testsupport::deepPathTo(archive.folder(), share.path(), length);
    ASSERT_EQ(named.size(), length);
    prepareForTheLogon(archive, programFolder, named);

    const DrivenStart run = startAndLogOn(programFolder.path());
    EXPECT_TRUE(run.reached);
    EXPECT_FALSE(run.choiceShown);
    EXPECT_EQ(run.boxes, QStringList()) << run.boxes.join(u'\n').toStdString();
    EXPECT_EQ(run.dataFolder, named);
    EXPECT_EQ(accessLogOf(archive.folder()), kLoggedOnAndOut);
  }
}

// Every record of the documents' table, its code and note, in the order held.
QStringList documentsOf(const QString& folder) {
  QStringList rows;
  xbase::Table documents;
  if (!documents.open(folder + QStringLiteral("DOCUMENT.DBF"), {.shared = true, .readOnly = true}).ok())
    return rows;
  for (auto s = documents.goTop(); s.ok() && !documents.eof(); s = documents.skip())
    rows << documents.fieldGet(u"CODICE").value().toString().trimmed() + QLatin1Char('|') +
                documents.fieldGet(u"MYNOTA").value().toString().trimmed();
  return rows;
}

// Five documents with their notes, and every table's index.
void fileFiveDocuments(const TestArchive& archive) {
  xbase::Table documents;
  ASSERT_TRUE(documents.open(archive.folder() + QStringLiteral("DOCUMENT.DBF")).ok());
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(documents.append().ok());
    ASSERT_TRUE(documents.fieldPut(u"CODICE", QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))).ok());
    ASSERT_TRUE(documents.fieldPut(u"MYNOTA", QStringLiteral("nota %1").arg(i)).ok());
    ASSERT_TRUE(documents.commit().ok());
  }
  ASSERT_TRUE(documents.close().ok());
  archive.makeIndexes();
}

// An archive of five documents with their notes and every index, whose
// administrator logs on at the start, the archive taken unseen.
class UpgradeCutShortStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    fileFiveDocuments(archive);
    prepareForTheLogon(archive, programFolder);
    documents = documentsOf(folder);
    ASSERT_EQ(documents.size(), 5);
  }
  TestArchive archive;
  const QString folder = archive.folder();
  QTemporaryDir programFolder;
  QStringList documents;
};

// The renames of a swap failing as a full disc fails them, from the `at`-th on.
int renamesBeforeTheFullDisc = 0;
int fullDiscAtRenames(const char* call, const QString&) {
  return std::string_view(call) == "file: renamed" && --renamesBeforeTheFullDisc <= 0 ? ENOSPC : 0;
}

// "Update Files" cut short in the swap of a table the logon opens (the
// documents', the users', the counters'): killed once its journal is
// written and after each rename in turn, or the disc full at each rename
// from then on (its undo failing alike: the swap left half done, its journal
// kept). The next start of the program carries out the journal before the
// logon opens the tables: the main window is reached, every document is
// there once with its note, and no journal is left.
TEST_F(UpgradeCutShortStartup, NeverKeepsTheOfficeFromTheLogon) {
  QTemporaryDir pristine;
  for (const QString& name : QDir(folder).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(folder + name, pristine.filePath(name)));
  const auto restore = [&] {
    for (const QString& name : QDir(folder).entryList(QDir::Files)) QFile::remove(folder + name);
    for (const QString& name : QDir(pristine.path()).entryList(QDir::Files))
      QFile::copy(pristine.filePath(name), folder + name);
  };
  const auto inWatchedSwap = [](const QString& step) {
    return (step.startsWith(QLatin1String("DOCUMENT:")) || step.startsWith(QLatin1String("Utenti:")) ||
            step.startsWith(QLatin1String("CONTATORI:"))) &&
           (step.endsWith(QLatin1String(":journal")) || step.contains(QLatin1String(":renamed ")));
  };
  const auto startAfter = [&](const char* cut) {
    SCOPED_TRACE(cut);
    EXPECT_TRUE(QFile::exists(folder + QLatin1String(data::kUpgradeJournal)));
    const DrivenStart run = startAndLogOn(programFolder.path());
    EXPECT_TRUE(run.reached) << run.boxes.join(u'\n').toStdString();
    EXPECT_EQ(documentsOf(folder), documents);
    EXPECT_FALSE(QFile::exists(folder + QLatin1String(data::kUpgradeJournal)));
  };

  int killed = 0;
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE(testing::Message() << "killed at step " << stop);
    restore();
    testsupport::Child upgrade([&](testsupport::Child&) {
      int step = 0;
      data::UpgradeOptions options;
      options.durable = false;
      options.checkpoint = [&](const QString& at) {
        if (inWatchedSwap(at) && ++step == stop) ::raise(SIGKILL);
      };
      (void)data::upgradeDataFiles(folder, options);
      return 0;
    });
    if (upgrade.wait() != -1) break;
    ++killed;
    startAfter("killed");
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(killed, 9);

  for (int at = 2; at <= 4; ++at) {
    SCOPED_TRACE(testing::Message() << "disc full from the documents' rename " << at);
    restore();
    renamesBeforeTheFullDisc = at;
    xbase::setFileCallFailure(fullDiscAtRenames);
    const data::UpgradeResult result = data::upgradeDataFiles(folder, {.checkpoint = {}, .durable = false});
    xbase::setFileCallFailure(nullptr);
    ASSERT_EQ(result.halfSwapped.size(), 1) << data::upgradeReport(result).toStdString();
    startAfter("disc full");
  }
}

// "Update Files" stopped by a full disc in the documents' swap, its undo
// failing alike (the table at its backup name, the journal kept), then a
// start where nothing can be renamed: the journal can be neither finished
// nor undone, which is told with why, and the tables cannot open; the
// program stays with "Update Files" at hand (the other commands wait for a
// logon). Run once the renames work again, it finishes the swap; the
// change of archive then logs on, and every document is there once.
TEST_F(UpgradeCutShortStartup, AStartThatCannotCarryOutTheJournalKeepsUpdateFilesAtHand) {
  renamesBeforeTheFullDisc = 2;
  xbase::setFileCallFailure(fullDiscAtRenames);
  const data::UpgradeResult cut = data::upgradeDataFiles(folder, {.checkpoint = {}, .durable = false});
  ASSERT_EQ(cut.halfSwapped.size(), 1) << data::upgradeReport(cut).toStdString();
  ASSERT_TRUE(QFile::exists(folder + QLatin1String(data::kUpgradeJournal)));

  renamesBeforeTheFullDisc = 0;  // every rename refused from now on
  StartDriving driving;
  driving.yesTo = [](const QString& text) { return text.startsWith(QStringLiteral("Accertarsi")); };
  driving.keptToTheUpgrade = [](MAINWINDOW& window) {
    xbase::setFileCallFailure(nullptr);
    EXPECT_TRUE(window.menu()->runCommand(16386));  // "Update Files"
    EXPECT_TRUE(window.menu()->runCommand(16393));  // the change of archive, and its logon
  };
  const DrivenStart run = startAndLogOn(programFolder.path(), driving);
  xbase::setFileCallFailure(nullptr);
  EXPECT_TRUE(run.keptToTheUpgrade) << run.boxes.join(u'\n').toStdString();
  EXPECT_TRUE(run.reached) << run.boxes.join(u'\n').toStdString();
  ASSERT_FALSE(run.boxes.isEmpty());
  EXPECT_TRUE(run.boxes.first().startsWith(
      QStringLiteral("Un aggiornamento dei file dati interrotto non può essere né completato né annullato: "
                     "impossibile rinominare ")))
      << run.boxes.first().toStdString();
  EXPECT_FALSE(run.boxes.contains(QStringLiteral("Login fallito!")));
  EXPECT_EQ(documentsOf(folder), documents);
  EXPECT_FALSE(QFile::exists(folder + QLatin1String(data::kUpgradeJournal)));
  // Logged on through the change of archive, the end leaves the archive as
  // after a logon at the start: its "LOGOUT" row written, its tables let go.
  EXPECT_EQ(accessLogOf(folder), kLoggedOnAndOut);
  EXPECT_TRUE(programWorkAreas().aliases().isEmpty())
      << programWorkAreas().aliases().join(u' ').toStdString();
}

// The archive's file calls the engine makes, by kind ("file: a read" of a
// table's bytes, "file: a write", "file: made"...).
std::map<std::string, int> gFileCalls;
int countFileCall(const char* call, const QString&) {
  ++gFileCalls[call];
  return 0;
}

// A whole start and logon with its file calls counted, to the program's end.
std::map<std::string, int> countedStart(const QString& programFolder) {
  gFileCalls.clear();
  xbase::setFileCallFailure(countFileCall);
  const DrivenStart run = startAndLogOn(programFolder);
  xbase::setFileCallFailure(nullptr);
  EXPECT_TRUE(run.reached);
  EXPECT_EQ(run.boxes, QStringList()) << run.boxes.join(u'\n').toStdString();
  return gFileCalls;
}

// The start and logon beside another station logged on (in a process of
// its own: its lookups, subjects and documents with their word index held
// open, its logon in the access log) make no more file calls of any kind
// than the same start alone. Both starts follow a first one, so that the
// archive's TEMP folder stands in both (a first start makes it).
TEST(StartupTest, TheLogonBesideAnotherStationCostsNoMoreThanAlone) {
  programState().reset();
  TestArchive archive;
  archive.makeIndexes();
  QTemporaryDir programFolder;
  prepareForTheLogon(archive, programFolder);
  (void)countedStart(programFolder.path());
  const std::map<std::string, int> alone = countedStart(programFolder.path());
  ASSERT_GT(alone.count("file: a read"), 0u);

  const QString folder = archive.folder();
  testsupport::Child other([&](testsupport::Child& self) {
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    ProgramState& state = programState();
    state.setCDBFDIRECTORY(folder);
    state.setCTIFDIRECTORY(folder + QStringLiteral("imm/"));
    state.setCFILEDIRECTORY(folder + QStringLiteral("file/"));
    xbase::settings().defaultFolder = folder;
    shelltest::QuietShellHost host;
    if (!openArchiveLookups(nullptr) || !enterArchive(host, QStringLiteral("ADMIN1"))) return 3;
    logAccess(QStringLiteral("LOGIN"), QStringLiteral("LOGIN eseguito Amministratore"));
    data::InitArgs shared;
    shared.shared = true;
    auto documents = data::TableClass::make<data::DOCUMENTI>(shared);
    if (!documents->USED()) return 4;
    self.send('r');
    (void)self.receive();
    (void)documents->close();
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    return sink.boxes.empty() ? 0 : 5;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.receive(), 'r');
  const std::map<std::string, int> beside = countedStart(programFolder.path());
  other.send('q');
  EXPECT_EQ(other.wait(), 0);
  for (const auto& [call, count] : beside) EXPECT_LE(count, alone.count(call) ? alone.at(call) : 0) << call;
}

// The guard holds within one user session: another session (another
// runtime folder) runs its own copy, and without a runtime folder the lock
// lies in a folder that only the user can enter.
TEST(StartupTest, TheSingleInstanceGuardBelongsToTheUsersSession) {
  const QString caption = QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 )");
  QTemporaryDir first, second, temp;
  std::unique_ptr<QLockFile> running;
  {
    testsupport::ScopedEnvironment session("XDG_RUNTIME_DIR", first.path().toLocal8Bit());
    EXPECT_EQ(instanceGuardFolder(), first.path());
    running = ISALREADYRUNNING(caption);
    ASSERT_TRUE(running);
    EXPECT_FALSE(ISALREADYRUNNING(caption));
    EXPECT_EQ(QDir(first.path()).entryList(QDir::Files).size(), 1);
  }
  {
    testsupport::ScopedEnvironment session("XDG_RUNTIME_DIR", second.path().toLocal8Bit());
    EXPECT_TRUE(ISALREADYRUNNING(caption));
  }
  {
    testsupport::ScopedEnvironment noSession("XDG_RUNTIME_DIR", QByteArray());
    testsupport::ScopedEnvironment tmp("TMPDIR", temp.path().toLocal8Bit());
    const QString folder = instanceGuardFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(temp.path()));
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFileInfo(folder).permissions() & kOthers);
    EXPECT_TRUE(QFileInfo(folder).permissions() & QFile::WriteOwner);
    auto lock = ISALREADYRUNNING(caption);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(ISALREADYRUNNING(caption));
    // A folder of that name opened to others is closed again before use.
    lock.reset();
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther | QFile::ExeOther);
    EXPECT_EQ(instanceGuardFolder(), folder);
    EXPECT_FALSE(QFileInfo(folder).permissions() & kOthers);
  }
}

}  // namespace
// The start's preparation of the program, as a start with `programFolder`
// makes it, its working-copy folder taken away again.
void prepareAsAStart(const QString& programFolder) {
  prepareProgram(programFolder);
  removeWorkingCopyFolder(programState().CTMPDIRECTORY());
}

// The start empties its archive's TEMP folder of plain files and of
// nothing else: its sub-folders, hidden files and links stay, and the files
// a link leads to. A TEMP that is no folder (a link to a folder elsewhere,
// to a file, to nothing, or a plain file) is replaced by a folder of the
// archive, what a link led to left as it was.
TEST(StartupTest, TheStartEmptiesOnlyTheArchivesOwnTempFolder) {
  programState().reset();
  QTemporaryDir programFolder, archive, elsewhere;
  const QString temp = archive.filePath(QStringLiteral("TEMP"));
  orlixini::write(orlixini::DBFDirectory, archive.path() + QLatin1Char('/'),
                  orlixini::path(programFolder.path()));
  const QString kept = elsewhere.filePath(QStringLiteral("lettera.odt"));
  ASSERT_TRUE(testsupport::writeFile(kept, "di un altro"));
  const struct {
    const char* what;
    std::function<bool()> make;
  } notAFolder[] = {
      {"a link to a folder elsewhere", [&] { return QFile::link(elsewhere.path(), temp); }},
      {"a link to a file elsewhere", [&] { return QFile::link(kept, temp); }},
      {"a link to nothing", [&] { return QFile::link(elsewhere.filePath("mai"), temp); }},
      {"a plain file", [&] { return testsupport::writeFile(temp, "un file"); }},
  };
  for (const auto& c : notAFolder) {
    SCOPED_TRACE(c.what);
    // The last case's TEMP goes, a link by its name alone.
    const QFileInfo at(temp);
    ASSERT_TRUE(at.isSymLink() || at.isFile() ? QFile::remove(temp) : QDir(temp).removeRecursively());
    ASSERT_TRUE(c.make());
    prepareAsAStart(programFolder.path());
    EXPECT_EQ(testsupport::readFile(kept), QByteArray("di un altro"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"lettera.odt"});
    EXPECT_FALSE(QFileInfo(temp).isSymLink());
    EXPECT_TRUE(QFileInfo(temp).isDir());
  }

  const QStringList left = {".nascosto", "cartella", "collegamento"};
  ASSERT_TRUE(testsupport::writeFile(temp + QStringLiteral("/vecchio.tmp"), "temporaneo"));
  ASSERT_TRUE(testsupport::writeFile(temp + QStringLiteral("/.nascosto"), "nascosto"));
  ASSERT_TRUE(testsupport::writeFile(temp + QStringLiteral("/cartella/dentro.tmp"), "dentro"));
  ASSERT_TRUE(QFile::link(kept, temp + QStringLiteral("/collegamento")));
  prepareAsAStart(programFolder.path());
  EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            left);
  EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/cartella/dentro.tmp")));
  EXPECT_EQ(testsupport::readFile(kept), QByteArray("di un altro"));
  programState().reset();
}

// A first start whose ORLIX.INI names an archive folder not there yet (the
// one it writes itself when there is none, or another) makes nothing
// there: "Crea nuovo archivio" on the folder above it makes the archive
// where ORLIX.INI names it.
TEST(StartupTest, AFirstStartLeavesTheNewArchiveToBeMadeWhereTheIniNamesIt) {
  for (const bool iniThere : {false, true}) {
    SCOPED_TRACE(iniThere);
    programState().reset();
    QTemporaryDir programFolder, parent;
    QString above = programFolder.path();
    if (iniThere) {
      above = parent.path();
      orlixini::write(orlixini::DBFDirectory, above + QStringLiteral("/OrlixData/"),
                      orlixini::path(programFolder.path()));
    }
    const QString named = above + QStringLiteral("/OrlixData/");
    prepareAsAStart(programFolder.path());
    EXPECT_EQ(orlixini::read(orlixini::DBFDirectory, orlixini::path(programFolder.path())), named);
    EXPECT_FALSE(QFileInfo::exists(named));

    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    LOGINPATH::setFolderBrowser([above](QWidget*, const QString&, const QString&) { return above; });
    {
      LOGINPATH dialog(nullptr);
      dialog.NUOVOARCHIVIO();
    }
    LOGINPATH::setFolderBrowser({});
    ASSERT_FALSE(sink.boxes.isEmpty());
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Creazione archivio"));
    EXPECT_EQ(programState().CDBFDIRECTORY(), named);
    EXPECT_TRUE(QFileInfo(named + QStringLiteral("imm")).isDir());
    EXPECT_FALSE(QFileInfo::exists(named + QStringLiteral("OrlixData")));
    programState().reset();
  }
}

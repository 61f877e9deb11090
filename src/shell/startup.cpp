#include "shell/startup.h"

#include "data/data_file_upgrade.h"
#include "data/dbutenti.h"

#include "data/documenti.h"
#include "platform/crypto/string_cipher.h"
#include "platform/mail/mail_composer.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "shell/colour_window.h"
#include "shell/login_path.h"
#include "shell/logon_dialog.h"
#include "shell/main_window.h"
#include "shell/maintenance_commands.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/utilities.h"
#include "shell/window_classes.h"
#include "ui/framework/desktop_windows.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withSlash(const QString& path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The archive's TEMP folder, made when missing and emptied of its plain
// files when there. Only a folder of the archive is emptied: a TEMP that is
// no folder (a link to a folder elsewhere, to a file or to nothing, a plain
// file) is replaced by a folder of the archive; the name alone goes, and
// whatever a link led to is left as it was.
void prepareArchiveTemp(const QString& temp) {
  using xbase::files::FolderMade;
  if (xbase::files::makeFolderLikeItsParent(temp) == FolderMade::Made) return;
  if (xbase::files::erasePlainFilesIn(temp)) return;
  const QByteArray name = QFile::encodeName(temp);
  struct stat info;
  if (::lstat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode)) return;  // none, or a folder not ours to open
  if (::unlink(name.constData()) == 0) (void)xbase::files::makeFolderLikeItsParent(temp);
}

}  // namespace

QString instanceGuardFolder() {
  // The session's own runtime folder, which only its user can enter.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()) return runtime;
  // Else a folder of the user's own under the temporary folder, made 0700;
  // one that belongs to someone else or is open to others is not used.
  const QString folder =
      QDir(QDir::tempPath()).filePath(QStringLiteral("OrlixDoc-%1").arg(QString::number(::getuid())));
  QDir().mkdir(folder);
  const QFileInfo info(folder);
  constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid()) return {};
  if ((info.permissions() & ~(kOwnerOnly | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)) != 0 &&
      !QFile::setPermissions(folder, kOwnerOnly))
    return {};
  return folder;
}

std::unique_ptr<QLockFile> ISALREADYRUNNING(const QString& caption) {
  const QByteArray digest =
      QCryptographicHash::hash(caption.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  const QString folder = instanceGuardFolder();
  // Without a private folder there is no guard to share: the program runs.
  if (folder.isEmpty()) return std::make_unique<QLockFile>(QString());
  auto lock = std::make_unique<QLockFile>(
      QDir(folder).filePath(QStringLiteral("OrlixDoc-%1.lock").arg(QString::fromLatin1(digest))));
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) return nullptr;
  return lock;
}

void prepareProgram(const QString& programFolder) {
  ProgramState& state = programState();
  const QString workDir = withSlash(programFolder);
  const QString iniFile = orlixini::path(workDir);
  if (!QFile::exists(iniFile)) {
    QFile file(iniFile);
    if (file.open(QIODevice::WriteOnly))
      file.write(QByteArrayLiteral("[DBFPath]\r\nDBFDirectory=") +
                 (workDir + QStringLiteral("OrlixData/")).toUtf8());
  }
  state.setCDBFDIRECTORY(orlixini::read(orlixini::DBFDirectory, iniFile));
  state.setCTIFDIRECTORY(orlixini::read(orlixini::TifDirectory, iniFile));
  state.setCFILEDIRECTORY(orlixini::read(orlixini::FileDirectory, iniFile));
  state.setCWORKDIR(workDir);
  // The working copies of this run go to a private folder of their own;
  // the plain copies a run that crashed left behind go first.
  state.setCTMPDIRECTORY(makeWorkingCopyFolder(orlixini::read(orlixini::TMPDirectory, iniFile)));
  mail::sweepStaleMails();
  sweepDiscStaging();

  // The archive's folder itself is never made here: at a first start whose
  // folder is not there yet, "Crea nuovo archivio" makes the archive where
  // ORLIX.INI names it, not beside an empty folder the start made.
  if (!state.CDBFDIRECTORY().isEmpty()) prepareArchiveTemp(state.CDBFDIRECTORY() + QStringLiteral("TEMP"));

  state.HLANGUAGEDLL().load(workDir);
  xbase::settings().defaultFolder = state.CDBFDIRECTORY();
  state.setCVERSIONTEXT(texts::text(1083));
  state.setCAPPTITLE(texts::text(1020));
  state.setCAPPDESCRIPTION(texts::text(1107));

  setRuntimeConventions(state, iniFile);
}

bool prepareBackground() {
  ProgramState& state = programState();
  const QString folder = state.CWORKDIR();
  if (!QFile::exists(coloriPath(folder))) {
    if (!CREACOLORI(folder)) return false;
    writeShade(folder, QStringLiteral("BLU SFUMATO"));
  }
  const auto colours = readColours(folder);
  if (!colours) return true;
  if (!colours->shade.isEmpty() && colours->shade.at(0) != QLatin1Char(' '))
    state.setCBACKGROUNDSHADE(colours->shade);
  else
    state.setBackgroundColour(colours->red, colours->green, colours->blue);
  return true;
}

void leaveArchive(const QString& workingCopies) {
  removeWorkingCopyFolder(workingCopies);
  CLOSESOGGETTILK();
  logAccess(QStringLiteral("LOGOUT"), texts::text(1016));
  CLOSELOOKUPS();
}

int APPSTART(QApplication& application, const QString& programFolder) {
  ProgramState& state = programState();
  prepareProgram(programFolder);
  if (!prepareBackground()) {
    QMessageBox::warning(nullptr, texts::text(1024), texts::text(1025));
    return 1;
  }

  ui::keepWindowsOnScreen();
  MAINWINDOW window(state.CAPPTITLE());
  const auto instanceLock = ISALREADYRUNNING(window.windowTitle());
  if (!instanceLock) {
    QApplication::beep();
    return 1;
  }
  const QString workingCopies = state.CTMPDIRECTORY();
  window.setSessionCloser([workingCopies] { removeWorkingCopyFolder(workingCopies); });
  window.show();

  LOGINPATH archiveChoice(&window);
  const QString iniFile = orlixini::path(state.CWORKDIR());
  if (orlixini::isYes(orlixini::read(orlixini::LOGON2LASTUSED, iniFile)) &&
      DIREXISTS(orlixini::read(orlixini::DBFDirectory, iniFile)))
    archiveChoice.OK();
  else
    archiveChoice.exec();
  if (archiveChoice.RESULT() == 0) {
    state.HLANGUAGEDLL().unload();
    window.CLOSEALLCHILDREN();
    removeWorkingCopyFolder(workingCopies);
    return 0;
  }

  // A logon over lookups that did not open would run on closed work areas.
  std::optional<xbase::TableImage> users;
  const bool lookupsOpen = openArchiveLookups(&users);
  if (!lookupsOpen && data::swapJournalThere(state.CDBFDIRECTORY())) {
    // An upgrade cut short whose swap could be neither finished nor undone
    // (told): the program stays, with "Update Files" at hand to finish it
    // and the change of archive to log on after it.
    CLOSELOOKUPS();
    window.keepToTheUpgrade([workingCopies] { leaveArchive(workingCopies); });
    return application.exec();
  }
  LOGONDIALOG logon(&window, users);
  if (lookupsOpen) logon.exec();
  if (!lookupsOpen || !logon.LOGONOK) {
    CLOSESOGGETTILK();
    logAccess(QStringLiteral("LOGOUT"), texts::text(1347));
    window.CLOSEALLCHILDREN();
    CLOSELOOKUPS();
    MESSAGGIO(texts::text(1054));
    state.HLANGUAGEDLL().unload();
    removeWorkingCopyFolder(workingCopies);
    return 0;
  }
  if (!enterArchive(window, logon.archivePassword())) {
    MESSAGGIO(QStringLiteral("ERROR"), QStringLiteral("PASSWORD PROBLEM"));
    removeWorkingCopyFolder(workingCopies);
    return 0;
  }
  window.setSessionCloser([workingCopies] { leaveArchive(workingCopies); });
  // The folder listener watches unseen from the start when so saved.
  if (orlixini::beginsWithSI(orlixini::read(orlixini::Listener, iniFile)))
    openWindowClass(QStringLiteral("STARTLISTENER"), &window);
  if (!orlixini::hidesTipOfDay(orlixini::read(orlixini::TIPOFDAY, iniFile))) window.showTipOfTheDay();
  return application.exec();
}

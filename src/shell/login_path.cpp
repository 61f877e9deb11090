/*
 * Lets the user choose the archive folder to work in, or create a new one, and records the choice
 * in the INI file and the program state. The constructor fills the dialog from the INI file; the
 * buttons then edit the path and the folder list in memory. OK checks the folder, writes the INI
 * entries and points the state and the table engine at it, while NUOVOARCHIVIO builds a folder and
 * takes it at once. Both end in finish, whose number tells the caller how the dialog ended.
 */
#include "shell/login_path.h"

#include "data/data_file_upgrade.h"
#include "data/report_files.h"

#include "platform/ini/ini_file.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"
#include "services/ini_access.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/utilities.h"
#include "shell/archive_entry.h"
#include "shell/shell_host.h"
#include "ui/framework/file_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Returns a reference to the one browser that all instances share, so setFolderBrowser can replace
// it by assignment.
LOGINPATH::FolderBrowser& folderBrowser() {
  static LOGINPATH::FolderBrowser browser = [](QWidget* owner, const QString& title, const QString& start) {
    return ui::askFolder(owner, title, start);
  };
  return browser;
}

// The counters table marks a folder as an archive; its name is matched
// without regard to letter case. The engine keeps the listing, so the
// tables opened next find their names in it without listing again.
bool holdsArchive(const QString& folder) {
  // The file name is appended directly, so the folder must already end with a slash.
  return !xbase::files::pathListedAnew(folder + QStringLiteral("contatori.dbf")).isEmpty();
}

// Folder paths are joined by plain concatenation here, so they need a closing slash: "D:/arch"
// becomes "D:/arch/", and a root such as "D:/" stays as it is.
QString withSlash(const QString& path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

}  // namespace

void LOGINPATH::setFolderBrowser(FolderBrowser browser) {
  folderBrowser() = std::move(browser);
}

LOGINPATH::LOGINPATH(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("LOGINPATH"));
  setWindowTitle(QStringLiteral("Login"));
  setModal(true);
  ODCDBFPATH = new QLineEdit(this);
  ODCDBFPATH->setObjectName(QStringLiteral("DBFPATH"));
  ODCDBFPATH->setReadOnly(true);
  ODCEXISTINGPATHS = new QListWidget(this);
  ODCEXISTINGPATHS->setObjectName(QStringLiteral("EXISTINGPATHS"));
  // The list shows the folders sorted, while folders_ keeps the order in which they were read or
  // added.
  ODCEXISTINGPATHS->setSortingEnabled(true);
  // Several folders can be marked, so that CANCELLAPATH takes them off the list in one go.
  ODCEXISTINGPATHS->setSelectionMode(QAbstractItemView::MultiSelection);
  auto* label1 = new QLabel(texts::text(1281), this);
  auto* label2 = new QLabel(texts::text(1280), this);
  label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label2->setAlignment(Qt::AlignRight | Qt::AlignTop);
  OCCSETDBFPATH = new QPushButton(QStringLiteral("..."), this);
  ODCLOGON2LASTUSED = new QCheckBox(texts::text(1290), this);
  OCCOK = new QPushButton(texts::text(1284), this);
  OCCNUOVOARCHIVIO = new QPushButton(texts::text(1283), this);
  OCCCANCELLAPATH = new QPushButton(QStringLiteral(">>"), this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label1, 0, 0);
  grid->addWidget(ODCDBFPATH, 0, 1);
  grid->addWidget(OCCSETDBFPATH, 0, 2);
  grid->addWidget(label2, 1, 0);
  grid->addWidget(ODCEXISTINGPATHS, 1, 1);
  grid->addWidget(OCCCANCELLAPATH, 1, 2);
  grid->addWidget(ODCLOGON2LASTUSED, 2, 1);
  grid->addWidget(OCCNUOVOARCHIVIO, 3, 0);
  grid->addWidget(OCCOK, 3, 2);

  connect(OCCOK, &QPushButton::clicked, this, &LOGINPATH::OK);
  connect(OCCSETDBFPATH, &QPushButton::clicked, this, &LOGINPATH::SETDBFPATH);
  connect(OCCCANCELLAPATH, &QPushButton::clicked, this, &LOGINPATH::CANCELLAPATH);
  connect(OCCNUOVOARCHIVIO, &QPushButton::clicked, this, &LOGINPATH::NUOVOARCHIVIO);
  connect(ODCEXISTINGPATHS, &QListWidget::itemClicked, this, &LOGINPATH::LISTBOXCLICK);
  // Comes last because it fills the widgets created above.
  POSTINIT();
}

QString LOGINPATH::iniFile() const {
  return orlixini::path(programState().CWORKDIR());
}

void LOGINPATH::POSTINIT() {
  const QString file = iniFile();
  ODCDBFPATH->setText(orlixini::read(orlixini::DBFDirectory, file));
  ODCLOGON2LASTUSED->setChecked(orlixini::isYes(orlixini::read(orlixini::LOGON2LASTUSED, file)));
  const ini::IniFile ini(file);
  const QString section = QString::fromLatin1(orlixini::AVAILABLE);
  // The key names do not matter here, only their values. A folder that does not exist now is left
  // off the list, though its entry stays in the INI file until OK rewrites the section.
  for (const QString& key : ini.keys(section)) {
    const QString value = ini.value(section, key).value_or(QString());
    if (DIREXISTS(value)) folders_.append(value);
  }
  if (!folders_.isEmpty()) refillList();
}

void LOGINPATH::refillList() {
  ODCEXISTINGPATHS->clear();
  ODCEXISTINGPATHS->addItems(folders_);
}

void LOGINPATH::SETDBFPATH() {
  const QString current = ODCDBFPATH->text();
  // Drops the closing slash for the browser: "D:/arch/" starts it at "D:/arch". With no path yet
  // it starts at the root.
  const QString start = current.isEmpty() ? QDir::rootPath() : current.left(current.size() - 1);
  const QString chosen = folderBrowser()(this, QStringLiteral("Select directory"), start);
  // An empty answer means that the user cancelled, so path and list stay as they were.
  if (chosen.isEmpty()) return;
  const QString path = withSlash(chosen);
  ODCDBFPATH->setText(path);
  // The comparison is exact, letter case included. listChanged_ only marks the list; the INI file
  // is written in OK.
  if (!folders_.contains(path)) {
    folders_.append(path);
    listChanged_ = true;
    refillList();
  }
}

void LOGINPATH::LISTBOXCLICK() {
  // Uses the current item, not the selection, since several rows may be marked; a click that
  // unmarks a row still puts its path in the edit.
  if (QListWidgetItem* item = ODCEXISTINGPATHS->currentItem()) ODCDBFPATH->setText(item->text());
}

void LOGINPATH::CANCELLAPATH() {
  // Deleting a QListWidgetItem also takes it out of its list, so the rows left over are exactly
  // the folders to keep. Only the list entries go; the folders on disc are not touched.
  qDeleteAll(ODCEXISTINGPATHS->selectedItems());
  folders_.clear();
  for (int row = 0; row < ODCEXISTINGPATHS->count(); ++row)
    folders_.append(ODCEXISTINGPATHS->item(row)->text());
  listChanged_ = true;
}

void LOGINPATH::OK() {
  const QString candidate = PATHAGGIUSTA(ODCDBFPATH->text());
  // An upgrade cut short may have left the counters table at a backup name;
  // a journal that could not be carried out marks the archive all the same.
  settleCutShortUpgrade(candidate);
  if (!holdsArchive(candidate) && !data::swapJournalThere(candidate)) {
    MESSAGGIO(texts::text(1350));
    // OK can be called without the dialog on screen; it is then shown so that the user can choose
    // another folder, and the OK pressed there ends it. The program state is still unchanged at
    // this point.
    if (!isVisible()) exec();
    return;
  }
  ProgramState& state = programState();
  const QString file = iniFile();
  // Must be worked out before setCDBFDIRECTORY below replaces the old folder, as both the INI
  // write and the result depend on it.
  const bool changed = PATHAGGIUSTA(state.CDBFDIRECTORY()) != candidate;
  // The first write that fails is told and ends the writing: one box.
  const bool written = (!changed || orlixini::write(orlixini::DBFDirectory, ODCDBFPATH->text().trimmed(), file)) &&
                       orlixini::write(orlixini::LOGON2LASTUSED,
                                       ODCLOGON2LASTUSED->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"),
                                       file);
  if (written && listChanged_) {
    INIFILESPEC ini(file);
    // The section is emptied first because the folders are numbered afresh from 1: after the
    // second of three is removed, the others become 1 and 2 and no old third entry remains.
    ini.DELETESECTION(QString::fromLatin1(orlixini::AVAILABLE));
    for (int i = 0; i < folders_.size(); ++i)
      ini.WRITESTRING(QString::fromLatin1(orlixini::AVAILABLE),
                      QString::fromLatin1(orlixini::DataSetPrefix) + QString::number(i + 1), folders_[i]);
  }
  // From here the archive is taken, even if an INI write failed. For "D:/arch/" the images folder
  // is "D:/arch/imm/".
  state.setCTIFDIRECTORY(candidate + QStringLiteral("imm/"));
  state.setCFILEDIRECTORY(candidate + QStringLiteral("file/"));
  state.setCDBFDIRECTORY(candidate);
  xbase::settings().defaultFolder = candidate;
  // Gives 2 only when the folder is the one already in use and the box is ticked; a changed folder
  // or an unticked box gives 1.
  finish(changed ? 1 : (ODCLOGON2LASTUSED->isChecked() ? 2 : 1));
}

// Creates the folder OrlixData inside the one chosen, with its subfolders and default reports, and
// makes it the current archive without passing through OK.
void LOGINPATH::NUOVOARCHIVIO() {
  const QString chosen = folderBrowser()(this, QStringLiteral("Scegliere cartella"), QDir::rootPath());
  if (chosen.isEmpty()) return;
  const QString folder = withSlash(chosen) + QStringLiteral("OrlixData/");
  // An existing OrlixData is refused, so nothing in it is overwritten.
  if (QFileInfo::exists(folder)) {
    MESSAGGIO(texts::text(1324));
    return;
  }
  // Made for the group of the folder chosen, whoever of the office makes it
  // (a folder whose parent is not there yet as the umask makes it).
  using xbase::files::FolderMade;
  // mkpath is the second try and also creates missing parents; only when both fail is the creation
  // given up.
  if (xbase::files::makeFolderForItsGroup(folder) == FolderMade::Failed && !QDir().mkpath(folder)) {
    tellWriteFailure(folder);
    return;
  }
  MESSAGGIO(texts::text(1325));
  // The subfolders take the names the archive addresses them by.
  QStringList notMade;
  // A subfolder that fails does not stop the work: what could not be made is gathered, told in one
  // box, and the archive is taken all the same.
  for (const QString& sub : {QStringLiteral("imm"), QStringLiteral("file")})
    if (xbase::files::makeFolderForItsGroup(folder + sub) != FolderMade::Made) notMade << folder + sub;
  for (const QString& report : data::installDefaultReports(folder)) notMade << folder + report;
  if (!notMade.isEmpty()) tellWriteFailure(notMade.join(QStringLiteral("\n")));
  ProgramState& state = programState();
  // Set before UPGRADEFILE is called, so that the state and the engine already name the new folder
  // when it runs.
  state.setCDBFDIRECTORY(folder);
  xbase::settings().defaultFolder = folder;
  if (shell::ShellHost* main = shell::ShellHost::current()) main->UPGRADEFILE();
  // Remembered for the next start, which offers it in the list.
  if (!folders_.contains(folder)) {
    const ini::IniFile ini(iniFile());
    const QString section = QString::fromLatin1(orlixini::AVAILABLE);
    int number = 1;
    // Looks for the first free number: with entries 1, 2 and 4 present the new folder gets 3, and
    // no existing entry is overwritten.
    while (ini.value(section, QString::fromLatin1(orlixini::DataSetPrefix) + QString::number(number)))
      ++number;
    // Written at once instead of through listChanged_, since this path ends without OK, which is
    // where a changed list is saved.
    WRITETOINI(section, QString::fromLatin1(orlixini::DataSetPrefix) + QString::number(number), folder, iniFile());
    folders_.append(folder);
  }
  // 0 equals QDialog::Rejected, so exec() returns the same value as for a dialog that was
  // dismissed.
  finish(0);
}

void LOGINPATH::hideNewArchiveButton() {
  OCCNUOVOARCHIVIO->hide();
}

void LOGINPATH::finish(int result) {
  // Stored before done(), which closes the dialog and emits its signals, so that a slot they reach
  // finds the result already set.
  result_ = result;
  done(result);
}

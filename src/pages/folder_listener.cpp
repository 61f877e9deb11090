/*
 * Feeds files that appear in a watched folder either into the one open document form or to the
 * program OrlixDocPDF. A change reported by the folder watch reaches ONDIRWATCH, which picks the
 * road, has waitUntilTaken confirm each file, then hands it to IMPOTRAFILE or ESEGUIEXE. A file
 * still in the folder afterwards goes to setAside, whose list is passed to the next look. The
 * waiting runs a nested event loop, so Stop, closing or a change of the open forms can happen in
 * mid-work; for this reason the watching state and the form are looked up again after each wait.
 */
#include "pages/folder_listener.h"

#include "platform/process/run_and_wait.h"
#include "platform/texts/texts.h"
#include "platform/watch/whole_file.h"
#include "shell/main_window.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/framework/file_dialogs.h"
#include "ui/images/pictures.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The one open document form that can take a page; null unless exactly one is open.
pages::ListenerImportTarget* singleForm(MAINWINDOW* main) {
  // Null entries of ADOCINPUTWINDOW are skipped before counting. With two forms open the result is
  // null, and the files take the OrlixDocPDF road; a single form that does not implement
  // ListenerImportTarget gives null as well, through the cast.
  if (!main) return nullptr;
  QList<QWidget*> open;
  for (const auto& form : main->ADOCINPUTWINDOW)
    if (form) open << form;
  if (open.size() != 1) return nullptr;
  return dynamic_cast<pages::ListenerImportTarget*>(open.first());
}

// Whole does not get here, as waitUntilTaken returns before it asks for a reason; the default
// answers for the values without a text of their own.
QString refusal(watch::Content content) {
  switch (content) {
    case watch::Content::Empty:
      return QStringLiteral("non importato: file vuoto");
    case watch::Content::NotAPdf:
      return QStringLiteral("non importato: il contenuto non è un PDF");
    case watch::Content::UnreadablePdf:
      return QStringLiteral("non importato: PDF non leggibile");
    case watch::Content::UnreadableImage:
      return QStringLiteral("non importato: immagine non leggibile");
    default:
      return QStringLiteral("non importato: file non leggibile");
  }
}

}  // namespace

ODLISTENER::ODLISTENER(MAINWINDOW* owner) : QDialog(owner), owner_(owner) {
  setWindowTitle(texts::text(1328));
  setWindowIcon(AAICONATRAY());
  setModal(false);
  auto* grid = new QGridLayout(this);
  FIXEDTEXT1 = new QLabel(texts::text(1263), this);
  PATHTOWATCH = new QLineEdit(this);
  PATHTOWATCH->setToolTip(QStringLiteral("Path to Watch"));
  GETFOLDER_ = new QPushButton(QStringLiteral("..."), this);
  STARTPB_ = new QPushButton(QStringLiteral("Start"), this);
  STOPPB_ = new QPushButton(QStringLiteral("Stop"), this);
  CANCELBUTTON_ = new QPushButton(texts::text(1232), this);
  FIXEDTEXT2 = new QLabel(texts::text(1266), this);
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 10, QFont::Bold);
  FIXEDTEXT2->setFont(bold);
  TXT3 = new QLabel(this);
  bold.setItalic(true);
  TXT3->setFont(bold);
  auto* icon = new QLabel(this);
  icon->setPixmap(AAICONATRAY().pixmap(32, 32));
  EVENTS = new QListWidget(this);
  LISTENER = new QCheckBox(texts::text(1238), this);
  grid->addWidget(FIXEDTEXT1, 0, 0, 1, 3);
  grid->addWidget(PATHTOWATCH, 1, 0);
  grid->addWidget(GETFOLDER_, 1, 1);
  grid->addWidget(STARTPB_, 1, 2);
  // Start and Stop share one grid cell, so exactly one of them may be visible: STARTPB and STOPPB
  // swap them.
  grid->addWidget(STOPPB_, 1, 2);
  grid->addWidget(FIXEDTEXT2, 2, 0, 1, 2);
  grid->addWidget(icon, 2, 2);
  grid->addWidget(TXT3, 3, 0, 1, 3);
  grid->addWidget(EVENTS, 4, 0, 1, 3);
  grid->addWidget(LISTENER, 5, 0, 1, 2);
  grid->addWidget(CANCELBUTTON_, 5, 2);
  STOPPB_->hide();

  chooseFolder = [](QWidget* parent, const QString& start) {
    return ui::askFolder(parent, QStringLiteral("Folder to Watch"), start);
  };
  connect(GETFOLDER_, &QPushButton::clicked, this, &ODLISTENER::GETFOLDER);
  connect(STARTPB_, &QPushButton::clicked, this, &ODLISTENER::STARTPB);
  connect(STOPPB_, &QPushButton::clicked, this, &ODLISTENER::STOPPB);
  connect(CANCELBUTTON_, &QPushButton::clicked, this, &ODLISTENER::CANCELBUTTON);
  connect(&FILENAME, &watch::FolderWatch::changed, this, &ODLISTENER::ONDIRWATCH);
  // Comes last because it fills widgets created above.
  POSTINIT();
}

// Saves the settings also when the dialog is deleted without having been closed; after a normal
// close, closed_ makes this call do nothing.
ODLISTENER::~ODLISTENER() {
  CLOSE();
}

QString ODLISTENER::iniFile() const {
  return orlixini::path(programState().CWORKDIR());
}

// Puts the saved folder into the edit, which is where STARTPB reads it. The automatic start can
// therefore begin watching without the dialog ever being shown.
void ODLISTENER::POSTINIT() {
  PATHTOWATCH->setText(orlixini::read(orlixini::PathToWatch, iniFile()));
  LISTENER->setChecked(orlixini::beginsWithSI(orlixini::read(orlixini::Listener, iniFile())));
  TXT3->setText(texts::text(1251));
}

void ODLISTENER::STARTPB() {
  const QString folder = PATHTOWATCH->text().trimmed();
  EVENTS->clear();
  // An empty folder is refused before the watch is asked. On failure the method leaves before any
  // button or label changes, so the dialog stays in its stopped state, with only the events
  // cleared.
  if (folder.isEmpty() || !FILENAME.start(folder)) {
    MESSAGGIO(folder, texts::text(1139));
    return;
  }
  bool given = false;
  const int seconds = orlixini::read(orlixini::ListenerSteadySeconds, iniFile()).toInt(&given);
  // The seconds become milliseconds, capped at one hour: 20 gives 20000, 7200 gives 3600000. A
  // missing, non-numeric, zero or negative setting leaves the present check in place.
  if (given && seconds > 0) wait_.setCheck(watch::CompletionCheck(true, qMin(seconds, 3600) * 1000));
  TXT3->setText(texts::text(1241));
  ADDTRAYICON();
  PATHTOWATCH->setEnabled(false);
  GETFOLDER_->setEnabled(false);
  STARTPB_->hide();
  STOPPB_->show();
}

// May run while waitUntilTaken is in its nested loop. Cancelling the wait lets that loop end, and
// since the watch is already stopped the file is not taken and ONDIRWATCH goes no further.
void ODLISTENER::STOPPB() {
  FILENAME.stop();
  wait_.cancel();
  TXT3->setText(QStringLiteral("DISABILITATA"));
  DELETETRAYICON();
  PATHTOWATCH->setEnabled(true);
  GETFOLDER_->setEnabled(true);
  STOPPB_->hide();
  STARTPB_->show();
}

void ODLISTENER::GETFOLDER() {
  // An empty answer keeps the folder already in the edit.
  const QString chosen = chooseFolder ? chooseFolder(this, PATHTOWATCH->text()) : QString();
  if (!chosen.isEmpty()) PATHTOWATCH->setText(chosen);
}

// Closing ends the watch through CLOSE, and deletes a dialog made by the two start functions;
// hiding leaves it at work.
void ODLISTENER::CANCELBUTTON() {
  if (isWatching())
    hide();
  else
    close();
}

void ODLISTENER::closeEvent(QCloseEvent* event) {
  CLOSE();
  QDialog::closeEvent(event);
}

void ODLISTENER::CLOSE() {
  // Reached from both closeEvent and the destructor. The flag is set before the work, so the
  // settings are written and the main window told once only.
  if (closed_) return;
  closed_ = true;
  FILENAME.stop();
  wait_.cancel();
  // The first write that fails is told and ends the writing: one box.
  const bool written = orlixini::write(orlixini::PathToWatch, PATHTOWATCH->text(), iniFile());
  // The icon and the entry in the main window are removed whether or not the folder could be
  // saved; only the second setting depends on the first write.
  DELETETRAYICON();
  if (owner_) owner_->DELETECHILDWINDOW(this);
  if (written)
    orlixini::write(orlixini::Listener, LISTENER->isChecked() ? QStringLiteral("SI") : QStringLiteral("NO"),
                    iniFile());
}

void ODLISTENER::ADDTRAYICON() {
  // Without a tray (a bare session, a test) the listener works all the same.
  if (trayIcon_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  trayIcon_ = new QSystemTrayIcon(AAICONATRAY(), this);
  trayIcon_->setToolTip(texts::text(1248));
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (owner_)
      owner_->TRAYICONCLICKED(1, reason == QSystemTrayIcon::Context, reason == QSystemTrayIcon::DoubleClick);
  });
  trayIcon_->show();
}

// Resetting the pointer matters: ADDTRAYICON makes a new icon only when it is null, and
// hasTrayIcon reads it. Deleting null is harmless when no tray was available.
void ODLISTENER::DELETETRAYICON() {
  delete trayIcon_;
  trayIcon_ = nullptr;
}

// Each pass waits for completion, then reads the file and accepts the verdict only if the file
// stayed the same during the reading. The caller is blocked meanwhile, but events keep running.
bool ODLISTENER::waitUntilTaken(const QString& path) {
  for (;;) {
    QEventLoop loop;
    bool complete = false;
    const auto done = connect(&wait_, &watch::CompletionWait::complete, &loop, [&] {
      complete = true;
      loop.quit();
    });
    const auto gone = connect(&wait_, &watch::CompletionWait::gone, &loop, &QEventLoop::quit);
    // Started after both connections so that no signal is missed. A quit() before exec() has no
    // effect, so a wait that is over before the loop runs is caught by the poll below.
    wait_.start(path);
    // Stop and close cancel the wait; the loop then ends at the next look.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!wait_.isWaiting()) loop.quit();
    });
    poll.start(watch::CompletionCheck::kLookMs);
    loop.exec();
    // The first handler writes to `complete` by reference, so it is cut off before the locals of
    // this pass go away.
    disconnect(done);
    disconnect(gone);
    // Completion alone is not enough: Stop may have been pressed in the same run of the loop.
    if (!complete || !isWatching()) return false;
    // The stamp is taken before the content is read and compared after it. If it was A before and
    // B after, the verdict belongs to neither state and is dropped, even when it was a refusal.
    const std::optional<watch::FileStamp> before = watch::stampOf(path);
    const watch::Content content = watch::examine(path);
    if (!before || watch::stampOf(path) != before) continue;  // written while read: wait again
    if (content == watch::Content::Whole) {
      // IMPOTRAFILE compares this stamp with the file's before erasing it.
      taken_ = {path, *before};
      return true;
    }
    // Cut short, damaged or not what its name says: never filed, never erased.
    setAside(path, refusal(content));
    return false;
  }
}

// The watch remembers the path for the next look, and the user gets a line such as "scan.pdf - non
// importato: file vuoto".
void ODLISTENER::setAside(const QString& path, const QString& why) {
  FILENAME.setAside(path);
  EVENTS->addItem(QFileInfo(path).fileName() + QStringLiteral(" - ") + why);
}

void ODLISTENER::ONDIRWATCH() {
  if (!isWatching()) return;
  // Changes during the work below become one look after it.
  const watch::HeldReports held(FILENAME);
  const QString folder = FILENAME.folder();
  // The road is chosen once per look. If the form closes halfway, the remaining files are not
  // passed to OrlixDocPDF in this look; IMPOTRAFILE reports them as not stored.
  if (singleForm(owner_)) {
    for (const watch::FolderFile& file :
         watch::firstFiles(folder, {"TIF", "PDF", "JPG"}, FILENAME.setAsideFiles())) {
      if (!isWatching()) return;
      // IMPOTRAFILE takes the file to erase from here, so this must name the current file before
      // the import.
      owner_->FILETEMPDACANCELLARE = file.path;
      // False also covers a file that vanished or was already set aside; a stopped watch is caught
      // at the top of the next pass.
      if (!waitUntilTaken(file.path)) continue;
      const Imported imported = IMPOTRAFILE(file.path);
      if (imported == Imported::AndErased || !QFileInfo::exists(file.path)) continue;
      // A page that was stored but whose file stayed must be set aside too, or the next look would
      // import it a second time.
      setAside(file.path, imported == Imported::NotStored
                              ? QStringLiteral("non importato: pagina non archiviata")
                              : QStringLiteral("importato, ma non cancellato dalla cartella"));
    }
    return;
  }
  for (const watch::FolderFile& file :
       watch::firstFiles(folder, {"PDF", "TIF", "JPG"}, FILENAME.setAsideFiles())) {
    if (!isWatching()) return;
    if (!waitUntilTaken(file.path)) continue;
    (void)ESEGUIEXE(file.path, file.name);
    // Listed whatever the program's exit code was; whether the file is still there decides what
    // follows.
    EVENTS->addItem(file.name);
    // OrlixDocPDF erases what it filed or the user let go; what it left
    // waits for a change.
    if (QFileInfo::exists(file.path)) setAside(file.path, QStringLiteral("non archiviato da OrlixDocPDF"));
  }
}

// `text` goes into the log row, while `path` only supplies the file name shown in the events.
void ODLISTENER::logHandOver(const QString& path, const QString& text) {
  const AccessLogRow row = writeAccessLogRow(QStringLiteral("EXT"), text);
  if (row.fate != AccessLogRow::Fate::Missing && row.fate != AccessLogRow::Fate::Refused) return;
  // A failure text of several lines is joined to fit one list entry: "a", newline, "b" becomes "a:
  // b".
  const QString why = row.fate == AccessLogRow::Fate::Missing
                          ? QFileInfo(row.file).fileName() + QStringLiteral(" in uso da un'altra postazione")
                          : QString(row.failure).replace(u'\n', QStringLiteral(": "));
  EVENTS->addItem(QFileInfo(path).fileName() + QStringLiteral(" - riga del log non scritta: ") + why);
}

ODLISTENER::Imported ODLISTENER::IMPOTRAFILE(const QString& path) {
  logHandOver(path, path);
  // Looked up again because the wait before this call let the user open or close forms.
  pages::ListenerImportTarget* form = singleForm(owner_);
  if (!form) return Imported::NotStored;  // the forms changed meanwhile
  if (owner_) owner_->show();
  // The import interface is not itself a widget type, so the form is cast back to one to bring it
  // forward.
  if (auto* window = dynamic_cast<QWidget*>(form)) {
    window->show();
    window->activateWindow();
    window->setFocus();
  }
  const QString erase = owner_ ? owner_->FILETEMPDACANCELLARE : path;
  // The stamp of the whole reading is used when it belongs to this path; otherwise one is taken
  // now, before the import, so that a change during the import still shows.
  const std::optional<watch::FileStamp> taken =
      taken_.first == erase ? std::optional(taken_.second) : watch::stampOf(erase);
  const pages::PageStoreResult result = form->IMPORTFILEESTERNODASCANNER(path);
  // Erased only once the page is stored, and only while it is the file that
  // was read whole: a failed import, or a writer back at it, keeps it.
  if (!result.ok()) return Imported::NotStored;
  // Evaluated left to right: the removal is tried only when a stamp exists and still matches. The
  // page is stored in either case, so the result must differ from NotStored.
  if (!taken || watch::stampOf(erase) != taken || !QFile::remove(erase)) return Imported::StoredAndKept;
  return Imported::AndErased;
}

bool ODLISTENER::ESEGUIEXE(const QString& path, const QString& name) {
  const QString user = programState().CCURRENTUSER();
  logHandOver(path, name);
  // Taken from the program folder by full path, not searched for. For /scan/a b.pdf and user ADMIN
  // the single argument is "-/scan/a b.pdf $1ADMIN".
  const QString program = QDir(programState().CWORKDIR()).filePath(QStringLiteral("OrlixDocPDF"));
  // One argument element: blanks, quotes, "$" or ";" in the name change nothing.
  return process::runAndWait(program, {QStringLiteral("-") + path + QStringLiteral(" $1") + user})
      .succeeded();
}

void STARTLISTENER(MAINWINDOW* main) {
  if (!main) return;
  for (const auto& listener : main->ODLISTENER1)
    if (listener) {
      // An existing listener is only shown; its watching state is left as it is.
      listener->show();
      return;
    }
  auto* listener = new ODLISTENER(main);
  listener->setAttribute(Qt::WA_DeleteOnClose);
  // Matched by DELETECHILDWINDOW in CLOSE. If STARTPB then fails, the listener stays registered
  // but hidden, and its message tells the user.
  main->ADDCHILDWINDOW(listener);
  listener->STARTPB();
}

// Unlike STARTLISTENER it does not start the watch: a new dialog appears with the saved folder and
// waits for Start.
void STARTLISTENER1(MAINWINDOW* main) {
  if (!main) return;
  QWidget* first = nullptr;
  for (const auto& listener : main->ODLISTENER1)
    if (listener && !first) first = listener;
  if (!first) {
    auto* listener = new ODLISTENER(main);
    listener->setAttribute(Qt::WA_DeleteOnClose);
    main->ADDCHILDWINDOW(listener);
    first = listener;
  }
  first->show();
  first->raise();
}

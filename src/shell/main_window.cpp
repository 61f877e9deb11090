#include "shell/main_window.h"

#include "platform/report/preview/run_printer.h"

#include "platform/ini/ini_file.h"
#include "platform/texts/texts.h"
#include "shell/about_dialog.h"
#include "shell/archive_entry.h"
#include "shell/colour_window.h"
#include "shell/indicicdx_dialog.h"
#include "shell/login_path.h"
#include "shell/logon_dialog.h"
#include "shell/main_menu.h"
#include "shell/maintenance_commands.h"
#include "shell/qt_message_sink.h"
#include "shell/resource_monitor.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/working_copies.h"
#include "shell/setup_window.h"
#include "shell/tip_of_day.h"
#include "shell/window_classes.h"
#include "ui/framework/data_window.h"
#include "ui/framework/desktop_windows.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include <utility>

namespace {

// A modeless window opened from the menu lives until it is closed.
void showModeless(QWidget* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
}
QStringList listenerCaptions;

// Resident memory of the process in kilobytes, as the status bar shows it.
long residentKilobytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

// Qt's page set-up warns about every printer that is not a system printer,
// although on Linux it sets up the paper of a PDF printer as well: with no
// printer installed the run's printer writes PDF files, and its paper is
// what the dialog sets. That one warning is left out while the dialog is made.
QtMessageHandler passedOn = nullptr;
void leaveOutThePdfPrinterWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text == QLatin1String("QPageSetupDialog: Cannot be used on non-native printers"))
    return;
  if (passedOn) passedOn(type, context, text);
}

template <typename List>
void removeFirst(List& list, QWidget* window) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list[i] == window) {
      list.removeAt(i);
      return;
    }
  }
}

}  // namespace

void ADDCHILDWINDOW(const QString& caption) {
  listenerCaptions.append(caption);
}

void DELETECHILDWINDOW(const QString& caption) {
  listenerCaptions.removeOne(caption);
}

MAINWINDOW* MAINWINDOW::SYSOBJECT() {
  return qobject_cast<MAINWINDOW*>(running());
}

MAINWINDOW::MAINWINDOW(const QString& title) {
  listenerCaptions.clear();
  ADOCINPUTWINDOW.clear();

  const ProgramState& state = programState();
  TIPODRIVER =
      orlixini::readOr(orlixini::TipoDriver, orlixini::path(state.CWORKDIR()), orlixini::kDefaultTipoDriver);
  setWindowTitle(baseCaption());

  clientArea()->setBackgroundInputs(
      state.CBACKGROUNDSHADE(),
      QColor(state.NBACKGROUNDRED(), state.NBACKGROUNDGREEN(), state.NBACKGROUNDBLUE()), title);
  const bool shaded =
      !state.CBACKGROUNDSHADE().isEmpty() && state.CBACKGROUNDSHADE().at(0) != QLatin1Char(' ');
  if (shaded) {
    clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  } else {
    clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::PlainColour);
    clientArea()->requestBitmapOrBrush(
        QPixmap(), QColor(state.NBACKGROUNDRED(), state.NBACKGROUNDGREEN(), state.NBACKGROUNDBLUE()));
  }
  SHELLWITHGRADIENT(title);

  setMenu(std::make_unique<MAINMENU>(
      this, [](int id, const QString& italian) { return texts::text(id, italian); }));
  // Items named after a window class that the program registered open that window.
  for (const MAINMENU::Item& item : MAINMENU::ITEMS()) {
    const QString name = QString::fromLatin1(item.labelName);
    if (isWindowClassRegistered(name))
      menu()->setCommand(name, [this, name] { openWindowClass(name, this); });
  }
  menu()->setCommand(QStringLiteral("FFINE"), [this] { FFINE(); });
  menu()->setCommand(QStringLiteral("COLOREWINDOW"), [this] { COLOREWINDOW(this).exec(); });
  menu()->setCommand(QStringLiteral("CHANGEDATADIRECTORY"), [this] { CHANGEDATADIRECTORY(); });
  menu()->setCommand(QStringLiteral("SETPDF995"), [this] { SETPDF995(); });
  menu()->setCommand(QStringLiteral("APRIHELP"), [this] { APRIHELP(); });
  menu()->setCommand(QStringLiteral("SETUPWINDOW"), [this] {
    SETUPWINDOW setup(this);
    connect(&setup, &SETUPWINDOW::driverChosen, this, [this](const QString& driver) { TIPODRIVER = driver; });
    setup.exec();
  });
  menu()->setCommand(QStringLiteral("TIPDAY"), [this] { showModeless(new TIPDAY(this)); });
  menu()->setCommand(QStringLiteral("INFODLG"), [this] { INFODLG(this).exec(); });
  menu()->setCommand(QStringLiteral("FLOATWIN"), [this] { showModeless(new FLOATWIN(this)); });
  // From the menu the rebuild, once its question was answered, closes the
  // station's own windows, whose tables it needs to itself (at the logon
  // none is open).
  menu()->setCommand(QStringLiteral("CREA_INDICI"), [this] {
    runIndexRebuild(this, [this] { return childWindowsClosedFor(texts::text(1354)); });
  });
  menu()->setCommand(QStringLiteral("UPGRADEFILE"), [this] { UPGRADEFILE(); });
  if (isWindowClassRegistered(QStringLiteral("NEWDATASET")))
    menu()->setCommand(QStringLiteral("CREACD"), [this] { CREACD(); });
  if (isWindowClassRegistered(QStringLiteral("STARTLISTENER1")))
    menu()->setCommand(QStringLiteral("STARTLISTENER1"),
                       [this] { openWindowClass(QStringLiteral("STARTLISTENER1"), this); });
  if (isWindowClassRegistered(QStringLiteral("DWSOGGETTI")))
    menu()->setCommand(QStringLiteral("DWSOGGETTI"),
                       [this] { openWindowClass(QStringLiteral("DWSOGGETTI"), this); });

  // The memory pane stands left of the clock.
  memoryPane_ = new QLabel(this);
  statusBar()->addPermanentWidget(memoryPane_);
  buildStatusBar();
  MODIFICAAPERTA = 0;
  ODLISTENER1.clear();
}

MAINWINDOW::~MAINWINDOW() = default;

QString MAINWINDOW::baseCaption() const {
  const ProgramState& state = programState();
  return state.CAPPTITLE() + QStringLiteral(" ( Rel. ") + state.CVERSIONTEXT() + QStringLiteral(" )");
}

void MAINWINDOW::showProtectionLevel(const QString& level) {
  setWindowTitle(baseCaption() + QLatin1Char(' ') + texts::text(1358) + QLatin1Char(' ') + level);
}

MAINWINDOW* MAINWINDOW::ADDCHILDWINDOW(QWidget* window) {
  ODLISTENER1.append(window);
  return this;
}

MAINWINDOW* MAINWINDOW::DELETECHILDWINDOW(QWidget* window) {
  removeFirst(ODLISTENER1, window);
  return this;
}

bool MAINWINDOW::CLOSEALLCHILDREN() {
  // Each listener takes itself off the live list while it closes.
  const auto copy = ODLISTENER1;
  for (const auto& window : copy)
    if (window) window->close();
  return listenerCaptions.isEmpty();
}

MAINWINDOW* MAINWINDOW::ADDCHILDWINDOWDOC(QWidget* window) {
  ADOCINPUTWINDOW.append(window);
  return this;
}

MAINWINDOW* MAINWINDOW::DELETECHILDWINDOWDOC(QWidget* window) {
  removeFirst(ADOCINPUTWINDOW, window);
  return this;
}

bool MAINWINDOW::CLOSEALLCHILDRENDOC() {
  const auto copy = ADOCINPUTWINDOW;
  for (const auto& window : copy)
    if (window) window->close();
  return listenerCaptions.isEmpty();
}

bool MAINWINDOW::QUERYCLOSE() const {
  if (anyModal()) return false;
  for (const auto& window : ADOCINPUTWINDOW)
    if (window) return false;
  return true;
}

void MAINWINDOW::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // A modal window up keeps the program; so does a window whose user keeps
  // what he typed, named as the commands on the whole archive name it.
  if (anyModal() || !childWindowsClosedFor(texts::text(1045)) || !QUERYCLOSE()) {
    event->ignore();
    return;
  }
  CLOSE();
  event->accept();
}

void MAINWINDOW::CLOSE() {
  closed_ = true;
  CLOSEALLCHILDREN();
  CLOSEALLCHILDRENDOC();
  // Its other top-level windows (page viewer, pickers) go with it.
  ui::closeOwnedWindows(this);
  // Working copies, the subjects work area, the "LOGOUT" row and the lookups.
  if (sessionCloser_) sessionCloser_();
  programState().HLANGUAGEDLL().unload();
}

void MAINWINDOW::SHELLWITHGRADIENT(const QString& text) {
  const ProgramState& state = programState();
  clientArea()->setBackgroundInputs(
      state.CBACKGROUNDSHADE(),
      QColor(state.NBACKGROUNDRED(), state.NBACKGROUNDGREEN(), state.NBACKGROUNDBLUE()), state.CAPPTITLE());
  clientArea()->requestTextOrGradient(text.isNull() ? state.CAPPTITLE() : text);
  clientArea()->viewport()->update();
}

MAINWINDOW* MAINWINDOW::SHELLWITHCOLOURONLY(const QString& text) {
  clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::PlainColour);
  clientArea()->requestTextOrGradient(text.isNull() ? programState().CAPPTITLE() : text);
  clientArea()->requestBitmapOrBrush(QPixmap(), OCOLOUR);
  clientArea()->viewport()->update();
  return this;
}

void MAINWINDOW::SHELLWITHTEXTUREDBITMAP(const QString& text, const QString& bitmapFile) {
  const QPixmap bitmap(bitmapFile);
  clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  clientArea()->requestBitmapOrBrush(bitmap, QColor());
  clientArea()->requestBitmapText(text.isNull() ? QStringLiteral("Textured Bitmaps") : text);
  clientArea()->viewport()->update();
}

void MAINWINDOW::SHELLWITHCENTREDBITMAP(const QString& bitmapFile) {
  clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  clientArea()->requestCentredBitmap(QPixmap(bitmapFile));
  clientArea()->viewport()->update();
}

void MAINWINDOW::showShadedBackground() {
  clientArea()->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  SHELLWITHGRADIENT();
}

MAINWINDOW* MAINWINDOW::CAMBIOCOLORE() {
  const QColor colour = QColorDialog::getColor(OCOLOUR.isValid() ? OCOLOUR : Qt::white, this);
  if (colour.isValid()) applyPickedColour(colour);
  return this;
}

void MAINWINDOW::applyPickedColour(const QColor& colour) {
  OCOLOUR = colour;
  writePlainColour(programState().CWORKDIR(), colour);
  SHELLWITHCOLOURONLY();
}

void MAINWINDOW::CREACD() {
  if (programState().CCURRENTUSER() != QLatin1String("SUP")) {
    MESSAGGIO(texts::text(1330));
    return;
  }
  if (!childWindowsClosedFor(texts::text(1182))) return;
  openWindowClass(QStringLiteral("NEWDATASET"), this);
}

void MAINWINDOW::CHANGEDATADIRECTORY() {
  if (!childWindowsClosedFor(texts::text(1120))) return;
  CLOSELOOKUPS();
  CLOSESOGGETTILK();
  LOGINPATH choice(this);
  choice.hideNewArchiveButton();
  choice.exec();
  if (choice.RESULT() == 0) {
    OPENLOOKUPS();
    OPENSOGGETTILK();
    return;
  }
  std::optional<xbase::TableImage> users;
  const bool lookupsOpen = openArchiveLookups(&users);
  LOGONDIALOG logon(this, users);
  if (lookupsOpen) logon.exec();
  if (lookupsOpen && logon.LOGONOK) {
    if (!enterArchive(*this, logon.archivePassword())) {
      MESSAGGIO(texts::text(1138), QStringLiteral("PASSWORD PROBLEM"));
      OPENSOGGETTILK();
      showProtectionLevel(programState().CPROTECTIONLEVEL());
      quitProgram();
      return;
    }
    menu()->limitTo(std::nullopt);
    if (closerOnceLoggedOn_) sessionCloser_ = std::exchange(closerOnceLoggedOn_, nullptr);
    return;
  }
  CLOSESOGGETTILK();
  logAccess(QStringLiteral("LOGOUT"), texts::text(1346));
  CLOSEALLCHILDREN();
  CLOSELOOKUPS();
  AFERRORMSG(texts::text(1054));
  programState().HLANGUAGEDLL().unload();
  quitProgram();
}

void MAINWINDOW::keepToTheUpgrade(std::function<void()> closerOnceLoggedOn) {
  closerOnceLoggedOn_ = std::move(closerOnceLoggedOn);
  menu()->limitTo(QStringList{QStringLiteral("UPGRADEFILE"), QStringLiteral("CHANGEDATADIRECTORY"),
                              QStringLiteral("APRIHELP"), QStringLiteral("INFODLG"),
                              QStringLiteral("FFINE")});
}

void MAINWINDOW::quitProgram() {
  // The program ends without the exit sequence; only the working copies go.
  closed_ = true;
  removeWorkingCopyFolder(programState().CTMPDIRECTORY());
  QCoreApplication::quit();
}

void MAINWINDOW::SETPDF995() {
  const ProgramState& state = programState();
  const QString iniFile = orlixini::path(state.CWORKDIR());
  QString pdfIni = orlixini::read(orlixini::PDFini, iniFile).trimmed();
  if (pdfIni.isEmpty()) {
    pdfIni = state.CWORKDIR() + QStringLiteral("pdf995/res/pdf995.ini");
    orlixini::write(orlixini::PDFini, pdfIni, iniFile);
  }
  const QString importer = state.CWORKDIR() + QStringLiteral("OrlixDocPDF");
  if (QFile::exists(importer) && QFile::exists(pdfIni)) {
    const ini::IniFile driver(pdfIni);
    driver.writeString(QStringLiteral("Parameters"), QStringLiteral("Output File"), QStringLiteral("1"));
    driver.writeString(QStringLiteral("Parameters"), QStringLiteral("ProcessPDF"), importer);
    MESSAGGIO(importer, texts::text(1180));
  } else {
    MESSAGGIO(importer, QStringLiteral("ERROR in PDF995"));
  }
}

void MAINWINDOW::APRIHELP() {
  const QString help = programState().CWORKDIR() + QStringLiteral("Orlixdoc.chm");
  if (!QFile::exists(help)) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help))) ONSHELLEXECERROR(2);
}

void MAINWINDOW::showTipOfTheDay() {
  menu()->runCommand(16401);
}

void MAINWINDOW::CREA_INDICI(bool answered) {
  // Its progress goes over the window that asked for it: the logon's at the
  // first logon, this one from the menu.
  QWidget* asking = ui::workingWindow();
  runIndexRebuild(asking ? asking->window() : this, {}, answered);
}

void MAINWINDOW::ELIMINARECORDCANCELLATI(const QDate& today) {
  if (!data::purgeDue(programState().CDBFDIRECTORY(), today)) return;
  showMessageBox(messages::BoxKind::Information, QStringLiteral("ELIMINAZIONE RECORD CANCELLATI"),
                 QStringLiteral("Eliminazione periodica dei Record Cancellati"));
  CREA_INDICI();
}

QPrinter* MAINWINDOW::PRINTINGDEVICE() {
  return &report::runPrinter();
}

void MAINWINDOW::IMPOSTASTAMPANTE() {
  passedOn = qInstallMessageHandler(&leaveOutThePdfPrinterWarning);
  QPageSetupDialog dialog(PRINTINGDEVICE(), this);
  qInstallMessageHandler(passedOn);
  dialog.exec();
}

bool MAINWINDOW::CREAINDICICDX(const data::RebuildList& list, const QString& folder) {
  return runRebuildList(this, false, list, folder, data::RebuildFlavour::ShellBags).ok();
}

data::RebuildResult MAINWINDOW::CREAINDICI(const data::RebuildList& list, const QString& folder) {
  return runRebuildList(this, true, list, folder, data::RebuildFlavour::ShellFilePerOrder);
}

std::optional<QString> MAINWINDOW::closeChildWindows() {
  // The document forms first, the last opened first, each before the list
  // it was opened from; then the others, the topmost first; then its other
  // windows outside the client area (a page viewer, a list of linked
  // documents, the resource monitor).
  QList<QPointer<QWidget>> order;
  const auto add = [&order](QWidget* window) {
    if (window && !order.contains(window)) order << window;
  };
  for (auto form = ADOCINPUTWINDOW.crbegin(); form != ADOCINPUTWINDOW.crend(); ++form) add(*form);
  const QList<QMdiSubWindow*> stacked = clientArea()->subWindowList(QMdiArea::StackingOrder);
  for (auto child = stacked.rbegin(); child != stacked.rend(); ++child) add(*child);
  for (QWidget* window : ui::ownedWindows(this)) add(window);
  const auto shown = [](const QPointer<QWidget>& window) { return window && !window->isHidden(); };
  using Unsaved = V4_EXTDATAWINDOW::UnsavedChange;
  const auto unsaved = [](QWidget* window) {
    auto* data = qobject_cast<V4_EXTDATAWINDOW*>(window);
    return data ? data->unsavedChange() : Unsaved::None;
  };
  // Nothing goes while a window keeps what its user has not saved: one
  // still asking whether it may go (a close asked before) or holding a
  // change with no question of its own is named; then each with one asks
  // it. A question lets events run: windows may go meanwhile.
  for (const QPointer<QWidget>& window : order) {
    auto* data = qobject_cast<V4_EXTDATAWINDOW*>(window);
    if (shown(window) && data && (data->askingToLeave() || unsaved(window) == Unsaved::Held))
      return window->windowTitle();
  }
  QList<QPointer<QWidget>> lettingGo;
  for (const QPointer<QWidget>& window : order) {
    if (!shown(window) || unsaved(window) != Unsaved::HeldAsking) continue;
    const bool letGo = qobject_cast<V4_EXTDATAWINDOW*>(window)->askToDropUnsavedChange();
    if (!window) continue;
    if (!letGo) return window->windowTitle();
    lettingGo << window;
  }
  CLOSEALLCHILDREN();
  // A window still shown after its close stays: it refused, or it is still
  // asking from a close asked before (a close asked then is no second one).
  for (const QPointer<QWidget>& window : order) {
    if (!shown(window)) continue;
    const bool closed = lettingGo.contains(window)
                            ? qobject_cast<V4_EXTDATAWINDOW*>(window)->closeDroppingUnsavedChange()
                            : window->close();
    if (window && (!closed || !window->isHidden())) return window->windowTitle();
  }
  return std::nullopt;
}

bool MAINWINDOW::childWindowsClosedFor(const QString& caption) {
  const std::optional<QString> open = closeChildWindows();
  if (open) MESSAGGIO(caption, QStringLiteral("Chiudere prima la finestra \"%1\"").arg(*open));
  return !open;
}

void MAINWINDOW::UPGRADEFILE() {
  // Every child window holds tables the upgrade needs: they close once its
  // question was answered.
  runDataFileUpgrade([this] { return childWindowsClosedFor(texts::text(1353)); },
                     [this] { CREA_INDICI(true); });
}

void MAINWINDOW::TRAYICONCLICKED(int iconNumber, bool, bool) {
  if (iconNumber != 1) return;
  if (askOkCancel(texts::text(1024), texts::text(1352)) && !ODLISTENER1.isEmpty() && ODLISTENER1.first())
    ODLISTENER1.first()->close();
}

QBrush MAINWINDOW::OBRUSHNORMAL() const {
  return palette().brush(QPalette::Base);
}

void MAINWINDOW::refreshStatusPanes() {
  MainFrame::refreshStatusPanes();
  memoryPane_->setText(QStringLiteral("%1 KB").arg(residentKilobytes()));
}

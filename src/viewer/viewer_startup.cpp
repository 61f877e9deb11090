/*
 * Starts the viewer in a fixed order. prepareViewer fills the shared ProgramState from the
 * program's folder, startViewer shows the splash, builds the main window and takes the instance
 * lock, and APPSTART runs the event loop. Splash and window read their texts from ProgramState
 * while they are constructed, so the preparation has to come first. The returned ViewerRun owns
 * lock, splash and window and must live as long as the loop.
 */
#include "viewer/viewer_startup.h"

#include "platform/texts/texts.h"
#include "platform/xbase/settings.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "shell/startup.h"
#include "ui/framework/desktop_windows.h"
#include "viewer/viewer_main_window.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace viewer {

namespace {

// Empty until prepareViewer writes through this reference; enteredFilesFolder() hands out a copy.
QString& enteredFiles() {
  static QString folder;
  return folder;
}

QLabel* centredLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

QString discFolder(const QString& parent, const QString& name) {
  const QString base = parent.endsWith(u'/') ? parent : parent + u'/';
  const QDir dir(base);
  QString found = name;
  for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (entry == name) {
      found = entry;
      break;
    }
    // A match in another letter case is kept, but the search goes on, since an exact match further
    // down wins. With "IMM" wanted and just "imm" present, the result ends in "imm/".
    if (entry.compare(name, Qt::CaseInsensitive) == 0) found = entry;
  }
  return base + found + u'/';
}

QString enteredFilesFolder() {
  return enteredFiles();
}

void prepareViewer(const QString& programFolder) {
  ProgramState& state = programState();
  const QString workDir = programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
  // The folders below are looked up inside the one found here, so its real spelling carries on:
  // "ORLIXDATA" holding "imm" gives "ORLIXDATA/imm/".
  const QString data = discFolder(workDir, QStringLiteral("OrlixData"));
  state.setCDBFDIRECTORY(data);
  state.setCTIFDIRECTORY(discFolder(data, QStringLiteral("IMM")));
  state.setCFILEDIRECTORY(discFolder(data, QStringLiteral("FILE")));
  enteredFiles() = discFolder(data, QStringLiteral("FILE1"));
  state.setCWORKDIR(workDir);
  state.HLANGUAGEDLL().load(workDir);
  xbase::settings().defaultFolder = data;
  state.setCVERSIONTEXT(texts::text(1083, QString::fromLatin1(kVersion)));
  state.setCAPPTITLE(texts::text(1020, QString::fromLatin1(kTitle)));
  state.setCAPPDESCRIPTION(texts::text(1107, QString::fromLatin1(kSubtitle)));
  setRuntimeConventions(state, orlixini::path(workDir));
  // The disc is never written, whoever runs the program.
  xbase::settings().readOnlyFiles = true;
  state.setCBACKGROUNDSHADE(QStringLiteral("BLU SFUMATO"));
}

QString viewerCaption() {
  const ProgramState& state = programState();
  // With the Italian defaults this reads "Archiviazione Ottica Documenti ( Rel. Versione 1.5 )".
  return state.CAPPTITLE() + QStringLiteral(" ( Rel. ") + state.CVERSIONTEXT() + QStringLiteral(" )");
}

SPLASHSCREEN::SPLASHSCREEN(QWidget* owner) : QDialog(owner, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashScreen"));
  auto* frame = new QGroupBox(this);
  product_ = centredLabel(frame, "101");
  QFont productFont(QStringLiteral("Times New Roman"), 16, QFont::Bold);
  product_->setFont(productFont);
  // A label leaves its background unpainted by default, so without this the Window colour set
  // below would not show.
  product_->setAutoFillBackground(true);
  QPalette palette = product_->palette();
  palette.setColor(QPalette::Window, QColor(174, 174, 255));
  product_->setPalette(palette);
  version_ = centredLabel(frame, "102");
  notice_ = centredLabel(frame, "103");
  auto* trademark = new QLabel(QStringLiteral("Tm"), frame);
  trademark->setFont(QFont(QStringLiteral("Small Fonts"), 5));
  subtitle_ = centredLabel(frame, "107");
  subtitle_->setFont(QFont(QStringLiteral("Times New Roman"), 14, QFont::Bold));
  auto* inner = new QVBoxLayout(frame);
  for (QWidget* control :
       {static_cast<QWidget*>(product_), static_cast<QWidget*>(trademark), static_cast<QWidget*>(subtitle_),
        static_cast<QWidget*>(version_), static_cast<QWidget*>(notice_)})
    inner->addWidget(control);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  resize(458, 233);
  POSTINIT();
}

void SPLASHSCREEN::POSTINIT() {
  const ProgramState& state = programState();
  product_->setText(QString::fromLatin1(kProductName));
  subtitle_->setText(state.CAPPDESCRIPTION());
  version_->setText(state.CVERSIONTEXT());
  notice_->setText(QString::fromUtf8(kRightsNotice));
}

void SPLASHSCREEN::SHOW(int holdMs) {
  // Changing a window flag hides a visible window, so this comes before show().
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();
  raise();
  QTimer::singleShot(kShownMs, this, &SPLASHSCREEN::TIMER);
  // The sleep below blocks the event loop, so the splash has to be painted now. The hold counts
  // towards kShownMs: after a hold of 1000 ms about 2000 ms remain until TIMER.
  QApplication::processEvents();
  if (holdMs > 0) QThread::msleep(static_cast<unsigned long>(holdMs));
}

// Constructors and destructor are defined here because the header merely declares QLockFile and
// MAINWINDOW, and unique_ptr needs the full types to delete them.
ViewerRun::ViewerRun() = default;
ViewerRun::ViewerRun(ViewerRun&&) noexcept = default;
ViewerRun::~ViewerRun() {
  // The window goes first: its close ends the subjects work area.
  window.reset();
  // The lock in `instance` is released after this body, so it is held until both windows are gone.
  splash.reset();
}

ViewerRun startViewer(const QString& programFolder, int splashHoldMs) {
  ViewerRun run;
  prepareViewer(programFolder);
  ui::keepWindowsOnScreen();
  run.splash = std::make_unique<SPLASHSCREEN>();
  run.splash->SHOW(splashHoldMs);
  auto window = std::make_unique<MAINWINDOW>(programState().CAPPTITLE());
  // The check needs the caption, so the window is built first but not yet shown. Without the lock
  // the local window is destroyed on return and run.window stays null, which APPSTART turns into
  // exit code 0.
  run.instance = ISALREADYRUNNING(window->windowTitle());
  // A viewer of the same caption runs already: quietly gone, never shown.
  if (!run.instance) return run;
  run.window = std::move(window);
  run.window->showNormal();
  // Paired with CLOSESOGGETTILK in the main window's closeEvent or destructor.
  OPENSOGGETTILK();
  return run;
}

int APPSTART(const QString& programFolder) {
  ViewerRun run = startViewer(programFolder);
  if (!run.window) return 0;
  return QApplication::exec();
}

}  // namespace viewer

/*
 * Prepares an archive and a program folder for a benchmark, then runs the real start-up with a
 * timer standing in for the user. The password and the settings file have to be written before
 * runProgram, because the start-up works from what it finds on disk. Inside runProgram a 20 ms
 * timer looks at the active modal window on each tick: it answers the logon once, dismisses other
 * modal windows, and hands over to the session when none is left.
 */
#include "program_run.h"

#include "generated_archive.h"

#include "archive/window_registration.h"
#include "data/contatori.h"
#include "data/tabledescriptions.h"
#include "pages/window_registration.h"
#include "platform/xbase/table.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "shell/logon_dialog.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "ui/framework/dialog_units.h"
#include "users/window_registration.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace bencharchive {

void setAdministratorPassword(const QString& archive) {
  xbase::Table counters;
  const QString file = QDir(archive).absolutePath() + QLatin1Char('/') +
                       QString::fromLatin1(data::findTableDescription(QStringLiteral("CONTATORI"))->fileName);
  check(counters.open(file, {.shared = false}), "open counters");
  check(counters.goTop(), "counters");
  // A field holding only blanks counts as no password; one already set is left untouched.
  if (counters.fieldGet(u"PASSADMIN").valueOr(xbase::Value()).toString().trimmed().isEmpty()) {
    check(data::writeArchivePassword(counters, u"PASSADMIN", QString::fromLatin1(kAdministratorPassword),
                                     programState().archivePasswordKey()),
          "PASSADMIN");
    check(counters.commit(), "commit counters");
  }
  check(counters.close(), "close counters");
}

void writeProgramFolder(const QString& program, const QString& archive) {
  if (!QDir().mkpath(program)) fail("program folder", program);
  const QString ini = orlixini::path(program);
  orlixini::write(orlixini::DBFDirectory, QDir(archive).absolutePath() + QLatin1Char('/'), ini);
  orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), ini);
  orlixini::write(orlixini::TIPOFDAY, QStringLiteral("No"), ini);
}

void registerProgramWindows(QApplication& application) {
  ui::useDialogFonts();
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  pages::registerPageWindows();
  archive::registerArchiveWindows();
  users::registerUserWindows();
}

int runProgram(QApplication& application, const QString& program,
               const std::function<void(MAINWINDOW*)>& session) {
  // loggedOn means the logon was answered, not that it was accepted; played is set before the
  // session runs, so ticks that fire during it cannot start a second one.
  bool loggedOn = false, played = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* logon = qobject_cast<LOGONDIALOG*>(modal); logon && !loggedOn) {
      logon->PASSWORD->setText(QString::fromLatin1(kAdministratorPassword));
      loggedOn = true;
      // Out of the timer's call, so that the timer fires again under a box
      // the logon puts up.
      QTimer::singleShot(0, logon, [logon] { logon->OKBUTTON(); });
      return;
    }
    // A logon still up after its one answer also lands here and is rejected, so a refused password
    // is not retried. The timer keeps running during the session, so modal windows raised there
    // are dismissed too.
    if (modal) {
      const auto* box = qobject_cast<QMessageBox*>(modal);
      std::fprintf(stderr, "a window came up: %s (%s) %s\n", qPrintable(modal->windowTitle()),
                   modal->metaObject()->className(), box ? qPrintable(box->text()) : "");
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
      return;
    }
    MAINWINDOW* main = MAINWINDOW::SYSOBJECT();
    if (!loggedOn || played || !main) return;
    played = true;
    // With main as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, main, [main, &session] { session(main); });
  });
  driver.start();
  const int code = APPSTART(application, program);
  driver.stop();
  if (!played) fail("the logon never came");
  return code;
}

}  // namespace bencharchive

// The main program run whole under a pseudo-language: ENGDLL.qm turns every
// numbered text N into "⟦N⟧". The administrator logs on, every menu command
// opens its window (the modal ones are read and turned down), and every text
// a window shows is read: none may still be the Italian wording of a numbered
// text, or that text is one no language file can reach.

#include "support/pseudo_language.h"
#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "data/tabledescriptions.h"
#include "archive/window_registration.h"
#include "data/data_file_upgrade.h"
#include "data/index_rebuild.h"
#include "pages/window_registration.h"
#include "platform/crypto/string_cipher.h"
#include "platform/texts/text_table.h"
#include "platform/texts/texts.h"
#include "platform/xbase/table.h"
#include "shell/logon_dialog.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "shell/shell_background.h"
#include "shell/startup.h"
#include "shell/window_classes.h"
#include "users/window_registration.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <map>

#include <gtest/gtest.h>

namespace {

class NoNumberedFeedback : public data::MaintenanceFeedback {
 public:
  data::FailureReply askAbortRetryIgnore(const QString&, const QString&) override {
    return data::FailureReply::Abort;
  }
};

class PseudoLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    dataFolder = archiveDir.path() + QStringLiteral("/");
    ASSERT_TRUE(data::upgradeDataFiles(dataFolder).ok());
    // A category and a document, so the explorer's commands have something
    // to ask about.
    const auto addRow = [&](const char* className, const std::map<QString, xbase::Value>& fields) {
      const auto* description = data::findTableDescription(QString::fromLatin1(className));
      ASSERT_NE(description, nullptr) << className;
      xbase::Table table;
      ASSERT_TRUE(table.open(dataFolder + QString::fromLatin1(description->fileName)).ok()) << className;
      ASSERT_TRUE(table.append().ok());
      for (const auto& [field, value] : fields) ASSERT_TRUE(table.fieldPut(field, value).ok()) << className;
      ASSERT_TRUE(table.commit().ok() && table.close().ok());
    };
    addRow("DBGRUPPI", {{"CODICE", "AAA"}, {"DENOM", "Contratti"}});
    addRow("DOCUMENTI", {{"CODICE", "0000000001"}, {"TIPODOC", "AAA"}, {"OGGETTO", "Ordine"}, {"SECURITY", "1"}});
    NoNumberedFeedback feedback;
    for (const data::RebuildList& list : data::rebuildLists())
      data::CREAINDICICDX(feedback, list, dataFolder);
    xbase::Table counters;
    ASSERT_TRUE(counters.open(dataFolder + QStringLiteral("CONTATORI")).ok());
    ASSERT_TRUE(counters.goTop().ok() && counters.lockRecord().ok());
    ASSERT_TRUE(counters
                    .fieldPut(u"PASSADMIN",
                              crypto::Crypt(QStringLiteral("ADMIN1"),
                                            QString::fromLatin1(ProgramState::kDefaultArchivePasswordKey)))
                    .ok());
    ASSERT_TRUE(counters.close().ok());

    const QString ini = orlixini::path(programFolder.path());
    orlixini::write(orlixini::DBFDirectory, dataFolder, ini);
    orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), ini);
    orlixini::write(orlixini::TIPOFDAY, QStringLiteral("No"), ini);
    ASSERT_EQ(testsupport::writePseudoLanguage(programFolder.path()), QString());
    pages::registerPageWindows();
    archive::registerArchiveWindows();
    users::registerUserWindows();
  }
  void TearDown() override { programState().reset(); }

  void read(QWidget* window, const QString& command) {
    if (qEnvironmentVariableIsSet("ORLIX_SHOW_READ"))
      for (const testsupport::ShownText& shown : testsupport::shownTexts(window))
        qInfo("%s | %s | %s", qPrintable(command), qPrintable(shown.where), qPrintable(shown.text));
    for (const QString& found : testsupport::untranslatedTexts(window, command)) untranslated.insert(found);
    ++windowsRead;
  }

  QTemporaryDir archiveDir;
  QTemporaryDir programFolder;
  QString dataFolder;
  QSet<QString> untranslated;
  int windowsRead = 0;
};

// Menu commands left out: the end of the program (it comes last) and the
// help, which hands a file to the desktop.
const QSet<int> kNotOpened = {16403, 16400};

// The explorer's own commands but those that open the document form: the
// boxes and dialogs they raise are read as the driver meets them.
void runExplorerCommands(DOCUMENTIEXPLORER& explorer) {
  explorer.CANCELLADOCUMENTO();
  const QStringList formCommands = {texts::text(1268), texts::text(1275)};
  for (QMenu* menu : explorer.findChildren<QMenu*>()) {
    if (menu->objectName() == u"POPUPDOCEXPLORER") {
      QTreeWidgetItem* root = explorer.TREEVIEW()->topLevelItem(0);
      if (!root || root->childCount() == 0) continue;
      explorer.TREEVIEW()->setCurrentItem(root->child(0));
    } else if (menu->objectName() != u"VISUALIZZADOCUMENTI") {
      continue;
    }
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && !action->menu() && action->isEnabled() &&
          !formCommands.contains(action->text())) {
        if (qEnvironmentVariableIsSet("ORLIX_SHOW_READ")) qInfo("explorer command %s", qPrintable(action->text()));
        action->trigger();
      }
  }
}

TEST_F(PseudoLanguageTest, EveryWindowOfTheMainProgramShowsTheLanguageFilesTexts) {
  QList<int> commands;
  for (const MAINMENU::Item& item : MAINMENU::ITEMS())
    if (!kNotOpened.contains(item.id)) commands << item.id;

  QStringList windowClasses = {QStringLiteral("ARCHEDITWINDOW")};
  bool loggedOn = false;
  bool running = false;
  bool answerYes = false;
  QString current = QStringLiteral("logon");
  QSet<QWidget*> modalsRead;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* logon = qobject_cast<LOGONDIALOG*>(modal); logon && !loggedOn) {
      read(logon, current);
      logon->PASSWORD->setText(QStringLiteral("ADMIN1"));
      logon->OKBUTTON();
      loggedOn = true;
      return;
    }
    if (modal) {
      if (qEnvironmentVariableIsSet("ORLIX_SHOW_READ"))
        qInfo("modal %s %s", modal->metaObject()->className(), qPrintable(modal->windowTitle()));
      // A dialog or box a command opened: read it and turn it down.
      if (!modalsRead.contains(modal)) {
        modalsRead.insert(modal);
        read(modal, current);
      }
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (answerYes && box && box->button(QMessageBox::Yes))
        box->button(QMessageBox::Yes)->click();
      else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
      else
        modal->close();
      return;
    }
    MAINWINDOW* main = MAINWINDOW::SYSOBJECT();
    if (running && main) {
      // A window that keeps its command waiting (a modal data window): read and close it.
      for (QMdiSubWindow* child : main->clientArea()->subWindowList()) {
        if (modalsRead.contains(child)) continue;
        modalsRead.insert(child);
        read(child, current);
        child->close();
      }
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window == main || qobject_cast<QMenu*>(window) ||
            modalsRead.contains(window))
          continue;
        modalsRead.insert(window);
        read(window, current);
        window->close();
      }
      return;
    }
    if (!loggedOn || !main || running) return;
    running = true;
    if (current == u"logon") {
      read(main, QStringLiteral("main window"));
      // Every numbered item of the menu reads its language file's text.
      for (const MAINMENU::Item& item : MAINMENU::ITEMS())
        if (QAction* shown = item.textId ? main->menu()->action(item.id) : nullptr;
            shown && QString(shown->text()).remove(u'&') != texts::text(item.textId).remove(u'&'))
          untranslated.insert(QStringLiteral("main menu: item %1 \"%2\" (text %3)")
                                  .arg(item.id)
                                  .arg(shown->text())
                                  .arg(item.textId));
    }
    if (commands.isEmpty() && windowClasses.isEmpty()) {
      main->close();
      return;
    }
    QAction* action = nullptr;
    if (!commands.isEmpty()) {
      const int id = commands.takeFirst();
      action = main->menu()->action(id);
      current = action ? action->text() : QString::number(id);
    } else {
      // The windows that no menu item opens, by their class name.
      current = windowClasses.takeFirst();
      action = new QAction(main);
      QObject::connect(action, &QAction::triggered, main,
                       [main, name = current] { openWindowClass(name, main); });
    }
    if (qEnvironmentVariableIsSet("ORLIX_SHOW_READ")) qInfo("command %s", qPrintable(current));
    if (!action || !action->isEnabled() || action->menu()) {
      running = false;
      return;
    }
    // The command runs outside this tick, so the ticks go on while it waits
    // in a dialog of its own.
    QTimer::singleShot(0, main, [&, main, action] {
      action->trigger();
      // The explorer a command opened: read, then its own commands run (the
      // driver reads the boxes and dialogs they raise), then it closes.
      QList<QPointer<DOCUMENTIEXPLORER>> explorers;
      for (QWidget* widget : QApplication::allWidgets())
        if (auto* explorer = dynamic_cast<DOCUMENTIEXPLORER*>(widget);
            explorer && explorer->documents() && !modalsRead.contains(explorer))
          explorers << explorer;
      for (const QPointer<DOCUMENTIEXPLORER>& explorer : explorers) {
        if (!explorer) continue;
        modalsRead.insert(explorer);
        read(explorer, current);
        runExplorerCommands(*explorer);
        if (explorer) explorer->close();
      }
      QApplication::processEvents();
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != main && !qobject_cast<QMenu*>(window)) read(window, current);
      for (QMdiSubWindow* child : main->clientArea()->subWindowList()) read(child, current);
      main->clientArea()->closeAllSubWindows();
      // The document form leaves only by its own way out, after a Yes.
      answerYes = true;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<ARCHEDITWINDOW*>(window)) form->ENDWINDOW();
      answerYes = false;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window != main && !qobject_cast<QMenu*>(window)) window->close();
      QApplication::processEvents();
      running = false;
    });
  });
  driver.start(20);
  EXPECT_EQ(APPSTART(*qApp, programFolder.path()), 0);
  driver.stop();

  EXPECT_TRUE(loggedOn);
  EXPECT_GT(windowsRead, 10);
  QStringList found = untranslated.values();
  found.sort();
  EXPECT_TRUE(found.isEmpty()) << "texts shown in Italian under the language file:\n"
                               << found.join(u'\n').toStdString();
}

}  // namespace

// The explorer's commands as a user reaches them, in the main window's area:
// each menu command granted and refused (box, access-log rows, what opened),
// "Modifica Documento" on an empty list, "Stampa" on a PDF and on image
// pages, the list report read back from its PDF, a row dragged where
// nothing takes it, and the title's multi-line editor in the grid.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive/tell.h"
#include "data/report_files.h"
#include "document_fixture.h"
#include "pages/print_documents.h"
#include "platform/report/report.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "services/file_encryption.h"
#include "services/shell_messages.h"
#include "shell/window_classes.h"
#include "support/late_failure.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/edit_window_document.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"
#include "ui/framework/tree_view.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

using archivetest::Row;
using xbase::Date;

constexpr const char* kPassword = archivetest::kDocumentPassword;

Row document(const char* code, const char* tipodoc, Date date, const char* user, const char* title) {
  return {{"CODICE", code},  {"TIPODOC", tipodoc}, {"DATADOC", date}, {"OGGETTO", title}, {"UTENTE", user},
          {"SECURITY", "1"}, {"SOGGETTO", ""},     {"WEBURL", ""},    {"FILENAME1", ""},  {"PATHDBF", ""}};
}

Row page(const char* code, const char* file) {
  return {{"CODICE", code}, {"NOMEFILE", file}, {"NUMPAGINA", "1"}};
}

template <typename Window>
QList<Window*> openWindows() {
  QList<Window*> found;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) found << window;
  return found;
}

class ExplorerCommandsTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    const QString sourceFile = folder() + "src/contratto.odt";
    Row first = document("0000000001", "AAA", Date::fromYmd(2026, 1, 10), "ROS", "Contratto carta");
    first["FILENAME1"] = "contratto.odt";
    first["PATHDBF"] = sourceFile;
    first["WEBURL"] = "https://example.org/uno";
    makeDocumentArchive({
        {"CONTATORI", {{{"DOCUMENTO", 4.0}, {"IMMAGINE", 10.0}, {"GRUPPDOC", 0.0}}}},
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1", {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}}}},
        {"DOCUMENTI",
         {first, document("0000000002", "AAAFOR", Date::fromYmd(2025, 5, 1), "ROS", "Fattura fornitore"),
          document("0000000003", "AAA", Date::fromYmd(2026, 2, 1), "ROS", "Ordine carta"),
          document("0000000004", "AAA", Date::fromYmd(2024, 12, 31), "BIA", "Bilancio riservato")}},
        {"IMMAGINI", {page("0000000001", "00000009.PDF"), page("0000000002", "00000010.JPG")}},
    });
    ASSERT_TRUE(testsupport::writeFile(sourceFile, "contenuto del contratto"));
    ASSERT_TRUE(ENCRYPTFILE(sourceFile, folder() + "file/contratto.odt", kPassword));
    ASSERT_TRUE(ENCRYPTFILE(sourceFile, folder() + "imm/00000009.PDF", kPassword));
    ASSERT_TRUE(ENCRYPTFILE(sourceFile, folder() + "imm/00000010.JPG", kPassword));
    archive::setDesktopOpener([this](const QUrl& url) {
      opened << (url.isLocalFile() ? QDir(folder()).relativeFilePath(url.toLocalFile()) : url.toString());
      return true;
    });
    // The desktop's programs: a browser for web addresses unless a test takes it away.
    DOCUMENT::setAssociationLookup(
        [this](const QString& type) { return type.startsWith(u"x-scheme-handler/") ? browser : viewer; });
    registerWindowClass("DWPOSTAINVIO", [this](QWidget* owner, const QStringList& arguments) {
      sent << arguments.value(0);
      sendOwner = owner;
    });
    area = new QMdiArea;
    mainWindow.setCentralWidget(area);
    mainWindow.resize(1200, 800);
    mainWindow.show();
  }
  void TearDown() override {
    effects();
    for (DWPRINTDOCUMENTS* dialog : openWindows<DWPRINTDOCUMENTS>()) dialog->close();
    if (explorer) explorer->close();
    settle();
    clearWindowClasses();
    archive::setDesktopOpener({});
    DOCUMENT::setAssociationLookup({});
    DocumentArchiveTest::TearDown();
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void openExplorer(const char* user = "ROS") {
    programState().setCCURRENTUSER(user);
    explorer = archive::openDocumentExplorer(&mainWindow);
    ASSERT_NE(explorer, nullptr);
  }
  void goToCode(const char* code) {
    data::DOCUMENTI& documents = *explorer->documents();
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
      if (documents.FIELDGET(u"CODICE").toString() == QLatin1String(code)) return;
    FAIL() << "not listed: " << code;
  }
  void run(int menuId) {
    for (QAction* action : explorer->gridMenu()->actions())
      if (action->data().toInt() == menuId) return action->trigger();
    FAIL() << "no menu item " << menuId;
  }
  QString listed() {
    data::DOCUMENTI& documents = *explorer->documents();
    QString codes;
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
      codes += documents.FIELDGET(u"CODICE").toString().right(1);
    (void)documents.goTop();
    return codes;
  }
  // What the last command left open, then closed: files and addresses, the
  // form and its mode, the page printing dialog, a sending dialog.
  QStringList effects() {
    QStringList shown = opened;
    for (ARCHEDITWINDOW* form : openWindows<ARCHEDITWINDOW>()) {
      shown << "form " + form->CMODO;
      sink.answers = {true};  // leave without saving
      form->ENDWINDOW();
    }
    for (DWPRINTDOCUMENTS* dialog : openWindows<DWPRINTDOCUMENTS>()) {
      shown << "page printing";
      dialog->close();
    }
    for (const QString& code : std::as_const(sent)) shown << "sending " + code;
    opened.clear();
    sent.clear();
    sink.boxes.clear();
    settle();
    return shown;
  }

  // What the command left, with the pages a form it opened lists.
  QStringList shown() {
    QStringList listed;
    for (ARCHEDITWINDOW* form : openWindows<ARCHEDITWINDOW>())
      listed << "pages listed " + QString::number(form->tab1->BBROWSERIMM->model()->rowCount());
    return listed + effects();
  }
  // `menuId` run on the first document in a new explorer, every read of
  // the file whose path ends with `file` failing (see failReads).
  void runOnTheFirstWithReadsFailing(int menuId, const char* file) {
    openExplorer();
    goToCode("0000000001");
    sink.boxes.clear();
    testsupport::gFailingReads = {file, 1};
    xbase::setFileCallFailure(testsupport::failReads);
    run(menuId);
    settle();
    xbase::setFileCallFailure(nullptr);
  }

  QMainWindow mainWindow;
  QMdiArea* area = nullptr;
  QPointer<DOCUMENTIEXPLORER> explorer;
  QStringList opened;
  QStringList sent;
  QWidget* sendOwner = nullptr;
  QString browser = QStringLiteral("firefox.desktop");
  QString viewer = QStringLiteral("viewer.desktop");
};

// With no program for web addresses on the desktop, the explorer's "Web URL"
// and the form's globe tell it, as the viewer does, and hand nothing on.
TEST_F(ExplorerCommandsTest, AWebAddressNoProgramTakesIsTold) {
  const QString told = "Error|There is no application associated  with the given filename extension";
  browser.clear();
  openExplorer();
  goToCode("0000000001");
  run(9107);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(boxes(), QStringList{told});
  sink.boxes.clear();
  run(9102);
  const QList<ARCHEDITWINDOW*> forms = openWindows<ARCHEDITWINDOW>();
  ASSERT_EQ(forms.size(), 1);
  ASSERT_EQ(forms.first()->tab3->MWEBURL->text().trimmed(), "https://example.org/uno");
  QTest::mouseClick(forms.first()->tab3->BUTTONZOOM2_, Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(boxes(), QStringList{told});
  EXPECT_EQ(effects(), QStringList{"form MODIFICA"});
}

// With no program for the file's type, the stored file, its backup copy
// and the PDF page are told as a web address with no browser is, and
// nothing is handed to the desktop.
TEST_F(ExplorerCommandsTest, AFileNoProgramTakesIsTold) {
  viewer.clear();
  openExplorer();
  goToCode("0000000001");
  for (const int menuId : {9104, 9105, 9106}) {
    SCOPED_TRACE(menuId);
    run(menuId);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(boxes(),
              QStringList{"Error|There is no application associated  with the given filename extension"});
    sink.boxes.clear();
  }
}

// The desktop as xdg-mime and the applications folders tell it: xdg-mime
// names "editor.desktop" for every type, whose entry is missing, names a
// program that is not there, or one that is. A program that cannot run is
// told as no program is, and the archive's copy and the PDF page are not
// decrypted into the working folder; one that can is handed the plain
// copy, and a copy the desktop then refuses goes at once. A program that
// runs in a terminal (vim for a text file) runs only where the terminal
// xdg-open would start it in ($TERMINAL here) is installed: without it,
// that is told.
TEST_F(ExplorerCommandsTest, AStoredFileIsDecryptedOnlyForAProgramThatCanRun) {
  QTemporaryDir desktop;
  const QString bin = desktop.filePath("bin");
  const QString applications = desktop.filePath("share/applications");
  ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(applications));
  const testsupport::StubProgram xdgMime(bin, "xdg-mime", "echo editor.desktop");
  const testsupport::StubProgram editor(bin, "editor");
  const testsupport::ScopedEnvironment path("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
  const testsupport::ScopedEnvironment dataHome("XDG_DATA_HOME", desktop.filePath("share").toLocal8Bit());
  const testsupport::ScopedEnvironment dataDirs("XDG_DATA_DIRS", desktop.filePath("none").toLocal8Bit());
  const QString terminal = bin + "/terminal";
  const testsupport::ScopedEnvironment terminalNamed("TERMINAL", terminal.toLocal8Bit() + " -e");
  DOCUMENT::setAssociationLookup({});  // xdg-mime's
  const QString noProgram = "Error|There is no application associated  with the given filename extension";
  const QString noTerminal =
      "Error|Il programma di questo tipo di file va avviato in un terminale, ma nessun terminale è installato";
  const char* inTerminal = "[Desktop Entry]\nType=Application\nExec=editor %F\nTerminal=true\n";
  struct Case {
    const char* entry;  // the entry's file, none when null
    bool refused;       // the desktop refuses what it is handed
    QStringList opened;
    QStringList told;
    bool terminalThere = false;
  };
  const Case cases[] = {
      {nullptr, false, {}, {noProgram}},
      {"[Desktop Entry]\nType=Application\nExec=geditx %U\n", false, {}, {noProgram}},
      {"[Desktop Entry]\nType=Application\nTryExec=geditx\nExec=editor %U\n", false, {}, {noProgram}},
      {"[Desktop Entry]\nType=Application\nExec=editor %U\n", false, {"tmp/contratto.odt"}, {}},
      {"[Desktop Entry]\nType=Application\nExec=editor %U\n", true, {}, {"Error|Viewer error!"}},
      {inTerminal, false, {}, {noTerminal}},
      {inTerminal, false, {"tmp/contratto.odt"}, {}, true},
  };
  openExplorer();
  goToCode("0000000001");
  const QString entryFile = applications + "/editor.desktop";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "no entry");
    QFile::remove(entryFile);
    QFile::remove(terminal);
    if (c.terminalThere) {
      ASSERT_TRUE(QFile::copy(editor.path(), terminal));
    }
    if (c.entry) {
      ASSERT_TRUE(testsupport::writeFile(entryFile, c.entry));
    }
    archive::setDesktopOpener([this, refused = c.refused](const QUrl& url) {
      if (!refused) opened << QDir(folder()).relativeFilePath(url.toLocalFile());
      return !refused;
    });
    run(9105);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(boxes(), c.told);
    EXPECT_EQ(QDir(folder() + "tmp").entryList(QDir::Files),
              c.opened.isEmpty() ? QStringList() : QStringList{"contratto.odt"});
    opened.clear();
    sink.boxes.clear();
    QFile::remove(folder() + "tmp/contratto.odt");
    if (c.opened.isEmpty()) {
      run(9106);
      EXPECT_TRUE(opened.isEmpty());
      EXPECT_EQ(boxes(), c.told);
      EXPECT_TRUE(QDir(folder() + "tmp").entryList(QDir::Files).isEmpty());
      sink.boxes.clear();
    }
  }
  EXPECT_GE(xdgMime.runs().size(), 5);
}

TEST_F(ExplorerCommandsTest, EachCommandGrantedAndRefused) {
  struct Case {
    int menuId;
    QStringList grantedLog;  // the access-log texts a granted command writes, in order
    QStringList grantedEffect;
    bool refusalBox;  // "Non autorizzato" when refused; else silent
  };
  const Case cases[] = {
      {9104, {"Apri documento elettronico"}, {"src/contratto.odt"}, true},
      {9105, {"Apri documento backup"}, {"tmp/contratto.odt"}, true},
      {9106, {"Apri PDF", "Apri PDF"}, {"tmp/00000009.PDF"}, true},
      {9107, {"Web documento"}, {"https://example.org/uno"}, true},
      // The first page is a PDF: it opens in its own program instead of the printing dialog.
      {9109, {"Apri stampa documento", "Apri PDF"}, {"tmp/00000009.PDF"}, true},
      // A change asks without a row of its own; the form writes its opening row.
      {9102, {"Apertura modifica"}, {"form MODIFICA"}, true},
      {9110, {}, {"sending 0000000001"}, false},
  };
  openExplorer();
  const QString refusedRow = texts::text(1348);
  qsizetype logged = logTexts().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menuId);
    goToCode("0000000001");
    sink.boxes.clear();
    run(c.menuId);
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(", ").toStdString();
    const QStringList rows = logTexts().mid(logged);
    QStringList expectedRows;
    for (const QString& text : c.grantedLog) expectedRows << "0000000001 " + text;
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(effects(), c.grantedEffect);
    EXPECT_TRUE(explorer->isEnabled());
    logged += rows.size();

    // Another user's document: only the check's own refusal row, nothing opened.
    goToCode("0000000004");
    run(c.menuId);
    EXPECT_EQ(boxes(), c.refusalBox ? QStringList{"Attenzione|Non autorizzato"} : QStringList{});
    EXPECT_EQ(logTexts().mid(logged), QStringList{"0000000004 " + refusedRow});
    EXPECT_EQ(effects(), QStringList{});
    logged = logTexts().size();
  }
  EXPECT_EQ(sendOwner, &mainWindow);
}

// A refusal by level: the check's own warning reaches the window before the
// command's refusal; the command that refuses silently shows the warning alone.
TEST_F(ExplorerCommandsTest, ARefusalByLevelShowsTheChecksWarningFirst) {
  openExplorer();
  programState().setCPROTECTIONLEVEL("0");
  const QString level = "Attenzione|Non autorizzato livello protezione:1";
  const std::pair<int, QStringList> cases[] = {{9104, {level, "Attenzione|Non autorizzato"}},
                                               {9102, {level, "Attenzione|Non autorizzato"}},
                                               {9110, {level}}};
  for (const auto& [menuId, told] : cases) {
    SCOPED_TRACE(menuId);
    goToCode("0000000004");
    sink.boxes.clear();
    run(menuId);
    EXPECT_EQ(boxes(), told);
    EXPECT_EQ(effects(), QStringList{});
  }
}

TEST_F(ExplorerCommandsTest, ModificaOnAnEmptyListOpensANewDocumentOnlyWhenTheEmptyCodeIsGranted) {
  // The check on the empty code is the check on the first document by code, ROS's.
  for (const char* user : {"SUP", "ROS", "BIA"}) {
    SCOPED_TRACE(user);
    openExplorer(user);
    explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("CATEG_BBB"));
    ASSERT_EQ(listed(), "");
    sink.boxes.clear();
    run(9102);
    if (QLatin1String(user) != u"BIA") {
      EXPECT_TRUE(boxes().isEmpty());
      EXPECT_FALSE(explorer->isEnabled());
      EXPECT_TRUE(logTexts().last().endsWith(" Inserimento nuovo"));
      EXPECT_EQ(effects(), QStringList{"form INSERIMENTO"});
      EXPECT_TRUE(explorer->isEnabled());
    } else {
      EXPECT_EQ(boxes(), QStringList{"Attenzione|Non autorizzato"});
      EXPECT_EQ(effects(), QStringList{});
    }
    explorer->close();
    settle();
  }
}

// A mail names its document: with none listed, "Invia documento" says so
// and opens no sending dialog, so no mail without a document is stored.
TEST_F(ExplorerCommandsTest, SendingWithNoDocumentListedSaysSoAndOpensNothing) {
  openExplorer();
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("CATEG_BBB"));
  ASSERT_EQ(listed(), "");
  sink.boxes.clear();
  run(9110);
  EXPECT_EQ(boxes(), QStringList{"Attenzione|Nessun documento selezionato"});
  EXPECT_EQ(effects(), QStringList{});
}

TEST_F(ExplorerCommandsTest, StampaOfImagePagesOpensThePagePrintingDialog) {
  openExplorer();
  goToCode("0000000002");
  run(9109);
  EXPECT_EQ(logTexts().last(), "0000000002 Apri stampa documento");
  EXPECT_EQ(effects(), QStringList{"page printing"});
}

// "Stampa" reads the document's pages through the explorer's page table,
// which a form opened from the explorer stores through too. The print box,
// printed once and closed through its button, goes with its plain copies;
// a form then opened on another document lists that document's page, and
// a page added there is numbered after it, as the table says.
TEST_F(ExplorerCommandsTest, AfterStampaAFormListsItsPagesAndTheBoxGoesWithItsCopies) {
  QImage page(40, 30, QImage::Format_RGB32);
  page.fill(Qt::darkCyan);
  ASSERT_TRUE(page.save(folder() + "src/page.jpg", "JPG"));
  ASSERT_TRUE(ENCRYPTFILE(folder() + "src/page.jpg", folder() + "imm/00000010.JPG", kPassword));
  openExplorer();
  goToCode("0000000002");
  run(9109);
  const QList<DWPRINTDOCUMENTS*> shown = openWindows<DWPRINTDOCUMENTS>();
  ASSERT_EQ(shown.size(), 1);
  QPointer<DWPRINTDOCUMENTS> printing = shown.first();
  printing->setMYPRINTERS(DWPRINTDOCUMENTS::kPdfPrinter);
  printing->setANTEPRIMA(false);
  printing->setPdfFileChooser([this] { return folder() + "src/stampa.pdf"; });
  QTest::mouseClick(printing->findChild<QPushButton*>("STAMPA"), Qt::LeftButton);
  EXPECT_TRUE(QFileInfo(folder() + "src/stampa.pdf").size() > 0);
  EXPECT_EQ(QDir(folder() + "tmp").entryList(QDir::Files), QStringList{"00000010.JPG"});
  QTest::mouseClick(printing->findChild<QPushButton*>("ENDWINDOW"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(printing.isNull()) << "the print box stays after its close";
  EXPECT_TRUE(QDir(folder() + "tmp").entryList(QDir::Files).isEmpty());
  ASSERT_NE(explorer->keptPageRows(), nullptr);
  EXPECT_FALSE(explorer->keptPageRows()->scopeTop() || explorer->keptPageRows()->scopeBottom())
      << "a scope left on the page table a form reads through";

  goToCode("0000000001");
  run(9102);
  const QList<ARCHEDITWINDOW*> forms = openWindows<ARCHEDITWINDOW>();
  ASSERT_EQ(forms.size(), 1);
  ARCHEDITWINDOW* form = forms.first();
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 1);
  EXPECT_EQ(form->pageList.NOMEFILE().trimmed(), "00000009.PDF");
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("nuova.png", QByteArray(300, 'n'))).ok());
  EXPECT_EQ(form->pageList.NUMPAGINA(), "2");
  ASSERT_TRUE(form->BUTTONOK());
  settle();
  QStringList stored;
  for (const QJsonObject& row : readWithDbfread("Immagini.dbf"))
    if (row["CODICE"].toString() == "0000000001")
      stored << row["NOMEFILE"].toString() + " " + row["NUMPAGINA"].toString().trimmed();
  EXPECT_EQ(stored, (QStringList{"00000009.PDF 1", "00000011.png 2"}));
}

// The commands that read the explorer's page table, its first open refused
// by the share (every read of its file failing): the refusal is told once,
// by the file and the system's reason, and nothing is opened from a page
// it could not read (the form lists none); once the share answers, the same
// command reads the table opened again: the PDF first page opens, the form
// lists the page.
TEST_F(ExplorerCommandsTest, APageTableTheShareRefusedIsToldAndOpenedAgainAtTheNextCommand) {
  struct Case {
    int menuId;
    QStringList refusedEffect;
    QStringList answeredEffect;
  };
  const Case cases[] = {
      {9106, {}, {"tmp/00000009.PDF"}},
      {9109, {"page printing"}, {"tmp/00000009.PDF"}},
      {9102, {"pages listed 0", "form MODIFICA"}, {"pages listed 1", "form MODIFICA"}},
  };
  const QString reason = texts::systemReason(EIO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menuId);
    runOnTheFirstWithReadsFailing(c.menuId, "/Immagini.dbf");
    ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
    EXPECT_EQ(boxes(),
              QStringList{"Errore|impossibile leggere " + testsupport::gFailingReads.failed + ": " + reason});
    EXPECT_EQ(shown(), c.refusedEffect);

    goToCode("0000000001");
    run(c.menuId);
    settle();
    EXPECT_EQ(boxes(), QStringList{});
    EXPECT_EQ(shown(), c.answeredEffect);
    explorer->close();
    settle();
  }
}

// A page save of the document left unfinished (its first page replaced by
// a new PDF, its saver killed once its journal stood), whose journal the
// share then fails to give (an I/O error at each read of it): the commands
// that read the first page tell it as the form's read of the pages does,
// by the journal's file and the system's reason, once, and open nothing
// from rows that may not be the pages; "Apri PDF" opened the page the save
// was replacing with nothing told, and "Stampa" opened that PDF.
TEST_F(ExplorerCommandsTest, AJournalTheShareFailsToReadIsToldAndNothingIsOpened) {
  ASSERT_TRUE(ENCRYPTFILE(folder() + "src/contratto.odt", folder() + "imm/00000012.PDF", kPassword));
  ASSERT_TRUE(archivetest::pageSaveCutShortAtItsJournal("0000000001", {{"1", "00000012.PDF", ""}},
                                                        folder() + "imm/"));
  const QString journal = QFileInfo(folder() + "Immagini.0000000001.pgj").absoluteFilePath();
  ASSERT_TRUE(QFile::exists(journal));
  struct Case {
    int menuId;
    QStringList effect;
  };
  const Case cases[] = {
      {9106, {}},
      {9109, {"page printing"}},
      {9102, {"pages listed 0", "form MODIFICA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menuId);
    runOnTheFirstWithReadsFailing(c.menuId, ".0000000001.pgj");
    EXPECT_EQ(boxes(),
              QStringList{"Errore|Salvataggio delle pagine del documento 0000000001 non completato:\n"
                          "sarà completato alla prossima lettura del documento.\n"
                          "impossibile leggere " +
                          journal + ": " + texts::systemReason(EIO)});
    EXPECT_EQ(shown(), c.effect);
    EXPECT_EQ(testsupport::gFailingReads.failed, journal);
    EXPECT_TRUE(QFile::exists(journal));
    explorer->close();
    settle();
  }
}

TEST_F(ExplorerCommandsTest, SendingIsOffUntilTheDialogIsRegistered) {
  clearWindowClasses();
  openExplorer();
  auto sendItem = [this] {
    for (QAction* action : explorer->gridMenu()->actions())
      if (action->data().toInt() == 9110) return action;
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(sendItem(), nullptr);
  EXPECT_FALSE(sendItem()->isEnabled());
  explorer->close();
  settle();
  registerWindowClass("DWPOSTAINVIO", [](QWidget*, const QStringList&) {});
  openExplorer();
  EXPECT_TRUE(sendItem()->isEnabled());
}

TEST_F(ExplorerCommandsTest, ListReportPrintsTheGridsDocumentsInItsOrderScopeAndFilter) {
  openExplorer();
  EXPECT_FALSE(explorer->documentsReport()) << "no documenti.RPT in the data folder";
  // Told as every file not found is, and no preview (it would wait here).
  sink.boxes.clear();
  explorer->STAMPA();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Attenzione"));
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("File non trovato ") + QDir(folder()).filePath("documenti.RPT"));
  sink.boxes.clear();
  ASSERT_TRUE(data::installDefaultReports(folder()).isEmpty());

  auto printed = [this] {
    const auto rows = explorer->documentsReport();
    EXPECT_TRUE(rows);
    if (!rows) return QStringList();
    const QString pdf = path("documenti.pdf");
    EXPECT_TRUE(report::writePdf(*rows, pdf));
    const QString text = testsupport::runCommand("pdftotext", {"-layout", pdf, "-"}).out;
    // One line per document: its whole protocol code, then its title.
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
      if (!line.startsWith(u"000000")) continue;
      QString title;
      for (const char* known : {"Contratto carta", "Fattura fornitore", "Ordine carta", "Bilancio riservato"})
        if (line.contains(QLatin1String(known))) title = QLatin1String(known);
      lines << line.section(u' ', 0, 0) + " " + title;
    }
    return lines;
  };
  // Category AAA with its group, by category code and document date, from 2025 on.
  RICERCAWINDOW* pane = explorer->searchPane();
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("CATEG_AAA"));
  pane->OCCMYDATA->click();
  pane->ODCMDATADOC->setDate(Date::fromYmd(2025, 1, 1));
  explorer->REFRESHTEXT();
  ASSERT_EQ(listed(), "132");
  goToCode("0000000003");
  const std::uint32_t standing = explorer->documents()->recordNumber();
  EXPECT_EQ(printed(), (QStringList{"0000000001 Contratto carta", "0000000003 Ordine carta",
                                    "0000000002 Fattura fornitore"}));
  EXPECT_EQ(explorer->documents()->recordNumber(), standing);
  // A word search narrows it to what it found.
  pane->ODCMOGGETTO->setText("carta");
  explorer->BUTTONCERCA();
  EXPECT_EQ(printed(), (QStringList{"0000000001 Contratto carta", "0000000003 Ordine carta"}));
}

TEST_F(ExplorerCommandsTest, RowDraggedWhereNothingTakesItSaysSoAndChangesNothing) {
  openExplorer();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  const QPoint from = grid->visualRect(grid->model()->index(0, 0)).center();
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
  for (int step = 1; step <= 2; ++step)
    QTest::mouseMove(grid->viewport(), from + QPoint(0, 2 * step * QApplication::startDragDistance()));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton);
  EXPECT_EQ(sink.statusTexts.last(), "Impossibile spostare");
  EXPECT_TRUE(logTexts().filter("Sposta").isEmpty());
  EXPECT_EQ(listed(), "1234");
}

// "Impossibile spostare", told of a row let go where nothing takes it, goes
// from the status bar once a later drag's row is dropped on a category; a
// text put there since stays.
TEST_F(ExplorerCommandsTest, ARefusedDragsTextGoesWithTheNextDropTaken) {
  openExplorer();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  TRVSTANDARD* tree = explorer->TREEVIEW();
  const auto refusedDrag = [&] {
    const QPoint from = grid->visualRect(grid->model()->index(0, 0)).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 2; ++step)
      QTest::mouseMove(grid->viewport(), from + QPoint(0, 2 * step * QApplication::startDragDistance()));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton);
    ASSERT_EQ(sink.statusTexts.last(), "Impossibile spostare");
  };
  // The first row's record dropped on category BBB, as the tree takes a drop.
  const auto dropOnBilanci = [&] {
    (void)explorer->documents()->goTop();
    std::unique_ptr<QMimeData> rows(ui::recordNumbersMime({explorer->documents()->recordNumber()}));
    QTreeWidgetItem* target = tree->item("CATEG_BBB");
    ASSERT_NE(target, nullptr);
    const QPointF at = tree->visualItemRect(target).center();
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, rows.get(), Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, rows.get(), Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    settle();
  };
  refusedDrag();
  dropOnBilanci();
  EXPECT_EQ(sink.statusTexts.last(), QString());
  EXPECT_EQ(logTexts().filter("Sposta").size(), 1);

  refusedDrag();
  MYINFOMESSAGE("Set index .... Data");
  dropOnBilanci();
  EXPECT_EQ(sink.statusTexts.last(), "Set index .... Data");
}

TEST_F(ExplorerCommandsTest, TitleIsEditedInTheGridOverSeveralLines) {
  openExplorer();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  const int title = grid->GETCOLUMN(QStringLiteral("OGGETTO"));
  const QModelIndex cell = grid->model()->index(0, title);
  grid->setCurrentIndex(cell);
  grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  grid->edit(cell);
  auto* editor = grid->viewport()->findChild<QPlainTextEdit*>("OGGETTO");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->toPlainText().trimmed(), "Contratto carta");
  EXPECT_GE(editor->height(), 3 * editor->fontMetrics().lineSpacing());
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "rinnovata");
  QAbstractItemDelegate* delegate = grid->itemDelegateForColumn(title);
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor);
  EXPECT_FALSE(grid->INEDIT());
  settle();
  const auto rows = readWithDbfread("Document.dbf");
  EXPECT_EQ(rows[0]["OGGETTO"].toString(), "Contratto carta\nrinnovata");
}

}  // namespace

namespace {

// "Modifica" from the grid, the form left with "Esci" or saved with "OK":
// the focus is back in the explorer's grid, where ctrl+Home and ctrl+End
// move the list, not in the "Titolo" field of the search.
class FocusAfterTheForm : public ExplorerCommandsTest, public testing::WithParamInterface<bool> {};

TEST_P(FocusAfterTheForm, ReturnsToTheGrid) {
  const bool saved = GetParam();
  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  openExplorer();
  settle();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  grid->setFocus();
  settle();
  ASSERT_EQ(QApplication::focusWidget(), grid);
  run(9102);
  const QList<ARCHEDITWINDOW*> forms = openWindows<ARCHEDITWINDOW>();
  ASSERT_EQ(forms.size(), 1);
  settle();
  if (saved)
    ASSERT_TRUE(forms.first()->BUTTONOK());
  else
    forms.first()->BUTTONESCI();
  for (int round = 0; round < 5; ++round) settle();
  EXPECT_TRUE(openWindows<ARCHEDITWINDOW>().isEmpty());
  // The main window active again, as the window manager makes it.
  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  settle();
  QWidget* focus = QApplication::focusWidget();
  EXPECT_EQ(focus, grid) << (focus ? focus->objectName().toStdString() : std::string("none"));
}

INSTANTIATE_TEST_SUITE_P(ExplorerCommandsTest, FocusAfterTheForm, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Saved" : "Left"; });

}  // namespace

/*
 * Drives the groups window with clicks and keys: page 1 lists the groups, page 2 holds the group's
 * data, pages 3 to 5 its subjects, categories and members. A change makes a page dirty, which
 * opens SALVA and locks the other tabs until the change is saved or abandoned, so the tests save
 * page by page. They then read the message sink, the controls and the files on disc. The last
 * tests follow the grants into LOOKUPAUTORIZZA and measure the texts of the pages.
 */
#include "platform/texts/texts.h"
#include "users/groups_window.h"
#include "windows_fixture.h"

#include "archive/page_grid.h"
#include "platform/xbase/checkpoint.h"
#include "services/lookup_functions.h"
#include "shell/window_classes.h"
#include "support/late_failure.h"
#include "support/layout_check.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/seek_browse_grid.h"
#include "users/window_parts.h"
#include "users/window_registration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

#include <cstring>

namespace {

// Users, two groups (G1 with a subject and a user that were deleted since),
// subjects, three category levels and the lookup work areas the pages and
// the permission check read.
class GroupsWindowTest : public userstest::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    for (const char* name :
         {"DBGRSOGG", "DBGRCATEG", "DBGRUPPI", "DBGRUPPI1", "DBGRUPPI2", "DBSOGGETTI", "DOCUMENTI"})
      createIndexedTable(name);
    addUser("SUP", "Amministratore");
    addUser("ROS", "Rossi");
    addUser("VER", "Verdi");
    addGroup("G1", "Contabilita");
    addGroup("G2", "Legale");
    addLink("ROS", "G1");
    addLink("XXX", "G1");  // a user deleted since
    addRow("DBGRSOGG", {{"GRUPPO", xbase::Value("G1")}, {"SOGGETTO", xbase::Value("S1")}});
    addRow("DBGRSOGG", {{"GRUPPO", xbase::Value("G1")}, {"SOGGETTO", xbase::Value("S9")}});  // deleted since
    addRow("DBGRCATEG", {{"GRUPPO", xbase::Value("G1")}, {"CATEGORIA", xbase::Value("AAA")}});
    addRow("DBSOGGETTI", {{"SUBCODIC", xbase::Value("S1")}, {"DESCRIZ_SU", xbase::Value("Rossi srl")}});
    addRow("DBSOGGETTI", {{"SUBCODIC", xbase::Value("S2")}, {"DESCRIZ_SU", xbase::Value("Bianchi spa")}});
    addRow("DBGRUPPI", {{"CODICE", xbase::Value("AAA")}, {"DENOM", xbase::Value("Contratti")}});
    addRow("DBGRUPPI", {{"CODICE", xbase::Value("BBB")}, {"DENOM", xbase::Value("Bilanci")}});
    addRow("DBGRUPPI1", {{"GRUPPO", xbase::Value("AAA")},
                         {"CODICE", xbase::Value("BBB")},
                         {"DESCRIZ", xbase::Value("Fornitori")}});
    addRow("DBGRUPPI1", {{"GRUPPO", xbase::Value("AAA")},
                         {"CODICE", xbase::Value("CCC")},
                         {"DESCRIZ", xbase::Value("Clienti")}});
    addRow("DBGRUPPI2", {{"GRUPPO", xbase::Value("AAA")},
                         {"GRUPPO1", xbase::Value("BBB")},
                         {"CODICE", xbase::Value("CCC")},
                         {"DESCRIZ", xbase::Value("Esteri")}});
    // The files are opened as named work areas, which programWorkAreas() holds; a test that
    // replaces one of them closes all the areas first.
    const std::pair<const char*, const char*> areas[] = {
        {"soggetti.dbf", "SOGGETTILK"}, {"UTENTI.dbf", "UTENTE"},     {"GRUPP.dbf", "GRUPP"},
        {"grupp1.dbf", "GRUPP1"},       {"grupp2.dbf", "GRUPP2"},     {"GRSOGG.dbf", "GRSOGG"},
        {"GRCATEG.dbf", "GRCATEG"},     {"Utentigr.dbf", "UTENTIGR"}, {"Document.dbf", "DOCUMENT"},
        {"POSTA.dbf", "POSTA"}};
    for (const auto& [file, alias] : areas) openWorkArea(file, alias);
    programState().setCPROTECTIONLEVEL("5");
  }
  void TearDown() override {
    // Level and window classes are program-wide, so both are reset here lest they reach the next
    // test.
    programState().setCPROTECTIONLEVEL(QString());
    clearWindowClasses();
    WindowsTest::TearDown();
  }

  DWGRUPPIUTENTI* openWindow() {
    // The window refuses a plain user, as the first test shows, so the logon is set here. A null
    // window is passed on, and the tests stop at their ASSERT.
    programState().setCCURRENTUSER("SUP");
    auto* window = DWGRUPPIUTENTI::open(&main);
    if (!window) return nullptr;
    show(window);
    // The clicks below aim at positions inside tabs and rows, which are settled once the window is
    // exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
  }
  static void pickTab(DWGRUPPIUTENTI* window, int number) {
    QTabBar* bar = window->ODCV4TABCONTROL()->tabBar();
    // Tabs are numbered from 1 here and from 0 in the tab bar: page 3 is tabRect(2).
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(number - 1).center());
  }
  static void pickGroup(DWGRUPPIUTENTI* window, const QString& code) {
    // Only the table moves with seek(); showServerRecord() brings the list to the same record,
    // which the other pages then show.
    ASSERT_TRUE(window->ODBSERVER().seek(xbase::Value(code)).value());
    window->page1()->BBROWSER1()->showServerRecord();
  }
  static bool enabled(DWGRUPPIUTENTI* window, const char* button) {
    return window->button(button)->isEnabled();
  }
  static void click(DWGRUPPIUTENTI* window, const char* button) {
    QTest::mouseClick(window->button(button), Qt::LeftButton);
  }
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  static QList<bool> tabsEnabled(DWGRUPPIUTENTI* window) {
    QList<bool> enabled;
    for (const auto& tab : window->ODCV4TABCONTROL()->TABS()) enabled << tab.enabled;
    return enabled;
  }
  // A grid's rows as "code=name", the name's lines joined by "/".
  static QStringList rows(QAbstractItemView* grid) {
    QStringList shown;
    QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      // A category name has a line for each level, so "Contratti", "Fornitori" and "Esteri" become
      // "Contratti/Fornitori/Esteri". A code whose name is missing gives an empty right side, as
      // in "S9=".
      QStringList lines = model->index(row, 1).data().toString().split('\n');
      for (QString& line : lines) line = line.trimmed();
      shown << model->index(row, 0).data().toString().trimmed() + "=" + lines.join('/');
    }
    return shown;
  }
  // A choice in a category box as the user makes it.
  static void choose(QComboBox* box, const QString& code) {
    // A code that is not in the box gives -1, which would clear the choice without a word, hence
    // the assertion.
    const int index = box->findData(code);
    ASSERT_GE(index, 0) << code.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), so it is emitted here as for a choice by hand.
    emit box->activated(index);
  }
  static QString chosen(const QComboBox* box) { return box->currentData().toString(); }
  static void doubleClickRow(QAbstractItemView* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    // A double click starts with a single click, which makes the row current. Both go to the
    // viewport, where an item view takes its mouse events.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
  QStringList fileRows(const QString& name, const QStringList& fields) { return dbfreadRows(name, fields); }
};

TEST_F(GroupsWindowTest, TheMenuCommandOpensTheWindowForTheAdministratorOnly) {
  users::registerUserWindows();
  ASSERT_TRUE(isWindowClassRegistered("DWGRUPPIUTENTI1"));
  programState().setCCURRENTUSER("ROS");
  // The command counts as handled even when the logon is refused: the class is known, and the
  // refusal shows in the box and in the missing window.
  EXPECT_TRUE(openWindowClass("DWGRUPPIUTENTI1", &main));
  EXPECT_EQ(boxes(), (QStringList{"Attenzione|NON autorizzato, entrare come amministratore"}));
  EXPECT_TRUE(area->subWindowList().isEmpty());

  programState().setCCURRENTUSER("SUP");
  EXPECT_TRUE(openWindowClass("DWGRUPPIUTENTI1", &main));
  ASSERT_EQ(area->subWindowList().size(), 1);
  auto* window = qobject_cast<DWGRUPPIUTENTI*>(area->subWindowList().first());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Gruppi utenti");
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1GRUPPIUTENTI");
  EXPECT_TRUE(enabled(window, "CREA"));
  EXPECT_FALSE(enabled(window, "SALVA"));
  EXPECT_FALSE(enabled(window, "ABBANDONA"));
  // The list: logicals as check boxes.
  QAbstractItemModel* list = window->page1()->BBROWSER1()->model();
  EXPECT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->headerData(0, Qt::Horizontal).toString(), "Codice");
  EXPECT_EQ(list->index(0, 2).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // The flag is shown by its check state alone, with no text such as true or false beside it.
  EXPECT_EQ(list->index(0, 2).data().toString(), "");
}

TEST_F(GroupsWindowTest, AMissingOrDamagedTableIsNamedAndNoWindowOpens) {
  programState().setCCURRENTUSER("SUP");
  for (const char* file : {"GRUTENTI.dbf", "GRSOGG.dbf", "GRCATEG.dbf", "Utentigr.dbf"}) {
    SCOPED_TRACE(file);
    const QByteArray bytes = fileBytes(file);
    // An empty array stands for a file that is missing, the other for one that is there but is no
    // table.
    for (const QByteArray& damaged : {QByteArray(), QByteArray("not a table")}) {
      sink.boxes.clear();
      ASSERT_TRUE(QFile::remove(folder() + file));
      if (!damaged.isEmpty()) {
        ASSERT_TRUE(testsupport::writeFile(folder() + file, damaged));
      }
      EXPECT_EQ(DWGRUPPIUTENTI::open(&main), nullptr);
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_TRUE(sink.boxes.first().text.contains(file)) << sink.boxes.first().text.toStdString();
      // The good bytes go back before the next round, so that one table at a time is bad.
      QFile::remove(folder() + file);
      ASSERT_TRUE(testsupport::writeFile(folder() + file, bytes));
    }
  }
}

TEST_F(GroupsWindowTest, GroupDataPage) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  TAB2GRUPPIUTENTI* page = window->page2();
  const QByteArray before = fileBytes("GRUTENTI.dbf");

  // A stored group: code locked, "Modifica", clean until a flag is clicked.
  pickGroup(window, "G2 ");
  pickTab(window, 2);
  EXPECT_EQ(page->CODICE()->text().trimmed(), "G2");
  EXPECT_EQ(page->DESCRIZ()->text().trimmed(), "Legale");
  EXPECT_FALSE(page->CODICE()->isEnabled());
  EXPECT_EQ(page->TXTNEW()->CAPTION(), "Modifica");
  EXPECT_FALSE(page->DIRTY());
  EXPECT_FALSE(enabled(window, "SALVA"));
  // The click lands near the left edge, where a check box draws its square.
  QTest::mouseClick(page->TUTTISOG(), Qt::LeftButton, {}, QPoint(6, page->TUTTISOG()->height() / 2));
  EXPECT_TRUE(page->DIRTY());
  EXPECT_TRUE(enabled(window, "SALVA"));
  // With unsaved data the window stays on its page: the other four tabs are locked until SALVA or
  // ABBANDONA.
  EXPECT_EQ(tabsEnabled(window), (QList<bool>{false, true, false, false, false}));
  click(window, "ABBANDONA");
  EXPECT_FALSE(page->DIRTY());
  EXPECT_FALSE(page->TUTTISOG()->isChecked());
  EXPECT_EQ(tabsEnabled(window), (QList<bool>{true, true, true, true, true}));

  // A new group: empty fields, code open, "NUOVO", every other tab locked.
  click(window, "CREA");
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB2GRUPPIUTENTI");
  EXPECT_TRUE(page->CODICE()->text().trimmed().isEmpty());
  EXPECT_TRUE(page->DESCRIZ()->text().trimmed().isEmpty());
  EXPECT_TRUE(page->CODICE()->isEnabled());
  EXPECT_EQ(page->TXTNEW()->CAPTION(), "NUOVO");
  EXPECT_EQ(tabsEnabled(window), (QList<bool>{false, true, false, false, false}));
  EXPECT_FALSE(enabled(window, "CREA"));
  EXPECT_TRUE(enabled(window, "SALVA"));

  // The code's checks, each refusing with nothing written.
  const std::pair<const char*, const char*> refusals[] = {
      {"", "Error: Data error  Inserire valore"},
      {"g1", "Error: Attenzione  Codice gruppo utente presente!"},
  };
  // Each refusal leaves the new group open with its tab and its text, so the next code is typed
  // over the last. "g1" becomes "G1" while being typed and so meets the stored group.
  for (const auto& [typed, message] : refusals) {
    type(page->CODICE(), typed);
    click(window, "SALVA");
    EXPECT_EQ(services.status.last(), message) << typed;
    EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB2GRUPPIUTENTI");
    EXPECT_EQ(fileBytes("GRUTENTI.dbf"), before);
  }
  EXPECT_EQ(page->CODICE()->text().trimmed(), "G1");  // typed in capitals

  // Lower case stored as capitals, an empty description, a flag.
  type(page->CODICE(), "n1");
  QTest::mouseClick(page->TUTTICAT(), Qt::LeftButton);
  click(window, "SALVA");
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1GRUPPIUTENTI");
  EXPECT_FALSE(window->ODCV4TABCONTROL()->ANYDIRTY());
  EXPECT_TRUE(enabled(window, "CREA"));
  // Only the new row has its unset flag written as False; the two stored groups keep their empty
  // logicals because nothing was saved to them.
  EXPECT_EQ(fileRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ", "TUTTISOG", "TUTTICAT"}),
            (QStringList{"G1|Contabilita|None|None", "G2|Legale|None|None", "N1||False|True"}));
  // Page 1 shows the saved group as its current row.
  MYSEEKBBROWSER* list = window->page1()->BBROWSER1();
  EXPECT_EQ(list->model()->rowCount(), 3);
  EXPECT_EQ(list->currentIndex().siblingAtColumn(0).data().toString().trimmed(), "N1");
}

TEST_F(GroupsWindowTest, AbandoningANewGroupShowsTheSelectedOne) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G2 ");
  click(window, "CREA");
  type(window->page2()->CODICE(), "N1");
  click(window, "ABBANDONA");
  // The page is filled again from the record that page 1 stands on, so G2 returns and the typed N1
  // is gone.
  EXPECT_EQ(window->page2()->CODICE()->text().trimmed(), "G2");
  EXPECT_EQ(window->page2()->TXTNEW()->CAPTION(), "Modifica");
  EXPECT_FALSE(window->page2()->CODICE()->isEnabled());
  EXPECT_TRUE(enabled(window, "CREA"));
  EXPECT_EQ(fileRows("GRUTENTI.dbf", {"CODICE"}), (QStringList{"G1", "G2"}));
}

TEST_F(GroupsWindowTest, AnEmptyGroupTableKeepsTheListButCreaWorks) {
  ASSERT_TRUE(QFile::remove(folder() + "GRUTENTI.dbf"));
  // The work areas still hold the file just removed; they are closed before the empty table is
  // made in its place.
  programWorkAreas().closeAll();
  createIndexedTable("DBGRUPPIUTENTI");
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  // Pages 2 to 5 show the current group and there is none, so each click is turned back to the
  // list with a message. CREA needs no current record.
  for (int tab = 2; tab <= 5; ++tab) {
    sink.boxes.clear();
    pickTab(window, tab);
    EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1GRUPPIUTENTI") << tab;
    EXPECT_EQ(boxes(), (QStringList{"Attenzione|Dati non presenti"})) << tab;
  }
  click(window, "CREA");
  EXPECT_EQ(window->page2()->TXTNEW()->CAPTION(), "NUOVO");
  type(window->page2()->CODICE(), "N1");
  click(window, "SALVA");
  EXPECT_EQ(fileRows("GRUTENTI.dbf", {"CODICE"}), (QStringList{"N1"}));
}

// A group's subjects that the disc fails to give (an I/O error at each
// read of their links' table from the first on, as the group is read): the
// read is told with the file and the reason, and a save, which writes the
// three lists back, is refused with the same words, where the subjects
// read in part were saved and every link not shown was deleted.
TEST_F(GroupsWindowTest, ListsNotReadWholeAreNeverSavedBack) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  const QByteArray links = fileBytes("GRSOGG.dbf");
  const QByteArray groups = fileBytes("GRUTENTI.dbf");
  sink.boxes.clear();
  testsupport::gFailingReads = {QFileInfo(folder() + "GRSOGG.dbf").absoluteFilePath(), 1, EIO, 0, {}};
  xbase::setFileCallFailure(testsupport::failReads);
  pickGroup(window, "G1 ");
  pickTab(window, 2);
  // Taken off at once: later reads, the test's own included, must succeed, so that the refusal to
  // save can come only from the list read in part.
  xbase::setFileCallFailure(nullptr);
  // If no read had failed, the rest would prove nothing; the recorded file name also goes into the
  // expected message.
  ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  const QString told = "Elenco non letto per intero: le sue modifiche non vengono salvate.\nimpossibile leggere " +
                       testsupport::gFailingReads.failed + ": " + texts::systemReason(EIO);
  EXPECT_EQ(sink.boxes.isEmpty() ? std::string() : sink.boxes.last().text.toStdString(), told.toStdString());
  // Only the group's description is changed, yet its save writes the lists back as well, so it is
  // refused as a whole and GRUTENTI.dbf stays unchanged too.
  type(window->page2()->DESCRIZ(), "Contabilita 2");
  sink.boxes.clear();
  click(window, "SALVA");
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text.toStdString(), told.toStdString());
  EXPECT_EQ(fileBytes("GRSOGG.dbf"), links);
  EXPECT_EQ(fileBytes("GRUTENTI.dbf"), groups);
  click(window, "ABBANDONA");
  // Read whole again, the group saves and its subjects stay.
  pickGroup(window, "G1 ");
  pickTab(window, 2);
  type(window->page2()->DESCRIZ(), "Contabilita 2");
  click(window, "SALVA");
  EXPECT_EQ(fileRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ"}), (QStringList{"G1|Contabilita 2", "G2|Legale"}));
  // S9 has no subject any more, but its link was read and so survives the save.
  EXPECT_EQ(fileRows("GRSOGG.dbf", {"GRUPPO", "SOGGETTO"}), (QStringList{"G1|S1", "G1|S9"}));
}

TEST_F(GroupsWindowTest, SubjectsPage) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G1 ");
  pickTab(window, 3);
  TAB3GRUPPIUTENTI* page = window->page3();
  EXPECT_EQ(rows(page->BBROWSER1()), (QStringList{"S1=Rossi srl", "S9="}));  // S9 was deleted
  EXPECT_FALSE(enabled(window, "SALVA"));

  // Listed already: nothing, still clean.
  page->SCELTACLIENTE("S1    ");
  // Given with trailing blanks, "S1" still counts as the one already listed.
  EXPECT_EQ(rows(page->BBROWSER1()).size(), 2);
  EXPECT_FALSE(page->DIRTY());

  // The picker: the page waits disabled; closed without a choice, nothing changes.
  QTest::mouseClick(page->findChild<QPushButton*>("RICERCASOGGETTO"), Qt::LeftButton);
  EXPECT_FALSE(page->isEnabled());
  auto* picker = main.findChild<DWSOGGETTIGRUPPI*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->ABILITASCELTA());
  picker->close();
  // Delivers the deletion of the closed picker, as no event loop is running to do it. Until it is
  // gone, the findChild() further down could return the old picker instead of the new one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page->isEnabled());
  EXPECT_FALSE(page->DIRTY());

  // A subject chosen in the picker (the first by name), then one with an
  // apostrophe: each listed once.
  QTest::mouseClick(page->findChild<QPushButton*>("RICERCASOGGETTO"), Qt::LeftButton);
  picker = main.findChild<DWSOGGETTIGRUPPI*>();
  ASSERT_NE(picker, nullptr);
  QTest::mouseClick(picker->OCCTUTTI, Qt::LeftButton);
  // "Bianchi spa" comes before "Rossi srl", so Return on the first row chooses S2.
  QTest::keyClick(picker->OTPTAB1SOGGETTI->ODCBBROWSER1, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page->isEnabled());
  page->SCELTACLIENTE("O'K");
  page->SCELTACLIENTE("O'K");
  EXPECT_TRUE(page->DIRTY());
  EXPECT_EQ(tabsEnabled(window), (QList<bool>{false, false, true, false, false}));
  // The deleted subject goes; the position moves one row back.
  ASSERT_TRUE(page->ODBARRAYSOGGETTISCELTI().goTo(2).ok());
  // Row 2 is S9. After the removal the position is on S1, row 1, and not on S2, which moved up to
  // row 2.
  page->BUTTONCANC();
  EXPECT_EQ(page->ODBARRAYSOGGETTISCELTI().fieldText(u"SOGGETTO").trimmed(), "S1");
  EXPECT_EQ(rows(page->BBROWSER1()), (QStringList{"S1=Rossi srl", "S2=Bianchi spa", "O'K="}));
  click(window, "SALVA");
  // The difference from the stored links is written: S9 goes, S2 and O'K are appended. O'K is
  // saved although no subject has that code.
  EXPECT_EQ(fileRows("GRSOGG.dbf", {"GRUPPO", "SOGGETTO"}), (QStringList{"G1|S1", "G1|S2", "G1|O'K"}));
}

TEST_F(GroupsWindowTest, CategoriesPage) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G1 ");
  pickTab(window, 4);
  TAB4GRUPPIUTENTI* page = window->page4();
  EXPECT_EQ(rows(page->BBROWSER1()), (QStringList{"AAA=Contratti"}));
  EXPECT_EQ(page->YTIPODOC()->itemText(0), QString(10, ' '));
  EXPECT_EQ(page->YTIPODOC()->itemText(1), "Bilanci");  // sorted by name
  // Level 3 depends on level 2, so its box is closed until a level 2 is chosen.
  EXPECT_FALSE(page->YTIPODOC2()->isEnabled());

  // The boxes alone never make the page dirty; a new level 1 blanks the others.
  choose(page->YTIPODOC(), "AAA");
  choose(page->YTIPODOC1(), "BBB");
  EXPECT_TRUE(page->YTIPODOC2()->isEnabled());
  choose(page->YTIPODOC(), "BBB");
  // No choice at level 2 or 3 is three blanks, not an empty string; at level 1 the cases below
  // look it up as an empty string.
  EXPECT_EQ(chosen(page->YTIPODOC1()), "   ");
  EXPECT_EQ(chosen(page->YTIPODOC2()), "   ");
  EXPECT_FALSE(page->YTIPODOC2()->isEnabled());
  EXPECT_FALSE(page->DIRTY());

  struct Case {
    const char* level1;
    const char* level2;
    const char* level3;
    QStringList listed;  // the list afterwards
    bool dirty;
  };
  const Case cases[] = {
      {"", "   ", "   ", {"AAA=Contratti"}, false},     // nothing chosen
      {"AAA", "   ", "   ", {"AAA=Contratti"}, false},  // listed already
      {"AAA", "BBB", "CCC", {"AAA=Contratti", "AAABBBCCC=Contratti/Fornitori/Esteri"}, true},
      {"BBB", "   ", "   ", {"AAA=Contratti", "AAABBBCCC=Contratti/Fornitori/Esteri", "BBB=Bilanci"}, true},
  };
  // The cases build on one another: the list grows from case to case, and the page stays dirty
  // from the third on because nothing is saved between them.
  for (const Case& c : cases) {
    choose(page->YTIPODOC(), c.level1);
    // The lower boxes are used only when the level above was chosen. For AAA, BBB, CCC the three
    // codes are joined to AAABBBCCC, with one line of the name for each level.
    if (QString(c.level1).size()) choose(page->YTIPODOC1(), c.level2);
    if (QString(c.level2).trimmed().size()) choose(page->YTIPODOC2(), c.level3);
    QTest::mouseClick(page->findChild<QPushButton*>("COPIACATEGORIA"), Qt::LeftButton);
    EXPECT_EQ(rows(page->BBROWSER1()), c.listed) << c.level1 << c.level2 << c.level3;
    EXPECT_EQ(page->DIRTY(), c.dirty) << c.level1 << c.level2 << c.level3;
  }
  // Stored as 9 characters, blanks for the levels not chosen.
  EXPECT_EQ(data::listValues(page->ODBARRAYGRUPPISCELTI1(), u"CATEGORIA"),
            (QStringList{"AAA      ", "AAABBBCCC", "BBB      "}));
  // A three-line name makes its row taller than a one-line one.
  EXPECT_GT(page->BBROWSER1()->rowHeight(1), page->BBROWSER1()->rowHeight(0));

  // A selected row shows in the boxes; level 3 locked for a level-1 grant.
  QTest::mouseClick(page->BBROWSER1()->viewport(), Qt::LeftButton, {},
                    page->BBROWSER1()->visualRect(page->BBROWSER1()->model()->index(1, 0)).center());
  // The 9 characters are taken apart in threes: AAA, BBB and CCC, one for each box.
  EXPECT_EQ(chosen(page->YTIPODOC()) + chosen(page->YTIPODOC1()) + chosen(page->YTIPODOC2()), "AAABBBCCC");
  EXPECT_TRUE(page->YTIPODOC2()->isEnabled());
  QTest::mouseClick(page->BBROWSER1()->viewport(), Qt::LeftButton, {},
                    page->BBROWSER1()->visualRect(page->BBROWSER1()->model()->index(0, 0)).center());
  EXPECT_EQ(chosen(page->YTIPODOC()) + chosen(page->YTIPODOC1()) + chosen(page->YTIPODOC2()), "AAA      ");
  EXPECT_FALSE(page->YTIPODOC2()->isEnabled());

  // The last click made row 0 current, so this removes AAA; a grant for level 1 alone is a row of
  // its own, and AAABBBCCC stays.
  page->BUTTONCANC();  // the level-1 grant
  click(window, "SALVA");
  EXPECT_EQ(fileRows("GRCATEG.dbf", {"GRUPPO", "CATEGORIA"}), (QStringList{"G1|AAABBBCCC", "G1|BBB"}));
}

TEST_F(GroupsWindowTest, MembersPage) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G1 ");
  pickTab(window, 5);
  TAB5GRUPPIUTENTI* page = window->page5();
  EXPECT_EQ(rows(page->BBROWSER1()), (QStringList{"ROS=Rossi", "XXX="}));  // XXX was deleted
  // The users are in order of code, not of entry: SUP was added first. Row 2, counted from 0, is
  // VER.
  EXPECT_EQ(rows(page->BBROWSER2()), (QStringList{"ROS=Rossi", "SUP=Amministratore", "VER=Verdi"}));

  // A member already: nothing added, but the page is changed all the same.
  ASSERT_TRUE(page->users().seek(xbase::Value("ROS")).value());
  page->SPOSTASINISTRA();
  EXPECT_EQ(rows(page->BBROWSER1()).size(), 2);
  EXPECT_TRUE(page->DIRTY());
  click(window, "ABBANDONA");
  EXPECT_FALSE(page->DIRTY());

  // Double clicks: on the right adds the user, on the left removes the member.
  doubleClickRow(page->BBROWSER2(), 2);
  // VER has just been appended, so the list reads ROS, XXX, VER and row 1 is XXX.
  doubleClickRow(page->BBROWSER1(), 1);
  EXPECT_EQ(rows(page->BBROWSER1()), (QStringList{"ROS=Rossi", "VER=Verdi"}));
  EXPECT_EQ(rows(page->BBROWSER2()).size(), 3);  // the right keeps showing members
  click(window, "SALVA");
  EXPECT_EQ(fileRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"ROS|G1", "VER|G1"}));

  // All removed: every link of the group goes, the users stay.
  pickGroup(window, "G1 ");
  pickTab(window, 5);
  page->SPOSTADESTRA();
  // Each call removes one member: ROS and VER are gone after two.
  page->SPOSTADESTRA();
  page->SPOSTADESTRA();  // an empty list: nothing, still changed
  EXPECT_TRUE(rows(page->BBROWSER1()).isEmpty());
  click(window, "SALVA");
  EXPECT_TRUE(fileRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}).isEmpty());
  EXPECT_EQ(fileRows("UTENTI.dbf", {"CODICE"}).size(), 3);
}

// Answers each question after running a hook: another station releasing its lock.
class HookedSink : public messages::RecordingMessageSink {
 public:
  bool askYesNo(const QString& caption, const QString& text) override {
    // The hook runs before the answer is returned, so a lock it releases is free when the retry
    // begins.
    if (onQuestion) onQuestion();
    return RecordingMessageSink::askYesNo(caption, text);
  }
  std::function<void()> onQuestion;
};

TEST_F(GroupsWindowTest, ALockHeldElsewhereAsksToRetry) {
  HookedSink hooked;
  // From here on messages go to hooked, not to the fixture's sink, and the test reads its
  // questions there.
  messages::ScopedMessageSink scoped(&hooked);
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  auto other = data::TableClass::make<data::DBGRUPPIUTENTI>();

  // A locked record, "No": the edit stays, nothing written.
  ASSERT_TRUE(other->seek(xbase::Value("G1 ")).value());
  ASSERT_TRUE(other->lockRecord(other->recNo()).ok());
  pickGroup(window, "G1 ");
  pickTab(window, 2);
  type(window->page2()->DESCRIZ(), "Contabilita 2");
  const QByteArray before = fileBytes("GRUTENTI.dbf");
  click(window, "SALVA");
  // No answer was queued, and the question then counts as answered with No.
  ASSERT_EQ(hooked.questions.size(), 1);
  EXPECT_EQ(hooked.questions.first().caption, "Attenzione!");
  EXPECT_EQ(hooked.questions.first().text, "Database in uso, Riprovo?");
  EXPECT_TRUE(window->page2()->DIRTY());
  EXPECT_TRUE(enabled(window, "SALVA"));
  EXPECT_EQ(fileBytes("GRUTENTI.dbf"), before);
  ASSERT_TRUE(other->unlockAll().ok());
  click(window, "ABBANDONA");

  // A new group while the table is locked: released before "Yes", one record.
  ASSERT_TRUE(other->lockFile().ok());
  // Releasing the lock inside the question makes the first retry succeed.
  hooked.onQuestion = [&] { ASSERT_TRUE(other->unlockAll().ok()); };
  hooked.answers = {true};
  click(window, "CREA");
  type(window->page2()->CODICE(), "N1");
  click(window, "SALVA");
  // Two in all: one from the locked record above and one here. A third would mean that the retry
  // had met the lock again.
  EXPECT_EQ(hooked.questions.size(), 2);
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1GRUPPIUTENTI");
  EXPECT_EQ(fileRows("GRUTENTI.dbf", {"CODICE"}), (QStringList{"G1", "G2", "N1"}));
}

TEST_F(GroupsWindowTest, AMembersRightsFollowTheSavedGrants) {
  // The two documents have the same owner and category but different subjects, S2 here and S1
  // below, so a grant for S2 has to open the first and leave the second closed.
  addRow("DOCUMENTI", {{"CODICE", xbase::Value("0000000001")},
                       {"UTENTE", xbase::Value("SUP")},
                       {"SOGGETTO", xbase::Value("S2")},
                       {"TIPODOC", xbase::Value("AAABBBCCC")}});
  addRow("DOCUMENTI", {{"CODICE", xbase::Value("0000000002")},
                       {"UTENTE", xbase::Value("SUP")},
                       {"SOGGETTO", xbase::Value("S1")},
                       {"TIPODOC", xbase::Value("AAABBBCCC")}});
  const auto mayOpen = [](const char* user, const char* document) {
    // The logon is switched for the question and put back, because the open window goes on saving
    // as SUP.
    const QString logon = programState().CCURRENTUSER();
    programState().setCCURRENTUSER(user);
    const bool allowed = LOOKUPAUTORIZZA(user, document);
    programState().setCCURRENTUSER(logon);
    return allowed;
  };
  EXPECT_FALSE(mayOpen("VER", "0000000001"));

  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G2 ");
  pickTab(window, 3);
  window->page3()->SCELTACLIENTE("S2");
  click(window, "SALVA");
  pickTab(window, 4);
  TAB4GRUPPIUTENTI* categories = window->page4();
  choose(categories->YTIPODOC(), "AAA");
  // The grant stops at level 2, with level 3 left blank. It covers the document's AAABBBCCC, as
  // the check after the saves shows.
  choose(categories->YTIPODOC1(), "BBB");
  categories->COPIACATEGORIA();
  click(window, "SALVA");
  pickTab(window, 5);
  ASSERT_TRUE(window->page5()->users().seek(xbase::Value("VER")).value());
  window->page5()->SPOSTASINISTRA();
  click(window, "SALVA");

  EXPECT_TRUE(mayOpen("VER", "0000000001"));   // subject and level-2 category granted
  EXPECT_FALSE(mayOpen("VER", "0000000002"));  // another subject
  EXPECT_FALSE(mayOpen("ROS", "0000000001"));  // not a member

  pickTab(window, 4);
  // Taking the category away is enough: the subject S2 and the membership are still there, but
  // both grants are needed.
  categories->BUTTONCANC();
  click(window, "SALVA");
  EXPECT_FALSE(mayOpen("VER", "0000000001"));
}

}  // namespace

namespace {

// Every text of every page fits its control, at the screen's scale.
TEST_F(GroupsWindowTest, LayoutTextsFit) {
  DWGRUPPIUTENTI* window = openWindow();
  ASSERT_NE(window, nullptr);
  pickGroup(window, "G1 ");
  // The count comes from the tab bar, so a page added later is measured as well.
  for (int tab = 1; tab <= window->ODCV4TABCONTROL()->tabBar()->count(); ++tab) {
    pickTab(window, tab);
    EXPECT_TRUE(layoutcheck::textsFit(window, QStringLiteral("GruppiUtenti-tab%1").arg(tab)));
  }
}

}  // namespace

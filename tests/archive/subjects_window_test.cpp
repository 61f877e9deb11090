/*
 * Drives the subjects window with key presses and clicks over a small archive made anew for each
 * test, and judges the result from the file on disk as well as from the screen. The fixture puts
 * the window into an MDI area; its helpers fill the pages, read the list and read the stored rows
 * through a reader apart from the window's own table. Boxes, questions and status texts go to
 * recorders, so a test sets the answers before the click that asks. Other table objects or another
 * station hold locks, change rows or delete them between the window's reading and its save.
 * Windows are removed before the archive is taken down.
 */
#include "archive/subjects_window.h"
#include "archive/tell.h"
#include "archive_fixture.h"
#include "data/report_files.h"
#include "support/index_damage.h"
#include "support/other_station.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using archivetest::Row;

// The two flags decide which views list the subject: one with both set is in the clients' and the
// suppliers' view, one with neither shows up under "Tutti" alone.
Row subject(const char* code, const char* name, bool client, bool supplier) {
  return {{"SUBCODIC", code}, {"DESCRIZ_SU", name}, {"CLIENTE", client}, {"FORNITORE", supplier}};
}

// A caller of the picker: a subject-code edit and a count of its refreshes.
class PickerCaller : public QWidget, public archive::SubjectPickerCaller {
 public:
  // The CHAR6 spec makes the edit a six-character code field, so a picked code comes back padded
  // with blanks and the tests trim it before comparing.
  PickerCaller() : code(new PICTURESLE(this)) { code->setFIELDSPEC(std::make_shared<data::CHAR6>()); }
  QWidget* MSOGGETTO() override { return code; }
  void REFRESHTEXT(QWidget*) override { ++refreshed; }
  // The group picker hands its choice over here instead of writing it into the edit; keeping the
  // codes in a list apart lets a test tell the two ways of handing back from each other.
  void SCELTACLIENTE(const QString& chosen) override { chosenCodes << chosen; }

  PICTURESLE* code;
  int refreshed = 0;
  QStringList chosenCodes;
};

// The five subjects stand in the file as records 1 to 5: C1, F1, CF, N1, C2. Their names mix upper
// and lower case on purpose, since the list sorts them as ALFA, BIANCHI SPA, NERI, ROSSI SRL,
// VERDI. Tests rely both on these record numbers and on the next appended subject being record 6.
class SubjectsTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    Row rossi = subject("C1", "rossi srl", true, false);
    // CAP and PROV are filled for this one subject, so that a later save of another field can be
    // shown to leave them alone.
    rossi["CAP"] = "20100";
    rossi["PROV"] = "MI";
    makeArchive({{"DBSOGGETTI",
                  {rossi, subject("F1", "Bianchi spa", false, true), subject("CF", "Verdi", true, true),
                   subject("N1", "Neri", false, false), subject("C2", "alfa", true, false)}}});
    // The main window takes ownership of the area here, so the fixture never deletes it itself.
    mainWindow.setCentralWidget(area);
    mainWindow.resize(900, 700);
    mainWindow.show();
    // Key presses and focus checks need an active window, so no test starts before it is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  }
  void TearDown() override {
    // The windows go first because they hold tables open on the archive that the base class takes
    // down. subWindowList returns a list of its own, so deleting while looping over it does not
    // disturb the loop.
    for (auto* window : area->subWindowList()) delete window;
    ArchiveTest::TearDown();
  }

  // Works for the register and for pickers derived from it. It checks with EXPECT since an ASSERT
  // cannot stand in a function that returns a value, and it runs the pending events so that the
  // caller gets a window that has finished loading.
  template <class Window = DWSOGGETTI>
  Window* open() {
    auto* window = new Window(&mainWindow);
    EXPECT_TRUE(window->USED());
    area->addSubWindow(window);
    window->show();
    area->setActiveSubWindow(window);
    QCoreApplication::processEvents();
    return window;
  }
  // The codes the list shows, top to bottom.
  static QStringList listed(DWSOGGETTI* window) {
    // Column 0 holds the code, padded to its field's width, hence the trim. The row count is that
    // of the current view, so the result shows both its scope and its order.
    QAbstractItemModel* model = window->OTPTAB1SOGGETTI->ODCBBROWSER1->model();
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row)
      codes << model->index(row, 0).data().toString().trimmed();
    return codes;
  }
  static void clickTab(DWSOGGETTI* window, int index) {
    // Moves the tab bar as a click would, without needing the tab's place on screen. The window
    // may refuse the move, as it does with nothing to edit, so a test that depends on it checks
    // SELECTEDTAB afterwards.
    window->ODCTABCONTROL1->tabBar()->setCurrentIndex(index);
  }
  // The old text is selected and deleted before the new one is typed, so an empty text simply
  // clears the field. Real key events are sent, rather than the text being set, so that the page
  // notices the change as it does with a user.
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // A new customer NW1 "Nuovo" filled in, not saved.
  static void fillNewSubject(DWSOGGETTI* window) {
    // OCCCREA has to come first: it empties the page and enables the code field, which is disabled
    // while an existing subject is edited. The client flag is set because a save without a type is
    // refused.
    TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
    QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
    type(page->SUBCODIC, "NW1");
    type(page->DESCRIZ_SU, "Nuovo");
    page->CLIENTE->setChecked(true);
  }
  static bool listTabEnabled(DWSOGGETTI* window) { return window->ODCTABCONTROL1->TABS()[0].enabled; }
  // Gives one text per row with the fields joined by a bar, logicals as true or false and empty
  // fields as nothing between bars. Rows marked deleted are included, so a test that must leave
  // them out filters for itself.
  QStringList storedRows(std::initializer_list<const char*> fields) {
    QStringList rows;
    for (const auto& row : readWithDbfread(QStringLiteral("soggetti.dbf"))) {
      QStringList values;
      for (const char* field : fields) values << row.value(QString::fromLatin1(field)).toVariant().toString();
      rows << values.join(QLatin1Char('|'));
    }
    return rows;
  }

  QMainWindow mainWindow;
  QMdiArea* area = new QMdiArea;
};

// The main windows open with room for "Soggetti" in their client area.
TEST_F(SubjectsTest, TheMainWindowsOpenWithRoomForIt) {
  // The helper sets no size, so what is measured is the size the window takes by itself.
  DWSOGGETTI* window = open();
  EXPECT_LE(window->width(), ui::kMainClientArea.width());
  EXPECT_LE(window->height(), ui::kMainClientArea.height());
}

// One walk through the states, in which each step starts from what the step before left; a step
// moved or dropped changes what the later ones check.
TEST_F(SubjectsTest, StatesOfTheTwoPages) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  // List.
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
  EXPECT_TRUE(window->OCCCREA->isEnabled());
  EXPECT_FALSE(window->OCCSALVA->isEnabled());
  EXPECT_FALSE(window->OCCABBANDONA->isEnabled());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Soggetti"));

  // Editing, clean: the first client by name.
  clickTab(window, 1);
  EXPECT_EQ(page->SUSERACTION, QStringLiteral("EDIT"));
  // The window opens on the clients, and ALFA comes before ROSSI SRL and VERDI, so the page shows
  // C2 although it is the last record of the file.
  EXPECT_EQ(page->DESCRIZ_SU->text().trimmed(), QStringLiteral("alfa"));
  EXPECT_FALSE(page->SUBCODIC->isEnabled());
  EXPECT_FALSE(page->NUOVO->isVisible());
  EXPECT_TRUE(window->OCCCREA->isEnabled());
  EXPECT_FALSE(window->OCCSALVA->isEnabled());
  EXPECT_TRUE(listTabEnabled(window));

  // Editing, dirty.
  type(page->DESCRIZ_SU, "alfa due");
  // The first change turns the buttons over: save and cancel become available and the list tab is
  // barred, so the record under the page cannot be changed by way of the list. OCCCREA stays
  // enabled, which the step after next needs.
  EXPECT_TRUE(window->OCCSALVA->isEnabled());
  EXPECT_TRUE(window->OCCABBANDONA->isEnabled());
  EXPECT_FALSE(listTabEnabled(window));
  EXPECT_TRUE(window->OCCCREA->isEnabled());

  // Cancel: clean again, the stored text back.
  QTest::mouseClick(window->OCCABBANDONA, Qt::LeftButton);
  EXPECT_FALSE(window->OCCSALVA->isEnabled());
  EXPECT_TRUE(listTabEnabled(window));
  EXPECT_EQ(page->DESCRIZ_SU->text().trimmed(), QStringLiteral("alfa"));

  // CREA during a change discards it: New.
  type(page->DESCRIZ_SU, "unsaved");
  QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
  EXPECT_EQ(page->SUSERACTION, QStringLiteral("NEW"));
  EXPECT_FALSE(window->OCCCREA->isEnabled());
  EXPECT_TRUE(window->OCCSALVA->isEnabled());
  EXPECT_FALSE(listTabEnabled(window));
  EXPECT_TRUE(page->NUOVO->isVisible());
  EXPECT_TRUE(page->SUBCODIC->isEnabled());
  EXPECT_TRUE(page->DESCRIZ_SU->text().trimmed().isEmpty());
  // Looks at the file, not at the page: an empty page alone would not show whether the change was
  // dropped or quietly saved on the way to the new subject.
  EXPECT_FALSE(storedRows({"DESCRIZ_SU"}).contains(QStringLiteral("unsaved")));

  // Cancel on a new subject: the previous one, in EDIT.
  QTest::mouseClick(window->OCCABBANDONA, Qt::LeftButton);
  EXPECT_EQ(page->SUSERACTION, QStringLiteral("EDIT"));
  EXPECT_EQ(page->DESCRIZ_SU->text().trimmed(), QStringLiteral("alfa"));
  EXPECT_TRUE(window->OCCCREA->isEnabled());
  EXPECT_TRUE(listTabEnabled(window));

  clickTab(window, 0);
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
  EXPECT_FALSE(window->OCCSALVA->isEnabled());
}

TEST_F(SubjectsTest, TypeButtonsChooseOrderAndScope) {
  DWSOGGETTI* window = open();
  // A plain comparison of characters would put "Verdi" before "alfa"; C2, C1, CF is the order of
  // ALFA, ROSSI SRL, VERDI. CF has both flags and so is listed again among the suppliers, while N1
  // has none and appears with OCCTUTTI alone.
  EXPECT_EQ(listed(window), (QStringList{"C2", "C1", "CF"})) << "clients by upper-case name";
  QTest::mouseClick(window->OCCFORNITORE, Qt::LeftButton);
  EXPECT_EQ(window->TIPOSOGGETTO(), QStringLiteral("F"));
  EXPECT_EQ(listed(window), (QStringList{"F1", "CF"}));
  QTest::mouseClick(window->OCCTUTTI, Qt::LeftButton);
  EXPECT_EQ(listed(window), (QStringList{"C2", "F1", "N1", "C1", "CF"}));
  QTest::mouseClick(window->OCCCLIENTE, Qt::LeftButton);
  EXPECT_EQ(listed(window), (QStringList{"C2", "C1", "CF"}));
}

TEST_F(SubjectsTest, ModificaOnAnEmptyViewStaysOnTheList) {
  {
    // The block closes the second table before the window opens. It deletes C1, CF and C2, the
    // three with the client flag, each under a record lock; F1 and N1 stay, so the register is not
    // empty, just the view the window opens on.
    auto other = data::TableClass::make<data::DBSOGGETTI>();
    for (auto status = other->goTop(); status.ok() && !other->eof(); status = other->skip(1)) {
      if (!other->FIELDGET(u"CLIENTE").toLogical()) continue;
      MT_ASSERT_OK(other->lockRecord());
      MT_ASSERT_OK(other->delete_());
    }
    MT_ASSERT_OK(other->unlockAll());
  }
  DWSOGGETTI* window = open();
  EXPECT_TRUE(listed(window).isEmpty());
  clickTab(window, 1);
  // With no client to edit, the move to the second page is taken back, and the one thing left to
  // do is to create a subject.
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
  EXPECT_TRUE(window->OCCCREA->isEnabled());
}

TEST_F(SubjectsTest, SavingChecksTypeAndCodeAndKeepsCapAndProv) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  const QStringList before = storedRows({"SUBCODIC"});

  QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
  // No type is chosen yet, so the save stops at that check, which answers with a box; the checks
  // of the code below answer in the status bar.
  type(page->SUBCODIC, "NEW1");
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  ASSERT_FALSE(sink.boxes.isEmpty());
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Indicare tipo soggetto"));
  EXPECT_EQ(storedRows({"SUBCODIC"}), before);

  // An empty code and one already stored are refused with the same text. The client flag is set so
  // that the save gets past the check of the type and reaches that of the code.
  for (const QString& taken : {QString(), QStringLiteral("C1")}) {
    type(page->SUBCODIC, taken);
    page->CLIENTE->setChecked(true);
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
    EXPECT_EQ(main.lastStatus(), QStringLiteral("Error: Attenzione Codice presente")) << taken.toStdString();
    EXPECT_EQ(storedRows({"SUBCODIC"}), before);
    EXPECT_EQ(page->SUSERACTION, QStringLiteral("NEW"));
  }

  type(page->SUBCODIC, "nw1");
  type(page->DESCRIZ_SU, "Nuovo cliente");
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
  // The code is stored in lower case as typed, and the two empty values at the end are CAP and
  // PROV, which a new subject starts without.
  EXPECT_TRUE(storedRows({"SUBCODIC", "DESCRIZ_SU", "CLIENTE", "FORNITORE", "CAP", "PROV"})
                  .contains(QStringLiteral("nw1|Nuovo cliente|true|false||")));
  // After the save the window's own table stands on the new subject, not on the one it showed
  // before.
  EXPECT_EQ(window->ODBSOGGETTI->FIELDGET(u"SUBCODIC").toString().trimmed(), QStringLiteral("nw1"));

  // A change of rossi keeps CAP and PROV.
  ASSERT_TRUE(window->ODBSOGGETTI->seek(xbase::Value(QStringLiteral("1ROSSI"))).value());
  clickTab(window, 1);
  type(page->TELEFONO, "02 123");
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  EXPECT_TRUE(
      storedRows({"SUBCODIC", "TELEFONO", "CAP", "PROV"}).contains(QStringLiteral("C1|02 123|20100|MI")));

  // The four orders, read by an independent reader.
  const auto dump = [&](const char* tag) {
    const auto result =
        testsupport::runCommand(QStringLiteral("index_dump"),
                                {QStringLiteral("--type"), QStringLiteral("char"),
                                 path(xbase::files::findInFolder(folder(), QStringLiteral("soggetti.cdx"))),
                                 QString::fromLatin1(tag)});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString() << result.out.toStdString();
    return result.out;
  };
  // Each line of the dump is a key and its record number, 6 for the subject added after the five
  // of the fixture. The code's key keeps its lower case, the name's is upper case, and the last
  // two start with the flag: 1 in CLIENTE since it is a client, 0 in FORNITORE since it is no
  // supplier.
  EXPECT_TRUE(dump("SOGGETTI").contains(QStringLiteral("nw1 6")));
  EXPECT_TRUE(dump("DESCRIZ").contains(QStringLiteral("NUOVO CLIENTE 6")));
  EXPECT_TRUE(dump("CLIENTE").contains(QStringLiteral("1NUOVO CLIENTE 6")));
  EXPECT_TRUE(dump("FORNITORE").contains(QStringLiteral("0NUOVO CLIENTE 6")));
}

TEST_F(SubjectsTest, LockedRecordAsksAndRetries) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  clickTab(window, 1);
  type(page->TELEFONO, "555");
  auto other = data::TableClass::make<data::DBSOGGETTI>();
  // The second table locks the very record the window is editing, so the save runs into the lock
  // while the rest of the register is free.
  MT_ASSERT_OK(other->goTo(window->ODBSOGGETTI->recNo()));
  MT_ASSERT_OK(other->lockRecord());

  // The answer is no, so after its tries the save asks once and gives up. The typed text must
  // survive this: the page stays changed and open, with the save button still enabled.
  sink.answers = {false};
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("Trying to lock file ........ 3")));
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("File not locked ........"));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("Attenzione!"));
  EXPECT_EQ(sink.questions[0].text, QStringLiteral("Database in uso, Riprovo?"));
  EXPECT_TRUE(page->DIRTY());
  EXPECT_TRUE(window->OCCSALVA->isEnabled());
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB2SOGGETTI"));
  EXPECT_FALSE(storedRows({"TELEFONO"}).contains(QStringLiteral("555")));

  // Yes after the other side let go: written.
  sink.answers = {true};
  // The record is still locked when the button is clicked; the lock is let go from within the
  // save's pause between tries, so a later try gets it and writes the same "555" that was refused
  // before.
  setNetLockPause([&] { (void)other->unlockAll(); });
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  EXPECT_TRUE(storedRows({"TELEFONO"}).contains(QStringLiteral("555")));
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
}

// A change and a new subject against a lock held elsewhere, the register
// made read-only under the window that opened it and a disc that takes no
// more bytes: nothing is claimed (the form stays), a lock asks to retry and
// a refused write is a box naming the file; the register reads as before
// with dbfread and its orders are in step.
TEST_F(SubjectsTest, AFailedWriteClaimsNothingNamesTheFileAndLeavesTheRegisterWhole) {
  enum class Fault { LockHeldElsewhere, ReadOnlyAfterOpen, FileSizeLimit };
  const QString file = path(xbase::files::findInFolder(folder(), QStringLiteral("soggetti.dbf")));
  // Rows marked deleted are left out, so a row that was added and then withdrawn does not count as
  // a difference; what must stay equal is what a user would see.
  const auto liveRows = [&] {
    QStringList rows;
    for (const auto& row : readWithDbfread(QStringLiteral("soggetti.dbf")))
      if (!row["_deleted"].toBool())
        rows << row["SUBCODIC"].toString() + "|" + row["DESCRIZ_SU"].toString() + "|" +
                    row["TELEFONO"].toString();
    return rows;
  };
  const QStringList before = liveRows();
  // Three faults, each met by a change and by a new subject, make six rounds. Each must leave the
  // register equal to the rows read before the first, which is also what lets the next round start
  // from the same data.
  for (const Fault fault : {Fault::LockHeldElsewhere, Fault::ReadOnlyAfterOpen, Fault::FileSizeLimit}) {
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + (fresh ? " new" : " change"));
      DWSOGGETTI* window = open();
      TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
      if (fresh) {
        fillNewSubject(window);
      } else {
        clickTab(window, 1);
        type(page->TELEFONO, "555");
      }
      // Opened in all rounds, though it takes a lock in the first fault alone. It comes after the
      // page is filled in, so the fault strikes at the save and not at the opening or the reading.
      auto other = data::TableClass::make<data::DBSOGGETTI>();
      if (fault == Fault::LockHeldElsewhere) MT_ASSERT_OK(other->lockFile());
      if (fault == Fault::ReadOnlyAfterOpen) {
        // A result of zero would mean that no opener was affected and that the round tested an
        // ordinary save.
        ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(file), 0);
      }
      sink.boxes.clear();
      sink.questions.clear();
      // A no to the question about the lock ends the save; a yes would have it try again against a
      // lock that nobody lets go.
      sink.answers = {false};
      {
        // The limit lives for the click alone. It has to be gone before the unlocking, the closing
        // of the windows and the outside reader, which must meet an ordinary disc again.
        std::optional<testsupport::FileSizeLimit> limit;
        if (fault == Fault::FileSizeLimit) limit.emplace(0);
        QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
      }
      MT_ASSERT_OK(other->unlockAll());
      other.reset();
      EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB2SOGGETTI"));
      ASSERT_FALSE(sink.boxes.isEmpty());
      // A save stopped by a lock may have asked its question, and then its last box need not name
      // the file; with the size limit the name is required in any case.
      if (sink.questions.isEmpty() || fault == Fault::FileSizeLimit) {
        EXPECT_TRUE(sink.boxes.last().text.contains(file)) << sink.boxes.last().text.toStdString();
      }
      // The windows and their pending deletions are finished first, so the rows and orders are
      // compared after whatever closing a window might still write.
      for (auto* subWindow : area->subWindowList()) delete subWindow;
      testsupport::runDeferredDeletes();
      EXPECT_EQ(liveRows(), before);
      EXPECT_TRUE(data::TableClass::make<data::DBSOGGETTI>()->indexesInStep());
    }
  }
}

// The register's index cannot be read (the root of its order by code
// damaged, the order every code's check seeks in): the list says so once a
// session, naming the index and the rebuild, and marks it for the next
// start; a new subject and a change are each refused with a box that names
// the register and the index, and the code's check, which could not read
// it either, says nothing; the register is left as it was, so that no subject
// stands without its keys. The rebuild cures it: saved and found by code.
TEST_F(SubjectsTest, ADamagedIndexIsToldAndEverySaveRefusedNamingItUntilTheRebuild) {
  const QString index = path(xbase::files::findInFolder(folder(), QStringLiteral("soggetti.cdx")));
  ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));
  // Installs a teller that holds for the whole program, not just for this window; the last line of
  // the test takes it away again so that later tests do not inherit it.
  archive::tellOrderDamageFromGrids();
  const QStringList before = storedRows({"SUBCODIC", "DESCRIZ_SU", "TELEFONO"});
  DWSOGGETTI* window = open();
  ui::NavigatorTableModel* rows = window->OTPTAB1SOGGETTI->ODCBBROWSER1->gridModel();
  // Reading all the rows makes the grid meet the damage for certain, and the events run afterwards
  // let a message that was put off appear. One box is expected however many rows were read.
  rows->readRows(0, rows->rowCount() - 1);
  QCoreApplication::processEvents();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes[0].text.startsWith("L'indice " + index + " è danneggiato"))
      << sink.boxes[0].text.toStdString();
  EXPECT_TRUE(QFile::exists(index + ".damaged"));
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  // The new subject comes first because the second round begins by abandoning it; in the other
  // order there would be nothing to cancel and the page would already hold a change.
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "new" : "change");
    sink.boxes.clear();
    if (fresh) {
      fillNewSubject(window);
    } else {
      QTest::mouseClick(window->OCCABBANDONA, Qt::LeftButton);
      clickTab(window, 1);
      type(page->TELEFONO, "555");
    }
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
    ASSERT_EQ(sink.boxes.size(), 1) << main.status.join("\n").toStdString();
    EXPECT_EQ(sink.boxes[0].caption, "Errore");
    // The box has two parts, the register that could not be written on the first line and the
    // damaged index as the reason on the next.
    EXPECT_TRUE(sink.boxes[0].text.startsWith(
        "Errore di scrittura: " + path(xbase::files::findInFolder(folder(), "soggetti.dbf")) + "\nL'indice " +
        index + " è danneggiato"))
        << sink.boxes[0].text.toStdString();
    EXPECT_TRUE(sink.boxes[0].text.contains("«Ricostruzione Indici»"));
    // The code's check, which could not read the register, calls no code present.
    EXPECT_FALSE(main.status.join("\n").contains("Codice presente")) << main.status.join("\n").toStdString();
    EXPECT_EQ(storedRows({"SUBCODIC", "DESCRIZ_SU", "TELEFONO"}), before);
  }
  // No window may hold the register while its index is made again, so all are deleted, with their
  // pending deletions, before the rebuild.
  for (auto* subWindow : area->subWindowList()) delete subWindow;
  testsupport::runDeferredDeletes();

  maintenancetest::RecordingFeedback feedback;
  ASSERT_TRUE(data::CREAINDICICDX(feedback, data::rebuildLists()[0], folder()).ok());
  // The mark beside the index was what carried the damage over to the next start; a successful
  // rebuild removes it.
  EXPECT_FALSE(QFile::exists(index + ".damaged"));
  window = open();
  fillNewSubject(window);
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  // The key is padded to the six characters of the code field. An error of the seek is turned into
  // false, so an index that still cannot be read fails here just as a missing key does.
  EXPECT_TRUE(subjects->seek(xbase::Value(QStringLiteral("NW1   "))).valueOr(false));
  EXPECT_TRUE(subjects->indexesInStep());
  ui::setOrderDamageTeller({});
}

// "Codice presente" stays in the status bar only while the code is in use:
// it goes once the code is checked free and saved, and with the save of
// the subject that stands after the new one is abandoned.
TEST_F(SubjectsTest, TheCodeInUseTextGoesWhenTheCodeIsFreeAndWithASave) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  // Two ways out of the refusal, both ending in a successful save: the same new subject under a
  // free code, or the new one abandoned and a change made to the subject that stood before it.
  const std::vector<std::pair<const char*, std::function<void()>>> afterwards{
      {"a free code", [&] { type(page->SUBCODIC, "NW2"); }},
      {"another subject changed",
       [&] {
         QTest::mouseClick(window->OCCABBANDONA, Qt::LeftButton);
         type(page->TELEFONO, "02 456");
       }},
  };
  for (const auto& [what, then] : afterwards) {
    SCOPED_TRACE(what);
    fillNewSubject(window);
    // C1 replaces the code the helper typed, so each round starts with a refusal, whatever the
    // round before has saved.
    type(page->SUBCODIC, "C1");
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
    ASSERT_EQ(main.lastStatus(), QStringLiteral("Error: Attenzione Codice presente"));
    then();
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
    // The return to the list shows that the save went through; without it, a text that was merely
    // replaced by another error could pass for one that was cleared.
    EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));  // saved
    EXPECT_FALSE(main.lastStatus().contains(QStringLiteral("Codice presente"))) << main.lastStatus().toStdString();
  }
}

// The window's passing status texts go once what they tell is over: the
// loading text once the window has loaded, "Codice presente" once the new
// subject refused for it is abandoned or the window is closed.
TEST_F(SubjectsTest, ItsLoadingAndCodeInUseTextsGoOnceOver) {
  DWSOGGETTI* window = open();
  EXPECT_TRUE(main.status.contains(QStringLiteral("Attendere prego: caricamento di .....Soggetti")));
  // The recorder keeps all the texts, so the loading text is still found in its history while the
  // latest one is already empty.
  EXPECT_EQ(main.lastStatus(), QString());
  // Abandoning comes first since closing ends the window that both rounds share.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "abandoned");
    fillNewSubject(window);
    type(window->OTPTAB2SOGGETTI->SUBCODIC, "C1");
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
    ASSERT_EQ(main.lastStatus(), QStringLiteral("Error: Attenzione Codice presente"));
    if (close) {
      window->close();
      testsupport::runDeferredDeletes();
      // The closed window is really gone at this point, so the text must have been cleared by its
      // closing and not by anything it does later.
      ASSERT_TRUE(area->subWindowList().isEmpty());
    } else {
      QTest::mouseClick(window->OCCABBANDONA, Qt::LeftButton);
      clickTab(window, 0);
    }
    EXPECT_EQ(main.lastStatus(), QString());
  }
}

TEST_F(SubjectsTest, NewCodeStoredElsewhereWhileWaitingIsRefused) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
  type(page->SUBCODIC, "DUP");
  page->FORNITORE->setChecked(true);
  auto other = data::TableClass::make<data::DBSOGGETTI>();
  // The other station's row is to appear while the save is waiting. The code is free when the
  // button is clicked, so a check made just before the wait would let a duplicate through.
  appendWhileWaiting(*other, "SUBCODIC", QStringLiteral("DUP"));
  QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);
  EXPECT_EQ(main.lastStatus(), QStringLiteral("Error: Attenzione Codice presente"));
  // The one DUP is the other station's row; a second would be the one this window should have
  // refused to write.
  EXPECT_EQ(storedRows({"SUBCODIC"}).count(QStringLiteral("DUP")), 1);
  EXPECT_EQ(page->SUSERACTION, QStringLiteral("NEW"));
}

TEST_F(SubjectsTest, ANewCodeTakesTypingAfterAClickRightOfItsText) {
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->SUBCODIC->hasFocus());
  // Clicks four pixels from the right edge, past the text. The field is filled with blanks, and a
  // cursor left among or behind them would leave no room for typing; the result "AB1   " shows
  // that the letters start at the first place.
  QTest::mouseClick(page->SUBCODIC, Qt::LeftButton, {},
                    QPoint(page->SUBCODIC->width() - 4, page->SUBCODIC->height() / 2));
  QTest::keyClicks(page->SUBCODIC, QStringLiteral("AB1"));
  EXPECT_EQ(page->SUBCODIC->text(), QStringLiteral("AB1   "));
}

TEST_F(SubjectsTest, PickerHandsTheCodeBackAndEnablesTheCaller) {
  // Way 0 picks with Return, way 1 with a double click, way 2 closes the window without picking.
  // All three must enable the caller again; the first two also hand over a code.
  for (int way = 0; way < 3; ++way) {
    PickerCaller caller;
    caller.setEnabled(false);
    DWSOGGETTI* window = open();
    // The window may delete itself after a pick, so it is looked at through a guarded pointer that
    // turns null with it.
    QPointer<DWSOGGETTI> alive = window;
    // The caller is set before picking is switched on, so that the window knows whom to answer
    // from the start.
    window->OSUPER = &caller;
    window->ABILITASCELTA1();
    EXPECT_TRUE(window->ODCTESTO->isVisible());
    MYSEEKBBROWSER* grid = window->OTPTAB1SOGGETTI->ODCBBROWSER1;
    if (way == 0) {
      QTest::keyClick(grid, Qt::Key_Return);

    } else if (way == 1) {
      const QRect cell = grid->visualRect(grid->model()->index(0, 1));
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
      window->close();
    }
    // Deferred deletions are sent by hand because a plain run of the events need not carry them
    // out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(caller.isEnabled()) << way;
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()) << way;
    if (way < 2) {
      // C2 is the first of the clients by name and so the row the list opens on. The expected text
      // is cut to the edit's own length, so the check holds whether or not the edit keeps the
      // padding.
      EXPECT_EQ(caller.code->text(), QStringLiteral("C2    ").left(caller.code->text().size())) << way;
      EXPECT_EQ(caller.code->text().trimmed(), QStringLiteral("C2")) << way;
      EXPECT_EQ(caller.refreshed, 1) << way;
    } else {
      EXPECT_EQ(caller.refreshed, 0);
    }
  }
}

TEST_F(SubjectsTest, GroupPickerCallsSceltaClienteAndMenuWindowIgnoresEnter) {
  PickerCaller caller;
  auto* picker = open<DWSOGGETTIGRUPPI>();
  picker->OSUPER = &caller;
  picker->ABILITASCELTA1();
  QTest::mouseClick(picker->OCCTUTTI, Qt::LeftButton);
  QTest::keyClick(picker->OTPTAB1SOGGETTI->ODCBBROWSER1, Qt::Key_Return);
  // Here the code arrives through SCELTACLIENTE with its padding, while the edit stays empty and
  // no refresh is asked for, unlike with the plain picker.
  EXPECT_EQ(caller.chosenCodes, (QStringList{"C2    "}));
  EXPECT_TRUE(caller.code->text().trimmed().isEmpty());
  EXPECT_EQ(caller.refreshed, 0);

  // This window has no caller and picking was never switched on, so Return must leave it open. The
  // underscore is there because register is a reserved word in C++.
  DWSOGGETTI* register_ = open();
  QPointer<DWSOGGETTI> alive = register_;
  QTest::keyClick(register_->OTPTAB1SOGGETTI->ODCBBROWSER1, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(alive.isNull());
  EXPECT_TRUE(register_->isVisible());
}

TEST_F(SubjectsTest, EmptyListWritesAnEmptyCode) {
  PickerCaller caller;
  // An old value is put in first; otherwise an edit left untouched would look the same as one that
  // was given an empty code.
  ui::setVALUE(caller.code, QStringLiteral("OLD"));
  DWSOGGETTI* window = open();
  window->setTIPOSOGGETTO(QStringLiteral("C"));
  // Keys of the clients' order begin with 0 or 1, so a scope from "9" to "9" holds no row at all
  // while the register itself keeps its five subjects.
  window->ODBSOGGETTI->setScopeTop(xbase::Value(QStringLiteral("9")));
  window->ODBSOGGETTI->setScopeBottom(xbase::Value(QStringLiteral("9")));
  MT_ASSERT_OK(window->ODBSOGGETTI->goTop());
  window->OSUPER = &caller;
  window->ABILITASCELTA1();
  window->SCELTA();
  EXPECT_TRUE(caller.code->text().trimmed().isEmpty());
}

TEST_F(SubjectsTest, ReportListsTheViewInItsOrderAndKeepsTheRecord) {
  DWSOGGETTI* window = open();
  EXPECT_FALSE(window->subjectsReport()) << "no soggetti.RPT in the data folder";
  // Told as every file not found is, and no preview (it would wait here).
  sink.boxes.clear();
  window->STAMPA();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Attenzione"));
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("File non trovato ") + QDir(folder()).filePath("soggetti.RPT"));
  // The name is written in other upper and lower case than the one in the message. That the box
  // count stays at one afterwards shows that the file was found this time and failed for having no
  // columns.
  ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("SOGGETTI.rpt")), "[Report]\nTitle=garbled\n"));
  EXPECT_FALSE(window->subjectsReport()) << "a report file without columns";
  window->STAMPA();
  EXPECT_EQ(sink.boxes.size(), 1);
  QFile::remove(path(QStringLiteral("SOGGETTI.rpt")));
  ASSERT_TRUE(data::installDefaultReports(folder()).isEmpty());
  QTest::mouseClick(window->OCCFORNITORE, Qt::LeftButton);
  // The window is moved off the first supplier, so a report that began at the current row would
  // miss F1, and one that did not return would leave a different record number.
  MT_ASSERT_OK(window->ODBSOGGETTI->skip(1));
  const std::uint32_t standing = window->ODBSOGGETTI->recNo();

  const auto rows = window->subjectsReport();
  ASSERT_TRUE(rows);
  EXPECT_EQ(window->ODBSOGGETTI->recNo(), standing);
  ASSERT_EQ(rows->rows.size(), 2u);
  const QString pdf = path(QStringLiteral("soggetti.pdf"));
  ASSERT_TRUE(report::writePdf(*rows, pdf));
  // The dash sends the text to standard output. The order in the PDF is then checked by position,
  // Bianchi before Verdi, and rossi must be absent since C1 is no supplier.
  const auto text = testsupport::runCommand(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
  const auto bianchi = text.indexOf(QStringLiteral("Bianchi spa"));
  EXPECT_GE(bianchi, 0);
  EXPECT_GT(text.indexOf(QStringLiteral("Verdi")), bianchi);
  EXPECT_FALSE(text.contains(QStringLiteral("rossi")));
}

TEST_F(SubjectsTest, UnreadableRegisterOpensNoWindow) {
  QFile::remove(path(QStringLiteral("soggetti.dbf")));
  // The file is removed after the archive was made, so the opening itself fails: null comes back,
  // one box names the file, and no half-made window stays in the area.
  EXPECT_EQ(archive::openSubjectsRegister(&mainWindow), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes[0].text.contains(QStringLiteral("soggetti.dbf")));
  EXPECT_TRUE(area->subWindowList().isEmpty());
}

}  // namespace

#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/window_classes.h"

namespace {

TEST_F(SubjectsTest, MenuCommandOpensTheRegisterInTheMainWindow) {
  // The list of window classes is shared by the whole program, so it is emptied before the check
  // without a registration and again at the end, for the tests that follow.
  clearWindowClasses();
  {
    MAINWINDOW without(QStringLiteral("OrlixDoc"));
    EXPECT_FALSE(without.menu()->action(16382)->isEnabled()) << "no window registered";
  }
  registerWindowClass(QStringLiteral("DWSOGGETTI"),
                      [](QWidget* owner) { archive::openSubjectsRegister(owner); });
  {
    // A new main window is made after the registration, so the command's state is checked on a
    // menu built with the class already known.
    MAINWINDOW window(QStringLiteral("OrlixDoc"));
    ASSERT_TRUE(window.menu()->action(16382)->isEnabled());
    EXPECT_EQ(window.menu()->action(16382)->text().remove(QLatin1Char('&')), QStringLiteral("Soggetti"));
    window.menu()->runCommand(16382);
    const auto windows = window.clientArea()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_NE(dynamic_cast<DWSOGGETTI*>(windows[0]), nullptr);
    // This window lies in the other main window's area, where TearDown does not look for it, so it
    // is deleted here.
    delete windows[0];
  }
  clearWindowClasses();
  // Two real main windows have come and gone, so the fixture's recorder is set again as the
  // services that status texts go to.
  ui::setMainWindowServices(&main);
}

}  // namespace

// Two stations edit one subject: the other station saves while this window
// holds the subject as it read it. Its save tells and asks: yes writes only
// the fields changed here, so the other station's Telefono stays beside
// this window's Indirizzo; no reads the stored subject again and writes
// nothing; a subject deleted meanwhile is told and nothing is written into
// it (its bytes stay as the other station left them).
TEST_F(SubjectsTest, ASaveOverASubjectAnotherStationChangedOrDeletedTellsAndKeepsItsFields) {
  enum class Other { SetsTelefono, Deletes };
  struct Case {
    const char* name;
    std::uint32_t record;  // C1, F1, CF, C2 in the register's order
    const char* code;
    Other other;
    // A pointer to the member lets one loop type into a different field for each case.
    PICTURESLE* TAB2SOGGETTI::*edit;
    const char* typed;
    bool overwrite;
    const char* stored;  // TELEFONO|INDIRIZZO of C1 afterwards
  };
  // The other station sets Telefono to "02 111". Typing Indirizzo here and answering yes gives "02
  // 111|Via B 2"; typing Telefono and answering yes gives "03 222|"; answering no leaves "02
  // 111|". For the deleted subject no row is left to compare, so its last text is not used.
  const Case cases[] = {
      {"other field kept", 1, "C1", Other::SetsTelefono, &TAB2SOGGETTI::INDIRIZZO, "Via B 2", true,
       "02 111|Via B 2"},
      {"same field overwritten", 2, "F1", Other::SetsTelefono, &TAB2SOGGETTI::TELEFONO, "03 222", true,
       "03 222|"},
      {"read again", 3, "CF", Other::SetsTelefono, &TAB2SOGGETTI::INDIRIZZO, "Via B 2", false, "02 111|"},
      {"deleted", 5, "C2", Other::Deletes, &TAB2SOGGETTI::INDIRIZZO, "Via B 2", true, "|"},
  };
  const QString file = path(xbase::files::findInFolder(folder(), QStringLiteral("soggetti.dbf")));
  DWSOGGETTI* window = open();
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  // All subjects are shown, since F1 is no client and could not be reached in the view the window
  // opens with.
  window->setTIPOSOGGETTO(QStringLiteral("T"));
  window->REFRESHTEXT();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString code = QString::fromLatin1(c.code);
    const std::uint32_t record = c.record;
    ASSERT_TRUE(window->ODBSOGGETTI->goTo(record).ok());
    ASSERT_EQ(window->ODBSOGGETTI->FIELDGET(u"SUBCODIC").toString().trimmed(), code);
    // The page must read the subject before the other station writes. The other way round it would
    // already hold the new values, and the save would have no conflict to tell.
    clickTab(window, 1);  // this station reads the subject

    ASSERT_TRUE(testsupport::changedByAnotherStation(file, record, [&](xbase::DataServer& subjects) {
      return c.other == Other::Deletes
                 ? subjects.delete_()
                 : subjects.fieldPut(u"TELEFONO", xbase::Value(QStringLiteral("02 111")));
    }));
    // Taken after the other station's write, so its deletion mark is part of the comparison and
    // any byte this window writes later shows up.
    const QByteArray bytesBefore = testsupport::readFile(file);

    type(page->*c.edit, QString::fromLatin1(c.typed));
    sink.questions.clear();
    sink.boxes.clear();
    sink.answers = {c.overwrite};
    QTest::mouseClick(window->OCCSALVA, Qt::LeftButton);

    // Stays empty when no live row has the code, which is what the deleted case expects.
    QString stored;
    for (const auto& row : readWithDbfread(QStringLiteral("soggetti.dbf")))
      if (row["SUBCODIC"].toString() == code && !row["_deleted"].toBool())
        stored = row["TELEFONO"].toString() + "|" + row["INDIRIZZO"].toString();
    if (c.other == Other::Deletes) {
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_EQ(sink.boxes[0].text, "Il soggetto " + code +
                                        " è stato cancellato da un'altra postazione: "
                                        "le modifiche non sono state salvate.");
      EXPECT_TRUE(sink.questions.isEmpty());
      EXPECT_EQ(testsupport::readFile(file), bytesBefore);
      EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB1SOGGETTI"));
      EXPECT_FALSE(listed(window).contains(code));
      EXPECT_EQ(stored, QString());
    } else {
      ASSERT_EQ(sink.questions.size(), 1);
      // The text names in brackets the field that the other station changed, not the one typed
      // here; in the first and third cases the two differ.
      EXPECT_TRUE(sink.questions[0].text.startsWith(
          "Il soggetto " + code + " è stato modificato da un'altra postazione dopo la lettura (Telefono)"))
          << sink.questions[0].text.toStdString();
      EXPECT_EQ(stored, QString::fromLatin1(c.stored));
      if (!c.overwrite) {
        // The stored subject shown again, clean, ready for another change.
        EXPECT_EQ(page->TELEFONO->text().trimmed(), QStringLiteral("02 111"));
        EXPECT_EQ(page->INDIRIZZO->text().trimmed(), QString());
        EXPECT_FALSE(page->DIRTY());
        EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), QStringLiteral("TAB2SOGGETTI"));
        // After a no the page stays open, so the list is brought back by hand; the next case can
        // then enter the page anew and read its own subject. The other cases end on the list by
        // themselves.
        clickTab(window, 0);
      }
    }
  }
}

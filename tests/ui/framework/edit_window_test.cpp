/*
 * Tests a record window's dirty state, refresh triggers, field validation, cancelling and attached
 * files. A small window subclass counts the hooks it receives, and fakes take the place of the
 * main window, the data server and the desktop's opener. Tests type, click and move the focus as a
 * user would, then read the counters, the last status message or the recorded boxes. Data goes
 * from a control to the server's buffer when the control loses focus, and comes back when a cancel
 * refreshes the record. The fixture waits for an active window first, since focus changes depend
 * on it.
 */
#include "framework_fakes.h"

#include "support/test_support.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/edit_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A record window that counts its hooks.
class RecordWindow : public V4_DATAWINDOW {
 public:
  RecordWindow() : V4_DATAWINDOW(nullptr, QSize(400, 300)) {
    // Names are lower case here while the tests' trigger lists and the server use upper case, so
    // finding a control by name must ignore case.
    codice = edit("codice");
    nome = edit("nome");
    attivo = new QCheckBox("Attivo", SURFACE());
    attivo->setObjectName("attivo");
    tipo = new QComboBox(SURFACE());
    tipo->setObjectName("tipo");
    tipo->addItems({"C", "F"});
    salva = new QPushButton("Salva", SURFACE());
    salva->setObjectName("salva");
    connect(salva, &QPushButton::clicked, this, [this] {
      // Kept before the reset, so a test can tell whether the click had already made the window
      // dirty when its handler ran.
      dirtyWhenSaveRan = DIRTY();
      setDIRTY(false);
    });
  }
  QLineEdit* edit(const char* name) {
    auto* e = new QLineEdit(SURFACE());
    e->setObjectName(name);
    return e;
  }
  void ENABLESAVECANCEL() override { ++enabled; }
  void DISABLESAVECANCEL() override { ++disabled; }
  void REFRESHTEXT(QWidget* control) override { refreshed.append(control); }

  QLineEdit* codice;
  QLineEdit* nome;
  QCheckBox* attivo;
  QComboBox* tipo;
  QPushButton* salva;
  int enabled = 0;
  int disabled = 0;
  bool dirtyWhenSaveRan = false;
  QList<QWidget*> refreshed;
};

class EditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setCentralWidget(area);
    main.resize(900, 700);
    window = new RecordWindow;
    area->addSubWindow(window);
    main.show();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  }
  // Members are destroyed in reverse order: main goes first and takes the window with it, while
  // the fake services and the server that the window uses are still alive.
  fakes::Services services;
  fakes::Server server{{{"NOME", "Rossi"}, {"CODICE", "001"}}};
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
  RecordWindow* window = nullptr;
};

TEST_F(EditWindowTest, DirtyRulesFollowTheTriggerLists) {
  struct Case {
    const char* what;
    bool activate;
    bool all;
    QStringList triggers;
    bool typeIntoNome;  // else into codice
    bool dirty;
  };
  const Case cases[] = {
      {"switched off", false, true, {}, true, false},
      {"all controls", true, true, {}, true, true},
      {"named control", true, false, {"NOME"}, true, true},
      {"other control", true, false, {"NOME"}, false, false},
      {"empty list", true, false, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->LDIRTY = false;
    window->enabled = 0;
    window->ACTIVATEEDITCHANGE = c.activate;
    window->ALLTRIGDIRTY = c.all;
    window->ATRIGDIRTY = c.triggers;
    // Three keys make three changes, but only the first finds the window clean, so the hook runs
    // once.
    QTest::keyClicks(c.typeIntoNome ? window->nome : window->codice, "abc");
    EXPECT_EQ(window->DIRTY(), c.dirty);
    EXPECT_EQ(window->enabled, c.dirty ? 1 : 0) << "ENABLESAVECANCEL once per dirty period";
  }
}

TEST_F(EditWindowTest, ButtonsAndSelectionsMakeTheWindowDirtyBeforeTheirHandlers) {
  window->ACTIVATEEDITCHANGE = true;
  window->ALLTRIGDIRTY = true;
  QTest::mouseClick(window->salva, Qt::LeftButton);
  EXPECT_TRUE(window->dirtyWhenSaveRan) << "the dirty rule runs before the click is handled";
  EXPECT_FALSE(window->DIRTY()) << "the handler's clean state stands";
  EXPECT_EQ(window->enabled, 1);
  EXPECT_EQ(window->disabled, 1);

  QTest::mouseClick(window->attivo, Qt::LeftButton);
  EXPECT_TRUE(window->DIRTY());
  window->setDIRTY(false);
  window->tipo->setFocus();
  QTest::keyClick(window->tipo, Qt::Key_Down);
  EXPECT_TRUE(window->DIRTY());
}

TEST_F(EditWindowTest, EveryDirtyAssignCallsItsHook) {
  // The second assignment finds the window already clean, yet it calls the hook too: the hook
  // follows the assignment, not a change of value. Overrides must therefore bear repeated calls.
  window->setDIRTY(false);
  window->setDIRTY(false);
  EXPECT_EQ(window->disabled, 2);
  window->setDIRTY(true);
  window->setDIRTY(true);
  EXPECT_EQ(window->enabled, 2);
}

TEST_F(EditWindowTest, RefreshTriggerOnFocusLossUntilTheMarkIsCleared) {
  window->ATRIGREFTEXT = {"CODICE", "ATTIVO"};
  window->codice->setFocus();
  QTest::keyClicks(window->codice, "001");
  // Each of the two departures from codice refreshes, since the typed change stays marked. Leaving
  // nome in between does not count, as it is not in the list.
  window->nome->setFocus();
  window->codice->setFocus();
  window->nome->setFocus();
  ASSERT_EQ(window->refreshed.size(), 2);
  EXPECT_EQ(window->refreshed[0], nullptr) << "called without the control";
  // Taking a new copy of the values clears the mark, so the next departure refreshes nothing.
  window->MAKECOPY();
  window->codice->setFocus();
  window->nome->setFocus();
  EXPECT_EQ(window->refreshed.size(), 2);

  // A click on a trigger calls it with the control and clears the mark.
  QTest::mouseClick(window->attivo, Qt::LeftButton);
  ASSERT_EQ(window->refreshed.size(), 3);
  EXPECT_EQ(window->refreshed[2], window->attivo);
  EXPECT_FALSE(ui::VALUECHANGED(window->attivo));
}

TEST_F(EditWindowTest, ServerFieldNotificationValidatesOnlyWhenNotifyOn) {
  window->USE(&server);
  ui::setFIELDSPEC(window->nome, std::make_shared<fakes::NotEmptySpec>("Nome"));
  // Removes what attaching the server may have reported, so that only the FIELDPUT below is
  // judged.
  services.status.clear();
  // The fake server notifies its clients on every FIELDPUT; with NOTIFYON still off the window
  // does not validate.
  server.FIELDPUT("NOME", "");
  EXPECT_TRUE(services.status.isEmpty());
  window->setNOTIFYON(true);
  server.FIELDPUT("NOME", "");
  EXPECT_EQ(services.lastStatus(), "Error: Nome obbligatorio");
  EXPECT_EQ(ui::BACKGROUND(window->nome).color(), QColor(255, 150, 150));
  services.status.clear();
  server.notify(ui::NOTIFYFIELDCHANGE, "MANCANTE");  // no control of that name
  EXPECT_TRUE(services.status.isEmpty());
}

TEST_F(EditWindowTest, ValidationOnFocusLossWhenSwitchedOn) {
  ui::setFIELDSPEC(window->nome, std::make_shared<fakes::NotEmptySpec>("Nome"));
  window->nome->setFocus();
  window->codice->setFocus();
  EXPECT_TRUE(services.status.isEmpty());
  window->LVALIDATIONON = true;
  window->nome->setFocus();
  window->codice->setFocus();
  EXPECT_EQ(services.lastStatus(), "Error: Nome obbligatorio");
}

TEST_F(EditWindowTest, CancelReloadsTheRecordAndCleansTheWindow) {
  window->USE(&server);
  window->ACTIVATEEDITCHANGE = true;
  window->ALLTRIGDIRTY = true;
  ui::setFIELDSPEC(window->nome, std::make_shared<fakes::NotEmptySpec>("Nome"));
  window->nome->setFocus();
  window->nome->selectAll();
  QTest::keyClick(window->nome, Qt::Key_Delete);
  // Losing the focus writes the emptied text into the server's buffer; the stored record still
  // holds "Rossi", which is what CANCEL gets back.
  window->codice->setFocus();
  EXPECT_EQ(server.buffer["NOME"], "");
  // Called so that the empty field gets its error colour; the check after CANCEL then shows that
  // the colour is removed.
  window->ISRECORDVALID();
  ASSERT_TRUE(window->DIRTY());

  EXPECT_TRUE(window->CANCEL());
  EXPECT_EQ(window->nome->text(), "Rossi");
  EXPECT_FALSE(window->DIRTY());
  EXPECT_EQ(window->disabled, 1);
  EXPECT_NE(ui::BACKGROUND(window->nome).color(), QColor(255, 150, 150));
  EXPECT_TRUE(window->refreshed.contains(nullptr));
  EXPECT_FALSE(ui::VALUECHANGED(window->nome));
  // ADATAORIG runs parallel to CONTROLS, one value for each control at the same index, and the
  // cancel takes the reloaded value as the new original.
  ASSERT_EQ(window->ADATAORIG.size(), window->CONTROLS().size());
  EXPECT_EQ(window->ADATAORIG[window->CONTROLS().indexOf(window->nome)], "Rossi");
}

TEST_F(EditWindowTest, CloseEmptiesTheTriggerLists) {
  window->ATRIGDIRTY = {"NOME"};
  window->ATRIGREFTEXT = {"CODICE"};
  window->ACTIVATEEDITCHANGE = true;
  window->CLOSE();
  EXPECT_TRUE(window->ATRIGDIRTY.isEmpty());
  EXPECT_TRUE(window->ATRIGREFTEXT.isEmpty());
  EXPECT_FALSE(window->ACTIVATEEDITCHANGE);
}

class AttachmentTest : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    button = new QPushButton(window->SURFACE());
    window->OVIEWBUTTON = button;
    file = folder.filePath("fattura.pdf");
    ASSERT_TRUE(testsupport::writeFile(file, "%PDF-1.4\n"));
    // With no association and no viewer table, a file has no viewer until a test sets one.
    DOCUMENT::setAssociationLookup([](const QString&) { return QString(); });
    DOCUMENT::setOpener([this](const QUrl& url) {
      opened << url.toLocalFile();
      return openerAnswer;
    });
  }
  void TearDown() override {
    DOCUMENT::setAssociationLookup({});
    DOCUMENT::setOpener({});
  }

  QStringList opened;
  bool openerAnswer = true;

  QTemporaryDir folder;
  QString file;
  QPushButton* button = nullptr;
};

TEST_F(AttachmentTest, ShowsTheFileAndKeepsItsObjectForTheSamePath) {
  EXPECT_TRUE(window->SETVIEWATT(file));
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(ui::TOOLTIPTEXT(button), file);
  const DOCUMENT* first = window->ODOCUMENT.get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(window->SETVIEWATT(file));
  // The same address means that the object was kept, not built again for an unchanged path.
  EXPECT_EQ(window->ODOCUMENT.get(), first);

  EXPECT_FALSE(window->SETVIEWATT(""));
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(ui::TOOLTIPTEXT(button).isEmpty());
}

TEST_F(AttachmentTest, AShorterPathIsAnotherFile) {
  ASSERT_TRUE(window->SETVIEWATT(file));
  const QString shorter = folder.filePath("fattura");  // a prefix of the shown path, no such file
  // A comparison that took a prefix for the same path would keep the old document here.
  EXPECT_FALSE(window->SETVIEWATT(shorter));
  EXPECT_EQ(window->ODOCUMENT, nullptr);
  EXPECT_EQ(ui::TOOLTIPTEXT(button), "Missing " + shorter + "...");
  EXPECT_FALSE(window->RUNEXECUTABLE(shorter));
  EXPECT_TRUE(services.boxes.isEmpty());
}

TEST_F(AttachmentTest, MissingFileShowsTheWarningAndOpensNothing) {
  const QString missing = folder.filePath("manca.doc");
  EXPECT_FALSE(window->SETVIEWATT(missing));
  // An empty path hides the button, but a missing file leaves it visible with the warning as its
  // tooltip.
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(ui::TOOLTIPTEXT(button), "Missing " + missing + "...");
  EXPECT_EQ(window->ODOCUMENT, nullptr);
  EXPECT_FALSE(window->RUNEXECUTABLE(missing));
  EXPECT_TRUE(services.boxes.isEmpty());
}

TEST_F(AttachmentTest, RunExecutableReportsAMissingOrFailingViewer) {
  EXPECT_FALSE(window->RUNEXECUTABLE(file));
  ASSERT_EQ(services.boxes.size(), 1);
  EXPECT_EQ(services.boxes[0].first, "Problem");
  EXPECT_EQ(services.boxes[0].second, "Cannot run Document Viewer\nNo Viewer associated with this file type");

  // The viewer table names the program; the desktop opens the file.
  window->AVIEWERS = {{"xyz", "/opt/viewer"}, {"abc", "/bin/true"}};
  DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("viewer.desktop"); });
  const QString failing = folder.filePath("nota.xyz");
  const QString opening = folder.filePath("nota.abc");
  ASSERT_TRUE(testsupport::writeFile(failing, "x") && testsupport::writeFile(opening, "x"));
  openerAnswer = false;
  EXPECT_FALSE(window->RUNEXECUTABLE(failing));
  ASSERT_EQ(services.boxes.size(), 2);
  // The program comes from the table's xyz row, followed by the file's path, although the
  // desktop's opener is what failed.
  EXPECT_EQ(services.boxes[1].second,
            "Cannot run Document Viewer\nThe filename association is incomplete or invalid\n"
            "/opt/viewer " +
                failing);

  openerAnswer = true;
  EXPECT_TRUE(window->RUNEXECUTABLE(opening));
  EXPECT_TRUE(window->ODOCUMENT->OPENEDOK());
  // Both files reached the opener, as the fake records the path before it gives its answer.
  EXPECT_EQ(opened, (QStringList{failing, opening}));
  EXPECT_EQ(services.boxes.size(), 2);
}

}  // namespace

/*
 * Drives a V4_EXTDATAWINDOW through validation, captions, closing, read-only mode, focus, data
 * binding and sizing. The tests put plain Qt controls on the window's SURFACE(), call the window,
 * then read the outcome from the controls and from a fake services object that records status
 * texts and message boxes. Controls are placed before show() or USE(), since sizing and binding
 * act on what is already there. Tests about focus, clicks or visibility call show() first, and
 * those that count status texts clear the record just before the step they measure. The tests of
 * the warning box and the modal list need no window and use no fixture.
 */
#include "framework_fakes.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/data_window.h"

#include "platform/xbase/array_server.h"
#include "platform/xbase/data_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

namespace {

// The background that marks a control as invalid. Tests compare against it both ways: equal after
// a failed check, different once the mark is gone.
const QColor kInvalid(255, 150, 150);

// The object name is what later ties the edit to a server field. A non-empty label also attaches a
// NotEmptySpec, whose error for "Nome" reads "Error: Nome obbligatorio"; without a label the edit
// has no spec and validation passes it over.
QLineEdit* addEdit(QWidget* surface, const QString& name, const QString& text, const QString& label = {}) {
  auto* edit = new QLineEdit(text, surface);
  edit->setObjectName(name);
  if (!label.isEmpty()) ui::setFIELDSPEC(edit, std::make_shared<fakes::NotEmptySpec>(label));
  return edit;
}

// A data window shown in an MDI area of an active main window.
class DataWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setCentralWidget(area);
    main.resize(1000, 800);
    // Created without a parent and not yet shown, so a test can fill the surface first, or never
    // show the window at all.
    window = new V4_EXTDATAWINDOW(nullptr, QSize(400, 300));
  }
  // A window never shown in the area is nobody's: it goes with the test.
  void TearDown() override {
    // Once in the MDI area the window has a parent that deletes it, and a second delete here would
    // be a double free. The pointer is null if the test already closed or deleted the window.
    if (window && !window->parent()) delete window.data();
  }
  void show() {
    area->addSubWindow(window);
    main.show();
    window->show();
    // Keyboard focus is only given inside an active window, so the hasFocus() checks and key
    // clicks of the tests depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    area->setActiveSubWindow(window);
  }

  // Declared before main so that it is destroyed after it: a window still in the area goes down
  // with main while the services it reports to exist.
  fakes::Services services;
  QMainWindow main;
  // Owned by main from setCentralWidget() on, so it is not deleted here.
  QMdiArea* area = new QMdiArea;
  // A QPointer turns null when the window is deleted, which TearDown relies on after tests that
  // close it.
  QPointer<V4_EXTDATAWINDOW> window;
};

TEST_F(DataWindowTest, RecordValidationColoursEveryInvalidControlAndReportsTheFirst) {
  auto* valid = addEdit(window->SURFACE(), "codice", "001", "Codice");
  auto* plain = addEdit(window->SURFACE(), "note", "");
  auto* first = addEdit(window->SURFACE(), "nome", "", "Nome");
  auto* second = addEdit(window->SURFACE(), "citta", "", "Citta");
  auto* third = addEdit(window->SURFACE(), "cap", "", "Cap");
  // Being disabled does not exempt a control: this one must be coloured like the other two.
  third->setEnabled(false);
  show();
  // Focus starts on a valid control, so finding it on the first invalid one later proves that
  // validation moved it.
  valid->setFocus();
  // Drops texts left by building and showing the window, so the count of one below belongs to the
  // validation alone.
  services.status.clear();

  EXPECT_FALSE(window->ISRECORDVALID());

  for (auto* invalid : {first, second, third}) EXPECT_EQ(ui::BACKGROUND(invalid).color(), kInvalid);
  EXPECT_NE(ui::BACKGROUND(valid).color(), kInvalid);
  EXPECT_NE(ui::BACKGROUND(plain).color(), kInvalid);
  ASSERT_EQ(services.status.size(), 1);
  EXPECT_EQ(services.status[0].first, "Error: Nome obbligatorio");
  EXPECT_EQ(services.status[0].second, 3);
  EXPECT_TRUE(first->hasFocus());
  EXPECT_TRUE(services.boxes.isEmpty());

  // Corrected controls get the normal brush back at the next validation.
  first->setText("Rossi");
  second->setText("Roma");
  third->setText("00100");
  EXPECT_TRUE(window->ISRECORDVALID());
  EXPECT_NE(ui::BACKGROUND(first).color(), kInvalid);
}

// Both edits are empty, but the message must name the disabled one because it comes first. The
// window is not shown, so colouring and reporting work on a hidden window too.
TEST_F(DataWindowTest, DisabledInvalidControlIsReportedAndFocusedFirst) {
  auto* disabled = addEdit(window->SURFACE(), "nome", "", "Nome");
  disabled->setEnabled(false);
  addEdit(window->SURFACE(), "citta", "", "Citta");
  services.status.clear();
  EXPECT_FALSE(window->ISRECORDVALID());
  EXPECT_EQ(ui::BACKGROUND(disabled).color(), kInvalid);
  EXPECT_EQ(services.lastStatus(), "Error: Nome obbligatorio");
}

TEST_F(DataWindowTest, WithoutStatusBarOneValidationBoxIsShown) {
  // With no status bar the error goes to a message box instead. Two controls are invalid, yet one
  // box appears, with the first error, while both are coloured.
  services.statusBar = false;
  auto* first = addEdit(window->SURFACE(), "nome", "", "Nome");
  auto* second = addEdit(window->SURFACE(), "citta", "", "Citta");
  EXPECT_FALSE(window->ISRECORDVALID());
  ASSERT_EQ(services.boxes.size(), 1);
  EXPECT_EQ(services.boxes[0].first, "Validation problem!");
  EXPECT_EQ(services.boxes[0].second, "Error: Nome obbligatorio");
  EXPECT_EQ(ui::BACKGROUND(first).color(), kInvalid);
  EXPECT_EQ(ui::BACKGROUND(second).color(), kInvalid);
  EXPECT_TRUE(services.status.isEmpty());
}

// With no spec on the surface, both checks answer true and leave colours and status bar alone.
TEST_F(DataWindowTest, WindowWithoutFieldSpecsIsValidAndUntouched) {
  auto* edit = addEdit(window->SURFACE(), "nome", "");
  const QColor before = ui::BACKGROUND(edit).color();
  services.status.clear();
  EXPECT_TRUE(window->ISRECORDVALID());
  EXPECT_TRUE(window->CANSAVEDATA());
  EXPECT_EQ(ui::BACKGROUND(edit).color(), before);
  EXPECT_TRUE(services.status.isEmpty());
}

TEST_F(DataWindowTest, ControlValidationColoursOneControlAndShowsErrorOrWarning) {
  auto* plain = addEdit(window->SURFACE(), "note", "");
  auto* checked = addEdit(window->SURFACE(), "nome", "", "Nome");
  services.status.clear();

  EXPECT_TRUE(window->CONTROLVALIDATION(plain));
  EXPECT_TRUE(services.status.isEmpty());

  // The call returns true even though the control is invalid. The failure shows in the colour, in
  // the status text and in CANSAVEDATA(), so callers cannot use this result as the verdict.
  EXPECT_TRUE(window->CONTROLVALIDATION(checked));
  EXPECT_EQ(ui::BACKGROUND(checked).color(), kInvalid);
  EXPECT_EQ(services.lastStatus(), "Error: Nome obbligatorio");
  EXPECT_FALSE(window->CANSAVEDATA());

  checked->setText("Rossi");
  // The cast holds because addEdit attached a NotEmptySpec to this edit. The text is now filled
  // in, so only the warning remains: it is reported but does not colour the control.
  static_cast<fakes::NotEmptySpec*>(ui::FIELDSPEC(checked))->warning = "nome corto";
  EXPECT_TRUE(window->CONTROLVALIDATION(checked));
  EXPECT_NE(ui::BACKGROUND(checked).color(), kInvalid);
  EXPECT_EQ(services.lastStatus(), "Warning: nome corto");

  window->CONTROLVALIDATION(new QLineEdit(window->SURFACE()));
  checked->clear();
  window->CONTROLVALIDATION(checked);
  // Takes the invalid colour away although the edit is still empty, so this resets the mark and
  // does not validate again.
  window->CLEANDIRTYCONTROLS();
  EXPECT_NE(ui::BACKGROUND(checked).color(), kInvalid);
}

TEST_F(DataWindowTest, CaptionPutsTheLoadingTextOnTheStatusBar) {
  struct Case {
    QString caption;
    QString status;
  };
  // An ordinary caption is appended to the loading text; the one holding angle brackets gets a
  // general text without the caption.
  const Case cases[] = {
      {"Soggetti", "Attendere prego: caricamento di .....Soggetti"},
      {"Documenti <tutti>", "Attendere prego: caricamento in corso ....."},
  };
  for (const auto& c : cases) {
    services.status.clear();
    window->setCAPTION(c.caption);
    EXPECT_EQ(window->CAPTION(), c.caption);
    ASSERT_EQ(services.status.size(), 1) << c.caption.toStdString();
    EXPECT_EQ(services.status[0].first, c.status);
    EXPECT_EQ(services.status[0].second, 3);
  }
  services.status.clear();
  EXPECT_EQ(window->setPARENTCAPTION("Ricerca: ROS"), "Ricerca: ROS");
  EXPECT_EQ(window->PARENTCAPTION(), "Ricerca: ROS");
  // Neither this setter nor setPARENTCAPTION announces loading, so the status record stays empty.
  window->setCAPTIONBBROWSER("Soggetti");
  EXPECT_TRUE(services.status.isEmpty());

  // Without a status bar the loading text is dropped, not boxed.
  services.statusBar = false;
  window->setCAPTION("Utenti");
  EXPECT_TRUE(services.boxes.isEmpty());
}

// A window's passing texts, its loading text and a control's error, go from
// the status bar when what they tell is over (the window built, the control
// valid, the record abandoned, the window gone), but never take away a text
// put there since, as a lock wait's.
TEST_F(DataWindowTest, ItsPassingStatusTextsGoWhenOverButNeverALaterText) {
  const QString lockWait = "ATTENZIONE .......    File bloccato  .. attendere..";
  auto* checked = addEdit(window->SURFACE(), "nome", "", "Nome");
  // Leaves the empty edit's error on the status bar. It clears the text first because earlier
  // cases leave "Rossi" in the edit.
  const auto refuse = [&] {
    checked->clear();
    window->CONTROLVALIDATION(checked);
    ASSERT_EQ(services.lastStatus(), "Error: Nome obbligatorio");
  };
  // tell puts a passing text on the status bar and over ends its reason.
  struct Case {
    const char* what;
    std::function<void()> tell;
    std::function<void()> over;
  };
  // The loading text is removed from the event loop, so its case must process events; the three
  // error cases remove theirs within the call itself.
  const Case cases[] = {
      {"loading", [&] { window->setCAPTION("Soggetti"); }, [] { QCoreApplication::processEvents(); }},
      {"control valid", refuse,
       [&] {
         checked->setText("Rossi");
         window->CONTROLVALIDATION(checked);
       }},
      {"record valid", refuse,
       [&] {
         checked->setText("Rossi");
         window->ISRECORDVALID();
       }},
      {"record abandoned", refuse, [&] { window->CLEANDIRTYCONTROLS(); }},
  };
  // Each of the four cases runs twice. Alone, its text must be gone afterwards; with the lock text
  // written in between, that text must survive.
  for (const bool laterText : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (laterText ? ", a later text" : ""));
      c.tell();
      if (laterText) services.STATUSMESSAGE(lockWait, 3);
      c.over();
      EXPECT_EQ(services.lastStatus(), laterText ? lockWait : QString());
    }
  }

  // An error whose control is gone is not taken for another control's.
  auto* gone = addEdit(window->SURFACE(), "citta", "", "Citta");
  window->CONTROLVALIDATION(gone);
  delete gone;
  // The new edit may even be allocated at the address of the deleted one, so a bare pointer
  // comparison could mistake Citta's error for this control's and remove it when Cap proves valid.
  auto* other = addEdit(window->SURFACE(), "cap", "00100", "Cap");
  window->CONTROLVALIDATION(other);
  EXPECT_EQ(services.lastStatus(), "Error: Citta obbligatorio");
  // The window's going takes its error with it.
  delete window.data();
  window = nullptr;
  EXPECT_EQ(services.lastStatus(), QString());
}

TEST_F(DataWindowTest, CaptionTextsComeFromTheLanguageTexts) {
  struct Translated : fakes::Services {
    // Returns the id in brackets and ignores the default text, so the status shows which text was
    // asked for: 1111 goes before a caption, 1112 stands alone.
    QString languageText(int id, const QString&) const override { return QString("[%1]").arg(id); }
  };
  // Built while the fixture's services still exist; the captions set below report to this newer
  // object.
  Translated translated;
  window->setCAPTION("Users");
  EXPECT_EQ(translated.lastStatus(), "[1111]Users");
  window->setCAPTION("<all>");
  EXPECT_EQ(translated.lastStatus(), "[1112]");
}

TEST_F(DataWindowTest, ModalWindowRefusesToClose) {
  show();
  // Registered twice on purpose: entries are counted, so one release leaves the window modal and
  // close() still refused. Only after the second release may it close.
  services.MAKEMODAL(window, true);
  services.MAKEMODAL(window, true);
  EXPECT_FALSE(window->QUERYCLOSE());
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  services.MAKEMODAL(window, false);
  EXPECT_FALSE(window->close()) << "still listed once";
  services.MAKEMODAL(window, false);
  EXPECT_TRUE(window->QUERYCLOSE());
  QPointer<V4_EXTDATAWINDOW> alive = window;
  EXPECT_TRUE(window->close());
  // Closing only schedules the deletion. Delivering the deferred delete events here makes the
  // window go before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(DataWindowTest, ReadOnlySwitchAndBack) {
  auto* edit = addEdit(window->SURFACE(), "nome", "Rossi");
  auto* combo = new QComboBox(window->SURFACE());
  auto* check = new QCheckBox("Attivo", window->SURFACE());
  auto* radio = new QRadioButton("Cliente", window->SURFACE());
  show();

  // Each kind of control is locked its own way: the edit becomes read-only with blue text, the
  // combo box is disabled, and the check box and radio button stay enabled but ignore clicks.
  window->SETREADONLY(true);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_TRUE(check->isEnabled());
  QTest::mouseClick(check, Qt::LeftButton);
  QTest::mouseClick(radio, Qt::LeftButton);
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(radio->isChecked());

  window->SETREADONLY(false);
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_TRUE(combo->isEnabled());
  // The same clicks that did nothing before must now take effect, which shows that the click
  // blocking was lifted.
  QTest::mouseClick(check, Qt::LeftButton);
  QTest::mouseClick(radio, Qt::LeftButton);
  EXPECT_TRUE(check->isChecked());
  EXPECT_TRUE(radio->isChecked());
}

TEST_F(DataWindowTest, FocusNextAndPreviousFollowTheTabOrder) {
  auto* a = addEdit(window->SURFACE(), "a", "");
  auto* b = addEdit(window->SURFACE(), "b", "");
  auto* c = addEdit(window->SURFACE(), "c", "");
  // A disabled control is skipped in both directions: forward from a lands on c, back from c lands
  // on a.
  b->setEnabled(false);
  show();
  a->setFocus();
  window->FOCUSNEXT(a);
  EXPECT_TRUE(c->hasFocus());
  window->FOCUSPREVIOUS(c);
  EXPECT_TRUE(a->hasFocus());
}

// Counts the enter and exit calls that the window's mouse tracking makes on a control implementing
// MouseHooks.
class HookedEdit : public QLineEdit, public ui::MouseHooks {
 public:
  using QLineEdit::QLineEdit;
  void MOUSEENTER() override { ++entered; }
  void MOUSEEXIT() override { ++exited; }
  int entered = 0;
  int exited = 0;
};

TEST_F(DataWindowTest, MouseTrackingCallsEnterAndExitOnce) {
  auto* a = new HookedEdit(window->SURFACE());
  auto* b = new HookedEdit(window->SURFACE());
  show();
  auto enter = [](QWidget* w) {
    // A synthetic event, delivered at once by sendEvent, keeps the test independent of the real
    // pointer. Entering a, b, b gives a one enter and one exit, and b one enter: the repeated
    // enter is not counted again.
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w, &event);
  };
  enter(a);
  enter(b);
  enter(b);
  EXPECT_EQ(a->entered, 1);
  EXPECT_EQ(a->exited, 1);
  EXPECT_EQ(b->entered, 1);
  EXPECT_EQ(b->exited, 0);
  EXPECT_EQ(window->mouseControl(), b);
}

TEST_F(DataWindowTest, BoundControlsShowAndWriteTheServerFields) {
  // Names match fields without regard to case: "nome" finds NOME and "Attivo" finds ATTIVO.
  // "altro" has no field, so it keeps its "x".
  fakes::Server server({{"NOME", "Rossi"}, {"ATTIVO", true}});
  auto* edit = addEdit(window->SURFACE(), "nome", "");
  auto* check = new QCheckBox("Attivo", window->SURFACE());
  check->setObjectName("Attivo");
  auto* other = addEdit(window->SURFACE(), "altro", "x");
  show();
  window->USE(&server);
  EXPECT_EQ(edit->text(), "Rossi");
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(other->text(), "x");

  edit->setFocus();
  // Selecting the text makes the typed keys replace "Rossi" instead of adding to it.
  edit->selectAll();
  QTest::keyClicks(edit, "Bianchi");
  EXPECT_EQ(server.buffer["NOME"], "Rossi") << "written when the edit is left";
  other->setFocus();
  EXPECT_EQ(server.buffer["NOME"], "Bianchi");
  // A check box writes on the click itself, without waiting for the focus to leave as an edit
  // does. It showed true, so the click stores false.
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_EQ(server.buffer["ATTIVO"], false);

  // The close notice must clear the binding on both sides: the window drops its server and leaves
  // the server's client list.
  server.notify(ui::NOTIFYCLOSE, {});
  EXPECT_EQ(window->SERVER(), nullptr);
  EXPECT_TRUE(server.clients.isEmpty());
}

TEST_F(DataWindowTest, EngineNavigatorServesTheControls) {
  using xbase::FieldType;
  xbase::ArrayServer table(
      {{"NOME", FieldType::Character, 20, 0},
       {"ATTIVO", FieldType::Logical, 1, 0},
       {"DATADOC", FieldType::Date, 8, 0}},
      {{xbase::Value("Rossi"), xbase::Value(true), xbase::Value(xbase::Date::fromYmd(2024, 3, 1))},
       {xbase::Value("Bianchi"), xbase::Value(false), xbase::Value(xbase::Date())}});
  auto* edit = addEdit(window->SURFACE(), "nome", "");
  auto* check = new QCheckBox("Attivo", window->SURFACE());
  check->setObjectName("attivo");
  auto* date = new QDateEdit(window->SURFACE());
  date->setObjectName("datadoc");
  auto* other = addEdit(window->SURFACE(), "altro", "");
  show();
  {
    ui::NavigatorWindowServer server(table);
    window->USE(&server);
    EXPECT_EQ(edit->text(), "Rossi") << "trailing blanks of the field are not shown";
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(date->date(), QDate(2024, 3, 1));

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "Verdi");
    // Leaving the edit triggers the write; this control has no field and only serves to take the
    // focus.
    other->setFocus();
    // The field is 20 characters wide, so the 5 of "Verdi" are stored with 15 blanks after them.
    EXPECT_EQ(table.fieldGet(u"NOME").value(), xbase::Value("Verdi" + QString(15, ' ')));

    ASSERT_TRUE(table.skip().ok());
    // The move was made on the table itself, so the window is told of it through this explicit
    // notice.
    server.notify(ui::NOTIFYRECORDCHANGE);
    EXPECT_EQ(edit->text(), "Bianchi");
    EXPECT_FALSE(check->isChecked());
  }
  EXPECT_EQ(window->SERVER(), nullptr) << "a server that goes away closes its windows' binding";
}

// Over the engine's data server the window needs no notify() calls: the
// server's own notifications move the controls (another writer's field
// change -1, moves), a field written by the window is told once, and
// REFRESH drops the writes the server holds.
TEST_F(DataWindowTest, DataServerAdapterForwardsTheServersNotifications) {
  // A second client beside the window that keeps each notice in order, so the test can count them.
  struct Recorder : ui::DataServerClient {
    QList<std::pair<int, QString>> events;
    void NOTIFY(int kind, const QString& description) override { events.append({kind, description}); }
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("SOGG.dbf");
  ASSERT_TRUE(xbase::Table::create(path, {{"NOME", xbase::FieldType::Character, 20, 0}}).ok());
  xbase::DataServer table;
  ASSERT_TRUE(table.open(path).ok());  // shared: field writes are held (optimistic)
  for (const char* name : {"Rossi", "Bianchi"}) {
    ASSERT_TRUE(table.append().ok());
    ASSERT_TRUE(table.fieldPut(u"NOME", xbase::Value(name)).ok());
    ASSERT_TRUE(table.commit().ok());
  }
  // Appending leaves the table on the last record, Bianchi; the test starts from Rossi.
  ASSERT_TRUE(table.goTop().ok());
  auto* edit = addEdit(window->SURFACE(), "nome", "");
  show();
  {
    ui::DataServerWindowServer server(table);
    Recorder recorder;
    server.registerClient(&recorder);
    window->USE(&server);
    EXPECT_EQ(edit->text(), "Rossi");

    // Written to the table directly, past the adapter, as a change the window did not make itself.
    ASSERT_TRUE(table.fieldPut(u"NOME", xbase::Value("Verdi")).ok());
    EXPECT_EQ(edit->text(), "Verdi") << "field change -1 refreshes the control";
    ASSERT_TRUE(server.REFRESH());
    EXPECT_EQ(edit->text(), "Rossi") << "the held write is dropped";
    EXPECT_EQ(table.fieldGet(u"NOME").value().toString().trimmed(), "Rossi");

    recorder.events.clear();
    // Exactly one notice is expected, carrying the field's own name NOME although the call says
    // "nome".
    ASSERT_TRUE(server.FIELDPUT("nome", "Neri"));
    EXPECT_EQ(recorder.events, (QList<std::pair<int, QString>>{{ui::NOTIFYFIELDCHANGE, "NOME"}}));
    // Commits "Neri" before the record is left; it is read back after the return to the top.
    ASSERT_TRUE(server.COMMIT());

    ASSERT_TRUE(table.skip().ok());
    EXPECT_EQ(edit->text(), "Bianchi") << "a move of the server shows the record";
    EXPECT_EQ(recorder.events.last().first, ui::NOTIFYRECORDCHANGE);
    ASSERT_TRUE(table.goTop().ok());
    EXPECT_EQ(edit->text(), "Neri");
    // The recorder is declared after the server and so destroyed first. It must leave the client
    // list before that, or the server would keep a pointer to a dead object.
    server.unregisterClient(&recorder);
  }
  EXPECT_EQ(window->SERVER(), nullptr);
}

TEST_F(DataWindowTest, FilterTableIsMadeAndClosedWithTheWindow) {
  window->FILTERSERVERMAKE({{xbase::Value("TIPO"), xbase::Value("C"), xbase::Value(true)}});
  ASSERT_NE(window->DBFILTERSERVER, nullptr);
  EXPECT_EQ(window->DBFILTERSERVER->fieldCount(), 9);
  // "TIPO" comes back padded with 6 blanks to the field's 10 characters. The row supplied three
  // values for a table of nine fields.
  EXPECT_EQ(window->DBFILTERSERVER->fieldGet(u"NAME").value(), xbase::Value("TIPO      "));
  EXPECT_EQ(window->DBFILTERSERVER->fieldDef(4).length, 300);
  window->CLOSE();
  EXPECT_EQ(window->DBFILTERSERVER, nullptr);
}

TEST(V4WarningBox, DefaultCaptionAndLineBreaks) {
  // V4WARNINGBOX is a free function; the box it shows is recorded by this object, which therefore
  // has to exist first.
  fakes::Services services;
  ui::V4WARNINGBOX("uno\r\ndue");
  ASSERT_EQ(services.boxes.size(), 1);
  EXPECT_EQ(services.boxes[0].first, "Attention");
  EXPECT_EQ(services.boxes[0].second, "uno\ndue");
}

// Each call adds or removes one entry. Starting from a, a, one removal leaves a still modal;
// removing the absent b sets the unknown flag and still returns true; removing the last a returns
// false. The results follow whether the list still holds an entry.
TEST(ModalWindowList, AppendsAndRemovesOneOccurrence) {
  ui::ModalWindowList list;
  QWidget a, b;
  bool unknown = false;
  EXPECT_TRUE(list.MAKEMODAL(&a, true));
  EXPECT_TRUE(list.MAKEMODAL(&a, true));
  EXPECT_TRUE(list.MAKEMODAL(&a, false, &unknown));
  EXPECT_FALSE(unknown);
  EXPECT_TRUE(list.AMIMODAL(&a));
  EXPECT_FALSE(list.AMIMODAL(&b));
  EXPECT_TRUE(list.MAKEMODAL(&b, false, &unknown));
  EXPECT_TRUE(unknown);
  EXPECT_FALSE(list.MAKEMODAL(&a, false));
}

}  // namespace

namespace {

TEST_F(DataWindowTest, CloseEnablesTheCallerAgainAndForgetsIt) {
  QWidget caller;
  caller.setEnabled(false);
  // Stands for the window that opened this one and was disabled meanwhile. Closing must enable it
  // again and clear the reference.
  window->OSUPER = &caller;
  show();
  window->close();
  EXPECT_TRUE(caller.isEnabled());
  EXPECT_TRUE(window->OSUPER.isNull());

  // A caller that went first is not touched; a window deleted without a close still releases its caller.
  auto* gone = new QWidget;
  auto* second = new V4_EXTDATAWINDOW(nullptr, QSize(100, 100));
  second->OSUPER = gone;
  delete gone;
  EXPECT_TRUE(second->OSUPER.isNull());
  QWidget other;
  other.setEnabled(false);
  // The same window now gets a live caller and is deleted without being shown or closed, so the
  // release has to happen on destruction as well.
  second->OSUPER = &other;
  delete second;
  EXPECT_TRUE(other.isEnabled());
}

TEST_F(DataWindowTest, FocusNextControlTakesTheFirstEnabledTabStop) {
  auto* label = new QLabel("Codice:", window->SURFACE());
  auto* a = addEdit(window->SURFACE(), "a", "");
  auto* b = addEdit(window->SURFACE(), "b", "");
  (void)label;
  show();
  b->setFocus();
  // The search starts from the window's first tab stop, not from the focused control: with b
  // focused, it goes to a. The label takes no focus and is passed over.
  FOCUSNEXTCONTROL(window);
  EXPECT_TRUE(a->hasFocus());
  a->setEnabled(false);
  FOCUSNEXTCONTROL(window);
  EXPECT_TRUE(b->hasFocus());
  // A null window must be accepted and do nothing.
  FOCUSNEXTCONTROL(nullptr);
}

// Drawn for a narrower font: when the window is first shown, a label too
// narrow for its text grows, and a label that then reaches past the canvas
// takes the window (and its minimum size) with it.
TEST_F(DataWindowTest, TextsTooWideForTheirControlsGrowThemAndTheWindowWhenShown) {
  auto* inside = new QLabel(QStringLiteral("Numero documento:"), window->SURFACE());
  inside->setGeometry(5, 5, 20, 20);
  auto* edge = new QLabel(QStringLiteral("Contenuto documento per ricerca:"), window->SURFACE());
  // Starts at 380 and is 20 wide, so it ends at 400, the width the window was created with. Any
  // growth therefore pushes it past the edge, while the label at x 5 has room to its right.
  edge->setGeometry(380, 40, 20, 20);
  // Taken before show(), because the growth happens at the first showing.
  const QSize before = window->size();
  show();
  const QFontMetrics metrics(inside->font());
  EXPECT_GE(inside->width(), metrics.horizontalAdvance(inside->text()));
  EXPECT_EQ(inside->x(), 5);
  EXPECT_GE(edge->width(), metrics.horizontalAdvance(edge->text()));
  // QRect::right() is the last column inside the rectangle, hence the 1 added to get the width
  // needed.
  EXPECT_GE(window->SURFACE()->width(), edge->geometry().right() + 1);
  EXPECT_GT(window->width(), before.width());
  EXPECT_EQ(window->minimumWidth(), window->width());
}

}  // namespace

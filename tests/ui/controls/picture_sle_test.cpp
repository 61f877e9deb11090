/*
 * Drives picture edits and related controls with real key presses, clicks, focus moves and
 * clipboard text, then checks the text shown, the value stored and what the owning window or
 * server receives. Small doubles stand in for the main window's services, the record server and
 * the form that owns the edits. The runtime settings are shared state, so the fixture saves them,
 * sets British four-digit-year dates for each test and puts them back. Tests that depend on focus
 * show the window first and let queued events run before placing the caret, because focusing an
 * edit selects text in two steps.
 */
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/controls/small_edits.h"

#include "data/field_checks.h"
#include "ui/controls/field_spec_adapter.h"
#include "ui/framework/data_window.h"
#include "ui/framework/edit_owner.h"
#include "ui/framework/main_window_services.h"

#include "platform/xbase/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QMainWindow>
#include <QMdiArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Installs itself as the main window services for as long as it lives. The destructor sets none
// rather than the previous object, so two of these must not overlap.
class RecordingServices : public ui::MainWindowServices {
 public:
  RecordingServices() { ui::setMainWindowServices(this); }
  ~RecordingServices() override { ui::setMainWindowServices(nullptr); }
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int) override {
    status.append(text);
    // Counts each message, even an empty one or a repeat of the last, in step with the list of
    // texts.
    ++statusShown;
  }
  quint64 statusMessageCount() const override { return statusShown; }
  quint64 statusShown = 0;
  bool MAKEMODAL(QWidget*, bool) override { return true; }
  bool AMIMODAL(const QWidget*) const override { return false; }
  int warningBox(const QString&, const QString&) override { return 1; }
  QStringList status;
};

// Holds one record in memory. Names are upper-cased on each access, so keys put straight into the
// hash must be upper case: a control named "datadoc" finds "DATADOC".
class RecordServer : public ui::DataWindowServer {
 public:
  bool hasField(const QString& name) const override { return fields.contains(name.toUpper()); }
  QVariant FIELDGET(const QString& name) const override { return fields.value(name.toUpper()); }
  bool FIELDPUT(const QString& name, const QVariant& value) override {
    // A name not yet in the record is added, so a write succeeds even where hasField would have
    // said no.
    fields[name.toUpper()] = value;
    return true;
  }
  bool COMMIT() override { return true; }
  bool REFRESH() override { return true; }
  // Clients are not remembered, so a change made directly in the hash is announced to nobody.
  void registerClient(ui::DataServerClient*) override {}
  void unregisterClient(ui::DataServerClient*) override {}
  QHash<QString, QVariant> fields;
};

// A form that offers the Escape and Down hooks but not Up.
class HookForm : public QWidget, public ui::EditOwner {
 public:
  bool offersESCAPE() const override { return true; }
  bool offersFOCUSNEXT() const override { return true; }
  void ESCAPE() override { ++escapes; }
  void FOCUSNEXT(QWidget* control) override { nextFrom.append(control); }
  int escapes = 0;
  // Keeps the sender of each call in order, so a test can tell which edit asked for the move.
  QList<QWidget*> nextFrom;
};

// Logs what a calculator display sends to its owner, each character with its marker, in the order
// of arrival.
class CalculatorWindow : public QWidget, public ui::CalculatorDisplayOwner {
 public:
  void displayCharacter(QChar character, int marker) override { received.append({character, marker}); }
  void displayCancel() override { ++cancels; }
  QList<QPair<QChar, int>> received;
  int cancels = 0;
};

class PictureSleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With these two settings the digits 01022020 fill a date as 01/02/2020. A test that wants
    // two-digit years has to switch century off itself.
    xbase::settings().century = true;
    xbase::settings().dateFormat = xbase::DateFormat::British;
    form.resize(300, 200);
  }
  ~PictureSleTest() override { xbase::settings() = saved; }

  // The form is the parent and deletes the edit. The type counts only when a picture is given;
  // without one the edit stays plain.
  PICTURESLE* addEdit(const QString& picture = QString(), QChar type = QLatin1Char('C')) {
    auto* edit = new PICTURESLE(&form);
    // The new edit is already among the children, so the first sits at y = 30, the second at 60,
    // and they do not lie on top of each other.
    edit->move(0, 30 * static_cast<int>(form.children().size()));
    if (!picture.isEmpty()) {
      edit->setTYPE(type);
      edit->setPICTURE(picture);
    }
    return edit;
  }
  void showForm() {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  // Copied while the fixture is being constructed, which is before SetUp changes the settings.
  xbase::RuntimeSettings saved = xbase::settings();
  HookForm form;
};

TEST_F(PictureSleTest, PasteGoesThroughTheTypingRules) {
  auto* edit = addEdit(QStringLiteral("999"));
  QSignalSpy refusals(edit, &PICTURESLE::refused);
  showForm();
  edit->setFocus();
  edit->setCursorPosition(0);
  QGuiApplication::clipboard()->setText(QStringLiteral("12a"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  // The 1 and the 2 fill two of the three places and the "a" is refused once, so the last place
  // stays blank.
  EXPECT_EQ(edit->text(), QStringLiteral("12 "));
  EXPECT_EQ(refusals.count(), 1);
  EXPECT_TRUE(edit->isModified());

  // Without text on the clipboard nothing changes.
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(edit->PASTE());
  EXPECT_EQ(edit->text(), QStringLiteral("12 "));

  // One undo takes back the whole paste, not just its last character.
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("   "));
}

TEST_F(PictureSleTest, TabEnterAndEscapeAreNeverTyped) {
  auto* edit = addEdit(QStringLiteral("XXXX"));
  auto* next = addEdit(QStringLiteral("XXXX"));
  showForm();
  edit->setFocus();
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  // The "a" lands in the first place, which shows that Return and Escape neither typed anything
  // nor moved the caret.
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(edit->text(), QStringLiteral("a   "));
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->text(), QStringLiteral("a   "));
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(form.escapes, 1);
}

TEST_F(PictureSleTest, OwnerHooksAreCalledOnlyWhenOffered) {
  auto* edit = addEdit(QStringLiteral("XXXX"));
  auto* plain = addEdit();
  showForm();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Up);  // not offered: the edit's own
  QTest::keyClick(plain, Qt::Key_Down);
  // Both edits report, with and without a picture, and each passes itself as the control being
  // left.
  EXPECT_EQ(form.nextFrom, (QList<QWidget*>{edit, plain}));

  // A data window offers the focus moves it has.
  RecordingServices services;
  V4_EXTDATAWINDOW window(nullptr, QSize(200, 100));
  // The search starts at an edit on the window's surface and has to end at the window. The cast
  // compares EditOwner pointers, as that base may lie at another address than the window object.
  EXPECT_EQ(ui::findEditOwner(new PICTURESLE(window.SURFACE())), static_cast<ui::EditOwner*>(&window));
  EXPECT_TRUE(window.offersFOCUSNEXT());
  EXPECT_FALSE(window.offersESCAPE());
}

TEST_F(PictureSleTest, ReleasingTheLeftButtonInANumberSelectsAll) {
  auto* number = addEdit(QStringLiteral("#####"), 'N');
  number->setVALUE_(xbase::Value(42.0));
  auto* text = addEdit(QStringLiteral("XXXX"));
  text->setVALUE_(xbase::Value("ab"));
  showForm();
  QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(5, 5));
  // All five characters are selected, leading blanks included, whereas the same click in a
  // character field selects nothing.
  EXPECT_EQ(number->selectedText(), QStringLiteral("   42"));
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(text->hasSelectedText());
}

// Each row is filled, clicked near its right edge and typed into. With "ab" shown, the "c" follows
// at the third place; in "XX-XX" typing steps over the dash; in the number the click selects
// everything, so 7 replaces 42.
TEST_F(PictureSleTest, AClickRightOfTheTextLeavesTheCaretWhereTypingContinues) {
  struct Case {
    const char* picture;
    char type;
    std::optional<xbase::Value> shown;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"XXXXXX", 'C', std::nullopt, "AB1", "AB1   "},
      {"XXXXXX", 'C', xbase::Value("ab"), "c", "abc   "},
      {"@! XXXXXX", 'C', xbase::Value("ab"), "cd", "ABCD  "},
      {"XX-XX", 'C', std::nullopt, "abc", "ab-c "},
      {"@D", 'D', std::nullopt, "01022020", "01/02/2020"},
      {"#####", 'N', xbase::Value(42.0), "7", "    7"},
  };
  QList<PICTURESLE*> edits;
  for (const Case& c : cases) {
    edits << addEdit(QString::fromLatin1(c.picture), QLatin1Char(c.type));
    // The extra width puts the click point, 4 pixels from the right edge, beyond the end of the
    // text.
    edits.last()->resize(200, edits.last()->height());
    edits.last()->setVALUE_(c.shown);
  }
  showForm();
  for (qsizetype i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(cases[i].picture);
    PICTURESLE* edit = edits[i];
    edit->setFocus();
    // Lets the selection queued by the focus change happen before the click; otherwise it could
    // come afterwards and undo the caret position being tested.
    QCoreApplication::processEvents();
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
    QTest::keyClicks(edit, QString::fromLatin1(cases[i].typed));
    EXPECT_EQ(edit->text(), QString::fromLatin1(cases[i].expected));
  }

  // A click inside the text keeps its place; a full field refuses more.
  auto* text = edits[1];
  text->setVALUE_(xbase::Value("abcd"));
  // Searches for the first pixel that maps to caret position 1, so the click falls between "a" and
  // "b" whatever the font. Typing then overwrites "b" and "c" and leaves "d".
  int x = 0;
  while (x < text->width() && text->cursorPositionAt(QPoint(x, text->height() / 2)) < 1) ++x;
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
  QTest::keyClicks(text, QStringLiteral("XY"));
  EXPECT_EQ(text->text(), QStringLiteral("aXYd  "));
  // All six places are taken, so the caret ends behind the last one and the next key has nowhere
  // to go.
  text->setVALUE_(xbase::Value("abcdef"));
  QSignalSpy refusals(text, &PICTURESLE::refused);
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 4, text->height() / 2));
  QTest::keyClick(text, Qt::Key_G);
  EXPECT_EQ(text->text(), QStringLiteral("abcdef"));
  EXPECT_EQ(refusals.count(), 1);
}

TEST_F(PictureSleTest, FocusInEndsWithTheTextSelected) {
  auto* first = addEdit(QStringLiteral("XXXX"));
  auto* text = addEdit(QStringLiteral("XXXX"));
  text->setVALUE_(xbase::Value("AB"));
  auto* number = addEdit(QStringLiteral("#####.##"), 'N');
  number->setVALUE_(xbase::Value(12.5));
  showForm();
  first->setFocus();
  text->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  // Only the two letters are selected, although the picture pads the shown text to "AB  ".
  EXPECT_EQ(text->selectedText(), QStringLiteral("AB"));
  number->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(number->selectedText(), QStringLiteral("   12"));  // at once: the integer part
  QCoreApplication::processEvents();
  EXPECT_EQ(number->selectedText(), QStringLiteral("   12.50"));
  // Typing replaces the selection and enters from the right.
  QTest::keyClicks(number, QStringLiteral("7.5"));
  // The 7 goes to the units place, the point moves on to the decimals and the 5 fills the tenths;
  // the hundredths stay blank while the field is being edited.
  EXPECT_EQ(number->text(), QStringLiteral("    7.5 "));
}

TEST_F(PictureSleTest, ShownValues) {
  auto* text = addEdit(QStringLiteral("XXXX"));
  text->setVALUE_(xbase::Value("AB"));
  EXPECT_EQ(text->text(), QStringLiteral("AB  "));
  text->setVALUE_(std::nullopt);
  EXPECT_EQ(text->text(), QStringLiteral("    "));

  auto* date = addEdit();
  date->setFIELDSPEC(std::make_shared<data::FMYDATE>());
  // The picture comes from the field spec; none was set on the edit. An empty date still shows its
  // separators.
  EXPECT_EQ(date->PICTURE(), QStringLiteral("@D"));
  EXPECT_EQ(date->text(), date->EMPTYVALUE());
  EXPECT_EQ(date->text(), QStringLiteral("  /  /    "));

  auto* number = addEdit();
  number->setFIELDSPEC(std::make_shared<data::FieldSpec>(QStringLiteral("N"), data::HyperLabel{},
                                                         xbase::FieldType::Numeric, 8, 2));
  // With no value given, a numeric spec of width 8 and 2 decimals shows zero, and showing it does
  // not count as an edit.
  EXPECT_EQ(number->text(), QStringLiteral("    0.00"));
  EXPECT_FALSE(number->isModified());
}

TEST_F(PictureSleTest, UpdateTakesTheTextOnlyWhenModified) {
  auto* edit = addEdit();
  edit->setFIELDSPEC(std::make_shared<data::CHAR3>());
  edit->setVALUE_(xbase::Value("AB"));
  // QLineEdit clears the modified flag in setText, so the update that follows takes nothing and
  // "AB" stays stored.
  edit->setText(QStringLiteral("XY "));
  edit->UPDATE_();
  EXPECT_EQ(edit->storedValue(), xbase::Value("AB"));
  showForm();
  edit->setFocus();
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Z);
  // Asking for the value takes in the typed text first: "zY " is stored without its trailing blank
  // and the modified flag is cleared, while the mark that the value changed remains.
  EXPECT_EQ(ui::VALUE(edit).toString(), QStringLiteral("zY"));
  EXPECT_TRUE(ui::VALUECHANGED(edit));
  EXPECT_FALSE(edit->isModified());

  auto* number = addEdit();
  number->setFIELDSPEC(std::make_shared<data::FieldSpec>(QStringLiteral("N"), data::HyperLabel{},
                                                         xbase::FieldType::Numeric, 5, 0));
  number->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClicks(number, QStringLiteral("123"));
  EXPECT_EQ(ui::VALUE(number), QVariant(123.0));
  // Reading the value also redraws it through the picture, so 123 ends up right-aligned in five
  // places.
  EXPECT_EQ(number->text(), QStringLiteral("  123"));
}

TEST_F(PictureSleTest, TextValueShowsTheTextThroughThePicture) {
  auto* edit = addEdit();
  edit->setFIELDSPEC(std::make_shared<data::FieldSpec>(QStringLiteral("N"), data::HyperLabel{},
                                                       xbase::FieldType::Numeric, 8, 2));
  // The text is converted to a number and shown again from that number, which is why 12.5 gains a
  // second decimal. It counts as a change without a key being pressed.
  edit->setTEXTVALUE(QStringLiteral("12.5"));
  EXPECT_EQ(edit->text(), QStringLiteral("   12.50"));
  EXPECT_EQ(edit->storedValue(), xbase::Value(12.5));
  EXPECT_TRUE(ui::VALUECHANGED(edit));
}

TEST_F(PictureSleTest, ANullableFieldSpecTurnsAnEmptyNumberIntoNoValue) {
  for (const bool nullable : {false, true}) {
    SCOPED_TRACE(nullable);
    auto fieldSpec = std::make_shared<data::FieldSpec>(QStringLiteral("N"), data::HyperLabel{},
                                                       xbase::FieldType::Numeric, 8, 2);
    // Set before the spec is attached, so the edit sees the final choice from the start.
    fieldSpec->setNULLABLE(nullable);
    auto* edit = addEdit();
    edit->setFIELDSPEC(fieldSpec);
    // A text put in: shown as no value, or as zero.
    edit->setTEXTVALUE(QString());
    EXPECT_EQ(edit->text(), nullable ? edit->EMPTYVALUE() : QStringLiteral("    0.00"));
    // Typed away: the value taken from the text is none, or zero.
    edit->setVALUE_(xbase::Value(5.0));
    edit->setText(edit->EMPTYVALUE());
    // setText has just cleared this flag; setting it by hand imitates typing, without which
    // UPDATE_ would ignore the emptied text and keep 5.
    edit->setModified(true);
    edit->UPDATE_();
    EXPECT_EQ(edit->text(), nullable ? edit->EMPTYVALUE() : QStringLiteral("    0.00"));
  }
}

TEST_F(PictureSleTest, PlainEditStylesAndInsertToggle) {
  auto* plain = addEdit();
  plain->setUPPERCASE(true);
  plain->setTEXTLIMIT(3);
  auto* upper = addEdit(QStringLiteral("XXX"));
  upper->setUPPERCASE(true);
  auto* text = addEdit(QStringLiteral("XXXXXX"));
  text->setVALUE_(xbase::Value("abcdef"));
  showForm();
  plain->setFocus();
  QTest::keyClicks(plain, QStringLiteral("abcd"));
  // The limit of 3 drops the "d", and the rest is turned to upper case without any picture.
  EXPECT_EQ(plain->text(), QStringLiteral("ABC"));
  EXPECT_EQ(ui::VALUE(plain), QVariant(QStringLiteral("ABC")));
  upper->setFocus();
  QCoreApplication::processEvents();
  QTest::keyClicks(upper, QStringLiteral("ab"));
  EXPECT_EQ(upper->text(), QStringLiteral("AB "));

  text->setFocus();
  QCoreApplication::processEvents();
  text->setCursorPosition(0);
  // The toggle is static and shared by all edits, so the test checks that it starts off and
  // presses Insert a second time to leave it off for later tests.
  ASSERT_FALSE(PICTURESLE::insertToggle());
  QTest::keyClick(text, Qt::Key_Insert);
  EXPECT_TRUE(PICTURESLE::insertToggle());
  QTest::keyClick(text, Qt::Key_Z);
  QTest::keyClick(text, Qt::Key_Insert);
  EXPECT_FALSE(PICTURESLE::insertToggle());
  // With insertion on, "z" pushes the other letters right and the "f" falls out of the six places.
  EXPECT_EQ(text->text(), QStringLiteral("zabcde"));
}

TEST_F(PictureSleTest, DateFieldRoundTripsThroughTheServerAndChecksColourIt) {
  RecordingServices services;
  // Declared after the services, so the windows are destroyed while the services are still
  // installed.
  QMainWindow main;
  auto* area = new QMdiArea;
  main.setCentralWidget(area);
  auto* window = new V4_EXTDATAWINDOW(nullptr, QSize(300, 200));
  auto* date = new PICTURESLE(window->SURFACE());
  // The object name links the edit to its field, matched without regard to case by the server.
  date->setObjectName(QStringLiteral("datadoc"));
  date->setFIELDSPEC(std::make_shared<data::FMYDATE>());
  auto* code = new PICTURESLE(window->SURFACE());
  code->setObjectName(QStringLiteral("codice"));
  code->move(0, 40);
  auto codeSpec = std::make_shared<data::CHAR3>();
  codeSpec->APPENDVALIDATION(&data::NOTEMPTY);
  code->setFIELDSPEC(codeSpec);
  EXPECT_TRUE(ui::takesPartInValidation(code));
  EXPECT_TRUE(ui::takesPartInValidation(date));  // a checking field fieldSpec without checks

  RecordServer server;
  server.fields = {{QStringLiteral("DATADOC"), QDate(2008, 5, 12)}, {QStringLiteral("CODICE"), QString()}};
  area->addSubWindow(window);
  main.show();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  window->hookControls();
  window->USE(&server);
  EXPECT_EQ(date->text(), QStringLiteral("12/05/2008"));

  date->setFocus();
  QCoreApplication::processEvents();
  date->setCursorPosition(0);
  // Only digits are typed; the caret steps over the slashes already in the field.
  QTest::keyClicks(date, QStringLiteral("01012009"));
  EXPECT_EQ(date->text(), QStringLiteral("01/01/2009"));
  code->setFocus();
  QCoreApplication::processEvents();
  // Moving the focus to the other edit is enough to store the date; nothing asks for a commit
  // here.
  EXPECT_EQ(server.fields.value(QStringLiteral("DATADOC")), QVariant(QDate(2009, 1, 1)));

  EXPECT_FALSE(window->ISRECORDVALID());
  EXPECT_EQ(ui::BACKGROUND(code).color(), QColor(255, 150, 150));
  ASSERT_FALSE(services.status.isEmpty());
  EXPECT_EQ(services.status.last(), QStringLiteral("Error: Data error  Inserire valore"));
  // The code edit still has the focus from above. Filling it satisfies the not-empty check and the
  // record becomes valid.
  QTest::keyClicks(code, QStringLiteral("abc"));
  EXPECT_TRUE(window->ISRECORDVALID());
  // The server was declared after the main window and so is destroyed first; the window has to let
  // go of it before that.
  window->USE(nullptr);
}

// An impossible date is told as the field is left, kept for correcting,
// and refused to the window that would store it, in every date edit: the
// picture edit of a date field, the edit with the calendar button and the
// clipboard-key edit's date mode. Corrected, the mark goes.
TEST_F(PictureSleTest, AnImpossibleDateIsToldKeptForCorrectingAndRefused) {
  xbase::settings().century = false;
  RecordingServices services;
  auto* next = new QLineEdit(&form);
  next->move(150, 0);
  // Factories instead of finished edits: each edit is made and deleted within its own turn of the
  // loop, so the form holds one date edit at a time when it is searched for impossible dates.
  const std::vector<std::pair<const char*, std::function<PICTURESLE*()>>> edits{
      {"picture edit",
       [&] {
         auto* edit = new PICTURESLE(&form);
         edit->setFIELDSPEC(std::make_shared<data::FMYDATE>());
         return edit;
       }},
      {"calendar edit", [&] { return new SLE_CAL(&form, QRect(0, 0, 120, 22)); }},
      {"clipboard-key edit",
       [&] {
         auto* edit = new RIGHTSLE1(&form);
         edit->setFIELDSPEC(std::make_shared<data::FMYDATE>());
         return edit;
       }},
  };
  showForm();
  for (const auto& [what, make] : edits) {
    SCOPED_TRACE(what);
    PICTURESLE* edit = make();
    // A child added to a form that is already visible stays hidden until it is shown itself.
    edit->show();
    const auto type = [edit](const QString& digits) {
      edit->setFocus();
      QCoreApplication::processEvents();
      // Placing the caret also drops the selection made on focus, so the digits overwrite the old
      // date place by place.
      edit->setCursorPosition(0);
      QTest::keyClicks(edit, digits);
    };
    // Each digit is acceptable where it stands, so typing lets 31 February through; the complaint
    // comes only when the field is left.
    type(QStringLiteral("310226"));
    ASSERT_EQ(edit->text(), QStringLiteral("31/02/26"));
    next->setFocus();
    QCoreApplication::processEvents();
    // A further update must neither blank the text nor replace it, or the user would have nothing
    // to correct.
    edit->UPDATE_();
    EXPECT_EQ(edit->text(), QStringLiteral("31/02/26"));
    EXPECT_EQ(ui::BACKGROUND(edit).color(), QColor(255, 150, 150));
    EXPECT_EQ(services.status.last(), QStringLiteral("Error: Data non valida: 31/02/26"));

    // True means the date was refused. The call also brings the focus back to the edit and selects
    // its text.
    EXPECT_TRUE(ui::refuseImpossibleDate(&form));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), QStringLiteral("31/02/26"));
    type(QStringLiteral("280226"));
    EXPECT_EQ(edit->text(), QStringLiteral("28/02/26"));
    EXPECT_FALSE(ui::refuseImpossibleDate(&form));
    EXPECT_NE(ui::BACKGROUND(edit).color(), QColor(255, 150, 150));
    // Correcting the date clears the status line by sending an empty message.
    EXPECT_EQ(services.status.last(), QString());
    delete edit;
  }
}

TEST(CalcSingleLineEditTest, OwnerGetsTheKeysBeforeTheDisplay) {
  CalculatorWindow calculator;
  auto* display = new CALCSINGLELINEEDIT(&calculator);
  calculator.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&calculator));
  display->setFocus();
  QTest::keyClicks(display, QStringLiteral("12+a .c"));
  QTest::keyClick(display, Qt::Key_Backspace);
  QTest::keyClick(display, Qt::Key_Return);
  // Digits, the point and Backspace arrive with marker 0, while the operator, "c" and Return carry
  // 1. The "a" and the blank are not passed on at all.
  const QList<QPair<QChar, int>> expected = {{'1', 0}, {'2', 0},      {'+', 1},      {'.', 0},
                                             {'c', 1}, {QChar(8), 0}, {QChar(13), 1}};
  EXPECT_EQ(calculator.received, expected);
  EXPECT_EQ(display->text(), QStringLiteral("12"));

  QTest::keyClick(display, Qt::Key_Escape);
  EXPECT_EQ(calculator.cancels, 1);

  QGuiApplication::clipboard()->setText(QStringLiteral("x+y"));
  QTest::keyClick(display, Qt::Key_V, Qt::ControlModifier);
  // Pasted text goes in as it is, with letters and operators that typing would have kept out of
  // the display.
  EXPECT_EQ(display->text(), QStringLiteral("12x+y"));
}

TEST(Char80Test, EightyCharactersWithoutPictureOrChecks) {
  CHAR80 fieldSpec;
  EXPECT_EQ(fieldSpec.name(), QStringLiteral("CHAR80"));
  EXPECT_EQ(fieldSpec.typeLetter(), QLatin1Char('C'));
  EXPECT_EQ(fieldSpec.length(), 80);
  EXPECT_EQ(fieldSpec.decimals(), 0);
  PICTURESLE edit;
  edit.setFIELDSPEC(std::make_shared<CHAR80>());
  // The spec has no picture of its own, so the edit builds one from the length, an X for each of
  // the 80 characters.
  EXPECT_EQ(edit.PICTURE(), QString(80, QLatin1Char('X')));
  EXPECT_FALSE(ui::takesPartInValidation(&edit));
  EXPECT_EQ(ui::attachedFieldSpec(&edit)->className(), QStringLiteral("CHAR80"));
}

}  // namespace

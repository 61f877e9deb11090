/*
 * Tests edits that help the user fill them: by typing rules, by a calendar, a calculator or a file
 * dialog, or by a button at their side, and the month calendar on its own. A typical test puts an
 * edit on a form, shows it, sends keys and clicks, then compares the text or value. Dialogs that
 * block their caller are driven from a timer by withModal. Date format and decimals are shared
 * runtime settings, so tests that change them use the fixture that saves and restores them. The
 * generated include at the end is needed by the class with Q_OBJECT.
 */
#include "ui/controls/pe_calendar.h"
#include "ui/controls/popup_calc.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/dynamic_layout.h"

#include "data/fieldspec.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The type and sizes decide how an edit behaves and how wide its text is. Numeric with 10 and 2
// gives a text of 10 characters: seven places, the point and two decimals.
std::shared_ptr<data::FieldSpec> fieldSpec(xbase::FieldType type, int length, int decimals) {
  return std::make_shared<data::FieldSpec>(QStringLiteral("TESTFS"),
                                           data::HyperLabel{QStringLiteral("TESTFS"), {}, {}, {}, 0}, type,
                                           length, decimals);
}

xbase::Date ymd(int y, int m, int d) {
  return xbase::Date::fromYmd(y, m, d);
}

// Runs `handle` on the first modal dialog that opens while `open` runs; the
// handler must close it. Answers whether a dialog appeared.
bool withModal(const std::function<void()>& open, const std::function<void(QWidget*)>& handle) {
  bool seen = false;
  // `open` does not return while its dialog is up, so the handler has to run from inside the
  // dialog's own event loop. A timer is what gets it there.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || seen) return;
    seen = true;
    // Stopped before the handler runs, because a handler may itself wait and process events;
    // `seen` guards against a second call as well.
    poll.stop();
    handle(modal);
  });
  poll.start();
  // Comes back once the handler has closed the dialog, or at once when nothing opened. In the
  // second case `seen` stays false.
  open();
  poll.stop();
  return seen;
}

// Keeps the runtime's date conventions and decimals a test changes.
class PickersTest : public ::testing::Test {
 protected:
  // A copy of the whole settings, taken before the test body runs, so a test may change whichever
  // of them it needs.
  void SetUp() override { saved_ = xbase::settings(); }
  void TearDown() override { xbase::settings() = saved_; }

 private:
  xbase::RuntimeSettings saved_;
};

// --- RIGHTSLE1

TEST_F(PickersTest, ClipboardKeysRunOnceAndReadOnlyGetsThePlainHandling) {
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  form.show();
  QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("abc"));
  // A single undo must empty the edit again. Had the paste run twice, text would be left.
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QString());

  edit->setText(QStringLiteral("kept"));
  edit->setReadOnly(true);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("kept"));

  edit->DISABLE();
  EXPECT_TRUE(edit->isReadOnly());
  // ENABLE takes read-only away even though setReadOnly had set it before DISABLE.
  edit->ENABLE();
  EXPECT_FALSE(edit->isReadOnly());
  EXPECT_TRUE(edit->isEnabled());
}

TEST_F(PickersTest, TabbingIntoAnEmptyEditPutsTheCaretAtTheFirstEditPosition) {
  QWidget form;
  auto* first = new QLineEdit(&form);
  auto* edit = new RIGHTSLE1(&form);
  edit->setTYPE(QLatin1Char('C'));
  // Position 0 is the fixed bracket, so the first place that can be typed in is 1.
  edit->setPICTURE(QStringLiteral("(999)"));
  form.show();
  // Keyboard focus works in the active window, so the form is made active before a child asks for
  // the focus.
  QApplication::setActiveWindow(&form);
  first->setFocus();
  // The caret starts somewhere else, so finding it at 1 afterwards is the work of the Tab.
  edit->setCursorPosition(4);
  QTest::keyClick(first, Qt::Key_Tab);
  // Lets events queued by the change of focus run before the caret is read.
  QTest::qWait(20);
  ASSERT_TRUE(edit->hasFocus());
  // A plain line edit selects its whole text when tabbed into; this one must not.
  EXPECT_FALSE(edit->hasSelectedText());
  EXPECT_EQ(edit->cursorPosition(), 1);
}

TEST_F(PickersTest, ANumberEditTypesLikeAPocketCalculatorAndPastesDigitByDigit) {
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  edit->setFIELDSPEC(fieldSpec(xbase::FieldType::Numeric, 10, 2));
  form.show();
  ASSERT_EQ(edit->mode(), RIGHTSLE1::Mode::Number);
  ASSERT_EQ(edit->text(), QStringLiteral("      0.00"));
  // Right before the point: six blanks and the 0 make seven characters.
  edit->setCursorPosition(7);
  QTest::keyClicks(edit, QStringLiteral("123"));
  // Digits enter in front of the point and push the earlier ones left: 1, 12, 123. The caret stays
  // at 7 and the text stays 10 characters long.
  EXPECT_EQ(edit->text(), QStringLiteral("    123.00"));
  EXPECT_EQ(edit->cursorPosition(), 7);
  EXPECT_EQ(edit->VALUE().toDouble(), 123.0);
  EXPECT_TRUE(ui::VALUECHANGED(edit));

  QSignalSpy refused(edit, &PICTURESLE::refused);
  // All seven places before the point are taken, so an eighth digit must change nothing and be
  // refused once.
  edit->setText(QStringLiteral("1234567.00"));
  edit->setCursorPosition(7);
  QTest::keyClick(edit, Qt::Key_8);
  EXPECT_EQ(edit->text(), QStringLiteral("1234567.00"));
  EXPECT_EQ(refused.count(), 1);

  edit->setText(QStringLiteral("      0.00"));
  edit->setCursorPosition(7);
  // The comma is dropped and the point leads to the decimals, so the text becomes 1234.50, padded
  // to 10 characters.
  QGuiApplication::clipboard()->setText(QStringLiteral("1,234.50"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("   1234.50"));

  QGuiApplication::clipboard()->clear();
  // With nothing on the clipboard the paste reports false.
  EXPECT_FALSE(edit->RSLEPASTE());
}

TEST_F(PickersTest, ATimeEditTakesItsDigitsThroughTheColon) {
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  edit->setFIELDSPEC(fieldSpec(xbase::FieldType::Character, 5, 0));
  edit->setPICTURE(QStringLiteral("99:99"));
  form.show();
  // A character field with this picture is treated as a time, so its digits move across the colon.
  ASSERT_EQ(edit->mode(), RIGHTSLE1::Mode::Time);
  // Behind the last digit. The digits come in from the right and shift left past the colon, until
  // 1230 reads 12:30.
  edit->setCursorPosition(5);
  QTest::keyClicks(edit, QStringLiteral("1230"));
  EXPECT_EQ(edit->text(), QStringLiteral("12:30"));
  // The last digit goes and the others shift right: 12:30 becomes 1:23 with a blank in front.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), QStringLiteral(" 1:23"));
}

TEST_F(PickersTest, KeypadPlusAndMinusStepADateAndBeepOnNoDate) {
  // Set before the edit is made, since the texts below are day, month and two digit year.
  xbase::settings().dateFormat = xbase::DateFormat::British;
  xbase::settings().century = false;
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  edit->setFIELDSPEC(fieldSpec(xbase::FieldType::Date, 8, 0));
  form.show();
  ASSERT_EQ(edit->mode(), RIGHTSLE1::Mode::Date);
  edit->setTEXTVALUE(QStringLiteral("31/12/24"));
  // The modifier marks the key as the keypad's. One day after 31/12/24 crosses both the month and
  // the year.
  QTest::keyClick(edit, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("01/01/25"));
  edit->setTEXTVALUE(QStringLiteral("01/03/24"));
  // 2024 is a leap year, so the day before 1 March is the 29th.
  QTest::keyClick(edit, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("29/02/24"));

  // The spy is made after the two good steps, so it counts the refusal on the empty date alone.
  QSignalSpy refused(edit, &PICTURESLE::refused);
  edit->setTEXTVALUE(QString());
  // Read back from the edit and not assumed, because an edit without a date may still show a mask.
  const QString empty = edit->text();
  QTest::keyClick(edit, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(edit->text(), empty);
  EXPECT_EQ(refused.count(), 1);
}

TEST_F(PickersTest, TheCalendarDialogReturnsTheDateOnEnterAndNothingOnEscape) {
  xbase::settings().dateFormat = xbase::DateFormat::British;
  xbase::settings().century = false;
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  edit->setFIELDSPEC(fieldSpec(xbase::FieldType::Date, 8, 0));
  form.show();
  edit->setTEXTVALUE(QStringLiteral("10/12/24"));

  // The result is carried out of the handler and checked after the dialog has closed.
  bool openedOnTheDate = false;
  withModal([&] { edit->SHOWCALENDAR(); },
            [&](QWidget* modal) {
              auto* dialog = qobject_cast<DLGPECALENDAR*>(modal);
              ASSERT_TRUE(dialog);
              openedOnTheDate = dialog->calendar()->CURRENTDATE() == ymd(2024, 12, 10);
              // Right moves one day on, from the 10th to the 11th, and Return hands that date to
              // the edit.
              QTest::keyClick(dialog->calendar(), Qt::Key_Right);
              QTest::keyClick(dialog->calendar(), Qt::Key_Return);
            });
  EXPECT_TRUE(openedOnTheDate);
  EXPECT_EQ(edit->text(), QStringLiteral("11/12/24"));
  EXPECT_TRUE(ui::VALUECHANGED(edit));

  withModal([&] { edit->SHOWCALENDAR(); },
            [&](QWidget* modal) {
              auto* dialog = qobject_cast<DLGPECALENDAR*>(modal);
              ASSERT_TRUE(dialog);
              // The date is moved by a month first, so that Escape has a change to throw away.
              QTest::keyClick(dialog->calendar(), Qt::Key_PageDown);
              QTest::keyClick(dialog->calendar(), Qt::Key_Escape);
            });
  EXPECT_EQ(edit->text(), QStringLiteral("11/12/24"));

  // A double click on a blank cell before day 1 keeps the dialog open; one on a day chooses it.
  bool stayedOpen = false;
  withModal([&] { edit->SHOWCALENDAR(); },
            [&](QWidget* modal) {
              auto* dialog = qobject_cast<DLGPECALENDAR*>(modal);
              ASSERT_TRUE(dialog);
              PECALENDAR* calendar = dialog->calendar();
              const auto& engine = calendar->engine();
              // 25 pixels of header, one row of day names, then half a row into the first week.
              // With a row height of 16 this is 25 + 16 + 8 = 49.
              const int rowMiddle = 25 + engine.RH() + engine.RH() / 2;
              // December 2024 begins on a Sunday: with Monday first, columns 1-6 of row 1 are blank.
              calendar->setFIRSTDAYOFTHEWEEK(2);
              QTest::mouseClick(calendar, Qt::LeftButton, {}, QPoint(5, rowMiddle));
              QTest::mouseDClick(calendar, Qt::LeftButton, {}, QPoint(5, rowMiddle));
              // Read while the handler still runs: a dialog that had accepted the blank cell would
              // be hidden by now.
              stayedOpen = dialog->isVisible();
              // With Monday first, Sunday is the seventh column, so its left side is at six cell
              // widths.
              const QPoint day1(6 * engine.CW() + 5, rowMiddle);
              QTest::mouseClick(calendar, Qt::LeftButton, {}, day1);
              QTest::mouseDClick(calendar, Qt::LeftButton, {}, day1);
            });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(edit->text(), QStringLiteral("01/12/24"));

  // Read-only: a double click does not open the calendar.
  edit->setReadOnly(true);
  // If a dialog does open, the handler closes it, so a failure shows as a false expectation and
  // not as a test that hangs.
  const bool opened =
      withModal([&] { QTest::mouseDClick(edit, Qt::LeftButton); }, [](QWidget* modal) { modal->close(); });
  EXPECT_FALSE(opened);
}

TEST_F(PickersTest, ShowCalcWritesTheEditOnSaveExitAndLeavesItOnQuit) {
  xbase::settings().decimals = 2;
  QWidget form;
  auto* edit = new RIGHTSLE1(&form);
  edit->setFIELDSPEC(fieldSpec(xbase::FieldType::Numeric, 10, 2));
  form.show();
  // Already in the edit's own 10 character form, so the comparison after quitting is exact.
  edit->setText(QStringLiteral("     12.50"));

  QString opened;
  withModal([&] { edit->SHOWCALC(); },
            [&](QWidget* modal) {
              auto* calc = qobject_cast<POPUPCALC*>(modal);
              ASSERT_TRUE(calc);
              opened = calc->display()->text();
              // A digit is entered before quitting so that the calculator has something it could
              // wrongly write back.
              calc->button(QStringLiteral("B3"))->click();
              calc->button(QStringLiteral("QUITBUTTON"))->click();
            });
  // Trimmed because the display may pad the number.
  EXPECT_EQ(opened.trimmed(), QStringLiteral("12.50"));
  EXPECT_EQ(edit->text(), QStringLiteral("     12.50"));

  withModal([&] { edit->SHOWCALC(); },
            [&](QWidget* modal) {
              auto* calc = qobject_cast<POPUPCALC*>(modal);
              ASSERT_TRUE(calc);
              // The operator comes first and takes the number the edit handed over as its left
              // side: 12.50 * 2 = 25.00.
              calc->button(QStringLiteral("BTIMES"))->click();
              calc->button(QStringLiteral("B2"))->click();
              QTest::keyClick(calc->display(), Qt::Key_Return);  // "="
              calc->button(QStringLiteral("SAVEEXITBUTTON"))->click();
            });
  // The result is written in the field's own form again, right aligned in 10 characters with two
  // decimals.
  EXPECT_EQ(edit->text(), QStringLiteral("     25.00"));
  EXPECT_EQ(edit->VALUE().toDouble(), 25.0);
}

TEST_F(PickersTest, TheCalculatorsDisplayTakesOperatorKeysAndKeepsOnePoint) {
  xbase::settings().decimals = 2;
  // Shown without blocking, so keys can be sent straight from the test and withModal is not
  // needed.
  POPUPCALC calc(nullptr, QStringLiteral("5"));
  calc.show();
  QTest::keyClicks(calc.display(), QStringLiteral("12.5."));
  // The first key replaces the 5. The second point takes over from the first, so 12.5 becomes 125.
  // and the caret stands at 3, in front of the point.
  EXPECT_EQ(calc.display()->text(), QStringLiteral("125."));
  EXPECT_EQ(calc.display()->cursorPosition(), 3);
  QTest::keyClicks(calc.display(), QStringLiteral("+1="));
  // 125 + 1 = 126, shown with one decimal.
  EXPECT_EQ(calc.display()->text().trimmed(), QStringLiteral("126.0"));
  QTest::keyClick(calc.display(), Qt::Key_Escape);
  EXPECT_FALSE(calc.isVisible());
  // Escape leaves no result for a caller to take.
  EXPECT_TRUE(calc.SEXPORT().isEmpty());
}

// --- FILESLE

TEST_F(PickersTest, TheFileEditsDialogProposesTheTextAndAChoiceReplacesIt) {
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.pdf"));
  const QString second = dir.filePath(QStringLiteral("second.pdf"));
  // The files have to exist for the dialog to select them; being empty does not matter. Each is
  // closed when its QFile goes out of scope.
  for (const QString& path : {first, second}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QWidget form;
  auto* edit = new FILESLE(&form);
  form.show();
  QApplication::setActiveWindow(&form);
  edit->setText(first);

  QString proposed;
  QString filter;
  withModal([&] { QTest::mouseDClick(edit, Qt::LeftButton); },
            [&](QWidget* modal) {
              auto* dialog = qobject_cast<QFileDialog*>(modal);
              ASSERT_TRUE(dialog);
              // value(0) gives an empty string when nothing is selected, where an index would be
              // out of range.
              proposed = dialog->selectedFiles().value(0);
              filter = dialog->selectedNameFilter();
              // Rejected, so the text must stay as it was.
              dialog->reject();
            });
  EXPECT_EQ(proposed, first);
  // The filter is compared letter by letter, including the capital I.
  EXPECT_EQ(filter, QStringLiteral("All FIles (*.*)"));
  EXPECT_EQ(edit->text(), first);

  // A folder proposed selects no file, so the choice below is the only one.
  edit->setText(dir.path());
  withModal([&] { QTest::mouseDClick(edit, Qt::LeftButton); },
            [&](QWidget* modal) {
              auto* dialog = qobject_cast<QFileDialog*>(modal);
              ASSERT_TRUE(dialog);
              // The dialog lists the folder in the background and a selection made before the
              // listing holds the file can be lost; the typed name is what the dialog falls back to.
              dialog->selectFile(second);
              // At most 300 rounds of 10 ms, about three seconds. It ends as soon as the dialog
              // reports the wanted file.
              for (int i = 0; i < 300 && dialog->selectedFiles().value(0) != second; ++i) {
                // The name of the input field inside Qt's own file dialog. Where no such child
                // exists, the loop just keeps waiting.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                  name->setText(QFileInfo(second).fileName());
                // Runs the event loop, without which the background listing would make no
                // progress.
                QTest::qWait(10);
              }
              // Accepting a name the dialog cannot see raises its own box and waits for ever.
              if (dialog->selectedFiles().value(0) != second) {
                ADD_FAILURE() << "the file dialog never took " << second.toStdString();
                dialog->reject();
                return;
              }
              // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
              // so the file dialog's own version runs.
              static_cast<QDialog*>(dialog)->accept();
            });
  EXPECT_EQ(edit->text(), second);
  // Once the dialog has closed, the focus is on the edit again.
  EXPECT_EQ(form.focusWidget(), edit);

  edit->setReadOnly(true);
  const bool opened =
      withModal([&] { QTest::mouseDClick(edit, Qt::LeftButton); }, [](QWidget* modal) { modal->close(); });
  EXPECT_FALSE(opened);
  EXPECT_EQ(edit->text(), second);
}

// --- SLE_BUTTON

class OwnerForm : public QWidget {
  Q_OBJECT
 public:
  // Q_INVOKABLE enters the method in the meta-object, which is what lets it be found by its name
  // at run time.
  Q_INVOKABLE void PICKSOMETHING(QWidget* edit) { calledWith = edit; }
  // Stays null until the method has been called, so it also tells whether the call took place.
  QWidget* calledWith = nullptr;
};

TEST_F(PickersTest, TheButtonTakesASquareOfTheEditAndItsIdFromTheEdits) {
  QWidget form;
  auto* right = new SLE_BUTTON(&form, QRect(10, 10, 100, 20));
  // The button is a square with the edit's height, 20, so the edit keeps 100 - 20 = 80.
  EXPECT_EQ(right->geometry(), QRect(10, 10, 80, 20));
  // 10 + 80 - 1 = 89: the button covers the last pixel column of the edit.
  EXPECT_EQ(right->BUTTON()->geometry(), QRect(89, 10, 20, 20));
  auto* left = new SLE_BUTTON(&form, QRect(10, 40, 100, 20), true);
  // On the left the button takes the given corner and the edit starts right behind it, at 10 + 20
  // = 30, without an overlap.
  EXPECT_EQ(left->geometry(), QRect(30, 40, 80, 20));
  EXPECT_EQ(left->BUTTON()->geometry(), QRect(10, 40, 20, 20));

  right->setProperty("dialogId", 103);
  EXPECT_EQ(CREATECONTROLID(right), 2135);
  // Asking for the edit's id also leaves it on the button as a property.
  EXPECT_EQ(right->BUTTON()->property("dialogId").toInt(), 2135);
  EXPECT_EQ(CREATECONTROLID(&form), 0);

  // Moved, each keeps its side.
  left->setORIGIN(QPoint(50, 70));
  // The origin is the edit's, so the button goes 20 to its left: 50 - 20 = 30.
  EXPECT_EQ(left->BUTTON()->pos(), QPoint(30, 70));
  right->setORIGIN(QPoint(50, 100));
  // Directly behind the edit, 50 + 80 = 130.
  EXPECT_EQ(right->BUTTON()->pos(), QPoint(130, 100));

  right->setREADONLY(true);
  EXPECT_FALSE(right->BUTTON()->isEnabled());
  right->setREADONLY(false);
  EXPECT_TRUE(right->BUTTON()->isEnabled());
  // The edit takes its button with it. One button is left on the form, the other edit's.
  delete right;
  EXPECT_EQ(form.findChildren<ACTIONBITMAPBUTTON*>().size(), 1);
}

TEST_F(PickersTest, AClickActsOnceOnReleaseAndTheOwnerMethodMustExist) {
  OwnerForm form;
  auto* edit = new SLE_BUTTON(&form, QRect(10, 10, 100, 20));
  form.show();
  int actions = 0;
  // Adds 1 for the right edit and 100 for another, so a wrong argument shows in the total.
  edit->setACTION([&](SLE_BUTTON* e) { actions += e == edit ? 1 : 100; });
  edit->SETACTIONBLOCK(QStringLiteral("{|o| QUIT}"));  // a text is no code: ignored
  // Press and release are sent apart to show that the action waits for the release.
  QTest::mousePress(edit->BUTTON(), Qt::LeftButton);
  EXPECT_EQ(actions, 0);
  QTest::mouseRelease(edit->BUTTON(), Qt::LeftButton);
  EXPECT_EQ(actions, 1);

  // A name the owner does not have gives an empty answer and changes nothing, so the next click
  // still runs the action.
  EXPECT_EQ(edit->setOWNERMETHOD("NOSUCHMETHOD"), QByteArray());
  EXPECT_EQ(edit->BUTTON()->ACTION(), QByteArray("ACTIONBUTTON"));
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  EXPECT_EQ(actions, 2);

  // Once a real method is set it replaces the action: the click reaches the form, and the count
  // stays at 2.
  EXPECT_EQ(edit->setOWNERMETHOD("PICKSOMETHING"), QByteArray("PICKSOMETHING"));
  EXPECT_EQ(edit->BUTTON()->ACTION(), QByteArray("OWNERMETHOD"));
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  EXPECT_EQ(form.calledWith, edit);
  EXPECT_EQ(actions, 2);
}

TEST_F(PickersTest, AHeldRollingButtonRepeatsWithoutANestedLoop) {
  QWidget form;
  auto* edit = new SLE_BUTTON(&form, QRect(10, 10, 100, 20));
  form.show();
  int actions = 0;
  edit->setACTION([&](SLE_BUTTON*) { ++actions; });
  edit->BUTTON()->setROLLING(true);
  edit->BUTTON()->setROLLINGDELAY(0.02);
  QTest::mousePress(edit->BUTTON(), Qt::LeftButton);
  // The wait runs the test's own event loop. That it can begin at all shows the press returned
  // while the button was still down. The 30000 ms are an upper limit for slow machines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return actions >= 2; }, 30000));
  const int whileHeld = actions;
  QTest::mouseRelease(edit->BUTTON(), Qt::LeftButton);
  EXPECT_GE(whileHeld, 2);
  // The release adds its own action after the repeated ones, so the count goes up by exactly one.
  EXPECT_EQ(actions, whileHeld + 1);
}

TEST_F(PickersTest, EscapeInAnEditWithAButtonNeverClosesTheDialog) {
  QDialog dialog;
  auto* edit = new SLE_BUTTON(&dialog, QRect(10, 10, 100, 20));
  dialog.show();
  // QDialog closes on an Escape that reaches it, so the edit has to keep the key to itself.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
}

// --- SLE_CAL

TEST_F(PickersTest, TheDropDownCalendarFollowsPagingAndRestoresOnCancel) {
  xbase::settings().dateFormat = xbase::DateFormat::British;
  xbase::settings().century = false;
  QWidget form;
  form.resize(400, 300);
  auto* edit = new SLE_CAL(&form, QRect(10, 10, 100, 20));
  form.show();
  edit->setDate(ymd(2024, 1, 31));
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  // The drop-down may be deleted once it closes. A QPointer turns null then, where a plain pointer
  // would dangle.
  QPointer<WDROPDOWNCALENDAR> dropDown = edit->dropDown();
  ASSERT_TRUE(dropDown);
  EXPECT_TRUE(dropDown->isVisible());
  dropDown->MONTHCALENDAR()->showNextMonth();
  // The edit follows while the drop-down is still open. February 2024 has no 31st, so the day
  // becomes the 29th.
  EXPECT_EQ(edit->date(), ymd(2024, 2, 29));
  QTest::keyClick(dropDown->MONTHCALENDAR(), Qt::Key_Escape);
  // Gives the closing, and a deletion put off to the event loop, time to happen.
  QTest::qWait(10);
  EXPECT_FALSE(dropDown && dropDown->isVisible());
  // The date from before the opening, not the one adjusted to February.
  EXPECT_EQ(edit->date(), ymd(2024, 1, 31));

  // An empty date comes back empty.
  edit->setDate(xbase::Date());
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  dropDown = edit->dropDown();
  ASSERT_TRUE(dropDown);
  dropDown->MONTHCALENDAR()->setSelectedDate(QDate(2024, 5, 5));
  EXPECT_EQ(edit->date(), ymd(2024, 5, 5));
  // Closed without a pick, which counts as a cancel, although the edit had already followed to 5
  // May.
  dropDown->close();
  EXPECT_TRUE(edit->date().isEmpty());

  // A pick keeps the date and marks the change.
  ui::setVALUECHANGED(edit, false);
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  dropDown = edit->dropDown();
  ASSERT_TRUE(dropDown);
  dropDown->MONTHCALENDAR()->setSelectedDate(QDate(2024, 6, 7));
  // Selecting a date from code does not emit clicked, so the signal is sent by hand to stand for
  // the user's click.
  emit dropDown->MONTHCALENDAR()->clicked(QDate(2024, 6, 7));
  QTest::qWait(10);
  EXPECT_FALSE(dropDown && dropDown->isVisible());
  EXPECT_EQ(edit->date(), ymd(2024, 6, 7));
  EXPECT_TRUE(ui::VALUECHANGED(edit));
}

// On a system in English the calendar still speaks Italian: the month's
// name, the days' names, the week from Monday.
TEST_F(PickersTest, TheDropDownCalendarIsItalianWhateverTheSystemsLanguage) {
  // The default locale at this point, kept so that it can be put back at the end.
  const QLocale system;
  // Set before the edit is made, so the calendar is built while the default is English.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QWidget form;
  auto* edit = new SLE_CAL(&form, QRect(10, 10, 100, 20));
  form.show();
  edit->setDate(ymd(2026, 12, 17));
  QTest::mouseClick(edit->BUTTON(), Qt::LeftButton);
  QPointer<WDROPDOWNCALENDAR> dropDown = edit->dropDown();
  ASSERT_TRUE(dropDown);
  MYMONTHCALENDAR* calendar = dropDown->MONTHCALENDAR();
  // Qt gives the parts of its calendar widget these object names. The calendar offers no other
  // access to them.
  const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text(), QStringLiteral("dicembre"));
  const auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  ASSERT_NE(days, nullptr);
  QStringList header;
  for (int column = 0; column < days->model()->columnCount(); ++column)
    header << days->model()->index(0, column).data().toString();
  // The view can have a further column in front for week numbers, so the last seven cells are the
  // days.
  EXPECT_EQ(header.mid(header.size() - 7), (QStringList{"lun", "mar", "mer", "gio", "ven", "sab", "dom"}));
  dropDown->close();
  // The default locale holds for the whole process and would otherwise reach the tests that
  // follow.
  QLocale::setDefault(system);
}

TEST_F(PickersTest, ADoubleClickEntersTodayUnlessReadOnly) {
  QWidget form;
  auto* edit = new SLE_CAL(&form, QRect(10, 10, 100, 20));
  form.show();
  QTest::mouseDClick(edit, Qt::LeftButton);
  const QDate now = QDate::currentDate();
  EXPECT_EQ(edit->date(), ymd(now.year(), now.month(), now.day()));
  // A date that is not today, so a double click that did have an effect would be seen.
  edit->setDate(ymd(2020, 1, 1));
  edit->setREADONLY(true);
  QTest::mouseDClick(edit, Qt::LeftButton);
  EXPECT_EQ(edit->date(), ymd(2020, 1, 1));
}

// A window that keeps a registration list.
class LayoutForm : public QWidget, public ui::DynamicLayoutOwner {
 public:
  // Entries are kept in the order of the calls, which the test compares too.
  void REGISTERDYNCONTROL(QWidget* control, ui::DynAxis axis) override { registered.append({control, axis}); }
  QList<QPair<QWidget*, ui::DynAxis>> registered;
};

TEST_F(PickersTest, AnAlignmentRegistersTheButtonToo) {
  LayoutForm form;
  auto* edit = new SLE_BUTTON(&form, QRect(10, 10, 100, 20));
  edit->setDYNALIGNMENT(ui::DynAlignment::X_AND_Y);
  // The button is registered before its edit, and X before Y for each of them.
  const QList<QPair<QWidget*, ui::DynAxis>> expected = {{edit->BUTTON(), ui::DynAxis::X},
                                                        {edit->BUTTON(), ui::DynAxis::Y},
                                                        {edit, ui::DynAxis::X},
                                                        {edit, ui::DynAxis::Y}};
  EXPECT_EQ(form.registered, expected);
  form.registered.clear();
  edit->setDYNALIGNMENT(ui::DynAlignment::WIDTH);
  // Stretching in width concerns the edit alone: the button keeps its size and is not registered.
  ASSERT_EQ(form.registered.size(), 1);
  EXPECT_EQ(form.registered[0].first, edit);
}

TEST_F(PickersTest, TheDropDownOpensOverTheEditNearTheBottomAndInsideNearTheRightEdge) {
  QWidget form;
  const QRect desktop = form.screen()->geometry();
  // The form covers the screen, so a place 30 pixels above its bottom leaves no room for the
  // calendar below the edit.
  form.setGeometry(desktop);
  auto* low = new SLE_CAL(&form, QRect(desktop.width() - 60, desktop.height() - 30, 50, 20));
  form.show();
  QTest::mouseClick(low->BUTTON(), Qt::LeftButton);
  QPointer<WDROPDOWNCALENDAR> dropDown = low->dropDown();
  ASSERT_TRUE(dropDown);
  // In screen coordinates, because the drop-down is a window of its own and reports its position
  // there.
  const QRect edit(low->mapToGlobal(QPoint(0, 0)), low->size());
  // The exact arithmetic is PopupOrigin's; here the window system may shift windows by their frames.
  EXPECT_LE(dropDown->y() + dropDown->height(), edit.y());
  // The right side of the drop-down belongs 2 pixels inside the edit's. The 4 is the tolerance for
  // window frames.
  EXPECT_NEAR(dropDown->x() + dropDown->width(), edit.x() + edit.width() - 2, 4);
  dropDown->close();
}

TEST(PopupOrigin, UnderTheEditOverItNearTheBottomAndRightAlignedNearTheRightEdge) {
  const QRect desktop(0, 0, 800, 600);
  const QSize popup(200, 150);
  // Two pixels in from the left and two below: 100 + 2 = 102 and 100 + 20 + 2 = 122.
  EXPECT_EQ(ui::popupOrigin(QRect(100, 100, 80, 20), desktop, popup), QPoint(102, 122));
  // Below, it would end at 522 + 150 = 672, past 600. Above, it starts at 500 - 2 - 150 = 348.
  EXPECT_EQ(ui::popupOrigin(QRect(100, 500, 80, 20), desktop, popup), QPoint(102, 348));
  // From 702 it would reach 902, past 800, so the right sides are matched: 700 + 80 - 2 - 200 =
  // 578.
  EXPECT_EQ(ui::popupOrigin(QRect(700, 100, 80, 20), desktop, popup), QPoint(578, 122));
  // Neither over nor under: at the desktop's bottom.
  EXPECT_EQ(ui::popupOrigin(QRect(100, 100, 80, 20), QRect(0, 0, 800, 250), popup), QPoint(102, 78));
}

// --- PECALENDAR

bool hasRed(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // One strongly red pixel is enough, since smoothed letters hold few pixels of the full
      // colour.
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
    }
  return false;
}

TEST(PeCalendar, WeekendColumnsAreRedForBothFirstDays) {
  PECALENDAR calendar(nullptr, QSize(224, 139));
  calendar.setCURRENTDATE(ymd(2024, 12, 10));
  const auto& engine = calendar.engine();
  // The cell of the i-th day name, one pixel inside its sides to leave its borders out. With a
  // cell width of 32, cell 5 covers 161 to 190.
  auto nameCell = [&](int i) { return QRect(i * engine.CW() + 1, 27, engine.CW() - 2, engine.RH() - 2); };
  calendar.setFIRSTDAYOFTHEWEEK(2);
  QImage image = calendar.grab().toImage();
  // With 2 the week starts on Monday, so Saturday and Sunday are the last two cells. With 1,
  // below, it starts on Sunday and they are the first and the last.
  EXPECT_TRUE(hasRed(image, nameCell(5)) && hasRed(image, nameCell(6)));
  EXPECT_FALSE(hasRed(image, nameCell(0)) || hasRed(image, nameCell(4)));
  calendar.setFIRSTDAYOFTHEWEEK(1);
  image = calendar.grab().toImage();
  EXPECT_TRUE(hasRed(image, nameCell(0)) && hasRed(image, nameCell(6)));
  EXPECT_FALSE(hasRed(image, nameCell(5)));
}

TEST(PeCalendar, HomeAndEndRedrawTwoCellsAndPagingTheWhole) {
  PECALENDAR calendar(nullptr, QSize(224, 139));
  calendar.setCURRENTDATE(ymd(2024, 5, 10));
  QTest::keyClick(&calendar, Qt::Key_Home);
  EXPECT_EQ(calendar.CURRENTDATE(), ymd(2024, 5, 1));
  // Within the same month just the old and the new day change, so two cells are enough.
  EXPECT_EQ(calendar.lastRedraw(), ui::CalendarEngine::Redraw::Cells);
  QTest::keyClick(&calendar, Qt::Key_End);
  EXPECT_EQ(calendar.CURRENTDATE(), ymd(2024, 5, 31));
  EXPECT_EQ(calendar.lastRedraw(), ui::CalendarEngine::Redraw::Cells);
  QTest::keyClick(&calendar, Qt::Key_PageDown);
  // June has no 31st, so the day becomes the 30th. Another month changes all the cells and needs
  // the whole redraw.
  EXPECT_EQ(calendar.CURRENTDATE(), ymd(2024, 6, 30));
  EXPECT_EQ(calendar.lastRedraw(), ui::CalendarEngine::Redraw::Whole);
}

TEST(PeCalendar, TheMonthMenuMovesToTheChosenMonthAndKeepsTheDayOnDisplay) {
  PECALENDAR calendar(nullptr, QSize(224, 139));
  calendar.show();
  calendar.setCURRENTDATE(ymd(2024, 1, 31));
  auto choose = [&](int month) {
    // Queued before the menu opens, because EDITMONTH does not return while the menu is up. The
    // timer fires inside the menu's event loop.
    QTimer::singleShot(20, [month] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_TRUE(menu);
      // The menu lists the months from January, so month 4 is the action at index 3.
      menu->setActiveAction(menu->actions().at(month - 1));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    calendar.EDITMONTH();
  };
  choose(1);
  EXPECT_EQ(calendar.CURRENTDATE(), ymd(2024, 1, 31));
  // Even the month already shown leads to a whole redraw.
  EXPECT_EQ(calendar.lastRedraw(), ui::CalendarEngine::Redraw::Whole);
  choose(4);
  // The day is cut to the month's last one: 31 becomes 30 in April.
  EXPECT_EQ(calendar.CURRENTDATE(), ymd(2024, 4, 30));
}

TEST(PeCalendar, TheYearEditorAppliesItsYearWhenTheCalendarRegainsTheFocus) {
  QWidget window;
  auto* calendar = new PECALENDAR(&window, QSize(224, 139));
  window.show();
  QApplication::setActiveWindow(&window);
  calendar->setCURRENTDATE(ymd(2024, 2, 29));
  calendar->grab();  // measures the header zones
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->yearZone().center());
  ASSERT_TRUE(calendar->yearEditor());
  ASSERT_TRUE(calendar->yearSpinner());
  // The spinner and the arrow keys change the same text: 2024 to 2025 here, then Up to 2026 and
  // Down to 2025.
  calendar->yearSpinner()->step(1);
  EXPECT_EQ(calendar->yearEditor()->text(), QStringLiteral("2025"));
  QTest::keyClick(calendar->yearEditor(), Qt::Key_Up);
  EXPECT_EQ(calendar->yearEditor()->text(), QStringLiteral("2026"));
  QTest::keyClick(calendar->yearEditor(), Qt::Key_Down);
  EXPECT_EQ(calendar->yearEditor()->text(), QStringLiteral("2025"));
  // A click among the days takes the focus from the editor, which applies the year and removes the
  // editor. The click may also choose a day, so year and month alone are checked.
  QTest::mouseClick(calendar, Qt::LeftButton, {}, QPoint(5, 26 + calendar->engine().RH() * 3));
  EXPECT_EQ(calendar->yearEditor(), nullptr);
  EXPECT_EQ(calendar->CURRENTDATE().year(), 2025);
  // 29 February does not exist in 2025; the change of year must not slip into March.
  EXPECT_EQ(calendar->CURRENTDATE().month(), 2);

  // A text that is no number leaves the year.
  calendar->grab();
  QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->yearZone().center());
  ASSERT_TRUE(calendar->yearEditor());
  calendar->yearEditor()->setText(QStringLiteral("abc"));
  // Called directly, without a change of focus, to test the reading of the text by itself.
  calendar->HANDLEYEARSLE();
  EXPECT_EQ(calendar->CURRENTDATE().year(), 2025);
}

}  // namespace

#include "pickers_test.moc"

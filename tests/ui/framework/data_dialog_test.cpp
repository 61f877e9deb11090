/*
 * Drives a small data dialog through focus changes, typing and clicks, and checks when it
 * validates a control and when it asks for a text refresh. Validation shows in two places, the
 * control's background and the faked status line, so the tests read both. Refreshes are seen
 * through an override that records its argument. Focus is what sets most of this off, so the
 * dialog has to be the active window before a test moves it.
 */
#include "framework_fakes.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/data_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace {

const QColor kInvalid(255, 150, 150);

class CategoryDialog : public V4_EXTDATADIALOG {
 public:
  CategoryDialog() {
    codice = new QLineEdit(this);
    codice->setObjectName("codice");
    // The one control with a field spec; left empty, it is the record's invalid field.
    ui::setFIELDSPEC(codice, std::make_shared<fakes::NotEmptySpec>("Codice"));
    descrizione = new QLineEdit(this);
    descrizione->setObjectName("descrizione");
    principale = new QCheckBox("Principale", this);
    principale->setObjectName("principale");
    // Children start at the same corner, so they are moved apart to keep them from covering each
    // other.
    descrizione->move(0, 30);
    principale->move(0, 60);
  }
  // Null is recorded too: a refresh can come without a control.
  void REFRESHTEXT(QWidget* control) override { refreshed.append(control); }
  QLineEdit* codice;
  QLineEdit* descrizione;
  QCheckBox* principale;
  QList<QWidget*> refreshed;
};

class DataDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Drops whatever showing the dialog reported, so the tests see their own messages alone.
    services.status.clear();
  }
  fakes::Services services;
  CategoryDialog dialog;
};

TEST_F(DataDialogTest, ValidatesAControlWhenItLosesTheFocus) {
  dialog.LVALIDATIONON = true;
  dialog.codice->setFocus();
  dialog.descrizione->setFocus();
  EXPECT_EQ(ui::BACKGROUND(dialog.codice).color(), kInvalid);
  EXPECT_EQ(services.lastStatus(), "Error: Codice obbligatorio");

  dialog.codice->setFocus();
  QTest::keyClicks(dialog.codice, "A01");
  dialog.descrizione->setFocus();
  EXPECT_NE(ui::BACKGROUND(dialog.codice).color(), kInvalid);
}

// Leaving the empty field goes unremarked here. Validating the record then marks it, reports it
// and brings the focus back from descrizione to codice.
TEST_F(DataDialogTest, WithoutFocusValidationOnlyTheRecordValidationFindsTheError) {
  dialog.codice->setFocus();
  dialog.descrizione->setFocus();
  EXPECT_NE(ui::BACKGROUND(dialog.codice).color(), kInvalid);
  EXPECT_TRUE(services.status.isEmpty());

  EXPECT_FALSE(dialog.ISRECORDVALID());
  EXPECT_EQ(ui::BACKGROUND(dialog.codice).color(), kInvalid);
  EXPECT_EQ(services.lastStatus(), "Error: Codice obbligatorio");
  EXPECT_TRUE(dialog.codice->hasFocus());
}

TEST(DataDialog, ADialogDestroyedWithTheFocusInAnInvalidControlValidatesNothing) {
  fakes::Services services;
  // Made on the heap so that it can be destroyed mid-test, while the fakes still stand to record a
  // message.
  auto* dialog = new CategoryDialog;
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  dialog->LVALIDATIONON = true;
  dialog->codice->setFocus();
  ASSERT_TRUE(dialog->codice->hasFocus());
  services.status.clear();
  delete dialog;
  EXPECT_TRUE(services.status.isEmpty()) << services.lastStatus().toStdString();
}

TEST_F(DataDialogTest, RefreshTriggersOnlyForListedControls) {
  QTest::mouseClick(dialog.principale, Qt::LeftButton);
  dialog.codice->setFocus();
  QTest::keyClicks(dialog.codice, "A");
  dialog.descrizione->setFocus();
  EXPECT_TRUE(dialog.refreshed.isEmpty());

  // The names match the object names despite the different case.
  dialog.ATRIGREFTEXT = {"PRINCIPALE", "CODICE"};
  QTest::mouseClick(dialog.principale, Qt::LeftButton);
  ASSERT_EQ(dialog.refreshed.size(), 1);
  EXPECT_EQ(dialog.refreshed[0], dialog.principale);
  EXPECT_FALSE(ui::VALUECHANGED(dialog.principale));
  // Nothing is typed this time: the "A" entered before the list was set is codice's only edit.
  // Leaving the field refreshes with null, whereas the click passed the check box itself.
  dialog.codice->setFocus();
  dialog.descrizione->setFocus();
  ASSERT_EQ(dialog.refreshed.size(), 2);
  EXPECT_EQ(dialog.refreshed[1], nullptr);
}

}  // namespace

/*
 * Runs the TIPDAY dialog against a temporary folder in which each test puts just what it needs: a
 * tips table, a start flag in the ini file or a picture. The fixture points the shared program
 * state at that folder, so the files have to be in place before a dialog is constructed. The tests
 * then step through the tips or flip the check box, and compare the widgets or the ini file with
 * what they expect.
 */
#include "shell/tip_of_day.h"

#include "platform/texts/texts.h"
#include "platform/xbase/table.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "support/layout_check.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

class TipOfDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    // folder.path() has no trailing slash; one is added because writeTips joins file names
    // straight onto the directory.
    programState().setCWORKDIR(folder.path() + QLatin1Char('/'));
    QDir(folder.path()).mkdir(QStringLiteral("data"));
    programState().setCDBFDIRECTORY(folder.filePath(QStringLiteral("data")) + QLatin1Char('/'));
  }
  void TearDown() override { programState().reset(); }

  // An empty list leaves a table without records, which still opens, unlike a missing table. The
  // steps test calls this again for the same path, so create has to succeed over an existing file.
  void writeTips(const QStringList& tips, const QString& fileName = QStringLiteral("DBTip.dbf")) {
    const QString path = programState().CDBFDIRECTORY() + fileName;
    ASSERT_TRUE(
        xbase::Table::create(path, {{QStringLiteral("NOTA"), xbase::FieldType::Character, 60, 0}}, true)
            .ok());
    xbase::Table table;
    ASSERT_TRUE(table.open(path, {.shared = false}).ok());
    for (const QString& tip : tips) {
      ASSERT_TRUE(table.append().ok());
      ASSERT_TRUE(table.fieldPut(u"NOTA", xbase::Value(tip)).ok());
    }
    // Closed here because the dialog opens the same file afterwards.
    ASSERT_TRUE(table.close().ok());
  }
  QString ini() const { return orlixini::path(programState().CWORKDIR()); }

  QTemporaryDir folder;
};

TEST_F(TipOfDayTest, StepsWrapAroundInBothDirections) {
  struct Case {
    QStringList tips;
    QStringList forward;   // after each SUCCESSIVO from the first
    QStringList backward;  // after each PRECEDENTE from the first
  };
  // Three steps over three tips are enough to wrap: backward from "uno" gives "tre", "due", "uno".
  // A single tip steps onto itself, and an empty table shows empty text.
  const QList<Case> cases = {
      {{"uno", "due", "tre"}, {"due", "tre", "uno"}, {"tre", "due", "uno"}},
      {{"solo"}, {"solo", "solo"}, {"solo", "solo"}},
      {{}, {"", ""}, {"", ""}},
  };
  for (const Case& c : cases) {
    writeTips(c.tips);
    // A fresh dialog for each direction, so both start from the first tip.
    for (bool forward : {true, false}) {
      TIPDAY dialog(nullptr);
      ASSERT_TRUE(dialog.tipsOpen());
      // value(0) gives an empty string for the empty list, where indexing would be out of range.
      EXPECT_EQ(dialog.NOTA1()->toPlainText(), c.tips.value(0));
      for (const QString& expected : forward ? c.forward : c.backward) {
        forward ? dialog.SUCCESSIVO() : dialog.PRECEDENTE();
        EXPECT_EQ(dialog.NOTA1()->toPlainText(), expected) << c.tips.join(u',').toStdString();
      }
      dialog.close();
    }
  }
}

TEST_F(TipOfDayTest, HeadingAndTableFoundInAnyLetterCase) {
  writeTips({QStringLiteral("primo")}, QStringLiteral("dbtip.DBF"));
  TIPDAY dialog(nullptr);
  EXPECT_EQ(dialog.TEXT1()->toPlainText(), texts::text(1422));
  EXPECT_EQ(dialog.NOTA1()->toPlainText(), QStringLiteral("primo"));
  dialog.close();
}

TEST_F(TipOfDayTest, WithoutTipsTableTheTipStaysEmptyAndStepsDoNothing) {
  TIPDAY dialog(nullptr);
  EXPECT_FALSE(dialog.tipsOpen());
  dialog.SUCCESSIVO();
  dialog.PRECEDENTE();
  EXPECT_TRUE(dialog.NOTA1()->toPlainText().isEmpty());
  dialog.close();
}

TEST_F(TipOfDayTest, TheCheckBoxFollowsAndWritesTheStartFlag) {
  struct Case {
    QString stored;
    bool ticked;
  };
  // Case matters: "No" and "Nope" untick the box, while "NO" and an unset flag leave it ticked.
  for (const Case& c : QList<Case>{{{}, true}, {"SI", true}, {"No", false}, {"Nope", false}, {"NO", true}}) {
    orlixini::write(orlixini::TIPOFDAY, c.stored, ini());
    TIPDAY dialog(nullptr);
    EXPECT_EQ(dialog.TIPOFDAY()->isChecked(), c.ticked) << c.stored.toStdString();
    // Flipped so that closing has to write a new state: "SI" starts ticked, is unticked here and
    // comes back as "No", which hides the tip.
    dialog.TIPOFDAY()->setChecked(!c.ticked);
    dialog.show();
    dialog.close();
    EXPECT_EQ(orlixini::read(orlixini::TIPOFDAY, ini()),
              c.ticked ? QStringLiteral("No") : QStringLiteral("SI"));
    EXPECT_EQ(orlixini::hidesTipOfDay(orlixini::read(orlixini::TIPOFDAY, ini())), c.ticked);
  }
}

// Without the picture the strip stays blank: the path looked for is no
// picture and tells the user nothing.
TEST_F(TipOfDayTest, TheStripShowsThePictureOrStaysBlank) {
  {
    TIPDAY dialog(nullptr);
    EXPECT_TRUE(dialog.SLELOGO2()->text().isEmpty());
    EXPECT_TRUE(dialog.SLELOGO2()->pixmap().isNull());
    dialog.close();
  }
  QImage picture(8, 32, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("tip.bmp")), "BMP"));
  // A second dialog, since the first was constructed before the picture existed.
  TIPDAY dialog(nullptr);
  EXPECT_TRUE(dialog.SLELOGO2()->text().isEmpty());
  EXPECT_FALSE(dialog.SLELOGO2()->pixmap().isNull());
  dialog.close();
}

TEST_F(TipOfDayTest, LayoutTextsFit) {
  TIPDAY dialog(nullptr);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&dialog, "TipOfDay"));
}

}  // namespace

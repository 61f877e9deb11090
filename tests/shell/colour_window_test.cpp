/*
 * Checks how the background colour and shade are chosen, stored in COLORI.DBF and painted by the
 * main window's client area, and how MENUEDIT passes commands to its owner. The colour tests work
 * on a program prepared in a temporary folder, and a restart is imitated by resetting the program
 * state and preparing the same folder again. The stored row is read through Python's dbfread, so a
 * mistake shared by the program's own writing and reading would still show.
 */
#include "shell/colour_window.h"
#include "shell/main_window.h"
#include "shell/menu_edit.h"
#include "services/program_state.h"
#include "shell/startup.h"
#include "support/layout_check.h"
#include "support/test_support.h"
#include "ui/framework/toolbar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QTemporaryDir>

namespace {

class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    prepareProgram(folder.path());
    ASSERT_TRUE(prepareBackground());
  }
  void TearDown() override {
    // The path comes from the program state, so the folder is removed before the reset.
    removeWorkingCopyFolder(programState().CTMPDIRECTORY());
    programState().reset();
  }
  // What an independent reader finds in COLORI.DBF.
  QString readByPeer() {
    // Prints the record count, then every field as Python writes it: "1 '' 10 20 30" is one record
    // with no shade name and the colour 10, 20, 30.
    const auto result =
        testsupport::runPython(QStringLiteral("import sys, dbfread\n"
                                              "t = dbfread.DBF(sys.argv[1])\n"
                                              "print(len(t), *[repr(v) for r in t for v in r.values()])"),
                               {coloriPath(folder.path())});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.trimmed();
  }
  QTemporaryDir folder;
};

TEST_F(ColourTest, FirstStartStoresTheBlueShade) {
  EXPECT_EQ(readByPeer(), QStringLiteral("1 'BLU SFUMATO' 0 0 0"));
  EXPECT_EQ(programState().CBACKGROUNDSHADE().trimmed(), QStringLiteral("BLU SFUMATO"));
}

TEST_F(ColourTest, ShadeAndPickerChoicesPersistAcrossARestart) {
  {
    MAINWINDOW window(programState().CAPPTITLE());
    window.applyPickedColour(QColor(10, 20, 30));
    EXPECT_EQ(window.clientArea()->procedure(), SHELLCLIENTAREA::Procedure::PlainColour);
  }
  EXPECT_EQ(readByPeer(), QStringLiteral("1 '' 10 20 30"));
  programState().reset();
  prepareProgram(folder.path());
  ASSERT_TRUE(prepareBackground());
  EXPECT_TRUE(programState().CBACKGROUNDSHADE().isEmpty());
  {
    MAINWINDOW window(programState().CAPPTITLE());
    window.resize(300, 300);
    window.show();
    const QImage image = window.clientArea()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(2, image.height() - 3)), QColor(10, 20, 30));

    COLOREWINDOW dialog(&window);
    dialog.shadeButton(101)->setChecked(true);  // "Rosso."
    dialog.BUTTONOK();
    EXPECT_EQ(window.clientArea()->procedure(), SHELLCLIENTAREA::Procedure::Gradient);
  }
  // Choosing a shade keeps the picked colour in the row; the name beside it decides between
  // gradient and plain colour.
  EXPECT_EQ(readByPeer(), QStringLiteral("1 'ROSSO SFUMATO' 10 20 30"));
}

TEST_F(ColourTest, ShownWindowPaintsTheShadeRowByRow) {
  MAINWINDOW window(programState().CAPPTITLE());
  window.show();
  window.clientArea()->setFixedHeight(255);
  window.clientArea()->setFixedWidth(700);
  window.adjustSize();
  const QImage image = window.clientArea()->viewport()->grab().toImage();
  // Counted on the grabbed image, whose height may differ from the 255 set above, for instance on
  // a scaled screen.
  const int rows = image.height();
  ASSERT_GT(rows, 100);
  for (int row = 0; row < rows; row += 7) {
    const int i = row + 1;
    // The blue falls from top to bottom: with 255 rows, row 0 gives 255 - 1 = 254 and row 7 gives
    // 247. With 510 rows the first quotient is 0, and the lower bound of 1 still makes it 254.
    const int v = 255 - std::max(i * 255 / rows, 1);
    EXPECT_EQ(QColor(image.pixel(1, row)), QColor(0, 0, v)) << row;
  }
  // The gradient has no red or green, so a white pixel can only come from something drawn over it.
  bool white = false;
  for (int y = 0; y < rows && !white; ++y)
    for (int x = 0; x < image.width() && !white; ++x) white = QColor(image.pixel(x, y)) == QColor(Qt::white);
  EXPECT_TRUE(white) << "title text";
}

class RecordingOwner : public MENUEDITOWNER {
 public:
  QStringList calls;
  void BUTTONPRIMO() override { calls << QStringLiteral("PRIMO"); }
  void BUTTONESCI() override { calls << QStringLiteral("ESCI"); }
};

TEST(MenuEditTest, ItemsCallTheOwnersMethodsAndTheToolbarFollowsTheLayout) {
  QWidget window;
  RecordingOwner owner;
  MENUEDIT menu(&window, &owner);
  menu.action(23430)->trigger();
  EXPECT_TRUE(menu.runCommand(23436));
  EXPECT_TRUE(menu.runCommand(23433));  // a method the owner lacks: nothing happens
  // The result says whether the menu knows the command, not whether the owner acted: 23433 is
  // accepted although nothing is recorded, while 1 is refused.
  EXPECT_FALSE(menu.runCommand(1));
  EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("PRIMO"), QStringLiteral("ESCI")}));
  QStringList layout;
  for (QAction* action : menu.toolbar()->actions())
    layout << (action->isSeparator() ? QStringLiteral("|") : QString::number(ui::commandId(action)));
  EXPECT_EQ(layout.join(QLatin1Char(' ')), QStringLiteral("| 23430 23431 | 23432 23433 23434 23435 | 23436"));
  EXPECT_EQ(menu.action(23434)->text(), QStringLiteral("Cancellazione"));
}

TEST_F(ColourTest, LayoutTextsFit) {
  // Declared before the dialog built over it, so that it is destroyed after it.
  MAINWINDOW window(programState().CAPPTITLE());
  COLOREWINDOW dialog(&window);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&dialog, "Colours"));
}

}  // namespace

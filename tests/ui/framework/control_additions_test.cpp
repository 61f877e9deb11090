/*
 * Checks the small pieces of the window framework that act on a widget handed to them: dialog
 * centring, the loading bar, caret and selection helpers, theme calls and tooltips. The tests up
 * to the tooltip ones call their function directly and read the result back from the widget. The
 * tooltip tests share a fixture with faked services and a data window whose surface holds the
 * controls; they ask for the tip text at a point, and one also sends a real help event.
 */
#include "framework_fakes.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/data_window.h"
#include "ui/framework/progress_dialog.h"
#include "ui/framework/tab_control_plus.h"
#include "ui/framework/tooltips.h"
#include "ui/framework/visual_styles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

namespace {

// Each coordinate is half of what the dialog leaves free: (1024 - 300) / 2 = 362 and (768 - 200) /
// 2 = 284. An odd remainder is cut, not rounded: 723 / 2 gives 361 and 567 / 2 gives 283.
TEST(DialogCentre, IsTheHalfOfTheDesktopLessTheDialog) {
  EXPECT_EQ(ui::centredOrigin(QRect(0, 0, 1024, 768), QSize(300, 200)), QPoint(362, 284));
  EXPECT_EQ(ui::centredOrigin(QRect(0, 0, 1024, 768), QSize(301, 201)), QPoint(361, 283));

  QWidget dialog;
  dialog.resize(300, 200);
  dialog.show();
  EXPECT_TRUE(CENTER(&dialog));
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            ui::centredOrigin(dialog.screen()->geometry(), dialog.frameGeometry().size()));
}

TEST(ProgressDialog, NewDialogIsAnEmptyCentredLoadingBar) {
  PROGRESS progress;
  EXPECT_EQ(progress.ODCPROGRESSBAR1->minimum(), 0);
  EXPECT_EQ(progress.ODCPROGRESSBAR1->maximum(), 100);
  EXPECT_EQ(progress.ODCPROGRESSBAR1->value(), 0);
  EXPECT_EQ(progress.windowTitle(), "Loading...");
  EXPECT_FALSE(progress.isModal());
  EXPECT_FALSE(progress.isVisible());
  EXPECT_FALSE(progress.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(progress.windowFlags() & Qt::WindowSystemMenuHint);
  // The position is read after showing and a turn of the event loop, as the frame's size enters
  // into the expected origin.
  progress.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(progress.frameGeometry().topLeft(),
            ui::centredOrigin(progress.screen()->geometry(), progress.frameGeometry().size()));
}

// With a template that opens with a literal the caret goes from 0 to 1, past the bracket. One that
// opens with an edit position leaves it at 0.
TEST(PictureTemplate, LeadingLiteralMovesTheCaretToTheFirstEditPosition) {
  QLineEdit edit;
  edit.setText("(06) 1234");
  edit.setCursorPosition(0);
  ui::TESTFIRSTCHAR("(99) 9999", &edit);
  EXPECT_EQ(edit.cursorPosition(), 1);
  edit.setCursorPosition(0);
  ui::TESTFIRSTCHAR("9999", &edit);
  EXPECT_EQ(edit.cursorPosition(), 0);
}

TEST(SingleLineEdit, MouseButtonUpSelectsAll) {
  QLineEdit edit("abc");
  ui::MOUSEBUTTONUPMODIFICATO(&edit);
  EXPECT_EQ(edit.selectedText(), "abc");
  edit.clear();
  ui::MOUSEBUTTONUPMODIFICATO(&edit);
  EXPECT_EQ(edit.cursorPosition(), 0);
  EXPECT_FALSE(edit.hasSelectedText());
}

TEST(VisualStyles, StartUpAnswerAndThemeServices) {
  EXPECT_TRUE(INITXPSTYLES());
  EXPECT_TRUE(ISXPSTYLES());
  EXPECT_EQ(ENABLETHEMEDIALOGTEXTURE(nullptr, kThemeTabPageTexture), 1u);
  QWidget parent;
  auto* child = new QWidget(&parent);
  // Turned on first, so that finding it off afterwards proves the theme call changed it.
  child->setAutoFillBackground(true);
  EXPECT_EQ(ENABLETHEMEDIALOGTEXTURE(child, kThemeTabPageTexture), 0u);
  EXPECT_FALSE(child->autoFillBackground());
  QImage image(10, 10, QImage::Format_ARGB32);
  // Declared after the image, so the painter ends before the image it draws on is destroyed.
  QPainter painter(&image);
  EXPECT_EQ(DRAWTHEMEPARENTBACKGROUND(child, painter, QRect(0, 0, 10, 10)), 0u);
}

class TooltipTest : public ::testing::Test {
 protected:
  // Declared before the window, so the fakes exist while it is built and until it is gone.
  fakes::Services services;
  V4_EXTDATAWINDOW window{nullptr, QSize(400, 300)};
};

// A control's own tip text is answered as it is. A hyperlabel description counts only where its
// use as a tooltip was switched on, so the third field, which has just the description, answers an
// empty text like the plain one.
TEST_F(TooltipTest, ControlTextThenHyperlabelThenNothing) {
  auto* salva = new QPushButton("Salva", window.SURFACE());
  ui::setTOOLTIPTEXT(salva, "Salva");
  auto* nome = new QLineEdit(window.SURFACE());
  ui::setUSEHLFORTOOLTIP(nome, true);
  ui::setHYPERLABELDESCRIPTION(nome, "Nome del soggetto");
  auto* hidden = new QLineEdit(window.SURFACE());
  ui::setHYPERLABELDESCRIPTION(hidden, "non mostrato");
  auto* plain = new QLineEdit(window.SURFACE());

  EXPECT_EQ(ui::PROCESSTOOLTIPXP(salva, {1, 1}), "Salva");
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(nome, {1, 1}), "Nome del soggetto");
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(hidden, {1, 1}), "");
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(plain, {1, 1}), "");

  // The request itself: the handler answers it for application windows.
  window.show();
  QHelpEvent request(QEvent::ToolTip, QPoint(2, 2), nome->mapToGlobal(QPoint(2, 2)));
  // Sent, not posted: the handler has run when this returns, so the tip can be read at once.
  QCoreApplication::sendEvent(nome, &request);
  EXPECT_EQ(QToolTip::text(), "Nome del soggetto");
}

TEST_F(TooltipTest, InnerFieldOfAComboShowsTheComboTip) {
  auto* combo = new QComboBox(window.SURFACE());
  // The combo has no inner line edit until it is editable.
  combo->setEditable(true);
  ui::setTOOLTIPTEXT(combo, "Tipo soggetto");
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(combo->lineEdit(), {1, 1}), "Tipo soggetto");

  auto* button = new QPushButton(window.SURFACE());
  ui::setTOOLTIPTEXT(button, "Apri");
  // The counterpart of the combo: a label inside a button does not take over the button's tip.
  auto* inner = new QLabel("x", button);
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(inner, {1, 1}), "");
}

TEST_F(TooltipTest, TabTipAndToolbarTipWithCommandDescription) {
  TABCONTROLPLUS tabs(&window);
  tabs.resize(300, 200);
  tabs.APPENDTAB("TAB1", "Elenco", nullptr);
  tabs.APPENDTAB("TAB2", "Dati", nullptr);
  // The tip differs from the tab's caption "Dati", so the answer can be told apart from the
  // caption.
  tabs.tabBar()->setTabToolTip(1, "Dati anagrafici");
  tabs.show();
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(tabs.tabBar(), tabs.tabBar()->tabRect(1).center()), "Dati anagrafici");

  QToolBar toolbar;
  auto* action = toolbar.addAction("Nuovo");
  action->setToolTip("Nuovo documento");
  action->setStatusTip("Crea un nuovo documento");
  auto* button = toolbar.widgetForAction(action);
  // Emptied so that the status read below comes from this request.
  services.status.clear();
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(button, {1, 1}), "Nuovo documento");
  EXPECT_EQ(services.lastStatus(), "Crea un nuovo documento");
  // Without a status bar the tip is still answered, but the command's description goes nowhere.
  services.statusBar = false;
  services.status.clear();
  EXPECT_EQ(ui::PROCESSTOOLTIPXP(button, {1, 1}), "Nuovo documento");
  EXPECT_TRUE(services.status.isEmpty());
}

}  // namespace

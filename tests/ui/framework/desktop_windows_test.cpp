#include "framework_fakes.h"

#include "ui/framework/data_window.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// A data window with one registered control, as the program's windows are.
V4_EXTDATAWINDOW* dataWindow(QWidget* owner, const QString& text) {
  auto* window = new V4_EXTDATAWINDOW(owner, QSize(300, 200));
  auto* edit = new QLineEdit(text, window->SURFACE());
  edit->setGeometry(10, 10, 200, 24);
  window->REGISTERDYNCONTROL(edit, ui::DynAxis::WIDTH);
  return window;
}

class DesktopWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setCentralWidget(area);
    main.resize(900, 700);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  }
  void TearDown() override {
    area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  fakes::Services services;
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
};

TEST_F(DesktopWindowsTest, AWindowOpenedBesideAMaximizedOneShowsItsControls) {
  auto* explorer = dataWindow(&main, QStringLiteral("explorer"));
  ASSERT_EQ(ui::showInClientArea(&main, explorer), explorer);
  explorer->showMaximized();
  QCoreApplication::processEvents();

  // Opened from a control inside the explorer, as the menu's commands are.
  auto* users = dataWindow(explorer->SURFACE(), QStringLiteral("utenti"));
  ASSERT_EQ(ui::showInClientArea(explorer->SURFACE(), users), users);
  QCoreApplication::processEvents();
  EXPECT_EQ(area->activeSubWindow(), users);
  EXPECT_TRUE(users->isMaximized());
  // A surface left with its updates off stays blank for good.
  EXPECT_TRUE(users->SURFACE()->updatesEnabled());
  users->showNormal();
  QCoreApplication::processEvents();
  EXPECT_TRUE(users->SURFACE()->updatesEnabled());
  EXPECT_TRUE(users->SURFACE()->findChild<QLineEdit*>()->isVisible());
}

TEST_F(DesktopWindowsTest, AWidgetGoesIntoTheClientAreaInItsOwnSubWindow) {
  auto* plain = new QLineEdit(QStringLiteral("pannello"));
  QMdiSubWindow* child = ui::showInClientArea(&main, plain);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->widget(), plain);
  EXPECT_TRUE(child->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_TRUE(plain->isVisible());
  EXPECT_EQ(area->activeSubWindow(), child);
}

TEST_F(DesktopWindowsTest, AWindowOutsideTheClientAreaBelongsToItsOwnerAndGoesWithIt) {
  QMainWindow lone;  // no client area
  lone.show();
  auto* form = dataWindow(&lone, QStringLiteral("scheda"));
  EXPECT_EQ(ui::showInClientArea(&lone, form), nullptr);
  EXPECT_TRUE(form->isWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_EQ(form->windowHandle()->transientParent(), lone.windowHandle());

  QPointer<QWidget> guard(form);
  EXPECT_TRUE(ui::closeOwnedWindows(&lone));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(!guard || !guard->isVisible());
}

TEST_F(DesktopWindowsTest, AWindowPlacedAtTheScreensTopKeepsItsTitleBarOnTheScreen) {
  ui::keepWindowsOnScreen();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window;
  window.resize(screen.width() + 200, 300);
  // Centred over an owner near the top, its title bar would be above it.
  window.move(screen.left() - 50, screen.top() - 40);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().top();
  EXPECT_GT(window.geometry().top(), screen.top());
}

// A main window grows until its client area (an MDI area's viewport) holds
// what is asked, with its menu and status bars around it; asked for more
// than the screen has, it takes the screen's available area and no more.
TEST_F(DesktopWindowsTest, AMainWindowGrowsToHoldItsClientAreaWithinTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    QSize asked;
    bool held;
  } cases[] = {{QSize(300, 200), true}, {screen.size() + QSize(400, 400), false}};
  for (const auto& c : cases) {
    QMainWindow window;
    auto* area = new QMdiArea;
    window.setCentralWidget(area);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.statusBar()->showMessage(QStringLiteral("Pronto"));
    window.resize(100, 80);
    ui::sizeToHold(window, c.asked);
    window.show();
    QCoreApplication::processEvents();
    ui::sizeToHold(window, c.asked);  // once shown, as laid out
    QCoreApplication::processEvents();
    const QSize client = area->viewport()->size();
    if (c.held) {
      EXPECT_GE(client.width(), c.asked.width());
      EXPECT_GE(client.height(), c.asked.height());
    } else {
      EXPECT_LT(client.width(), c.asked.width());
      EXPECT_GT(window.width(), screen.width() / 2);
      EXPECT_GT(window.height(), screen.height() / 2);
    }
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().width();
  }
}

// A dialog owned without a parent, a box with one and a dialog without a
// caption open centred over their owner's window; a dialog its code placed
// keeps its place.
TEST_F(DesktopWindowsTest, DialogsAndBoxesOpenCentredOverTheirOwner) {
  ui::keepWindowsOnScreen();
  main.move(200, 150);
  QCoreApplication::processEvents();
  const QPoint centre = main.geometry().center();
  QDialog owned;
  owned.resize(300, 200);
  ui::setOwner(&owned, &main);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione"), QStringLiteral("Testo"), QMessageBox::Ok,
                  &main);
  QDialog uncaptioned(&main, Qt::Dialog | Qt::CustomizeWindowHint);
  uncaptioned.resize(250, 150);
  QDialog placed(&main);
  placed.resize(200, 100);
  placed.move(main.geometry().topLeft() + QPoint(10, 10));
  for (QWidget* dialog :
       {static_cast<QWidget*>(&owned), static_cast<QWidget*>(&box), static_cast<QWidget*>(&uncaptioned)}) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (dialog->geometry().center() - centre).manhattanLength() <= 8; }, 2000))
        << dialog->geometry().center().x() << "," << dialog->geometry().center().y();
  }
  placed.show();
  QCoreApplication::processEvents();
  // Where its code put it, but for the frame's allowance at the screen's edge.
  EXPECT_LE((placed.geometry().topLeft() - (main.geometry().topLeft() + QPoint(10, 10))).manhattanLength(), 8);
}

// A dialog that belongs to no window (OrlixDocPDF's one window) opens in the
// middle of its screen, not fixed at its top-left corner by the screen check.
TEST_F(DesktopWindowsTest, ADialogOfNoWindowOpensInTheMiddleOfTheScreen) {
  ui::keepWindowsOnScreen();
  QDialog alone;
  alone.setFixedSize(500, 300);
  alone.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
  const QPoint centre = alone.screen()->availableGeometry().center();
  EXPECT_TRUE(QTest::qWaitFor([&] { return (alone.geometry().center() - centre).manhattanLength() <= 8; }, 2000))
      << alone.geometry().center().x() << "," << alone.geometry().center().y();
}

TEST_F(DesktopWindowsTest, AMessageBoxWithAShortTextHoldsItsWholeCaptionBesideTheFramesButtons) {
  ui::keepWindowsOnScreen();
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Attenzione importante"), QStringLiteral("x"),
                  QMessageBox::Ok, &main);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const int caption = QFontMetrics(font).horizontalAdvance(box.windowTitle());
  const int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  // Icon and three buttons beside the caption; Qt alone leaves 50 pixels.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.width() >= caption + 4 * bar; }, 2000))
      << box.width() << " < " << caption << " + 4 x " << bar;
}

TEST(FileDialogsTest, ASaveDialogWithOneTypeAddsItsSuffix) {
  struct Case {
    const char* name;
    const char* filter;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/tmp/copia_esterna", "Documenti PDF (*.pdf)", "/tmp/copia_esterna.pdf"},
           {"/tmp/copia_esterna", "*.pdf", "/tmp/copia_esterna.pdf"},
           {"/tmp/copia.pdf", "PDF (*.pdf)", "/tmp/copia.pdf"},
           {"/tmp/copia.txt", "PDF (*.pdf)", "/tmp/copia.txt"},
           {"/tmp/copia", "Immagini (*.tif *.jpg)", "/tmp/copia"},
           {"/tmp/copia", "Tutti (*)", "/tmp/copia"},
           {"/tmp/copia", "", "/tmp/copia"},
           {"", "PDF (*.pdf)", ""},
       })
    EXPECT_EQ(ui::withChosenSuffix(QString::fromUtf8(c.name), QString::fromUtf8(c.filter)),
              QString::fromUtf8(c.expected))
        << c.name << " / " << c.filter;

  // The dialog itself, as the user fills it in.
  QTemporaryDir folder;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("copia_esterna"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const QString chosen =
      ui::askSaveFileName(nullptr, QString(), folder.path(), QStringLiteral("Documenti PDF (*.pdf)"));
  EXPECT_EQ(chosen, QDir(folder.path()).filePath(QStringLiteral("copia_esterna.pdf")));
}

}  // namespace

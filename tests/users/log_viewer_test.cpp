#include "users/log_viewer.h"
#include "support/layout_check.h"
#include "ui/framework/dialog_units.h"
#include "windows_fixture.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QStyle>
#include <QToolTip>

namespace {

class LogViewerTest : public userstest::WindowsTest {
 protected:
  static void addLogRow(const QString& document, const QString& user, const QString& text) {
    addRow("DBLOGFILE", {{"NDOC", xbase::Value(document)},
                         {"UTENTE", xbase::Value(user)},
                         {"ORA", xbase::Value(QString("10:00:00"))},
                         {"TESTO", xbase::Value(text)}});
  }
  QStringList captions(MYSEEKBBROWSER* grid) const {
    QStringList shown;
    for (int i = 0; i < grid->model()->columnCount(); ++i)
      shown << grid->model()->headerData(i, Qt::Horizontal).toString();
    return shown;
  }
};

TEST_F(LogViewerTest, AnEmptyLogShowsTheFiveCaptions) {
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  EXPECT_EQ(viewer->windowTitle(), "Log ");
  EXPECT_EQ(captions(viewer->BBROWSER1()), (QStringList{"Nr doc", "Utente", "Data", "Ora", "Testo"}));
  EXPECT_EQ(viewer->BBROWSER1()->model()->rowCount(), 0);
}

TEST_F(LogViewerTest, TheTextTakesTheWidthOfAMaximizedWindow) {
  addLogRow("LOGIN", "SUP", "Login fallito! Ma la password era scritta in maiuscolo, forse");
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  viewer->showMaximized();
  QCoreApplication::processEvents();
  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  const int text = grid->GETCOLUMN(QStringLiteral("TESTO"));
  ASSERT_EQ(text, grid->model()->columnCount() - 1);
  QHeaderView* header = grid->horizontalHeader();
  EXPECT_EQ(header->sectionViewportPosition(text) + header->sectionSize(text), grid->viewport()->width());
}

// The window opens wide enough for the text column to show the field's 30
// characters whole, the longest texts the program writes among them: no
// cell of the column is cut (none has a tip of its own).
TEST_F(LogViewerTest, TheTextColumnShowsTheFieldWholeAtTheSizeTheWindowOpens) {
  const QStringList texts = {"USCITA PROGRAMMA senza entrare", "Documento spedito - invio post",
                             "Stampa elenco documenti filtro", "Login fallito! Mario Rossi Bia"};
  for (const QString& text : texts) {
    ASSERT_EQ(text.size(), 30);
    addLogRow("LOGOUT", "SUP", text);
  }
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  QCoreApplication::processEvents();
  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  const int text = grid->GETCOLUMN(QStringLiteral("TESTO"));
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  for (int row = 0; row < texts.size(); ++row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, text));
    EXPECT_GE(cell.width() - 2 * margin, grid->fontMetrics().horizontalAdvance(texts[row])) << row;
    EXPECT_LE(cell.right(), grid->viewport()->width()) << row;
  }
  // Within the main window's client area.
  EXPECT_LE(viewer->width(), area->viewport()->width());
}

// In a window made narrower, a text as long as the field is cut by its
// column: the cell's tooltip (the program's own, asked as the mouse rests
// there) tells it whole. A text the column shows whole has no tip of its
// own, nor has any other column's cell.
TEST_F(LogViewerTest, ATextItsColumnCutsIsReadWholeInTheCellsTooltip) {
  const QString whole = "Stampa elenco documenti filtro";  // the field's 30 characters
  ASSERT_EQ(whole.size(), 30);
  addLogRow("0000000001", "SUP", whole);
  addLogRow("0000000002", "SUP", "Ok");
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  viewer->resize(ui::dialogRect(0, 0, 293, 276).size());
  QCoreApplication::processEvents();
  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  const int text = grid->GETCOLUMN(QStringLiteral("TESTO"));
  const QRect cut = grid->visualRect(grid->model()->index(0, text));
  ASSERT_LT(cut.width(), grid->fontMetrics().horizontalAdvance(whole)) << "the column cuts the text";
  // Each asked before any tip has shown.
  const auto tipAt = [&](const QPoint& at) {
    QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(grid->visualRect(grid->model()->index(1, text)).center()), QString());
  EXPECT_EQ(tipAt(grid->visualRect(grid->model()->index(0, 1)).center()), QString());
  EXPECT_EQ(tipAt(cut.center()), whole);
  QToolTip::hideText();
}

TEST_F(LogViewerTest, RowsInAppendOrderForEveryUserPaintedWithTheNewestSelected) {
  programState().setCCURRENTUSER("ROS");
  addLogRow("LOGIN", "SUP", "LOGIN eseguito SUP");
  addLogRow("0000000001", "VER", "Apertura modifica");
  addLogRow("LOGOUT", "BIA", "Uscita");
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  QAbstractItemModel* model = viewer->BBROWSER1()->model();
  ASSERT_EQ(model->rowCount(), 3);
  QStringList users;
  for (int row = 0; row < 3; ++row) users << model->index(row, 1).data().toString();
  EXPECT_EQ(users, (QStringList{"SUP", "VER", "BIA"}));
  EXPECT_EQ(viewer->BBROWSER1()->currentIndex().row(), 2);

  // Painted: every row's text, the newest row highlighted.
  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  const QImage image = grid->viewport()->grab().toImage();
  const QPalette palette = grid->palette();
  const QList<QColor> highlights = {palette.color(QPalette::Active, QPalette::Highlight),
                                    palette.color(QPalette::Inactive, QPalette::Highlight)};
  // Per row: pixels of the highlight, and pixels of text (darker than the
  // base, or lighter than the highlight).
  auto band = [&](int row) {
    int highlighted = 0, text = 0;
    for (int column = 0; column < 5; ++column) {
      // Inside the cell, clear of the grid lines, as far as it is in view.
      const QRect cell = grid->visualRect(grid->model()->index(row, column))
                             .adjusted(2, 2, -2, -2)
                             .intersected(image.rect());
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
          const QColor pixel = image.pixelColor(x, y);
          if (highlights.contains(pixel))
            ++highlighted;
          else if (pixel != palette.color(QPalette::Base) && pixel != palette.color(QPalette::AlternateBase))
            ++text;
        }
    }
    return std::pair(highlighted, text);
  };
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(band(row).first, 0) << row;
    EXPECT_GT(band(row).second, 20) << row;
  }
  EXPECT_GT(band(2).first, 100);
  EXPECT_GT(band(2).second, 20);
}

TEST_F(LogViewerTest, NothingTypedIntoTheGridChangesTheLog) {
  addLogRow("LOGIN", "SUP", "LOGIN eseguito SUP");
  addLogRow("LOGOUT", "SUP", "Uscita");
  const QByteArray before = fileBytes("LOGFILE.dbf");
  auto* viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  grid->setFocus();
  for (int key :
       {Qt::Key_F2, Qt::Key_X, Qt::Key_Return, Qt::Key_Delete, Qt::Key_Up, Qt::Key_Y, Qt::Key_Enter})
    QTest::keyClick(grid, Qt::Key(key));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                     grid->visualRect(grid->model()->index(0, 4)).center());
  QTest::keyClicks(grid->focusWidget() ? grid->focusWidget() : grid, "cambiato");
  QTest::keyClick(grid, Qt::Key_Return);
  viewer->close();
  EXPECT_EQ(fileBytes("LOGFILE.dbf"), before);
}

TEST_F(LogViewerTest, ClosingTheWindowFreesItWithItsGridAndTheProgramGoesOn) {
  addLogRow("LOGIN", "SUP", "LOGIN eseguito SUP");
  QPointer<DWLOGACCESSI> viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  QPointer<MYSEEKBBROWSER> grid = viewer->BBROWSER1();
  grid->setFocus();
  EXPECT_TRUE(viewer->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull());
  EXPECT_TRUE(grid.isNull());
  // Open again, the log still shows its row.
  viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  show(viewer);
  EXPECT_EQ(viewer->BBROWSER1()->model()->rowCount(), 1);
}

TEST_F(LogViewerTest, AMissingLogIsNamedAndNoWindowOpens) {
  ASSERT_TRUE(QFile::remove(folder() + "LOGFILE.dbf"));
  EXPECT_EQ(DWLOGACCESSI::open(&main), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes.first().text.contains("LOGFILE.dbf"));
  EXPECT_FALSE(QFile::exists(folder() + "LOGFILE.dbf"));
}

TEST_F(LogViewerTest, LayoutTextsFit) {
  addLogRow("0000000001", "SUP", "Inserimento documento");
  const QPointer<DWLOGACCESSI> viewer = DWLOGACCESSI::open(&main);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(layoutcheck::shownTextsFit(viewer, "LogAccessi"));
  delete viewer.data();  // never put in the area, it would outlive the test
}

}  // namespace

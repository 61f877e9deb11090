// The explorer's close button pressed with the mouse, on the desktop, while
// a search runs off the window's thread: the press comes from the window
// system as a user's does (to the main window's top-level window first, not
// to the explorer's frame), is heard and told, and the explorer closes once
// the search is over.

#include "archive/archive_fixture.h"
#include "archive/close_during_search.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "services/lookups.h"
#include "support/test_support.h"
#include "support/window_tour.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>


#include <cstdlib>
#include <string>

namespace {

using archivetest::Row;

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The explorer in its own frame, or maximized (its buttons in the menu bar).
class ExplorerCloseTest : public archivetest::ArchiveTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    programState().reset();
    ArchiveTest::TearDown();
  }
};

// 12,000 documents, a third of them with the word sought, the word index
// marked out of step so that the search reads every document off the
// window's thread; in a pause of its wait xdotool clicks the explorer's close
// button in its title bar, or in the menu bar.
TEST_P(ExplorerCloseTest, TheCloseButtonClickedDuringASearchIsToldAndClosesTheExplorerAtItsEnd) {
  if (!tour::onDesktop() || !onPath("xdotool")) GTEST_SKIP() << "needs the desktop and xdotool";
  std::vector<Row> documents;
  for (int n = 1; n <= 12000; ++n)
    documents.push_back({{"CODICE", QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'))},
                         {"TIPODOC", "B"},
                         {"OGGETTO", n % 3 ? QStringLiteral("Documento") : QStringLiteral("Fattura Verdi")},
                         {"UTENTE", "ROS"},
                         {"SECURITY", "1"}});
  makeArchive({{"DBGRUPPI", {{{"CODICE", "B"}, {"DENOM", "Piena"}}}}, {"DOCUMENTI", documents}});
  programState().setCCURRENTUSER("ROS");
  programState().setCPROTECTIONLEVEL("3");
  ASSERT_TRUE(OPENLOOKUPS());
  ASSERT_TRUE(OPENSOGGETTILK());
  {
    auto table = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(table->S_BUILD());
  }
  // A press of the mouse's button over the close button, as the window
  // system hands it over: to the main window's top-level window.
  const bool maximized = GetParam();
  archivetest::closeDuringSearch(
      folder(),
      [maximized](QMdiSubWindow* window) {
        QPoint button = window->mapToGlobal(titleBarCloseButton(window).center());
        if (maximized) {
          QWidget* controls =
              static_cast<QMainWindow*>(window->window())->menuBar()->cornerWidget(Qt::TopRightCorner);
          ASSERT_FALSE(maximizedCloseButton(controls).isEmpty());
          button = controls->mapToGlobal(maximizedCloseButton(controls).center());
        }
        const std::string command = "xdotool mousemove --sync " + std::to_string(button.x()) + " " +
                                    std::to_string(button.y()) + " click 1";
        EXPECT_EQ(std::system(command.c_str()), 0);
      },
      maximized);
}

INSTANTIATE_TEST_SUITE_P(Frames, ExplorerCloseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Maximized" : "InItsFrame"; });

}  // namespace

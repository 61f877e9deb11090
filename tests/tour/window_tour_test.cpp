// The window tour: every window of OrlixDoc (as the administrator and as a
// level-1 user, with the explorer maximized and not), of OrlixDocViewer and
// of OrlixDocPDF opens with its controls shown inside it, above its owner and
// on the screen, closes with the program still running, and closing each
// main window ends its program. On a private X server with a window manager
// when Xvfb and openbox are installed, else offscreen.

#include "platform/xbase/settings.h"
#include "support/window_tour.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Every window the tour meets must look right to its user.
struct Checks {
  QStringList problems;
  int windows = 0;
  tour::Visitor visitor() {
    return [this](const tour::Stop& stop) {
      ++windows;
      problems << tour::problemsOf(stop);
    };
  }
};

void expectClean(const tour::Report& report, const Checks& checks, int fewestWindows) {
  EXPECT_TRUE(report.ended) << "closing the main window did not end the program";
  EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join('\n').toStdString();
  EXPECT_TRUE(checks.problems.isEmpty()) << checks.problems.join('\n').toStdString();
  EXPECT_GE(checks.windows, fewestWindows) << report.visited.join('\n').toStdString();
}

class WindowTourTest : public ::testing::TestWithParam<std::tuple<tour::User, bool>> {};

TEST_P(WindowTourTest, EveryWindowOfOrlixDoc) {
  const auto [user, maximized] = GetParam();
  tour::MainArchive archive;
  Checks checks;
  const tour::Report report =
      tour::tourOrlixDoc(archive, {.user = user, .maximizeExplorer = maximized}, checks.visitor());
  expectClean(report, checks, user == tour::User::Administrator ? 20 : 10);
}

INSTANTIATE_TEST_SUITE_P(
    UsersAndExplorer, WindowTourTest,
    ::testing::Combine(::testing::Values(tour::User::Administrator, tour::User::LevelOne), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == tour::User::Administrator ? "Administrator"
                                                                              : "LevelOne") +
             (std::get<1>(info.param) ? "ExplorerMaximized" : "ExplorerNormal");
    });

TEST(WindowTour, EveryWindowOfOrlixDocViewer) {
  tour::ViewerDisc disc;
  Checks checks;
  expectClean(tour::tourViewer(disc, checks.visitor()), checks, 4);
  // The viewer opens every table read-only; the tours after it in this
  // process write theirs.
  EXPECT_FALSE(xbase::settings().readOnlyFiles);
}

TEST(WindowTour, EveryWindowOfOrlixDocPDF) {
  tour::MainArchive archive;
  Checks checks;
  expectClean(tour::tourPdfImport(archive, checks.visitor()), checks, 2);
}

}  // namespace

int main(int argc, char** argv) {
  return tour::desktopMain(argc, argv);
}

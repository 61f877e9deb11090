// Every window the tour opens, in all three programs, has room for each of
// its texts and no control over a sibling's text; each window's picture is
// left in the build folder's "layout" folder. Run at the screen's scale and
// again at 1.5 (QT_SCALE_FACTOR).

#include "support/layout_check.h"
#include "support/window_tour.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMdiSubWindow>
#include <QRegularExpression>

#include <functional>

namespace {

// Checks every window the tour meets; its picture is named after the steps
// that opened it.
struct LayoutVisitor {
  QStringList faults;
  int windows = 0;
  QHash<QString, int> named;  // a second window of one step is named with "_2"
  tour::Visitor visitor() {
    return [this](const tour::Stop& stop) {
      ++windows;
      QString name = stop.step;
      name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
      if (const int times = ++named[name]; times > 1) name += QStringLiteral("_%1").arg(times);
      auto* child = qobject_cast<QMdiSubWindow*>(stop.window);
      QWidget* content = child && child->widget() ? child->widget() : stop.window;
      layoutcheck::saveShot(stop.window, name);
      faults << layoutcheck::cutTexts(content, name);
      // Every page of its tabs as well.
      tour::forEachHiddenTabPage(content, [&](const QString& tab) {
        QString page = name + QStringLiteral("_tab_") + tab;
        page.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        layoutcheck::saveShot(stop.window, page);
        faults << layoutcheck::cutTexts(content, page);
      });
    };
  }
};

// Runs a tour with the layout visitor: at least `fewest` windows, none cut.
void expectEveryTextFits(const std::function<void(const tour::Visitor&)>& run, int fewest) {
  LayoutVisitor layout;
  run(layout.visitor());
  EXPECT_GE(layout.windows, fewest);
  EXPECT_TRUE(layout.faults.isEmpty()) << layout.faults.join('\n').toStdString();
}

TEST(WindowLayout, EveryWindowOfOrlixDoc) {
  tour::MainArchive archive;
  expectEveryTextFits(
      [&](const tour::Visitor& visit) {
        tour::tourOrlixDoc(archive, {.user = tour::User::Administrator}, visit);
      },
      20);
}

TEST(WindowLayout, EveryWindowOfOrlixDocViewer) {
  tour::ViewerDisc disc;
  expectEveryTextFits([&](const tour::Visitor& visit) { tour::tourViewer(disc, visit); }, 4);
}

TEST(WindowLayout, EveryWindowOfOrlixDocPDF) {
  tour::MainArchive archive;
  expectEveryTextFits([&](const tour::Visitor& visit) { tour::tourPdfImport(archive, visit); }, 2);
}

}  // namespace

int main(int argc, char** argv) {
  return tour::desktopMain(argc, argv);
}

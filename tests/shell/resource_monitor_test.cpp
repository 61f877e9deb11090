/*
 * Checks the resource window: the figures read for this process, the timer that refreshes them,
 * and the list of aliases open in the engine. Each window gets the fixture's own work areas, so
 * its list depends on what the test itself opened. Timer events are built and sent by hand, so the
 * refresh test need not wait for the clock.
 */
#include "shell/resource_monitor.h"

#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "support/layout_check.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimerEvent>

namespace {

// A monitor whose figures count its refreshes.
class CountingMonitor : public FLOATWIN {
 public:
  using FLOATWIN::FLOATWIN;
  mutable int refreshes = 0;

 protected:
  // Puts the running count in dynUsed, so the DYNUSED text tells which refresh it shows. A call
  // made while the base constructor runs would not reach this override, so counting starts at the
  // first tick.
  ResourceFigures figures() const override {
    ResourceFigures figures;
    figures.dynUsed = ++refreshes;
    return figures;
  }
};

class ResourceMonitorTest : public ::testing::Test {
 protected:
  // A fixture member, so it outlives the monitors, which are locals of the tests and hold its
  // address.
  xbase::WorkAreas areas;
};

TEST_F(ResourceMonitorTest, TheFiguresOfThisProcess) {
  const ResourceFigures figures = readResourceFigures();
  EXPECT_GT(figures.residentKb, 0);
  EXPECT_GE(figures.virtualKb, figures.residentKb);
  EXPECT_GE(figures.threads, 1);
  EXPECT_GE(figures.openFiles, 3);
  EXPECT_GT(figures.memTotalKb, 0);
  if (!testsupport::kAddressSanitizer) {  // mallinfo
    EXPECT_GT(figures.dynSize, 0);
  }
  EXPECT_GE(figures.dynMax, figures.dynSize);

  FLOATWIN monitor(nullptr, &areas);
  bool ok = false;
  // toLongLong clears ok on text that is not purely a number, so a unit after the figure would
  // fail here.
  EXPECT_GT(monitor.figure(QStringLiteral("SYSTEM"))->text().toLongLong(&ok), 0);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(monitor.figure(QStringLiteral("DYNSIZE"))->text().contains(u' '));
}

TEST_F(ResourceMonitorTest, RefreshesOnItsTimerUntilItEnds) {
  CountingMonitor monitor(nullptr, &areas);
  ASSERT_NE(monitor.timerId(), 0);
  QTimerEvent tick(monitor.timerId());
  QCoreApplication::sendEvent(&monitor, &tick);
  EXPECT_EQ(monitor.figure(QStringLiteral("DYNUSED"))->text(), QStringLiteral("1"));
  QCoreApplication::sendEvent(&monitor, &tick);
  EXPECT_EQ(monitor.figure(QStringLiteral("DYNUSED"))->text(), QStringLiteral("2"));

  // Another timer's tick is not a refresh.
  QTimerEvent other(monitor.timerId() + 1000);
  QCoreApplication::sendEvent(&monitor, &other);
  EXPECT_EQ(monitor.refreshes, 2);

  monitor.show();
  monitor.ENDDIALOG(0);
  EXPECT_EQ(monitor.timerId(), 0);
  EXPECT_FALSE(monitor.isVisible());
}

TEST_F(ResourceMonitorTest, ListsTheAliasesTheEngineHasOpen) {
  QTemporaryDir folder;
  for (const char* alias : {"LKCONTATORI", "SOGGETTILK", "DOCUMENT"}) {
    const QString path = folder.filePath(QString::fromLatin1(alias) + QStringLiteral(".dbf"));
    ASSERT_TRUE(xbase::Table::create(path, {{QStringLiteral("A"), xbase::FieldType::Character, 1, 0}}).ok());
    ASSERT_TRUE(areas.use(path, QString::fromLatin1(alias), {.shared = true}).ok());
  }

  FLOATWIN monitor(nullptr, &areas);
  EXPECT_EQ(monitor.SERVERLIST()->count(), 0);
  monitor.OPENWAREA();
  QStringList listed;
  for (int row = 0; row < monitor.SERVERLIST()->count(); ++row)
    listed << monitor.SERVERLIST()->item(row)->text();
  // Last opened comes first: the loop opened LKCONTATORI, SOGGETTILK, DOCUMENT.
  EXPECT_EQ(listed, (QStringList{"DOCUMENT", "SOGGETTILK", "LKCONTATORI"}));

  ASSERT_TRUE(areas.close(u"SOGGETTILK").ok());
  EXPECT_EQ(monitor.SERVERLIST()->count(), 3);  // the list is filled only on request
  // SYSTEMSERVERS asks the engine afresh, so it already lacks the closed alias while the widget
  // keeps its 3 rows.
  EXPECT_EQ(monitor.SYSTEMSERVERS(), (QStringList{"DOCUMENT", "LKCONTATORI"}));
  monitor.OPENWAREA();
  // Refilling replaces the old rows: 2, not 3 + 2.
  EXPECT_EQ(monitor.SERVERLIST()->count(), 2);
}

TEST_F(ResourceMonitorTest, WithoutOpenAreasTheListIsEmpty) {
  FLOATWIN monitor(nullptr, &areas);
  monitor.OPENWAREA();
  EXPECT_EQ(monitor.SERVERLIST()->count(), 0);
}

TEST_F(ResourceMonitorTest, LayoutTextsFit) {
  FLOATWIN monitor(nullptr, &areas);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&monitor, "ResourceMonitor"));
}

}  // namespace

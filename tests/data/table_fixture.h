#pragma once

// A data folder of its own for each test: the runtime's default folder points
// at a fresh temporary folder and is put back afterwards.

#include "data/contatori.h"
#include "data/tableclass.h"
#include "platform/xbase/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace datatest {

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedFolder_ = xbase::settings().defaultFolder;
    savedExclusive_ = xbase::settings().exclusive;
    xbase::settings().defaultFolder = folder();
    xbase::settings().exclusive = false;
  }
  void TearDown() override {
    xbase::settings().defaultFolder = savedFolder_;
    xbase::settings().exclusive = savedExclusive_;
  }

  QString folder() const { return dir_.path() + QLatin1Char('/'); }

  // Creates the class's empty data file in the data folder under its own name.
  void createTable(const char* className) {
    const auto* table = data::findTableDescription(QString::fromLatin1(className));
    ASSERT_NE(table, nullptr) << className;
    const auto status =
        xbase::Table::create(folder() + QString::fromLatin1(table->fileName), data::structureOf(*table));
    ASSERT_TRUE(status.ok()) << className << ": " << status.message().toStdString();
  }

  // The class's data file with its orders, holding the rows (field name →
  // text); a row with the field "*" is stored deleted.
  template <typename Class>
  void table(const std::vector<std::vector<std::pair<const char*, QString>>>& rows) {
    createTable(data::TableClass::make<Class>()->description().className);
    data::InitArgs exclusiveOpen;
    exclusiveOpen.shared = false;
    auto exclusive = data::TableClass::make<Class>(exclusiveOpen);
    ASSERT_TRUE(exclusive->USED());
    ASSERT_TRUE(exclusive->createOrders().ok());
    for (const auto& row : rows) {
      ASSERT_TRUE(exclusive->append().ok());
      for (const auto& [field, value] : row) {
        if (QLatin1String(field) == QLatin1String("*"))
          ASSERT_TRUE(exclusive->delete_().ok());
        else
          ASSERT_TRUE(exclusive->FIELDPUT(QString::fromLatin1(field), value).ok());
      }
      ASSERT_TRUE(exclusive->commit().ok());
    }
  }

  // Creates CONTATORI with its one record, every counter at 0.
  void createCounters() {
    createTable("CONTATORI");
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(counters->append().ok());
    ASSERT_TRUE(counters->commit().ok());
    ASSERT_TRUE(counters->unlockAll().ok());
  }

 private:
  QTemporaryDir dir_;
  QString savedFolder_;
  bool savedExclusive_ = false;
};

}  // namespace datatest

#pragma once

// A data folder of its own for each test: the runtime's default folder points
// at a fresh temporary folder and is put back afterwards.

#include "data/contatori.h"
#include "data/tableclass.h"
#include "platform/xbase/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

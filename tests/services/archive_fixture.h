#pragma once

// An empty archive in a temporary folder, made from the table declarations:
// every table without indexes, the counters table with its one record; the
// program state and the runtime's default folder point at it. makeIndexes()
// gives each table its index file, as the rebuild makes them.

#include "data/fielddesc.h"
#include "data/index_rebuild.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/program_state.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TestArchive {
 public:
  TestArchive() {
    folder_ = dir_.path() + QLatin1Char('/');
    for (const auto& table : data::tableDescriptions()) {
      const auto status =
          xbase::Table::create(folder_ + QString::fromLatin1(table.fileName), data::structureOf(table));
      EXPECT_TRUE(status.ok()) << table.fileName;
    }
    xbase::Table counters;
    EXPECT_TRUE(counters.open(folder_ + QStringLiteral("CONTATORI.DBF")).ok());
    EXPECT_TRUE(counters.append().ok());
    EXPECT_TRUE(counters.close().ok());
    programState().setCDBFDIRECTORY(folder_);
    programState().setCWORKDIR(folder_);
    xbase::settings().defaultFolder = folder_;
  }
  const QString& folder() const { return folder_; }
  void makeIndexes() const {
    struct Quiet : data::MaintenanceFeedback {
      data::FailureReply askAbortRetryIgnore(const QString&, const QString&) override {
        return data::FailureReply::Abort;
      }
    } feedback;
    for (const auto& list : data::rebuildLists()) EXPECT_TRUE(data::CREAINDICICDX(feedback, list, folder_).ok());
  }

 private:
  QTemporaryDir dir_;
  QString folder_;
};

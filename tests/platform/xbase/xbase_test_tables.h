#pragma once

// Shared fixtures of the engine's tests: a sample structure with every field
// type and a temporary folder that is the runtime's default folder.

#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace xbasetest {

inline QList<xbase::FieldDef> sampleFields() {
  using xbase::FieldType;
  return {
      {"CODE", FieldType::Character, 10, 0}, {"TITLE", FieldType::Character, 200, 0},
      {"AMOUNT", FieldType::Numeric, 10, 2}, {"WHEN", FieldType::Date, 8, 0},
      {"DONE", FieldType::Logical, 1, 0},    {"NOTE", FieldType::Memo, 10, 0},
  };
}

// A temporary folder made the default folder, with the settings restored afterwards.
class TableFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_ = xbase::settings();
    xbase::settings().defaultFolder = dir_.path();
    xbase::settings().exclusive = false;
    xbase::settings().deletedHidden = true;
  }
  void TearDown() override { xbase::settings() = saved_; }

  QString path(const QString& name) const { return dir_.filePath(name); }
  QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir dir_;
  xbase::RuntimeSettings saved_;
};

#define XB_ASSERT_OK(expr)                                            \
  do {                                                                \
    const auto xbStatus_ = (expr);                                    \
    ASSERT_TRUE(xbStatus_.ok()) << xbStatus_.message().toStdString(); \
  } while (0)

#define XB_EXPECT_OK(expr)                                            \
  do {                                                                \
    const auto xbStatus_ = (expr);                                    \
    EXPECT_TRUE(xbStatus_.ok()) << xbStatus_.message().toStdString(); \
  } while (0)

}  // namespace xbasetest

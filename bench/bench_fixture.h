#pragma once

// What several benchmarks set up the same way: a message sink that keeps
// boxes off the screen, and a table of one of the archive's classes filled
// row by row.

#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/table.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace benchfixture {

// Status texts go nowhere and boxes to stderr: a bench measures the work, not a log.
class SilentSink : public messages::MessageSink {
 public:
  void showBox(messages::BoxKind, const QString& caption, const QString& text) override {
    std::fprintf(stderr, "box: %s %s\n", qPrintable(caption), qPrintable(text));
  }
  bool askYesNo(const QString&, const QString&) override { return false; }
  void statusText(const QString&) override {}
};

// Creates the table of the named class in the folder and appends rows, each
// filled by the caller.
inline bool makeTable(const QString& folder, const char* className, int rows,
                      const std::function<void(xbase::Table&, int)>& fill) {
  const auto* description = data::findTableDescription(QString::fromLatin1(className));
  const QString file = folder + QString::fromLatin1(description->fileName);
  if (!xbase::Table::create(file, data::structureOf(*description), true).ok()) return false;
  xbase::Table table;
  if (!table.open(file, {.shared = false, .readOnly = false}).ok()) return false;
  for (int i = 0; i < rows; ++i) {
    if (!table.append().ok()) return false;
    fill(table, i);
    if (!table.commit().ok()) return false;
  }
  return table.close().ok();
}

// The machine's load average over the last minute, to print beside times
// taken on a machine others share.
inline double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// The text of an option ("--archive DIR"); empty when not given.
inline QString optionText(int argc, char** argv, const char* name) {
  const QByteArray flag = QByteArray("--") + name;
  for (int i = 1; i + 1 < argc; ++i)
    if (flag == argv[i]) return QString::fromLocal8Bit(argv[i + 1]);
  return {};
}

// The value of a numeric option ("--rows 100000" or "--rows=100000"); the
// first bare number stands for --rows, as older command lines give it.
inline int option(int argc, char** argv, const char* name, int fallback) {
  const QByteArray flag = QByteArray("--") + name;
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument = argv[i];
    if (argument == flag && i + 1 < argc) return std::atoi(argv[i + 1]);
    if (argument.startsWith(flag + '=')) return std::atoi(argument.constData() + flag.size() + 1);
  }
  if (flag == "--rows" && argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9') return std::atoi(argv[1]);
  return fallback;
}

}  // namespace benchfixture

#pragma once

// The generated archive the explorer's benchmarks list and search: 8
// categories, 40 groups, 160 subgroups, document dates over ten years, one
// category holding a tenth of the documents, every table of the archive
// created and every order built.

#include "platform/xbase/table.h"

#include <QDate>
#include <QString>

#include <vector>

namespace bencharchive {

inline constexpr int kCategories = 8;
inline constexpr int kGroupsPerCategory = 5;  // 40 groups
inline constexpr int kSubgroupsPerGroup = 4;  // 160 subgroups
inline constexpr char kSelected[] = "C03";    // the category holding a tenth
inline constexpr char kAway[] = "C05";        // selected between the timed runs

struct Document {
  QString code, tipodoc, title, subject, reference, fileName, fileName1, webUrl, note, number, path;
  QDate date, due;
  bool done = false;
};

// Prints what failed and ends the program.
[[noreturn]] void fail(const char* what, const QString& why = {});
void check(const xbase::Status& status, const char* what);
xbase::Date toDate(const QDate& date);

// The documents: a tenth in the selected category, the rest spread over the
// other seven; each filed under its category, one of its groups or one of
// their subgroups.
std::vector<Document> makeDocuments(int count);

// Every table of the archive in `folder` (ending in '/'), the category
// tables, the counters, the subjects and the documents filled, every order
// built.
void makeArchive(const QString& folder, const std::vector<Document>& documents);

// The whole archive of `count` documents in `folder` (ending in '/'): the
// tables and orders of makeArchive, the word index and the page folders;
// prints the time taken.
void generateArchive(const QString& folder, int count);

// The archive of `count` documents in the folder `back`: copied from
// `cache`/<count> when it is there, else generated there first (and kept);
// generated in `back` itself when `cache` is empty.
void prepareArchive(const QString& back, const QString& cache, int count);

}  // namespace bencharchive

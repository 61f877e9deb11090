// The full-text engine over 100,000 generated documents: bulk build against
// a plain FTS5 build of the same texts, and two-word searches (candidates
// from the index, each checked against its text) against checking every text.
//
//   build/bench/fulltext_engine_bench [document count]

#include "generated_documents.h"

#include "platform/fulltext/index.h"
#include "platform/fulltext/result_code.h"
#include "platform/fulltext/words.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

double elapsedMs(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The record check of the word search: trimmed, upper case, every word contained.
bool verified(const QString& recordText, const QStringList& words) {
  return fulltext::containsAllWords(fulltext::foldCase(recordText.trimmed()), words);
}

double plainFts5Build(const QString& path, const QStringList& texts) {
  QElapsedTimer timer;
  timer.start();
  sqlite3* db = nullptr;
  sqlite3_open(path.toUtf8().constData(), &db);
  sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(text, tokenize='trigram'); BEGIN", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, text) VALUES (?1, ?2)", -1, &insert, nullptr);
  for (int i = 0; i < texts.size(); ++i) {
    const QByteArray utf8 = texts.at(i).toUtf8();
    sqlite3_bind_int(insert, 1, i + 1);
    sqlite3_bind_text(insert, 2, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return elapsedMs(timer);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  QStringList texts;
  for (const auto& document : benchdata::generateDocuments(count))
    texts.append(benchdata::recordText(document));
  QTemporaryDir folder;
  if (argc > 2) folder.setAutoRemove(false);
  if (argc > 2) std::printf("files kept in %s\n", qPrintable(folder.path()));

  // P3b: bulk build.
  fulltext::Index index;
  QElapsedTimer timer;
  timer.start();
  index.create(folder.filePath("Document.IA"));
  for (int i = 0; i < texts.size(); ++i) index.add(i + 1, texts.at(i));
  if (index.close() != fulltext::code::kDone) std::printf("build failed\n");
  const double engineBuild = elapsedMs(timer);
  const double plainBuild = plainFts5Build(folder.filePath("plain.db"), texts);
  std::printf("P3b build of %d documents: engine %.0f ms, plain FTS5 %.0f ms (ratio %.2f)\n", count,
              engineBuild, plainBuild, engineBuild / plainBuild);

  // P4: two-word searches.
  index.open(folder.filePath("Document.IA"));
  std::vector<double> searchMs;
  std::vector<double> scanMs;
  for (const QString& search : benchdata::twoWordSearches()) {
    const QStringList words = fulltext::searchWords(fulltext::foldCase(search));
    int found = 0;
    for (int repeat = 0; repeat < 10; ++repeat) {
      timer.start();
      found = 0;
      index.setTarget(search);
      for (int hit = index.nextHit(); hit > 0; hit = index.nextHit()) {
        if (verified(texts.at(hit - 1), words)) ++found;
      }
      searchMs.push_back(elapsedMs(timer));
    }
    timer.start();
    int scanned = 0;
    for (const QString& text : texts) {
      if (verified(text, words)) ++scanned;
    }
    scanMs.push_back(elapsedMs(timer));
    std::printf("  %-28s %6d hits%s\n", qPrintable(search), found,
                found == scanned ? "" : "  MISMATCH with scan");
  }
  const double median = benchdata::median(searchMs);
  std::printf(
      "P4 two-word search over %d documents: median %.2f ms, p95 %.2f ms; scan median %.1f ms (%.0fx)\n",
      count, median, benchdata::percentile95(searchMs), benchdata::median(scanMs),
      benchdata::median(scanMs) / median);
  return 0;
}

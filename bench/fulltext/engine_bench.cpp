// The word search over generated documents through the call the explorer
// makes: DOCUMENTI::S_FIND on Document.dbf, its orders and Document.IA,
// against a scan of the same table (every record read, its text checked).
// The queries are two words each: common and rare ones, accented ones, a
// word in many records; every round runs each query once, in turn, so no
// query meets the caches its own previous run left. Also the full-text build
// (S_BUILD over the table) against a plain FTS5 build of the same texts.
//
//   build/bench/fulltext_engine_bench [--rows N] [--rounds R] [--keep 1]
//
// The goal stated with the figures is the whole path's (the query to the
// explorer's first painted rows, bench/archive/explorer_bench): p95 at most
// 20 ms at 100,000 documents and 50 ms at 1,000,000.

#include "generated_documents.h"

#include "../bench_fixture.h"

#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/xbase/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

double elapsedMs(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

xbase::Date toDate(const QDate& date) {
  return date.isValid() ? xbase::Date::fromYmd(date.year(), date.month(), date.day()) : xbase::Date();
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

struct Query {
  const char* kind;
  QString text;
};

// Common words (in a tenth of the documents or more), the office's usual
// searches, rare words and accented ones.
std::vector<Query> queries() {
  std::vector<Query> list = {
      {"common", "pagamento fattura"},
      {"common", "bancario bonifico"},
      {"common", "giorni pagamento"},
      {"common", "amministrazione scadenza"},
      {"rare", "scan_000777 pdf"},
      {"rare", "perugia parcella"},
      {"rare", "raccomandata perugia"},
      {"accented", "perché visura"},
      {"accented", "è arrivata"},
      {"accented", "già saldato"},
      {"accented", "pubblicità quotidiano"},
  };
  for (const QString& text : benchdata::twoWordSearches()) list.push_back({"usual", text});
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = benchfixture::option(argc, argv, "rows", 100000);
  const int rounds = benchfixture::option(argc, argv, "rounds", 7);
  benchfixture::SilentSink sink;
  messages::setMessageSink(&sink);
  QTemporaryDir dir;
  const bool keep = benchfixture::option(argc, argv, "keep", 0) != 0;
  dir.setAutoRemove(!keep);
  if (keep) std::printf("files kept in %s\n", qPrintable(dir.path()));
  const QString folder = dir.path() + u'/';
  xbase::settings().defaultFolder = folder;
  xbase::settings().exclusive = false;
  xbase::settings().deletedHidden = true;

  const auto documents = benchdata::generateDocuments(count);
  QHash<QString, QString> subjects;
  QStringList texts;
  for (const auto& document : documents) {
    subjects.insert(document.subjectCode, document.subjectName);
    texts.append(benchdata::recordText(document));
  }
  data::setDefaultSubjectLookup([subjects](const QString& code) { return subjects.value(code.trimmed()); });

  QElapsedTimer timer;
  timer.start();
  const bool made = benchfixture::makeTable(folder, "DOCUMENTI", count, [&](xbase::Table& table, int i) {
    const auto& d = documents[static_cast<std::size_t>(i)];
    (void)table.fieldPut(u"CODICE", xbase::Value(QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0'))));
    (void)table.fieldPut(u"OGGETTO", xbase::Value(d.title));
    (void)table.fieldPut(u"FILENAME", xbase::Value(d.fileName));
    (void)table.fieldPut(u"DATADOC", xbase::Value(toDate(d.date)));
    (void)table.fieldPut(u"SCADENZA", xbase::Value(toDate(d.dueDate)));
    (void)table.fieldPut(u"MYNOTA", xbase::Value(d.note));
    (void)table.fieldPut(u"WEBURL", xbase::Value(d.webUrl));
    (void)table.fieldPut(u"NUMERODOC", xbase::Value(d.number));
    (void)table.fieldPut(u"NSRIFERIM", xbase::Value(d.reference.left(15)));
    (void)table.fieldPut(u"SOGGETTO", xbase::Value(d.subjectCode));
    (void)table.fieldPut(u"PATHDBF", xbase::Value(d.path));
  });
  if (!made) {
    std::fprintf(stderr, "the documents table could not be written\n");
    return 1;
  }
  const double written = elapsedMs(timer);
  auto table = data::TableClass::make<data::DOCUMENTI>();
  if (!table->USED()) {
    std::fprintf(stderr, "the documents table did not open: %s\n", qPrintable(table->status().message()));
    return 1;
  }
  timer.restart();
  const bool built = table->S_BUILD();
  const double engineBuild = elapsedMs(timer);
  const double plainBuild = plainFts5Build(folder + "plain.db", texts);
  std::printf("%d documents: table written in %.0f ms; S_BUILD %.0f ms%s, plain FTS5 %.0f ms (ratio %.2f)\n",
              count, written, engineBuild, built ? "" : " FAILED", plainBuild, engineBuild / plainBuild);

  // The scan: every record read and its text checked, as a search without an index would.
  const std::vector<Query> list = queries();
  std::vector<double> scanMs;
  std::vector<std::vector<std::uint32_t>> scanned(list.size());
  for (std::size_t q = 0; q < list.size(); ++q) {
    timer.restart();
    const xbase::Table::Walk walk(*table);
    for (auto s = table->goTop(); s.ok() && !table->eof(); s = table->skip()) {
      if (table->S_VERIFYIT(list[q].text, table->recordText())) scanned[q].push_back(table->recNo());
    }
    scanMs.push_back(elapsedMs(timer));
  }

  std::vector<double> all;
  std::map<QString, std::vector<double>> byKind;
  std::vector<std::size_t> hits(list.size());
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t q = 0; q < list.size(); ++q) {
      timer.restart();
      const std::vector<std::uint32_t> found = table->S_FIND(list[q].text);
      const double ms = elapsedMs(timer);
      all.push_back(ms);
      byKind[QString::fromLatin1(list[q].kind)].push_back(ms);
      hits[q] = found.size();
      same = same && found == scanned[q] && table->searchComplete();
    }
  }
  for (std::size_t q = 0; q < list.size(); ++q)
    std::printf("  %-9s %-26s %7zu hits%s\n", list[q].kind, qPrintable(list[q].text), hits[q],
                hits[q] == scanned[q].size() ? "" : "  MISMATCH with the scan");
  std::printf("S_FIND of two words over %d documents, %d rounds of %zu queries:\n", count, rounds,
              list.size());
  for (const auto& [kind, samples] : byKind)
    std::printf("  %-9s median %7.2f ms  p95 %7.2f ms\n", qPrintable(kind), benchdata::median(samples),
                benchdata::percentile95(samples));
  const double goal = count >= 1000000 ? 50 : 20;
  std::printf(
      "  all       median %7.2f ms  p95 %7.2f ms  (goal at %s for the query to first paint: p95 <= %.0f "
      "ms)\n",
      benchdata::median(all), benchdata::percentile95(all), count >= 1000000 ? "1M" : "100k", goal);
  std::printf("  table scan median %.1f ms (%.0fx the search's median)\n", benchdata::median(scanMs),
              benchdata::median(scanMs) / benchdata::median(all));
  std::printf("search and scan answer the same records: %s\n", same ? "yes" : "NO");
  messages::setMessageSink(nullptr);
  return same ? 0 : 1;
}

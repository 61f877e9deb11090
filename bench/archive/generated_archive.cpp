/*
 * Builds a repeatable document archive on disk: tables, indexes, full-text data and working
 * subfolders, optionally kept in a cache. Rows are first made in memory by makeDocuments, then
 * makeArchive writes them and rebuilds the indexes; generateArchive wraps both and adds the full
 * text. prepareArchive chooses between generating in place and copying a kept archive. A failure
 * passed to check or fail ends the process, so later steps rely on the earlier ones having
 * succeeded. makeArchive and generateArchive append file names directly to the folder, which must
 * therefore end in a slash; prepareArchive takes its paths without one.
 */
#include "generated_archive.h"

#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/settings.h"
#include "services/program_state.h"

#include "../fulltext/generated_documents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace bencharchive {

// Exits with status 1 without unwinding the stack, so destructors of the callers' local objects do
// not run.
void fail(const char* what, const QString& why) {
  std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
  std::exit(1);
}
void check(const xbase::Status& status, const char* what) {
  if (!status.ok()) fail(what, status.message());
}
// An invalid date, such as a missing due date, becomes a default-constructed Date instead of being
// split into year, month and day.
xbase::Date toDate(const QDate& date) {
  return date.isValid() ? xbase::Date::fromYmd(date.year(), date.month(), date.day()) : xbase::Date();
}

namespace {

// Pads the number to two digits, so 7 with 'G' gives "G07". Numbers must stay below 100, or the
// code outgrows the three characters that the nine-character TIPODOC layout allows for each level.
QString code3(int n, char letter) {
  return QStringLiteral("%1%2").arg(QLatin1Char(letter)).arg(n, 2, 10, QLatin1Char('0'));
}

class SilentFeedback : public data::MaintenanceFeedback {
 public:
  // No reply is ever returned: fail exits first, so a question raised by the index rebuild stops
  // the run instead of waiting for an answer.
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override {
    fail("index rebuild:", caption + " " + text);
  }
};

// Appends one record per map and sets just the fields named in it. The table is opened unshared
// and closed again before returning.
void fillTable(const QString& file, const std::vector<std::map<QString, xbase::Value>>& rows) {
  xbase::Table table;
  check(table.open(file, {.shared = false}), "open");
  for (const auto& row : rows) {
    check(table.append(), "append");
    for (const auto& [field, value] : row) check(table.fieldPut(field, value), "fieldPut");
  }
  check(table.commit(), "commit");
  check(table.close(), "close");
}

}  // namespace

std::vector<Document> makeDocuments(int count) {
  const auto generated = benchdata::generateDocuments(count);
  // The fixed seed makes the same count give the same archive. Adding, removing or reordering
  // draws in the loop shifts the values of every later document.
  QRandomGenerator random(77);
  std::vector<Document> documents;
  documents.reserve(generated.size());
  for (int i = 0; i < count; ++i) {
    const auto& g = generated[static_cast<std::size_t>(i)];
    // One draw in ten keeps category 3. The others are spread over the remaining categories by
    // stepping past 3: with eight categories the draw gives 1 to 7, and 3 to 7 become 4 to 8.
    int category = 3;
    if (random.bounded(10) != 0) {
      category = 1 + int(random.bounded(kCategories - 1));
      if (category >= 3) ++category;
    }
    QString tipodoc = code3(category, 'C');
    // Depths 0 and 1 stop at the category, 2 to 4 add a group, and 5 to 9 add a subgroup as well.
    // Category 3, group 2, subgroup 1 gives "C03G02S01"; shorter codes are padded with blanks to
    // nine characters.
    const quint32 depth = random.bounded(10);
    if (depth >= 2) tipodoc += code3(1 + int(random.bounded(kGroupsPerCategory)), 'G');
    if (depth >= 5) tipodoc += code3(1 + int(random.bounded(kSubgroupsPerGroup)), 'S');
    Document d;
    // Codes start at 1 and are zero-padded to ten digits, "0000000001" first, so sorting them as
    // text follows the order of creation.
    d.code = QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0'));
    d.tipodoc = tipodoc.leftJustified(9);
    d.title = g.title;
    d.subject = g.subjectCode;
    d.reference = g.reference.left(15);
    d.fileName = g.fileName;
    d.fileName1 = QStringLiteral("%1.pdf").arg(i + 1, 8, 10, QLatin1Char('0'));
    d.webUrl = g.webUrl;
    d.date = g.date;
    d.due = g.dueDate;
    d.note = g.note;
    d.number = g.number;
    d.path = g.path;
    // The second draw happens only for documents with a valid due date, so those without one are
    // never marked done and use up no random number.
    d.done = g.dueDate.isValid() && random.bounded(2) == 0;
    documents.push_back(std::move(d));
  }
  return documents;
}

void makeArchive(const QString& folder, const std::vector<Document>& documents) {
  for (const auto& table : data::tableDescriptions())
    check(xbase::Table::create(folder + QString::fromLatin1(table.fileName), data::structureOf(table), true),
          "create");
  auto file = [&](const char* className) {
    return folder + QString::fromLatin1(data::findTableDescription(QString::fromLatin1(className))->fileName);
  };
  std::vector<std::map<QString, xbase::Value>> categories, groups, subgroups;
  for (int c = 1; c <= kCategories; ++c) {
    categories.push_back({{"CODICE", code3(c, 'C')}, {"DENOM", QStringLiteral("Categoria %1").arg(c)}});
    for (int g = 1; g <= kGroupsPerCategory; ++g) {
      groups.push_back({{"GRUPPO", code3(c, 'C')},
                        {"CODICE", code3(g, 'G')},
                        {"DESCRIZ", QStringLiteral("Gruppo %1.%2").arg(c).arg(g)}});
      for (int s = 1; s <= kSubgroupsPerGroup; ++s)
        subgroups.push_back({{"GRUPPO", code3(c, 'C')},
                             {"GRUPPO1", code3(g, 'G')},
                             {"CODICE", code3(s, 'S')},
                             {"DESCRIZ", QStringLiteral("Sottogruppo %1.%2.%3").arg(c).arg(g).arg(s)}});
    }
  }
  // DOCUMENTO holds the number of documents, which equals the highest code makeDocuments assigned:
  // 100000 for a last code of "0000100000".
  fillTable(file("CONTATORI"),
            {{{"DOCUMENTO", double(documents.size())}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}});
  fillTable(file("DBGRUPPI"), categories);
  fillTable(file("DBGRUPPI1"), groups);
  fillTable(file("DBGRUPPI2"), subgroups);

  // The map keeps one name per subject code, since a repeated key replaces the earlier entry and
  // would otherwise add a second subject record.
  QMap<QString, QString> subjects;
  for (const auto& g : benchdata::generateDocuments(2000)) subjects.insert(g.subjectCode, g.subjectName);
  std::vector<std::map<QString, xbase::Value>> subjectRows;
  for (auto it = subjects.cbegin(); it != subjects.cend(); ++it)
    subjectRows.push_back({{"SUBCODIC", it.key()}, {"DESCRIZ_SU", it.value()}});
  fillTable(file("DBSOGGETTI"), subjectRows);

  xbase::Table table;
  check(table.open(file("DOCUMENTI"), {.shared = false}), "open documents");
  for (const Document& d : documents) {
    check(table.append(), "append");
    check(table.fieldPut(u"CODICE", d.code), "CODICE");
    check(table.fieldPut(u"DATADOC", toDate(d.date)), "DATADOC");
    check(table.fieldPut(u"OGGETTO", d.title), "OGGETTO");
    check(table.fieldPut(u"TIPODOC", d.tipodoc), "TIPODOC");
    check(table.fieldPut(u"FILENAME", d.fileName), "FILENAME");
    check(table.fieldPut(u"FILENAME1", d.fileName1), "FILENAME1");
    check(table.fieldPut(u"SCADENZA", toDate(d.due)), "SCADENZA");
    check(table.fieldPut(u"ESEGUITA", d.done), "ESEGUITA");
    check(table.fieldPut(u"SOGGETTO", d.subject), "SOGGETTO");
    check(table.fieldPut(u"WEBURL", d.webUrl), "WEBURL");
    check(table.fieldPut(u"NSRIFERIM", d.reference), "NSRIFERIM");
    check(table.fieldPut(u"SECURITY", QStringLiteral("1")), "SECURITY");
    check(table.fieldPut(u"UTENTE", QStringLiteral("ROS")), "UTENTE");
    check(table.fieldPut(u"DATAINS", toDate(d.date)), "DATAINS");
    check(table.fieldPut(u"MYNOTA", d.note), "MYNOTA");
    check(table.fieldPut(u"NUMERODOC", d.number), "NUMERODOC");
    check(table.fieldPut(u"PATHDBF", d.path), "PATHDBF");
  }
  check(table.commit(), "commit documents");
  check(table.close(), "close documents");

  // The indexes are built once all tables are filled and closed, so they cover the complete data.
  SilentFeedback feedback;
  for (const auto& list : data::rebuildLists())
    if (!data::CREAINDICICDX(feedback, list, folder).ok()) fail("index rebuild failed");
}

void generateArchive(const QString& folder, int count) {
  QElapsedTimer timer;
  timer.start();
  // These settings are process-wide and still point at this folder on return. They are set before
  // the full-text build, which opens DOCUMENTI without being given a path.
  xbase::settings().defaultFolder = folder;
  programState().setCDBFDIRECTORY(folder);
  makeArchive(folder, makeDocuments(count));
  {
    auto full = data::TableClass::make<data::DOCUMENTI>();
    if (!full->S_BUILD()) fail("full-text build");
  }
  for (const char* sub : {"imm", "file", "tmp"})
    if (!QDir(folder).mkpath(QString::fromLatin1(sub))) fail("mkpath");
  std::printf("archive of %d documents generated in %s in %.1f s\n", count, qPrintable(folder),
              timer.nsecsElapsed() / 1e9);
}

void prepareArchive(const QString& back, const QString& cache, int count) {
  if (cache.isEmpty()) return generateArchive(back + QLatin1Char('/'), count);
  // The count alone identifies a kept archive, so after a change to the generated data the cached
  // folders must be deleted for it to take effect.
  const QString kept = QStringLiteral("%1/%2").arg(cache).arg(count);
  const QString done = kept + QStringLiteral("/.complete");
  // The marker is written last, so a folder without it comes from an interrupted or failed
  // generation and is cleared and built again.
  if (!QFile::exists(done)) {
    QDir(kept).removeRecursively();
    if (!QDir().mkpath(kept)) fail("cache folder", kept);
    generateArchive(kept + QLatin1Char('/'), count);
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly)) fail("cache marker", done);
  }
  QElapsedTimer timer;
  timer.start();
  // The trailing "/." copies the contents of the kept folder, hidden files included, rather than
  // the folder itself. That brings the marker along, hence its removal from the copy afterwards.
  if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), kept + QStringLiteral("/."), back}) != 0)
    fail("copy of the cached archive failed", kept);
  QFile::remove(back + QStringLiteral("/.complete"));
  std::printf("archive of %d documents copied from %s in %.1f s\n", count, qPrintable(kept),
              timer.nsecsElapsed() / 1e9);
}

}  // namespace bencharchive

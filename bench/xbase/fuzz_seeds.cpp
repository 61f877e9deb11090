// Writes a small seed corpus for the two fuzz targets from real files that
// the engine makes: tables with and without memos, the documents table with
// its seven orders, a bag with numeric and date keys and one deep enough to
// have interior pages.
//
//   build-fuzz/bench/fuzz_seeds fuzz-seeds
//   build-fuzz/bench/cdx_fuzz fuzz-corpus/cdx fuzz-seeds/cdx
//   build-fuzz/bench/xbase_fuzz fuzz-corpus/dbf fuzz-seeds/dbf
//
// xbase_fuzz reads 4 bytes (little-endian length n), n bytes of DBF, then
// the FPT; cdx_fuzz reads a bag as it is.

#include "data/fielddesc.h"
#include "data/tableclass.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A file that cannot be opened gives the same empty array as an empty file; put in main refuses
// both for a bag.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the whole array was taken, so a short write counts as a failure. Truncate keeps
// the tail of a longer, older seed from staying behind.
bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A table (and its memo file, when there is one) as one xbase_fuzz input.
QByteArray tableSeed(const QString& dbfPath, bool lineFeedTerminator = false) {
  QByteArray dbf = readAll(dbfPath);
  // More than ten bytes are needed because the header length is read from offsets 8 and 9.
  if (lineFeedTerminator && dbf.size() > 10) {
    // The field list's end as some older writers mark it.
    const int headerLength = static_cast<std::uint8_t>(dbf[8]) | static_cast<std::uint8_t>(dbf[9]) << 8;
    // The length counts the end mark as its last byte: with 0xC1 and 0x00 at offsets 8 and 9 it is
    // 193, and offset 192 is changed. A header that claims more than the file holds is left alone.
    if (headerLength <= dbf.size()) dbf[headerLength - 1] = '\x0A';
  }
  // No sibling file means no memo part, and the seed then ends with the table's last byte.
  const QString memo = xbase::files::sibling(dbfPath, QStringLiteral(".fpt"));
  const QByteArray fpt = memo.isEmpty() ? QByteArray() : readAll(memo);
  QByteArray seed(4, '\0');
  // Lowest byte first, as the fuzz target reads it to find where the memo part begins: a table of
  // 500 bytes, 0x1F4, gives F4 01 00 00.
  for (int i = 0; i < 4; ++i) seed[i] = static_cast<char>((dbf.size() >> (8 * i)) & 0xFF);
  return seed + dbf + fpt;
}

// The result is false in every case, so a caller can report and leave in one return statement.
bool fail(const char* what, const xbase::Status& status) {
  std::fprintf(stderr, "%s: %s\n", what, qPrintable(status.message()));
  return false;
}

// Every field type, a memo, a deleted record, a numeric and a date order.
bool writeSample(const QString& folder) {
  using xbase::FieldType;
  const QList<xbase::FieldDef> fields = {
      {"CODE", FieldType::Character, 10, 0}, {"AMOUNT", FieldType::Numeric, 10, 2},
      {"WHEN", FieldType::Date, 8, 0},       {"DONE", FieldType::Logical, 1, 0},
      {"NOTE", FieldType::Memo, 10, 0},
  };
  // One base name serves the table and both orders, which puts the numeric and the date keys into
  // the same bag.
  const QString base = folder + QStringLiteral("/sample");
  if (auto s = xbase::Table::create(base, fields); !s.ok()) return fail("sample", s);
  xbase::DataServer table;
  if (auto s = table.open(base, {.shared = false}); !s.ok()) return fail("sample", s);
  // AMOUNT runs from -27.5 at record 1 to 110 at record 12, so the numeric order holds keys on
  // both sides of zero.
  for (int n = 1; n <= 12; ++n) {
    if (auto s = table.append(); !s.ok()) return fail("sample", s);
    (void)table.fieldPut(u"CODE", QStringLiteral("C%1").arg(n));
    (void)table.fieldPut(u"AMOUNT", n * 12.5 - 40);
    // Records 3, 6, 9 and 12 get no date, which brings blank keys into the date order.
    if (n % 3) (void)table.fieldPut(u"WHEN", xbase::Date::fromYmd(1990 + n, n, n));
    (void)table.fieldPut(u"DONE", n % 2 == 0);
    // Records 1, 5 and 9 get memos of 3, 15 and 27 repeats, so the lengths differ widely.
    if (n % 4 == 1) (void)table.fieldPut(u"NOTE", QStringLiteral("nota %1 ").repeated(n * 3));
    // Record 5 also has a memo, so the sample holds a deleted record that still points to memo
    // text.
    if (n == 5) (void)table.delete_();
  }
  if (auto s = table.createOrder(QStringLiteral("AMOUNT"), base, QStringLiteral("AMOUNT")); !s.ok())
    return fail("sample", s);
  if (auto s = table.createOrder(QStringLiteral("WHEN"), base, QStringLiteral("WHEN")); !s.ok())
    return fail("sample", s);
  return table.close().ok();
}

// One character order over enough records for interior pages.
bool writeDeep(const QString& folder) {
  const QString base = folder + QStringLiteral("/deep");
  if (auto s = xbase::Table::create(base, {{"NAME", xbase::FieldType::Character, 12, 0}}); !s.ok())
    return fail("deep", s);
  xbase::DataServer table;
  if (auto s = table.open(base, {.shared = false}); !s.ok()) return fail("deep", s);
  // 7919 shares no factor with 1500, so each key from K000000 to K001499 comes up exactly once,
  // but out of order: the first ones are 0, 419, 838, 1257 and 176.
  for (int n = 0; n < 1500; ++n) {
    if (auto s = table.append(); !s.ok()) return fail("deep", s);
    (void)table.fieldPut(u"NAME", QStringLiteral("K%1").arg((n * 7919) % 1500, 6, 10, QLatin1Char('0')));
  }
  if (auto s = table.createOrder(QStringLiteral("NAME"), base, QStringLiteral("NAME")); !s.ok())
    return fail("deep", s);
  return table.close().ok();
}

// A table class's file with a few rows and every order of the class.
bool writeClass(const char* className, int rows) {
  const data::TableDescription* description = data::findTableDescription(QString::fromLatin1(className));
  // The folder is not passed in as it is for writeSample. main gathers the files from its
  // temporary folder, so the default data folder must be that same place.
  const QString path = data::defaultDataFolder() + QString::fromLatin1(description->fileName);
  if (auto s = xbase::Table::create(path, data::structureOf(*description)); !s.ok())
    return fail(className, s);
  auto table = data::TableClass::create(QString::fromLatin1(className), {.shared = false});
  // create can give no object or one whose table is not open; the status is asked for only when
  // there is an object.
  if (!table || !table->USED()) return fail(className, table ? table->status() : xbase::Status());
  // Here the orders exist before the first row, so they grow as rows are added, unlike in
  // writeSample and writeDeep, which index finished tables.
  if (auto s = table->createOrders(); !s.ok()) return fail(className, s);
  for (int n = 1; n <= rows; ++n) {
    // The qualified name calls DataServer's own append even if the table class overrides it, and
    // commit below does the same.
    if (auto s = table->xbase::DataServer::append(); !s.ok()) return fail(className, s);
    for (int position = 1; position <= table->fieldCount(); ++position) {
      const xbase::FieldDef field = table->fieldDef(position);
      switch (field.type) {
        // Three letters of the field name and a number that differs from row to row: for CODICE,
        // row 3 gives 111 % 101 = 10 and so "COD10".
        case xbase::FieldType::Character:
          (void)table->fieldPut(position, QStringLiteral("%1%2").arg(field.name.left(3)).arg(n * 37 % 101));
          break;
        case xbase::FieldType::Date:
          // Odd rows only, so the even ones keep an unset date; row 5 gets 2005-06-06.
          if (n % 2) (void)table->fieldPut(position, xbase::Date::fromYmd(2000 + n, 1 + n % 12, 1 + n % 28));
          break;
        case xbase::FieldType::Numeric:
          (void)table->fieldPut(position, n * 3);
          break;
        case xbase::FieldType::Logical:
          (void)table->fieldPut(position, n % 2 == 1);
          break;
        case xbase::FieldType::Memo:
          if (n % 2) (void)table->fieldPut(position, QStringLiteral("testo %1 ").repeated(n * 4));
          break;
      }
    }
    if (auto s = table->xbase::DataServer::commit(); !s.ok()) return fail(className, s);
  }
  return table->close().ok();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir work;
  // Has to come before the first table is made, since writeClass depends on the default folder.
  xbase::settings().defaultFolder = work.path();
  xbase::settings().exclusive = true;
  const QString folder = work.path();
  if (!writeSample(folder) || !writeDeep(folder) || !writeClass("DOCUMENTI", 6) || !writeClass("DBNOMI", 5) ||
      !writeClass("IMMAGINI", 5))
    return 1;
  if (!QDir().mkpath(out + QStringLiteral("/dbf")) || !QDir().mkpath(out + QStringLiteral("/cdx"))) return 1;
  int written = 0;
  // A failed seed is reported and left out of the count, and the loop goes on; the count decides
  // the exit code at the end.
  const auto put = [&](const QString& name, const QByteArray& bytes) {
    if (bytes.isEmpty() || !writeAll(out + name, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out + name));
      return;
    }
    ++written;
  };
  const QDir files(folder);
  // The temporary folder is deleted when main returns, so everything is read here. Memo files
  // match neither suffix, because tableSeed takes them along with their table.
  for (const QFileInfo& file : files.entryInfoList(QDir::Files, QDir::Name)) {
    const QString name = file.completeBaseName().toLower();
    const QString suffix = file.suffix().toLower();
    if (suffix == u"cdx") put(QStringLiteral("/cdx/") + name, readAll(file.filePath()));
    if (suffix != u"dbf") continue;
    put(QStringLiteral("/dbf/") + name, tableSeed(file.filePath()));
    if (name == u"sample") put(QStringLiteral("/dbf/sample-lf"), tableSeed(file.filePath(), true));
  }
  std::printf("%d seeds written to %s\n", written, qPrintable(out));
  // Five tables and the line feed variant make six table seeds, so reaching nine also takes at
  // least three bags.
  return written >= 9 ? 0 : 1;
}

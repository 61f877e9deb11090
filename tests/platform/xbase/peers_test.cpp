// Independent readers and writers agree with us: dbfread, python3-dbf,
// Perl XBase (dbf_dump and its writer) and pgdbf.

#include "platform/xbase/codepage.h"
#include "platform/xbase/table.h"

#include "support/test_support.h"
#include "xbase_test_tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

using namespace xbase;

namespace {

// One record of the sample table in a reader-neutral form.
struct Row {
  // Field order matters: rowsFromJson and readOurs fill a Row by position, so a field moved here
  // must move there too.
  QString code, title;
  double amount;
  QString when;  // YYYYMMDD or empty
  bool done;
  QString note;
  bool deleted;
};

// Live rows first, then the deleted one, as the readers list them.
const QList<Row>& sampleRows() {
  // The values sit on edges of the formats. The first note is 40 characters repeated 8 times, so
  // 320 cp850 bytes, and ends in a blank; 1234567.89 takes all ten places of an N(10,2) field; the
  // last title is 199 + 1 = 200 characters, the full width of C(200). The script in
  // WeReadWhatPythonDbfWrites repeats these rows by hand, so a change here has to be made there as
  // well.
  static const QList<Row> rows = {
      {"A1", "Perché città è già", -123.45, "20240229", true,
       QString("Nota più lunga di un blocco: àèìòù ç ñ. ").repeated(8), false},
      {"C3", "", 1234567.89, "19300101", false, "riga uno\r\nriga due", false},
      {"B2", QString(199, 'x') + "é", 0.5, "", false, "", true},
  };
  return rows;
}

// Gives the program's standard output. A program that can't be started, runs past 60 s or exits
// with an error adds a test failure and yields an empty array; the caller goes on, and its own
// check of the record count or of the markers then ends the test.
QByteArray run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput();
}

// Python readers print [code, title, amount, when, done, note, deleted] per record.
const char* kPythonReader = R"(
import sys, json
path, which = sys.argv[1], sys.argv[2]
def norm(code, title, amount, when, done, note, deleted):
    return [code.rstrip(), title.rstrip(), round(amount or 0, 2), when.strftime('%Y%m%d') if when else '',
            bool(done), note or '', deleted]
rows = []
if which == 'dbfread':
    from dbfread import DBF
    t = DBF(path, encoding='cp850', char_decode_errors='strict')
    for deleted, records in ((False, t), (True, t.deleted)):
        for r in records:
            rows.append(norm(r['CODE'], r['TITLE'], r['AMOUNT'], r['WHEN'], r['DONE'], r['NOTE'], deleted))
else:
    import dbf
    t = dbf.Table(path)
    t.open(dbf.READ_ONLY)
    live, dead = [], []
    for r in t:
        d = dbf.is_deleted(r)
        (dead if d else live).append(norm(r.code, r.title, r.amount, r.when, r.done, r.note, d))
    rows = live + dead
    t.close()
print(json.dumps(rows))
)";

// Takes the arrays in the order norm() of kPythonReader prints them. Text that is no JSON array
// gives an empty list, which expectRows refuses by its size check.
QList<Row> rowsFromJson(const QString& json) {
  QList<Row> rows;
  for (const auto& item : QJsonDocument::fromJson(json.toUtf8()).array()) {
    const QJsonArray r = item.toArray();
    rows.append({r[0].toString(), r[1].toString(), r[2].toDouble(), r[3].toString(), r[4].toBool(),
                 r[5].toString(), r[6].toBool()});
  }
  return rows;
}

void expectRows(const QList<Row>& actual, const QList<Row>& expected, const char* reader) {
  // Keeps actual[i] below within bounds. A fatal failure leaves only this function, so the calling
  // test still runs on.
  ASSERT_EQ(actual.size(), expected.size()) << reader;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const Row& a = actual[i];
    const Row& e = expected[i];
    EXPECT_EQ(a.code, e.code) << reader << " row " << i;
    EXPECT_EQ(a.title, e.title) << reader << " row " << i;
    // Allows for the last few bits, since the amounts come back from decimal text by different
    // parsers.
    EXPECT_DOUBLE_EQ(a.amount, e.amount) << reader << " row " << i;
    EXPECT_EQ(a.when, e.when) << reader << " row " << i;
    EXPECT_EQ(a.done, e.done) << reader << " row " << i;
    EXPECT_EQ(a.note, e.note) << reader << " row " << i;
    EXPECT_EQ(a.deleted, e.deleted) << reader << " row " << i;
  }
}

class PeersTest : public xbasetest::TableFolder {
 protected:
  // Writes sampleRows in list order, so the deleted record is the last in the file. The table is a
  // local: it is gone before the caller starts another program on the file.
  void writeSample(const QString& name) {
    XB_ASSERT_OK(Table::create(name, xbasetest::sampleFields()));
    Table table;
    XB_ASSERT_OK(table.open(name));
    for (const Row& row : sampleRows()) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", row.code));
      XB_ASSERT_OK(table.fieldPut(u"TITLE", row.title));
      XB_ASSERT_OK(table.fieldPut(u"AMOUNT", row.amount));
      // Row B2 has no date: its empty text goes through fromDtos too, and the readers must find an
      // empty date there.
      XB_ASSERT_OK(table.fieldPut(u"WHEN", Date::fromDtos(row.when.toStdString())));
      XB_ASSERT_OK(table.fieldPut(u"DONE", row.done));
      XB_ASSERT_OK(table.fieldPut(u"NOTE", row.note));
      // Marked only after its fields are filled, so the deleted record carries full data for the
      // readers that list it.
      if (row.deleted) XB_ASSERT_OK(table.delete_());
    }
  }

  // Reads a table, ours or a peer's, into the same form the Python script prints, so both go
  // through expectRows.
  QList<Row> readOurs(const QString& name) {
    // The deleted record is expected among the rows, so the walk has to stop on it as well.
    settings().deletedHidden = false;
    Table table;
    EXPECT_TRUE(table.open(name, {.shared = true, .readOnly = true}).ok());
    QList<Row> live, dead;
    EXPECT_TRUE(table.goTop().ok());
    for (; !table.eof(); (void)table.skip()) {
      auto text = [&](const char16_t* field) { return table.fieldGet(field).value().toString(); };
      // Padding is taken off code, date and title, which have fixed widths; the title loses blanks
      // at its end only. The note is kept as it is, since the first sample note ends in a blank
      // that must survive.
      Row row{text(u"CODE").trimmed(),
              text(u"TITLE"),
              table.fieldGet(u"AMOUNT").value().toNumber(),
              table.fieldGet(u"WHEN").value().toDate().dtos().trimmed(),
              table.fieldGet(u"DONE").value().toLogical(),
              text(u"NOTE"),
              table.deleted()};
      while (row.title.endsWith(' ')) row.title.chop(1);
      (row.deleted ? dead : live).append(row);
    }
    return live + dead;
  }
};

TEST_F(PeersTest, PythonReadersReadWhatWeWrite) {
  writeSample("peer");
  // One script serves both libraries; its second argument picks the branch.
  for (const char* reader : {"dbfread", "dbf"}) {
    const auto result = testsupport::runPython(kPythonReader, {path("peer.dbf"), reader});
    ASSERT_EQ(result.exitCode, 0) << reader << ": " << result.err.toStdString();
    expectRows(rowsFromJson(result.out), sampleRows(), reader);
  }
}

// Some older writers end the field list with a line feed. dbfread reads such
// files, and so do we (python3-dbf refuses them).
TEST_F(PeersTest, FieldListEndingInALineFeedReadsLikeDbfreadReadsIt) {
  writeSample("peer");
  QByteArray bytes = testsupport::readFile(path("peer.dbf"));
  // The header length is a little-endian 16-bit number in bytes 8 and 9. The casts matter where
  // char is signed: a length of 225 has the low byte 0xE1, which would otherwise widen to -31 and
  // spoil the result.
  const int headerLength = static_cast<std::uint8_t>(bytes[8]) | static_cast<std::uint8_t>(bytes[9]) << 8;
  // Makes sure the byte about to be replaced is the end mark of the field list and not part of a
  // field or a record.
  ASSERT_EQ(bytes[headerLength - 1], '\x0D');
  bytes[headerLength - 1] = '\x0A';
  ASSERT_TRUE(testsupport::writeFile(path("peer.dbf"), bytes));
  expectRows(readOurs("peer"), sampleRows(), "ours");
  const auto result = testsupport::runPython(kPythonReader, {path("peer.dbf"), "dbfread"});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  expectRows(rowsFromJson(result.out), sampleRows(), "dbfread");
  // Writing keeps the file as it is, line feed included.
  {
    Table table;
    XB_ASSERT_OK(table.open("peer"));
    XB_ASSERT_OK(table.append());
    XB_ASSERT_OK(table.fieldPut(u"CODE", "D4"));
    XB_ASSERT_OK(table.close());
  }
  // The offset still holds after the append, because a new record doesn't change the field list.
  EXPECT_EQ(testsupport::readFile(path("peer.dbf"))[headerLength - 1], '\x0A');
}

TEST_F(PeersTest, PerlXBaseReadsWhatWeWrite) {
  writeSample("peer");
  // dbf_dump leaves deleted records out and prints raw cp850 text.
  const QByteArray out = run("dbf_dump", {"--fs", "<|>", "--rs", "<#>", path("peer.dbf")});
  // The separators are plain ASCII, so they come through the conversion unchanged, and being
  // several characters long they can't be mistaken for the line breaks inside a note. Empty parts
  // are skipped so that a separator after the last record doesn't count as a third one.
  const QStringList records = codepage::fromCp850(out).split("<#>", Qt::SkipEmptyParts);
  ASSERT_EQ(records.size(), 2);
  // The live rows stand first in sampleRows, so index i means the same record on both sides.
  for (int i = 0; i < 2; ++i) {
    const Row& e = sampleRows()[i];
    const QStringList f = records[i].split("<|>");
    ASSERT_EQ(f.size(), 6) << records[i].toStdString();
    EXPECT_EQ(f[0].trimmed(), e.code);
    EXPECT_EQ(f[1].trimmed(), e.title);
    EXPECT_DOUBLE_EQ(f[2].toDouble(), e.amount);
    EXPECT_EQ(f[3].trimmed(), e.when);
    EXPECT_EQ(f[4] == "1", e.done);
    EXPECT_EQ(f[5], e.note);
  }
}

TEST_F(PeersTest, PgdbfReadsWhatWeWrite) {
  writeSample("peer");
  const QString sql =
      QString::fromUtf8(run("pgdbf", {"-s", "cp850", "-m", path("peer.fpt"), path("peer.dbf")}));
  // pgdbf prints SQL whose records stand in a COPY block, between the "FROM STDIN" line and a line
  // starting with "\.".
  const qsizetype start = sql.indexOf("FROM STDIN\n");
  const qsizetype end = sql.indexOf("\n\\.", start);
  ASSERT_TRUE(start >= 0 && end > start) << sql.toStdString();
  // 11 is the length of "FROM STDIN" with its line feed. Line breaks inside a note arrive escaped,
  // so each line is one record.
  const QStringList lines = sql.mid(start + 11, end - start - 11).split('\n');
  ASSERT_EQ(lines.size(), 2);  // the deleted record is left out
  auto unescape = [](QString text) {
    return text.replace("\\r", "\r").replace("\\n", "\n").replace("\\t", "\t").replace("\\\\", "\\");
  };
  for (int i = 0; i < 2; ++i) {
    const Row& e = sampleRows()[i];
    const QStringList f = lines[i].split('\t');
    ASSERT_EQ(f.size(), 6) << lines[i].toStdString();
    EXPECT_EQ(f[0], e.code);
    // COPY writes a null as \N; for the empty title of row C3 a null and an empty text both pass.
    EXPECT_EQ(f[1] == "\\N" ? QString() : f[1], e.title);
    EXPECT_DOUBLE_EQ(f[2].toDouble(), e.amount);
    // Dates come with dashes: 1930-01-01 becomes 19300101.
    EXPECT_EQ(QString(f[3]).remove('-'), e.when);
    EXPECT_EQ(f[4] == "t", e.done);
    // pgdbf drops the memo's trailing blanks.
    EXPECT_EQ(unescape(f[5]), QString(e.note).remove(QRegularExpression(" +$")));
  }
}

TEST_F(PeersTest, WeReadWhatPythonDbfWrites) {
  // In the raw string the \r\n of the second note reaches Python as an escape, and Python turns it
  // into the two characters. The third record is marked deleted by its index, 2, so the order of
  // the appends counts.
  const auto result = testsupport::runPython(R"(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'CODE C(10); TITLE C(200); AMOUNT N(10,2); WHEN D; DONE L; NOTE M',
              dbf_type='fp', codepage='cp850')
t.open(dbf.READ_WRITE)
t.append(('A1', 'Perché città è già', -123.45, datetime.date(2024, 2, 29), True,
          'Nota più lunga di un blocco: àèìòù ç ñ. ' * 8))
t.append(('C3', '', 1234567.89, datetime.date(1930, 1, 1), False, 'riga uno\r\nriga due'))
t.append(('B2', 'x' * 199 + 'é', 0.5, None, False, ''))
dbf.delete(t[2])
t.close()
)",
                                             {path("bypython.dbf")});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  expectRows(readOurs("bypython"), sampleRows(), "ours on python3-dbf");
}

TEST_F(PeersTest, WeReadWhatPerlXBaseWrites) {
  // Perl XBase writes FoxPro memos (512-byte blocks) when the memo file is named .fpt.
  const QString script = R"(
use XBase;
my ($dbf, $fpt) = @ARGV;
my $t = XBase->create(name => $dbf, memofile => $fpt,
    field_names => ['CODE','TITLE','AMOUNT','WHEN','DONE','NOTE'], field_types => ['C','C','N','D','L','M'],
    field_lengths => [10,200,10,8,1,10], field_decimals => [0,0,2,0,0,0]) or die XBase->errstr;
my $n = 0;
while (my $line = <STDIN>) {
  chomp $line;
  my @f = split /\t/, $line, -1;
  s/\\r/\r/g, s/\\n/\n/g for @f;
  $t->set_record($n, @f[0..5]) or die $t->errstr;
  $t->delete_record($n) if $f[6];
  $n++;
}
$t->close;
)";
  QByteArray input;
  for (const Row& row : sampleRows()) {
    QString note = row.note;
    // The Perl script reads one record per line, so line breaks in a note travel as \r and \n in
    // letters, and the script turns them back.
    note.replace("\r", "\\r").replace("\n", "\\n");
    // Seven fields joined by tabs, already in cp850, so Perl stores the bytes as they come. The
    // last is the deleted flag: empty counts as false in Perl, "1" as true.
    input += codepage::toCp850(QStringList{row.code, row.title, QString::number(row.amount, 'f', 2), row.when,
                                           row.done ? "1" : "0", note, row.deleted ? "1" : ""}
                                   .join('\t')) +
             "\n";
  }
  QProcess perl;
  perl.start("perl", {"-e", script, path("byperl.dbf"), path("byperl.fpt")});
  perl.write(input);
  // The script reads till its input ends; without this it would wait for more lines and the wait
  // below would run out.
  perl.closeWriteChannel();
  ASSERT_TRUE(perl.waitForFinished(60000));
  ASSERT_EQ(perl.exitCode(), 0) << perl.readAllStandardError().toStdString();
  expectRows(readOurs("byperl"), sampleRows(), "ours on Perl XBase");
}

}  // namespace

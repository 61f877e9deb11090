// A documents' table whose header counts records its file lost (cut one,
// two or three records short of its count, or inside a record): every
// opener has the documents it holds whole and is told once, with the cure;
// the index rebuild writes the count anew and makes its indexes from what
// is there, and finds every document left once, nothing else lost.

#include "archive_core/order_damage_notice.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "pdfimport/pdfimport_fixture.h"
#include "platform/xbase/damage_mark.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

constexpr int kDocuments = 30;

// A word of its own for each document.
QString wordOf(int n) {
  return QStringLiteral("voce") + QChar(u'a' + n / 26) + QChar(u'a' + n % 26);
}

struct Cut {
  const char* what;
  int lost;        // whole records cut off the end
  bool insideOne;  // and the file ending half way through the last one left
  int whole() const { return kDocuments - lost - (insideOne ? 1 : 0); }
};

class ShortTableTest : public pdfimporttest::PdfImportTest, public ::testing::WithParamInterface<Cut> {
 protected:
  void SetUp() override {
    PdfImportTest::SetUp();
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    for (int n = 1; n <= kDocuments; ++n) {
      ASSERT_TRUE(documents->append().ok());
      ASSERT_TRUE(documents->fieldPut(u"CODICE", data::protocolCode(n)).ok());
      ASSERT_TRUE(documents->fieldPut(u"OGGETTO", QStringLiteral("Pratica %1").arg(wordOf(n))).ok());
      ASSERT_TRUE(documents->fieldPut(u"MYNOTA", QStringLiteral("nota %1").arg(n)).ok());
      ASSERT_TRUE(documents->commit().ok());
      ASSERT_TRUE(documents->unlockAll().ok());
    }
    recordLength = documents->recordLength();
    headerLength = 32 + 32 * documents->fieldCount() + 1;
  }

  QString dataFile() const {
    return folder() + QDir(folder()).entryList({"document.dbf"}, QDir::Files).value(0);
  }
  QString indexFile() const {
    return folder() + QDir(folder()).entryList({"document.cdx"}, QDir::Files).value(0);
  }

  // The codes and notes an independent reader finds in the data file, one line each.
  QStringList readByDbfread() const {
    const auto read = testsupport::runPython(QStringLiteral(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict'):
    print(r['CODICE'].strip(), (r['MYNOTA'] or '').strip())
)"),
                                             {dataFile()});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    return read.out.split(u'\n', Qt::SkipEmptyParts);
  }
  // The keys of the documents' code order as an independent reader dumps them.
  QStringList dumpedCodes() const {
    const auto dump = testsupport::runCommand("index_dump", {"--type", "char", indexFile(), "NAME"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    return dump.out.split(u'\n', Qt::SkipEmptyParts);
  }

  int recordLength = 0;
  int headerLength = 0;
};

TEST_P(ShortTableTest, OpensWithTheDocumentsItHoldsToldOnceAndTheRebuildMendsIt) {
  const Cut cut = GetParam();
  const int whole = cut.whole();
  QByteArray bytes = testsupport::readFile(dataFile());
  bytes.truncate(headerLength + (kDocuments - cut.lost) * recordLength -
                 (cut.insideOne ? recordLength / 2 : 0));
  ASSERT_TRUE(testsupport::writeFile(dataFile(), bytes));

  // Two openers (the explorer's and a form's): each has the whole
  // documents; the first is told, the second not again.
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->USED()) << documents->status().message().toStdString();
  EXPECT_EQ(documents->recCount().value(), std::uint32_t(whole));
  const auto notice = archive::orderDamageNotice(*documents);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->caption, "Errore");
  EXPECT_TRUE(notice->text.contains(
      QStringLiteral("La tabella %1 è danneggiata: la sua intestazione conta %2 record, "
                     "ma il file ne contiene %3 completi")
          .arg(dataFile())
          .arg(kDocuments)
          .arg(whole)))
      << notice->text.toStdString();
  EXPECT_TRUE(notice->text.contains(indexFile())) << notice->text.toStdString();
  EXPECT_TRUE(
      notice->text.endsWith("Per ripararli eseguire «Ricostruzione Indici» dal menu «Utilità e servizi»."))
      << notice->text.toStdString();
  auto form = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(form->USED());
  EXPECT_FALSE(archive::orderDamageNotice(*form));
  EXPECT_FALSE(form->ordersInStep());
  // A new document is refused with the same words, nothing written.
  EXPECT_EQ(form->append().code(), xbase::StatusCode::Corrupt);
  EXPECT_TRUE(archive::writeRefusalReason(*form, xbase::Status(xbase::StatusCode::Corrupt, "x"))
                  .contains("non vi si aggiungono nuovi record"));
  EXPECT_EQ(testsupport::readFile(dataFile()), bytes);
  ASSERT_TRUE(form->close().ok());
  ASSERT_TRUE(documents->close().ok());

  const auto rebuilt = rebuildIndexes();
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->ok()) << rebuilt->notRebuilt.join(u' ').toStdString();

  // The header counts what the file holds, nothing past its last whole record.
  const QByteArray mended = testsupport::readFile(dataFile());
  EXPECT_EQ(mended.size(), headerLength + whole * recordLength + 1);
  EXPECT_EQ(std::uint8_t(mended[4]) | std::uint8_t(mended[5]) << 8, whole);
  QStringList expected, codes;
  for (int n = 1; n <= whole; ++n) {
    expected << QStringLiteral("%1 nota %2").arg(data::protocolCode(n)).arg(n);
    codes << QStringLiteral("%1 %2").arg(data::protocolCode(n)).arg(n);
  }
  EXPECT_EQ(readByDbfread(), expected);
  EXPECT_EQ(dumpedCodes(), codes);
  EXPECT_TRUE(xbase::damage::markedFiles(folder()).isEmpty());

  documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->USED());
  EXPECT_FALSE(documents->countPastEnd());
  EXPECT_TRUE(documents->ordersInStep());
  EXPECT_FALSE(archive::orderDamageNotice(*documents));
  for (int n = 1; n <= kDocuments; ++n)
    EXPECT_EQ(documents->S_FIND(wordOf(n)),
              n <= whole ? std::vector<std::uint32_t>{std::uint32_t(n)} : std::vector<std::uint32_t>{})
        << n;
  EXPECT_TRUE(documents->searchComplete());
  ASSERT_TRUE(documents->append().ok());
  EXPECT_EQ(documents->recNo(), std::uint32_t(whole + 1));
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShortTableTest,
                         ::testing::Values(Cut{"one record short", 1, false}, Cut{"two short", 2, false},
                                           Cut{"three short", 3, false}, Cut{"inside a record", 1, true}),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param.lost == 1 && !info.param.insideOne ? "One"
                                              : info.param.lost == 2                        ? "Two"
                                              : info.param.lost == 3                        ? "Three"
                                                                     : "InsideARecord");
                         });

}  // namespace

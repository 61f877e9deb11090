/*
 * Checks the built-in table descriptions without opening a data file: first rules that hold for
 * every table, then the exact contents of the documents and counters tables, then the lookups that
 * turn a name into a field spec or an index file name. The expected counts, names and keys are
 * written out by hand, so a deliberate change to a description has to be repeated here.
 */
#include "data/fielddesc.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(TableDescriptionsTest, EveryTableOnceWithFieldsFittingADbf) {
  QSet<QString> classes;
  QSet<QString> files;
  for (const auto& table : data::tableDescriptions()) {
    SCOPED_TRACE(table.className);
    EXPECT_FALSE(classes.contains(QString::fromLatin1(table.className)));
    classes.insert(QString::fromLatin1(table.className));
    // Upper-cased so that two names differing in letter case count as one, as they would on a file
    // system that ignores case. A clash leaves the set smaller than 16 at the end.
    files.insert(QString::fromLatin1(table.fileName).toUpper());
    // Order numbers count from 1 and 0 means record-number order, so a table with an index starts
    // on its first order.
    EXPECT_EQ(table.defaultOrder, table.indexes.empty() ? 0 : 1);
    EXPECT_LE(table.indexes.size(), 1u);
    QSet<QString> names;
    for (const auto& field : table.fields) {
      const QString name = QString::fromLatin1(field.name).toUpper();
      // A DBF header has room for ten characters in a field name. Names are compared in upper
      // case, since fields are looked up without regard to case.
      EXPECT_LE(name.size(), 10) << field.name;
      EXPECT_FALSE(names.contains(name)) << field.name;
      names.insert(name);
      EXPECT_EQ(field.decimals, 0);
      // For the caption "Contatori" a help context such as "Contatori_pass1" passes.
      EXPECT_TRUE(QString::fromLatin1(field.helpContext)
                      .startsWith(QString::fromLatin1(table.caption) + '_', Qt::CaseInsensitive));
    }
  }
  EXPECT_EQ(classes.size(), 16);
  EXPECT_EQ(files.size(), 16);
}

TEST(TableDescriptionsTest, DocumentsTableHasNineteenFieldsAndSevenOrders) {
  const auto* table = data::findTableDescription(u"documenti");
  ASSERT_NE(table, nullptr);
  const auto fields = data::fieldDescOf(*table);
  ASSERT_EQ(fields.size(), 19u);
  EXPECT_EQ(fields[0].symbol, QStringLiteral("CODICE"));
  EXPECT_EQ(fields[18].symbol, QStringLiteral("MULTIPAG"));
  EXPECT_EQ(fields[5].fieldSpec->label().helpContext, QStringLiteral("Documenti_FileNAME"));
  EXPECT_EQ(fields[2].fieldSpec->label().caption, QStringLiteral("Titolo documento:"));
  EXPECT_EQ(fields[2].fieldSpec->label().captionTextId, 1396);
  const auto indexes = data::indexListOf(*table);
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_EQ(indexes[0].file, QStringLiteral("dOCUMENT"));
  QStringList tags;
  for (const auto& order : indexes[0].orders) tags << order.tag;
  // The lists must match in sequence too, because an order's number is its place in this list:
  // orders[6] below is TIPO3, the seventh.
  EXPECT_EQ(tags, QStringList({"Name", "MyDATA", "SCADENZA", "TIPO", "TIPO1", "TIPO2", "TIPO3"}));
  // Left-padding with zeros makes text sort like numbers: "42" becomes "0000000042" and comes
  // before "0000000100".
  EXPECT_EQ(indexes[0].orders[6].key, QStringLiteral("padl(alltrim(_FIELD->COLLEGAM),10,'0')"));
  EXPECT_TRUE(indexes[0].orders[6].ascending);
  EXPECT_TRUE(indexes[0].orders[6].condition.isEmpty());
}

TEST(TableDescriptionsTest, FieldDescBuildsNewSpecsAtEveryRead) {
  const auto* table = data::findTableDescription(u"CONTATORI");
  ASSERT_NE(table, nullptr);
  const auto first = data::fieldDescOf(*table);
  const auto second = data::fieldDescOf(*table);
  ASSERT_EQ(first.size(), 8u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Both lists are alive at once, so different addresses prove separate objects; changing a spec
    // from one read leaves the other as it was.
    EXPECT_NE(first[i].fieldSpec.get(), second[i].fieldSpec.get());
    EXPECT_TRUE(first[i].fieldSpec->sameContent(*second[i].fieldSpec));
  }
  // name keeps the description's spelling, while symbol is its upper-case form.
  EXPECT_EQ(first[2].name, QStringLiteral("pass1"));
  EXPECT_EQ(first[2].symbol, QStringLiteral("PASS1"));
  EXPECT_EQ(first[6].name, QStringLiteral("PassAdmin"));
  EXPECT_EQ(first[7].fieldSpec->label().helpContext, QStringLiteral("Contatori_gruppdoc"));
  EXPECT_TRUE(data::indexListOf(*table).empty());
}

TEST(TableDescriptionsTest, FieldSpecClassesByNameInAnyCase) {
  struct Case {
    const char* className;
    const char* field;
    char type;
    int length;
  };
  // A spec's class name is the table class, an underscore and a suffix. The suffix need not be the
  // field's name: DBPOSTAINTERNA_DATA describes DATAINVIO.
  const Case cases[] = {
      {"DOCUMENTI_OGGETTO", "OGGETTO", 'C', 200},       {"documenti_datadoc", "DATADOC", 'D', 8},
      {"DBSOGGETTI_DESCRIZ_SU", "DESCRIZ_SU", 'C', 40}, {"DBPOSTAINTERNA_DATA", "DATAINVIO", 'D', 8},
      {"Contatori_PassAdmin", "PASSADMIN", 'C', 10},    {"DBGRUPPI1_GRUPPO", "GRUPPO", 'C', 3}};
  for (const auto& c : cases) {
    auto fieldSpec = data::makeFieldSpec(QString::fromLatin1(c.className));
    ASSERT_NE(fieldSpec, nullptr) << c.className;
    EXPECT_EQ(fieldSpec->className(), QString::fromLatin1(c.className).toUpper());
    EXPECT_EQ(fieldSpec->name(), QString::fromLatin1(c.field));
    EXPECT_EQ(fieldSpec->typeLetter(), QLatin1Char(c.type));
    EXPECT_EQ(fieldSpec->length(), c.length);
  }
  // In turn: a known table with an unknown suffix, an unknown table, no suffix at all, and a real
  // field name used where the class has another suffix.
  for (const char* unknown : {"DOCUMENTI_NONE", "NOTABLE_CODICE", "DOCUMENTI", "DBPOSTAINTERNA_DATAINVIO"}) {
    EXPECT_EQ(data::makeFieldSpec(QString::fromLatin1(unknown)), nullptr) << unknown;
  }
}

// The extension is added when missing. One already there in either letter case is kept as written,
// so "immagini.cdx" does not become "immagini.cdx.CDX".
TEST(TableDescriptionsTest, IndexFileNamesGainTheDriverExtension) {
  EXPECT_EQ(data::indexFileName(QStringLiteral("GRUPP")), QStringLiteral("GRUPP.CDX"));
  EXPECT_EQ(data::indexFileName(QStringLiteral("soggetti.CDX")), QStringLiteral("soggetti.CDX"));
  EXPECT_EQ(data::indexFileName(QStringLiteral("immagini.cdx")), QStringLiteral("immagini.cdx"));
}

}  // namespace

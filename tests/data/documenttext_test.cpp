/*
 * Checks the text built for a document from in-memory values, with no table open. A record is a
 * map from field name to value; documentRecordText pulls what it needs through one callback and
 * resolves the subject code through another. The tests start from a blank record, overwrite some
 * fields and compare the joined parts.
 */
#include "data/documenttext.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

using xbase::Value;

struct Record {
  QHash<QString, Value> fields;
  QString text(const data::SubjectLookup& lookup) const {
    // A name absent from the map yields a default Value instead of failing, so a mistyped field
    // name shows up only as a difference in the text.
    return data::documentRecordText([&](const QString& name) { return fields.value(name); }, lookup);
  }
};

// An empty record as a table reads it: blank texts at full width, empty dates.
Record emptyRecord() {
  Record r;
  // Field widths matter because a table returns blank text padded to full width: OGGETTO arrives
  // as 200 blanks and must still become an empty part.
  const std::pair<const char*, int> texts[] = {{"OGGETTO", 200},  {"FILENAME", 100}, {"WEBURL", 200},
                                               {"NUMERODOC", 15}, {"NSRIFERIM", 15}, {"SOGGETTO", 6}};
  for (const auto& [name, width] : texts)
    r.fields[QString::fromLatin1(name)] = QString(width, QLatin1Char(' '));
  r.fields[QStringLiteral("MYNOTA")] = QString();
  r.fields[QStringLiteral("PATHDBF")] = QString();
  r.fields[QStringLiteral("DATADOC")] = xbase::Date();
  r.fields[QStringLiteral("SCADENZA")] = xbase::Date();
  return r;
}

TEST(DocumentRecordTextTest, EmptyRecordGivesTwentyFiveCharacters) {
  const QString text = emptyRecord().text([](const QString&) { return QString(); });
  EXPECT_EQ(text, QStringLiteral("~~        ~        ~~~~~~"));
  // Nine separators between ten parts, plus eight blanks for each of the two empty dates: 9 + 16 =
  // 25.
  EXPECT_EQ(text.size(), 25);
}

TEST(DocumentRecordTextTest, PartsInOrderWithOnlyTrailingBlanksRemoved) {
  Record r = emptyRecord();
  r.fields[QStringLiteral("OGGETTO")] = QStringLiteral(" Fattura  ");
  r.fields[QStringLiteral("FILENAME")] = QStringLiteral("fattura.pdf   ");
  r.fields[QStringLiteral("DATADOC")] = xbase::Date::fromYmd(2024, 3, 5);
  // The tilde inside the memo is kept unescaped, so splitting this text on tildes would give
  // eleven pieces, not ten.
  r.fields[QStringLiteral("MYNOTA")] = QStringLiteral("riga uno\r\nriga ~ due  ");
  r.fields[QStringLiteral("WEBURL")] = QStringLiteral("http://x");
  r.fields[QStringLiteral("NUMERODOC")] = QStringLiteral("N. 12");
  r.fields[QStringLiteral("NSRIFERIM")] = QStringLiteral("rif");
  r.fields[QStringLiteral("SOGGETTO")] = QStringLiteral("AB");
  r.fields[QStringLiteral("PATHDBF")] = QStringLiteral("/home/u/fattura.pdf ");
  QString asked;
  const QString text = r.text([&](const QString& code) {
    asked = code;
    return QStringLiteral("Società Però Srl   ");
  });
  EXPECT_EQ(asked, QStringLiteral("AB    "));  // padded to 6
  EXPECT_EQ(text,
            QStringLiteral(" Fattura~fattura.pdf~20240305~        ~riga uno\r\nriga ~ due~http://x~N. 12~rif~"
                           "Società Però Srl~/home/u/fattura.pdf"));
}

TEST(DocumentRecordTextTest, UnknownSubjectStillGivesTenParts) {
  Record r = emptyRecord();
  r.fields[QStringLiteral("OGGETTO")] = QStringLiteral("Città àèìòù");
  r.fields[QStringLiteral("SOGGETTO")] = QStringLiteral("ZZZ   ");
  r.fields[QStringLiteral("PATHDBF")] = QStringLiteral("p");
  const QString text = r.text([](const QString&) { return QString(); });
  // Splitting is reliable here because none of the values set contains a tilde.
  const QStringList parts = text.split(QLatin1Char('~'));
  ASSERT_EQ(parts.size(), 10);
  EXPECT_EQ(parts[0], QStringLiteral("Città àèìòù"));
  // Part 8 is the subject's name: the unknown code ZZZ leaves it empty and is not shown in its
  // place.
  EXPECT_TRUE(parts[8].isEmpty());
  EXPECT_EQ(parts[9], QStringLiteral("p"));
}

}  // namespace

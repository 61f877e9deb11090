/*
 * Builds the single text that stands for a document in the full-text index, from whatever field
 * reader and subject lookup the caller passes in.
 */
#include "data/documenttext.h"

#include "platform/xbase/expression.h"

#include <QStringList>

namespace data {

QString documentRecordText(const FieldReader& field, const SubjectLookup& subjectName) {
  const auto text = [&](const char* name) {
    return xbase::text::trimRight(field(QString::fromLatin1(name)).toString());
  };
  const auto date = [&](const char* name) { return field(QString::fromLatin1(name)).toDate().dtos(); };
  const QString subject =
      subjectName ? subjectName(xbase::text::padRight(field(QStringLiteral("SOGGETTO")).toString(), 6))
                  : QString();
  // Empty parts keep their place, so there are always nine separators: title "Offer", no file and
  // date 15 March 2024 begin "Offer~~20240315~". Changing the order changes every record's text.
  const QStringList parts{text("OGGETTO"),   text("FILENAME"),  date("DATADOC"),
                          date("SCADENZA"),  text("MYNOTA"),    text("WEBURL"),
                          text("NUMERODOC"), text("NSRIFERIM"), xbase::text::trimRight(subject),
                          text("PATHDBF")};
  return parts.join(QLatin1Char('~'));
}

}  // namespace data

#include "data/documenttext.h"

#include <QStringList>

namespace data {

QString trimTrailing(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
  return text.left(end);
}

QString padRight(const QString& text, int width) {
  return text.size() >= width ? text.left(width) : text + QString(width - text.size(), QLatin1Char(' '));
}

QString documentRecordText(const FieldReader& field, const SubjectLookup& subjectName) {
  const auto text = [&](const char* name) {
    return trimTrailing(field(QString::fromLatin1(name)).toString());
  };
  const auto date = [&](const char* name) { return field(QString::fromLatin1(name)).toDate().dtos(); };
  const QString subject =
      subjectName ? subjectName(padRight(field(QStringLiteral("SOGGETTO")).toString(), 6)) : QString();
  const QStringList parts{text("OGGETTO"),       text("FILENAME"), date("DATADOC"),   date("SCADENZA"),
                          text("MYNOTA"),        text("WEBURL"),   text("NUMERODOC"), text("NSRIFERIM"),
                          trimTrailing(subject), text("PATHDBF")};
  return parts.join(QLatin1Char('~'));
}

}  // namespace data

/*
 * Gives the program's texts by number and words file errors with them. A number leads to the
 * table's Italian wording, and that wording together with the number is the key Qt looks up, so an
 * installed language file replaces it and without one the Italian comes back unchanged.
 * LanguageFile swaps two translators in the running application: its own language file, or Qt's
 * Italian texts while none is loaded. translationSource() writes the same context, wording and
 * number, so the keys of a finished file match the lookups.
 */
#include "platform/texts/texts.h"

#include "platform/texts/text_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace texts {

QString italianDefault(int id) {
  const auto table = textTable();
  // The binary search relies on the table being sorted by number. A number in a gap lands on the
  // next higher entry, which is why the id is compared again below.
  const auto found =
      std::lower_bound(table.begin(), table.end(), id, [](const TextEntry& e, int n) { return e.id < n; });
  return found != table.end() && found->id == id ? QString::fromUtf8(found->italian) : QString();
}

QString text(int id) {
  return text(id, italianDefault(id));
}

namespace {

// The text that words `error`, 0 for none.
int systemReasonText(int error) {
  switch (error) {
    case ENOSPC:
      return 2091;
    case EDQUOT:
      return 2092;
    case EIO:
      return 2093;
    case ENOENT:
      return 2094;
    case EACCES:
      return 2095;
    case EPERM:
      return 2096;
    case EROFS:
      return 2097;
    case EFBIG:
      return 2098;
    case EEXIST:
      return 2099;
    case EBUSY:
      return 2100;
    case ENOTDIR:
      return 2101;
    case ENAMETOOLONG:
      return 2102;
    case EMFILE:
    case ENFILE:
      return 2103;
    case EBADF:
      return 2104;
    case EINVAL:
      return 2105;
    case ESTALE:
      return 2106;
    case ETIMEDOUT:
      return 2107;
    // The network failures share one wording; the system's own words, added in brackets, still
    // tell them apart.
    case ENOTCONN:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
      return 2108;
    case ENOLCK:
      return 2109;
    case EAGAIN:
      return 2110;
    case ENOMEM:
      return 2111;
    case EISDIR:
      return 2112;
    default:
      return 0;
  }
}

}  // namespace

QString systemReason(int error) {
  // Copied at once, since a later strerror() call may overwrite the buffer it returned.
  const QString system = QString::fromLocal8Bit(std::strerror(error));
  const int words = systemReasonText(error);
  if (words == 0) return system;
  return text(words) + QStringLiteral(" (") + system + QLatin1Char(')');
}

QString reasonOf(int error, int what, const QString& qtWords) {
  // An errno wins: with EIO and `what` 2114 the answer is text 2093 with the system's words, and
  // neither 2114 nor Qt's words appear.
  if (error != 0) return systemReason(error);
  if (qtWords.isEmpty()) return text(what);
  return text(what) + QStringLiteral(" (") + qtWords + QLatin1Char(')');
}

QString text(int id, const QString& italianDefault) {
  // Kept in a local because translate() takes a bare pointer into these bytes.
  const QByteArray number = QByteArray::number(id);
  return QCoreApplication::translate(kContext, italianDefault.toUtf8().constData(), number.constData());
}

LanguageFile::LanguageFile() = default;

LanguageFile::~LanguageFile() {
  // unload() puts Qt's Italian texts back in, so they are taken out after it, not before.
  unload();
  usePlatformTexts(false);
}

bool LanguageFile::load(const QString& programFolder) {
  // Done before the new file is tried, so that a failed load leaves Qt's texts in Italian and
  // isLoaded() false.
  unload();
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QDir(programFolder).filePath(QString::fromLatin1(kLanguageFileName)))) return false;
  if (!QCoreApplication::installTranslator(translator.get())) return false;
  translator_ = std::move(translator);
  usePlatformTexts(false);
  return true;
}

void LanguageFile::unload() {
  if (translator_) {
    // The application holds a bare pointer to the translator, so it is removed there before it is
    // destroyed.
    if (QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
  }
  // Also done when no file was loaded: the constructor installs nothing, so a first load() that
  // fails still brings in Qt's Italian texts.
  usePlatformTexts(true);
}

void LanguageFile::usePlatformTexts(bool italian) {
  if (!italian) {
    if (platformTexts_ && QCoreApplication::instance())
      QCoreApplication::removeTranslator(platformTexts_.get());
    platformTexts_.reset();
    return;
  }
  // No application (a language file dropped after it ended): nothing to translate for.
  if (platformTexts_ || !QCoreApplication::instance()) return;
  auto translator = std::make_unique<QTranslator>();
  // On failure platformTexts_ stays null, so the next call tries again.
  if (!translator->load(QString::fromLatin1(kPlatformTranslation), platformTranslationsFolder())) return;
  if (!QCoreApplication::installTranslator(translator.get())) return;
  platformTexts_ = std::move(translator);
}

QString platformTranslationsFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QByteArray translationSource(const QString& language, const QMap<int, QString>& translations) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
  xml.writeStartElement(QStringLiteral("TS"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
  xml.writeAttribute(QStringLiteral("language"), language);
  xml.writeAttribute(QStringLiteral("sourcelanguage"), QStringLiteral("it_IT"));
  xml.writeStartElement(QStringLiteral("context"));
  xml.writeTextElement(QStringLiteral("name"), QString::fromLatin1(kContext));
  auto writeMessage = [&](const TextEntry& entry, const QString& translation) {
    xml.writeStartElement(QStringLiteral("message"));
    xml.writeTextElement(QStringLiteral("source"), QString::fromUtf8(entry.italian));
    xml.writeTextElement(QStringLiteral("comment"), QString::number(entry.id));
    xml.writeStartElement(QStringLiteral("translation"));
    // An attribute must be written before the element's characters. A number missing from the map
    // and one mapped to an empty string both end up here.
    if (translation.isEmpty()) xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
    xml.writeCharacters(translation);
    xml.writeEndElement();
    xml.writeEndElement();
  };
  for (const TextEntry& entry : textTable()) writeMessage(entry, translations.value(entry.id));
  // The map is keyed by number alone and its wording belongs to the table's entry, so a variant
  // with the same number is left unfinished.
  for (const TextEntry& entry : textVariants()) writeMessage(entry, QString());
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

}  // namespace texts

#include "pdfimport/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>

#include <memory>

namespace pdfimport {

QStringList pdfTextLines(const QString& file) {
  // A damaged file is an ordinary case here (the note stays as it was): no
  // parser complaints on the terminal.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = input.readAll();
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.constData(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return {};
  QString text;
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    text += QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  }
  text.remove(QLatin1Char('\f'));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString noteWithExtractedText(const QString& note, const QStringList& lines, int maximum) {
  // Glued, the last word of a line and the first of the next would make
  // one word that no search finds.
  QString result = note;
  for (qsizetype i = 0; i < lines.size() && i < maximum; ++i) {
    if (!result.isEmpty() && !result.back().isSpace()) result += QLatin1Char(' ');
    result += lines.at(i);
  }
  return result;
}

}  // namespace pdfimport

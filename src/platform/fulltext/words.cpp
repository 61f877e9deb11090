/*
 * Folds and splits search texts, checks words against an entry's text, and turns a word into the
 * trigram query that finds its candidates.
 */
#include "platform/fulltext/words.h"

namespace fulltext {

QString foldCase(const QString& text) {
  return text.toUpper();
}

QStringList searchWords(const QString& target) {
  return target.split(u' ', Qt::SkipEmptyParts);
}

bool containsAllWords(const QString& text, const QStringList& words) {
  for (const QString& word : words) {
    if (!text.contains(word)) return false;
  }
  return true;
}

int characterCount(const QString& word) {
  int count = 0;
  for (qsizetype i = 0; i < word.size(); ++i) {
    // The second half of a surrogate pair was counted with the first; a half standing alone counts
    // as one.
    if (!word.at(i).isLowSurrogate() || i == 0 || !word.at(i - 1).isHighSurrogate()) ++count;
  }
  return count;
}

QStringList coveringTrigrams(const QString& word) {
  const QList<uint> characters = word.toUcs4();
  // ABCDEFG gives last 4 and so ABC, DEF, EFG: steps of three until one would pass `last`. Fewer
  // than three characters give no trigram.
  const qsizetype last = characters.size() - kIndexedWordLength;
  QStringList result;
  for (qsizetype i = 0; i <= last;
       i = i < last && i + kIndexedWordLength > last ? last : i + kIndexedWordLength) {
    const QString trigram =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + i, kIndexedWordLength);
    if (!result.contains(trigram)) result.append(trigram);
    if (i == last) break;
  }
  return result;
}

QString trigramQuery(const QStringList& trigrams) {
  QStringList tokens;
  // A quote inside is doubled, so A"B is sent as "A""B".
  for (QString trigram : trigrams) tokens.append(u'"' + trigram.replace(u'"', QStringLiteral("\"\"")) + u'"');
  return tokens.join(QStringLiteral(" AND "));
}

}  // namespace fulltext

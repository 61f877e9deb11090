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
    if (!word.at(i).isLowSurrogate() || i == 0 || !word.at(i - 1).isHighSurrogate()) ++count;
  }
  return count;
}

}  // namespace fulltext

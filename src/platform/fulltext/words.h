#pragma once

// How search words are cut from a search text and compared with the text
// of an entry. The index stores folded texts and looks words up folded, and
// the check of a candidate folds with the same function, so every text that
// the check accepts is among the index's candidates.

#include <QString>
#include <QStringList>

namespace fulltext {

// Upper case, character by character (so the fold of a part of a text is a
// part of the fold of the text).
QString foldCase(const QString& text);

// The words of a search text: the pieces between blanks; runs of blanks and
// blanks at either end give no word.
QStringList searchWords(const QString& target);

// Whether every word occurs somewhere in the text, as plain containment of
// characters (a word inside a longer word counts). No words: true.
bool containsAllWords(const QString& text, const QStringList& words);

// Words this long or longer are looked up in the trigram index; shorter
// ones are found by scanning the stored texts.
inline constexpr int kIndexedWordLength = 3;

// Length in Unicode characters, the unit of the trigram index.
int characterCount(const QString& word);

}  // namespace fulltext

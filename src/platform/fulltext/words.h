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

// Trigrams that cover a word (of kIndexedWordLength characters or more)
// side by side, the last one ending with the word: every text that holds
// the word holds them. Fewer than all its trigrams, so that the index reads
// fewer lists; the words themselves are checked on the texts.
QStringList coveringTrigrams(const QString& word);

// The trigram index's query for texts holding every one of the trigrams,
// each quoted: its characters are searched for as they are, whatever query
// syntax they look like.
QString trigramQuery(const QStringList& trigrams);

}  // namespace fulltext

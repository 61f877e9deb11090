#pragma once

// The word lists of an index file: every word of the entries' texts (a run
// of letters, digits and marks, folded) with the entries that hold it, kept
// in blocks of 65,536 entry numbers (a sorted list of the low 16 bits, or a
// bitmap of 8 KB once a block holds 4,096 or more). The words themselves
// are found through a trigram index of their own, so a search word is
// looked up as the words that contain it and answered as the union of
// their lists: exact, with no entry text read.
//
// Writers that know nothing of the lists (an older program on another
// workstation) still change the entries; every change of an entry's text
// is counted by the file itself, and the lists are used only while they
// have followed every counted change. Otherwise the trigram index of the
// entries answers, until the next rebuild makes the lists anew.

#include "platform/fulltext/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace fulltext {

// A set of entry numbers from 0 to a highest one, one bit each.
class EntrySet {
 public:
  explicit EntrySet(int highest) : bits_((static_cast<std::size_t>(highest) >> 6) + 1, 0) {}
  void insert(int number);
  void erase(int number);
  bool contains(int number) const;
  void intersect(const EntrySet& other);
  // Adds the members of a stored block.
  void addBlock(std::int64_t block, QByteArrayView members);
  std::size_t count() const;
  // The members, ascending.
  std::vector<int> members() const;

 private:
  std::vector<std::uint64_t> bits_;
};

// The distinct words of a folded text, as the lists hold them.
QStringList listedWords(const QString& foldedText);
// Whether the character is part of a listed word.
bool isWordCharacter(QChar c);

class WordLists {
 public:
  explicit WordLists(SqliteConnection& connection) : connection_(connection) {}

  // The tables and the change count, made with an empty file.
  static const char* schema();

  // Whether the file holds the lists: 1 or 0, or a failure.
  int present();
  // Whether they hold every change of the entries: 1 or 0, or a failure.
  int inStep();
  // Fills the lists from every entry and adds their upkeep (the end of a
  // rebuild). `progress` is told the thousandths done as it goes: the
  // entries read (the first half), then the words written.
  int build(const std::function<void(int thousandths)>& progress = {});

  // The change counts as they stand, in the caller's transaction.
  struct Counts {
    std::int64_t changes = 0;
    std::int64_t followed = 0;
  };
  int counts(Counts& out);
  // Moves entry `number` from the words of `before` (nullopt: a new entry)
  // to those of `after` (folded texts). In the caller's transaction.
  int follow(int number, const std::optional<QString>& before, const QString& after);
  // Records that the lists hold the changes counted so far.
  int markFollowed(std::int64_t changes);

  // The entries whose words contain `piece` (folded, word characters only,
  // at least three), added to `into`.
  int addEntriesHolding(const QString& piece, EntrySet& into);
  // How many listed words hold every trigram of the piece, at most: the
  // cost of its lookup. 0: none holds it.
  int wordsEstimate(const QStringList& trigramsOfPiece, std::int64_t& out);

 private:
  int wordId(const QString& word, bool make, std::int64_t& id);
  int changeMember(std::int64_t word, int number, bool present);

  SqliteConnection& connection_;
};

}  // namespace fulltext

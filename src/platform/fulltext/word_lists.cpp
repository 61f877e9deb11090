/*
 * Keeps an inverted list inside the index's SQLite file, from each distinct word to the numbers of
 * the entries holding it, and answers searches for a piece of a word from it. build() gathers
 * everything in memory, writes it in key order and then adds the indexes and triggers; follow()
 * later moves one entry between words through wordId() and changeMember(). A lookup goes from the
 * piece's trigrams to candidate words, from these to their stored blocks, and from the blocks into
 * an EntrySet. Triggers raise one counter and the caller records another, and inStep() compares
 * the two. No transaction is opened here, so a caller whose steps must stand or fall together
 * opens one itself.
 */
#include "platform/fulltext/word_lists.h"

#include "platform/fulltext/result_code.h"
#include "platform/fulltext/words.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fulltext {

namespace {

// The high bits of an entry number name its block and the low 16 its member: entry 70,000 is
// member 4,464 of block 1.
constexpr int kBlockBits = 16;
constexpr int kBlockSize = 1 << kBlockBits;
// 8,192 bytes. This length alone marks a stored block as a bitmap: the longest list, 4,095
// members, takes 8,190 bytes. Raising kBitmapFrom would make a list of 4,096 members read as a
// bitmap.
constexpr int kBitmapBytes = kBlockSize / 8;
// A block of this many members or more is kept as a bitmap; fewer, as a
// list of 2-byte numbers, always shorter than the bitmap.
constexpr std::size_t kBitmapFrom = kBitmapBytes / 2;

// word_trigrams keeps no copy of the words: it reads them from `words` by id, so its rows must be
// added and removed with exactly the text stored there. With detail=none it knows which words hold
// a trigram but not where, which is why a query can only join trigrams with AND. The single state
// row starts with both counters equal.
constexpr const char* kSchema = R"sql(
CREATE TABLE words(id INTEGER PRIMARY KEY, word TEXT NOT NULL);
CREATE TABLE word_entries(word INTEGER NOT NULL, block INTEGER NOT NULL, members BLOB NOT NULL,
                          PRIMARY KEY(word, block)) WITHOUT ROWID;
CREATE VIRTUAL TABLE word_trigrams USING fts5(word, content='words', content_rowid='id',
                                              tokenize='trigram case_sensitive 1', detail=none);
CREATE VIRTUAL TABLE word_trigram_counts USING fts5vocab(word_trigrams, 'row');
CREATE TABLE word_lists_state(changes INTEGER NOT NULL, followed INTEGER NOT NULL);
INSERT INTO word_lists_state VALUES (0, 0);
)sql";

// Made once the lists are filled (the words' own index too, sorted at
// once rather than grown word by word). The entries' triggers count every change
// of a text, whoever makes it.
constexpr const char* kUpkeep = R"sql(
CREATE UNIQUE INDEX words_by_text ON words(word);
INSERT INTO word_trigrams(word_trigrams) VALUES ('rebuild');
INSERT INTO word_trigrams(word_trigrams, rank) VALUES ('automerge', 0);
CREATE TRIGGER words_added AFTER INSERT ON words BEGIN
  INSERT INTO word_trigrams(rowid, word) VALUES (new.id, new.word);
END;
CREATE TRIGGER words_removed AFTER DELETE ON words BEGIN
  INSERT INTO word_trigrams(word_trigrams, rowid, word) VALUES ('delete', old.id, old.word);
END;
CREATE TRIGGER entries_counted_in AFTER INSERT ON entries BEGIN
  UPDATE word_lists_state SET changes = changes + 1;
END;
CREATE TRIGGER entries_counted_change AFTER UPDATE OF text ON entries BEGIN
  UPDATE word_lists_state SET changes = changes + 1;
END;
CREATE TRIGGER entries_counted_out AFTER DELETE ON entries BEGIN
  UPDATE word_lists_state SET changes = changes + 1;
END;
)sql";

// Counts by name, so renaming an object in kSchema or kUpkeep needs the same change here.
constexpr const char* kPresence =
    "SELECT count(*) FROM sqlite_schema WHERE name IN ('words', 'word_entries', 'word_trigrams',"
    " 'word_trigram_counts', 'word_lists_state', 'entries_counted_in', 'entries_counted_change',"
    " 'entries_counted_out', 'words_added', 'words_removed', 'words_by_text')";
// Five objects come from kSchema and six from kUpkeep. A file whose build() has not finished holds
// only the first five and so counts as having no lists.
constexpr int kPresentObjects = 11;

// Reads either stored form into ascending numbers, the order changeMember() needs for its binary
// search. No bytes give no members.
std::vector<std::uint16_t> blockMembers(QByteArrayView stored) {
  std::vector<std::uint16_t> members;
  if (stored.size() == kBitmapBytes) {
    for (int byte = 0; byte < kBitmapBytes; ++byte) {
      for (int bit = 0; bit < 8; ++bit)
        if (static_cast<unsigned char>(stored[byte]) & (1u << bit))
          members.push_back(static_cast<std::uint16_t>(byte * 8 + bit));
    }
    return members;
  }
  members.resize(static_cast<std::size_t>(stored.size()) / 2);
  // Low byte first whatever the machine: the bytes 0x70 0x11 read as 0x1170, which is 4,464.
  for (std::size_t i = 0; i < members.size(); ++i)
    members[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(stored[2 * i]) |
                                            static_cast<unsigned char>(stored[2 * i + 1]) << 8);
  return members;
}

// The stored form of ascending members.
QByteArray storedBlock(const std::vector<std::uint16_t>& members) {
  // The form depends on the count alone, so the same members give the same bytes whichever way
  // they came together.
  if (members.size() >= kBitmapFrom) {
    QByteArray bitmap(kBitmapBytes, '\0');
    // Member 4,464 sets bit 0 of byte 558. addBlock() relies on this layout when it copies eight
    // bytes at a time.
    for (const std::uint16_t member : members)
      bitmap[member >> 3] = char(bitmap[member >> 3] | (1 << (member & 7)));
    return bitmap;
  }
  QByteArray list(static_cast<qsizetype>(members.size() * 2), '\0');
  for (std::size_t i = 0; i < members.size(); ++i) {
    list[static_cast<qsizetype>(2 * i)] = static_cast<char>(members[i] & 0xFF);
    list[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>(members[i] >> 8);
  }
  return list;
}

// Looks words up by view, without making a string of each.
struct ViewHash {
  using is_transparent = void;
  // Strings are hashed through a view too, so a key and a view of the same characters meet in one
  // bucket and ids.find() in build() needs no temporary string.
  std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
};

// Calls f with each run of word characters of the text, in order.
template <typename F>
void forEachWord(const QString& text, F f) {
  qsizetype start = -1;
  // Runs one step past the end so that a word closing the text is handed over too: "AB-12" gives
  // AB at step 2 and 12 at step 5. The views point into the text and must not outlive it.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool inWord = i < text.size() && isWordCharacter(text.at(i));
    if (inWord && start < 0) start = i;
    if (!inWord && start >= 0) {
      f(QStringView(text).mid(start, i - start));
      start = -1;
    }
  }
}

}  // namespace

// A number outside the bits is ignored; a negative one becomes huge in the cast and falls out by
// the same test. The bound is whole 64-bit words: a set made for highest 100 takes numbers up to
// 127.
void EntrySet::insert(int number) {
  const auto n = static_cast<std::size_t>(number);
  if ((n >> 6) < bits_.size()) bits_[n >> 6] |= std::uint64_t{1} << (n & 63);
}

void EntrySet::erase(int number) {
  const auto n = static_cast<std::size_t>(number);
  if ((n >> 6) < bits_.size()) bits_[n >> 6] &= ~(std::uint64_t{1} << (n & 63));
}

bool EntrySet::contains(int number) const {
  const auto n = static_cast<std::size_t>(number);
  return (n >> 6) < bits_.size() && (bits_[n >> 6] >> (n & 63) & 1) != 0;
}

// This set keeps its size; numbers beyond the end of the other one count as absent there and are
// cleared.
void EntrySet::intersect(const EntrySet& other) {
  for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] &= i < other.bits_.size() ? other.bits_[i] : 0;
}

void EntrySet::addBlock(std::int64_t block, QByteArrayView members) {
  // A block covers 1,024 words of the set, so block 1 starts at word 1,024. A block wholly above
  // the highest number adds nothing.
  const std::size_t firstWord = static_cast<std::size_t>(block) << (kBlockBits - 6);
  if (firstWord >= bits_.size()) return;
  if (members.size() == kBitmapBytes) {
    // The set may end inside this block; without the cut the loop would write past bits_.
    const std::size_t words = std::min<std::size_t>(kBlockSize / 64, bits_.size() - firstWord);
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t word;
      std::memcpy(&word, members.data() + w * 8, 8);  // the bitmap's bytes are little-endian
      bits_[firstWord + w] |= word;
    }
    return;
  }
  // Member 4,464 of block 1 becomes entry 70,000 again. insert() drops what lies above the set's
  // end.
  const auto base = static_cast<int>(block << kBlockBits);
  for (const std::uint16_t member : blockMembers(members)) insert(base + member);
}

std::size_t EntrySet::count() const {
  std::size_t total = 0;
  for (const std::uint64_t word : bits_) total += static_cast<std::size_t>(std::popcount(word));
  return total;
}

std::vector<int> EntrySet::members() const {
  std::vector<int> result;
  result.reserve(count());
  for (std::size_t w = 0; w < bits_.size(); ++w) {
    // Each round takes the lowest set bit and clears it, so the loop runs once per member: binary
    // 10100 gives 2, then 4.
    for (std::uint64_t word = bits_[w]; word != 0; word &= word - 1)
      result.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
  }
  return result;
}

// Surrogates count because the text is looked at one UTF-16 unit at a time; otherwise a character
// stored as a pair would cut its word in two. Stored words were cut by this rule, so changing it
// calls for a rebuild of the lists.
bool isWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

QStringList listedWords(const QString& foldedText) {
  QStringList words;
  forEachWord(foldedText, [&](QStringView word) { words.append(word.toString()); });
  // follow() searches the result with binary_search, so the order is part of the answer.
  words.sort();
  words.removeDuplicates();
  return words;
}

const char* WordLists::schema() {
  return kSchema;
}

int WordLists::present() {
  auto query = connection_.statement(kPresence);
  const int stepped = query->step();
  // count(*) gives a row even when nothing matches, so no row means a failure.
  if (stepped != SQLITE_ROW) return engineCode(stepped);
  return query->columnInt(0) == kPresentObjects ? 1 : 0;
}

int WordLists::counts(Counts& out) {
  auto query = connection_.statement("SELECT changes, followed FROM word_lists_state");
  const int stepped = query->step();
  // A state table without its row is no SQLite error, so it needs an answer of its own. `out`
  // stays untouched on failure.
  if (stepped != SQLITE_ROW) return stepped == SQLITE_DONE ? code::kCannotOpen : engineCode(stepped);
  out = {query->columnInt(0), query->columnInt(1)};
  return code::kDone;
}

int WordLists::inStep() {
  Counts now;
  const int result = counts(now);
  if (result != code::kDone) return result;
  // If a writer that does not call follow() changes an entry when both counters are 8, the trigger
  // makes `changes` 9 and the answer is 0.
  return now.changes == now.followed ? 1 : 0;
}

// Writes the count it is given, not the one in the table by now, so a change counted after the
// caller read it still shows as not followed.
int WordLists::markFollowed(std::int64_t changes) {
  auto update = connection_.statement("UPDATE word_lists_state SET followed = ?1");
  update->bind(1, changes);
  const int stepped = update->step();
  return stepped == SQLITE_DONE ? code::kDone : engineCode(stepped);
}

// Needs the tables of schema() empty: ids start at 1, and kUpkeep creates its objects without
// asking whether they exist. Every distinct word and every list is in memory at once when the
// reading ends. A failure returns at once and leaves the rows written so far to the caller's
// transaction.
int WordLists::build(const std::function<void(int thousandths)>& progress) {
  // A word's id is its place in `words` plus one, and its members stand at the same place in
  // `lists`; the two vectors grow together.
  std::unordered_map<std::u16string, std::int64_t, ViewHash, std::equal_to<>> ids;
  std::vector<QString> words;
  // Each word's entries (by id - 1), ascending as the entries are read.
  std::vector<std::vector<std::uint32_t>> lists;
  constexpr std::uint32_t kProgressEvery = 4096;
  // Each half spans 500: entry 4,096 of 16,384 reports 125, word 8,192 of 16,384 reports 750. A
  // total of zero reports nothing, which also avoids dividing by it.
  const auto tell = [&progress](std::int64_t done, std::int64_t total, int from) {
    if (progress && total > 0) progress(from + static_cast<int>(500 * std::min(done, total) / total));
  };
  std::int64_t highest = 0;
  if (progress) {
    auto last = connection_.statement("SELECT ifnull(max(number), 0) FROM entries");
    if (last->step() == SQLITE_ROW) highest = last->columnInt(0);
  }
  {
    // The order by number is what keeps each list ascending; the duplicate test on the last member
    // and the cutting into blocks below both depend on it.
    auto entries = connection_.statement("SELECT number, text FROM entries ORDER BY number");
    int stepped;
    while ((stepped = entries->step()) == SQLITE_ROW) {
      const auto number = static_cast<std::uint32_t>(entries->columnInt(0));
      if (number % kProgressEvery == 0) tell(number, highest, 0);
      forEachWord(entries->columnText(1), [&](QStringView word) {
        const std::u16string_view key(reinterpret_cast<const char16_t*>(word.utf16()),
                                      static_cast<std::size_t>(word.size()));
        auto it = ids.find(key);
        if (it == ids.end()) {
          words.push_back(word.toString());
          lists.emplace_back();
          // The map needs a copy of its own, as the key looks into the text of the current row,
          // gone when the next one is read.
          it = ids.emplace(std::u16string(key), static_cast<std::int64_t>(words.size())).first;
        }
        std::vector<std::uint32_t>& members = lists[static_cast<std::size_t>(it->second - 1)];
        // A word twice in one text is one member.
        if (members.empty() || members.back() != number) members.push_back(number);
      });
    }
    if (stepped != SQLITE_DONE) return engineCode(stepped);
  }
  // Written in the order of the tables' keys: each row goes at the end.
  auto insert = connection_.statement("INSERT INTO word_entries(word, block, members) VALUES (?1, ?2, ?3)");
  auto word = connection_.statement("INSERT INTO words(id, word) VALUES (?1, ?2)");
  std::vector<std::uint16_t> members;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i) + 1;
    if (id % kProgressEvery == 0) tell(id, static_cast<std::int64_t>(words.size()), 500);
    word->bind(1, id);
    word->bind(2, words[i]);
    int stepped = word->step();
    // A statement that has run must be reset before it can be bound again for the next word.
    word->reset();
    if (stepped != SQLITE_DONE) return engineCode(stepped);
    const std::vector<std::uint32_t>& list = lists[i];
    // The inner loop moves `at`, so each round takes one block's run: 5, 65,530 and 70,000 give
    // block 0 with 5 and 65,530, then block 1 with 4,464.
    for (std::size_t at = 0; at < list.size();) {
      const std::uint32_t block = list[at] >> kBlockBits;
      members.clear();
      for (; at < list.size() && list[at] >> kBlockBits == block; ++at)
        members.push_back(static_cast<std::uint16_t>(list[at] & (kBlockSize - 1)));
      insert->bind(1, id);
      insert->bind(2, block);
      insert->bindBlob(3, storedBlock(members));
      stepped = insert->step();
      insert->reset();
      if (stepped != SQLITE_DONE) return engineCode(stepped);
    }
    // Swapping with an empty vector gives the memory back now; clear() would keep it until the
    // end.
    std::vector<std::uint32_t>().swap(lists[i]);
  }
  // Has to follow the loop, since 'rebuild' fills the trigram index from the finished words table.
  // Only after this does present() answer 1.
  const int made = connection_.execute(kUpkeep);
  return made == SQLITE_OK ? code::kDone : engineCode(made);
}

// An id of 0 with kDone means the word is not listed and was not to be made; ids given out by
// build() start at 1.
int WordLists::wordId(const QString& word, bool make, std::int64_t& id) {
  id = 0;
  {
    auto query = connection_.statement("SELECT id FROM words WHERE word = ?1");
    query->bind(1, word);
    const int stepped = query->step();
    if (stepped == SQLITE_ROW) {
      id = query->columnInt(0);
      return code::kDone;
    }
    if (stepped != SQLITE_DONE) return engineCode(stepped);
  }
  if (!make) return code::kDone;
  auto insert = connection_.statement("INSERT INTO words(word) VALUES (?1)");
  insert->bind(1, word);
  const int stepped = insert->step();
  if (stepped != SQLITE_DONE) return engineCode(stepped);
  // SQLite restores this value when a trigger ends, so the insert made by words_added does not
  // disturb it.
  id = sqlite3_last_insert_rowid(connection_.get());
  return code::kDone;
}

// Reads the one block the number falls in, changes it and writes it back whole. A missing row
// counts as an empty block.
int WordLists::changeMember(std::int64_t word, int number, bool present) {
  const std::int64_t block = number >> kBlockBits;
  const auto low = static_cast<std::uint16_t>(number & (kBlockSize - 1));
  std::vector<std::uint16_t> members;
  {
    auto query = connection_.statement("SELECT members FROM word_entries WHERE word = ?1 AND block = ?2");
    query->bind(1, word);
    query->bind(2, block);
    const int stepped = query->step();
    if (stepped == SQLITE_ROW)
      members = blockMembers(query->columnBlob(0));
    else if (stepped != SQLITE_DONE)
      return engineCode(stepped);
  }
  // One search gives both answers: whether the number is there, and where it belongs if it has to
  // go in.
  const auto at = std::lower_bound(members.begin(), members.end(), low);
  const bool there = at != members.end() && *at == low;
  // Nothing is written when the block is already as wanted, so repeating a change does no harm.
  if (there == present) return code::kDone;
  if (present)
    members.insert(at, low);
  else
    members.erase(at);
  // An empty block is never stored; its row would keep the word alive in the check below.
  if (members.empty()) {
    auto remove = connection_.statement("DELETE FROM word_entries WHERE word = ?1 AND block = ?2");
    remove->bind(1, word);
    remove->bind(2, block);
    if (const int stepped = remove->step(); stepped != SQLITE_DONE) return engineCode(stepped);
    // A word no entry holds any more goes.
    auto left = connection_.statement(
        "DELETE FROM words WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM word_entries WHERE word = ?1)");
    left->bind(1, word);
    // Removing the word fires words_removed, which takes its trigrams out of word_trigrams.
    const int stepped = left->step();
    return stepped == SQLITE_DONE ? code::kDone : engineCode(stepped);
  }
  auto store =
      connection_.statement("INSERT OR REPLACE INTO word_entries(word, block, members) VALUES (?1, ?2, ?3)");
  store->bind(1, word);
  store->bind(2, block);
  // The form is chosen anew: a bitmap that falls from 4,096 members to 4,095 is stored as a list.
  store->bindBlob(3, storedBlock(members));
  const int stepped = store->step();
  return stepped == SQLITE_DONE ? code::kDone : engineCode(stepped);
}

// Touches only words found on one side: from RED BIKE to RED BIKES, the list of RED is not read,
// BIKE loses the entry and BIKES gains it. It does not record the change as followed; that is left
// to markFollowed().
int WordLists::follow(int number, const std::optional<QString>& before, const QString& after) {
  const QStringList old = before ? listedWords(*before) : QStringList();
  const QStringList now = listedWords(after);
  for (const QString& word : old) {
    if (std::binary_search(now.begin(), now.end(), word)) continue;
    std::int64_t id = 0;
    int result = wordId(word, false, id);
    // A word the lists do not know has no member to lose, so id 0 is passed over.
    if (result == code::kDone && id != 0) result = changeMember(id, number, false);
    if (result != code::kDone) return result;
  }
  for (const QString& word : now) {
    if (std::binary_search(old.begin(), old.end(), word)) continue;
    std::int64_t id = 0;
    int result = wordId(word, true, id);
    if (result == code::kDone) result = changeMember(id, number, true);
    if (result != code::kDone) return result;
  }
  return code::kDone;
}

// A word holding the piece holds each of its trigrams, so the smallest count is an upper bound:
// 40, 7 and 12 give 7. An empty list of trigrams leaves the largest possible number.
int WordLists::wordsEstimate(const QStringList& trigramsOfPiece, std::int64_t& out) {
  out = std::numeric_limits<std::int64_t>::max();
  auto query = connection_.statement("SELECT doc FROM word_trigram_counts WHERE term = ?1");
  for (const QString& trigram : trigramsOfPiece) {
    query->bind(1, trigram);
    const int stepped = query->step();
    // A trigram no word holds has no row and counts as 0, which makes the whole estimate 0.
    const std::int64_t words = stepped == SQLITE_ROW ? query->columnInt(0) : 0;
    query->reset();
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) return engineCode(stepped);
    out = std::min(out, words);
  }
  return code::kDone;
}

// The trigram match only proposes words, since it ignores place: for ABCDEF it asks for ABC and
// DEF, which DEFABC holds too. contains() then keeps the words that really hold the piece, and the
// blocks of these are joined into the set.
int WordLists::addEntriesHolding(const QString& piece, EntrySet& into) {
  std::vector<std::int64_t> holding;
  {
    auto words = connection_.statement(
        "SELECT w.id, w.word FROM word_trigrams JOIN words AS w ON w.id = word_trigrams.rowid"
        " WHERE word_trigrams MATCH ?1");
    words->bind(1, trigramQuery(coveringTrigrams(piece)));
    int stepped;
    while ((stepped = words->step()) == SQLITE_ROW)
      if (words->columnText(1).contains(piece)) holding.push_back(words->columnInt(0));
    if (stepped != SQLITE_DONE) return engineCode(stepped);
  }
  auto lists = connection_.statement("SELECT block, members FROM word_entries WHERE word = ?1");
  for (const std::int64_t word : holding) {
    lists->bind(1, word);
    // The blob is valid only until the next step; addBlock() has taken its bits into the set by
    // then.
    int stepped;
    while ((stepped = lists->step()) == SQLITE_ROW) into.addBlock(lists->columnInt(0), lists->columnBlob(1));
    lists->reset();
    // Blocks added before a failure stay in `into`, so the set is of use only after kDone.
    if (stepped != SQLITE_DONE) return engineCode(stepped);
  }
  return code::kDone;
}

}  // namespace fulltext

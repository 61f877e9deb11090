// The explorer's listing followed while another station changes it at
// random, near the screen and far from it: after each look and each move
// of this station the highlighted row is the current document (the one
// "Cancella" asks about and "Modifica" opens), the screen shows a run of
// the listing's documents in order with no empty row; at the end, paged
// from either end, every document shows once and the count is the listing's.

#include "following_fixture.h"

#include "archive_core/document_commands.h"
#include "archive_core/document_listing.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"

#include <QMap>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

namespace {

using namespace following;
using archivetest::Row;

// The listings followed: the whole archive by protocol, a subject's
// documents, and a word's result.
enum class Listed { Whole, Subject, Word };

// What the listing should be: every document's code, subject, whether the
// word's search found it, and whether it is there still.
struct Document {
  QString subject;
  bool found = false;
  bool alive = true;
};

class ListingModel {
 public:
  explicit ListingModel(Listed listed) : listed_(listed) {}
  Listed listed() const { return listed_; }
  QMap<qint64, Document> documents;  // by code

  bool listed(const Document& d) const {
    if (!d.alive) return false;
    switch (listed_) {
      case Listed::Whole:
        return true;
      case Listed::Subject:
        return d.subject == u"CLI001";
      case Listed::Word:
        return d.found;
    }
    return false;
  }
  QStringList listing() const {
    QStringList codes;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it)
      if (listed(it.value())) codes << codeOf(int(it.key()));
    return codes;
  }
  // Every code of the archive's documents there still, in order.
  QList<qint64> all() const {
    QList<qint64> codes;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it)
      if (it.value().alive) codes << it.key();
    return codes;
  }

 private:
  Listed listed_;
};

// A walk of the listing: this station's moves and another station's
// changes, each told as a step of its story, so that a walk found failing
// is walked again as told:
//   moves     "scroll N" (the scroll bar to N), "click N" (the row N rows
//             below the first shown), "page down", "page up", "up", "down",
//             "ctrl+Home", "ctrl+End", "middle" (the scroll bar half way);
//   changes   "delete C", "move C to D" (code C given code D), "new C" (a
//             document filed with code C), "file C" (the same, of the
//             listing's subject), "join C", "leave C" (document C given the
//             listing's subject, or another one);
//   "|"       a look at the changes.
// Steps are parted by "; ".
class FollowedWalk : public FollowingTest {
 protected:
  static constexpr int kDocuments = 1200;

  // 1200 documents, codes ten apart (so that a document given a new code
  // can go anywhere), every third of subject CLI001 and titled with the
  // word searched; the listing shown, half way down.
  void openListing(Listed listed) {
    expected.emplace(listed);
    for (int n = 1; n <= kDocuments; ++n)
      expected->documents.insert(n * 10, {QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"), n % 3 == 0});
    codeNumber = [](int n) { return n * 10; };
    open(
        kDocuments,
        [](int n) {
          return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
        },
        {}, [](int n) { return QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"); });
    switch (listed) {
      case Listed::Whole:
        break;
      case Listed::Subject:
        explorer->searchPane()->ODCMSOGGETTO->setText(QStringLiteral("CLI001"));
        explorer->REFRESHTEXT();
        walked();
        break;
      case Listed::Word:
        explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
        explorer->BUTTONCERCA();
        break;
    }
    // The grid's own looks wait: each look checked is the one after the change.
    grid->setFollowsOtherStations(false);
    grid->setFocus();
    showAll();
    ASSERT_EQ(model->rowCount(), expected->listing().size());
  }

  QString codeColumnText(int row) const {
    return model->index(row, grid->GETCOLUMN(QStringLiteral("CODICE"))).data().toString();
  }
  int lastOnScreen() const {
    const int last = grid->rowAt(grid->viewport()->height() - 1);
    return last >= 0 ? last : model->rowCount() - 1;
  }
  QStringList screen() const {
    QStringList shown;
    const int first = grid->rowAt(0);
    if (first < 0) return shown;
    for (int row = first; row <= lastOnScreen(); ++row) shown << codeColumnText(row);
    return shown;
  }
  void showAll() {
    settle();
    (void)grid->viewport()->grab();
    settle();
    (void)grid->viewport()->grab();
  }

  // The checks after each look and each move.
  testing::AssertionResult holds(const std::string& when) {
    showAll();
    const QStringList listing = expected->listing();
    const QStringList shown = screen();
    const QString lit = highlighted();
    const QString cur = current();
    std::ostringstream fault;
    if (lit.isEmpty() || lit != cur)
      fault << "highlighted " << lit.toStdString() << ", current " << cur.toStdString() << "; ";
    if (!cur.isEmpty() && !listing.contains(cur)) fault << "current " << cur.toStdString() << " not listed; ";
    const qsizetype at = listing.indexOf(shown.value(0));
    if (shown.isEmpty() || at < 0 || listing.mid(at, shown.size()) != shown)
      fault << "rows " << grid->rowAt(0) << "..: " << shown.join(u' ').toStdString() << "; ";
    if (explorer->commands()->currentCode() != lit)
      fault << "commands act on " << explorer->commands()->currentCode().toStdString() << "; ";
    if (fault.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << when << ": " << fault.str() << "\n  story: " << story.str();
  }

  // This station's move (see above), then the checks.
  void doMove(const QString& step) {
    const QStringList words = step.split(u' ');
    QScrollBar* bar = grid->verticalScrollBar();
    if (words[0] == u"scroll") {
      bar->setValue(words.value(1).toInt());
    } else if (words[0] == u"middle") {
      bar->setValue(bar->maximum() / 2);
    } else if (words[0] == u"click") {
      showAll();
      click(words.value(1).toInt());
    } else if (step == u"page down" || step == u"page up") {
      QTest::keyClick(grid, step == u"page down" ? Qt::Key_PageDown : Qt::Key_PageUp);
    } else if (step == u"up" || step == u"down") {
      QTest::keyClick(grid, step == u"up" ? Qt::Key_Up : Qt::Key_Down);
    } else if (step == u"ctrl+Home" || step == u"ctrl+End") {
      QTest::keyClick(grid, step == u"ctrl+Home" ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
    } else {
      FAIL() << "no such move: " << step.toStdString();
    }
    story << step.toStdString() << "; ";
    ASSERT_TRUE(holds("moved"));
    // The listing as looked at last: ctrl+End is on its last document at
    // once.
    if (step == u"ctrl+End" && !unlooked) {
      ASSERT_EQ(highlighted(), expected->listing().back()) << "ctrl+End\n  story: " << story.str();
    }
  }

  // Another station's change (see above).
  void doChange(const QString& step) {
    const QStringList words = step.split(u' ');
    const qint64 code = words.value(1).toLongLong();
    const QString work = words[0] == u"delete" ? QStringLiteral("d %1").arg(codeOf(int(code)))
                         : words[0] == u"move"
                             ? QStringLiteral("k %1 %2").arg(codeOf(int(code)), codeOf(words.value(3).toInt()))
                         : words[0] == u"new"  ? QStringLiteral("a %1 FOR001").arg(codeOf(int(code)))
                         : words[0] == u"file" ? QStringLiteral("a %1 CLI001").arg(codeOf(int(code)))
                         : words[0] == u"join" ? QStringLiteral("s %1 CLI001").arg(codeOf(int(code)))
                         : words[0] == u"leave" ? QStringLiteral("s %1 FOR001").arg(codeOf(int(code)))
                                                : QString();
    ASSERT_FALSE(work.isEmpty()) << "no such change: " << step.toStdString();
    ASSERT_TRUE(station->does(work)) << step.toStdString();
    unlooked = true;
    if (words[0] == u"delete")
      expected->documents[code].alive = false;
    else if (words[0] == u"move")
      expected->documents.insert(words.value(3).toLongLong(), expected->documents.take(code));
    else if (words[0] == u"new" || words[0] == u"file")
      expected->documents.insert(code, {QString::fromLatin1(words[0] == u"new" ? "FOR001" : "CLI001"), false});
    else
      expected->documents[code].subject = words[0] == u"join" ? QStringLiteral("CLI001") : QStringLiteral("FOR001");
    story << step.toStdString() << "; ";
  }

  // A look at the changes, then the checks; "Cancella" asks about the
  // highlighted document (answered No). A listing walked off the window's
  // thread is walked again after the change, and its rows taken in.
  void look() {
    // Past the time the file's stamp needs to tell a change.
    QTest::qWait(60);
    grid->setFollowsOtherStations(true);
    (void)grid->followOtherStations();
    walked();
    grid->setFollowsOtherStations(false);
    story << "| ";
    unlooked = false;
    ASSERT_TRUE(holds("looked"));
    sink.questions.clear();
    explorer->CANCELLADOCUMENTO();
    ASSERT_EQ(sink.questions.size(), 1) << story.str();
    EXPECT_EQ(sink.questions[0].text, QStringLiteral("Vuoi cancellare il documento: ") + highlighted())
        << story.str();
  }

  // Paged from the top down, or from the end up: every screen a run of
  // the listing, every document shown once, the count the listing's.
  testing::AssertionResult pagedWhole(bool down) {
    const QStringList listing = expected->listing();
    QTest::keyClick(grid, down ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
    QStringList seen;
    for (int page = 0; page < 400; ++page) {
      if (auto screenHolds = holds(down ? "paging down" : "paging up"); !screenHolds) return screenHolds;
      QStringList shown = screen();
      if (!down) std::reverse(shown.begin(), shown.end());
      for (const QString& code : shown)
        if (!seen.contains(code)) seen << code;
      if (highlighted() == (down ? listing.back() : listing.front())) break;
      QTest::keyClick(grid, down ? Qt::Key_PageDown : Qt::Key_PageUp);
    }
    if (!down) std::reverse(seen.begin(), seen.end());
    if (seen != listing) {
      QStringList missing, extra;
      for (const QString& code : listing)
        if (!seen.contains(code)) missing << code;
      for (const QString& code : seen)
        if (!listing.contains(code)) extra << code;
      return testing::AssertionFailure() << (down ? "down" : "up") << ": " << seen.size() << " shown of "
                                         << listing.size() << ", missing " << missing.join(u' ').toStdString()
                                         << ", not listed " << extra.join(u' ').toStdString()
                                         << "\n  story: " << story.str();
    }
    if (model->rowCount() != listing.size())
      return testing::AssertionFailure() << "count " << model->rowCount() << ", listed " << listing.size()
                                         << "\n  story: " << story.str();
    return testing::AssertionSuccess();
  }

  // The walk as a story tells it, then paged from either end.
  void walk(const QString& told) {
    bool changed = false;
    for (QString step : told.split(u';')) {
      step = step.trimmed();
      for (bool looks = step.startsWith(u'|'); looks; looks = step.startsWith(u'|')) {
        look();
        if (HasFatalFailure()) return;
        changed = false;
        step = step.mid(1).trimmed();
      }
      if (step.isEmpty()) continue;
      const QString kind = step.section(u' ', 0, 0);
      if (kind == u"delete" || kind == u"move" || kind == u"new" || kind == u"file" || kind == u"join" ||
          kind == u"leave") {
        doChange(step);
        changed = true;
      } else {
        doMove(step);
      }
      if (HasFatalFailure()) return;
    }
    if (changed) look();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pagedWhole(true));
    EXPECT_TRUE(pagedWhole(false));
  }

  std::optional<ListingModel> expected;
  std::ostringstream story;
  bool unlooked = false;  // another station changed the listing since the last look
};

// A subject's listing walked off the window's thread whatever its size
// (or on it), while it lasts.
class ListingWalkedOff {
 public:
  explicit ListingWalkedOff(bool off)
      : before_(archive::setListingWalkedFrom(off ? 0 : std::numeric_limits<std::int64_t>::max())) {}
  ~ListingWalkedOff() { archive::setListingWalkedFrom(before_); }
  ListingWalkedOff(const ListingWalkedOff&) = delete;
  ListingWalkedOff& operator=(const ListingWalkedOff&) = delete;

 private:
  std::int64_t before_;
};

struct RandomCase {
  Listed listed;
  quint32 seed;
  // Another station also files documents past the listing's end.
  bool pastTheEnd = false;
  // The subject's listing walked off the window's thread, whatever its size.
  bool walkedOff = false;
};

void PrintTo(const RandomCase& c, std::ostream* out) {
  *out << (c.listed == Listed::Whole ? "whole" : c.listed == Listed::Subject ? "subject" : "word")
       << (c.pastTheEnd ? " past the end" : "") << (c.walkedOff ? " walked off the thread" : "") << " seed "
       << c.seed;
}

class FollowedAtRandom : public FollowedWalk, public testing::WithParamInterface<RandomCase> {
 protected:
  static constexpr int kSteps = 10;
};

TEST_P(FollowedAtRandom, TheHighlightIsTheCurrentDocumentAndTheScreenARunOfTheListing) {
  const RandomCase run = GetParam();
  QRandomGenerator random(run.seed);
  const ListingWalkedOff walkedFrom(run.walkedOff);
  openListing(run.listed);
  if (HasFatalFailure()) return;
  // Codes of documents (the first at `from` rows from the first listed
  // one shown, clamped to the listing) by where they stand.
  const auto listedAt = [&](int from) {
    const QStringList listing = expected->listing();
    const qsizetype first = listing.indexOf(screen().value(0));
    return listing.value(std::clamp<qsizetype>(first + from, 0, listing.size() - 1)).toLongLong();
  };
  // Where a change falls, in rows from the first row shown.
  const auto somewhere = [&]() -> int {
    const QStringList shown = screen();
    const int lit = std::max<int>(0, int(shown.indexOf(highlighted())));
    switch (random.bounded(8)) {
      case 0:
        return -int(random.bounded(20, 300));  // far above
      case 1:
        return -int(random.bounded(1, 6));  // just above
      case 2:
        return 0;  // the first row
      case 3:
        return lit > 1 ? int(random.bounded(1, lit)) : 1;  // between it and the highlight
      case 4:
        return lit;  // the highlight
      case 5:
        return int(shown.size()) - 1 - int(random.bounded(std::max<int>(1, int(shown.size()) / 2)));  // on screen
      case 6:
        return int(shown.size()) + int(random.bounded(1, 6));  // just below
      default:
        return int(shown.size()) + int(random.bounded(20, 300));  // far below
    }
  };
  // A free code next to `code`, before it or after it.
  const auto freeCodeBeside = [&](qint64 code) -> qint64 {
    const QList<qint64> all = expected->documents.keys();
    const qsizetype at = all.indexOf(code);
    const bool before = random.bounded(2) == 0;
    const qint64 other = before ? (at > 0 ? all[at - 1] : 0) : (at + 1 < all.size() ? all[at + 1] : code + 20);
    const qint64 middle = (code + other) / 2;
    return middle != code && middle != other && !expected->documents.contains(middle) ? middle : 0;
  };
  // An unlisted document beside the listed one: given the subject it joins.
  const auto unlistedBeside = [&](qint64 code) -> qint64 {
    for (qint64 step = 1; step < 200; ++step)
      for (const qint64 each : {code - step, code + step})
        if (auto it = expected->documents.constFind(each);
            it != expected->documents.constEnd() && it->alive && !expected->listed(*it))
          return each;
    return 0;
  };

  const auto change = [&] {
    if (run.pastTheEnd && run.listed != Listed::Word && random.bounded(3) == 0) {
      const qint64 after = expected->documents.lastKey() + 10;
      for (int n = int(random.bounded(1, 4)); n > 0; --n)
        doChange(QStringLiteral("file %1").arg(after + 10 * (n - 1)));
      return;
    }
    const qint64 code = listedAt(somewhere());
    const int kinds = run.listed == Listed::Word ? 2 : 4;
    switch (random.bounded(kinds)) {
      case 0:  // deleted
        doChange(QStringLiteral("delete %1").arg(code));
        break;
      case 1: {  // moved: a new code beside another listed document, near or far
        const qint64 to = freeCodeBeside(listedAt(somewhere()));
        if (to != 0 && to != code) doChange(QStringLiteral("move %1 to %2").arg(code).arg(to));
        break;
      }
      case 2:  // joined
        if (run.listed == Listed::Whole) {
          if (const qint64 to = freeCodeBeside(code)) doChange(QStringLiteral("new %1").arg(to));
        } else if (const qint64 joining = unlistedBeside(code)) {
          doChange(QStringLiteral("join %1").arg(joining));
        }
        break;
      default:  // left the listing
        doChange(QString::fromLatin1(run.listed == Listed::Whole ? "delete %1" : "leave %1").arg(code));
        break;
    }
  };

  const auto move = [&] {
    switch (random.bounded(7)) {
      case 0:
        doMove(QStringLiteral("scroll %1").arg(random.bounded(grid->verticalScrollBar()->maximum() + 1)));
        break;
      case 1:
      case 2: {
        showAll();
        const int rows = int(screen().size());
        doMove(QStringLiteral("click %1").arg(random.bounded(std::max(1, rows - 1))));
        break;
      }
      case 3:
        doMove(QStringLiteral("page down"));
        break;
      case 4:
        doMove(QStringLiteral("page up"));
        break;
      case 5:
        doMove(QString::fromLatin1(random.bounded(2) ? "up" : "down"));
        break;
      default:
        doMove(QString::fromLatin1(random.bounded(2) ? "ctrl+Home" : "ctrl+End"));
        break;
    }
  };

  // Half way down, a row clicked.
  doMove(QStringLiteral("middle"));
  if (HasFatalFailure()) return;
  doMove(QStringLiteral("click %1").arg(random.bounded(2, 8)));
  for (int step = 0; step < kSteps && !HasFatalFailure(); ++step) {
    for (int moves = int(random.bounded(1, 3)); moves > 0 && !HasFatalFailure(); --moves) move();
    if (!HasFatalFailure() && random.bounded(4) == 0) doMove(QStringLiteral("middle"));
    for (int changes = int(random.bounded(1, 4)); changes > 0 && !HasFatalFailure(); --changes) change();
    if (!HasFatalFailure()) look();
  }
  if (HasFatalFailure()) return;
  EXPECT_TRUE(pagedWhole(true));
  EXPECT_TRUE(pagedWhole(false));
}

std::vector<RandomCase> randomCases() {
  std::vector<RandomCase> cases;
  for (const Listed listed : {Listed::Whole, Listed::Subject, Listed::Word})
    for (const quint32 seed : {11u, 23u, 37u, 41u}) cases.push_back({listed, seed});
  // Seeds that met faults since.
  for (const quint32 seed : {105u, 106u, 128u}) cases.push_back({Listed::Whole, seed});
  for (const quint32 seed : {123u, 132u, 175u, 198u, 291u}) cases.push_back({Listed::Subject, seed});
  for (const quint32 seed : {112u, 116u, 138u, 4040u, 4041u, 4081u, 4097u, 4110u})
    cases.push_back({Listed::Word, seed});
  // Documents filed past the end too.
  for (const Listed listed : {Listed::Whole, Listed::Subject})
    for (const quint32 seed : {7u, 19u, 53u}) cases.push_back({listed, seed, true});
  // The subject's listing walked off the window's thread, walked again
  // after each change.
  for (const quint32 seed : {11u, 23u, 37u, 41u, 175u, 198u, 1003u, 1006u, 2026u, 2288u})
    cases.push_back({Listed::Subject, seed, false, true});
  for (const quint32 seed : {7u, 19u, 2118u, 7037u, 7046u, 7047u, 7096u})
    cases.push_back({Listed::Subject, seed, true, true});
  return cases;
}

// Walks found failing at random, as their stories told them, cut to the
// steps that fail without the rest.
struct ToldWalk {
  Listed listed;
  const char* name;
  const char* story;
  // The subject's listing walked off the window's thread, whatever its size.
  bool walkedOff = false;
};

void PrintTo(const ToldWalk& walk, std::ostream* out) {
  *out << walk.name;
}

class FollowedAsTold : public FollowedWalk, public testing::WithParamInterface<ToldWalk> {};

TEST_P(FollowedAsTold, TheHighlightIsTheCurrentDocumentAndTheScreenARunOfTheListing) {
  const ListingWalkedOff walkedFrom(GetParam().walkedOff);
  openListing(GetParam().listed);
  if (HasFatalFailure()) return;
  walk(QString::fromLatin1(GetParam().story));
}

INSTANTIATE_TEST_SUITE_P(
    FollowingTest, FollowedAsTold,
    testing::Values(
        // The index's numbers count the deleted records above the first row.
        ToldWalk{Listed::Whole, "TheHighlightedAndTheFirstRowDeleted",
                 "ctrl+Home; down; delete 10; delete 20"},
        // The table went to the top before the first row was given a code further down.
        ToldWalk{Listed::Word, "TheFirstRowGivenACodeFurtherDown", "ctrl+Home; move 30 to 665"},
        // The highlighted row, scrolled away, given a code further down.
        ToldWalk{Listed::Word, "TheHighlightedOffScreenGivenACodeFurtherDown",
                 "ctrl+Home; middle; move 30 to 665"},
        // The first row, highlighted and scrolled away, no longer the first.
        ToldWalk{Listed::Subject, "OneJoinedAboveTheHighlightedFirstRowOffScreen",
                 "ctrl+Home; middle; join 20"},
        // The rows read from the highlight meet those read from the screen.
        ToldWalk{Listed::Subject, "OneJoinedBetweenTheHighlightOffScreenAndTheScreen",
                 "middle; click 5; click 26; leave 5430; | page up; middle; join 5540; | click 15; page up"},
        // The highlighted first row deleted: the next one, first now, numbered by the index.
        ToldWalk{Listed::Whole, "TheHighlightedFirstRowDeleted", "delete 10"},
        // Rows walked from the top meet rows the index numbered, one over.
        ToldWalk{Listed::Whole, "TheFirstRowDeletedThenOneMovedNearTheTop",
                 "delete 10; | click 2; move 320 to 37"},
        // The last row, highlighted, deleted under rows the index numbers one over.
        ToldWalk{Listed::Whole, "OneDeletedFarAboveThenTheHighlightedLastRow",
                 "delete 8270; ctrl+End; delete 12000"},
        // The last row highlighted, scrolled away; one joined above the screen:
        // the current document found past the count the listing was walked for.
        ToldWalk{Listed::Subject, "TheLastRowOffScreenOneJoinedAbove", "ctrl+End; middle; join 5570; |"},
        // The first row current, the screen dragged far below it; one of the
        // screen's documents gone: the screen is read from its own first row.
        ToldWalk{Listed::Word, "WordTheFirstRowCurrentOneGoneOnAScreenFarBelow", "middle; delete 5700; |"},
        ToldWalk{Listed::Subject, "SubjectTheFirstRowCurrentOneGoneOnAScreenFarBelow", "middle; delete 5700; | page up"},
        // Dragged by the result's places, one gone above the screen, dragged again.
        ToldWalk{Listed::Word, "DraggedOneGoneAboveDraggedAgain",
                 "middle; delete 3000; | scroll 100; page up; scroll 300; move 3030 to 11995; | middle"},
        // The last row current, one gone on the screen above it: the rows
        // numbered from it end one higher.
        ToldWalk{Listed::Word, "TheLastRowCurrentOneGoneAboveItOnScreen",
                 "ctrl+End; delete 11400; | up; ctrl+End"},
        // The first row gone, then one on the screen: the rows walked from
        // the top and those the index's places number agree.
        ToldWalk{Listed::Whole, "TheFirstRowGoneThenOneOnScreen", "ctrl+Home; delete 10; | delete 230; | up"},
        // The last row current, scrolled away; two filed past the end and
        // two gone above it, the listing walked again: the current document
        // stands two rows higher, the two filed after it.
        ToldWalk{Listed::Subject, "WalkedAgainTheLastRowOffScreenTwoFiledPastTheEndTwoGoneAbove",
                 "ctrl+End; file 12135; file 12125; scroll 347; delete 10500; delete 30", true}),
    [](const testing::TestParamInfo<ToldWalk>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(FollowingTest, FollowedAtRandom, testing::ValuesIn(randomCases()),
                         [](const testing::TestParamInfo<RandomCase>& info) {
                           const char* listed = info.param.listed == Listed::Whole     ? "Whole"
                                                : info.param.listed == Listed::Subject ? "Subject"
                                                                                       : "Word";
                           return std::string(listed) + (info.param.pastTheEnd ? "PastTheEnd" : "") +
                                  (info.param.walkedOff ? "WalkedOff" : "") + "Seed" +
                                  std::to_string(info.param.seed);
                         });

}  // namespace

namespace {

// The cases found through the windows, each on a subject's listing of 300
// documents (every third of 900, codes ten apart) scrolled half way down,
// a row clicked, and another station's change looked at: the highlighted
// row is the current document, the screen a run of the listing; then the
// moves each case names.
enum class Seen {
  FirstRowGivenAnotherCode,
  HighlightedGivenAnotherCode,
  ThreeJoinedBetweenFirstRowAndHighlight,
  HighlightedLeft,
  TenDeletedFarAboveAndOneOnScreenThenTop,
  FourJoinedAboveAndOneOnScreenThenHome,
  OneDeletedAboveThenTop,
  TwoJoinedThenHomeEndHomeAndPagedDown,
};

// The screen of a listing as the cases below read it.
class ListingScreen : public FollowingTest {
 protected:
  QString code(int row) const {
    return model->index(row, grid->GETCOLUMN(QStringLiteral("CODICE"))).data().toString();
  }
  QStringList screen() const {
    QStringList shown;
    const int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    for (int row = first; first >= 0 && row <= last; ++row) shown << code(row);
    return shown;
  }
  void showAll() {
    settle();
    (void)grid->viewport()->grab();
    settle();
    (void)grid->viewport()->grab();
  }
  testing::AssertionResult holds(const ListingModel& expected) {
    showAll();
    const QStringList listing = expected.listing();
    const QStringList shown = screen();
    const qsizetype at = listing.indexOf(shown.value(0));
    if (shown.isEmpty() || at < 0 || listing.mid(at, shown.size()) != shown)
      return testing::AssertionFailure() << "rows " << grid->rowAt(0) << "..: " << shown.join(u' ').toStdString();
    if (highlighted().isEmpty() || highlighted() != current() ||
        explorer->commands()->currentCode() != highlighted())
      return testing::AssertionFailure() << "highlighted " << highlighted().toStdString() << ", current "
                                         << current().toStdString();
    return testing::AssertionSuccess();
  }
  // A look at the changes; a listing walked off the window's thread is
  // walked again, and its rows taken in.
  void look() {
    QTest::qWait(60);
    grid->setFollowsOtherStations(true);
    (void)grid->followOtherStations();
    walked();
    grid->setFollowsOtherStations(false);
  }
};

class FollowedCase : public ListingScreen, public testing::WithParamInterface<Seen> {};

TEST_P(FollowedCase, TheHighlightIsTheCurrentDocumentAndTheScreenARunOfTheListing) {
  ListingModel expected(Listed::Subject);
  for (int n = 1; n <= 900; ++n)
    expected.documents.insert(n * 10, {QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"), false});
  codeNumber = [](int n) { return n * 10; };
  open(900, {}, {}, [](int n) { return QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"); });
  explorer->searchPane()->ODCMSOGGETTO->setText(QStringLiteral("CLI001"));
  explorer->REFRESHTEXT();
  walked();
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  showAll();
  ASSERT_EQ(model->rowCount(), 300);
  grid->verticalScrollBar()->setValue(150);
  showAll();
  click(6);
  ASSERT_TRUE(holds(expected));
  const auto at = [&](int rows) { return code(grid->rowAt(0) + rows).toLongLong(); };
  const auto does = [&](const QString& line) { ASSERT_TRUE(station->does(line)) << line.toStdString(); };
  const auto toOther = [&](qint64 c) { return QStringLiteral("s %1 FOR001").arg(codeOf(int(c))); };
  const auto toListing = [&](qint64 c) { return QStringLiteral("s %1 CLI001").arg(codeOf(int(c))); };
  const qint64 lit = highlighted().toLongLong();
  const qint64 first = at(0);
  switch (GetParam()) {
    case Seen::FirstRowGivenAnotherCode:
      does(QStringLiteral("k %1 %2").arg(codeOf(int(first)), codeOf(5)));
      expected.documents.insert(5, expected.documents.take(first));
      break;
    case Seen::HighlightedGivenAnotherCode:
      does(QStringLiteral("k %1 %2").arg(codeOf(int(lit)), codeOf(5)));
      expected.documents.insert(5, expected.documents.take(lit));
      break;
    case Seen::ThreeJoinedBetweenFirstRowAndHighlight:
      for (const qint64 c : {first + 10, first + 20, first + 40}) {
        does(toListing(c));
        expected.documents[c].subject = QStringLiteral("CLI001");
      }
      break;
    case Seen::HighlightedLeft: {
      does(toOther(lit));
      expected.documents[lit].subject = QStringLiteral("FOR001");
      look();
      ASSERT_TRUE(holds(expected));
      const QStringList listing = expected.listing();
      EXPECT_EQ(highlighted(), listing.value(listing.indexOf(codeOf(int(lit + 30)))));
      EXPECT_EQ(highlighted(), codeOf(int(lit + 30)));
      return;
    }
    case Seen::TenDeletedFarAboveAndOneOnScreenThenTop:
    case Seen::OneDeletedAboveThenTop: {
      const bool ten = GetParam() == Seen::TenDeletedFarAboveAndOneOnScreenThenTop;
      for (int n = 1; ten && n <= 10; ++n) {
        does(QStringLiteral("d %1").arg(codeOf(n * 90)));
        expected.documents[n * 90].alive = false;
      }
      const qint64 gone = ten ? at(2) : first - 60;
      does(QStringLiteral("d %1").arg(codeOf(int(gone))));
      expected.documents[gone].alive = false;
      break;
    }
    case Seen::FourJoinedAboveAndOneOnScreenThenHome:
      for (const qint64 c : {10, 20, 40, 50, int(first) + 10}) {
        does(toListing(c));
        expected.documents[c].subject = QStringLiteral("CLI001");
      }
      break;
    case Seen::TwoJoinedThenHomeEndHomeAndPagedDown:
      for (const qint64 c : {1000, 8000}) {
        does(toListing(c));
        expected.documents[c].subject = QStringLiteral("CLI001");
      }
      break;
  }
  if (HasFatalFailure()) return;
  look();
  EXPECT_TRUE(holds(expected));
  const QStringList listing = expected.listing();
  switch (GetParam()) {
    case Seen::HighlightedGivenAnotherCode:
      EXPECT_EQ(highlighted(), codeOf(5));
      break;
    case Seen::FirstRowGivenAnotherCode:
    case Seen::ThreeJoinedBetweenFirstRowAndHighlight:
      EXPECT_EQ(highlighted(), codeOf(int(lit)));
      break;
    default:
      break;
  }
  // To the top by the scroll bar, a row clicked there, then the first row
  // by ctrl+Home: the listing's first documents, the top staying put.
  grid->verticalScrollBar()->setValue(0);
  showAll();
  EXPECT_EQ(screen().value(0), listing.front());
  QTest::qWait(MYBBROWSER::kFollowIntervalMs / 2);
  showAll();
  EXPECT_EQ(grid->rowAt(0), 0);
  EXPECT_EQ(screen().value(0), listing.front());
  click(1);
  EXPECT_TRUE(holds(expected));
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(holds(expected));
  EXPECT_EQ(highlighted(), listing.front());
  if (GetParam() == Seen::TwoJoinedThenHomeEndHomeAndPagedDown) {
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(holds(expected));
    EXPECT_EQ(highlighted(), listing.back());
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(holds(expected));
  }
  // Paged down to the end: each document once, the count the listing's.
  QStringList seen;
  for (int page = 0; page < 100; ++page) {
    ASSERT_TRUE(holds(expected)) << "page " << page;
    for (const QString& c : screen())
      if (!seen.contains(c)) seen << c;
    if (highlighted() == listing.back()) break;
    QTest::keyClick(grid, Qt::Key_PageDown);
  }
  QStringList missing, extra;
  for (const QString& c : listing)
    if (!seen.contains(c)) missing << c;
  for (const QString& c : seen)
    if (!listing.contains(c)) extra << c;
  EXPECT_EQ(seen, listing) << "missing " << missing.join(u' ').toStdString() << ", not listed "
                           << extra.join(u' ').toStdString();
  EXPECT_EQ(model->rowCount(), listing.size());
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, FollowedCase,
                         testing::Values(Seen::FirstRowGivenAnotherCode, Seen::HighlightedGivenAnotherCode,
                                         Seen::ThreeJoinedBetweenFirstRowAndHighlight, Seen::HighlightedLeft,
                                         Seen::TenDeletedFarAboveAndOneOnScreenThenTop,
                                         Seen::FourJoinedAboveAndOneOnScreenThenHome, Seen::OneDeletedAboveThenTop,
                                         Seen::TwoJoinedThenHomeEndHomeAndPagedDown),
                         [](const testing::TestParamInfo<Seen>& info) {
                           switch (info.param) {
                             case Seen::FirstRowGivenAnotherCode:
                               return "FirstRowGivenAnotherCode";
                             case Seen::HighlightedGivenAnotherCode:
                               return "HighlightedGivenAnotherCode";
                             case Seen::ThreeJoinedBetweenFirstRowAndHighlight:
                               return "ThreeJoinedBetweenFirstRowAndHighlight";
                             case Seen::HighlightedLeft:
                               return "HighlightedLeft";
                             case Seen::TenDeletedFarAboveAndOneOnScreenThenTop:
                               return "TenDeletedFarAboveAndOneOnScreenThenTop";
                             case Seen::FourJoinedAboveAndOneOnScreenThenHome:
                               return "FourJoinedAboveAndOneOnScreenThenHome";
                             case Seen::OneDeletedAboveThenTop:
                               return "OneDeletedAboveThenTop";
                             case Seen::TwoJoinedThenHomeEndHomeAndPagedDown:
                               return "TwoJoinedThenHomeEndHomeAndPagedDown";
                           }
                           return "";
                         });

// Titles of one, two and three lines: the explorer's rows grow to their
// contents as they come on screen, from the height they had before. Paged
// down from the top (or up from the end), every document of the listing
// shows on some screen, in order, the highlighted row the current document
// on each; a page worked out from the heights the rows had before they
// grew would leap over the rows that no longer fit.
class PagedOverRowsOfSeveralLines : public ListingScreen, public testing::WithParamInterface<bool> {};

TEST_P(PagedOverRowsOfSeveralLines, EveryDocumentShows) {
  const bool down = GetParam();
  constexpr int kCount = 240;
  const QString words =
      QStringLiteral(" fornitura di materiale di cancelleria e servizi di pulizia degli uffici");
  ListingModel expected(Listed::Whole);
  for (int n = 1; n <= kCount; ++n) expected.documents.insert(n, {});
  open(kCount,
       [&](int n) { return QStringLiteral("Documento %1").arg(n) + words.repeated(n % 4 == 0 ? 0 : n % 3); });
  grid->setFollowsOtherStations(false);
  grid->setFocus();
  const QStringList listing = expected.listing();
  QTest::keyClick(grid, down ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
  QStringList seen;
  for (int page = 0; page < kCount; ++page) {
    ASSERT_TRUE(holds(expected)) << "page " << page;
    for (const QString& shown : screen())
      if (!seen.contains(shown)) seen << shown;
    if (highlighted() == (down ? listing.back() : listing.front())) break;
    QTest::keyClick(grid, down ? Qt::Key_PageDown : Qt::Key_PageUp);
  }
  QStringList missing;
  for (const QString& listed : listing)
    if (!seen.contains(listed)) missing << listed;
  EXPECT_TRUE(missing.isEmpty()) << "never shown: " << missing.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, PagedOverRowsOfSeveralLines, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "DownFromTheTop" : "UpFromTheEnd";
                         });

}  // namespace

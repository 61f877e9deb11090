#include "data/category_lists.h"
#include "data/tableclass.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/work_areas.h"
#include "table_fixture.h"

namespace {

// The category lists are read whole and put in order in memory: they must
// come out exactly as the level's index walks them (its key's bytes in
// cp850, equal keys in record order, deleted records as navigation treats
// them), whatever the codes hold.
class CategoryListsTest : public datatest::DataFolderTest {
 protected:
  void TearDown() override {
    xbase::settings().deletedHidden = true;
    datatest::DataFolderTest::TearDown();
  }

  // The three levels' tables reserved as the logon reserves its lookups,
  // and a reader of each level through them.
  data::CategoryLists::ReadLevel reserveLevels() {
    for (const char* alias : kAliases)
      EXPECT_TRUE(areas_.reserve(QString::fromLatin1(alias), {}, {.shared = true, .readOnly = true}).ok());
    return [this](int level) { return areas_.image(QString::fromLatin1(kAliases[level - 1])); };
  }

  // The level's choices as its index walks them inside the scope `prefix`
  // (none when null): the order the lists must keep.
  template <typename Class>
  static data::ListChoices walked(const char16_t* textField, const QString& prefix) {
    data::ListChoices choices;
    data::InitArgs readOnly;
    readOnly.shared = true;
    readOnly.readOnly = true;
    auto table = data::TableClass::make<Class>(readOnly);
    EXPECT_TRUE(table->USED());
    EXPECT_EQ(table->orderNumber(), 1);
    if (!prefix.isNull()) {
      table->setScopeTop(xbase::Value(prefix));
      table->setScopeBottom(xbase::Value(prefix));
    }
    for (auto status = table->goTop(); status.ok() && !table->eof(); status = table->skip(1))
      choices.push_back({xbase::text::trimRight(table->fieldGet(textField).valueOr(xbase::Value()).toString()),
                         table->fieldGet(u"CODICE").valueOr(xbase::Value()).toString()});
    return choices;
  }

  static data::ListChoices withoutBlank(data::ListChoices choices) {
    if (!choices.empty()) choices.erase(choices.begin());
    return choices;
  }

 private:
  static constexpr const char* kAliases[] = {"GRUPP", "GRUPP1", "GRUPP2"};
  xbase::WorkAreas areas_;
};

TEST_F(CategoryListsTest, ListsKeepTheIndexOrderOfAwkwardCodes) {
  // Accents (cp850 bytes above 0x80, in another order than Unicode's), case,
  // blanks at either end, equal keys, a deleted row, signs and digits.
  const QStringList codes = {"ZZZ", "àbc", "Abc", "abc", "ÈLA", " A ", "A  ", "   ", "ü1", "Ç", "~~~",
                             "9  ", "A-B", "Abc", "é"};
  std::vector<std::vector<std::pair<const char*, QString>>> level1, level2, level3;
  for (int i = 0; i < codes.size(); ++i) {
    const QString name = QStringLiteral("Voce %1").arg(i);
    level1.push_back({{"CODICE", codes[i]}, {"DENOM", name}});
    // Levels 2 and 3 under two parents, one of them accented.
    const QString parent = i % 2 ? QStringLiteral("Èxx") : QStringLiteral("AAA");
    level2.push_back({{"GRUPPO", parent}, {"CODICE", codes[i]}, {"DESCRIZ", name}});
    level3.push_back({{"GRUPPO", parent}, {"GRUPPO1", codes[(i + 3) % codes.size()]}, {"CODICE", codes[i]},
                      {"DESCRIZ", name}});
  }
  level1.push_back({{"CODICE", "BBB"}, {"DENOM", "Cancellata"}, {"*", {}}});
  level2.push_back({{"GRUPPO", "AAA"}, {"CODICE", "BBB"}, {"DESCRIZ", "Cancellata"}, {"*", {}}});
  level3.push_back({{"GRUPPO", "AAA"}, {"GRUPPO1", "ZZZ"}, {"CODICE", "BBB"}, {"DESCRIZ", "Cancellata"}, {"*", {}}});
  table<data::DBGRUPPI>(level1);
  table<data::DBGRUPPI1>(level2);
  table<data::DBGRUPPI2>(level3);

  const data::CategoryLists::ReadLevel throughAreas = reserveLevels();

  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "deleted rows hidden" : "deleted rows shown");
    xbase::settings().deletedHidden = hidden;
    const data::ListChoices all1 = walked<data::DBGRUPPI>(u"DENOM", QString());
    ASSERT_EQ(all1.size(), std::size_t(codes.size() + (hidden ? 0 : 1)));
    EXPECT_EQ(withoutBlank(data::FILLCOMBOTIPODOC()), all1);
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(kept ? "through the lookup areas" : "each table opened");
      const data::CategoryLists lists = kept ? data::CategoryLists(throughAreas) : data::CategoryLists();
      EXPECT_EQ(withoutBlank(lists.level1()), all1);
      QStringList names2, names3;
      for (const auto& choice : walked<data::DBGRUPPI1>(u"DESCRIZ", QString())) names2 << choice.text;
      for (const auto& choice : walked<data::DBGRUPPI2>(u"DESCRIZ", QString())) names3 << choice.text;
      EXPECT_EQ(lists.names(2), names2);
      EXPECT_EQ(lists.names(3), names3);
      for (const QString& parent : {QStringLiteral("AAA"), QStringLiteral("Èxx"), QStringLiteral("ZZZ")}) {
        EXPECT_EQ(withoutBlank(lists.level2(parent)), walked<data::DBGRUPPI1>(u"DESCRIZ", parent))
            << parent.toStdString();
        EXPECT_EQ(lists.level2(parent), data::FILLCOMBOTIPODOC1(false, parent)) << parent.toStdString();
        for (const QString& code : codes) {
          const QString levels12 = parent + data::fixedWidth(code, 3);
          EXPECT_EQ(withoutBlank(lists.level3(levels12)), walked<data::DBGRUPPI2>(u"DESCRIZ", levels12))
              << levels12.toStdString();
          EXPECT_EQ(lists.level3(levels12), data::FILLCOMBOTIPODOC2(false, levels12)) << levels12.toStdString();
        }
      }
    }
  }
}

// On a network share each file call is a round trip: through the logon's
// lookup areas each level is one read, its index left unread and its area
// not opened; opened for the call, a level costs its open, its open-mode
// lock and that one read.
TEST_F(CategoryListsTest, EachLevelIsReadInOneCall) {
  std::vector<std::vector<std::pair<const char*, QString>>> level1, level2, level3;
  // Level 3 (90 KB) outgrows the first read (16 KB): the rest comes in a second.
  for (int i = 0; i < 3000; ++i) {
    const QString code = QStringLiteral("%1").arg(i % 1000, 3, 10, QLatin1Char('0'));
    if (i < 50) level1.push_back({{"CODICE", code}, {"DENOM", "Voce"}});
    if (i < 300) level2.push_back({{"GRUPPO", "AAA"}, {"CODICE", code}, {"DESCRIZ", "Voce"}});
    level3.push_back({{"GRUPPO", "AAA"}, {"GRUPPO1", i < 1000 ? "001" : "002"}, {"CODICE", code}, {"DESCRIZ", "Voce"}});
  }
  table<data::DBGRUPPI>(level1);
  table<data::DBGRUPPI1>(level2);
  table<data::DBGRUPPI2>(level3);
  const data::CategoryLists::ReadLevel throughAreas = reserveLevels();

  const xbase::IoCounts before = xbase::io::processCounts();
  const data::CategoryLists lists(throughAreas);
  const xbase::IoCounts used = xbase::io::processCounts() - before;
  EXPECT_EQ(lists.names(1).size(), 50);
  EXPECT_EQ(lists.names(3).size(), 3000);
  EXPECT_EQ(lists.level3("AAA002").size(), 2001u);
  EXPECT_EQ(used.readCalls, 4u);
  EXPECT_EQ(used.calls(), 4u);

  const xbase::IoCounts beforeOwn = xbase::io::processCounts();
  EXPECT_EQ(data::FILLCOMBOTIPODOC1(false, "AAA").size(), 301u);
  const xbase::IoCounts own = xbase::io::processCounts() - beforeOwn;
  EXPECT_EQ(own.readCalls, 1u);
  EXPECT_EQ(own.calls(), 3u);  // the open-mode lock, its release and the read
}

}  // namespace

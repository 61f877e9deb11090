#include "data/category_lists.h"

#include "data/tableclass.h"
#include "platform/xbase/expression.h"

namespace data {

namespace {

const QString kBlankText(10, QLatin1Char(' '));
// The field each level's lists show.
constexpr const char16_t* kTextFields[3] = {u"DENOM", u"DESCRIZ", u"DESCRIZ"};

using Take = std::function<void(const xbase::DataServer&)>;

// Calls `take` with each record of the table's controlling order inside
// the scope `prefix` (no scope when null), as one walk: the records read
// in blocks, the index locked once.
void walkCategories(xbase::DataServer& table, const QString& prefix, const Take& take) {
  if (!prefix.isNull()) {
    table.setScopeTop(xbase::Value(prefix));
    table.setScopeBottom(xbase::Value(prefix));
  }
  const xbase::Table::Walk walk(table, true);
  for (auto status = table.goTop(); status.ok() && !table.eof(); status = table.skip(1)) take(table);
}

// Opens a level's table for one read.
std::unique_ptr<TableClass> openLevel(int level) {
  InitArgs readOnly;
  readOnly.shared = true;
  readOnly.readOnly = true;
  switch (level) {
    case 1:
      return TableClass::make<DBGRUPPI>(readOnly);
    case 2:
      return TableClass::make<DBGRUPPI1>(readOnly);
    default:
      return TableClass::make<DBGRUPPI2>(readOnly);
  }
}

// Reads a level in its order: through `kept` when given, else through its
// table opened for the read.
void readLevel(int level, xbase::DataServer* kept, const QString& prefix, const Take& take) {
  if (kept && kept->used()) {
    // Someone else's table: its order, scope and record stay as they were.
    const int order = kept->orderNumber();
    const auto top = kept->scopeTop();
    const auto bottom = kept->scopeBottom();
    const std::uint32_t record = kept->recNo();
    const bool ordered = kept->setOrder(1).ok();
    if (ordered) {
      kept->clearScope();
      walkCategories(*kept, prefix, take);
    }
    (void)kept->setOrder(order);
    kept->setScopeTop(top);
    kept->setScopeBottom(bottom);
    (void)kept->goTo(record);
    if (ordered) return;
  }
  auto table = openLevel(level);
  if (!table->USED()) return;
  walkCategories(*table, prefix, take);
  (void)table->close();  // read only: nothing of it to write back
}

ListChoice choiceOf(const xbase::DataServer& table, int level) {
  return {xbase::text::trimRight(table.fieldGet(kTextFields[level - 1]).valueOr(xbase::Value()).toString()),
          table.fieldGet(u"CODICE").valueOr(xbase::Value()).toString()};
}

// The blank choice, then one choice per record of the level's order
// inside the scope `prefix` (no scope when null).
ListChoices categoryChoices(int level, const QVariant& blankValue, const QString& prefix) {
  ListChoices choices{{kBlankText, blankValue}};
  readLevel(level, nullptr, prefix, [&](const xbase::DataServer& table) {
    choices.push_back(choiceOf(table, level));
  });
  return choices;
}

// The codes of a record, joined as its level's order key.
QString categoryKey(const xbase::DataServer& table, int level) {
  const auto code = [&](const char16_t* field) {
    return table.fieldGet(field).valueOr(xbase::Value()).toString();
  };
  switch (level) {
    case 1:
      return code(u"CODICE");
    case 2:
      return code(u"GRUPPO") + code(u"CODICE");
    default:
      return code(u"GRUPPO") + code(u"GRUPPO1") + code(u"CODICE");
  }
}

}  // namespace

CategoryLists::CategoryLists(const OpenTable& open) {
  for (int level = 1; level <= 3; ++level) {
    std::vector<Category>& read = levels_[level - 1];
    readLevel(level, open ? open(level) : nullptr, QString(), [&](const xbase::DataServer& table) {
      read.push_back({categoryKey(table, level), choiceOf(table, level)});
    });
  }
}

QStringList CategoryLists::names(int level) const {
  QStringList names;
  for (const Category& category : levels_[level - 1]) names << category.choice.text;
  return names;
}

ListChoices CategoryLists::level1() const {
  ListChoices choices{{kBlankText, QStringLiteral("")}};
  for (const Category& category : levels_[0]) choices.push_back(category.choice);
  return choices;
}

ListChoices CategoryLists::level2(const QString& level1) const {
  return under(2, fixedWidth(level1, 3));
}

ListChoices CategoryLists::level3(const QString& levels12) const {
  return under(3, fixedWidth(levels12, 6));
}

// As the level's order scoped to the prefix: the keys that begin with it.
ListChoices CategoryLists::under(int level, const QString& prefix) const {
  ListChoices choices{{kBlankText, QString(3, QLatin1Char(' '))}};
  for (const Category& category : levels_[level - 1])
    if (category.key.startsWith(prefix)) choices.push_back(category.choice);
  return choices;
}

QString fixedWidth(const QString& text, int width) {
  return text.left(width).leftJustified(width, QLatin1Char(' '));
}

ListChoices FILLCOMBOTIPODOC() {
  return categoryChoices(1, QStringLiteral(""), QString());
}

ListChoices FILLCOMBOTIPODOC1(bool empty, const QString& level1) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return categoryChoices(2, blank, fixedWidth(level1, 3));
}

ListChoices FILLCOMBOTIPODOC2(bool empty, const QString& levels12) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return categoryChoices(3, blank, fixedWidth(levels12, 6));
}

}  // namespace data

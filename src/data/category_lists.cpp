#include "data/category_lists.h"

#include "data/tableclass.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/table.h"

#include <algorithm>

namespace data {

namespace {

const QString kBlankText(10, QLatin1Char(' '));
// The field each level's lists show.
constexpr const char16_t* kTextFields[3] = {u"DENOM", u"DESCRIZ", u"DESCRIZ"};
// The table class of each level.
constexpr const char16_t* kClasses[3] = {u"DBGRUPPI", u"DBGRUPPI1", u"DBGRUPPI2"};
// The fields of each level's order key, as its tag joins them: the codes of
// the levels above, then its own. The key is their stored bytes one after
// the other (cp850, blank-padded), exactly as the index holds it.
const std::vector<QStringView> kKeyFields[3] = {
    {u"CODICE"}, {u"GRUPPO", u"CODICE"}, {u"GRUPPO", u"GRUPPO1", u"CODICE"}};

// A level's table opened for one read: its DBF, read whole and let go.
xbase::Result<xbase::TableImage> readFile(int level) {
  const TableDescription* description = findTableDescription(kClasses[level - 1]);
  if (!description) return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("no category table"));
  auto reserved = xbase::Table::reserve(defaultDataFolder() + QString::fromLatin1(description->fileName),
                                        {.shared = true, .readOnly = true});
  if (!reserved.ok()) return reserved.status();
  return reserved.value().readImage();
}

// Every category of a level in its order: read whole through `read` when it
// gives the table, else through the level's table opened for the read;
// deleted records left out where navigation hides them; sorted by key
// bytes, equal keys in record order, as the index sorts its entries. A
// table that cannot be read (then `unread` is set), or lacks a field, gives none.
std::vector<CategoryLists::Category> readLevel(int level, const CategoryLists::ReadLevel& read,
                                               bool* unread = nullptr) {
  auto image = read ? read(level) : xbase::Result<xbase::TableImage>(xbase::Status(xbase::StatusCode::NotFound, {}));
  if (!image.ok()) image = readFile(level);
  if (unread) *unread = !image.ok();
  if (!image.ok()) return {};
  const xbase::TableImage& table = image.value();
  std::vector<int> keyFields;
  for (QStringView name : kKeyFields[level - 1]) keyFields.push_back(table.fieldPos(name));
  const int textField = table.fieldPos(kTextFields[level - 1]);
  const int codeField = table.fieldPos(u"CODICE");
  if (!textField || std::find(keyFields.begin(), keyFields.end(), 0) != keyFields.end()) return {};
  std::vector<CategoryLists::Category> categories;
  for (std::uint32_t number = 1; number <= table.recordCount(); ++number) {
    if (!table.shown(number)) continue;
    const QByteArrayView record = table.record(number);
    QByteArray key;
    for (const int field : keyFields) key += record.sliced(table.fieldOffset(field), table.fieldLength(field));
    categories.push_back({std::move(key),
                          {xbase::text::trimRight(table.field(number, textField).toString()),
                           table.field(number, codeField).toString()},
                          number});
  }
  std::stable_sort(categories.begin(), categories.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  return categories;
}

// The categories whose key begins with `prefix`, in their order.
std::vector<CategoryLists::Category> inScope(const std::vector<CategoryLists::Category>& categories,
                                             const QString& prefix) {
  const QByteArray start = xbase::codepage::toCp850(prefix);
  std::vector<CategoryLists::Category> found;
  for (const CategoryLists::Category& category : categories)
    if (category.key.startsWith(start)) found.push_back(category);
  return found;
}

// The blank choice, then the level's categories whose key begins with
// `prefix`, as its order scoped to the prefix shows them.
ListChoices choicesUnder(const std::vector<CategoryLists::Category>& categories, const QVariant& blankValue,
                         const QString& prefix) {
  ListChoices choices{{kBlankText, blankValue}};
  for (const CategoryLists::Category& category : inScope(categories, prefix)) choices.push_back(category.choice);
  return choices;
}

}  // namespace

CategoryLists::CategoryLists(const ReadLevel& read) {
  for (int level = 1; level <= 3; ++level) {
    bool unread = false;
    levels_[level - 1] = readLevel(level, read, &unread);
    read_[level - 1] = !unread;
  }
}

std::vector<CategoryLists::Category> CategoryLists::categories(int level, const QString& prefix) const {
  return inScope(levels_[level - 1], prefix);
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

ListChoices CategoryLists::under(int level, const QString& prefix) const {
  return choicesUnder(levels_[level - 1], QString(3, QLatin1Char(' ')), prefix);
}

QString fixedWidth(const QString& text, int width) {
  return text.left(width).leftJustified(width, QLatin1Char(' '));
}

ListChoices FILLCOMBOTIPODOC() {
  return choicesUnder(readLevel(1, {}), QStringLiteral(""), QString());
}

ListChoices FILLCOMBOTIPODOC1(bool empty, const QString& level1) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return choicesUnder(readLevel(2, {}), blank, fixedWidth(level1, 3));
}

ListChoices FILLCOMBOTIPODOC2(bool empty, const QString& levels12) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return choicesUnder(readLevel(3, {}), blank, fixedWidth(levels12, 6));
}

}  // namespace data

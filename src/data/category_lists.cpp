#include "data/category_lists.h"

#include "data/tableclass.h"
#include "platform/xbase/expression.h"

namespace data {

namespace {

const QString kBlankText(10, QLatin1Char(' '));

// The blank choice, then one choice per record of the table's controlling
// order inside the scope `prefix` (no scope when empty).
template <typename Table>
ListChoices categoryChoices(const QVariant& blankValue, QStringView textField, const QString& prefix) {
  ListChoices choices{{kBlankText, blankValue}};
  InitArgs readOnly;
  readOnly.shared = true;
  readOnly.readOnly = true;
  auto table = TableClass::make<Table>(readOnly);
  if (!table->USED()) return choices;
  if (!prefix.isNull()) {
    table->setScopeTop(xbase::Value(prefix));
    table->setScopeBottom(xbase::Value(prefix));
  }
  {
    // One walk: the records read in blocks, the index locked once.
    const xbase::Table::Walk walk(*table, true);
    for (auto status = table->goTop(); status.ok() && !table->eof(); status = table->skip(1)) {
      choices.push_back({xbase::text::trimRight(table->FIELDGET(textField).toString()),
                         table->FIELDGET(u"CODICE").toString()});
    }
  }
  (void)table->close();
  return choices;
}

}  // namespace

QStringList categoryNames(int level) {
  const ListChoices choices = level == 1   ? categoryChoices<DBGRUPPI>(QString(), u"DENOM", QString())
                              : level == 2 ? categoryChoices<DBGRUPPI1>(QString(), u"DESCRIZ", QString())
                                           : categoryChoices<DBGRUPPI2>(QString(), u"DESCRIZ", QString());
  QStringList names;
  for (auto it = choices.begin() + 1; it != choices.end(); ++it) names << it->text;
  return names;
}

QString fixedWidth(const QString& text, int width) {
  return text.left(width).leftJustified(width, QLatin1Char(' '));
}

ListChoices FILLCOMBOTIPODOC() {
  return categoryChoices<DBGRUPPI>(QStringLiteral(""), u"DENOM", QString());
}

ListChoices FILLCOMBOTIPODOC1(bool empty, const QString& level1) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return categoryChoices<DBGRUPPI1>(blank, u"DESCRIZ", fixedWidth(level1, 3));
}

ListChoices FILLCOMBOTIPODOC2(bool empty, const QString& levels12) {
  const QString blank(3, QLatin1Char(' '));
  if (empty) return {{kBlankText, blank}};
  return categoryChoices<DBGRUPPI2>(blank, u"DESCRIZ", fixedWidth(levels12, 6));
}

}  // namespace data

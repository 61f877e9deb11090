/*
 * Builds the notice for damaged index files and for a table counting records past its end, sharing
 * one set of lower-case paths already told. The listing's variant only supplies its own effect
 * text, so damage told through either function is not told again by the other.
 */
#include "archive_core/order_damage_notice.h"

#include <QSet>

namespace archive {

std::optional<Notice> orderDamageNotice(const xbase::DataServer& table, const QString& effect) {
  // The index files, and the tables counting records past their end, told
  // of in this session, in lower case.
  static QSet<QString> told;
  QStringList files;
  for (const QString& bag : table.orders().damagedBags())
    if (!told.contains(bag.toLower())) files << bag;
  const bool countPastEnd = table.countPastEnd() && !told.contains(table.path().toLower());
  if (files.isEmpty() && !countPastEnd) return std::nullopt;
  // Marked as told before the notice is returned: a caller that drops it will not get it again
  // this session.
  for (const QString& bag : files) told.insert(bag.toLower());
  const QString costs = effect.isEmpty()
                            ? QStringLiteral("l'elenco può mancare di alcune righe o mostrarne una più volte")
                            : effect;
  // One notice covers both troubles; `files` may be empty here, when only the record count is
  // wrong.
  if (countPastEnd) {
    told.insert(table.path().toLower());
    return Notice{QStringLiteral("Errore"), data::countPastEndText(table, files, costs)};
  }
  return Notice{QStringLiteral("Errore"), data::damagedIndexText(files, costs)};
}

std::optional<Notice> listingWithoutIndexNotice(const xbase::DataServer& documents) {
  return orderDamageNotice(documents, QStringLiteral("i documenti sono elencati nell'ordine in cui sono stati "
                                                     "archiviati, senza l'ordinamento scelto"));
}

}  // namespace archive

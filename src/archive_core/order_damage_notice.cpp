#include "archive_core/order_damage_notice.h"

#include <QSet>

namespace archive {

std::optional<Notice> orderDamageNotice(const xbase::DataServer& table, const QString& effect) {
  // The index files told of in this session, in lower case.
  static QSet<QString> told;
  QStringList files;
  for (const QString& bag : table.orders().damagedBags())
    if (!told.contains(bag.toLower())) files << bag;
  if (files.isEmpty()) return std::nullopt;
  for (const QString& bag : files) told.insert(bag.toLower());
  return Notice{QStringLiteral("Errore"),
                data::damagedIndexText(files, effect.isEmpty()
                                                  ? QStringLiteral("l'elenco può mancare di alcune righe o "
                                                                   "mostrarne una più volte")
                                                  : effect)};
}

std::optional<Notice> listingWithoutIndexNotice(const xbase::DataServer& documents) {
  return orderDamageNotice(documents, QStringLiteral("i documenti sono elencati nell'ordine in cui sono stati "
                                                     "archiviati, senza l'ordinamento scelto"));
}

}  // namespace archive

#include "archive_core/order_damage_notice.h"

#include "platform/texts/texts.h"
#include "platform/xbase/fpt_file.h"

#include <QSet>

namespace archive {

namespace {

// A menu command as its menu shows it, without the key mark.
QString menuCaption(int textId) {
  return texts::text(textId).remove(QLatin1Char('&'));
}

}  // namespace

QString indexRebuildCureText() {
  return QStringLiteral("Per ripararlo eseguire «%1» dal menu «%2».")
      .arg(menuCaption(1014), menuCaption(1017));
}

namespace {
// "The index … is damaged: until it is rebuilt, <effect>." and the cure.
QString damagedIndexText(const QStringList& files, const QString& effect) {
  return QStringLiteral("L'indice %1 è danneggiato: finché non viene ricostruito, %2.\n")
             .arg(files.join(QStringLiteral(", ")), effect) +
         indexRebuildCureText();
}
// What a write into a table of damaged indexes is told.
QString damagedForWrites(const QStringList& files) {
  return damagedIndexText(files, QStringLiteral("le modifiche che lo toccano non vengono scritte"));
}
}  // namespace

std::optional<Notice> orderDamageNotice(const xbase::DataServer& table, const QString& effect) {
  // The index files told of in this session, in lower case.
  static QSet<QString> told;
  QStringList files;
  for (const QString& bag : table.orders().damagedBags())
    if (!told.contains(bag.toLower())) files << bag;
  if (files.isEmpty()) return std::nullopt;
  for (const QString& bag : files) told.insert(bag.toLower());
  return Notice{
      QStringLiteral("Errore"),
      damagedIndexText(files, effect.isEmpty() ? QStringLiteral("l'elenco può mancare di alcune righe o "
                                                                "mostrarne una più volte")
                                               : effect)};
}

QString unreadableIndexText(const xbase::DataServer& table) {
  const QStringList unreadable = table.orders().unreadableBags();
  if (unreadable.isEmpty()) return {};
  return damagedIndexText(unreadable, QStringLiteral("nessuna modifica viene scritta nella tabella"));
}

QString memoFileBusyText(const xbase::DataServer& table, const xbase::Status& status) {
  if (!xbase::fpt::allocationRefused(status, table.memoPath())) return {};
  return QStringLiteral("File delle note in uso da un'altra postazione:\n") + table.memoPath() +
         QStringLiteral("\nRiprovare tra qualche istante.");
}

QString writeRefusalReason(const xbase::DataServer& table, const xbase::Status& status) {
  if (const QString busy = memoFileBusyText(table, status); !busy.isEmpty()) return busy;
  if (status.code() != xbase::StatusCode::Corrupt) return status.message();
  if (const QString unreadable = unreadableIndexText(table); !unreadable.isEmpty()) return unreadable;
  // A page of an index that the write's keys met damaged (marked since).
  const xbase::Status& met = table.orders().indexStatus();
  const QStringList damaged = table.orders().damagedBags();
  if (damaged.isEmpty() || met.code() != status.code() || met.message() != status.message())
    return status.message();
  return damagedForWrites(damaged);
}

QString knownDamageText(const xbase::DataServer& table) {
  if (const QString unreadable = unreadableIndexText(table); !unreadable.isEmpty()) return unreadable;
  const QStringList damaged = table.orders().damagedBags();
  return damaged.isEmpty() ? QString() : damagedForWrites(damaged);
}

}  // namespace archive

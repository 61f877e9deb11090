#include "data/write_refusal.h"

#include "platform/texts/texts.h"
#include "platform/xbase/fpt_file.h"

namespace data {

namespace {

// A menu command as its menu shows it, without the key mark.
QString menuCaption(int textId) {
  return texts::text(textId).remove(QLatin1Char('&'));
}

// What a write into a table of damaged indexes is told.
QString damagedForWrites(const QStringList& indexFiles) {
  return damagedIndexText(indexFiles, QStringLiteral("le modifiche che lo toccano non vengono scritte"));
}

}  // namespace

QString damagedIndexText(const QStringList& indexFiles, const QString& effect) {
  return QStringLiteral("L'indice %1 è danneggiato: finché non viene ricostruito, %2.\n")
             .arg(indexFiles.join(QStringLiteral(", ")), effect) +
         indexRebuildCureText();
}

QString indexRebuildCureText() {
  return QStringLiteral("Per ripararlo eseguire «%1» dal menu «%2».")
      .arg(menuCaption(1014), menuCaption(1017));
}

QString unreadableIndexText(const xbase::DataServer& table) {
  const QStringList unreadable = table.orders().unreadableBags();
  if (unreadable.isEmpty()) return {};
  return damagedIndexText(unreadable, QStringLiteral("nessuna modifica viene scritta nella tabella"));
}

QString memoFileBusyText(const xbase::Table& table, const xbase::Status& status) {
  if (!xbase::fpt::allocationRefused(status, table.memoPath())) return {};
  return QStringLiteral("File delle note in uso da un'altra postazione:\n") + table.memoPath() +
         QStringLiteral("\nRiprovare tra qualche istante.");
}

QString tableHeldText(const xbase::Table& table) {
  return tableHeldText(table.path());
}
QString tableHeldText(const QString& path) {
  return texts::text(1259) + QStringLiteral("\n") + path;
}

QString writeRefusalReason(const xbase::Table& table, const xbase::Status& status) {
  if (const QString busy = memoFileBusyText(table, status); !busy.isEmpty()) return busy;
  // A lock another station holds, or a record it changed since it was read:
  // told as every busy table is (the caller names the file).
  if (status.code() == xbase::StatusCode::Locked) return texts::text(1259);
  const auto* server = dynamic_cast<const xbase::DataServer*>(&table);
  if (!server || status.code() != xbase::StatusCode::Corrupt) return status.message();
  if (const QString unreadable = unreadableIndexText(*server); !unreadable.isEmpty()) return unreadable;
  // A page of an index that the write's keys met damaged (marked since).
  const xbase::Status& met = server->orders().indexStatus();
  const QStringList damaged = server->orders().damagedBags();
  if (damaged.isEmpty() || met.code() != status.code() || met.message() != status.message())
    return status.message();
  return damagedForWrites(damaged);
}

QString knownDamageText(const xbase::DataServer& table) {
  if (const QString unreadable = unreadableIndexText(table); !unreadable.isEmpty()) return unreadable;
  const QStringList damaged = table.orders().damagedBags();
  return damaged.isEmpty() ? QString() : damagedForWrites(damaged);
}

}  // namespace data

/*
 * Turns an engine status or a table's known damage into the Italian text shown to the user.
 * writeRefusedText is the widest entry: it settles a lock itself and otherwise wraps
 * writeRefusalReason, which tries the specific causes in turn and falls back on failureReason. The
 * helpers for one cause return an empty string when that cause does not apply, and callers use
 * this as the test for moving on. Nothing is kept between calls; the texts come from the table's
 * present state, the status and the language table.
 */
#include "data/write_refusal.h"

#include "platform/messages/write_failure.h"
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
  // Shared by writeRefusalReason and knownDamageText, so a refusal met during a write and one
  // foreseen before it read the same.
  return damagedIndexText(indexFiles, QStringLiteral("le modifiche che lo toccano non vengono scritte"));
}

}  // namespace

// `effect` is a clause set after a comma and closed by the full stop here, so it starts in lower
// case and brings no stop of its own.
QString damagedIndexText(const QStringList& indexFiles, const QString& effect) {
  return QStringLiteral("L'indice %1 è danneggiato: finché non viene ricostruito, %2.\n")
             .arg(indexFiles.join(QStringLiteral(", ")), effect) +
         indexRebuildCureText();
}

QString indexRebuildCureText(const QString& mend) {
  return QStringLiteral("Per %1 eseguire «%2» dal menu «%3».")
      .arg(mend, menuCaption(1014), menuCaption(1017));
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
  // Corrupt may also mean a damaged index, so the header count is checked first; countPastEndText
  // cannot come back empty here.
  if (status.code() == xbase::StatusCode::Corrupt && table.countPastEnd()) return countPastEndText(table);
  if (const QString busy = memoFileBusyText(table, status); !busy.isEmpty()) return busy;
  // A lock another station holds, or a record it changed since it was read:
  // told as every busy table is (the caller names the file).
  if (status.code() == xbase::StatusCode::Locked) return texts::text(1259);
  // A plain Table has no orders to ask: the cast gives null and failureReason tells the status.
  const auto* server = dynamic_cast<const xbase::DataServer*>(&table);
  if (!server || status.code() != xbase::StatusCode::Corrupt) return failureReason(status);
  // Unreadable comes before damaged because it stops every write to the table, not just those
  // touching the index.
  if (const QString unreadable = unreadableIndexText(*server); !unreadable.isEmpty()) return unreadable;
  // A page of an index that the write's keys met damaged (marked since).
  const xbase::Status& met = server->orders().indexStatus();
  const QStringList damaged = server->orders().damagedBags();
  // A damaged index may be known while this write failed for another reason. Only when code and
  // message both match the status the orders recorded is the index blamed.
  if (damaged.isEmpty() || met.code() != status.code() || met.message() != status.message())
    return status.message();
  return damagedForWrites(damaged);
}

QString writeRefusedText(const xbase::Table& table, const xbase::Status& status) {
  if (status.code() == xbase::StatusCode::Locked) return tableHeldText(table);
  return messages::writeFailureText(table.path(), writeRefusalReason(table, status));
}

QString failureReason(const xbase::Status& status) {
  // writeRefusalReason returns on Locked before calling here, so this wording reaches only direct
  // callers such as tableLeftLine.
  if (status.code() == xbase::StatusCode::Locked) return texts::text(2015);
  const xbase::FileFailure& failure = status.failure();
  int words = 0;
  // There is no default: a new FileStep needs its own case, or `words` stays 0 and text 0 is
  // looked up.
  switch (failure.step) {
    case xbase::FileStep::None:
      return status.message();
    case xbase::FileStep::Open:
      words = 2002;
      break;
    case xbase::FileStep::Create:
      words = 2003;
      break;
    case xbase::FileStep::Read:
      words = 2004;
      break;
    case xbase::FileStep::Write:
      words = 2005;
      break;
    case xbase::FileStep::Erase:
      words = 2006;
      break;
    case xbase::FileStep::Rename:
      words = 2007;
      break;
    case xbase::FileStep::Truncate:
      words = 2008;
      break;
    case xbase::FileStep::Sync:
      words = 2009;
      break;
    case xbase::FileStep::Stat:
      words = 2010;
      break;
    case xbase::FileStep::Lock:
      words = 2113;
      break;
  }
  QString told = texts::text(words);
  // The rename text takes two paths, source then target; the others take one.
  told = failure.step == xbase::FileStep::Rename ? told.arg(failure.path, failure.target) : told.arg(failure.path);
  told = told.trimmed();
  // A system error number wins over the engine's own reason; with neither, the sentence ends at
  // the file step.
  if (failure.error != 0) return told + QStringLiteral(": ") + texts::systemReason(failure.error);
  return failure.reason.isEmpty() ? told : told + QStringLiteral(": ") + failure.reason;
}

QString tableLeftLine(const QString& file, const xbase::Status& why) {
  return file + QStringLiteral(": ") + failureReason(why);
}

QString knownDamageText(const xbase::DataServer& table) {
  if (const QString unreadable = unreadableIndexText(table); !unreadable.isEmpty()) return unreadable;
  const QStringList damaged = table.orders().damagedBags();
  return damaged.isEmpty() ? QString() : damagedForWrites(damaged);
}

QString countPastEndText(const xbase::Table& table, const QStringList& indexFiles, const QString& effect) {
  const auto count = table.countPastEnd();
  if (!count) return {};
  QString text = QStringLiteral(
                     "La tabella %1 è danneggiata: la sua intestazione conta %2 record, ma il file ne "
                     "contiene %3 completi. Finché non viene ricostruita si leggono solo quelli e "
                     "non vi si aggiungono nuovi record.\n")
                     .arg(table.path())
                     .arg(count->header)
                     .arg(count->whole);
  // With a header of 120 and 118 whole records, the text above gives both numbers; index files add
  // this line, and an empty `effect` falls back on the usual clause.
  if (!indexFiles.isEmpty())
    text += QStringLiteral("L'indice %1 non corrisponde alla tabella: %2.\n")
                .arg(indexFiles.join(QStringLiteral(", ")),
                     effect.isEmpty() ? QStringLiteral("le modifiche che lo toccano non vengono scritte")
                                      : effect);
  // The pronoun follows what is mended: the table alone, or table and indexes together.
  return text + indexRebuildCureText(indexFiles.isEmpty() ? QStringLiteral("ripararla")
                                                          : QStringLiteral("ripararli"));
}

}  // namespace data

/*
 * Keeps a count, for the whole program, of the forms that hold a record for change. A
 * HeldForChange object remembers the key it counted, so its release takes back just that one;
 * lockForChange() asks the count before it tries the lock.
 */
#include "services/held_for_change.h"

#include "platform/texts/texts.h"
#include "platform/xbase/table.h"
#include "services/netlock.h"
#include "services/shell_messages.h"

#include <QFileInfo>

#include <map>
#include <utility>

namespace {

// The file's one name, however the table reached it.
QString fileKey(const xbase::Table& table) {
  const QFileInfo file(table.path());
  const QString canonical = file.canonicalFilePath();
  // The canonical path is empty when the file cannot be found; the absolute one then serves.
  return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

// The records held, each with the number of forms holding it (the windows'
// thread alone notes and asks).
std::map<std::pair<QString, std::uint32_t>, int>& held() {
  static std::map<std::pair<QString, std::uint32_t>, int> records;
  return records;
}

}  // namespace

void HeldForChange::hold(const xbase::Table& table, std::uint32_t record) {
  // Comes first, while file_ and record_ still name the old entry; an object holds one record at a
  // time.
  release();
  file_ = fileKey(table);
  record_ = record;
  ++held()[{file_, record_}];
}

void HeldForChange::release() {
  if (file_.isEmpty()) return;
  const auto entry = held().find({file_, record_});
  // Two forms on one record count 2; the first release leaves 1, the second erases the entry, so
  // being in the map means being held.
  if (entry != held().end() && --entry->second <= 0) held().erase(entry);
  file_.clear();
  record_ = 0;
}

bool HeldForChange::heldHere(const xbase::Table& table) {
  // With nothing held, the file system is not asked for the path.
  if (held().empty() || table.eof()) return false;
  return held().contains({fileKey(table), table.recNo()});
}

QString openInAnotherFormText() {
  return QStringLiteral("Documento già aperto in modifica in un'altra finestra");
}

// Does not call hold(): noting the locked record is left to the caller.
bool lockForChange(xbase::Table& table) {
  if (HeldForChange::heldHere(table)) {
    MESSAGGIO(openInAnotherFormText());
    return false;
  }
  if (NETLOCK(table, kRecordLock)) return true;
  MESSAGGIO(texts::text(1235));
  return false;
}

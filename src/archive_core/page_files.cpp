/*
 * Builds page-file names within the counter's range and the field's width, and supplies the
 * NETLOCK-based record locker.
 */
#include "archive_core/page_files.h"

#include "services/netlock.h"

namespace archive {

QString pageFileName(qint64 number, const QString& extension) {
  if (number < 1 || number > data::counterLimit(data::Counter::IMMAGINE)) return {};
  const QString name = data::pageFileStem(number) + extension;
  // Number 42 with ".tif" makes 12 characters and passes; ".jpeg" makes 13 and gives an empty
  // name.
  return name.size() > kPageNameWidth ? QString() : name;
}

data::RecordLocker netLockRecordLocker() {
  return [](xbase::Table& table, std::uint32_t) { return NETLOCK(table, kRecordLock); };
}

}  // namespace archive

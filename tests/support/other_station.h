#pragma once

// Another station, in a process of its own, changing one record of a table
// as a station's save does: it locks the record, makes its change, commits
// and lets go; or holding a lock byte of a file until it is told to let go.

#include "platform/xbase/data_server.h"
#include "support/child_process.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace testsupport {

// True when the other station made the change whole.
inline bool changedByAnotherStation(const QString& table, std::uint32_t record,
                                    const std::function<xbase::Status(xbase::DataServer&)>& change) {
  Child station([&](Child&) {
    xbase::DataServer other;
    const bool done = other.open(table, {.shared = true}).ok() && other.goTo(record).ok() &&
                      other.lockRecord().ok() && change(other).ok() && other.commit().ok() &&
                      other.unlockAll().ok();
    return done ? 0 : 1;
  });
  return station.wait() == 0;
}

inline bool deletedByAnotherStation(const QString& table, std::uint32_t record) {
  return changedByAnotherStation(table, record, [](xbase::DataServer& other) { return other.delete_(); });
}

// Another station holding `type` on the byte at `offset` of `path` till it
// is told to let go ('g'), or for `seconds` at most. It tells 'h' once it
// holds the byte: the caller receives it before it counts on the lock.
inline std::unique_ptr<Child> stationHolding(const QString& path, std::int64_t offset, short type,
                                             unsigned seconds) {
  const QByteArray name = QFile::encodeName(path);
  return std::make_unique<Child>([name, offset, type, seconds](Child& self) {
    ::alarm(seconds);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
    self.send('h');
    return self.receive() == 'g' ? 0 : 2;
  });
}

}  // namespace testsupport

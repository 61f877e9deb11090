#pragma once

// Another station, in a process of its own, changing one record of a table
// as a station's save does: it locks the record, makes its change, commits
// and lets go.

#include "platform/xbase/data_server.h"
#include "support/child_process.h"

#include <QString>

#include <cstdint>
#include <functional>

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

}  // namespace testsupport

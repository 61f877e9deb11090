#pragma once

// The devices SANE reports, looked for on a thread of their own: SANE asks
// its network backends, which may take seconds, and the window that asked
// goes on painting and answering meanwhile. found() comes once, on the
// thread the search was made on, from its event loop (messages::later). A
// search whose object goes before the list comes runs to its end unseen; a
// program quitting waits for it.

#include "platform/scan/sane_library.h"

#include <QList>
#include <QObject>

namespace scan {

class DeviceSearch : public QObject {
  Q_OBJECT
 public:
  // Starts looking at once.
  explicit DeviceSearch(QObject* parent = nullptr);

  bool isSearching() const { return searching_; }
  // What was found; empty while searching.
  const QList<Device>& devices() const { return devices_; }

 signals:
  void found(const QList<scan::Device>& devices);

 private:
  void deliver(const QList<Device>& devices);

  bool searching_ = true;
  QList<Device> devices_;
};

}  // namespace scan

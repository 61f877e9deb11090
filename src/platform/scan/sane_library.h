#pragma once

// SANE is one library per process: sane_init and sane_exit are global, and
// sane_get_devices is not safe to call from two threads at once. Every user
// of SANE here holds a SaneLibrary reference: the first one initialises the
// library, the last one to go exits it, so a device list taken on the GUI
// thread never pulls the library away from a scan running on a worker.

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace scan {

struct Device {
  QString name;         // SANE device name, for example "test:0"
  QString description;  // vendor, model and type, for lists
};

class SaneLibrary {
 public:
  // A reference to the initialised library; null when sane_init fails.
  static std::shared_ptr<SaneLibrary> acquire();

  ~SaneLibrary();
  SaneLibrary(const SaneLibrary&) = delete;
  SaneLibrary& operator=(const SaneLibrary&) = delete;

  // The devices the configured backends report now.
  QList<Device> devices();

  // Held around calls that SANE does not allow concurrently with device
  // listing or with init and exit (sane_open, sane_get_devices).
  static std::mutex& mutex();

 private:
  SaneLibrary() = default;
};

// The devices SANE reports now (local and network backends as configured);
// empty when SANE cannot start.
QList<Device> saneDevices();

}  // namespace scan

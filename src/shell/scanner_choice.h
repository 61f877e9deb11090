#pragma once

// SCANNERCHOICE: the choice of the scanner among the devices SANE finds
// (scan::saneDevices()). The chosen device's name goes to ORLIX.INI [TWAIN]
// "Device"; the scan itself opens that device. With no device found the user
// is told so.

#include "platform/scan/sane_library.h"
#include "services/orlix_ini.h"

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

namespace orlixini {
// The SANE device the scan opens (for example "test:0").
inline constexpr OrlixIniKey ScannerDevice{"TWAIN", "Device"};
}  // namespace orlixini

class SCANNERCHOICE : public QDialog {
  Q_OBJECT
 public:
  // Lists the devices; with none it shows the message and the dialog is not
  // to be run (hasDevices() is false).
  explicit SCANNERCHOICE(QWidget* owner);

  bool hasDevices() const { return !devices_.isEmpty(); }
  const QList<scan::Device>& devices() const { return devices_; }
  QListWidget* list() const { return list_; }

  // Stores the selected device and closes.
  void accept() override;

 private:
  QList<scan::Device> devices_;
  QListWidget* list_;
};

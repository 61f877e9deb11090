#pragma once

// SCANNERCHOICE: the choice of the scanner among the devices SANE finds.
// The dialog shows at once and says it is searching while the devices are
// looked for off the GUI thread (scan::DeviceSearch), so every window paints
// and answers meanwhile; the list then fills, the device stored before
// preselected. The chosen device's name goes to ORLIX.INI [TWAIN] "Device";
// the scan itself opens that device. With no device found the user is told
// so and the dialog closes.

#include "platform/scan/device_search.h"
#include "services/orlix_ini.h"

#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QListWidget;

namespace orlixini {
// The SANE device the scan opens (for example "test:0").
inline constexpr OrlixIniKey ScannerDevice{"TWAIN", "Device"};
}  // namespace orlixini

class SCANNERCHOICE : public QDialog {
  Q_OBJECT
 public:
  // Starts looking for the devices; run it with exec().
  explicit SCANNERCHOICE(QWidget* owner);

  bool isSearching() const { return search_->isSearching(); }
  bool hasDevices() const { return !devices().isEmpty(); }
  const QList<scan::Device>& devices() const { return search_->devices(); }
  QListWidget* list() const { return list_; }

  // Stores the selected device and closes.
  void accept() override;

 signals:
  // The search ended, the list filled (or the user told there is none).
  void searchEnded();

 private:
  void showDevices(const QList<scan::Device>& devices);

  scan::DeviceSearch* search_;
  QListWidget* list_;
  QDialogButtonBox* buttons_;
};

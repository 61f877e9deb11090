#pragma once

// One scan session on one device: SANE up, the device open, the request's
// settings applied, pages read one by one, the device closed and SANE let go
// again. Every call but requestCancel() must come from one thread: sane_read
// blocks while the device works, so a window runs the session on a worker
// (see Acquisition) and never on the GUI thread.

#include "platform/scan/sane_library.h"
#include "platform/scan/scan_options.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace scan {

class PageTransfer;

// Makes the page transfer of a device just opened, from its SANE_Handle.
using PageTransferFactory = std::function<std::unique_ptr<PageTransfer>(void* handle)>;

struct PageResult {
  enum class Status {
    Page,         // image holds the page
    NoMorePages,  // the feeder is empty (SANE_STATUS_NO_DOCS)
    Cancelled,    // requestCancel() or the device's own cancel
    Failed,       // error holds a ScanError
  };
  Status status = Status::Failed;
  QImage image;    // the page, its resolution recorded in dots per metre
  int error = -1;  // with Failed
};

class Session {
 public:
  Session();
  ~Session();  // closes the device and lets SANE go
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Pages of the devices opened from now on move through the calls the
  // factory makes instead of SANE's (tests script a device with it).
  void setTransfer(PageTransferFactory make) { makeTransfer_ = std::move(make); }

  // SANE up; false: SourceManagerError.
  bool init();
  // Opens the named device or, when the name is empty, the first one SANE
  // lists; false: OpenSourceError (busy, gone...), or NoSourceError when
  // no name was given and SANE lists none (noDevice).
  bool open(const QString& device);
  // The last open failed for want of any device to choose.
  bool noDevice() const { return noDevice_; }
  // Applies the request step by step (feeder, pixel type, resolution,
  // frame) and answers the steps the device refused; each is one
  // CapabilitySetError, and the scan goes on with the device's own values.
  // A value the device rounds stands.
  std::vector<OptionStep> apply(const ScanRequest& request);
  // The applied request took the feeder: pages follow until NoMorePages.
  bool allPages() const { return allPages_; }

  // Starts the device and reads one whole page.
  PageResult readPage();

  // From any thread: the page being read ends as Cancelled.
  void requestCancel() { cancelRequested_ = true; }

  // The device's option descriptors now; empty without an open device.
  OptionDescriptors options() const;
  // The resolution the device scans at (dots per inch), 0 when it has none.
  double resolution() const;

  void close();
  void exit();

  // A page larger than this (bytes of raw data) fails with BitmapMemoryError.
  static constexpr qint64 kMaximumPageBytes = qint64(1) << 30;

 private:
  bool setOption(const OptionDescriptor& option, const OptionSetting& setting);
  PageResult failure(int error);

  std::shared_ptr<SaneLibrary> library_;
  void* handle_ = nullptr;  // SANE_Handle
  PageTransferFactory makeTransfer_;
  std::unique_ptr<PageTransfer> transfer_;  // while handle_ is open
  bool noDevice_ = false;
  bool allPages_ = false;
  std::atomic<bool> cancelRequested_{false};
};

}  // namespace scan

#pragma once

// A scan press: one session on a worker thread, from init to exit, with every
// page, error and step handed to the GUI thread as queued signals. The window
// that starts it disables itself until finished() and stores each page as it
// arrives; the pages of a feeder keep coming while earlier ones are stored.
//
// Order of signals: stepReached(Opened), then any errorOccurred(CapabilitySet)
// of refused settings, then per page stepReached(Started) and pageAcquired,
// then at most one other errorOccurred, stepReached(Ended) and finished().

#include "platform/scan/scan_options.h"
#include "platform/scan/session.h"

#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace scan {

struct AcquisitionOutcome {
  int pages = 0;  // pages delivered
  bool cancelled = false;
  QList<int> errors;  // ScanError codes, in the order reported
};

class Acquisition : public QObject {
  Q_OBJECT
 public:
  enum class Step { Opened, Started, PageRead, Ended };
  Q_ENUM(Step)

  explicit Acquisition(QObject* parent = nullptr);
  ~Acquisition() override;  // cancels a running scan and waits for its worker

  // Starts a scan press; false while one is running.
  bool start(const ScanRequest& request);
  // Runs a scan press and returns its outcome when it ended, processing the
  // GUI thread's events meanwhile (the signals arrive as with start()).
  AcquisitionOutcome exec(const ScanRequest& request);
  // The presses started from now on move their pages through the calls the
  // factory makes instead of SANE's (tests script a device with it).
  void setTransfer(PageTransferFactory make) { makeTransfer_ = std::move(make); }
  // The page being read ends, and no further page is started.
  void cancel();
  bool isRunning() const { return running_; }

 signals:
  void stepReached(scan::Acquisition::Step step);
  void pageAcquired(const QImage& page);
  void errorOccurred(int code);
  void finished(const scan::AcquisitionOutcome& outcome);

 private:
  void run(Session& session, const ScanRequest& request);  // on the worker
  // Runs a function on this object's (the GUI) thread, after what was delivered before.
  void deliver(std::function<void()> onOwnThread);

  QThread* worker_ = nullptr;
  std::shared_ptr<Session> session_;  // made here, used and let go on the worker
  PageTransferFactory makeTransfer_;
  bool running_ = false;
  AcquisitionOutcome outcome_;
};

}  // namespace scan

Q_DECLARE_METATYPE(scan::AcquisitionOutcome)

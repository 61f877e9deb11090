/*
 * Runs one scan session on a worker thread and reports it on the object's own thread. The worker
 * touches only the session and posts everything else through deliver(), so outcome_ and running_
 * need no lock. The closing delivery clears running_ and emits finished() after all earlier pages
 * and errors.
 */
#include "platform/scan/acquisition.h"

#include "platform/messages/message_sink.h"
#include "platform/scan/scan_errors.h"
#include "platform/scan/session.h"

#include <QEventLoop>
#include <QThread>

namespace scan {

Acquisition::Acquisition(QObject* parent) : QObject(parent) {}

Acquisition::~Acquisition() {
  if (worker_ == nullptr) return;
  cancel();
  // run() posts through this object, so the worker must end before the members go.
  worker_->wait();
  delete worker_;
}

bool Acquisition::start(const ScanRequest& request) {
  if (running_) return false;
  if (worker_ != nullptr) {
    // The last press has delivered its end, but its thread may still be returning; it must stop
    // before it is deleted.
    worker_->wait();
    delete worker_;
  }
  running_ = true;
  outcome_ = {};
  session_ = std::make_shared<Session>();
  session_->setTransfer(makeTransfer_);
  // The lambda holds its own copy of the request and a share of the session, so both last as long
  // as the worker needs them.
  worker_ = QThread::create([this, request, session = session_] { run(*session, request); });
  worker_->start();
  return true;
}

AcquisitionOutcome Acquisition::exec(const ScanRequest& request) {
  QEventLoop loop;
  const QMetaObject::Connection ended = connect(this, &Acquisition::finished, &loop, &QEventLoop::quit);
  // A worker that ends before the loop starts loses nothing: finished() waits in the event queue.
  if (start(request)) loop.exec();
  disconnect(ended);
  return outcome_;
}

void Acquisition::cancel() {
  if (running_ && session_) session_->requestCancel();
}

void Acquisition::deliver(std::function<void()> onOwnThread) {
  messages::later(this, std::move(onOwnThread));
}

void Acquisition::run(Session& session, const ScanRequest& request) {
  const auto report = [this](int code) {
    deliver([this, code] {
      outcome_.errors.append(code);
      emit errorOccurred(code);
    });
  };
  const auto step = [this](Step reached) { deliver([this, reached] { emit stepReached(reached); }); };
  if (!session.init()) {
    report(SourceManagerError);
  } else if (!session.open(request.device)) {
    report(session.noDevice() ? NoSourceError : OpenSourceError);
  } else {
    step(Step::Opened);
    // Reports one error per refused setting, and the scan goes on without them.
    for (size_t refused = session.apply(request).size(); refused > 0; --refused) report(CapabilitySetError);
    for (;;) {
      step(Step::Started);
      PageResult page = session.readPage();
      if (page.status == PageResult::Status::Page) {
        deliver([this, image = std::move(page.image)] {
          ++outcome_.pages;
          emit pageAcquired(image);
        });
        step(Step::PageRead);
        // Only a request for all pages reads again; otherwise one page ends the scan.
        if (session.allPages()) continue;
      } else if (page.status == PageResult::Status::Cancelled) {
        deliver([this] { outcome_.cancelled = true; });
      } else if (page.status == PageResult::Status::Failed) {
        report(page.error);
      }
      break;
    }
  }
  session.exit();
  deliver([this] {
    running_ = false;
    emit stepReached(Step::Ended);
    emit finished(outcome_);
  });
}

}  // namespace scan

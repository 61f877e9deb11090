#include "shell/work_thread.h"

#include "platform/messages/message_sink.h"
#include "shell/qt_message_sink.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace shell {

namespace {

using namespace std::chrono_literals;

// How long the GUI thread waits for a handed-over call before it paints again.
constexpr auto kPause = 20ms;

struct HandedOver {
  std::function<void()> call;
  bool* ran = nullptr;                  // set once it ran, for the one waiting for it
  std::exception_ptr* threw = nullptr;  // what it threw, for the one waiting for it
};

// The run under way: the calls handed over to the GUI thread, and whether
// the work has ended.
struct Run {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<HandedOver> due;
  bool ended = false;
  // What a call handed over without waiting threw first: the work's caller
  // gets it once the work ended, unless the work threw itself.
  std::exception_ptr unheard;
};

std::mutex runMutex;
Run* current = nullptr;

// The run that takes calls from this thread, if any.
Run* runFromHere() {
  if (messages::onSinkThread()) return nullptr;
  const std::lock_guard<std::mutex> hold(runMutex);
  return current;
}

// The registered sink as the work's thread reaches it: each call is made on
// the GUI thread (the sink's own calls there go straight to it).
class SinkOnGuiThread : public messages::MessageSink {
 public:
  explicit SinkOnGuiThread(messages::MessageSink& sink) : sink_(sink) {}

  void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override {
    onGuiThread([&] { sink_.showBox(kind, caption, text); });
  }
  bool askYesNo(const QString& caption, const QString& text) override {
    bool yes = false;
    onGuiThread([&] { yes = sink_.askYesNo(caption, text); });
    return yes;
  }
  void statusText(const QString& text) override {
    onGuiThread([&] { sink_.statusText(text); });
  }
  void statusTextWhileBusy(const QString& text) override {
    onGuiThread([&] { sink_.statusTextWhileBusy(text); });
  }
  void takeBackStatusText(const QString& text) override {
    onGuiThread([&] { sink_.takeBackStatusText(text); });
  }
  void setBusy(bool busy) override {
    onGuiThread([&] { sink_.setBusy(busy); });
  }
  // Told waits are made on the GUI thread only.
  void lockWaitBegins(const QString& text) override { sink_.lockWaitBegins(text); }
  void lockWaitGoesOn(bool paint) override { sink_.lockWaitGoesOn(paint); }
  void lockWaitEnds() override { sink_.lockWaitEnds(); }

 private:
  messages::MessageSink& sink_;
};

// Runs the calls handed over until the work has ended and none is left;
// between them the windows are painted.
void serve(Run& run, messages::ToldLockWait& wait) {
  for (;;) {
    std::deque<HandedOver> due;
    bool ended;
    {
      std::unique_lock<std::mutex> hold(run.mutex);
      run.wake.wait_for(hold, kPause, [&] { return run.ended || !run.due.empty(); });
      due.swap(run.due);
      ended = run.ended;
    }
    for (HandedOver& handed : due) {
      // A call that throws goes back to the work's thread, which waits for
      // it or hears of it at its end: it never unwinds this loop, which
      // would leave the work's thread running on.
      std::exception_ptr threw;
      try {
        handed.call();
      } catch (...) {
        threw = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(run.mutex);
      if (handed.ran) {
        if (handed.threw) *handed.threw = threw;
        *handed.ran = true;
        run.wake.notify_all();
      } else if (threw && !run.unheard) {
        run.unheard = threw;
      }
    }
    if (ended && due.empty()) return;
    wait.goesOn(true);
  }
}

// Closes `window` from the event loop once no modal window is up (a box the
// run's caller shows at its end closes first).
void closeLater(QPointer<QWidget> window) {
  if (!window) return;
  messages::later(window, [window] {
    if (!window) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
      QObject::connect(modal, &QObject::destroyed, window, [window] { closeLater(window); });
      return;
    }
    window->close();
  });
}

}  // namespace

void runOffGuiThread(const std::function<void()>& work, const std::function<void(QWidget*)>& told) {
  if (!QCoreApplication::instance() || !messages::onSinkThread()) return work();
  Run run;
  {
    const std::lock_guard<std::mutex> hold(runMutex);
    if (current) return work();
    current = &run;
  }
  std::vector<QPointer<QWidget>> closeAfter;
  std::exception_ptr failure;
  {
    const DroppedRequests hearing([&](QWidget* closing) {
      QWidget* after = qobject_cast<QDialog*>(closing) ? nullptr : closing;
      if (after && std::find(closeAfter.begin(), closeAfter.end(), after) == closeAfter.end())
        closeAfter.emplace_back(after);
      if (told) told(after);
    });
    // The wait tells the registered sink itself; the work's thread reaches
    // it through the GUI thread. Its end paints the windows once more, and
    // what the user asked up to then is heard as well.
    messages::ToldLockWait wait{QString()};
    messages::MessageSink* sink = messages::messageSink();
    std::optional<SinkOnGuiThread> handing;
    if (sink) handing.emplace(*sink);
    const messages::ScopedMessageSink scoped(handing ? &*handing : nullptr);
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(run.mutex);
      run.ended = true;
      run.wake.notify_all();
    });
    serve(run, wait);
    worker.join();
    {
      const std::lock_guard<std::mutex> hold(runMutex);
      current = nullptr;
    }
    if (!failure) failure = run.unheard;
  }
  for (const QPointer<QWidget>& window : closeAfter) closeLater(window);
  if (failure) std::rethrow_exception(failure);
}

void onGuiThread(const std::function<void()>& call) {
  Run* run = runFromHere();
  if (!run) return call();
  bool ran = false;
  std::exception_ptr threw;
  std::unique_lock<std::mutex> hold(run->mutex);
  run->due.push_back({call, &ran, &threw});
  run->wake.notify_all();
  run->wake.wait(hold, [&] { return ran; });
  hold.unlock();
  if (threw) std::rethrow_exception(threw);
}

void postToGuiThread(std::function<void()> call) {
  Run* run = runFromHere();
  if (!run) return call();
  const std::lock_guard<std::mutex> hold(run->mutex);
  run->due.push_back({std::move(call), nullptr});
  run->wake.notify_all();
}

}  // namespace shell

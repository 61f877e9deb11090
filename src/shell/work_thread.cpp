#include "shell/work_thread.h"

#include "platform/messages/message_sink.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace shell {

namespace {

using namespace std::chrono_literals;

// How long the GUI thread waits for a handed-over call before it paints again.
constexpr auto kPause = 20ms;

struct HandedOver {
  std::function<void()> call;
  bool* ran = nullptr;  // set once it ran, for the one waiting for it
};

// The run under way: the calls handed over to the GUI thread, and whether
// the work has ended.
struct Run {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<HandedOver> due;
  bool ended = false;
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
      handed.call();
      if (handed.ran) {
        const std::lock_guard<std::mutex> hold(run.mutex);
        *handed.ran = true;
        run.wake.notify_all();
      }
    }
    if (ended && due.empty()) return;
    wait.goesOn(true);
  }
}

}  // namespace

void runOffGuiThread(const std::function<void()>& work) {
  if (!QCoreApplication::instance() || !messages::onSinkThread()) return work();
  Run run;
  {
    const std::lock_guard<std::mutex> hold(runMutex);
    if (current) return work();
    current = &run;
  }
  {
    // The wait tells the registered sink itself; the work's thread reaches
    // it through the GUI thread.
    messages::ToldLockWait wait{QString()};
    messages::MessageSink* sink = messages::messageSink();
    std::optional<SinkOnGuiThread> handing;
    if (sink) handing.emplace(*sink);
    const messages::ScopedMessageSink scoped(handing ? &*handing : nullptr);
    std::exception_ptr failure;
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
    if (failure) std::rethrow_exception(failure);
  }
}

void onGuiThread(const std::function<void()>& call) {
  Run* run = runFromHere();
  if (!run) return call();
  bool ran = false;
  std::unique_lock<std::mutex> hold(run->mutex);
  run->due.push_back({call, &ran});
  run->wake.notify_all();
  run->wake.wait(hold, [&] { return ran; });
}

void postToGuiThread(std::function<void()> call) {
  Run* run = runFromHere();
  if (!run) return call();
  const std::lock_guard<std::mutex> hold(run->mutex);
  run->due.push_back({std::move(call), nullptr});
  run->wake.notify_all();
}

}  // namespace shell

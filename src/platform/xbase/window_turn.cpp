#include "platform/xbase/window_turn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace xbase::windowturn {

namespace {

std::atomic<int> backgroundThreads{0};
thread_local bool background = false;

std::mutex mutex;
std::condition_variable turnOver;
std::atomic<bool> turn{false};  // written under `mutex`
int held = 0;                   // Held scopes open
int waitingThreads = 0;

void endTurn() {
  {
    const std::lock_guard lock(mutex);
    if (held > 0) return;
    turn = false;
  }
  turnOver.notify_all();
}

}  // namespace

Background::Background() {
  background = true;
  ++backgroundThreads;
}

Background::~Background() {
  --backgroundThreads;
  background = false;
}

bool inBackground() {
  return background;
}

Held::Held() {
  const std::lock_guard lock(mutex);
  ++held;
  turn = true;
}

Held::~Held() {
  {
    const std::lock_guard lock(mutex);
    if (--held > 0) return;
  }
  // A turn the window's own calls began meanwhile lasts to its events.
  endTurn();
}

void fileCall() {
  if (backgroundThreads.load(std::memory_order_relaxed) > 0) claim();
}

void claim() {
  if (background || turn.load(std::memory_order_relaxed)) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  {
    const std::lock_guard lock(mutex);
    if (turn) return;
    turn = true;
  }
  // The turn ends once the window's thread is back at its events: the
  // rest of the event that began it (a screen's reads) goes first.
  QMetaObject::invokeMethod(app, [] { endTurn(); }, Qt::QueuedConnection);
}

bool windowsTurn() {
  return turn.load(std::memory_order_relaxed);
}

void giveWay() {
  if (!background || !turn.load(std::memory_order_relaxed)) return;
  QThread* self = QThread::currentThread();
  std::unique_lock lock(mutex);
  ++waitingThreads;
  turnOver.wait(lock, [self] { return !turn || self->isInterruptionRequested(); });
  --waitingThreads;
}

void wakeWaiting() {
  {
    const std::lock_guard lock(mutex);
  }
  turnOver.notify_all();
}

int waiting() {
  const std::lock_guard lock(mutex);
  return waitingThreads;
}

}  // namespace xbase::windowturn

#include "services/netlock.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tries are half a second apart.
constexpr auto kTryEvery = 500ms;
// How long a try waits for an append or a memo allocation that another
// writer holds for a moment: no longer than the windows go unpainted
// between two pauses of a wait.
constexpr auto kTryWait = 40ms;
// How often the windows are painted while the wait lasts.
constexpr auto kPaintEvery = 40ms;

std::function<void()>& pauseBetweenTries() {
  static std::function<void()> pause;
  return pause;
}

// The clock of one retry loop: its tries at half-second steps from its
// start, all within its seconds. Between tries the wait is told to the
// user from the first failed try on (the status bar shows what the loop
// wrote there, or nothing new): outside a write its pauses keep the
// windows painting and run nothing else, inside one they paint the status
// bar alone. A loop that runs inside a told wait's pause waits untold.
class TryClock {
 public:
  explicit TryClock(double seconds)
      : start_(Clock::now()),
        end_(start_ + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(std::max(seconds, 0.0)))) {}

  bool over() const { return Clock::now() >= end_; }
  // Until when a try may wait for a lock that another holds for a moment.
  Clock::time_point tryEnd() const { return std::min(Clock::now() + kTryWait, end_); }
  // When the seconds are up: no try waits for an index past it.
  Clock::time_point end() const { return end_; }

  // Waits until the try after the first `tries` is due, or the seconds are up.
  void pauseAfter(int tries) {
    if (pauseBetweenTries()) return pauseBetweenTries()();
    if (!told_ && messages::onSinkThread() && messages::messageSink() && !messages::ToldLockWait::underWay())
      told_.emplace(QString());
    const bool paints = told_ && !xbase::locks::WriteScope::active();
    const Clock::time_point until = std::min(start_ + tries * kTryEvery, end_);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
      if (told_) told_->goesOn(paints);
      std::this_thread::sleep_for(std::min<Clock::duration>(kPaintEvery, until - Clock::now()));
    }
  }

 private:
  Clock::time_point start_;
  Clock::time_point end_;
  std::optional<messages::ToldLockWait> told_;
};

// NETLOCK's text when it gives up; while it waits, messages::lockWaitingText.
QString lockFailedText() {
  return QStringLiteral("ATTENZIONE .......    File bloccato da altro utente");
}
// NETLOCKDOS's, which shows nothing while it waits.
QString dosLockFailedText() {
  return QStringLiteral("ATTENZIONE .......    File non bloccato");
}
// NETLOCKSEQUENCE's, with the seconds left while it waits.
QString sequenceWaitingText(double remaining) {
  return QStringLiteral("Trying to lock file ........ ") + QString::number(remaining);
}
QString sequenceFailedText() {
  return QStringLiteral("File not locked ........");
}

xbase::Status tryOnce(xbase::Table& table, int mode, bool flag, std::uint32_t recordNumber) {
  switch (mode) {
    case kRecordLock:
      return table.lockRecord(flag ? 0 : recordNumber);
    case kFileLock:
      return table.lockFile();
    default:
      return table.append(flag);
  }
}

// The retry loop: `attempt` every half second until it succeeds, fails in
// a way no wait mends (`again` false: that failure is answered) or the wait
// is used up; `waitingText` after each failed try (none when it gives an
// empty text), then `failureText` when the wait is used up. A wait of w
// seconds makes w / 0.5 tries at most, and ends within its seconds and
// one try: a try waits for a lock that another writer holds for a moment
// only that moment, and for an index that another station holds no longer
// than the seconds, giving up before its write's first byte (LockWaitCap).
xbase::Status tryFor(double wait, const std::function<xbase::Status()>& attempt,
                     const std::function<bool(const xbase::Status&)>& again,
                     const std::function<QString(double remaining)>& waitingText,
                     const QString& failureText) {
  xbase::Status status(xbase::StatusCode::Locked, failureText);
  TryClock clock(wait);
  int tries = 0;
  for (double remaining = wait; remaining > 0 && (tries == 0 || !clock.over()); remaining -= 0.5) {
    {
      const xbase::LockWaitCap cap(clock.tryEnd(), clock.end());
      status = attempt();
    }
    ++tries;
    if (status.ok() || !again(status)) return status;
    const QString text = waitingText(remaining);
    if (!text.isEmpty()) MYINFOMESSAGE(text);
    clock.pauseAfter(tries);
  }
  MYINFOMESSAGE(failureText);
  return status;
}

// A lock of `mode` through the retry loop, tried again after a refusal
// `again` takes for one a wait may mend; its status.
xbase::Status lockTried(xbase::Table* table, int mode, bool flag, double wait,
                        const std::function<bool(const xbase::Status&)>& again,
                        const std::function<QString(double remaining)>& waitingText,
                        const QString& failureText) {
  if (!table || !table->used()) {
    MYINFOMESSAGE(failureText);
    return xbase::Status(xbase::StatusCode::NotOpen, failureText);
  }
  const std::uint32_t recordNumber = table->recNo();
  return tryFor(
      wait, [&] { return tryOnce(*table, mode, flag, recordNumber); }, again, waitingText, failureText);
}

bool retry(xbase::Table* table, int mode, bool flag, double wait,
           const std::function<QString(double remaining)>& waitingText, const QString& failureText) {
  if (mode < kRecordLock || mode > kAppendRecord) return false;
  return lockTried(
             table, mode, flag, wait, [](const xbase::Status&) { return true; }, waitingText, failureText)
      .ok();
}

xbase::Status commitAppend(xbase::Table& table, double wait,
                           const std::function<QString(double remaining)>& waitingText,
                           const QString& failureText) {
  return tryFor(
      wait, [&] { return table.commit(); },
      [&](const xbase::Status& status) {
        return status.code() == xbase::StatusCode::Locked && table.appendWaiting();
      },
      waitingText, failureText);
}

}  // namespace

xbase::Status NETCOMMITAPPEND(xbase::Table& table, double wait) {
  return commitAppend(
      table, wait, [](double) { return messages::lockWaitingText(); }, lockFailedText());
}

xbase::Status NETCOMMITAPPENDDOS(double wait) {
  xbase::Table* table = programWorkAreas().current();
  if (!table || !table->used()) {
    MYINFOMESSAGE(dosLockFailedText());
    return xbase::Status(xbase::StatusCode::NotOpen, dosLockFailedText());
  }
  return commitAppend(*table, wait, [](double) { return QString(); }, dosLockFailedText());
}

xbase::Status NETAPPENDSEQUENCE(xbase::Table& table, double wait) {
  if (!table.used()) {
    MYINFOMESSAGE(sequenceFailedText());
    throw NETLOCKBREAK();
  }
  const xbase::Status appended = tryFor(
      wait, [&] { return table.append(); },
      [](const xbase::Status& status) { return status.code() == xbase::StatusCode::Locked; },
      sequenceWaitingText, sequenceFailedText());
  if (appended.code() == xbase::StatusCode::Locked) throw NETLOCKBREAK();
  return appended;
}

void setNetLockPause(std::function<void()> pause) {
  pauseBetweenTries() = std::move(pause);
}

bool NETLOCK(xbase::Table& table, int mode, bool flag, double wait) {
  // The append takes no flag here: the other record locks stay.
  return retry(
      &table, mode, mode == kAppendRecord ? false : flag, wait,
      [](double) { return messages::lockWaitingText(); }, lockFailedText());
}

xbase::Status lockRecordWaiting(xbase::Table& table, double wait) {
  return lockTried(
      &table, kRecordLock, false, wait,
      [](const xbase::Status& status) { return status.code() == xbase::StatusCode::Locked; },
      [](double) { return messages::lockWaitingText(); }, lockFailedText());
}

bool NETLOCKDOS(int mode, bool flag, double wait) {
  return retry(
      programWorkAreas().current(), mode, flag, wait, [](double) { return QString(); }, dosLockFailedText());
}

bool NETLOCKSEQUENCE(xbase::Table& table, int mode, bool flag, double wait) {
  const bool locked =
      retry(&table, mode, mode == kAppendRecord ? false : flag, wait, sequenceWaitingText, sequenceFailedText());
  if (!locked) throw NETLOCKBREAK();
  return true;
}

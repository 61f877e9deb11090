#include "services/netlock.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"

#include <QThread>

#include <functional>

namespace {

std::function<void()>& pauseBetweenTries() {
  static std::function<void()> pause;
  return pause;
}

void waitBeforeNextTry() {
  if (pauseBetweenTries())
    pauseBetweenTries()();
  else
    QThread::msleep(500);
}

// NETLOCK's text when it gives up; while it waits, messages::lockWaitingText.
QString lockFailedText() {
  return QStringLiteral("ATTENZIONE .......    File bloccato da altro utente");
}
// NETLOCKDOS's, which shows nothing while it waits.
QString dosLockFailedText() {
  return QStringLiteral("ATTENZIONE .......    File non bloccato");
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
// empty text), then `failureText` when the wait is used up.
xbase::Status tryFor(double wait, const std::function<xbase::Status()>& attempt,
                     const std::function<bool(const xbase::Status&)>& again,
                     const std::function<QString(double remaining)>& waitingText,
                     const QString& failureText) {
  xbase::Status status(xbase::StatusCode::Locked, failureText);
  for (double remaining = wait; remaining > 0; remaining -= 0.5) {
    status = attempt();
    if (status.ok() || !again(status)) return status;
    const QString text = waitingText(remaining);
    if (!text.isEmpty()) MYINFOMESSAGE(text);
    waitBeforeNextTry();
  }
  MYINFOMESSAGE(failureText);
  return status;
}

bool retry(xbase::Table* table, int mode, bool flag, double wait,
           const std::function<QString(double remaining)>& waitingText, const QString& failureText) {
  if (mode < kRecordLock || mode > kAppendRecord) return false;
  if (!table || !table->used()) {
    MYINFOMESSAGE(failureText);
    return false;
  }
  const std::uint32_t recordNumber = table->recNo();
  return tryFor(
             wait, [&] { return tryOnce(*table, mode, flag, recordNumber); },
             [](const xbase::Status&) { return true; }, waitingText, failureText)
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
  xbase::Status first = table.used() ? table.append() : xbase::Status(xbase::StatusCode::NotOpen, QString());
  if (first.ok() || (first.code() != xbase::StatusCode::Locked && table.used())) return first;
  NETLOCKSEQUENCE(table, kAppendRecord, false, wait);
  return {};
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

bool NETLOCKDOS(int mode, bool flag, double wait) {
  return retry(
      programWorkAreas().current(), mode, flag, wait, [](double) { return QString(); }, dosLockFailedText());
}

bool NETLOCKSEQUENCE(xbase::Table& table, int mode, bool flag, double wait) {
  const bool locked = retry(
      &table, mode, mode == kAppendRecord ? false : flag, wait,
      [](double remaining) {
        return QStringLiteral("Trying to lock file ........ ") + QString::number(remaining);
      },
      QStringLiteral("File not locked ........"));
  if (!locked) throw NETLOCKBREAK();
  return true;
}

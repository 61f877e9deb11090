/*
 * Repeats table locks, appends and commits that another station may be holding up, with a pause
 * between tries and texts in the status bar. NETLOCK, NETLOCKDOS and NETLOCKSEQUENCE share the
 * loop in retry and differ in their texts and in how they fail: the first two answer false, the
 * last throws. The commit has its own loop because it must stop on errors other than a lock. All
 * of them pause through one replaceable function.
 */
#include "shell/services/netlock.h"

#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "shell/services/lookups.h"
#include "shell/services/shell_messages.h"

#include <QThread>

#include <functional>

namespace {

// Empty until setNetLockPause gives a function; setting an empty one brings the plain sleep back.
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

// NETLOCK's texts while it waits and when it gives up.
QString lockWaitingText() {
  return QStringLiteral("ATTENZIONE .......    File bloccato  .. attendere..");
}
QString lockFailedText() {
  return QStringLiteral("ATTENZIONE .......    File bloccato da altro utente");
}

// For a record lock the flag replaces the record number by 0; for an append it is passed on; a
// file lock ignores it.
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

// The retry loop: `waitingText` after each failed try (none when it gives
// an empty text), then `failureText` when the wait is used up.
bool retry(xbase::Table* table, int mode, bool flag, double wait,
           const std::function<QString(double remaining)>& waitingText, const QString& failureText) {
  // A mode out of range fails without any text; a null or closed table fails with `failureText`
  // and no try.
  if (mode < kRecordLock || mode > kAppendRecord) return false;
  if (table && table->used()) {
    // Taken once, so each try asks for the same record even if the table moves during a pause.
    const std::uint32_t recordNumber = table->recNo();
    // The wait is counted in passes of 0.5, not by the clock: a wait of 2 gives four tries, a wait
    // of 0 none.
    for (double remaining = wait; remaining > 0; remaining -= 0.5) {
      if (tryOnce(*table, mode, flag, recordNumber).ok()) return true;
      const QString text = waitingText(remaining);
      if (!text.isEmpty()) MYINFOMESSAGE(text);
      waitBeforeNextTry();
    }
  }
  MYINFOMESSAGE(failureText);
  return false;
}

}  // namespace

xbase::Status NETCOMMITAPPEND(xbase::Table& table, double wait) {
  xbase::Status status = table.commit();
  // The first commit is made whatever the wait. A wait of 1 allows two more, three in all, before
  // the failure text; a status other than Locked ends the loop at once.
  for (double remaining = wait; status.code() == xbase::StatusCode::Locked && table.appendWaiting();
       remaining -= 0.5) {
    if (remaining <= 0) {
      MYINFOMESSAGE(lockFailedText());
      break;
    }
    MYINFOMESSAGE(lockWaitingText());
    waitBeforeNextTry();
    status = table.commit();
  }
  return status;
}

xbase::Status NETAPPENDSEQUENCE(xbase::Table& table, double wait) {
  xbase::Status first = table.used() ? table.append() : xbase::Status(xbase::StatusCode::NotOpen, QString());
  // Errors other than a lock go straight back to the caller. A closed table goes on to
  // NETLOCKSEQUENCE, which throws.
  if (first.ok() || (first.code() != xbase::StatusCode::Locked && table.used())) return first;
  NETLOCKSEQUENCE(table, kAppendRecord, false, wait);
  // Reached only when a later try succeeded, since failure leaves by NETLOCKBREAK.
  return {};
}

void setNetLockPause(std::function<void()> pause) {
  pauseBetweenTries() = std::move(pause);
}

bool NETLOCK(xbase::Table& table, int mode, bool flag, double wait) {
  // The append takes no flag here: the other record locks stay.
  return retry(
      &table, mode, mode == kAppendRecord ? false : flag, wait, [](double) { return lockWaitingText(); },
      lockFailedText());
}

// Works on the current area, which may be null, and says nothing while waiting. Unlike NETLOCK it
// passes the flag on for an append too.
bool NETLOCKDOS(int mode, bool flag, double wait) {
  return retry(
      programWorkAreas().current(), mode, flag, wait, [](double) { return QString(); },
      QStringLiteral("ATTENZIONE .......    File non bloccato"));
}

bool NETLOCKSEQUENCE(xbase::Table& table, int mode, bool flag, double wait) {
  const bool locked = retry(
      &table, mode, mode == kAppendRecord ? false : flag, wait,
      [](double remaining) {
        // With a wait of 2 the number shown runs 2, 1.5, 1, 0.5.
        return QStringLiteral("Trying to lock file ........ ") + QString::number(remaining);
      },
      QStringLiteral("File not locked ........"));
  if (!locked) throw NETLOCKBREAK();
  return true;
}

#include "data/contatori.h"

#include "data/write_refusal.h"
#include "platform/crypto/string_cipher.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"

#include <QThread>

#include <cmath>

namespace data {

namespace {

constexpr std::uint32_t kCounterRecord = 1;

TakenNumber refusal(TakenNumber::Outcome outcome, QString caption, QString message, int textId = 0) {
  TakenNumber result;
  result.outcome = outcome;
  result.caption = std::move(caption);
  result.message = std::move(message);
  result.messageTextId = textId;
  return result;
}

TakenNumber notLocked(Counter counter) {
  if (counter == Counter::IMMAGINE) {
    return refusal(TakenNumber::Outcome::NotLocked, texts::text(1138), texts::text(1237), 1237);
  }
  return refusal(TakenNumber::Outcome::NotLocked, texts::text(1138), texts::text(1259), 1259);
}

// The numeric value of a code as xBase VAL reads it: leading blanks, then digits.
qint64 codeValue(const QString& code) {
  qint64 value = 0;
  for (const QChar c : code.trimmed()) {
    if (!c.isDigit()) break;
    value = value * 10 + c.digitValue();
  }
  return value;
}

}  // namespace

RecordLocker retryingRecordLock(int attempts, std::chrono::milliseconds interval) {
  return [attempts, interval](xbase::Table& table, std::uint32_t recordNumber) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      if (attempt > 0) QThread::msleep(static_cast<unsigned long>(interval.count()));
      if (table.lockRecord(recordNumber).ok()) return true;
    }
    return false;
  };
}

QString counterField(Counter counter) {
  switch (counter) {
    case Counter::DOCUMENTO:
      return QStringLiteral("DOCUMENTO");
    case Counter::IMMAGINE:
      return QStringLiteral("IMMAGINE");
    case Counter::GRUPPDOC:
      return QStringLiteral("GRUPPDOC");
  }
  return QString();
}

qint64 counterLimit(Counter counter) {
  return counter == Counter::IMMAGINE ? 99999999LL : 9999999999LL;
}

QString readArchivePassword(const xbase::Navigator& counters, QStringView field, const QString& key) {
  const auto stored = counters.fieldGet(field);
  if (!stored.ok()) return QString();
  return crypto::Crypt(xbase::text::trimBoth(stored.value().toString()), key);
}

xbase::Status writeArchivePassword(xbase::Navigator& counters, QStringView field, const QString& plain,
                                   const QString& key) {
  return counters.fieldPut(field, crypto::Crypt(plain, key));
}

QString protocolCode(qint64 number) {
  return QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0'));
}

QString pageFileStem(qint64 number) {
  return QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
}

TakenNumbers takeNumbers(xbase::Table& counters, const QList<Counter>& wanted, const RecordLocker& lock) {
  const auto answer = [](TakenNumber refused) {
    TakenNumbers result;
    static_cast<TakenNumber&>(result) = std::move(refused);
    return result;
  };
  // Told as it is: the file step that failed and the system's reason, a
  // refused write as every refused write is.
  const auto failed = [&](const xbase::Status& status, bool written = false) {
    counters.dropChanges();      // no number half taken by the unlock's write
    (void)counters.unlockAll();  // releasing the lock: nothing left to write
    return answer(refusal(TakenNumber::Outcome::Failed, texts::text(1138),
                          written ? writeRefusedText(counters, status) : failureReason(status)));
  };
  if (wanted.isEmpty() || !counters.used()) {
    return answer(refusal(TakenNumber::Outcome::Failed, texts::text(1138), failureReason(counters.status())));
  }
  if (auto status = counters.goTo(kCounterRecord); !status.ok()) return failed(status);
  if (counters.eof()) {
    return failed(xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("CONTATORI senza record")));
  }
  if (!lock(counters, kCounterRecord)) return answer(notLocked(wanted.front()));
  // Read only now: the lock re-read the record, so these are the last numbers issued by anyone.
  QList<qint64> next;
  for (const Counter counter : wanted) {
    const QString field = counterField(counter);
    const auto current = counters.fieldGet(field);
    if (!current.ok()) return failed(current.status());
    const auto last = static_cast<qint64>(std::llround(current.value().toNumber()));
    if (last >= counterLimit(counter)) {
      (void)counters.unlockAll();  // releasing the lock: nothing changed
      return answer(refusal(
          TakenNumber::Outcome::CounterFull, texts::text(1138),
          QStringLiteral("Contatore %1 al valore massimo: nessun nuovo numero disponibile").arg(field)));
    }
    next.append(last + 1);
  }
  for (qsizetype i = 0; i < wanted.size(); ++i) {
    const auto status =
        counters.fieldPut(counterField(wanted[i]), xbase::Value(static_cast<double>(next[i])));
    if (!status.ok()) return failed(status);
  }
  if (auto status = counters.commit(); !status.ok()) return failed(status, true);
  // On the disc before the lock goes: a share that caches writes tells only
  // at the sync what it could not store, and a number whose write was lost
  // would be taken again by the next station.
  if (auto status = counters.syncToDisc(); !status.ok()) return failed(status, true);
  if (auto status = counters.unlockAll(); !status.ok()) return failed(status, true);
  TakenNumbers taken;
  taken.outcome = TakenNumber::Outcome::Taken;
  taken.number = next.front();
  taken.numbers = std::move(next);
  return taken;
}

TakenNumber takeNumber(xbase::Table& counters, Counter counter, const RecordLocker& lock) {
  return takeNumbers(counters, {counter}, lock);
}

GiveBack giveBackDocumentNumber(xbase::Table& counters, const QString& code, int attempts,
                                std::chrono::milliseconds interval) {
  GiveBack result;
  if (!counters.used() || !counters.goTo(kCounterRecord).ok() || counters.eof()) return result;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!counters.lockRecord(kCounterRecord).ok()) {
      QThread::msleep(static_cast<unsigned long>(interval.count()));
      continue;
    }
    const auto current = counters.fieldGet(u"DOCUMENTO");
    const auto last = current.ok() ? static_cast<qint64>(std::llround(current.value().toNumber())) : -1;
    if (current.ok() && last == codeValue(code) && last > 0) {
      result.ok = counters.fieldPut(u"DOCUMENTO", xbase::Value(static_cast<double>(last - 1))).ok() &&
                  counters.commit().ok();
      if (!result.ok) counters.dropChanges();  // not written later by the unlock
    } else if (current.ok()) {
      result.warning = texts::text(1393);
    }
    break;
  }
  (void)counters.unlockAll();  // releasing the lock: the write is committed or dropped above
  return result;
}

}  // namespace data

#pragma once

// CONTATORI: the archive's one-record counters table. It holds the last
// protocol number, page-file number and document-group number issued and the
// five archive passwords (enciphered). Every user on every machine takes
// numbers from this record under its record lock, so no number is issued
// twice.
//
// The number functions work on any open table of this layout: a CONTATORI
// object or the shared work area LKCONTATORI. They lock record 1 themselves,
// read the counter after locking, write it back and release the lock; they
// never leave a lock behind.

#include "data/tableclass.h"

#include <chrono>
#include <functional>

namespace data {

class CONTATORI : public TableClass {
 public:
  CONTATORI() : TableClass(*findTableDescription(u"CONTATORI")) {}
};

enum class Counter { DOCUMENTO, IMMAGINE, GRUPPDOC };

// How a record lock is obtained; true when the record is locked. The default
// tries every 500 ms for 5 seconds.
using RecordLocker = std::function<bool(xbase::Table& table, std::uint32_t recordNumber)>;
RecordLocker retryingRecordLock(int attempts = 10,
                                std::chrono::milliseconds interval = std::chrono::milliseconds(500));

struct [[nodiscard]] TakenNumber {
  enum class Outcome {
    Taken,
    NotLocked,    // the counter record could not be locked: no number
    CounterFull,  // the counter holds the largest value its digits allow: no number
    Failed,       // the table could not be read or written: no number
  };
  Outcome outcome = Outcome::Failed;
  qint64 number = 0;  // the new number when Taken
  QString caption;    // what to tell the user when not Taken: box caption and text
  QString message;
  int messageTextId = 0;  // language text number of the message, 0 for a fixed text

  bool ok() const { return outcome == Outcome::Taken; }
};

// Adds 1 to the counter under the record lock and answers the new value.
TakenNumber takeNumber(xbase::Table& counters, Counter counter,
                       const RecordLocker& lock = retryingRecordLock());

// Several counters taken under one hold of the record lock, so a program
// that needs a protocol number and a page number at once gets both or none.
// `numbers` holds the new values in the order asked for when Taken. A full
// counter refuses the whole take; nothing is written then.
struct [[nodiscard]] TakenNumbers : TakenNumber {
  QList<qint64> numbers;
};
TakenNumbers takeNumbers(xbase::Table& counters, const QList<Counter>& wanted,
                         const RecordLocker& lock = retryingRecordLock());

struct [[nodiscard]] GiveBack {
  bool ok = false;
  QString warning;  // non-empty when another user took a later number
};

// Gives an abandoned protocol number back: DOCUMENTO goes down by 1 only while
// it still equals the code's number (nobody took a later one). Up to 10 plain
// lock attempts 500 ms apart.
GiveBack giveBackDocumentNumber(xbase::Table& counters, const QString& code, int attempts = 10,
                                std::chrono::milliseconds interval = std::chrono::milliseconds(500));

// The largest value a counter's field holds (99999999 for IMMAGINE).
qint64 counterLimit(Counter counter);
// The counter's field name.
QString counterField(Counter counter);

// The archive passwords: PASSADMIN and PASS1 ... PASS4, enciphered with the
// string cipher Crypt under `key` (the program's archive-password key
// setting). Reading removes leading and trailing blanks before deciphering;
// writing stores Crypt of `plain` as given (the caller composes it: the
// trimmed password, or the level digit followed by it).
QString readArchivePassword(const xbase::Navigator& counters, QStringView field, const QString& key);
xbase::Status writeArchivePassword(xbase::Navigator& counters, QStringView field, const QString& plain,
                                   const QString& key);

// "0000000042": a protocol code (10 characters) from a number.
QString protocolCode(qint64 number);
// "00000042": the stem of a page file's name (8 characters) from a number.
QString pageFileStem(qint64 number);

}  // namespace data

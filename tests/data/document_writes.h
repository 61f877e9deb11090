#pragma once

// The writes several workstations make on the documents table, for the
// tests and benchmarks that run them from several processes at once: a new
// document appended and an existing one changed, their indexed fields drawn
// at random. Each answers the status of the first step that failed.

#include "data/tableclass.h"
#include "data/tabledescriptions.h"

#include <QString>

#include <iterator>
#include <memory>
#include <random>

namespace datatest {

inline std::unique_ptr<data::TableClass> openDocuments(bool shared) {
  auto table = std::make_unique<data::TableClass>(*data::findTableDescription(u"DOCUMENTI"));
  table->INIT({.shared = shared});
  // Writers lock records themselves, as the documents class does.
  table->setConcurrencyControl(xbase::ConcurrencyControl::None);
  return table;
}

// The fields a document's orders are made of, drawn at random.
inline void fillIndexedFields(data::TableClass& table, std::mt19937& random) {
  static const char* const kTypes[] = {"AAABBBCCC", "AAABBBDDD", "XYZ000000", "", "ZZZ"};
  auto date = [&random]() -> xbase::Value {
    if (random() % 5 == 0) return xbase::Date();
    return xbase::Date::fromYmd(2000 + static_cast<int>(random() % 30), 1 + static_cast<int>(random() % 12),
                                1 + static_cast<int>(random() % 28));
  };
  (void)table.fieldPut(u"DATADOC", date());
  (void)table.fieldPut(u"SCADENZA", date());
  (void)table.fieldPut(u"TIPODOC", QString::fromLatin1(kTypes[random() % std::size(kTypes)]));
  (void)table.fieldPut(u"COLLEGAM", random() % 3 == 0 ? QString() : QString::number(random() % 100000));
}

// The commit of the current record and the release of its locks.
inline xbase::Status commitAndUnlock(data::TableClass& table) {
  const xbase::Status committed = table.commit();
  const xbase::Status unlocked = table.unlockAll();
  return committed.ok() ? unlocked : committed;
}

// A new document with the next protocol number, committed at once.
inline xbase::Status appendDocument(data::TableClass& table, std::mt19937& random) {
  if (xbase::Status status = table.append(); !status.ok()) return status;
  (void)table.fieldPut(u"CODICE", QStringLiteral("%1").arg(table.recNo(), 10, 10, QLatin1Char('0')));
  (void)table.fieldPut(u"OGGETTO", QStringLiteral("Documento %1").arg(table.recNo()));
  fillIndexedFields(table, random);
  return commitAndUnlock(table);
}

// Changes the indexed fields of a document chosen at random.
inline xbase::Status replaceDocument(data::TableClass& table, std::mt19937& random) {
  const auto count = table.recCount();
  if (!count.ok()) return count.status();
  if (count.value() == 0) return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("no document"));
  if (xbase::Status status = table.goTo(1 + random() % count.value()); !status.ok()) return status;
  if (xbase::Status status = table.lockRecord(); !status.ok()) return status;
  fillIndexedFields(table, random);
  return commitAndUnlock(table);
}

}  // namespace datatest

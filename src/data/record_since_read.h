#pragma once

// A record window's save against what other stations did since the window
// read the record. The window keeps the record as it read it; at its save,
// under the record's lock (which reads the record again), it asks what
// became of it:
// - as read: the window's copy is written whole, as always;
// - deleted meanwhile: nothing is written, and the window says so;
// - changed meanwhile: the window says so and asks whether to overwrite or
//   to read the record again; an overwrite writes only the fields this
//   window changed, so the other station's values stay in every other field.
// An old station that keeps no copy goes on writing its whole copy; the
// record's format and locks are those of every station.

#include "platform/xbase/navigator.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace data {

// The fields a save writes, by name.
using FieldValues = std::vector<std::pair<QString, xbase::Value>>;

// Equal as stored: character values compared without their trailing blanks.
bool sameStoredValue(const xbase::Value& a, const xbase::Value& b);

// What became of a record since it was read.
struct SinceRead {
  enum class State { AsRead, Changed, Deleted };
  State state = State::AsRead;
  QStringList changedFields;  // Changed: the fields another station changed, by heading
  bool asRead() const { return state == State::AsRead; }
};

// How a window names its record in what it tells: "Il soggetto C1",
// "La categoria CT1"; a feminine noun takes "cancellata", "modificata".
struct RecordNaming {
  QString name;
  bool feminine = false;
};

// "Il soggetto C1 è stato cancellato da un'altra postazione", at a save
// followed by ": le modifiche non sono state salvate."
QString deletedElsewhereText(const RecordNaming& record, bool atSave = true);
// The question of a record changed elsewhere: yes overwrites, no reads again.
QString changedElsewhereQuestion(const RecordNaming& record, const QStringList& fields);

class RecordAsRead {
 public:
  RecordAsRead() = default;
  // Every field of the navigator's current record; nothing at its end.
  explicit RecordAsRead(const xbase::Navigator& record);

  bool held() const { return record_ != 0; }
  std::uint32_t record() const { return record_; }
  void forget() { *this = RecordAsRead(); }
  // The value as read of a field; an empty value for one not read.
  xbase::Value value(QStringView field) const;

  // `now` is the same record read again (under its lock).
  SinceRead since(const xbase::Navigator& now) const;
  // The fields a save writes over the record read again: `mine` whole when
  // it is as read, else only the fields whose value in `mine` is not the
  // one read (those this window changed).
  FieldValues toWrite(const SinceRead& since, FieldValues mine) const;

 private:
  std::uint32_t record_ = 0;
  FieldValues fields_;
};

// Every field of a navigator's current record, by name (a window's copy).
FieldValues currentFields(const xbase::Navigator& record);
// Puts the fields (name and value pairs, any range of them) into the
// navigator's current record in their order; the first refusal.
template <class Fields>
xbase::Status putFieldValues(xbase::Navigator& record, const Fields& fields) {
  for (const auto& [name, value] : fields)
    if (xbase::Status status = record.fieldPut(name, xbase::Value(value)); !status.ok()) return status;
  return {};
}

}  // namespace data

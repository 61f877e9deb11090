#pragma once

// The documents this program's own forms hold for a change. A document
// form notes the record it holds locked while it is open, so that a second
// change asked for the same document (from another window of this program)
// is told as the user's own form, at once, instead of waiting for the lock
// and telling "Documento in uso da altro utente".

#include <QString>

#include <cstdint>

namespace xbase {
class Table;
}

class HeldForChange {
 public:
  HeldForChange() = default;
  ~HeldForChange() { release(); }
  HeldForChange(const HeldForChange&) = delete;
  HeldForChange& operator=(const HeldForChange&) = delete;

  // Notes `record` of the table's file as held by this form (what it noted
  // before goes).
  void hold(const xbase::Table& table, std::uint32_t record);
  void release();

  // Whether one of this program's forms holds the current record of `table`.
  static bool heldHere(const xbase::Table& table);

 private:
  QString file_;
  std::uint32_t record_ = 0;
};

// "Documento già aperto in modifica in un'altra finestra".
QString openInAnotherFormText();

// The record lock a change of the current record of `table` opens under
// (NETLOCK, mode 1). Not had: told, and false: a record one of this
// program's forms holds as openInAnotherFormText, at once and with no lock
// tried; one held elsewhere past the wait as "Documento in uso da altro
// utente".
bool lockForChange(xbase::Table& table);

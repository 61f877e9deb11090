#pragma once

// The write of the user-groups window: one group record and its three link
// tables (subjects, document categories, members), under the retrying lock.
// Only the administrator "SUP" manages groups, and the write itself checks
// it: any other logon writes nothing. A new group is appended already
// filled (no blank record is ever committed), kept across retries, and
// checked after the write against a second station storing the same code.
// A stored group's code never changes: an edit writes over the locked
// record only when it still holds the copy's code.

#include "data/record_since_read.h"
#include "platform/xbase/data_server.h"
#include "users/link_difference.h"
#include "users/new_record.h"

#include <QString>
#include <QStringList>

namespace users {

// The window's edit copy of one group with its three lists.
struct GroupCopy {
  QString code;
  QString description;
  bool allSubjects = false;    // TUTTISOG
  bool allCategories = false;  // TUTTICAT
  QStringList subjects;        // SOGGETTO codes of GRSOGG
  QStringList categories;      // 9-character CATEGORIA grants of GRCATEG
  QStringList members;         // UTENTE codes of UTENTIGR
};

enum class GroupWrite {
  Written,
  NotAllowed,  // not the administrator, or the record is not the copy's group
  Busy,        // the lock was not had: ask to retry
  CodeTaken,   // another station stored the new code meanwhile: ours removed
  NotWritten,  // a file refused a write: failure() names it
  Deleted,     // another station deleted the record: nothing written
  Changed,     // another station changed the record since it was read: nothing written, ask
};

// A group's subjects in GRSOGG (order grsogg) and categories in GRCATEG
// (order GRCATEG).
LinkFields groupSubjectLinks();
LinkFields groupCategoryLinks();

// The window's table objects: `groups` (GRUTENTI, no concurrency control of
// its own: the writer locks), `subjects`, `categories` in their first order
// and `members` (UTENTIGR) in order INDEX1.
struct GroupTables {
  xbase::DataServer& groups;
  xbase::DataServer& subjects;
  xbase::DataServer& categories;
  xbase::DataServer& members;
};

class GroupWriter {
 public:
  GroupWriter(GroupTables tables, QString currentUser)
      : tables_(tables), currentUser_(std::move(currentUser)), newRecord_(tables.groups) {}

  // Mode "NEW" appends the group (reusing the record of a previous try; its
  // links are not touched); "EDIT" rewrites the group table's current record
  // and brings the three link tables in line with the copy's lists.
  GroupWrite write(const QString& mode, const GroupCopy& copy);
  // A new group given up after failed tries: the record appended for it goes.
  // False when its delete did not reach the file.
  bool abandonNew() { return newRecord_.abandon(); }
  std::uint32_t newRecord() const { return newRecord_.record(); }
  // The file and reason of the last NotWritten.
  const SaveFailure& failure() const { return failure_; }
  // The record as the window read it: an edit of a record another station
  // deleted writes nothing (Deleted); one it changed writes nothing
  // (Changed) until overwrite(), and then only the fields changed here.
  void readAs(data::RecordAsRead read) { read_ = std::move(read); }
  void overwrite() { overwrite_ = true; }
  // What the last edit found of the record since it was read.
  const data::SinceRead& sinceRead() const { return since_; }

 private:
  GroupWrite writeNew(const GroupCopy& copy);
  GroupWrite writeEdit(const GroupCopy& copy);
  // The record's fields of the copy; `since` says which: all, or those changed here.
  xbase::Status fill(const GroupCopy& copy, const data::SinceRead& since = {}) const;
  // Busy for a lock not had, NotWritten (kept in failure_) for a refused write.
  GroupWrite failed(xbase::Table& table, const xbase::Status& status);

  GroupTables tables_;
  QString currentUser_;
  NewRecord newRecord_;
  SaveFailure failure_;
  data::RecordAsRead read_;
  bool overwrite_ = false;
  data::SinceRead since_;
};

}  // namespace users

#include "users/group_save.h"

#include "data/dbutenti.h"
#include "platform/xbase/expression.h"
#include "services/netlock.h"
#include "users/code_checks.h"
#include "users/user_save.h"

namespace users {

LinkFields groupSubjectLinks() {
  return {QStringLiteral("GRUPPO"), 3, QStringLiteral("SOGGETTO"), 6};
}

LinkFields groupCategoryLinks() {
  return {QStringLiteral("GRUPPO"), 3, QStringLiteral("CATEGORIA"), 9};
}

GroupWrite GroupWriter::write(const QString& mode, const GroupCopy& copy) {
  if (!isAdministrator(currentUser_)) return GroupWrite::NotAllowed;
  NotificationPause pause(tables_.groups);
  failure_.clear();
  GroupWrite result = mode == QLatin1String("NEW") ? writeNew(copy) : writeEdit(copy);
  if (xbase::Status released = tables_.groups.unlockAll(); result == GroupWrite::Written && !released.ok())
    result = failed(tables_.groups, released);
  return result;
}

GroupWrite GroupWriter::failed(xbase::Table& table, const xbase::Status& status) {
  // What did not reach the file is forgotten: no later move writes it.
  table.dropChanges();
  return failure_.refused(table, status) ? GroupWrite::NotWritten : GroupWrite::Busy;
}

xbase::Status GroupWriter::fill(const GroupCopy& copy, const data::SinceRead& since) const {
  xbase::DataServer& groups = tables_.groups;
  const xbase::Status status =
      data::putFieldValues(groups, read_.toWrite(since, {{QStringLiteral("DESCRIZ"), copy.description},
                                                         {QStringLiteral("TUTTISOG"), copy.allSubjects},
                                                         {QStringLiteral("TUTTICAT"), copy.allCategories}}));
  return status.ok() ? groups.commit() : status;
}

GroupWrite GroupWriter::writeNew(const GroupCopy& copy) {
  if (!newRecord_.lock(failure_)) return failure_.any() ? GroupWrite::NotWritten : GroupWrite::Busy;
  const QString code = data::code3(copy.code);
  xbase::Status status = tables_.groups.fieldPut(u"CODICE", xbase::Value(code));
  if (status.ok()) status = fill(copy);
  if (!status.ok()) return failed(tables_.groups, status);
  if (anotherRecordHolds(QStringLiteral("DBGruppiUtenti"), QStringLiteral("CODICE"), code,
                         newRecord_.record())) {
    // Ours goes; one that stays would be a second record of the code.
    if (!newRecord_.abandon() &&
        failure_.refused(tables_.groups,
                         xbase::Status(xbase::StatusCode::IoError, QStringLiteral("record not taken back"))))
      return GroupWrite::NotWritten;
    return GroupWrite::CodeTaken;
  }
  newRecord_.keep();
  return GroupWrite::Written;
}

GroupWrite GroupWriter::writeEdit(const GroupCopy& copy) {
  xbase::DataServer& groups = tables_.groups;
  if (groups.eof()) return GroupWrite::NotAllowed;
  if (!lockInSequence(groups, kRecordLock)) return GroupWrite::Busy;
  // The record as it is now, under the lock.
  if (xbase::Status status = groups.goTo(groups.recNo()); !status.ok()) return failed(groups, status);
  since_ = read_.since(groups);
  if (since_.state == data::SinceRead::State::Deleted) return GroupWrite::Deleted;
  const QString code = data::code3(groups.fieldGet(u"CODICE").valueOr(xbase::Value()).toString());
  if (code != data::code3(copy.code)) return GroupWrite::NotAllowed;
  if (!since_.asRead() && !overwrite_) return GroupWrite::Changed;
  const std::pair<xbase::DataServer*, std::pair<LinkFields, const QStringList*>> links[] = {
      {&tables_.subjects, {groupSubjectLinks(), &copy.subjects}},
      {&tables_.categories, {groupCategoryLinks(), &copy.categories}},
      {&tables_.members, {groupUserLinks(), &copy.members}}};
  for (const auto& [table, list] : links) {
    if (auto linked = applyLinkDifference(*table, list.first, code, *list.second); !linked.ok())
      return failed(*table, linked.status());
  }
  if (xbase::Status status = fill(copy, since_); !status.ok()) return failed(groups, status);
  return GroupWrite::Written;
}

}  // namespace users

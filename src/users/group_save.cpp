#include "users/group_save.h"

#include "platform/xbase/expression.h"
#include "shell/services/netlock.h"
#include "users/code_checks.h"
#include "users/user_save.h"

namespace users {

namespace {

QString code3(const QString& code) {
  return xbase::text::padRight(code.left(3), 3);
}

}  // namespace

LinkFields groupSubjectLinks() {
  return {QStringLiteral("GRUPPO"), 3, QStringLiteral("SOGGETTO"), 6};
}

LinkFields groupCategoryLinks() {
  return {QStringLiteral("GRUPPO"), 3, QStringLiteral("CATEGORIA"), 9};
}

GroupWrite GroupWriter::write(const QString& mode, const GroupCopy& copy) {
  if (!isAdministrator(currentUser_)) return GroupWrite::NotAllowed;
  NotificationPause pause(tables_.groups);
  const GroupWrite result = mode == QLatin1String("NEW") ? writeNew(copy) : writeEdit(copy);
  (void)tables_.groups.unlockAll();
  return result;
}

bool GroupWriter::fill(const GroupCopy& copy) {
  xbase::DataServer& groups = tables_.groups;
  return groups.fieldPut(u"DESCRIZ", xbase::Value(copy.description)).ok() &&
         groups.fieldPut(u"TUTTISOG", xbase::Value(copy.allSubjects)).ok() &&
         groups.fieldPut(u"TUTTICAT", xbase::Value(copy.allCategories)).ok() && groups.commit().ok();
}

GroupWrite GroupWriter::writeNew(const GroupCopy& copy) {
  if (!newRecord_.lock()) return GroupWrite::Busy;
  const QString code = code3(copy.code);
  if (!tables_.groups.fieldPut(u"CODICE", xbase::Value(code)).ok() || !fill(copy)) return GroupWrite::Busy;
  if (anotherRecordHolds(QStringLiteral("DBGruppiUtenti"), QStringLiteral("CODICE"), code,
                         newRecord_.record())) {
    newRecord_.abandon();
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
  if (!groups.goTo(groups.recNo()).ok()) return GroupWrite::Busy;
  const QString code = code3(groups.fieldGet(u"CODICE").valueOr(xbase::Value()).toString());
  if (code != code3(copy.code)) return GroupWrite::NotAllowed;
  if (!applyLinkDifference(tables_.subjects, groupSubjectLinks(), code, copy.subjects).ok() ||
      !applyLinkDifference(tables_.categories, groupCategoryLinks(), code, copy.categories).ok() ||
      !applyLinkDifference(tables_.members, groupUserLinks(), code, copy.members).ok())
    return GroupWrite::Busy;
  return fill(copy) ? GroupWrite::Written : GroupWrite::Busy;
}

}  // namespace users

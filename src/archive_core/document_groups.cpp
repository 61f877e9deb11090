/*
 * Adds and removes the rows that tie a document code to a group number. Two cursors work over the
 * same kind of table: one is scoped to this document's code and gives its groups, the other
 * follows it by a relation on the group number and gives the members. Changes act on whatever row
 * the cursors stand on, so moving the groups cursor changes the target of the next call. Failures
 * come back as a notice in the result.
 */
#include "archive_core/document_groups.h"

#include "archive_core/document_store.h"
#include "data/category_lists.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"

namespace archive {

namespace {

QString groupKey(qint64 group) {
  // Group 42 becomes eight blanks and "42", the width the relation's str(...,10,0) gives, so both
  // build the same key.
  return QStringLiteral("%1").arg(group, 10);
}

// A membership row appended and written; a row that did not take its
// fields goes again.
GroupChange appendMember(data::DBGRUPPODOCUM& rows, qint64 group, const QString& document) {
  xbase::Status status = rows.append();
  // Kept apart because status is overwritten by the later steps, and only an appended row needs
  // taking back.
  const bool appended = status.ok();
  const std::uint32_t row = rows.recNo();
  if (status.ok()) status = rows.FIELDPUT(u"CODICEGR", xbase::Value(static_cast<double>(group)));
  if (status.ok()) status = rows.FIELDPUT(u"GRUPPODOC", document);
  if (status.ok()) status = rows.commit();
  bool takenBack = true;
  if (!status.ok()) {
    rows.dropHeldWrites();
    // With no row appended there is nothing to undo; otherwise a failure to go to, delete or
    // commit the row changes the message to a partial write.
    takenBack = !appended || (rows.goTo(row).ok() && rows.delete_().ok() && rows.commit().ok());
  }
  (void)rows.unlock(row);  // releasing a lock only
  if (status.ok()) return {true, {}};
  return {false, writeFailure((takenBack ? QStringLiteral("Gruppo non salvato in ")
                                         : QStringLiteral("Gruppo scritto solo in parte in ")) +
                                  rows.path(),
                              data::writeRefusalReason(rows, status))};
}

}  // namespace

DocumentGroups::DocumentGroups(const QString& code)
    : code_(data::fixedWidth(code, 10)),
      groups_(data::TableClass::make<data::DBGRUPPODOCUM>()),
      members_(data::TableClass::make<data::DBGRUPPODOCUM>()),
      documents_(data::TableClass::make<data::DOCUMENTI>()) {
  (void)groups_->setOrder(2);
  (void)groups_->setSelectiveRelation(*members_, QStringLiteral("str(_FIELD->CODICEGR,10,0)"));
  // Comes after setOrder, since the scope values are keys of the order in use.
  scopeGroups();
}

DocumentGroups::~DocumentGroups() {
  // The relation points at the members table, so it goes before that table closes.
  groups_->clearRelation();
  // Every write was committed and told where it was made.
  (void)members_->close();
  (void)groups_->close();
  (void)documents_->close();
}

void DocumentGroups::scopeGroups() {
  groups_->setScopeTop(xbase::Value(code_));
  groups_->setScopeBottom(xbase::Value(code_));
  (void)groups_->goTop();
}

qint64 DocumentGroups::selectedGroup() const {
  if (groups_->eof()) return 0;
  return static_cast<qint64>(groups_->FIELDGET(u"CODICEGR").toNumber());
}

GroupChange DocumentGroups::AGGIUNGIGRUPPO() {
  const CounterNumber group = takeCounterNumber(data::Counter::GRUPPDOC);
  if (group.number == 0) return {false, group.notice};
  groups_->suspendNotification();
  groups_->clearScope();
  const GroupChange written = appendMember(*groups_, group.number, code_);
  // Read before scopeGroups, whose goTop leaves the new row.
  const std::uint32_t added = groups_->recNo();
  scopeGroups();
  groups_->resetNotification();
  groups_->notify(xbase::Notification::FileChange);
  if (written) (void)groups_->goTo(added);  // a move only
  return written;
}

GroupChange DocumentGroups::SPOSTASINISTRA() {
  if (groups_->ISEMPTY()) {
    // The new group holds only this object's own document; the cursor stands on it, so the steps
    // below link the selected document into it.
    if (GroupChange first = AGGIUNGIGRUPPO(); !first) return first;
  }
  if (groups_->eof() || documents_->eof()) return {};
  const qint64 group = selectedGroup();
  const QString document = documents_->FIELDGET(u"CODICE").toString();
  // A look the disc fails is no answer: the document may be there already.
  const auto member = members_->seek(xbase::Value(groupKey(group) + document));
  if (!member.ok())
    return {false, writeFailure(QStringLiteral("Gruppo non salvato in ") + members_->path(),
                                data::writeRefusalReason(*members_, member.status()))};
  if (member.value()) {
    return {false, {QString(), texts::text(1362) + document + QLatin1Char(' ') + texts::text(1364)}};
  }
  return appendMember(*members_, group, document);
}

GroupChange DocumentGroups::SPOSTADESTRA() {
  if (members_->eof()) return {};
  const std::uint32_t row = members_->recNo();
  xbase::Status status = members_->delete_();
  if (status.ok()) status = members_->commit();
  (void)members_->unlock(row);  // releasing a lock only
  // The document's own row gone, the group leaves its group list.
  (void)groups_->goTop();  // a move only
  if (status.ok()) return {true, {}};
  return {false, writeFailure(QStringLiteral("Gruppo non salvato in ") + members_->path(),
                              data::writeRefusalReason(*members_, status))};
}

}  // namespace archive

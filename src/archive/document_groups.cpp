/*
 * Keeps the groups a document belongs to and the documents in each of them. Two objects are open
 * on the same table, whose rows pair a group number with a document code: one is scoped to the
 * rows of the given document, the other follows the group selected there through a relation. A
 * third object stands on the document to be added. Adding and removing act on the records where
 * these objects currently stand.
 */
#include "archive/document_groups.h"

#include "archive/document_store.h"
#include "data/category_lists.h"
#include "platform/texts/texts.h"
#include "shell/services/shell_messages.h"

namespace archive {

namespace {

// Right-aligns the number in ten characters, as the relation's str() does: 42 becomes eight blanks
// and "42".
QString groupKey(qint64 group) {
  return QStringLiteral("%1").arg(group, 10);
}

}  // namespace

DocumentGroups::DocumentGroups(const QString& code)
    : code_(data::fixedWidth(code, 10)),
      groups_(data::TableClass::make<data::DBGRUPPODOCUM>()),
      members_(data::TableClass::make<data::DBGRUPPODOCUM>()),
      documents_(data::TableClass::make<data::DOCUMENTI>()) {
  (void)groups_->setOrder(2);
  (void)groups_->setSelectiveRelation(*members_, QStringLiteral("str(_FIELD->CODICEGR,10,0)"));
  scopeGroups();
}

DocumentGroups::~DocumentGroups() {
  groups_->clearRelation();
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

bool DocumentGroups::AGGIUNGIGRUPPO() {
  const qint64 group = takeCounterNumber(data::Counter::GRUPPDOC);
  if (group == 0) return false;
  groups_->suspendNotification();
  groups_->clearScope();
  bool written = groups_->append().ok() &&
                 groups_->FIELDPUT(u"CODICEGR", xbase::Value(static_cast<double>(group))).ok() &&
                 groups_->FIELDPUT(u"GRUPPODOC", code_).ok() && groups_->commit().ok();
  // Noted before the scope is restored, because scopeGroups moves to the first row.
  const std::uint32_t added = groups_->recNo();
  (void)groups_->unlock(added);
  scopeGroups();
  groups_->resetNotification();
  groups_->notify(xbase::Notification::FileChange);
  // Leaves the new group selected, so that SPOSTASINISTRA, which calls this when the document has
  // no group yet, adds to it.
  if (written) (void)groups_->goTo(added);
  return written;
}

bool DocumentGroups::SPOSTASINISTRA() {
  if (groups_->ISEMPTY() && !AGGIUNGIGRUPPO()) return false;
  if (groups_->eof() || documents_->eof()) return false;
  const qint64 group = selectedGroup();
  const QString document = documents_->FIELDGET(u"CODICE").toString();
  // The key is group and document together, so a document may be in several groups but once in
  // each.
  if (members_->seek(xbase::Value(groupKey(group) + document)).valueOr(false)) {
    MESSAGGIO(texts::text(1362, QStringLiteral("Documento:")) + document + QLatin1Char(' ') +
              texts::text(1364, QStringLiteral("presente")));
    return false;
  }
  const bool written = members_->append().ok() &&
                       members_->FIELDPUT(u"CODICEGR", xbase::Value(static_cast<double>(group))).ok() &&
                       members_->FIELDPUT(u"GRUPPODOC", document).ok() && members_->commit().ok();
  (void)members_->unlock(members_->recNo());
  return written;
}

bool DocumentGroups::SPOSTADESTRA() {
  if (members_->eof()) return false;
  // Unlocking needs the row's number, so it is taken before the deletion.
  const std::uint32_t row = members_->recNo();
  const bool removed = members_->delete_().ok() && members_->commit().ok();
  (void)members_->unlock(row);
  // The document's own row gone, the group leaves its group list.
  (void)groups_->goTop();
  return removed;
}

}  // namespace archive

/*
 * Reads and rewrites one owner's rows in a two-field link table, with codes padded to field width
 * so that comparisons and key lookups match what the table holds. One walk over the owner's run of
 * rows serves both the reading side, which fills an edit list, and the saving side, which first
 * deletes along the walk and then looks up each wanted item to append what is absent. All of it
 * moves the table's record pointer and depends on the caller having set an order that matches the
 * field description.
 */
#include "users/link_difference.h"

#include "data/arrayservers.h"
#include "data/write_refusal.h"
#include "platform/xbase/expression.h"

namespace users {

namespace {

// Walks the owner's links from the first: calls `visit` on each; stops at
// the first link of another owner.
template <typename Visit>
xbase::Status walkLinks(xbase::DataServer& links, const LinkFields& fields, const QString& owner,
                        Visit visit) {
  const auto found = links.seek(xbase::Value(owner), true);
  if (!found.ok()) return found.status();
  // The seek's yes or no is not looked at: this test decides, so an owner without links gives no
  // visits and an ok status.
  while (!links.eof() && links.fieldText(fields.ownerField) == owner) {
    if (xbase::Status status = visit(); !status.ok()) return status;
    // The step starts from the visited row, so `visit` must not move the table.
    if (xbase::Status status = links.skip(1); !status.ok()) return status;
  }
  return {};
}

}  // namespace

xbase::Result<QStringList> linkedItems(xbase::DataServer& links, const LinkFields& fields,
                                       const QString& ownerCode) {
  const QString owner = xbase::text::padRight(ownerCode, fields.ownerWidth);
  QStringList items;
  const xbase::Status status = walkLinks(links, fields, owner, [&]() -> xbase::Status {
    items << links.fieldText(fields.itemField);
    return {};
  });
  if (!status.ok()) return status;
  return items;
}

xbase::Status readLinkList(xbase::Navigator& list, xbase::DataServer& links, const LinkFields& fields,
                           const QString& ownerCode) {
  const auto items = linkedItems(links, fields, ownerCode);
  if (!items.ok()) return items.status();
  for (const QString& item : items.value())
    if (xbase::Status added = data::appendListRow(list, fields.ownerField, ownerCode, fields.itemField, item);
        !added.ok())
      return added;
  return list.goTop();
}

xbase::Result<LinkChanges> applyLinkDifference(xbase::DataServer& links, const LinkFields& fields,
                                               const QString& ownerCode, const QStringList& items) {
  const QString owner = xbase::text::padRight(ownerCode, fields.ownerWidth);
  QStringList wanted;
  for (const QString& item : items) {
    // Padding comes before the duplicate test: at width 3, "A" and "A  " become one entry. An
    // empty list leaves nothing wanted, and the walk below then deletes all the owner's links.
    const QString padded = xbase::text::padRight(item, fields.itemWidth);
    if (!wanted.contains(padded)) wanted << padded;
  }
  LinkChanges changes;
  xbase::Status status = walkLinks(links, fields, owner, [&]() -> xbase::Status {
    const QString item = links.fieldText(fields.itemField);
    if (wanted.contains(item)) return {};
    if (xbase::Status deleted = links.delete_(); !deleted.ok()) return deleted;
    if (xbase::Status committed = links.commit(); !committed.ok()) return committed;
    changes.deleted << item;
    return {};
  });
  if (!status.ok()) return status;
  for (const QString& item : wanted) {
    // The key is both padded codes joined: owner "U1" and item "G" at widths 3 and 3 seek "U1 G
    // ".
    const auto found = links.seek(xbase::Value(owner + item));
    if (!found.ok()) return found.status();
    if (found.value()) continue;
    if (status = links.append(); !status.ok()) return status;
    status = links.fieldPut(fields.ownerField, xbase::Value(owner));
    if (status.ok()) status = links.fieldPut(fields.itemField, xbase::Value(item));
    if (status.ok()) status = links.commit();
    // Unlocks before either status is examined, so a failed put or commit also gets here; that
    // failure is answered ahead of the unlock's own.
    const xbase::Status unlocked = links.unlock(links.recNo());
    if (!status.ok()) return status;
    if (!unlocked.ok()) return unlocked;
    changes.appended << item;
  }
  return changes;
}

QString unreadLinksText(const xbase::DataServer& links, const xbase::Status& failure) {
  return QStringLiteral("Elenco non letto per intero: le sue modifiche non vengono salvate.\n") +
         data::writeRefusalReason(links, failure);
}

LinkFields userGroupLinks() {
  return {QStringLiteral("UTENTE"), 3, QStringLiteral("GRUPPO"), 3};
}

LinkFields groupUserLinks() {
  return {QStringLiteral("GRUPPO"), 3, QStringLiteral("UTENTE"), 3};
}

}  // namespace users

#pragma once

// Brings a link table in line with an edited list by difference: the links
// of one owner (a user's groups, a group's users, subjects or categories)
// that the list no longer holds are deleted, those it holds and the table
// lacks are appended; links that stay are not touched, nor are the links of
// other owners. The users window and the user-groups window both save
// through it.

#include "platform/xbase/data_server.h"

#include <QString>
#include <QStringList>

namespace users {

// The two fields of a link row and their widths. The table's controlling
// order must be keyed on the owner field followed by the item field
// (UTENTIGR for a user's groups, INDEX1 for a group's users, ...).
struct LinkFields {
  QString ownerField;
  int ownerWidth;
  QString itemField;
  int itemWidth;
};

struct LinkChanges {
  QStringList deleted;
  QStringList appended;
};

// Deletes and appends as above, committing each row; the table object's own
// concurrency control guards each row. An error stops at once and is
// answered; the rows changed before it stay changed.
xbase::Result<LinkChanges> applyLinkDifference(xbase::DataServer& links, const LinkFields& fields,
                                               const QString& ownerCode, const QStringList& items);

// The items linked to the owner now, in the order's sequence.
xbase::Result<QStringList> linkedItems(xbase::DataServer& links, const LinkFields& fields,
                                       const QString& ownerCode);

// An edit list's rows (owner field, item field) appended from the owner's
// links, the first then current; stops at the first failure and answers it.
xbase::Status readLinkList(xbase::Navigator& list, xbase::DataServer& links, const LinkFields& fields,
                           const QString& ownerCode);

// The words for an edit list that `links` failed to give whole with
// `failure`: its changes are not saved; the file and the reason follow.
QString unreadLinksText(const xbase::DataServer& links, const xbase::Status& failure);

// The user's groups in UTENTIGR (order UTENTIGR).
LinkFields userGroupLinks();
// A group's users in UTENTIGR (order INDEX1).
LinkFields groupUserLinks();

}  // namespace users

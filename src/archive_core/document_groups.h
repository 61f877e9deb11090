#pragma once

// The linked-document groups of one document, apart from their window
// (DWSCELTADOCUMENTI): the groups the document belongs to, the members of
// the selected group, the whole document list, and the changes: a new group
// numbered from the GRUPPDOC counter, linking a document into the selected
// group, unlinking a member. Membership rows go through the table objects'
// own record locking; the counter through its record lock.

#include "archive_core/notice.h"
#include "data/documenti.h"
#include "data/tableclass.h"

#include <QString>

#include <memory>

namespace archive {

// A change of the groups: done or not, and what to tell.
struct GroupChange {
  bool done = false;
  Notice notice;
  explicit operator bool() const { return done; }
};

class DocumentGroups {
 public:
  // Opens the three tables for the document `code` (10 characters).
  explicit DocumentGroups(const QString& code);
  ~DocumentGroups();
  DocumentGroups(const DocumentGroups&) = delete;
  DocumentGroups& operator=(const DocumentGroups&) = delete;

  const QString& code() const { return code_; }
  // ODBGRUPPODOCUM: the document's groups (order grudocum scoped to its code).
  data::DBGRUPPODOCUM& groups() { return *groups_; }
  // ODBGRUPPODOCUMSCELTI: the members of the group selected in groups().
  data::DBGRUPPODOCUM& members() { return *members_; }
  // ODBDOCUMENTI: every document.
  data::DOCUMENTI& documents() { return *documents_; }

  // AGGIUNGIGRUPPO: a new group whose first member is the document; the
  // groups stand on it. Not done (with the counter's notice) when no number
  // was had; a row that could not be written is told, naming the file.
  GroupChange AGGIUNGIGRUPPO();
  // SPOSTASINISTRA: the document selected in documents() joins the selected
  // group (a first group is made when the document has none). Refused with
  // "Documento: <code> presente" when it is a member already.
  GroupChange SPOSTASINISTRA();
  // SPOSTADESTRA: the selected member row goes; not done when there is none.
  GroupChange SPOSTADESTRA();

  // The group number of the groups' current row; 0 when none.
  qint64 selectedGroup() const;

 private:
  void scopeGroups();

  QString code_;
  std::unique_ptr<data::DBGRUPPODOCUM> groups_;
  std::unique_ptr<data::DBGRUPPODOCUM> members_;
  std::unique_ptr<data::DOCUMENTI> documents_;
};

}  // namespace archive

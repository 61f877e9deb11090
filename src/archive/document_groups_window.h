#pragma once

// DWSCELTADOCUMENTI: the linked-document groups of one document. The groups
// of the document, the members of the selected group and the whole document
// list; new groups, links, unlinks, and a member opened in a document form.
// Every change is written at once; there is no save step.

#include "archive_core/document_groups.h"
#include "ui/framework/edit_window.h"

class MYBBROWSER;
class MYSEEKBBROWSER;
class QPushButton;

class DWSCELTADOCUMENTI : public V4_DATAWINDOW {
  Q_OBJECT
 public:
  DWSCELTADOCUMENTI(QWidget* owner, const QString& code);
  ~DWSCELTADOCUMENTI() override;

  archive::DocumentGroups& groups() { return groups_; }

  virtual void AGGIUNGIGRUPPO();
  virtual void SPOSTASINISTRA();
  virtual void SPOSTADESTRA();
  // Opens the selected member in a document form of its own.
  virtual void MODIFICADOCUMENTO();
  void ENDWINDOW() { close(); }

  MYBBROWSER* BBROWSER3;      // the groups
  MYBBROWSER* BBROWSER1;      // the members of the selected group
  MYSEEKBBROWSER* BBROWSER2;  // every document
  QPushButton *SPOSTASINISTRA_, *SPOSTADESTRA_, *AGGIUNGIGRUPPO_, *MODIFICADOCUMENTO_, *ENDWINDOW_;

 private:
  void refreshGrids();

  archive::DocumentGroups groups_;
};

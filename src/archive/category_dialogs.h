#pragma once

// The six category dialogs the explorer's tree commands open: a new
// category, group or subgroup (DWGRUPPIDOC, DWGRUPPIDOC_1, DWGRUPPIDOC_2)
// and the change of one's description (the ...MODIFICA subclasses). Each
// writes its level's table and keeps the owner's tree in step.
//
// A dialog is made with its owner (the window holding the tree) and,
// optionally, the table object to work on (without one it opens its own
// instance of the level's class); INIT then takes the extra value the
// tree command passes (the parent codes, or the item's value) and answers
// false when the dialog could not stand and has closed itself.

#include "archive/category_tree.h"
#include "data/record_since_read.h"
#include "data/tableclass.h"
#include "ui/framework/data_dialog.h"

#include <QPointer>

#include <memory>

class PICTURESLE;
class QLabel;
class QPushButton;

namespace archive {

class CategoryDialog : public V4_EXTDATADIALOG {
  Q_OBJECT
 public:
  ~CategoryDialog() override;

  bool INIT(const QVariant& extra);
  // Button 105: stores the entry and closes; stays open when it cannot.
  virtual void SALVA();
  // Button 104 "Uscita": closes without writing.
  void ENDWINDOW();
  // Adds the tree item of the row just written and selects it.
  void ADDNEWCHILDREN();
  // Edits := the current row's code and description.
  void CARICADATI();

  CategoryLevel level() const { return level_; }
  data::TableClass* SERVER() const { return table_; }

  QLabel* SC_CODICE;
  QLabel* SC_DENOM;
  PICTURESLE* MCODICE;
  PICTURESLE* MDENOM;
  QPushButton* OCCENDWINDOW;
  QPushButton* OCCSALVA;
  // The parent codes: 3 characters for a group, 6 for a subgroup.
  QString CCODICE;

 protected:
  CategoryDialog(CategoryLevel level, CategoryTreeWindow* owner, data::TableClass* table);

  // The new-entry set-up: parent codes, then the presence check and
  // NOTEMPTY on the code, validated as the focus leaves it.
  virtual bool POSTINIT(const QVariant& extra);
  // The change set-up and save, which the change dialogs take instead.
  bool POSTINITCHANGE(const QVariant& extra);
  void SALVACHANGE();

 private:
  QString descriptionField() const;
  QString code() const;
  QString description() const;
  xbase::Status writeNewRow();
  // The box of a row that could not be written, naming the table's file.
  void writeFailed(bool takenBack, const xbase::Status& status);
  bool codeStillFree();

  CategoryLevel level_;
  // A change's row as the dialog read it.
  data::RecordAsRead read_;
  QPointer<CategoryTreeWindow> owner_;
  std::unique_ptr<data::TableClass> ownTable_;
  data::TableClass* table_;
};

// The change dialog of a level: the code stays, the description changes.
template <class NewEntryDialog>
class CategoryChangeDialog : public NewEntryDialog {
 public:
  using NewEntryDialog::NewEntryDialog;
  void SALVA() override { this->SALVACHANGE(); }

 protected:
  bool POSTINIT(const QVariant& extra) override { return this->POSTINITCHANGE(extra); }
};

// Makes, prepares and shows a dialog; null when it closed itself at once.
template <class Dialog>
Dialog* openCategoryDialog(CategoryTreeWindow* owner, const QVariant& extra = {}) {
  auto* dialog = new Dialog(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (!dialog->INIT(extra)) return nullptr;
  dialog->show();
  return dialog;
}

}  // namespace archive

class DWGRUPPIDOC : public archive::CategoryDialog {
 public:
  explicit DWGRUPPIDOC(archive::CategoryTreeWindow* owner, data::TableClass* table = nullptr)
      : CategoryDialog(archive::CategoryLevel::Category, owner, table) {}
};

class DWGRUPPIDOC_1 : public archive::CategoryDialog {
 public:
  explicit DWGRUPPIDOC_1(archive::CategoryTreeWindow* owner, data::TableClass* table = nullptr)
      : CategoryDialog(archive::CategoryLevel::Group, owner, table) {}
};

class DWGRUPPIDOC_2 : public archive::CategoryDialog {
 public:
  explicit DWGRUPPIDOC_2(archive::CategoryTreeWindow* owner, data::TableClass* table = nullptr)
      : CategoryDialog(archive::CategoryLevel::Subgroup, owner, table) {}
};

class DWGRUPPIDOCMODIFICA : public archive::CategoryChangeDialog<DWGRUPPIDOC> {
 public:
  using CategoryChangeDialog::CategoryChangeDialog;
};

class DWGRUPPIDOC_1MODIFICA : public archive::CategoryChangeDialog<DWGRUPPIDOC_1> {
 public:
  using CategoryChangeDialog::CategoryChangeDialog;
};

class DWGRUPPIDOC_2MODIFICA : public archive::CategoryChangeDialog<DWGRUPPIDOC_2> {
 public:
  using CategoryChangeDialog::CategoryChangeDialog;
};

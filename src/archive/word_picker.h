#pragma once

// DWNOMI: the quick choice of title words. A small modal dialog over the
// shared word list (the owner's open DBNOMI): Enter or a double click hands
// the current word to the owner, Insert adds a row typed in place, Delete
// removes the current word at once, Esc closes. The dialog neither opens
// nor closes the word list.

#include "data/tableclass.h"
#include "ui/framework/browse_grid.h"
#include "ui/framework/grid_owner.h"

#include <QDialog>

namespace archive {

// What the dialog's owner offers: SCELTANOMIAGGIUNGI(word) with the word as
// stored (blank-padded to 30).
class WordPickerOwner {
 public:
  virtual ~WordPickerOwner() = default;
  virtual void SCELTANOMIAGGIUNGI(const QString& word) = 0;
};

}  // namespace archive

class DWNOMI : public QDialog, public ui::GridOwner {
  Q_OBJECT
 public:
  DWNOMI(QWidget* owner, archive::WordPickerOwner& picker, data::DBNOMI& words);

  MYBBROWSER* BBROWSER1() const { return grid_; }

  // Enter: the current word to the owner; the dialog stays.
  bool ITEMSELECTED() override;
  // Esc: the dialog closes.
  bool MYESCAPE() override;
  // Insert: a blank row to type the new word into.
  void APPENDRECORD();
  // Delete: the current word goes without asking; the row before becomes current.
  void DELETERECORD();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  archive::WordPickerOwner& picker_;
  data::DBNOMI& words_;
  MYBBROWSER* grid_;
};

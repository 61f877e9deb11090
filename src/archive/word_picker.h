#pragma once

// DWNOMI: the quick choice of title words. A small modal dialog over the
// shared word list (the owner's open DBNOMI): Enter or a double click hands
// the current word to the owner, Insert adds a row typed in place, Delete
// removes the current word at once, Esc closes. A blank word is never
// handed on, and a new row left blank is not kept. The dialog neither
// opens nor closes the word list.

#include "data/tableclass.h"
#include "ui/framework/browse_grid.h"
#include "ui/framework/grid_owner.h"

#include <QDialog>

#include <cstdint>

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
  // A new row still blank (the dialog closed over its editor) goes with it.
  ~DWNOMI() override;

  MYBBROWSER* BBROWSER1() const { return grid_; }

  // Enter: the current word to the owner (none when blank); the dialog stays.
  bool ITEMSELECTED() override;
  // Esc: the dialog closes.
  bool MYESCAPE() override;
  // Insert: a blank row to type the new word into; left blank when its
  // edit ends (Return, Esc), it goes and the row current before is again.
  void APPENDRECORD();
  // Delete: the current word goes without asking; the row before becomes current.
  void DELETERECORD();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool CELLEDIT(CellEdit mode, const QString& column) override;

 private:
  // The current row deleted, a refusal told; true when it went.
  bool deleteCurrent();
  // The row Insert added goes when it is still blank.
  void dropBlankNewWord();

  archive::WordPickerOwner& picker_;
  data::DBNOMI& words_;
  MYBBROWSER* grid_;
  std::uint32_t newWord_ = 0;   // the row Insert added, while it may still be left blank
  std::uint32_t beforeNew_ = 0;  // the row current before it
};

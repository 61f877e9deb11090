#pragma once

// DWLOGACCESSI: the access log, every row of every user, in the order the
// rows were appended, opened on the newest. It only reads: the grid's
// columns are not editable and the window has no command that writes.

#include "data/tableclass.h"
#include "ui/framework/data_window.h"
#include "ui/framework/seek_browse_grid.h"

#include <QPointer>

#include <memory>

class DWLOGACCESSI : public V4_EXTDATAWINDOW {
  Q_OBJECT
 public:
  // Over the table given (the window keeps it and closes it after its
  // grid), or a new DBLOGFILE of the archive.
  explicit DWLOGACCESSI(QWidget* owner, std::unique_ptr<data::TableClass> table = nullptr);
  ~DWLOGACCESSI() override;

  // The viewer of the archive's log; null, after a message naming the file,
  // when the log cannot be opened.
  static DWLOGACCESSI* open(QWidget* owner);

  MYSEEKBBROWSER* BBROWSER1() const { return grid_; }
  data::TableClass* SERVER() const { return table_.get(); }

 private:
  void POSTINIT();
  // Widens the window so that the text column holds the field's 30
  // characters, as far as the client area (else the screen) allows.
  void giveTheTextItsRoom();

  std::unique_ptr<data::TableClass> table_;
  // Registered for the layout, so CLOSE has it deleted with the other
  // registered controls: null once that happened.
  QPointer<MYSEEKBBROWSER> grid_;
};

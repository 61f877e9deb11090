#pragma once

// The hooks a grid's owner window may offer (see MYBBROWSER, MYSEEKBBROWSER).

#include <QString>

class QWidget;

namespace ui {

// Optional hooks of the window that holds a grid (found up the parent
// chain). A data window or tab page implements the ones it has.
class GridOwner {
 public:
  virtual ~GridOwner() = default;
  // Enter / Escape released on the grid; true when handled (the key then
  // does not reach the grid itself).
  virtual bool ITEMSELECTED() { return false; }
  virtual bool MYESCAPE() { return false; }
  // The title the grid writes its search feedback into, when the owner
  // has one (HASPARENTCAPTION); else the title of the window that holds the
  // grid serves. setPARENTCAPTION answers the caption now shown.
  virtual bool HASPARENTCAPTION() const { return false; }
  virtual QString PARENTCAPTION() const { return {}; }
  virtual QString setPARENTCAPTION(const QString& caption) { return caption; }
  // The window a running scan registers as modal (nullptr: the window that
  // holds the grid), and the tab control a tab page freezes meanwhile.
  virtual QWidget* MODALWINDOW() { return nullptr; }
  virtual void FREEZETABS(bool freeze) {}
  // Around an in-place edit of a cell of `column` (its symbol): Begin may
  // refuse (the edit then does not start); Commit comes after the value
  // reached the server, Cancel or End when the editor closes.
  enum class CellEdit { Begin = 1, Cancel = 4, End = 6, Commit = 7 };
  virtual bool CELLEDIT(CellEdit mode, const QString& column) { return true; }
  // A drag of the grid's rows: Refused when they are let go where nothing
  // takes them. A target that takes them is told by its own hook (the
  // tree's DROPRECORDS).
  enum class DragPhase { Refused = 3 };
  virtual void CELLDRAGDROP(DragPhase phase) {}
};

}  // namespace ui

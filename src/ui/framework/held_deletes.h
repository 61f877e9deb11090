#pragma once

// A box runs an event loop of its own: while the user reads it, timers,
// queued calls and the window system's requests go on, and a window closed
// meanwhile (a second close, the main window closing its children, a piece
// of work that ends) is freed by its deferred delete in that loop, while
// the code that asked through the box, often that window's own, still
// waits on the stack for the answer. Freed under it, the window takes the
// box with it when the box is its child.
//
// - DeletesHeld: while one lives, no object is freed by its deferred delete
//   (deleteLater, a window closed with Qt::WA_DeleteOnClose); once the last
//   goes, each delete held is asked again, and happens when the code that
//   made it has returned to its event loop, as a delete asked there would.
// - execBox: a box (or any modal dialog) made on the heap, run with the
//   deletes held and freed after; one whose parent went meanwhile went with
//   it and is not freed twice.

#include <QMessageBox>

class QDialog;
class QWidget;

namespace ui {

class DeletesHeld {
 public:
  DeletesHeld();
  ~DeletesHeld();
  DeletesHeld(const DeletesHeld&) = delete;
  DeletesHeld& operator=(const DeletesHeld&) = delete;
};

// The answer of dialog->exec() (QDialog::Rejected for a dialog that went
// with its parent).
int execBox(QDialog* dialog);
// A box of these buttons run so: the button answered.
int execBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons, QWidget* parent,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

}  // namespace ui

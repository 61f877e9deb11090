#pragma once

// The dynamic layout of data windows: chosen controls move with the window's
// right or bottom edge or stretch with it. Each control is registered once per
// axis it follows; a layout run moves every registration by the change of the
// window's canvas size against a reference size, which then moves along.

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

namespace ui {

// What a single registration follows.
enum class DynAxis { X, Y, WIDTH, HEIGHT };

// The alignments a window gives its controls.
enum class DynAlignment { X, Y, X_AND_Y, X_AND_HEIGHT, Y_AND_WIDTH, WIDTH, HEIGHT, WIDTH_AND_HEIGHT };

// The registrations an alignment makes, in order.
QList<DynAxis> registrationsOf(DynAlignment alignment);

// A window that keeps a registration list (REGISTERDYNCONTROL).
class DynamicLayoutOwner {
 public:
  virtual ~DynamicLayoutOwner() = default;
  virtual void REGISTERDYNCONTROL(QWidget* control, DynAxis axis) = 0;
};

// CONTROL:DYNALIGNMENT:ASSIGN: registers the control with the nearest
// enclosing window that keeps a registration list; a control of any other
// window is not registered and never moves.
void DYNALIGNMENT(QWidget* control, DynAlignment alignment);

// Moves and stretches by a change in pixels, in the parent's coordinates.
void SETDYNXPOS(QWidget* control, int change);
void SETDYNYPOS(QWidget* control, int change);
void SETDYNWIDTH(QWidget* control, int change);
void SETDYNHEIGHT(QWidget* control, int change);

class DynamicLayout {
 public:
  struct Entry {
    QPointer<QWidget> control;
    DynAxis axis;
  };

  // Margin taken off the width of a data window's canvas, and of a tab page.
  static constexpr int kWindowMargin = 5;
  static constexpr int kPageMargin = 2;

  // Creation: empty list, reference size = the canvas size.
  void start(const QSize& reference);
  void add(QWidget* control, DynAxis axis);
  // One layout run for a new canvas size; nothing happens before start(),
  // after close() or while the window is minimised.
  void run(const QSize& newSize, int margin, bool minimized);
  // Close: the list is gone; later runs change nothing.
  void close();

  const QList<Entry>& entries() const { return entries_; }
  std::optional<QSize> reference() const { return reference_; }
  bool isOpen() const { return open_; }

 private:
  QList<Entry> entries_;
  std::optional<QSize> reference_;
  bool open_ = false;
};

}  // namespace ui

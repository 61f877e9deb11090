#pragma once

// A grid paints the rows it has read and has the others read just after the
// paint, then paints them: the paint a user sees whole, for the grid tests.

#include <QTest>

#include "ui/framework/browse_grid.h"

// Paints the grid now, then lets the read of the rows that paint lacked run
// and paint them; false when they never came.
inline bool paintWhole(MYBBROWSER& grid) {
  grid.viewport()->repaint();
  return QTest::qWaitFor([&] { return !grid.gridModel()->paintLackedRows(); });
}

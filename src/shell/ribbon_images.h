#pragma once

// RIBBON32: the strip of 32x32 toolbar pictures, addressed by their number
// in the strip. The program draws them from the desktop style's icons.

#include <QPixmap>

QPixmap RIBBON32(int number);

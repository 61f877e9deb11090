#pragma once

// The dialog font and dialog units, the measure the dialogs' layouts are
// given in.

#include <QFont>
#include <QRect>

namespace ui {

// Maps the Windows face names the windows ask for ("MS Shell Dlg",
// "MS Sans Serif", "Microsoft Sans Serif", Arial, "Times New Roman",
// "Courier New") to their installed metric twins (Liberation Sans, Serif,
// Mono) and makes "MS Shell Dlg" 8 pt the application font. Each program
// calls it once, right after its QApplication is made.
void useDialogFonts();

// The application's dialog font: "MS Shell Dlg" 8 pt.
QFont dialogFont();

// One dialog unit across is a quarter of the mean width of the 52 letters
// A-Z a-z in the dialog font, rounded as the letters' width + 26 over 52;
// one unit down is an eighth of the font's height.
QSize dialogBaseUnits(const QFont& font);
QRect dialogUnitsToPixels(const QFont& font, const QRect& units);
// A rectangle of a window template, given in dialog units, in pixels on the
// dialog font: the one conversion the windows' templates go through.
QRect dialogRect(int x, int y, int width, int height);

}  // namespace ui

#pragma once

// Visual styles: whether the framework draws in the themed look. On Linux the
// toolkit's style always draws themed controls, so the start-up test answers
// true once an application object exists; the theme services answer as they
// would with the theme functions bound.

#include <QRect>

class QPainter;
class QWidget;

// INITXPSTYLES: the start-up test; sets the program-wide flag and answers it.
bool INITXPSTYLES();
// ISXPSTYLES: the flag; false until INITXPSTYLES ran.
bool ISXPSTYLES();

// The themed page background of a tab page (flag 6: enable the tab-page
// texture): 0 when given, 1 when nothing was done (no visual styles, no page).
inline constexpr unsigned kThemeTabPageTexture = 6;
unsigned ENABLETHEMEDIALOGTEXTURE(QWidget* window, unsigned flags);

// Paints the parent's background behind a child: 0 on success, 1 without
// visual styles (nothing drawn).
unsigned DRAWTHEMEPARENTBACKGROUND(QWidget* child, QPainter& painter, const QRect& rect);

// APPWINDOW:SETXPBACKGROUND: under visual styles the window's background
// becomes the 3D face colour.
void SETXPBACKGROUND(QWidget* window);

#pragma once

// Texts that fit their controls: a window laid out for a narrower font
// grows a control whose text would be cut, within the window, and the
// window when a control then reaches past its edge. The arrangement stays:
// a control grows away from its text's alignment, a push button's text
// first takes a second line where the button is tall enough for it.

#include <QStringList>

class QComboBox;
class QWidget;

namespace ui {

void fitTexts(QWidget* window);

// The width `combo` needs to show the widest of `texts` whole (its frame and
// arrow included).
int comboWidthFor(const QComboBox* combo, const QStringList& texts);

}  // namespace ui

#pragma once

// The layout check of the GUI tests: every text a window shows must fit the
// room its control gives it, and no control may lie over a sibling's text.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

class QWidget;

namespace layoutcheck {

// One line per cut or covered text: "window: control 'name' text ... why".
QStringList cutTexts(QWidget* window, const QString& windowName);

// Writes the window's picture as <name>@<scale>.png into the test build
// folder's "layout" folder and returns the file's path.
QString saveShot(QWidget* window, const QString& windowName);

// Writes the window's picture and checks its texts, naming every fault.
testing::AssertionResult textsFit(QWidget* window, const QString& windowName);

// The same for a window not yet on the screen: shows it first (and leaves
// it shown).
testing::AssertionResult shownTextsFit(QWidget* window, const QString& windowName);

}  // namespace layoutcheck

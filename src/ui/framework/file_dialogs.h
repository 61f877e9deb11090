#pragma once

// The file dialogs of the programs, one way for all: each is owned by its
// parent window (modal over it) and a save dialog whose chosen filter names
// exactly one type adds that type's suffix to a name typed without one.

#include <QString>

class QFileDialog;
class QWidget;

namespace ui {

// The name a save dialog answers with, given the chosen filter: when the
// filter names exactly one type ("Documenti PDF (*.pdf)") and the name has no
// suffix, the type's suffix is added. Empty stays empty.
QString withChosenSuffix(const QString& fileName, const QString& selectedFilter);

// A file to write; empty when the user gave up. `filters` as Qt writes them,
// separated by ";;" (may be empty).
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters = QString());
// An existing file to read; empty when the user gave up.
QString askOpenFileName(QWidget* parent, const QString& caption, const QString& start,
                        const QString& filters = QString(), QString* selectedFilter = nullptr);
// An existing folder; empty when the user gave up.
QString askFolder(QWidget* parent, const QString& caption, const QString& start);

// The file list's columns of a dialog drawn by Qt are never narrower than
// their headings ("Dimensione", "Data ultima modifica").
void fitHeadings(QFileDialog* dialog);

}  // namespace ui

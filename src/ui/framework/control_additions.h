#pragma once

// What the program adds to every control of a window: its field spec, its
// change mark, its tooltip texts, a name, a value and a background that work
// alike on every Qt widget, and the small additions to the library's dialog,
// window and edit classes (centring, forced paint, picture cursor rule).

#include <QBrush>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>

class QLineEdit;
class QWidget;

namespace ui {

class FieldSpec;

// The control's field spec (null when it has none); the control shares it.
void setFIELDSPEC(QWidget* control, std::shared_ptr<FieldSpec> fieldSpec);
FieldSpec* FIELDSPEC(const QWidget* control);

// The change mark: set when the user changes the control's value, cleared
// by the window (copy, cancel, refresh trigger).
bool VALUECHANGED(const QWidget* control);
void setVALUECHANGED(QWidget* control, bool changed);

// Tooltip sources of a control: its own text (the widget's tooltip), and
// its hyperlabel's description when USEHLFORTOOLTIP is set.
QString TOOLTIPTEXT(const QWidget* control);
void setTOOLTIPTEXT(QWidget* control, const QString& text);
bool USEHLFORTOOLTIP(const QWidget* control);
void setUSEHLFORTOOLTIP(QWidget* control, bool use);
QString HYPERLABELDESCRIPTION(const QWidget* control);
void setHYPERLABELDESCRIPTION(QWidget* control, const QString& description);
// The caption of the control's hyperlabel.
QString HYPERLABELCAPTION(const QWidget* control);
void setHYPERLABELCAPTION(QWidget* control, const QString& caption);
// True when any of the properties above was given to the widget.
bool hasControlProperties(const QWidget* control);

// The control's name as the trigger lists and the server fields know it:
// its object name in upper case.
QString NAMESYM(const QWidget* control);

// A control with a value side of its own (the picture edit): VALUE and
// setVALUE ask it before any rule by widget kind. controlValue first takes
// what was typed into the value; no value is a null QVariant.
class ValueSide {
 public:
  virtual ~ValueSide() = default;
  virtual QVariant controlValue() = 0;
  virtual void setControlValue(const QVariant& value) = 0;
};

// VALUE of a control: the text of an edit, the state of a check box or radio
// button, the current text of a combo box, the number of a spin box, the
// date of a date edit; for other widgets their Qt user property, if any.
QVariant VALUE(const QWidget* control);
void setVALUE(QWidget* control, const QVariant& value);

// BACKGROUND: the brush behind the control's text (or the control itself).
QBrush BACKGROUND(const QWidget* control);
void setBACKGROUND(QWidget* control, const QBrush& brush);

// The controls of a form, in creation order: the descendants of root,
// looking into plain containers (QWidget, QFrame, QGroupBox) but not into
// the inner parts of composite controls nor into embedded data windows.
QList<QWidget*> formControls(const QWidget* root);

// Top-left corner that centres a dialog of the given outer size on a desktop
// whose rectangle is given (each half by an arithmetic shift).
QPoint centredOrigin(const QRect& desktop, const QSize& dialogSize);

// Select-all variant of the edit's mouse-button-up handling: the whole text
// when there is one, else the caret at the start.
void MOUSEBUTTONUPMODIFICATO(QLineEdit* edit);

// The picture-template rule of the number edits: when the first position of
// the picture is a literal, the caret goes to the next edit position.
bool ISEDITPOS(const QString& picture, int position);
int NEXTEDITPOS(const QString& picture, int position);
void TESTFIRSTCHAR(const QString& picture, QLineEdit* edit);

}  // namespace ui

// DIALOGWINDOW:CENTER: centres the window on its screen's desktop; answers true.
bool CENTER(QWidget* dialog);
// Moves the window, keeping its size, to the top of the screen, centred
// across it: x = half the screen's width less half the window's width,
// y = 0, in the coordinates of its parent (the screen's own for a window
// without one).
void moveToTopCentre(QWidget* window);
// WINDOW:FORCEPAINT: paints pending invalid areas before returning.
void FORCEPAINT(QWidget* window);

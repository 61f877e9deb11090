/*
 * Gives Qt widgets one shared way to hold extra properties, to have their value and background
 * read and set, to be listed from a form and to be placed on a screen, and steps through the typed
 * positions of a picture. The extra properties live in one named child object per control: setters
 * create it on first need, while getters only look for it and fall back to defaults. VALUE and
 * setVALUE try the control's own ValueSide first, then the known Qt classes, then the user
 * property of the widget's meta-object.
 */
#include "ui/framework/control_additions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <QWidget>

namespace ui {

namespace {

// The object name is the key by which findProperties recognises the holder, so no other child of a
// control may carry it.
const char* const kPropertiesName = "orlix_control_properties";

// The program's per-control properties, kept in a child object of the control
// so they live and die with it.
class ControlProperties : public QObject {
 public:
  explicit ControlProperties(QWidget* control) : QObject(control) { setObjectName(kPropertiesName); }
  std::shared_ptr<FieldSpec> fieldSpec;
  bool valueChanged = false;
  bool useHyperLabelForToolTip = false;
  QString hyperLabelDescription;
  QString hyperLabelCaption;
};

// ControlProperties has no Q_OBJECT, so qobject_cast can't pick it out. The name alone justifies
// the static_cast. Only direct children are searched, and a null control gives null.
ControlProperties* findProperties(const QWidget* control) {
  if (!control) return nullptr;
  for (auto* child : control->children())
    if (child->objectName() == QLatin1String(kPropertiesName)) return static_cast<ControlProperties*>(child);
  return nullptr;
}

// The control must not be null, since a new holder would then have no parent to delete it.
ControlProperties* properties(QWidget* control) {
  auto* found = findProperties(control);
  return found ? found : new ControlProperties(control);
}

// The meta-objects are compared for identity, not inheritance: a QLabel derives from QFrame but
// has its own meta-object, so it counts as a control and not as a container.
bool isPlainContainer(const QWidget* widget) {
  const auto* meta = widget->metaObject();
  return meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject ||
         qobject_cast<const QGroupBox*>(widget);
}

// Walks depth first. A group box is listed before its contents, a plain container gives only its
// contents, and other widgets are listed without being entered, so the line edit inside an
// editable combo box does not appear. Separate windows and MDI child windows are left out with all
// they hold.
void collect(const QWidget* parent, QList<QWidget*>& into) {
  for (auto* child : parent->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || widget->isWindow() || qobject_cast<QMdiSubWindow*>(widget)) continue;
    if (qobject_cast<QGroupBox*>(widget)) {
      into.append(widget);
      collect(widget, into);
    } else if (isPlainContainer(widget)) {
      collect(widget, into);
    } else {
      into.append(widget);
    }
  }
}

}  // namespace

void setFIELDSPEC(QWidget* control, std::shared_ptr<FieldSpec> fieldSpec) {
  properties(control)->fieldSpec = std::move(fieldSpec);
}

// The pointer stays owned by the control's holder: it must not be deleted, and setting another
// spec or destroying the control may end its life.
FieldSpec* FIELDSPEC(const QWidget* control) {
  auto* found = findProperties(control);
  return found ? found->fieldSpec.get() : nullptr;
}

bool VALUECHANGED(const QWidget* control) {
  auto* found = findProperties(control);
  return found && found->valueChanged;
}

void setVALUECHANGED(QWidget* control, bool changed) {
  // Clearing the flag on a control without a holder creates none, as a missing holder already
  // reads as unchanged.
  if (changed || findProperties(control)) properties(control)->valueChanged = changed;
}

QString TOOLTIPTEXT(const QWidget* control) {
  return control ? control->toolTip() : QString();
}

void setTOOLTIPTEXT(QWidget* control, const QString& text) {
  control->setToolTip(text);
}

bool USEHLFORTOOLTIP(const QWidget* control) {
  auto* found = findProperties(control);
  return found && found->useHyperLabelForToolTip;
}

void setUSEHLFORTOOLTIP(QWidget* control, bool use) {
  properties(control)->useHyperLabelForToolTip = use;
}

QString HYPERLABELDESCRIPTION(const QWidget* control) {
  auto* found = findProperties(control);
  return found ? found->hyperLabelDescription : QString();
}

void setHYPERLABELDESCRIPTION(QWidget* control, const QString& description) {
  properties(control)->hyperLabelDescription = description;
}

QString HYPERLABELCAPTION(const QWidget* control) {
  auto* found = findProperties(control);
  return found ? found->hyperLabelCaption : QString();
}

void setHYPERLABELCAPTION(QWidget* control, const QString& caption) {
  properties(control)->hyperLabelCaption = caption;
}

// True once a setter has made the holder, even if its values are all defaults.
bool hasControlProperties(const QWidget* control) {
  return findProperties(control) != nullptr;
}

QString NAMESYM(const QWidget* control) {
  return control ? control->objectName().toUpper() : QString();
}

QVariant VALUE(const QWidget* control) {
  // Reading a value side takes the typed text into it first, as the edit's
  // own value access does.
  if (auto* side = dynamic_cast<ValueSide*>(const_cast<QWidget*>(control))) return side->controlValue();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* text = qobject_cast<const QTextEdit*>(control)) return text->toPlainText();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) return plain->toPlainText();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  // A button that can't be checked has no value and gives an invalid QVariant.
  if (auto* button = qobject_cast<const QAbstractButton*>(control))
    return button->isCheckable() ? QVariant(button->isChecked()) : QVariant();
  if (auto* spin = qobject_cast<const QSpinBox*>(control)) return spin->value();
  if (auto* real = qobject_cast<const QDoubleSpinBox*>(control)) return real->value();
  // The displayed sections decide the type: with hours, minutes or the like shown the result is a
  // QDateTime, otherwise a QDate.
  if (auto* date = qobject_cast<const QDateTimeEdit*>(control))
    return date->displayedSections() & QDateTimeEdit::TimeSections_Mask ? QVariant(date->dateTime())
                                                                        : QVariant(date->date());
  if (auto* slider = qobject_cast<const QAbstractSlider*>(control)) return slider->value();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  // The casts above all yield null for a null control, so it gets this far and must stop before
  // metaObject() is called.
  if (!control) return {};
  const auto user = control->metaObject()->userProperty();
  return user.isValid() ? user.read(control) : QVariant();
}

void setVALUE(QWidget* control, const QVariant& value) {
  if (auto* side = dynamic_cast<ValueSide*>(control)) return side->setControlValue(value);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->setText(value.toString());
  if (auto* text = qobject_cast<QTextEdit*>(control)) return text->setPlainText(value.toString());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) return plain->setPlainText(value.toString());
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // An exact, case-sensitive match selects the item. Without one, an editable combo box takes
    // the text as typed, and a fixed list keeps its selection.
    const int at = combo->findText(value.toString());
    if (at >= 0) return combo->setCurrentIndex(at);
    if (combo->isEditable()) combo->setEditText(value.toString());
    return;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (button->isCheckable()) button->setChecked(value.toBool());
    return;
  }
  if (auto* spin = qobject_cast<QSpinBox*>(control)) return spin->setValue(value.toInt());
  if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) return real->setValue(value.toDouble());
  if (auto* date = qobject_cast<QDateTimeEdit*>(control)) {
    // Only a QDateTime value replaces the time too; other values are converted to a date.
    if (value.metaType().id() == QMetaType::QDateTime) return date->setDateTime(value.toDateTime());
    return date->setDate(value.toDate());
  }
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return slider->setValue(value.toInt());
  if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(value.toString());
  if (!control) return;
  const auto user = control->metaObject()->userProperty();
  if (user.isValid()) user.write(control, value);
}

QBrush BACKGROUND(const QWidget* control) {
  return control->palette().brush(QPalette::Base);
}

// The Base brush is set for every control, so BACKGROUND reads back what was set here, even where
// the Window role does the painting.
void setBACKGROUND(QWidget* control, const QBrush& brush) {
  QPalette palette = control->palette();
  palette.setBrush(QPalette::Base, brush);
  // Buttons and labels paint the window role behind their text.
  if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QAbstractScrollArea*>(control) &&
      !qobject_cast<QComboBox*>(control) && !qobject_cast<QAbstractSpinBox*>(control)) {
    palette.setBrush(QPalette::Window, brush);
    // Without this a plain widget would not fill its area with the Window brush.
    control->setAutoFillBackground(true);
  }
  control->setPalette(palette);
}

QList<QWidget*> formControls(const QWidget* root) {
  QList<QWidget*> controls;
  if (root) collect(root, controls);
  return controls;
}

QPoint centredOrigin(const QRect& desktop, const QSize& dialogSize) {
  const int right = desktop.x() + desktop.width();
  const int bottom = desktop.y() + desktop.height();
  return {(right - dialogSize.width()) >> 1, (bottom - dialogSize.height()) >> 1};
}

void MOUSEBUTTONUPMODIFICATO(QLineEdit* edit) {
  if (edit->text().isEmpty())
    edit->setCursorPosition(0);
  else
    edit->selectAll();
}

namespace {
// The picture characters that stand for a typed character.
bool isTemplateCharacter(QChar c) {
  return QStringLiteral("9#XANL!YW").contains(c.toUpper());
}
}  // namespace

// Positions count from 1. The range is tested first, so picture.at() is never reached with a bad
// index.
bool ISEDITPOS(const QString& picture, int position) {
  return position >= 1 && position <= picture.size() && isTemplateCharacter(picture.at(position - 1));
}

// Searches strictly after the position: in "99/99", 2 gives 4, past the slash. When no typed
// position follows, the given one comes back unchanged, so 5 gives 5.
int NEXTEDITPOS(const QString& picture, int position) {
  for (int next = position + 1; next <= picture.size(); ++next)
    if (ISEDITPOS(picture, next)) return next;
  return position;
}

// Cursor positions count from 0, hence the - 1: for "(999)" the next typed position is 2 and the
// cursor goes to 1, just after the bracket. A picture that begins with a typed position leaves the
// cursor alone.
void TESTFIRSTCHAR(const QString& picture, QLineEdit* edit) {
  if (!ISEDITPOS(picture, 1)) edit->setCursorPosition(NEXTEDITPOS(picture, 1) - 1);
}

}  // namespace ui

// The result is true even when there is no screen and the dialog stays where it was.
bool CENTER(QWidget* dialog) {
  auto* screen = dialog->screen();
  if (!screen) return true;
  dialog->move(ui::centredOrigin(screen->geometry(), dialog->frameGeometry().size()));
  return true;
}

void moveToTopCentre(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = window->parentWidget() ? QRect(QPoint(), screen->geometry().size()) : screen->geometry();
  // For a window without a parent, on a screen starting at 1920 and 1920 wide, a frame 800 wide
  // goes to 1920 + 960 - 400 = 2480.
  window->move(area.left() + area.width() / 2 - window->frameGeometry().width() / 2, area.top());
}

void FORCEPAINT(QWidget* window) {
  // repaint() paints before it returns, where update() would wait for the event loop. Calling this
  // from the window's own paintEvent would recurse.
  window->repaint();
}

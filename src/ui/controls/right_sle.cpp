/*
 * Routes keys, clipboard actions, focus and double clicks of an edit according to mode(), which is
 * worked out afresh from the template, type and picture on each call. Number and time keys go
 * through PROCESSNUM, which hands text and selection to numberEntry_ and lets storeNumberText
 * write the result back; date keys step the date; the rest falls to PICTURESLE. The calendar,
 * calculator and file dialog run modally and write the text only when something was chosen. The
 * number rules depend on the current picture and settings, so numberEntry_ is given a new
 * numberField() before it is used.
 */
#include "ui/controls/right_sle.h"

#include "platform/messages/message_sink.h"
#include "ui/controls/calendar_engine.h"
#include "ui/controls/pe_calendar.h"
#include "ui/controls/picture_template.h"
#include "ui/controls/popup_calc.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/file_dialogs.h"

#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMimeData>
#include <QScreen>

namespace ui {

// With a 1280x768 desktop at the origin, an 80x20 edit at (100, 700) and a 200x300 pop-up, 700 - 2
// + 300 = 998 passes 768, so y is 700 - 2 - 300 = 398. The right side has room, since 180 - 2 +
// 200 = 378, so x is 102.
QPoint popupOrigin(const QRect& edit, const QRect& desktop, const QSize& popup) {
  // Right and bottom edges exclusive, as the desktop's rectangles are measured.
  const int top = edit.y();
  const int bottom = edit.y() + edit.height();
  const int left = edit.x();
  const int right = edit.x() + edit.width();
  const int desktopTop = desktop.y();
  const int desktopBottom = desktop.y() + desktop.height();
  const int desktopRight = desktop.x() + desktop.width();
  const int w = popup.width();
  const int h = popup.height();
  int y = top - 2 + h > desktopBottom ? top - 2 - h : top + 2 + edit.height();
  // This overrides the choice above when neither side has room: an edit 20 high at y 200 with a
  // pop-up 600 high on a 768 desktop gives 768 - 2 - 20 - 600 = 146.
  if (top - 2 - h < desktopTop && bottom + 2 + h > desktopBottom) y = desktopBottom - 2 - edit.height() - h;
  const int x = right - 2 + w > desktopRight ? right - 2 - w : left + 2;
  return QPoint(x, y);
}

}  // namespace ui

namespace {

bool isClipboardLetter(int key) {
  return key == Qt::Key_X || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_Z;
}

// The edit's own geometry is relative to its parent, while pop-ups are moved in screen pixels,
// hence the mapping.
QRect screenRect(const QWidget* widget) {
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QRect desktopOf(const QWidget* widget) {
  const QScreen* screen = widget->screen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

RIGHTSLE1::RIGHTSLE1(QWidget* parent)
    : PICTURESLE(parent), FIRSTDAYOFTHEWEEK(static_cast<unsigned>(ui::calendar::firstDayOfWeek())) {}

// Without a template the mode is Text, even for a date or number type. A character field counts as
// Time only when its picture contains "99:99".
RIGHTSLE1::Mode RIGHTSLE1::mode() const {
  if (!engine().hasTemplate()) return Mode::Text;
  if (TYPE() == QLatin1Char('D')) return Mode::Date;
  if (TYPE() == QLatin1Char('N')) return Mode::Number;
  if (TYPE() == QLatin1Char('C') && PICTURE().contains(QStringLiteral("99:99"))) return Mode::Time;
  return Mode::Text;
}

void RIGHTSLE1::DISABLE() {
  setReadOnly(true);
  setEnabled(false);
}

// Also clears a read-only state that was set without DISABLE.
void RIGHTSLE1::ENABLE() {
  setReadOnly(false);
  setEnabled(true);
}

void RIGHTSLE1::INVALIDACTION() {
  QApplication::beep();
  emit refused();
}

// --- keys

bool RIGHTSLE1::clipboardKey(QKeyEvent* event) {
  // Read-only edits leave here with false, so their Ctrl+C is handled by PICTURESLE.
  if (!(event->modifiers() & Qt::ControlModifier) || !isClipboardLetter(event->key()) || isReadOnly())
    return false;
  // Time is not included: it shares the number keys but cuts and pastes as plain text.
  const bool number = mode() == Mode::Number;
  switch (event->key()) {
    case Qt::Key_X:
      number ? numberCut() : void(CUT());
      break;
    case Qt::Key_C:
      copy();
      break;
    case Qt::Key_V:
      number ? void(RSLEPASTE()) : void(PASTE());
      break;
    // Only Z is left, because isClipboardLetter let through just four keys.
    default:
      UNDO();
  }
  // The key is consumed even when the action changed nothing, so no other handler runs it a second
  // time.
  event->accept();
  return true;
}

void RIGHTSLE1::keyPressEvent(QKeyEvent* event) {
  // Must come first: numberKey passes every Ctrl combination on to PICTURESLE, which would bypass
  // numberCut and RSLEPASTE.
  if (clipboardKey(event)) return;
  if (isReadOnly()) return PICTURESLE::keyPressEvent(event);
  switch (mode()) {
    case Mode::Number:
    case Mode::Time:
      return numberKey(event);
    case Mode::Date:
      return dateKey(event);
    case Mode::Text:
      break;
  }
  const QString typed = event->text();
  // A selection that begins at 0 counts as typing the first character, since the new character
  // replaces it.
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  if (typed.size() == 1 && typed[0].isPrint() && start == 0 && engine().hasTemplate())
    ui::TESTFIRSTCHAR(PICTURE(), this);
  PICTURESLE::keyPressEvent(event);
}

void RIGHTSLE1::dateKey(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_Plus && key != Qt::Key_Minus) return PICTURESLE::keyPressEvent(event);
  event->accept();
  const bool isDate = !xbase::ctod(text()).isEmpty();
  // The keypad keys step the date; the character that goes with them (and a
  // "+" or "-" typed anywhere) is taken, with a beep when there is no date.
  if ((event->modifiers() & Qt::KeypadModifier) && isDate) {
    CALKEYDOWN(key == Qt::Key_Plus);
    return;
  }
  // With a valid date, a plus or minus from the main keyboard is swallowed silently.
  if (!isDate) INVALIDACTION();
}

bool RIGHTSLE1::CALKEYDOWN(bool plus) {
  const xbase::Date date = xbase::ctod(text());
  if (date.isEmpty()) return false;
  const QString old = text();
  setTEXTVALUE(xbase::dtoc(ui::calendar::addDays(date, plus ? 1 : -1)));
  // The text is compared after the write, so the change flag is raised only if the displayed date
  // really differs.
  if (text() != old) ui::setVALUECHANGED(this, true);
  return true;
}

ui::NumberField RIGHTSLE1::numberField() const {
  ui::NumberField field;
  field.time = mode() == Mode::Time;
  const data::FieldSpec* fieldSpec = FIELDSPEC();
  int decimals = fieldSpec ? fieldSpec->decimals() : 0;
  // A picture without a point overrules the field spec: 2 decimals with the picture "999999"
  // become 0.
  if (!PICTURE().isEmpty() && !PICTURE().contains(QLatin1Char('.'))) decimals = 0;
  field.decimals = field.time ? 0 : decimals;
  // The template length wins, then the spec's length, then 10 when there is neither.
  field.length = ITEMPLLEN() > 0 ? ITEMPLLEN() : (fieldSpec ? fieldSpec->length() : 10);
  field.decimalPoint = xbase::settings().decimalPoint;
  field.thousands = xbase::settings().thousandsSeparator;
  const QString picture = PICTURE();
  // The picture is captured by value because the function is kept in numberEntry_ after this call
  // has returned.
  field.format = [picture](double n) { return ui::TRANSFORM(xbase::Value(n), picture); };
  return field;
}

void RIGHTSLE1::numberKey(QKeyEvent* event) {
  const int key = event->key();
  // Control combinations other than the clipboard letters are not number input.
  if (event->modifiers() & Qt::ControlModifier) return PICTURESLE::keyPressEvent(event);
  struct Map {
    int qtKey;
    ui::NumberKey key;
    bool moves;  // the edit then moves the caret itself
  };
  static constexpr Map keys[] = {
      {Qt::Key_Backspace, ui::NumberKey::Backspace, false},
      {Qt::Key_Delete, ui::NumberKey::Delete, false},
      {Qt::Key_End, ui::NumberKey::End, true},
      {Qt::Key_Home, ui::NumberKey::Home, true},
      {Qt::Key_Left, ui::NumberKey::Left, true},
      {Qt::Key_Right, ui::NumberKey::Right, true},
  };
  for (const Map& map : keys) {
    if (map.qtKey != key) continue;
    PROCESSNUM(map.key);
    // Calls QLineEdit directly, so the picture edit does not handle the caret key after PROCESSNUM
    // has seen it.
    if (map.moves) QLineEdit::keyPressEvent(event);
    return event->accept();
  }
  const QString typed = event->text();
  // Enter arrives as character 13, which is not printable and so has to be let through by name.
  // Tab, function keys and the like go to the picture edit.
  if (typed.size() != 1 || (!typed[0].isPrint() && typed[0] != QChar(13)))
    return PICTURESLE::keyPressEvent(event);
  PROCESSNUM(ui::NumberKey::Character, typed[0]);
  // Enter still reaches the dialog's default button.
  if (typed[0] == QChar(13)) return QLineEdit::keyPressEvent(event);
  event->accept();
}

void RIGHTSLE1::PROCESSNUM(ui::NumberKey key, QChar character) {
  numberEntry_.setField(numberField());
  // Without a selection, start and end are both the caret position.
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
  const auto result = numberEntry_.PROCESSNUM(key, character, text(), start, end);
  // A refused key leaves text, caret and change flag as they were.
  if (result.refused) return INVALIDACTION();
  storeNumberText(result.text, result.caret);
}

void RIGHTSLE1::storeNumberText(const QString& newText, int caret) {
  const QString old = text();
  if (newText != old) {
    setText(newText);
    // QLineEdit::setText clears the modified flag, so it has to be set after the text and before
    // UPDATE_ runs.
    setModified(true);
    UPDATE_();  // the value read from the text by the field's conversion
    ui::setVALUECHANGED(this, true);
  }
  // Comes last because setText moves the caret to the end; the clamp keeps a caret computed for
  // another text length within the text.
  setCursorPosition(std::clamp(caret, 0, static_cast<int>(text().size())));
}

QString RIGHTSLE1::SETFIELD(const QString& textValue, int sign) {
  numberEntry_.setField(numberField());
  return numberEntry_.SETFIELD(textValue, sign);
}

void RIGHTSLE1::numberCut() {
  if (!CUT()) return;
  // What the cut left over is put back into number form. storeNumberText compares with the text
  // after the cut and may find no difference, so the change flag is raised separately below.
  storeNumberText(SETFIELD(text(), 1), cursorPosition());
  ui::setVALUECHANGED(this, true);
}

bool RIGHTSLE1::RSLEPASTE() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return false;
  const QString pasted = QGuiApplication::clipboard()->text();
  // The selection goes through the Delete rule once, before the first pasted character.
  if (hasSelectedText()) PROCESSNUM(ui::NumberKey::Delete);
  numberEntry_.setField(numberField());
  const QString strip = numberEntry_.stripSet();
  // Each character goes through the typing rules, in order, as if typed.
  for (const QChar c : pasted)
    if (!strip.contains(c)) PROCESSNUM(ui::NumberKey::Character, c);
  return true;
}

// --- focus and mouse

bool RIGHTSLE1::valueIsEmpty() const {
  const QString shown = text();
  // A template can show fixed characters in an empty field, so the text is also compared with
  // EMPTYVALUE.
  if (shown.trimmed().isEmpty() || shown == EMPTYVALUE()) return true;
  switch (mode()) {
    case Mode::Date:
      return xbase::ctod(shown).isEmpty();
    case Mode::Number:
      // Zero counts as empty. The thousands separators are removed before the conversion.
      return ui::runtimeNumber(QString(shown).remove(xbase::settings().thousandsSeparator)) == 0;
    default:
      return false;
  }
}

// Template positions count from 1 and caret positions from 0. The caret before template position p
// is therefore p - 1, and the caret after it is p.
void RIGHTSLE1::postFocusSelection() {
  const QString shown = text();
  const int length = static_cast<int>(shown.size());
  const int trimmed = static_cast<int>(xbase::text::trimRight(shown).size());
  int start = -1;
  int end = -1;
  int mode = FOCUSSELECT;
  // Mode 3 needs template positions; without them the end of the trimmed text is used.
  if (mode == 3 && !engine().hasTemplate()) mode = 4;
  switch (mode) {
    case 0:
      start = 0;
      end = length;
      // The local variable hides the method mode(), hence the explicit this.
      if (this->mode() == Mode::Number) numberEntry_.replaceAll = true;
      break;
    case 1:
      start = 0;
      end = trimmed;
      break;
    case 2: {
      start = 0;
      if (engine().hasTemplate() && !engine().ISEDITPOS(1)) start = engine().NEXTEDITPOS(1) - 1;
      end = start;
      break;
    }
    case 3:
      // Searches backwards, limited to the shorter of text and template. If position 5 is the last
      // editable one, the caret goes to 5, just after that character.
      for (int p = std::min(length, engine().ITEMPLLEN()); p >= 1; --p) {
        if (engine().ISEDITPOS(p)) {
          start = end = p;
          break;
        }
      }
      break;
    case 4:
      start = end = trimmed;
      break;
    default:
      return;
  }
  // Still -1 when mode 3 found no editable position; the caret then stays where it is.
  if (start < 0) return;
  // Posted for later because the focus and mouse handling still under way sets caret and selection
  // itself. A length of 0 only places the caret.
  messages::later(this, [this, start, end] { setSelection(start, end - start); });
}

void RIGHTSLE1::focusInEvent(QFocusEvent* event) {
  PICTURESLE::focusInEvent(event);
  // A filled edit keeps the placement made by PICTURESLE unless obeyFocus_ is set.
  if (valueIsEmpty() || obeyFocus_) postFocusSelection();
}

void RIGHTSLE1::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !isReadOnly()) {
    if (mode() == Mode::Date) {
      // The meta-object finds a method by its full signature, so SYMMETHOD must name an invokable
      // method without parameters.
      const int index = metaObject()->indexOfMethod(SYMMETHOD + "()");
      if (index >= 0) {
        metaObject()->method(index).invoke(this, Qt::DirectConnection);
        return event->accept();
      }
    } else if (mode() == Mode::Number || mode() == Mode::Time) {
      setFocus(Qt::MouseFocusReason);
      selectAll();
      // Arms the same flag as focus mode 0, here for time fields too.
      numberEntry_.replaceAll = true;
      return event->accept();
    }
  }
  PICTURESLE::mouseDoubleClickEvent(event);
}

// --- pop-ups

void RIGHTSLE1::SETORIGIN(QWidget* window) const {
  // Takes the larger of framed and plain size in each direction. The window must have its final
  // size before this call.
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  window->move(ui::popupOrigin(screenRect(this), desktopOf(this), size));
}

void RIGHTSLE1::SHOWCALENDAR() {
  DLGPECALENDAR dialog(window(), this);
  SETORIGIN(&dialog);
  dialog.exec();
  const xbase::Date chosen = dialog.DSELECTED;
  // An empty date means nothing was picked, and the text stays untouched.
  if (!chosen.isEmpty()) {
    const QString shown = xbase::dtoc(chosen);
    setTEXTVALUE(shown);
    if (!shown.isEmpty() && shown[0] > QLatin1Char(' ')) ui::setVALUECHANGED(this, true);
  }
  setFocus(Qt::OtherFocusReason);
}

void RIGHTSLE1::SHOWCALC() {
  const ui::OptionalValue number = ui::TEXTTOVALUE(text(), PICTURE(), QStringLiteral("N"));
  // Text that does not convert to a number opens the calculator on 0.
  const double value = number ? number->toNumber() : 0.0;
  POPUPCALC calculator(window(), ui::TRANSFORM(xbase::Value(value), QString()));
  SETORIGIN(&calculator);
  calculator.exec();
  if (!calculator.SEXPORT().isEmpty()) {
    setText(SETFIELD(calculator.SEXPORT(), 1));
    setModified(true);
    UPDATE_();
    // Set again so that the edit ends up modified whatever UPDATE_ does with the flag.
    setModified(true);
  }
  setFocus(Qt::OtherFocusReason);
}

// --- FILESLE

void FILESLE::SHOWFILEDIALOG() {
  QFileDialog dialog(window());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QString filter = XFILTER.isEmpty() ? QStringLiteral("*.*") : XFILTER;
  const QString description = XFILTER.isEmpty() ? QStringLiteral("All FIles") : XFILTERDESC;
  // Both parts are filled in by one arg call, so a "%1" inside the description is not expanded
  // again. The defaults give "All FIles (*.*)".
  dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(description, filter));
  if (!text().trimmed().isEmpty()) dialog.selectFile(text().trimmed());
  ui::fitHeadings(&dialog);
  // Cancelling or an empty selection keeps the old path.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() &&
      !dialog.selectedFiles().constFirst().isEmpty())
    setTEXTVALUE(dialog.selectedFiles().constFirst());
  setFocus(Qt::OtherFocusReason);
}

void FILESLE::mouseDoubleClickEvent(QMouseEvent* event) {
  // Read-only, the path shown belongs to a stored file: no dialog may change it.
  if (event->button() == Qt::LeftButton && !isReadOnly()) {
    SHOWFILEDIALOG();
    return event->accept();
  }
  RIGHTSLE1::mouseDoubleClickEvent(event);
}

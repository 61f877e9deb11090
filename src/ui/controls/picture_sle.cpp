/*
 * Joins a Qt line edit to the picture engine and to a typed value. While a picture is active,
 * editing keys, pastes, cuts and undo follow one path: syncIn copies text, cursor and selection
 * into the engine, one engine operation runs, and syncOut brings back buffer, cursor and refusals.
 * Otherwise QLineEdit does the editing. The value is kept apart in value_ and catches up with the
 * text in UPDATE_, which controlValue calls for an edit with a template. A text that is no date is
 * marked when the field is left, and refuseImpossibleDate lets a window stop on it.
 */
#include "ui/controls/picture_sle.h"

#include "platform/messages/message_sink.h"
#include "ui/controls/field_spec_adapter.h"
#include "ui/controls/picture_template.h"
#include "ui/framework/data_window_server.h"
#include "ui/framework/data_window_validation.h"
#include "ui/framework/edit_owner.h"

#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

namespace {

// One toggle for the whole program: pressing Insert in one edit changes the mode of all of them,
// as each syncIn reads it anew.
bool& programInsertToggle() {
  static bool on = false;
  return on;
}

// The upper-case style of the plain edit: every text it takes in capitals.
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Changes the text in place and accepts everything, so it alters case but never blocks input.
  State validate(QString& input, int&) const override {
    input = xbase::text::upper(input);
    return Acceptable;
  }
};

ui::EditKey editKeyOf(int key) {
  switch (key) {
    case Qt::Key_Left:
      return ui::EditKey::Left;
    case Qt::Key_Right:
      return ui::EditKey::Right;
    case Qt::Key_Home:
      return ui::EditKey::Home;
    case Qt::Key_End:
      return ui::EditKey::End;
    case Qt::Key_Delete:
      return ui::EditKey::Delete;
    case Qt::Key_Backspace:
      return ui::EditKey::Backspace;
    case Qt::Key_Escape:
      return ui::EditKey::Escape;
    default:
      return ui::EditKey::Other;
  }
}

bool isNavigationKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
}

bool clipboardHasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

// The edit is the cell editor of a grid (the data browser).
bool insideDataBrowser(const QWidget* edit) {
  for (const QWidget* widget = edit->parentWidget(); widget; widget = widget->parentWidget())
    if (qobject_cast<const QAbstractItemView*>(widget)) return true;
  return false;
}

}  // namespace

PICTURESLE::PICTURESLE(QWidget* parent) : QLineEdit(parent) {}

bool PICTURESLE::insertToggle() {
  return programInsertToggle();
}

// A null field spec is still attached, but picture, type and value then stay as they were.
// Otherwise the spec's type, length and decimals give the picture.
void PICTURESLE::setFIELDSPEC(std::shared_ptr<data::FieldSpec> fieldSpec) {
  fieldSpec_ = std::move(fieldSpec);
  ui::attachFieldSpec(this, fieldSpec_);
  if (!fieldSpec_) return;
  const QChar type = fieldSpec_->typeLetter();
  const QString picture =
      ui::PictureEngine::derivedPicture(type, fieldSpec_->length(), fieldSpec_->decimals());
  if (!picture.isEmpty()) {
    // The type goes first: the engine's setPICTURE reads it to choose the date template and to
    // tell integers from decimals.
    setTYPE(type);
    setPICTURE(picture);
  }
  // Logicals and numbers start with false and 0; other types keep the value they have.
  if (type == QLatin1Char('L')) setVALUE_(xbase::Value(false));
  if (type == QLatin1Char('N')) setVALUE_(xbase::Value(0.0));
  setModified(false);
}

void PICTURESLE::setPICTURE(const QString& picture) {
  engine_.setPICTURE(picture);
  if (engine_.hasTemplate() && text() != engine_.CBUFFER) showBuffer();
  refreshStyle();
}

void PICTURESLE::setUPPERCASE(bool on) {
  upperCase_ = on;
  refreshStyle();
}

void PICTURESLE::refreshStyle() {
  // With a template the engine owns every character; the plain edit takes
  // capitals through a validator.
  const bool plainUpper = upperCase_ && !engine_.hasTemplate();
  if (plainUpper && !validator())
    setValidator(new UpperCaseValidator(this));
  else if (!plainUpper && validator())
    setValidator(nullptr);
}

// setText moves the cursor to the end, so the old place is restored, limited to the new length.
void PICTURESLE::showBuffer() {
  const int cursor = cursorPosition();
  setText(engine_.CBUFFER);
  setCursorPosition(std::min(cursor, static_cast<int>(text().size())));
}

void PICTURESLE::syncIn() {
  // A text written past the value side is what the user sees and edits.
  if (text() != engine_.CBUFFER) engine_.CBUFFER = xbase::text::padRight(text(), engine_.ITEMPLLEN());
  // The edit counts from 0, the engine from 1.
  engine_.caret = cursorPosition() + 1;
  if (hasSelectedText()) {
    engine_.selection = {selectionStart(), selectionStart() + static_cast<int>(selectedText().size())};
  } else {
    // An empty selection still carries the cursor: the engine's Delete key uses its start to find
    // the character to delete.
    engine_.selection = {cursorPosition(), cursorPosition()};
  }
  engine_.OVERWRITE = OVERWRITE;
  engine_.insertOn = programInsertToggle();
  engine_.MODIFIED = isModified();
  // Starting from the number already reported makes syncOut beep only for refusals of this
  // operation.
  engine_.refusals = refusalsShown_;
}

// Must follow each engine operation, or the edit keeps showing the old text. The cursor is set
// after the text, because setText would move it to the end.
void PICTURESLE::syncOut() {
  if (engine_.takeWritten()) {
    setText(engine_.CBUFFER);
    // setText clears the modified flag and does not emit textEdited, so a change by the engine has
    // to do both itself to count as typing.
    setModified(true);
    emit textEdited(text());
  }
  // Caret 0 (nothing before it) stays at the start of the text.
  setCursorPosition(std::clamp(engine_.caret - 1, 0, static_cast<int>(text().size())));
  for (; refusalsShown_ < engine_.refusals; ++refusalsShown_) {
    QApplication::beep();
    emit refused();
  }
}

void PICTURESLE::typeCharacter(QChar c) {
  engine_.CHARACTER(upperCase_ ? xbase::text::upper(QString(c)).at(0) : c);
}

// Answers false only when the clipboard holds no text. Refused characters do not change the
// answer; they show up as beeps.
bool PICTURESLE::PASTE() {
  if (!clipboardHasText()) return false;
  QString pasted = QGuiApplication::clipboard()->text();
  if (!pictureActive()) {
    insert(pasted);
    return true;
  }
  if (upperCase_) pasted = xbase::text::upper(pasted);
  syncIn();
  engine_.PASTE(pasted);
  syncOut();
  return true;
}

bool PICTURESLE::CUT() {
  // A masked edit never hands its text to the clipboard.
  if (!hasSelectedText() || echoMode() != QLineEdit::Normal) return false;
  if (!pictureActive()) {
    cut();
    return true;
  }
  syncIn();
  // The clipboard gets the selected buffer characters as shown, including separators and literals
  // of the template.
  QGuiApplication::clipboard()->setText(engine_.CUT());
  syncOut();
  return true;
}

// The engine's own step is used because setText empties QLineEdit's undo history at each written
// change.
void PICTURESLE::UNDO() {
  if (!pictureActive()) return undo();
  syncIn();
  engine_.UNDO();
  syncOut();
}

// With call false it only asks whether the owner wants the key; with call true it also runs the
// hook. Without an owner, or for other keys, the edit keeps the key.
bool PICTURESLE::ownerHook(int key, bool call) {
  ui::EditOwner* owner = ui::findEditOwner(this);
  if (!owner) return false;
  switch (key) {
    case Qt::Key_Escape:
      if (!owner->offersESCAPE()) return false;
      if (call) owner->ESCAPE();
      return true;
    case Qt::Key_Down:
      if (!owner->offersFOCUSNEXT()) return false;
      if (call) owner->FOCUSNEXT(this);
      return true;
    case Qt::Key_Up:
      if (!owner->offersFOCUSPREVIOUS()) return false;
      if (call) owner->FOCUSPREVIOUS(this);
      return true;
    default:
      return false;
  }
}

bool PICTURESLE::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // The owner's hooks come before the edit itself, template or not.
    if (!(key->modifiers() & chords) && ownerHook(key->key(), event->type() == QEvent::KeyPress)) {
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

// The order of the tests matters: clipboard and undo chords come before the general Ctrl branch,
// which would swallow them, and selecting with Shift comes before the engine's caret keys.
void PICTURESLE::keyPressEvent(QKeyEvent* event) {
  if (!pictureActive()) {
    if (upperCase_ && !event->text().isEmpty() && event->text().at(0).isPrint()) {
      // A copy of the event carries the capitals to the base edit; whether it was accepted is then
      // passed back to the original, so that an ignored key can still reach the parent.
      QKeyEvent upper(event->type(), event->key(), event->modifiers(), xbase::text::upper(event->text()),
                      event->isAutoRepeat(), event->count());
      QLineEdit::keyPressEvent(&upper);
      event->setAccepted(upper.isAccepted());
      return;
    }
    return QLineEdit::keyPressEvent(event);
  }
  event->accept();
  if (event->matches(QKeySequence::Copy)) return copy();
  if (event->matches(QKeySequence::Paste)) return void(PASTE());
  if (event->matches(QKeySequence::Cut)) return void(CUT());
  if (event->matches(QKeySequence::Undo)) return UNDO();
  // Redo is swallowed, as a second undo already goes forward again.
  if (event->matches(QKeySequence::Redo)) return;

  const int key = event->key();
  const auto modifiers = event->modifiers();
  if (ALLOWSELECTION && (modifiers & Qt::ShiftModifier) && isNavigationKey(key))
    return QLineEdit::keyPressEvent(event);
  if (modifiers & Qt::ControlModifier) {
    // Only what moves or selects; nothing else may change the text.
    if (isNavigationKey(key) || event->matches(QKeySequence::SelectAll)) QLineEdit::keyPressEvent(event);
    return;
  }
  if (key == Qt::Key_Insert && !(modifiers & Qt::ShiftModifier)) {
    programInsertToggle() = !programInsertToggle();
    return;
  }

  const ui::EditKey editKey = editKeyOf(key);
  if (editKey != ui::EditKey::Other) {
    syncIn();
    engine_.KEYDOWN(editKey);
    return syncOut();
  }
  const QString typed = event->text();
  if (typed.size() == 1) {
    const QChar c = typed[0];
    // Tab, Enter and the like are left to the base edit and never reach the engine as characters.
    if (c == QChar(8) || c == QChar(9) || c == QChar(13) || c == QChar(27))
      return QLineEdit::keyPressEvent(event);  // their key-down is the base edit's (Enter)
    if (c.isPrint()) {
      syncIn();
      typeCharacter(c);
      return syncOut();
    }
  }
  QLineEdit::keyPressEvent(event);
}

void PICTURESLE::keyReleaseEvent(QKeyEvent* event) {
  if (pictureActive()) return event->accept();
  QLineEdit::keyReleaseEvent(event);
}

void PICTURESLE::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // A click in the blanks right of the text puts the caret where typing
  // continues: past the template's last position every character is refused.
  // Numbers select all on release instead.
  if (pictureActive() && event->button() == Qt::LeftButton && !hasSelectedText() &&
      TYPE() != QLatin1Char('N')) {
    syncIn();
    // entryEnd is 1-based: for "12/  /  " it gives 4, so the cursor goes to 3, just after the
    // first slash. A click further left stays where it is.
    const int end = engine_.entryEnd() - 1;
    if (cursorPosition() > end) setCursorPosition(end);
  }
}

void PICTURESLE::mouseReleaseEvent(QMouseEvent* event) {
  if (pictureActive()) {
    // The selection clipboard would insert around the template.
    if (event->button() == Qt::MiddleButton) return event->accept();
    if (event->button() == Qt::LeftButton && TYPE() == QLatin1Char('N')) selectAll();
  }
  QLineEdit::mouseReleaseEvent(event);
}

// Takes an exclusive end and turns it into the length setSelection wants. The selection is handed
// to messages::later instead of being set here, because the base focusInEvent can make a selection
// of its own.
void PICTURESLE::postSelection(int start, int end) {
  messages::later(this, [this, start, end] { setSelection(start, end - start); });
}

void PICTURESLE::focusInEvent(QFocusEvent* event) {
  if (engine_.hasTemplate()) {
    // Trailing blanks stay outside the selection.
    const int length = static_cast<int>(xbase::text::trimRight(engine_.CBUFFER).size());
    if (TYPE() != QLatin1Char('N')) {
      // In a grid's cell editor without a selection the cursor is left alone.
      if (!insideDataBrowser(this) || hasSelectedText()) {
        postSelection(0, 0);
        postSelection(0, length);
      }
    } else {
      postSelection(0, 0);
      postSelection(0, length);
      // With decimals the last three characters are left out: "  12.50" selects "  12". The max
      // covers texts shorter than that.
      setSelection(0, std::max(0, engine_.LINTEGER ? length : length - 3));
    }
  }
  QLineEdit::focusInEvent(event);
}

void PICTURESLE::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Leaving the edit for another window of the desktop, or for its own
  // pop-up (the calendar), is no leaving of the field.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && holdsImpossibleDate())
    markImpossibleDate();
}

void PICTURESLE::contextMenuEvent(QContextMenuEvent* event) {
  if (!pictureActive()) return QLineEdit::contextMenuEvent(event);
  // The caller owns the menu Qt creates; the pointer frees it after exec returns, so the actions
  // live as long as the menu is open.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  // The menu's editing commands go through the typing rules too.
  for (QAction* action : menu->actions()) {
    // Actions are recognized by object name, since their visible texts depend on the language.
    // Copy and Select All change no text and keep their own behaviour.
    const QString name = action->objectName();
    std::function<void()> run;
    if (name == QLatin1String("edit-undo")) {
      run = [this] { UNDO(); };
    } else if (name == QLatin1String("edit-cut")) {
      run = [this] { CUT(); };
    } else if (name == QLatin1String("edit-paste")) {
      run = [this] { PASTE(); };
    } else if (name == QLatin1String("edit-delete")) {
      run = [this] {
        syncIn();
        engine_.KEYDOWN(ui::EditKey::Delete);
        syncOut();
      };
    } else if (name == QLatin1String("edit-redo")) {
      action->setEnabled(false);
      continue;
    } else {
      continue;
    }
    // Without this the base edit's own slot would run as well and change the text past the engine.
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, run);
  }
  menu->exec(event->globalPos());
}

void PICTURESLE::inputMethodEvent(QInputMethodEvent* event) {
  if (!pictureActive()) return QLineEdit::inputMethodEvent(event);
  event->accept();
  // Only committed text is used, not the composition in progress. Each character gets its own
  // syncIn and syncOut, so the next one starts from the cursor the last one left.
  for (const QChar c : event->commitString()) {
    syncIn();
    typeCharacter(c);
    syncOut();
  }
}

void PICTURESLE::dragEnterEvent(QDragEnterEvent* event) {
  // A drop would insert text without going through the typing rules.
  if (pictureActive()) return event->ignore();
  QLineEdit::dragEnterEvent(event);
}

// --- value side

QString PICTURESLE::valueText() const {
  // Used to compare the value before and after a change; "NIL" keeps no value distinct from an
  // empty text.
  return value_ ? ui::TRANSFORM(*value_, QString()) : QStringLiteral("NIL");
}

// Changes only what is shown. value_ stays as it was, so a caller that means to set the value goes
// through setVALUE_.
void PICTURESLE::setUSUALVALUE(const ui::OptionalValue& value) {
  engine_.USUALVALUE(value);
  setText(engine_.CBUFFER);
}

void PICTURESLE::setVALUE_(const ui::OptionalValue& value) {
  setUSUALVALUE(value);
  value_ = value;
  setModified(false);
}

bool PICTURESLE::nullable() const {
  return fieldSpec_ && fieldSpec_->NULLABLE();
}

QString PICTURESLE::conversionType() const {
  // A nullable field spec converts an empty text to no value.
  return nullable() ? QString(TYPE()) + QLatin1Char('0') : QString(TYPE());
}

// Stores and shows by separate conversions: value_ comes from the text through the field spec, or
// is the text itself without one, while the display value is converted by picture and type. The
// old value is read first, since the change flag depends on it.
void PICTURESLE::setTEXTVALUE(const QString& textValue) {
  const QString old = valueText();
  setText(textValue);
  const QString shown = text();
  value_ = fieldSpec_ ? ui::FIELDSPECVAL(fieldSpec_->typeLetter(), shown) : xbase::Value(shown);
  ui::setVALUECHANGED(this, valueText() != old);
  const ui::OptionalValue display = nullable() ? ui::TEXTTOVALUE(textValue, PICTURE(), conversionType())
                                    : TYPE() == QLatin1Char('N')
                                        ? ui::OptionalValue(xbase::Value(ui::runtimeNumber(textValue)))
                                        : ui::TEXTTOVALUE(textValue, PICTURE(), conversionType());
  setUSUALVALUE(display);
}

bool PICTURESLE::holdsImpossibleDate() const {
  if (TYPE() != QLatin1Char('D')) return false;
  const QString shown = text();
  // A blank date is a legal empty one; only a filled text that ctod turns into an empty date, such
  // as "99/99/99", counts as impossible.
  if (shown == EMPTYVALUE() || shown.trimmed().isEmpty()) return false;
  return xbase::ctod(shown).isEmpty();
}

QString PICTURESLE::impossibleDateText() const {
  return QStringLiteral("Error: Data non valida: ") + text();
}

void PICTURESLE::markImpossibleDate() {
  QApplication::beep();
  ui::setBACKGROUND(this, ui::invalidBrush());
  // The note and the connection are made together the first time and reused for later marks, so
  // textChanged is connected only once.
  if (!impossibleDate_) {
    impossibleDate_ = std::make_unique<ui::StatusNote>();
    // Corrected, blanked or given a date by the window: the mark goes.
    connect(this, &QLineEdit::textChanged, this, [this] {
      if (impossibleDate_ && !holdsImpossibleDate()) unmarkImpossibleDate();
    });
  }
  impossibleDate_->show(impossibleDateText());
}

// Needs the note to exist, which the textChanged handler checks before calling.
void PICTURESLE::unmarkImpossibleDate() {
  impossibleDate_->withdraw();
  ui::setBACKGROUND(this, ui::normalBrush());
}

void PICTURESLE::tellImpossibleDate() {
  markImpossibleDate();
  // The message box is only for the case that the note could not be shown. Focus and selection
  // then return to the field, so the next typing replaces the date.
  if (!impossibleDate_->isShown())
    ui::V4WARNINGBOX(impossibleDateText(), QStringLiteral("Validation problem!"));
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

// Brings value_ up to date with an edited text and does nothing when the text is unmodified, so
// repeated reads cost no conversion.
void PICTURESLE::UPDATE_() {
  if (!isModified()) return;
  const QString old = valueText();
  if (holdsImpossibleDate()) {
    // The value becomes the empty date, but the text stays as typed so that the user can correct
    // it.
    value_ = xbase::Value(xbase::Date());
  } else if (!engine_.hasTemplate()) {
    value_ = fieldSpec_ ? ui::FIELDSPECVAL(fieldSpec_->typeLetter(), text()) : xbase::Value(text());
  } else {
    QString typed = text();
    const bool number = TYPE() == QLatin1Char('N');
    // An integer's text has no decimal separator, so one is added at the end before the
    // conversion.
    if (number && engine_.LINTEGER) typed += engine_.WDECSEP;
    value_ = ui::TEXTTOVALUE(typed, PICTURE(), conversionType());
    const QString formatted =
        value_ ? ui::TRANSFORM(*value_, PICTURE(), {engine_.WDECSEP, engine_.WTHOUSEP}) : EMPTYVALUE();
    if (formatted != typed) {
      QString shown = formatted;
      if (number && value_) {
        const int width = static_cast<int>(PICTURE().size());
        // Under "#####.##" the width is 8 and the point stands at 6, which gives 2 decimals. For
        // an integer "####" the point counts as 5, and the max turns -1 into 0.
        shown = xbase::text::str(value_->toNumber(), width, std::max(0, width - DECIMALPOS()));
      }
      setTEXTVALUE(shown);
    }
  }
  setModified(false);
  // Compares with the value from before the whole update, and so replaces the flag that
  // setTEXTVALUE may have set on the way.
  ui::setVALUECHANGED(this, valueText() != old);
}

QVariant PICTURESLE::controlValue() {
  // The plain edit's value is its text, as the field spec reads it.
  if (!engine_.hasTemplate())
    return ui::variantFromValue(fieldSpec_ ? ui::FIELDSPECVAL(fieldSpec_->typeLetter(), text())
                                           : xbase::Value(text()));
  UPDATE_();
  // No value becomes an invalid QVariant, which setControlValue turns back into no value.
  return value_ ? ui::variantFromValue(*value_) : QVariant();
}

void PICTURESLE::setControlValue(const QVariant& value) {
  setVALUE_(value.isValid() ? ui::OptionalValue(ui::valueFromVariant(value)) : std::nullopt);
}

// Reading is not passive: with a template it runs UPDATE_, which can reformat the text and clear
// the modified flag, hence the cast.
QVariant PICTURESLE::VALUE() const {
  return const_cast<PICTURESLE*>(this)->controlValue();
}

data::ValidationOwner* PICTURESLE::owner() const {
  ui::ValidationOwner* window = nullptr;
  for (QWidget* widget = parentWidget(); widget && !window; widget = widget->parentWidget())
    window = dynamic_cast<ui::ValidationOwner*>(widget);
  if (!window) return nullptr;
  // Each successful call makes a new bridge and releases the one held before, so a returned
  // pointer must not be kept across calls.
  ownerBridge_ = std::make_unique<ui::ValidationOwnerBridge>(window);
  return ownerBridge_.get();
}

namespace ui {

// Stops at the first edit with an impossible date, so the user is told of one at a time. True
// means the window should not go on.
bool refuseImpossibleDate(QWidget* window) {
  for (PICTURESLE* edit : window->findChildren<PICTURESLE*>()) {
    if (!edit->holdsImpossibleDate()) continue;
    edit->tellImpossibleDate();
    return true;
  }
  return false;
}

}  // namespace ui

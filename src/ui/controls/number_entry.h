#pragma once

// Number and time entry of the clipboard-key edit, without a widget: one key
// on a right-aligned text that always holds the value as its field formats
// it. Typed digits push the integer part leftwards, the separator takes the
// caret into the fixed decimals, "-" and "+" set the sign, Backspace and
// Delete remove digits; every key re-formats the whole text.
//
// Positions are 0-based. Formatting right-aligns the text, so a caret is
// carried through it as its distance from the end of the text.

#include <QChar>
#include <QString>

#include <functional>

namespace ui {

// The field the entry works on, read anew for every key.
struct NumberField {
  int decimals = 0;   // DECIMALS (0 for a time field)
  int length = 10;    // LENGTH: the width of the text
  bool time = false;  // a "99:99" text field
  QChar decimalPoint = QLatin1Char('.');
  QChar thousands = QLatin1Char(',');
  // The field spec's TRANSFORM of a number into the field's text.
  std::function<QString(double)> format;
};

// The keys PROCESSNUM takes: a character, or the key-downs it handles.
enum class NumberKey { Character, Backspace, Delete, End, Home, Left, Right };

class NumberEntry {
 public:
  explicit NumberEntry(NumberField field) : field_(std::move(field)) {}

  const NumberField& field() const { return field_; }
  void setField(NumberField field) { field_ = std::move(field); }

  // The flags that live in the edit between keys.
  bool replaceAll = false;
  bool negativePending = false;

  // The characters removed before a text is read as a number.
  QString stripSet() const { return field_.thousands + QStringLiteral("()$ "); }

  // The text formatted as the field's value (sign 1 or -1); decimals beyond
  // the field's are cut, not rounded.
  QString SETFIELD(const QString& text, int sign);

  struct Result {
    QString text;
    int caret = 0;
    bool refused = false;  // a beep, text kept
  };
  // One key on `text` with the selection [start, end).
  Result PROCESSNUM(NumberKey key, QChar character, const QString& text, int start, int end);

 private:
  NumberField field_;
};

}  // namespace ui

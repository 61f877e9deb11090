#pragma once

// Pictures: the template language of the typed fields. A picture is either a
// plain template, or "@" with function letters, one blank and the template.
// TRANSFORM shows a value through a picture with exactly one character per
// template position and the template's literals in place, which is what the
// picture edit's buffer relies on.

#include "platform/xbase/value.h"

#include <QChar>
#include <QString>

namespace ui {

// A picture split into its function letters and its template.
struct PictureParts {
  QString functions;  // the letters between "@" and the first blank
  QString templ;      // what follows the first blank (all of a plain template)
  bool hasFunction(QChar letter) const { return functions.contains(letter); }
};

// Splits a picture as the edit reads it: the template is kept as written.
PictureParts splitPicture(const QString& picture);

// The template letters that stand for one typed character ("ANX9!YL#").
bool ISTEMPLCHAR(QChar c);

// The runtime's digit test: "0" to "9" only.
inline bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The separators a number is shown with: "E" among the function letters
// turns them into "," and "." whatever was given.
struct NumberSeparators {
  QChar decimalPoint;
  QChar thousands;
};
// The runtime's separators.
NumberSeparators runtimeSeparators();

// A value through a picture. Numbers fill the template's digit positions
// ("9", "#", "$", "*") right-aligned around the "." with the decimal point,
// "," shows the thousands separator where a digit stands on its left, too
// large a number fills the digit positions with "*"; functions "(", "X", "C"
// mark negatives and credits, "Z" shows zero as blanks. Texts place one
// character per template letter, literals in place ("R": literals are
// inserted, not written over the text), "!" in upper case. Dates are the
// runtime's DTOC ("E": British order); logicals "T"/"F", or "Y"/"N" for a "Y"
// template. Without a template a number is shown in the default STR width.
QString TRANSFORM(const xbase::Value& value, const QString& picture, NumberSeparators separators);
QString TRANSFORM(const xbase::Value& value, const QString& picture);

}  // namespace ui

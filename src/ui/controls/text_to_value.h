#pragma once

// Typed text back into a value by picture and type: the module functions the
// picture edit takes its value with, and the field spec's own conversion of a
// text. "No value" (NIL) is an empty optional.

#include "platform/xbase/value.h"

#include <QString>

#include <optional>

namespace ui {

using OptionalValue = std::optional<xbase::Value>;

// By the first letter of `type` ("N", "C", "L", "D", any case); a type of two
// characters ending in "0" is nullable. The picture is taken in upper case.
// Any other type letter gives no value.
OptionalValue TEXTTOVALUE(const QString& text, const QString& picture, const QString& type);

// The picture must already be in upper case for these four.
// Numbers: the text's decimal separator (the runtime's) is aligned with the
// template's "."; leading digits that do not fit are dropped, extra decimals
// kept. "(": bracketed negatives, "X": "DB" negatives, "C": "CR" credits,
// "D": the digits of a date laid out as the runtime's date format.
OptionalValue TEXTTONUMBER(const QString& text, const QString& picture, bool nullable);
// Texts: with "R" the template's literal positions are taken out.
QString TEXTTOSTRING(const QString& text, const QString& picture, bool nullable);
// Logicals: one character against the true answers (all of the text without a template).
bool TEXTTOLOGIC(const QString& text, const QString& picture, bool nullable);
// Dates in the runtime's format; "E": day/month/year whatever the format.
xbase::Date TEXTTODATE(const QString& text, const QString& picture, bool nullable);

// The cache of the localized logic words, by text number: 8193 "T", 8194 "F",
// 8195 "TRUE", 8196 "FALSE", 8197 "Y", 8198 "N", 8199 "YES", 8200 "NO";
// 8201 and 8202 are empty. Other numbers answer an empty text. A new text (or
// force) replaces the cached entry; for other numbers it is ignored.
QString LOGICWORD(int textNumber, const std::optional<QString>& newText = std::nullopt, bool force = false);

// The runtime's numeric parse (VAL): leading blanks, a sign, digits and one
// decimal point (the runtime's); reading stops at the first other character.
double runtimeNumber(const QString& text);

// A field spec's own text-to-value conversion by its type letter: texts as
// they are, numbers by the runtime's parse, dates by CTOD, logicals true for
// a first non-blank "T" or "Y" (either case).
xbase::Value FIELDSPECVAL(QChar typeLetter, const QString& text);

}  // namespace ui

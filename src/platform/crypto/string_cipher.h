#pragma once

// The string cipher with which stored passwords are enciphered (the
// runtime's Crypt): Crypt(Crypt(text, key), key) == text, the length stays,
// and the result of a password never starts or ends with a blank (readers
// trim stored fields before deciphering).
//
// A password's characters are those a table field can hold (code page 850):
// the blank, printable ASCII and the letters and signs of the upper half.
// Each position applies its own involution, chosen by the key and the
// position: printable non-blank characters are mirrored within one ring of
// 192 characters; the blank and the no-break space change places with one of
// the 29 box-drawing characters of code page 850, which no one types into a
// password. Every other character stays as it is, so the cipher is defined
// (and self-inverse) for any text. It hides passwords from a casual look at
// the table file, no more; personal passwords are also hashed (password_hash.h).

#include <QString>

namespace crypto {

QString Crypt(const QString& text, const QString& key);

}  // namespace crypto

#pragma once

// Text in the tables is stored in the OEM code page 850; the program works in
// Unicode. This is the one place where the two meet: the DBF/FPT layer calls
// these functions for every character and memo value it reads or writes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace xbase::codepage {

// The DBF header's code-page mark for cp850.
inline constexpr unsigned char kCp850Mark = 0x02;

QString fromCp850(QByteArrayView bytes);
// Characters cp850 lacks become '?'.
QByteArray toCp850(QStringView text);
// Writes `text` into exactly `width` bytes at `out`: cut when longer, padded
// with `fill` when shorter. Returns the number of text bytes written.
int toCp850(QStringView text, char* out, int width, char fill = ' ');

}  // namespace xbase::codepage

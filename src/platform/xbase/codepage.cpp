/*
 * Converts text between cp850 bytes and UTF-16 through two tables: the Unicode values of the upper
 * 128 bytes, and their inverse, computed from them at compile time so that the two agree. Decoding
 * gives one UTF-16 unit per byte. Encoding runs through the fixed-width writer, which the
 * QByteArray form calls with a width that never cuts the text.
 */
#include "platform/xbase/codepage.h"

#include <array>
#include <cstdint>

namespace xbase::codepage {

namespace {

// Unicode of the bytes 0x80..0xFF; 0x00..0x7F are ASCII.
constexpr char16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The largest value in kHighHalf. It sizes the reverse table; a larger entry there would index
// past the array and stop the compile-time build.
constexpr char16_t kHighestMapped = 0x25A0;

// Unicode (up to kHighestMapped) -> cp850 byte; 0 where cp850 has none.
constexpr std::array<std::uint8_t, kHighestMapped + 1> buildReverse() {
  std::array<std::uint8_t, kHighestMapped + 1> reverse{};
  for (int i = 0; i < 128; ++i) reverse[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 128; ++i) reverse[kHighHalf[i]] = static_cast<std::uint8_t>(0x80 + i);
  return reverse;
}
constexpr auto kReverse = buildReverse();

inline char encodeOne(char16_t unicode) {
  // Answered first because a 0 in kReverse otherwise means that cp850 has no such character.
  // U+00E9, at index 2 of kHighHalf, gives 0x82.
  if (unicode == 0) return 0;
  if (unicode > kHighestMapped) return '?';
  const std::uint8_t byte = kReverse[unicode];
  return byte == 0 ? '?' : static_cast<char>(byte);
}

}  // namespace

QString fromCp850(QByteArrayView bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    out[i] = byte < 0x80 ? char16_t(byte) : kHighHalf[byte - 0x80];
  }
  return text;
}

int toCp850(QStringView text, char* out, int width, char fill) {
  int written = 0;
  for (qsizetype i = 0; i < text.size() && written < width; ++i) {
    const char16_t unit = text[i].unicode();
    // A character outside the basic plane is one '?', not two.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
      ++i;
    out[written++] = encodeOne(unit);
  }
  // The fill is not counted in the result: "AB" at width 5 returns 2 and is followed by three fill
  // bytes.
  for (int i = written; i < width; ++i) out[i] = fill;
  return written;
}

QByteArray toCp850(QStringView text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  // A unit yields at most one byte, but a surrogate pair yields one for two units: "a" plus a pair
  // has size 3 and writes 2, so the fill byte at the end is truncated.
  const int written = toCp850(text, bytes.data(), static_cast<int>(bytes.size()));
  bytes.truncate(written);
  return bytes;
}

}  // namespace xbase::codepage

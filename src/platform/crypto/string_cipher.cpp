#include "platform/crypto/string_cipher.h"

#include <array>

namespace crypto {
namespace {

// Upper half of code page 850 (bytes 0x80 to 0xFF) in Unicode.
constexpr std::array<char16_t, 128> kCodePage850High = {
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

constexpr char16_t kBlank = 0x0020;
constexpr char16_t kNoBreakSpace = 0x00A0;

bool isBoxDrawing(char16_t c) {
  return c >= 0x2500;
}

// The ring (printable, non-blank) and the blanks' partners (box drawing).
struct Alphabet {
  QString ring;
  QString partners;
  Alphabet() {
    for (char16_t c = 0x21; c <= 0x7E; ++c) ring.append(QChar(c));
    for (char16_t c : kCodePage850High) {
      if (c == kNoBreakSpace) continue;
      (isBoxDrawing(c) ? partners : ring).append(QChar(c));
    }
  }
};

const Alphabet& alphabet() {
  static const Alphabet instance;
  return instance;
}

quint32 keyHash(const QString& key) {
  quint32 hash = 2166136261u;
  for (QChar c : key) hash = (hash ^ c.unicode()) * 16777619u;
  return hash;
}

}  // namespace

QString Crypt(const QString& text, const QString& key) {
  const Alphabet& letters = alphabet();
  const qsizetype ringSize = letters.ring.size();
  const qsizetype partnerCount = letters.partners.size();
  const quint32 hash = keyHash(key);
  QString result = text;
  for (qsizetype position = 0; position < text.size(); ++position) {
    const quint32 keyChar = key.isEmpty() ? 0u : key.at(position % key.size()).unicode();
    const quint32 shift = hash + quint32(position) * 37u + keyChar * quint32(position + 1) * 13u;
    const qsizetype mirror = qsizetype(shift % quint32(ringSize));
    const qsizetype blankPartner = qsizetype(shift % quint32(partnerCount));
    const qsizetype noBreakPartner =
        (blankPartner + 1 + qsizetype(hash % quint32(partnerCount - 1))) % partnerCount;
    const QChar c = text.at(position);
    if (c == QChar(kBlank)) {
      result[position] = letters.partners.at(blankPartner);
    } else if (c == QChar(kNoBreakSpace)) {
      result[position] = letters.partners.at(noBreakPartner);
    } else if (const qsizetype inRing = letters.ring.indexOf(c); inRing >= 0) {
      result[position] = letters.ring.at((mirror - inRing + ringSize) % ringSize);
    } else if (const qsizetype partner = letters.partners.indexOf(c); partner >= 0) {
      if (partner == blankPartner) result[position] = QChar(kBlank);
      if (partner == noBreakPartner) result[position] = QChar(kNoBreakSpace);
    }
  }
  return result;
}

}  // namespace crypto

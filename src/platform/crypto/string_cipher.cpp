/*
 * Enciphers and deciphers a text with one and the same function. The alphabet is built once from
 * code page 850 and split into a ring and the blanks' partners; a hash of the key, the key's
 * characters and the position then pick the exchange used at each place.
 */
#include "platform/crypto/string_cipher.h"

#include "platform/xbase/codepage.h"

#include <array>

namespace crypto {
namespace {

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
    // The upper half of code page 850, the characters a table field can hold.
    QByteArray upperHalf;
    for (int byte = 0x80; byte <= 0xFF; ++byte) upperHalf.append(static_cast<char>(byte));
    for (QChar character : xbase::codepage::fromCp850(upperHalf)) {
      const char16_t c = character.unicode();
      // Left out of both lists because Crypt() treats it as a second blank with a partner of its
      // own.
      if (c == kNoBreakSpace) continue;
      (isBoxDrawing(c) ? partners : ring).append(QChar(c));
    }
  }
};

const Alphabet& alphabet() {
  static const Alphabet instance;
  return instance;
}

// FNV-1a taken over whole UTF-16 units instead of bytes; the product wraps modulo 2^32, and an
// empty key gives the start value.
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
    // Depends on key and position alone, never on the text, so deciphering arrives at the same
    // shift.
    const quint32 shift = hash + quint32(position) * 37u + keyChar * quint32(position + 1) * 13u;
    const qsizetype mirror = qsizetype(shift % quint32(ringSize));
    const qsizetype blankPartner = qsizetype(shift % quint32(partnerCount));
    // The offset added lies between 1 and partnerCount - 1, so the two blanks never share a
    // partner.
    const qsizetype noBreakPartner =
        (blankPartner + 1 + qsizetype(hash % quint32(partnerCount - 1))) % partnerCount;
    const QChar c = text.at(position);
    if (c == QChar(kBlank)) {
      result[position] = letters.partners.at(blankPartner);
    } else if (c == QChar(kNoBreakSpace)) {
      result[position] = letters.partners.at(noBreakPartner);
    } else if (const qsizetype inRing = letters.ring.indexOf(c); inRing >= 0) {
      // Mirroring twice restores the index: with 192 characters and mirror 10, index 50 becomes
      // 152, and 152 becomes 50 again.
      result[position] = letters.ring.at((mirror - inRing + ringSize) % ringSize);
    } else if (const qsizetype partner = letters.partners.indexOf(c); partner >= 0) {
      // A box-drawing character that is neither partner at this position keeps the value copied
      // from text.
      if (partner == blankPartner) result[position] = QChar(kBlank);
      if (partner == noBreakPartner) result[position] = QChar(kNoBreakSpace);
    }
  }
  return result;
}

}  // namespace crypto

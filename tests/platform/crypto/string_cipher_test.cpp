/*
 * Checks crypto::Crypt, which turns a text and a key into another text and, applied again with the
 * same key, gives the first one back. Fixed samples cover several keys, then every character of
 * the password set is tried at 13 positions. The last test shows that the result depends on both
 * key and position.
 */
#include "platform/crypto/string_cipher.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using crypto::Crypt;

// Every character a password field can hold (code page 850 without controls).
QString passwordCharacters() {
  QString all;
  for (char16_t c = 0x20; c <= 0x7E; ++c) all.append(QChar(c));
  static const char16_t high[] =
      u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»ÁÂÀ©¢¥ãÃ¤ðÐÊËÈıÍÎÏ¦ÌÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹"
      u"³²\u00A0";
  all.append(QString::fromUtf16(high));
  return all;
}

// The empty test comes first because front() and back() need at least one character.
bool startsOrEndsBlank(const QString& text) {
  return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

TEST(StringCipher, SelfInverseLengthKeepingAndNeverBlankAtTheEnds) {
  const QString texts[] = {
      QString(),
      QStringLiteral("a"),
      QStringLiteral(" "),
      QStringLiteral("  segreto  "),
      QStringLiteral("password10"),  // 10 characters: an archive password field
      QStringLiteral("SUPpassword "),
      QStringLiteral("ABCciao      "),  // code + password padded to 13
      QStringLiteral("perché più"),
      QStringLiteral("ÀÈÌÒÙàèìòù"),
      QStringLiteral("\u00A0nbsp\u00A0"),
      QStringLiteral("          "),
      QStringLiteral("┌─┐│└┘"),  // box drawing, outside passwords, still self-inverse
  };
  for (const char* key : {"QZVW", "WAGS", "", "K"}) {
    for (const QString& text : texts) {
      const QString once = Crypt(text, QString::fromLatin1(key));
      SCOPED_TRACE(text.toStdString() + " / " + key);
      EXPECT_EQ(once.size(), text.size());
      EXPECT_EQ(Crypt(once, QString::fromLatin1(key)), text);
      // The box-drawing sample is held only to length and self-inversion, not to the rule about
      // blanks at the ends.
      if (!text.contains(u'─')) {
        EXPECT_FALSE(startsOrEndsBlank(once)) << once.toStdString();
      }
    }
  }
}

TEST(StringCipher, EveryPasswordCharacterAtEveryPosition) {
  const QString all = passwordCharacters();
  // 95 printable ASCII characters plus 99 from the table; a character lost or doubled while
  // editing it shows here.
  ASSERT_EQ(all.size(), 95 + 99);
  for (int position = 0; position < 13; ++position) {
    for (QChar c : all) {
      // Puts the character under test last, after `position` fillers: position 3 with 'a' gives
      // "xxxa". Only the last character of the result is then examined.
      const QString text = QString(position, u'x') + c;
      const QString once = Crypt(text, QStringLiteral("QZVW"));
      ASSERT_FALSE(once.back().isSpace()) << position << " " << int(c.unicode());
      ASSERT_TRUE(all.contains(once.back()) || once.back().unicode() >= 0x2500);  // stays in code page 850
      ASSERT_EQ(Crypt(once, QStringLiteral("QZVW")), text);
    }
  }
}

TEST(StringCipher, KeyedAndPositionDependent) {
  const QString text = QStringLiteral("aaaaaaaaaa");
  const QString withQzvw = Crypt(text, QStringLiteral("QZVW"));
  EXPECT_NE(withQzvw, Crypt(text, QStringLiteral("WAGS")));
  EXPECT_NE(withQzvw, text);
  // A substitution that ignored position would turn ten equal letters into ten equal characters, a
  // set of size 1.
  EXPECT_GT(QSet<QChar>(withQzvw.begin(), withQzvw.end()).size(), 1);
  // These keys differ only in their fourth character, so that one has to count as well.
  EXPECT_NE(Crypt(text, QStringLiteral("WAGS")), Crypt(text, QStringLiteral("WAGT")));
}

}  // namespace

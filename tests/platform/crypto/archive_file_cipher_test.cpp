/*
 * Checks crypto::cipherArchiveFile through real files in a temporary folder, and the two helpers
 * that turn a password into key bytes. The fixture maps short names to paths in that folder and
 * wraps both directions, returning the result unasserted so that tests can also expect failures.
 * Most tests write "plain", encrypt it, decrypt the outcome and compare bytes, then list the
 * folder to see what was left behind. The last group repeats the exchange with a Python script as
 * the other side, which pins the file format and not just our own round trip.
 */
#include "platform/crypto/archive_file_cipher.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using crypto::CipherDirection;
using testsupport::readFile;
using testsupport::writeFile;

// The bytes depend only on size and seed, so a failing case can be run again with the same data.
// The array starts uninitialized because the loop fills each byte.
QByteArray randomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator generator(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) byte = char(generator.bounded(256));
  return bytes;
}

class ArchiveFileCipherTest : public ::testing::Test {
 protected:
  // Turns a short name into a path in this test's own folder; the helpers below take names, not
  // paths.
  QString file(const QString& name) const { return dir.filePath(name); }
  crypto::FileCipherResult encrypt(const QString& from, const QString& to,
                                   const QString& password = kPassword) {
    return crypto::cipherArchiveFile(CipherDirection::Encrypt, file(from), file(to), password);
  }
  crypto::FileCipherResult decrypt(const QString& from, const QString& to,
                                   const QString& password = kPassword) {
    return crypto::cipherArchiveFile(CipherDirection::Decrypt, file(from), file(to), password);
  }
  // Names of the files in the folder, to see that no temporary file stays.
  QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

  // Static because the default arguments above use it, and a default argument cannot read a
  // non-static member.
  static inline const QString kPassword = QStringLiteral("Archivio1");
  QTemporaryDir dir;
};

// The ciphertext is the plain size rounded up to the next multiple of 8, with a whole extra block
// when it already is one: 7 gives 8, but 8 gives 16, and an empty file still gives 8. The sizes
// sit on both sides of multiples of 1000 and 64000.
TEST_F(ArchiveFileCipherTest, SizesAndRoundTrips) {
  const struct {
    qsizetype plain;
    qint64 encrypted;
  } cases[] = {{0, 8},       {7, 8},         {8, 16},        {992, 1000},
               {999, 1000},  {1000, 1008},   {1001, 1008},   {1992, 2000},
               {2000, 2008}, {64000, 64008}, {64001, 64008}, {128000 - 8, 128000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const QByteArray plain = randomBytes(c.plain, quint32(c.plain));
    ASSERT_TRUE(writeFile(file("plain"), plain));
    ASSERT_TRUE(encrypt("plain", "crypted").ok);
    EXPECT_EQ(QFileInfo(file("crypted")).size(), c.encrypted);
    const auto result = decrypt("crypted", "back");
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(readFile(file("back")), plain);
  }
  // Each round overwrites the same three names, so a fourth entry would be a leftover.
  EXPECT_EQ(entries(), (QStringList{"back", "crypted", "plain"}));
}

TEST_F(ArchiveFileCipherTest, SameInputGivesSameBytes) {
  ASSERT_TRUE(writeFile(file("plain"), randomBytes(3000, 1)));
  ASSERT_TRUE(encrypt("plain", "one").ok);
  ASSERT_TRUE(encrypt("plain", "two").ok);
  EXPECT_EQ(readFile(file("one")), readFile(file("two")));
  ASSERT_TRUE(encrypt("plain", "other", "Archivio2").ok);
  EXPECT_NE(readFile(file("one")), readFile(file("other")));
}

TEST_F(ArchiveFileCipherTest, WrongPasswordNeverGivesThePlainFile) {
  for (quint32 seed = 0; seed < 40; ++seed) {
    const QByteArray plain = randomBytes(500 + seed * 37, seed);
    ASSERT_TRUE(writeFile(file("plain"), plain));
    ASSERT_TRUE(encrypt("plain", "crypted").ok);
    // An earlier round may have succeeded with garbage and left "back", which would upset the
    // check that a failed round creates no file.
    QFile::remove(file("back"));
    const auto result = decrypt("crypted", "back", QStringLiteral("sbagliata%1").arg(seed));
    // A wrong key can by chance decrypt to a valid padding, for instance a last byte of 1, so
    // success is accepted as long as the contents differ from the plain file.
    if (result.ok) {
      EXPECT_NE(readFile(file("back")), plain);
    } else {
      EXPECT_TRUE(result.error.startsWith("Error with CryptDecrypt - ")) << result.error.toStdString();
      EXPECT_TRUE(result.error.endsWith(" .T."));
      EXPECT_FALSE(QFile::exists(file("back")));  // no partial plain file
    }
  }
  // Only the last round's "back" could still be here, so this also needs seed 39 to end in
  // failure; changing the sizes, seeds or passwords can alter that.
  EXPECT_EQ(entries(), (QStringList{"crypted", "plain"}));
}

TEST_F(ArchiveFileCipherTest, FailuresLeaveNoDestinationAndKeepAnOldOne) {
  ASSERT_TRUE(writeFile(file("plain"), randomBytes(5000, 2)));
  ASSERT_TRUE(encrypt("plain", "crypted").ok);
  ASSERT_TRUE(writeFile(file("old"), "earlier contents"));
  // A damaged ciphertext (cut in the middle of a block) fails at the end.
  QByteArray damaged = readFile(file("crypted"));
  // 5000 plain bytes encrypt to 5008; without 3 they are 5005, which is 625 blocks and 5 stray
  // bytes. The fault shows only after the earlier blocks were processed, and even then "old" must
  // keep its contents.
  damaged.chop(3);
  ASSERT_TRUE(writeFile(file("damaged"), damaged));
  EXPECT_FALSE(decrypt("damaged", "old").ok);
  EXPECT_EQ(readFile(file("old")), QByteArray("earlier contents"));

  const auto missing = encrypt("absent", "out");
  EXPECT_EQ(missing.error, QStringLiteral("Error opening source plaintext file"));
  EXPECT_EQ(decrypt("absent", "out").error, QStringLiteral("Error opening source ciphertext file"));
  EXPECT_FALSE(QFile::exists(file("out")));
  EXPECT_EQ(encrypt("plain", "no/such/folder").error,
            QStringLiteral("Error opening destination ciphertext file"));
  EXPECT_EQ(decrypt("crypted", "no/such/folder").error,
            QStringLiteral("Error opening destination plaintext file"));
  // An existing but read-only destination has to be refused at opening, with its contents kept.
  ASSERT_TRUE(QFile::setPermissions(file("old"), QFile::ReadOwner));
  EXPECT_EQ(decrypt("crypted", "old").error, QStringLiteral("Error opening destination plaintext file"));
  EXPECT_EQ(readFile(file("old")), QByteArray("earlier contents"));
  EXPECT_EQ(entries(), (QStringList{"crypted", "damaged", "old", "plain"}));
}

TEST_F(ArchiveFileCipherTest, SameFileAsSourceAndDestinationIsRefused) {
  const QByteArray plain = randomBytes(1500, 3);
  ASSERT_TRUE(writeFile(file("plain"), plain));
  EXPECT_EQ(encrypt("plain", "plain").error, QStringLiteral("Error opening destination ciphertext file"));
  // The link has another name but leads to the same file, so comparing the two path strings would
  // not notice it.
  ASSERT_TRUE(QFile::link(file("plain"), file("link")));
  EXPECT_FALSE(encrypt("plain", "link").ok);
  EXPECT_FALSE(decrypt("link", "plain").ok);
  EXPECT_EQ(readFile(file("plain")), plain);
}

// The list is compared whole, so wording, order and number of the messages are all fixed, with
// full paths in the first two.
TEST_F(ArchiveFileCipherTest, StatusTextsOfTheSteps) {
  ASSERT_TRUE(writeFile(file("plain"), "x"));
  QStringList texts;
  ASSERT_TRUE(crypto::cipherArchiveFile(CipherDirection::Encrypt, file("plain"), file("crypted"), kPassword,
                                        [&](const QString& text) { texts.append(text); })
                  .ok);
  EXPECT_EQ(texts, (QStringList{"Source file " + file("plain") + " opened",
                                "Destination file " + file("crypted") + " opened", "CSP context acquired",
                                "Hash object created", "Password hashed", "Session key derived from password",
                                "Encrypting file ........... wait please"}));
}

// The key is 16 bytes long: 90 01 50 98 3c from the digest, then eleven zeros. Password characters
// become single Windows-1252 bytes, so the euro sign is 80 and not a UTF-8 sequence.
TEST(ArchiveKey, FirstFiveDigestBytesThenZeros) {
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72
  EXPECT_EQ(crypto::archiveKey("abc").toHex(), QByteArray("900150983c0000000000000000000000"));
  EXPECT_EQ(crypto::passwordBytes(QStringLiteral("àé€x")), QByteArray("\xE0\xE9\x80x"));
}

// An independent RC2 (pycryptodome) reads what we write and writes what we read.
class Rc2PeerTest : public ArchiveFileCipherTest {
 protected:
  // The script's arguments are mode, password, source and target. The effective length of 40 bits
  // must be given apart from the 16-byte key, since RC2's key expansion depends on both. A bad
  // padding makes unpad raise, which shows as a non-zero exit code.
  static QString peer() {
    return QStringLiteral(
        "import sys, hashlib\n"
        "from Cryptodome.Cipher import ARC2\n"
        "from Cryptodome.Util.Padding import pad, unpad\n"
        "mode, password, source, target = sys.argv[1:5]\n"
        "key = hashlib.md5(password.encode('cp1252')).digest()[:5] + bytes(11)\n"
        "cipher = ARC2.new(key, ARC2.MODE_CBC, iv=bytes(8), effective_keylen=40)\n"
        "data = open(source, 'rb').read()\n"
        "out = cipher.encrypt(pad(data, 8)) if mode == 'encrypt' else unpad(cipher.decrypt(data), 8)\n"
        "open(target, 'wb').write(out)\n");
  }
};

// The accented letter and the euro sign make both sides agree on the password's encoding too, not
// only on the cipher.
TEST_F(Rc2PeerTest, PeerDecryptsOurFilesAndWeDecryptItsFiles) {
  const QString password = QStringLiteral("Pàssword€9");
  for (qsizetype size : {0, 999, 1000, 4321}) {
    SCOPED_TRACE(size);
    const QByteArray plain = randomBytes(size, quint32(size) + 7);
    ASSERT_TRUE(writeFile(file("plain"), plain));
    ASSERT_TRUE(encrypt("plain", "ours", password).ok);
    auto run = testsupport::runPython(peer(), {"decrypt", password, file("ours"), file("peer-plain")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(file("peer-plain")), plain);

    run = testsupport::runPython(peer(), {"encrypt", password, file("plain"), file("theirs")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Equal bytes can be demanded because nothing random enters the file: the same password and
    // contents give the same ciphertext on both sides.
    EXPECT_EQ(readFile(file("theirs")), readFile(file("ours")));
    ASSERT_TRUE(decrypt("theirs", "back", password).ok);
    EXPECT_EQ(readFile(file("back")), plain);
  }
}

}  // namespace

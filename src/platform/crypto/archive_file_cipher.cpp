#include "platform/crypto/archive_file_cipher.h"

#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace crypto {
namespace {

constexpr int kKeyBytes = 16;
constexpr int kDigestBytesUsed = 5;
constexpr int kEffectiveKeyBits = 40;
constexpr int kBlockBytes = 8;
// Read unit: whole 1000-byte chunks; the chunking does not show in the file.
constexpr qint64 kChunkBytes = 64 * 1000;

// Windows-1252 characters 0x80..0x9F.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct DigestDeleter {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

struct Texts {
  const char* sourceOpen;
  const char* destinationOpen;
  const char* working;
  const char* cipherCall;
};

constexpr Texts kEncryptTexts{"Error opening source plaintext file",
                              "Error opening destination ciphertext file",
                              "Encrypting file ........... wait please", "Error with CryptEncrypt - "};
constexpr Texts kDecryptTexts{"Error opening source ciphertext file",
                              "Error opening destination plaintext file", "Decrypting a file ",
                              "Error with CryptDecrypt - "};

QString cipherCallError(const Texts& texts, bool finalChunk) {
  return QString::fromLatin1(texts.cipherCall) + QString::number(ERR_get_error()) +
         (finalChunk ? QStringLiteral(" .T.") : QStringLiteral(" .F."));
}

bool sameFile(const QString& a, const QString& b) {
  const QString canonicalA = QFileInfo(a).canonicalFilePath();
  return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// A destination may be replaced unless it is the source or a read-only file
// (no write permission bit, whoever runs the program): the replacement goes
// through a new file, which the folder's permissions alone would allow.
bool mayReplace(const QString& source, const QString& destination) {
  const QFileInfo existing(destination);
  if (sameFile(source, destination)) return false;
  if (!existing.exists()) return true;
  const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  return existing.isFile() && existing.isWritable() && (existing.permissions() & writeBits);
}

FileCipherResult failure(const QString& text) {
  return {false, text};
}

FileCipherResult destinationFailure(const QString& text, const QString& reason = {}) {
  return {false, text, true, reason};
}

// A write into the destination, or its commit, that failed: the fixed
// English text, and the system's reason (the error number the failing call
// left, which a short write sets without the file's own error, or else the
// file's text). `error` is errno as read right after the call.
FileCipherResult writeFailure(const QFileDevice& output, int error) {
  const QString reason = texts::reasonOf(error, 2115, output.errorString());
  return destinationFailure(QStringLiteral("Write error: ") + output.errorString(), reason);
}

// Writes `size` bytes; false with errno as the failing call left it.
bool writeWhole(QFileDevice& output, const char* data, int size) {
  errno = 0;
  return output.write(data, size) == size;
}

}  // namespace

namespace {

// The two providers the cipher needs, held for the rest of the run. They are
// unloaded when the program ends, before OpenSSL's own clean-up at exit (which
// was set up when the first of them loaded), so nothing of theirs is left over.
class CipherProviders {
 public:
  CipherProviders()
      : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")), default_(OSSL_PROVIDER_load(nullptr, "default")) {}
  ~CipherProviders() {
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  }
  CipherProviders(const CipherProviders&) = delete;
  CipherProviders& operator=(const CipherProviders&) = delete;

  bool loaded() const { return legacy_ != nullptr && default_ != nullptr; }

 private:
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

}  // namespace

bool loadCipherProviders() {
  static const CipherProviders providers;
  return providers.loaded();
}

QByteArray passwordBytes(const QString& password) {
  QByteArray bytes;
  bytes.reserve(password.size());
  for (QChar c : password) {
    const char16_t u = c.unicode();
    char byte = '?';
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      byte = char(u);
    } else {
      for (int i = 0; i < 32; ++i)
        if (kWindows1252High[i] == u && u != 0) byte = char(0x80 + i);
    }
    bytes.append(byte);
  }
  return bytes;
}

QByteArray archiveKey(const QString& password) {
  const QByteArray bytes = passwordBytes(password);
  std::unique_ptr<EVP_MD, DigestDeleter> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!md5 || !EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &digestLength, md5.get(), nullptr))
    return QByteArray();
  QByteArray key(kKeyBytes, '\0');
  std::copy(digest, digest + kDigestBytesUsed, key.begin());
  return key;
}

FileCipherResult cipherArchiveFile(CipherDirection direction, const QString& source,
                                   const QString& destination, const QString& password,
                                   const StatusReport& status,
                                   const std::optional<xbase::files::Access>& access) {
  const bool encrypt = direction == CipherDirection::Encrypt;
  const Texts& texts = encrypt ? kEncryptTexts : kDecryptTexts;
  const auto report = [&](const QString& text) {
    if (status) status(text);
  };

  QFile input(source);
  if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    return failure(QString::fromLatin1(texts.sourceOpen));
  report(QStringLiteral("Source file ") + source + QStringLiteral(" opened"));

  QSaveFile output(destination);
  if (!mayReplace(source, destination))
    return destinationFailure(QString::fromLatin1(texts.destinationOpen));
  errno = 0;
  if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    const int error = errno;
    return destinationFailure(QString::fromLatin1(texts.destinationOpen),
                              texts::reasonOf(error, 2116, output.errorString()));
  }
  if (access) {
    // Only what differs from what the file was made with is given.
    const int fd = output.handle();
    xbase::files::giveAccess(fd, *access, xbase::files::accessOf(fd));
  }
  report(QStringLiteral("Destination file ") + destination + QStringLiteral(" opened"));

  std::unique_ptr<EVP_CIPHER, CipherDeleter> rc2(
      loadCipherProviders() ? EVP_CIPHER_fetch(nullptr, "RC2-CBC", nullptr) : nullptr);
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!rc2 || !context) return failure(QStringLiteral("Could not create CSP context"));
  report(QStringLiteral("CSP context acquired"));

  std::unique_ptr<EVP_MD, DigestDeleter> md5(EVP_MD_fetch(nullptr, "MD5", nullptr));
  if (!md5) return failure(QStringLiteral("Could not create hash object"));
  report(QStringLiteral("Hash object created"));
  const QByteArray key = archiveKey(password);
  if (key.isEmpty()) return failure(QStringLiteral("Could not hash password"));
  report(QStringLiteral("Password hashed"));

  const unsigned char zeroIv[kBlockBytes] = {};
  const int enc = encrypt ? 1 : 0;
  if (!EVP_CipherInit_ex(context.get(), rc2.get(), nullptr, nullptr, nullptr, enc) ||
      !EVP_CIPHER_CTX_set_key_length(context.get(), kKeyBytes) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_SET_RC2_KEY_BITS, kEffectiveKeyBits, nullptr) <= 0 ||
      !EVP_CipherInit_ex(context.get(), nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()), zeroIv, enc))
    return failure(QStringLiteral("Could not derive session key"));
  report(QStringLiteral("Session key derived from password"));

  QByteArray plain(kChunkBytes, Qt::Uninitialized);
  QByteArray cipher(kChunkBytes + kBlockBytes, Qt::Uninitialized);
  report(QString::fromLatin1(texts.working));
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  for (;;) {
    const qint64 got = input.read(plain.data(), kChunkBytes);
    if (got < 0) return failure(QStringLiteral("Read error: ") + input.errorString());
    int produced = 0;
    if (got > 0 && !EVP_CipherUpdate(context.get(), out, &produced,
                                     reinterpret_cast<const unsigned char*>(plain.constData()), int(got)))
      return failure(cipherCallError(texts, false));
    if (produced > 0 && !writeWhole(output, cipher.constData(), produced)) return writeFailure(output, errno);
    if (got < kChunkBytes && input.atEnd()) break;
  }
  int produced = 0;
  if (!EVP_CipherFinal_ex(context.get(), out, &produced)) return failure(cipherCallError(texts, true));
  if (produced > 0 && !writeWhole(output, cipher.constData(), produced)) return writeFailure(output, errno);
  // On the disc before it takes its name: a share that caches writes tells
  // only at the sync (or the close) what it could not store, and the copy
  // is what a caller gives its source up for.
  errno = 0;
  if (!output.flush()) return writeFailure(output, errno);
  xbase::fileChangeCheckpoint("file: synced");
  int error = xbase::fileCallFailure("file: synced", destination);
  if (error == 0 && ::fdatasync(output.handle()) != 0) error = errno;
  // The close is commit's, which tells nothing of what a close answers. A
  // share that caches writes may answer the sync and tell only at a close
  // what it could not store; its client writes back and answers at every
  // close of a descriptor, so the close of a copy of this one asks it the
  // same before the file takes its name.
  if (error == 0) error = xbase::fileCallFailure("file: closed", destination);
  if (error == 0) {
    const int copy = ::dup(output.handle());
    if (copy < 0 || ::close(copy) != 0) error = errno;
  }
  if (error != 0) {
    output.cancelWriting();
    return destinationFailure(QStringLiteral("Write error: ") + QString::fromLocal8Bit(std::strerror(error)),
                              texts::systemReason(error));
  }
  errno = 0;
  if (!output.commit()) return writeFailure(output, errno);
  return {true, QString()};
}

}  // namespace crypto

// ENCRYPTFILE on a 100 MB file against a bare OpenSSL RC2-CBC loop over the
// same bytes in memory, in one run. Prints MB/s of both and their ratio (the
// goal is ENCRYPTFILE >= 0.9 of the bare loop).
//
//   build/bench/encryptfile_bench [megabytes]

#include "platform/crypto/archive_file_cipher.h"
#include "services/file_encryption.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace {

// The bare loop: one context, the same key set-up, 64,000-byte updates.
double bareSeconds(const QByteArray& plain, const QByteArray& key) {
  EVP_CIPHER* rc2 = EVP_CIPHER_fetch(nullptr, "RC2-CBC", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  QByteArray out(64000 + 8, Qt::Uninitialized);
  QElapsedTimer timer;
  timer.start();
  EVP_EncryptInit_ex(context, rc2, nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(context, 16);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_SET_RC2_KEY_BITS, 40, nullptr);
  EVP_EncryptInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv);
  unsigned long long checksum = 0;
  for (qsizetype at = 0; at < plain.size(); at += 64000) {
    int produced = 0;
    const int length = int(std::min<qsizetype>(64000, plain.size() - at));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &produced,
                      reinterpret_cast<const unsigned char*>(plain.constData() + at), length);
    checksum += static_cast<unsigned char>(out[0]);
  }
  int produced = 0;
  EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()), &produced);
  const double seconds = timer.nsecsElapsed() / 1e9;
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(rc2);
  if (checksum == 1) std::fprintf(stderr, "\n");  // keeps the loop from being optimised away
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
  const qsizetype size = megabytes * 1000 * 1000;
  QTemporaryDir dir;
  const QString source = dir.filePath("plain.bin");
  const QString target = dir.filePath("crypted.bin");
  QByteArray plain(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  generator.fillRange(reinterpret_cast<quint32*>(plain.data()), size / 4);
  QFile file(source);
  if (!file.open(QIODevice::WriteOnly) || file.write(plain) != size) return 1;
  file.close();

  const QString password = QStringLiteral("Archivio1");
  if (!crypto::loadCipherProviders()) return 1;
  double bestFile = 1e9, bestBare = 1e9;
  for (int round = 0; round < 5; ++round) {
    QFile::remove(target);  // a new destination, as pages are written
    QElapsedTimer timer;
    timer.start();
    if (!ENCRYPTFILE(source, target, password)) return 1;
    bestFile = std::min(bestFile, timer.nsecsElapsed() / 1e9);
    bestBare = std::min(bestBare, bareSeconds(plain, crypto::archiveKey(password)));
  }
  const double mb = double(size) / 1e6;
  std::printf("ENCRYPTFILE %.1f MB: %.1f MB/s\n", mb, mb / bestFile);
  std::printf("bare EVP RC2-CBC loop: %.1f MB/s\n", mb / bestBare);
  std::printf("ratio ENCRYPTFILE / bare loop: %.2f (goal >= 0.9)\n", bestBare / bestFile);
  return 0;
}

#pragma once

// The encrypted form of the archive's page files and attached-file copies.
//
// Format: the whole file is the RC2 (RFC 2268) ciphertext of the whole plain
// file, nothing else: CBC over the whole file with an all-zero IV, PKCS #5
// padding (so n plain bytes give 8 * (n / 8 + 1) bytes). Key: the first 5
// bytes of the MD5 digest of the password's bytes (Windows ANSI code page,
// no terminator, no trimming) followed by 11 zero bytes, 16 key bytes for the
// key schedule with an effective key length of 40 bits — the key the
// Microsoft Base Cryptographic Provider derives by default, so files written
// on Windows read here and the other way round.
//
// The destination is written under a temporary name in its own folder and
// takes its name only when complete: on any failure no destination (and no
// partial file) is left, and an earlier file of that name stays untouched.
// Source and destination must be different files. Given an access, the
// destination takes it through its open file before it takes its name.

#include "platform/xbase/file_access.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace crypto {

enum class CipherDirection { Encrypt, Decrypt };

struct FileCipherResult {
  bool ok = false;
  QString error;  // the fixed English text of what failed; empty on success
  // The failure was the destination's (it could not be opened or written:
  // a full disk, a read-only folder), not the source's or the key's.
  bool destinationFailed = false;
  // The system's own reason for a destination that failed, as it gave it
  // (empty when it gave none, or for another failure).
  QString reason;
};

// Receives the progress texts of the steps ("Source file ... opened", ...).
using StatusReport = std::function<void(const QString&)>;

FileCipherResult cipherArchiveFile(CipherDirection direction, const QString& source,
                                   const QString& destination, const QString& password,
                                   const StatusReport& status = {},
                                   const std::optional<xbase::files::Access>& access = std::nullopt);

// The password's bytes as the key derivation takes them (Windows-1252;
// characters outside it become '?').
QByteArray passwordBytes(const QString& password);

// The 16 RC2 key bytes derived from a password (5 digest bytes + 11 zeros).
QByteArray archiveKey(const QString& password);

// Loads the OpenSSL providers that RC2 needs (legacy and default) once per
// process and keeps them until it ends; false when they are not available.
bool loadCipherProviders();

}  // namespace crypto

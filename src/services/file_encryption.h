#pragma once

// ENCRYPTFILE / DECRYPTFILE: a plain file into its encrypted archive form and
// back, with the archive password (every caller passes CARCHIVEPASSWORD). The
// steps show in the status bar; a failure shows the "Error" box with its fixed
// English text and answers false. The destination is replaced only by a
// complete result; on failure nothing is left under its name.

#include "platform/crypto/archive_file_cipher.h"

#include <QString>

bool ENCRYPTFILE(const QString& source, const QString& destination, const QString& password);
bool DECRYPTFILE(const QString& source, const QString& destination, const QString& password);

// DECRYPTFILE for a caller that stops at a destination it cannot write (a
// copy onto a full disk) and tells the user once in its own words: the
// "Error" box shows only when the source or the key failed; the result says
// which side it was.
crypto::FileCipherResult decryptReportingSourceFailures(const QString& source, const QString& destination,
                                                        const QString& password);

// The cipher's work without a box or a wait pointer (the steps still show
// in the status bar), for a caller that hands a failure back to its window;
// given an access, the destination takes it (see cipherArchiveFile).
crypto::FileCipherResult cipherFileQuietly(crypto::CipherDirection direction, const QString& source,
                                           const QString& destination, const QString& password,
                                           const std::optional<xbase::files::Access>& access = std::nullopt);

// The "Error" box's text for a failure: the cipher's text and the file that
// failed, the one being written or the one read.
QString cipherFailureText(const crypto::FileCipherResult& result, const QString& source,
                          const QString& destination);

#pragma once

// The archive's encrypted files as the core writes and reads them: the
// cipher's work with the archive password, and a failure handed back as the
// notice its window shows (the plain "Error" box naming the file that
// failed; a page's file the archive refused is told as every refused write
// is). Nothing shows a box or a wait pointer here.

#include "archive_core/notice.h"

#include <QString>

namespace archive {

struct CipherAnswer {
  bool ok = false;
  Notice notice;  // empty on success
  bool destinationFailed = false;  // the file written refused (see crypto::FileCipherResult)
  QString reason;                  // the system's reason for that
  explicit operator bool() const { return ok; }
};

// The destination takes its name only when complete; a failure leaves
// nothing under it and an earlier file of that name untouched. An
// encrypted file is the archive's (a page, an attached file's copy): it
// takes the archive's access (addedFileAccess()).
CipherAnswer encryptFile(const QString& source, const QString& destination, const QString& password);
// A page's file, encrypted as above; a page file the archive refused is
// told "Errore di scrittura:" with the file and the system's reason.
CipherAnswer encryptPage(const QString& source, const QString& destination, const QString& password);
CipherAnswer decryptFile(const QString& source, const QString& destination, const QString& password);

}  // namespace archive

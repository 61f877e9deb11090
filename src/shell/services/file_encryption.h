#pragma once

// ENCRYPTFILE / DECRYPTFILE: a plain file into its encrypted archive form and
// back, with the archive password (every caller passes CARCHIVEPASSWORD). The
// steps show in the status bar; a failure shows the "Error" box with its fixed
// English text and answers false. The destination is replaced only by a
// complete result; on failure nothing is left under its name.

#include <QString>

bool ENCRYPTFILE(const QString& source, const QString& destination, const QString& password);
bool DECRYPTFILE(const QString& source, const QString& destination, const QString& password);

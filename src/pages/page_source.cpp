/*
 * Finds a stored page's file, makes it plain where it is encrypted and decodes it into an image.
 * loadPageImage knows only the PageSource interface: it asks for a plain path and reads that file.
 * For the archive each such request decrypts again.
 */
#include "pages/page_source.h"

#include "platform/watch/whole_file.h"
#include "services/file_encryption.h"
#include "services/program_state.h"
#include "services/stored_names.h"

#include <QFile>
#include <QImageReader>

namespace pages {

ArchivePageSource::ArchivePageSource(QString imageFolder, QString workingFolder, QString password)
    : imageFolder_(std::move(imageFolder)),
      workingFolder_(std::move(workingFolder)),
      password_(std::move(password)) {}

ArchivePageSource ArchivePageSource::ofProgram() {
  const ProgramState& state = programState();
  // The values are copied in, so a source keeps them even if the program state changes later.
  return ArchivePageSource(state.CTIFDIRECTORY(), state.CTMPDIRECTORY(), state.CARCHIVEPASSWORD());
}

QString ArchivePageSource::storedFile(const QString& storedName) const {
  return existingStoredFile(imageFolder_, storedName);
}

QString ArchivePageSource::plainFile(const QString& storedName) {
  const QString encrypted = storedFile(storedName);
  if (encrypted.isEmpty() || workingFolder_.isEmpty()) return {};
  const QString plain = storedFileTarget(workingFolder_, plainStoredName(storedName));
  if (!DECRYPTFILE(encrypted, plain, password_)) {
    // Never show what an earlier decryption left under this name.
    QFile::remove(plain);
    return {};
  }
  // Only a copy that decrypted well is handed to the job; a failed one was removed above.
  copies_.keep(plain);
  return plain;
}

QString FolderPageSource::storedFile(const QString& storedName) const {
  return existingStoredFile(folder_, storedName);
}

QImage loadPageImage(PageSource& source, const QString& storedName, const QSize& boundingSize) {
  const QString path = source.plainFile(storedName);
  if (path.isEmpty()) return {};
  QImageReader reader(path);
  // A page cut short shows as one that cannot be read, its decoder never
  // reaching the cut (it fills it grey or prints its complaint).
  if (!watch::pictureFileReachesItsEnd(path, reader.format())) return {};
  // The default size is invalid and means full size, as does a format that cannot tell its size
  // beforehand.
  if (boundingSize.isValid() && reader.size().isValid()) {
    const QSize full = reader.size();
    // Only shrinks, never enlarges: 2480 x 3508 within 800 x 600 decodes at 424 x 600.
    if (full.width() > boundingSize.width() || full.height() > boundingSize.height()) {
      reader.setScaledSize(full.scaled(boundingSize, Qt::KeepAspectRatio));
    }
  }
  return reader.read();
}

}  // namespace pages

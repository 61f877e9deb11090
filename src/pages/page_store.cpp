#include "pages/page_store.h"

#include "archive_core/file_cipher.h"
#include "data/write_refusal.h"
#include "platform/messages/message_sink.h"
#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"
#include "services/program_state.h"
#include "services/stored_names.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace pages {

namespace {

constexpr int kLastPageNumber = 999;  // NUMPAGINA holds 3 digits
constexpr qint64 kShortestPageFile = 100;
constexpr int kImageNotAdded = 1237;
constexpr int kImageNotCreated = 1327;

QString joined(const QString& folder, const QString& name) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder + name
                                                               : folder + QLatin1Char('/') + name;
}

PageStoreResult refused(PageStoreResult::Outcome outcome, const QString& name, const QString& reason,
                        int messageId = kImageNotAdded, const QString& file = {}) {
  PageStoreResult result;
  result.outcome = outcome;
  result.name = name;
  result.reason = reason;
  // The box names the file that refused, where one did, and why.
  if (messageId != 0) {
    const QString heading = texts::text(messageId);
    QString text = heading;
    if (!file.isEmpty() && !reason.contains(file)) text += QStringLiteral("\n") + file;
    if (!file.isEmpty() && !reason.isEmpty() && reason != heading) text += QStringLiteral("\n") + reason;
    result.notice = {QString(), text};
  }
  return result;
}

// Why `writer` wrote no image, in the program's words: the system's reason
// where the file failed (`error`, errno as the write left it), else what
// the writer found wrong, Qt's words in brackets.
QString imageWriteReason(const QImageWriter& writer, int error) {
  switch (writer.error()) {
    case QImageWriter::UnsupportedFormatError:
      return texts::reasonOf(0, 2117, writer.errorString());
    case QImageWriter::InvalidImageError:
      return texts::reasonOf(0, 2118, writer.errorString());
    case QImageWriter::DeviceError:
      return texts::reasonOf(error, 2115, writer.errorString());
    case QImageWriter::UnknownError:
      break;
  }
  return texts::reasonOf(0, 2115, writer.errorString());
}

// The image type of the page tab as the writer's format; empty for another.
QByteArray writerFormat(const QString& imageType) {
  if (imageType.compare(QLatin1String(".JPG"), Qt::CaseInsensitive) == 0) return "jpeg";
  if (imageType.compare(QLatin1String(".TIF"), Qt::CaseInsensitive) == 0) return "tiff";
  return {};
}

// The hourglass while a page is encrypted.
archive::CipherAnswer encryptWaiting(const QString& source, const QString& destination,
                                     const QString& password) {
  messages::MessageSink* sink = messages::messageSink();
  if (sink) sink->setBusy(true);
  archive::CipherAnswer answer = archive::encryptPage(source, destination, password);
  if (sink) sink->setBusy(false);
  return answer;
}

}  // namespace

QString nextPageNumber(const QString& bottomNumPagina, int lastStored) {
  const QString trimmed = bottomNumPagina.trimmed();
  bool isNumber = false;
  const int last = trimmed.isEmpty() ? 0 : trimmed.toInt(&isNumber);
  const int next = std::max(isNumber && last > 0 ? last : 0, lastStored) + 1;
  return next > kLastPageNumber ? QString() : QString::number(next);
}

QString fileExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

PageNameReservation reservePageName(const QString& extension, const data::RecordLocker& lock) {
  PageNameReservation reservation;
  data::InitArgs args;
  args.shared = true;
  auto counters = data::TableClass::make<data::CONTATORI>(args);
  counters->setConcurrencyControl(xbase::ConcurrencyControl::None);
  const data::TakenNumber taken = data::takeNumber(*counters, data::Counter::IMMAGINE, lock);
  const QString countersFile = counters->used() ? counters->path() : counters->dataFilePath();
  // The number is written, synced and unlocked above, or not taken; what
  // the close tells (a share that caches writes) may have cost its write,
  // and the next taker would be given it again.
  const xbase::Status closed = counters->close();
  if (!taken.ok() || !closed.ok()) {
    reservation.reason =
        taken.ok() ? messages::writeFailureText(countersFile, data::failureReason(closed)) : taken.message;
    reservation.file = countersFile;
    return reservation;
  }
  reservation.number = taken.number;
  reservation.name = archive::pageFileName(taken.number, extension);
  reservation.ok = !reservation.name.isEmpty();
  if (!reservation.ok) {
    reservation.reason = QStringLiteral("Nome di pagina oltre %1 caratteri: %2%3")
                             .arg(archive::kPageNameWidth)
                             .arg(data::pageFileStem(taken.number), extension);
  }
  return reservation;
}

PageStoreSetup PageStoreSetup::ofProgram(const QString& documentCode) {
  const ProgramState& state = programState();
  return {state.CTIFDIRECTORY(), state.CTMPDIRECTORY(), state.CARCHIVEPASSWORD(), documentCode};
}

struct PageStore::Prepared {
  std::optional<SuspendedNotifications> suspended;
  QString numPagina;
  QString name;
  QString encryptedFile;
};

PageStore::PageStore(PageList& list, PageStoreSetup setup, PageStoreOwner* owner)
    : list_(list), setup_(std::move(setup)), owner_(owner), lock_(archive::netLockRecordLocker()) {}

// The page number from the bottom row (before the lock, independent of the
// counter), then the name.
PageStoreResult PageStore::reserve(const QString& extension, Prepared& prepared) {
  using Outcome = PageStoreResult::Outcome;
  prepared.suspended.emplace(list_);
  // Stored rows the share fails to give are not none: a page numbered as if
  // they were would take a stored page's number.
  const xbase::Result<int> lastStored = list_.lastStoredPage();
  if (!lastStored.ok()) {
    return refused(Outcome::NotReserved, {}, data::failureReason(lastStored.status()), kImageNotAdded,
                   lastStored.status().failure().path);
  }
  (void)list_.rows().goBottom();
  prepared.numPagina = nextPageNumber(list_.NUMPAGINA(), lastStored.value());
  if (prepared.numPagina.isEmpty()) {
    return refused(Outcome::NotReserved, {}, QStringLiteral("Documento di %1 pagine").arg(kLastPageNumber));
  }
  return reserveName(extension, prepared);
}

// The counter and the name; the name must be new to the image folder in any
// letter case.
PageStoreResult PageStore::reserveName(const QString& extension, Prepared& prepared) {
  using Outcome = PageStoreResult::Outcome;
  const PageNameReservation reservation = reservePageName(extension, lock_);
  if (!reservation.ok)
    return refused(Outcome::NotReserved, reservation.name, reservation.reason, kImageNotAdded,
                   reservation.file);
  prepared.name = reservation.name;
  if (storedNameTaken(setup_.imageFolder, prepared.name)) {
    return refused(Outcome::NameTaken, prepared.name,
                   QStringLiteral("%1 esiste già nella cartella immagini").arg(prepared.name));
  }
  prepared.encryptedFile = joined(setup_.imageFolder, prepared.name);
  PageStoreResult ready;
  ready.outcome = Outcome::Stored;
  ready.name = prepared.name;
  return ready;
}

// Encrypts the plain file under the reserved name and appends its row, or
// writes the name into the current row; a row names its new file only once
// that file is whole.
PageStoreResult PageStore::encryptAndList(const QString& plainFile, Prepared& prepared, bool checkSize,
                                          Entry entry) {
  using Outcome = PageStoreResult::Outcome;
  if (archive::CipherAnswer encrypted = encryptWaiting(plainFile, prepared.encryptedFile, setup_.password);
      !encrypted) {
    // Nothing was left under the name; the cipher's own box tells why.
    PageStoreResult result =
        refused(Outcome::NotWritten, prepared.name, QStringLiteral("Cifratura non riuscita"), 0);
    result.notice = std::move(encrypted.notice);
    return result;
  }
  if (checkSize && QFileInfo(prepared.encryptedFile).size() < kShortestPageFile) {
    if (entry == Entry::CurrentRow) QFile::remove(prepared.encryptedFile);
    return refused(Outcome::TooShort, prepared.name, texts::text(kImageNotCreated), kImageNotCreated);
  }
  xbase::Navigator& rows = list_.rows();
  const bool appending = entry == Entry::NewRow;
  xbase::Status status = appending ? rows.append() : xbase::Status();
  const bool appended = appending && status.ok();
  if (status.ok() && appending) status = rows.fieldPut(u"CODICE", xbase::Value(setup_.documentCode));
  if (status.ok()) status = rows.fieldPut(u"NOMEFILE", xbase::Value(prepared.name));
  if (status.ok() && appending) status = rows.fieldPut(u"NUMPAGINA", xbase::Value(prepared.numPagina));
  if (status.ok()) status = rows.commit();
  if (!status.ok()) {
    if (appended) (void)rows.delete_();
    QFile::remove(prepared.encryptedFile);
    return refused(Outcome::ListFailed, prepared.name, status.message());
  }
  prepared.suspended.reset();
  list_.NOTIFYFILECHANGE();
  if (owner_) {
    owner_->pageWritten(prepared.name);
    owner_->SETDOCUMENTZOOMICON(prepared.encryptedFile);
  }
  PageStoreResult stored;
  stored.outcome = Outcome::Stored;
  stored.name = prepared.name;
  return stored;
}

// Writes the image as the page's working copy, stores that and erases it.
PageStoreResult PageStore::storeWritten(const QImage& image, const QByteArray& format, Prepared& prepared,
                                        Entry entry) {
  // The working copy takes the page's own name: a second spelling of it
  // would make a twin on a disk that tells letter cases apart.
  const QString plain = storedFileTarget(setup_.workingFolder, prepared.name);
  QImageWriter writer(plain, format);
  if (format == "tiff") writer.setCompression(1);  // LZW
  errno = 0;
  if (!writer.write(image)) {
    const QString why = imageWriteReason(writer, errno);
    QFile::remove(plain);
    return refused(PageStoreResult::Outcome::NotWritten, prepared.name, why, kImageNotAdded, plain);
  }
  PageStoreResult result = encryptAndList(plain, prepared, true, entry);
  // The working copy served the encryption alone, stored or not: the page
  // shows from the image in memory, and a later look decrypts its own.
  QFile::remove(plain);
  if (!result.ok()) return result;
  if (owner_) {
    owner_->setPageImage(image);
    owner_->enablePageButtons();
    owner_->REFRESHTEXT();
  }
  return result;
}

PageStoreResult PageStore::storeImage(const QImage& image, const QString& imageType) {
  using Outcome = PageStoreResult::Outcome;
  const QByteArray format = writerFormat(imageType);
  if (image.isNull() || format.isEmpty() || setup_.workingFolder.isEmpty()) {
    return refused(Outcome::NotWritten, {},
                   QStringLiteral("Immagine non valida o tipo %1 sconosciuto").arg(imageType));
  }
  Prepared prepared;
  if (PageStoreResult ready = reserve(imageType, prepared); !ready.ok()) return ready;
  return storeWritten(image, format, prepared, Entry::NewRow);
}

PageStoreResult PageStore::storeFile(const QString& file) {
  using Outcome = PageStoreResult::Outcome;
  if (!QFileInfo(file).isFile()) {
    PageStoreResult nothing;
    nothing.outcome = Outcome::NoSource;
    nothing.reason = QStringLiteral("%1 non esiste").arg(file);
    return nothing;
  }
  Prepared prepared;
  if (PageStoreResult ready = reserve(fileExtension(file), prepared); !ready.ok()) return ready;
  PageStoreResult result = encryptAndList(file, prepared, false, Entry::NewRow);
  if (!result.ok()) return result;
  if (owner_) {
    owner_->enablePageButtons();
    owner_->VEDETIF();
  }
  return result;
}

PageStoreResult PageStore::replaceImage(const QImage& image) {
  using Outcome = PageStoreResult::Outcome;
  const QString current = list_.NOMEFILE();
  const QString extension = fileExtension(current);
  if (current.isEmpty() || image.isNull() || setup_.workingFolder.isEmpty()) {
    return refused(Outcome::NotWritten, {}, QStringLiteral("Nessuna pagina da sostituire"), 0);
  }
  const bool jpeg = extension.compare(QLatin1String(".JPG"), Qt::CaseInsensitive) == 0;
  Prepared prepared;
  prepared.suspended.emplace(list_);
  if (PageStoreResult ready = reserveName(extension, prepared); !ready.ok()) return ready;
  return storeWritten(image, jpeg ? QByteArray("jpeg") : QByteArray("tiff"), prepared, Entry::CurrentRow);
}

PageStoreResult PageStore::replaceWithFile(const QString& file) {
  using Outcome = PageStoreResult::Outcome;
  if (list_.NOMEFILE().isEmpty() || !QFileInfo(file).isFile()) {
    PageStoreResult nothing;
    nothing.outcome = Outcome::NoSource;
    nothing.reason = QStringLiteral("Nessuna pagina da sostituire");
    return nothing;
  }
  Prepared prepared;
  prepared.suspended.emplace(list_);
  if (PageStoreResult ready = reserveName(fileExtension(file), prepared); !ready.ok()) return ready;
  PageStoreResult result = encryptAndList(file, prepared, true, Entry::CurrentRow);
  if (!result.ok()) return result;
  if (owner_) {
    owner_->enablePageButtons();
    owner_->VEDETIF();
  }
  return result;
}

}  // namespace pages

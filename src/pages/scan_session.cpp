/*
 * Runs one press of the scan or replace button, from the user's choices to pages stored in the
 * document's list. prepare fixes the choices, mode and folders for the whole press and disables
 * the window; the acquisition's signals then bring in pages, errors and steps. Each page goes
 * through SCANDOCUMENTO into a page store, directly or by way of a working file depending on the
 * driver, and its name is recorded when stored. pressEnded closes the press, enables the window
 * and emits finished.
 */
#include "pages/scan_session.h"

#include "pages/notice_box.h"
#include "platform/scan/scan_errors.h"
#include "platform/texts/texts.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "ui/framework/desktop_windows.h"

#include <QFile>
#include <QImageWriter>

namespace pages {

namespace {

constexpr int kWaitText = 1112;
constexpr int kWiaFailed = 1400;
constexpr int kLowQuality = 50;

// Only the exact text "2" selects the second road; an empty or unknown driver takes the first.
bool isSecondDriver(const ScanChoices& choices) {
  return choices.driver == QLatin1String("2");
}

// An empty folder gives the bare name, with no slash that would point to the root: "scans" gives
// "scans/UITMP.jpg", "" gives "UITMP.jpg".
QString joined(const QString& folder, const QString& name) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder + name
                                                               : folder + QLatin1Char('/') + name;
}

// Removes both the page file in the image folder and a plain copy of the same name in the working
// folder. An empty path from either lookup is skipped.
void removeStoredPage(const PageStoreSetup& setup, const QString& name) {
  const QString stored = existingStoredFile(setup.imageFolder, name);
  if (!stored.isEmpty()) QFile::remove(stored);
  const QString plain = storedFileTarget(setup.workingFolder, name);
  if (!plain.isEmpty()) QFile::remove(plain);
}

}  // namespace

scan::ScanRequest scanRequest(const ScanChoices& choices) {
  scan::ScanRequest request;
  request.device = choices.device;
  if (isSecondDriver(choices)) {
    // The remaining choices are left out of the request, which keeps its defaults for them.
    request.frame = scan::ScanRequest::Frame::DeviceOwn;
    return request;
  }
  request.setFormat(choices.formatCode);
  request.pixelType = choices.pixelType;
  // Text that is not a positive number leaves the request's default resolution: " 300 " gives 300,
  // while "Low", "" and "0" change nothing.
  bool isNumber = false;
  const int dpi = choices.resolution.trimmed().toInt(&isNumber);
  if (isNumber && dpi > 0) request.resolution = dpi;
  request.feeder = choices.feeder;
  return request;
}

QString workingScanFile(const QString& workingFolder, const QString& imageType) {
  const bool tiff = imageType.compare(QLatin1String(".TIF"), Qt::CaseInsensitive) == 0;
  return joined(workingFolder, tiff ? QStringLiteral("UITMP.tif") : QStringLiteral("UITMP.jpg"));
}

bool writeWorkingScan(const QImage& page, const QString& file, const QString& resolution) {
  // The format follows the file's ending, so content and name agree with what workingScanFile
  // chose.
  const bool tiff = file.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive);
  // The name is the same for every sheet, so the old file goes first and cannot be mistaken for
  // this page if writing fails.
  QFile::remove(file);
  QImageWriter writer(file, tiff ? QByteArray("tiff") : QByteArray("jpeg"));
  if (tiff) {
    writer.setCompression(1);  // LZW
  } else if (resolution == QLatin1String("Low")) {
    writer.setQuality(kLowQuality);
  }
  if (writer.write(page)) return true;
  // A failed write may leave part of a file behind, which must not be stored as a page.
  QFile::remove(file);
  return false;
}

ScanSession::ScanSession(PageList& list, PageStoreOwner* owner, QWidget* window, QObject* parent)
    : QObject(parent), list_(list), owner_(owner), window_(window), lock_(archive::netLockRecordLocker()) {
  connect(&acquisition_, &scan::Acquisition::pageAcquired, this, &ScanSession::ONTWAINDIBACQUIRE);
  connect(&acquisition_, &scan::Acquisition::errorOccurred, this, &ScanSession::ONTWAINERROR);
  connect(&acquisition_, &scan::Acquisition::stepReached, this, &ScanSession::ONTWAINSTATECHANGE);
  connect(&acquisition_, &scan::Acquisition::finished, this, &ScanSession::pressEnded);
}

ScanSession::~ScanSession() = default;

// Refuses while a press runs, before touching any member, because the running press still reads
// its choices, mode and folders from them. Otherwise it clears the names and the error flag of the
// last press.
bool ScanSession::prepare(const ScanChoices& choices, TIPOSCAN mode, const PageStoreSetup& setup) {
  if (acquisition_.isRunning()) return false;
  choices_ = choices;
  mode_ = mode;
  setup_ = setup;
  stored_.clear();
  reported_ = false;
  if (window_) window_->setEnabled(false);
  return true;
}

bool ScanSession::start(const ScanChoices& choices, TIPOSCAN mode, const PageStoreSetup& setup) {
  if (!prepare(choices, mode, setup)) return false;
  if (acquisition_.start(ONTWAINSOURCEOPEN())) return true;
  // The acquisition did not start, so the window is enabled here and not left to pressEnded.
  if (window_) window_->setEnabled(true);
  return false;
}

scan::AcquisitionOutcome ScanSession::exec(const ScanChoices& choices, TIPOSCAN mode,
                                           const PageStoreSetup& setup) {
  // A refused press answers with a default outcome and leaves the running one alone.
  if (!prepare(choices, mode, setup)) return {};
  return acquisition_.exec(ONTWAINSOURCEOPEN());
}

scan::ScanRequest ScanSession::ONTWAINSOURCEOPEN() const {
  return scanRequest(choices_);
}

void ScanSession::ONTWAINSTATECHANGE(scan::Acquisition::Step) {
  MYINFOMESSAGE(texts::text(kWaitText));
}

void ScanSession::ONTWAINERROR(int code) {
  const ui::BoxesOver overTheForm(window_);
  if (isSecondDriver(choices_)) {
    // The second driver keeps its one message for any failure of the road.
    if (reported_) return;
    reported_ = true;
    MESSAGGIO(texts::text(kWiaFailed));
    return;
  }
  AFERRORMSG(scan::errorText(code));
}

// Stores one page by the road of the driver and the mode, and tells the store's notice. The page
// store is built anew for each page from the press's setup and record lock.
PageStoreResult ScanSession::SCANDOCUMENTO(const QImage& page) {
  PageStore pageStore(list_, setup_, owner_);
  pageStore.setRecordLocker(lock_);
  PageStoreResult result;
  if (!isSecondDriver(choices_)) {
    result = mode_ == TIPOSCAN::SOSTITUISCI ? pageStore.replaceImage(page)
                                            : pageStore.storeImage(page, choices_.imageType);
  } else {
    const QString working = workingScanFile(setup_.workingFolder, choices_.imageType);
    // An empty folder is refused first, since the working file would otherwise land in the
    // program's current directory.
    if (setup_.workingFolder.isEmpty() || !writeWorkingScan(page, working, choices_.resolution)) {
      ONTWAINERROR(scan::CreateFileError);
      // A default result has the outcome NotWritten, so ONTWAINDIBACQUIRE does not count the page
      // as stored.
      return {};
    }
    result =
        mode_ == TIPOSCAN::SOSTITUISCI ? pageStore.replaceWithFile(working) : pageStore.storeFile(working);
    // The sheet's plain file goes once its page is stored (or refused).
    QFile::remove(working);
  }
  const ui::BoxesOver overTheForm(window_);
  tell(result.notice);
  return result;
}

// In replace mode every sheet of a feeder replaces the same page again: the
// file of the sheet before, named by no stored row, goes.
void ScanSession::dropEarlierReplacement() {
  if (mode_ != TIPOSCAN::SOSTITUISCI || stored_.size() < 2) return;
  // The last name is the page just stored, the one before it the sheet it replaced: with names A
  // and B the size is 2 and index 0 removes A. The page the document had before the press is never
  // in this list, so its file stays.
  removeStoredPage(setup_, stored_.at(stored_.size() - 2));
}

void ScanSession::ONTWAINDIBACQUIRE(const QImage& page) {
  const PageStoreResult result = SCANDOCUMENTO(page);
  if (!result.ok()) return;
  // Recorded before the cleanup, which counts on the newest name being last. A page that was not
  // stored never gets here, and the press goes on with the next sheet.
  stored_.append(result.name);
  dropEarlierReplacement();
  list_.NOTIFYFILECHANGE();
}

void ScanSession::pressEnded(const scan::AcquisitionOutcome& outcome) {
  // The wait is over, whether the device was reached or not: its text goes.
  takeBackInfoMessage(texts::text(kWaitText));
  // Enabled before finished is emitted, so that receivers find the form usable again.
  if (window_) window_->setEnabled(true);
  if (owner_) owner_->REFRESHTEXT();
  emit finished(outcome);
}

}  // namespace pages

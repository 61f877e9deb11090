#pragma once

// OTWAIN: the scan session of a document form. One press of the page tab's
// scan or replace button runs one scan::Acquisition on its worker thread;
// each page reaches the GUI thread and goes through the page store at once,
// so the pages of a feeder are stored while later sheets are still read.
// The form's window is disabled from the start of a press to its end, the
// status bar shows text 1112 at each step and is cleared at its end. What a press tells in a box (a
// failure, a page not stored) goes over the form, whichever window the user
// went to while the device was looked for.
//
// Both scanner drivers scan through SANE and keep their own roads: "1"
// applies the page tab's format, pixel type, resolution and feeder box and
// stores the image after the image type (reporting failures by the TWAIN
// kit's codes, once each); "2" takes one page in the device's own frame and
// mode, writes it to the working file "UITMP." + "jpg" or "tif" (JPEG
// quality 50 with "Low"), stores that file unchanged, and reports any failure
// with text 1400.

#include "pages/page_list.h"
#include "pages/page_store.h"
#include "platform/scan/acquisition.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace pages {

// The page tab's choices for one press.
struct ScanChoices {
  QString driver = QStringLiteral("1");  // TIPODRIVER: "1" or "2"
  QString device;                        // ORLIX.INI [TWAIN] "Device"; empty: the first SANE lists
  int formatCode = 0;                    // FORMATPAGE's value
  int pixelType = -1;                    // PIXTYPE's value
  QString resolution;                    // "100".."300", or "Low"/"High" with driver "2"
  QString imageType = QStringLiteral(".JPG");
  bool feeder = false;  // "Multipagina"
};

// The SANE request of the choices: driver "2" asks one page in the device's
// own frame and mode.
scan::ScanRequest scanRequest(const ScanChoices& choices);

// Driver "2"'s working file: the folder + "UITMP." + "tif" for ".TIF", else "jpg".
QString workingScanFile(const QString& workingFolder, const QString& imageType);
// Writes a page to the working file: JPEG at quality 50 with "Low", Qt's
// default otherwise; TIFF with LZW. The file is replaced.
bool writeWorkingScan(const QImage& page, const QString& file, const QString& resolution);

class ScanSession : public QObject {
  Q_OBJECT
 public:
  // The page list and the hooks of the form's page store; the window is the
  // one disabled while a press runs.
  ScanSession(PageList& list, PageStoreOwner* owner, QWidget* window, QObject* parent = nullptr);
  ~ScanSession() override;

  // Starts a press; false while another runs. Pages go to a new row each
  // (AGGIUNGI) or replace the current row's page (SOSTITUISCI).
  bool start(const ScanChoices& choices, TIPOSCAN mode, const PageStoreSetup& setup);
  // Runs a press to its end while events run.
  scan::AcquisitionOutcome exec(const ScanChoices& choices, TIPOSCAN mode, const PageStoreSetup& setup);
  bool isRunning() const { return acquisition_.isRunning(); }
  void cancel() { acquisition_.cancel(); }

  // The calls that move the pages of the next presses (tests script a device).
  void setTransfer(scan::PageTransferFactory make) { acquisition_.setTransfer(std::move(make)); }

  // The counter's record lock of the page store (tests put their own).
  void setRecordLocker(data::RecordLocker lock) { lock_ = std::move(lock); }

  // The names stored by the last press, in order.
  const QStringList& storedNames() const { return stored_; }

 signals:
  // The press ended; the window is enabled again.
  void finished(const scan::AcquisitionOutcome& outcome);

 private:
  // The source is open: the settings it takes for this press (format,
  // pixel type, resolution, feeder), from the page tab's choices.
  scan::ScanRequest ONTWAINSOURCEOPEN() const;
  // One page arrived: it goes to SCANDOCUMENTO.
  void ONTWAINDIBACQUIRE(const QImage& page);
  // The acquisition reports a failure.
  void ONTWAINERROR(int code);
  // The acquisition moved on: the status bar says to wait.
  void ONTWAINSTATECHANGE(scan::Acquisition::Step step);
  void pressEnded(const scan::AcquisitionOutcome& outcome);
  bool prepare(const ScanChoices& choices, TIPOSCAN mode, const PageStoreSetup& setup);
  // Stores the page as a new one (AGGIUNGI) or over the current row's (SOSTITUISCI).
  PageStoreResult SCANDOCUMENTO(const QImage& page);
  void dropEarlierReplacement();

  PageList& list_;
  PageStoreOwner* owner_;
  QPointer<QWidget> window_;
  scan::Acquisition acquisition_;
  data::RecordLocker lock_;
  ScanChoices choices_;
  TIPOSCAN mode_ = TIPOSCAN::AGGIUNGI;
  PageStoreSetup setup_;
  QStringList stored_;
  bool reported_ = false;  // driver "2" names its failure once
};

}  // namespace pages

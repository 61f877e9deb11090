/*
 * Packs files into a zip under a working name and then copies the result to the target, all on the
 * window's own thread inside a modal dialog. SHOW settles the working name, checks the room and
 * runs the dialog; its first showEvent queues DOBACKUP. During packing the engine's callback moves
 * the bar and lets pending events run, so a press of "Cancel" can set LABORT, which the callback
 * returns as the request to stop. FILES and TARGET must be filled in before SHOW, as ZIPDOCUMENT
 * does.
 */
#include "pages/zip_window.h"

#include "platform/messages/message_sink.h"
#include "services/program_state.h"
#include "services/shell_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace {

// A new unique name in the folder, made by creating the file and erasing it.
QString uniqueWorkingName(const QString& folder) {
  // An empty or missing folder gives an empty name, which SHOW turns into NoTempFile.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
  QTemporaryFile file(QDir(folder).filePath(QStringLiteral("KivXXXXXX")));
  file.setAutoRemove(true);
  if (!file.open()) return {};
  // The name is read while the file is still open; leaving the function then erases the file
  // through auto-remove.
  return file.fileName();
}

}  // namespace

BACKUPWND::BACKUPWND(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Backup"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  WORK = new QLabel(QStringLiteral("Zipping"), this);
  FILETEXT = new QLabel(QStringLiteral("File"), this);
  for (QLabel* label : {WORK, FILETEXT}) {
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  // Long paths must not widen the window.
  FILETEXT->setMinimumWidth(1);
  FILETEXT->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  PROGRESSBAR1 = new QProgressBar(this);
  PROGRESSBAR1->setTextVisible(false);
  layout->addWidget(PROGRESSBAR1);
  CANCELPB_ = new QPushButton(QStringLiteral("Cancel"), this);
  layout->addWidget(CANCELPB_, 0, Qt::AlignHCenter);
  connect(CANCELPB_, &QPushButton::clicked, this, &BACKUPWND::CANCELPB);
  resize(348, 138);
  freeSpace = [](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); };
}

int BACKUPWND::SHOW() {
  // A working name set beforehand is kept.
  if (TEMPFILE.isEmpty()) TEMPFILE = uniqueWorkingName(programState().CTMPDIRECTORY());
  if (TEMPFILE.isEmpty()) return NoTempFile;
  // Files of 1,000,000 bytes in total need 1,060,000 free where the working file goes, as if
  // nothing could be compressed. Too little room ends as Stopped before the window appears.
  const qint64 needed = ziparchive::totalSize(FILES) + kSpareBytes;
  if (!freeSpace || freeSpace(QFileInfo(TEMPFILE).absolutePath()) < needed) return Stopped;
  return exec();
}

void BACKUPWND::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The work starts once the window is on the screen.
  if (!LSTARTED)
    messages::later(this, [this] {
      // Tested again because "Cancel" may have closed the window, or a second show queued another
      // call, between the queuing and this run.
      if (!LSTARTED) DOBACKUP();
    });
}

void BACKUPWND::reject() {
  // Escape and the title bar's close ask the same as "Cancel".
  CANCELPB();
}

void BACKUPWND::finish(int result) {
  // With both flags down, a later CANCELPB closes the window instead of just setting LABORT.
  LZIPPING = LCOPYING = false;
  done(result);
}

void BACKUPWND::DOBACKUP() {
  LSTARTED = LZIPPING = true;
  WORK->setText(QStringLiteral("Compressing"));
  if (QFileInfo::exists(TEMPFILE) && !QFile::remove(TEMPFILE)) return finish(TempFileStays);
  const ziparchive::AddResult added = ziparchive::addFiles(
      TEMPFILE, FILES, [this](ziparchive::Progress action, const QString& name, qint64 size) {
        return ONKIVZIPPROGRESS(action, name, size);
      });
  // This test comes before the one for a stop, so a run that ends with no file added gives
  // NothingCompressed even if LABORT is set.
  if (added.filesAdded == 0) return finish(NothingCompressed);
  LZIPPING = false;
  if (LABORT || added.stopped) return finish(Stopped);
  if (!added.error.isEmpty()) return finish(EngineError);
  LCOPYING = true;
  WORK->setText(QStringLiteral("Copying"));
  FILETEXT->setText(TARGET);
  resetBar(100);
  // The target is replaced only by a complete copy.
  const bool copied = ziparchive::publishCopy(TEMPFILE, TARGET + QStringLiteral(".ZIP"));
  LCOPYING = false;
  // The working file goes whether or not the copy succeeded.
  QFile::remove(TEMPFILE);
  if (!copied) return finish(CopyFailed);
  finish(LABORT ? Stopped : Done);
}

void BACKUPWND::CANCELPB() {
  // The window stays open here: the engine learns of the stop from its next progress report, and
  // DOBACKUP then closes the window itself.
  if (LZIPPING || LCOPYING) {
    LABORT = true;
    return;
  }
  // Outside the work nothing was made: "Cancel" never reads as success.
  if (!LSTARTED) LSTARTED = true;
  // LSTARTED is set by now, so a DOBACKUP still waiting in the queue does nothing.
  done(Stopped);
}

void BACKUPWND::resetBar(int maximum) {
  PROGRESSBAR1->setRange(1, maximum);
  PROGRESSBAR1->setValue(1);
  stepsTaken = 0;
}

void BACKUPWND::stepBar() {
  ++stepsTaken;
  if (PROGRESSBAR1->value() < PROGRESSBAR1->maximum()) PROGRESSBAR1->setValue(PROGRESSBAR1->value() + 1);
}

bool BACKUPWND::ONKIVZIPPROGRESS(ziparchive::Progress action, const QString& fileName, qint64 size) {
  switch (action) {
    case ziparchive::Progress::NewFile: {
      FILETEXT->setText(QDir::fromNativeSeparators(fileName));
      const qint64 quotient = size / ziparchive::kProgressStep;
      // One bar unit stands for one kProgressStep of data: a file of five and a half steps gets a
      // maximum of 5, one under two steps gets 1. The cap keeps a huge size within the bar's int
      // range.
      resetBar(quotient > 1 ? static_cast<int>(std::min<qint64>(quotient, INT_MAX)) : 1);
      // A file shorter than one step counts as a step at once, though a bar running from 1 to 1
      // cannot move.
      if (size < ziparchive::kProgressStep) stepBar();
      break;
    }
    case ziparchive::Progress::Update:
      // With a maximum of 5 the bar starts at 1 and takes four updates; further ones change
      // neither the bar nor stepsTaken.
      if (PROGRESSBAR1->value() < PROGRESSBAR1->maximum()) stepBar();
      break;
    case ziparchive::Progress::EndFile:
      FILETEXT->clear();
      PROGRESSBAR1->setRange(1, 10);
      PROGRESSBAR1->setValue(1);
      break;
  }
  // "Cancel" is pressed while the engine works.
  QCoreApplication::processEvents();
  return LABORT;
}

bool BACKUPWND::ONKIVZIPMESSAGE(int, const QString&) {
  return false;
}

bool ZIPDOCUMENT(QWidget* owner, const QStringList& files) {
  BACKUPWND window(owner);
  window.FILES = files;
  // No extension here, since DOBACKUP appends ".ZIP" to the target.
  window.TARGET = QDir(programState().CTMPDIRECTORY()).filePath(QStringLiteral("Document"));
  const int result = window.SHOW();
  const auto stop = [](const QString& text) {
    showMessageBox(messages::BoxKind::Stop, QStringLiteral("Stop !"), text);
  };
  switch (result) {
    case BACKUPWND::Stopped:
      MESSAGGIO(QStringLiteral("Cancel"), QString());
      break;
    case BACKUPWND::NoTempFile:
      stop(QStringLiteral("Missing Temp FileName in call."));
      break;
    case BACKUPWND::NothingCompressed:
      stop(QStringLiteral("Error during Compression."));
      break;
    case BACKUPWND::TempFileStays:
      stop(QStringLiteral("Cannot suppress existing Temp File."));
      break;
    // Done, EngineError and CopyFailed arrive here, and the sign tells them apart: 1 is success,
    // -7 and -9 are failures.
    default:
      if (result > 0)
        INFOMESSAGEWHILEBUSY(QStringLiteral("Zipped file ..............."));
      else  // the archive that was not made
        stop(QStringLiteral("Error") + QStringLiteral("\n") + window.TARGET + QStringLiteral(".ZIP"));
  }
  return result > 0;
}

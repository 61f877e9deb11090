#pragma once

// BACKUPWND: the small modal window that packs files into one zip archive
// (platform/zip) and shows the phase, the file being packed and its
// progress, with "Cancel". It packs into a working file of the program's
// own temporary folder and copies the finished archive to TARGET + ".ZIP";
// a stop or failure leaves an earlier archive of that name as it was.
// ZIPDOCUMENT is the document form's zip operation, with its reports.

#include "platform/zip/zip_archive.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class BACKUPWND : public QDialog {
  Q_OBJECT
 public:
  // The window's results.
  enum Result {
    Done = 1,
    Stopped = 0,  // the user stopped it, or too little free space
    NoTempFile = -1,
    NothingCompressed = -3,
    TempFileStays = -5,
    EngineError = -7,  // the zip engine failed
    CopyFailed = -9,   // the finished archive could not be copied to its target
  };
  // Room kept free beyond the files' sizes.
  static constexpr qint64 kSpareBytes = 60000;

  explicit BACKUPWND(QWidget* owner = nullptr);

  // Prepares the work, checks the free space and shows the window modally;
  // its result.
  int SHOW();
  void DOBACKUP();
  // Before and after the work, closes the window with 0; during it, asks the
  // engine to stop.
  void CANCELPB();
  // A progress report of the zip engine; true asks it to stop.
  virtual bool ONKIVZIPPROGRESS(ziparchive::Progress action, const QString& fileName, qint64 size);
  // The engine's messages are not shown.
  bool ONKIVZIPMESSAGE(int number, const QString& text);

  QStringList FILES;
  QString TARGET;
  QString TEMPFILE;
  bool LABORT = false;
  bool LSTARTED = false;
  bool LZIPPING = false;
  bool LCOPYING = false;

  QLabel *WORK, *FILETEXT;
  QProgressBar* PROGRESSBAR1;
  QPushButton* CANCELPB_;
  // Steps the bar took since the current file began (tests read it).
  int stepsTaken = 0;

  // The free bytes of the folder's file system (tests put their own).
  std::function<qint64(const QString& folder)> freeSpace;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void resetBar(int maximum);
  void stepBar();
  void finish(int result);
};

// The document form's zip operation: packs the files into "Document.ZIP" of
// the temporary folder and reports how it ended. True when the archive was
// made.
bool ZIPDOCUMENT(QWidget* owner, const QStringList& files);

#pragma once

// The disc burner: xorriso, run as its own process with an argument list.
// A folder becomes an ISO 9660 image with Rock Ridge and Joliet names
// (`-as mkisofs -r -J`: the image's modes are rationalised, so the disc is
// readable by everyone whatever the folder's own modes), which is then
// written to the first drive xorriso finds (`-as cdrecord`) or, with no
// drive, kept as the ISO file the caller names.
//
// Everything runs asynchronously on the caller's thread through QProcess;
// xorriso's progress lines and its problem messages are handed on as text.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace disc {

// The xorriso program found on PATH; empty when it is not installed.
QString xorrisoProgram();

// The volume name of every image.
inline constexpr char kVolumeId[] = "ORLIXDOC";

// The argument lists of the three runs.
QStringList deviceListArguments();
QStringList imageArguments(const QString& rootFolder, const QString& isoFile);
QStringList burnArguments(const QString& device, const QString& isoFile);

// The drive addresses in the output of `xorriso -devices`, in its order.
QStringList parseDevices(const QString& output);
// The message of an xorriso line of severity SORRY, FAILURE, FATAL or ABORT
// ("xorriso : FAILURE : Cannot ..." gives "Cannot ..."); empty for others.
QString problemMessage(const QString& line);
// The progress text of an UPDATE line; empty for others.
QString progressMessage(const QString& line);

// One run of xorriso. Reads its output line by line as it comes.
class XorrisoRun : public QObject {
  Q_OBJECT
 public:
  explicit XorrisoRun(QObject* parent = nullptr);
  ~XorrisoRun() override;

  void start(const QString& program, const QStringList& arguments);
  bool running() const;

  // Everything xorriso wrote, both channels.
  const QString& output() const { return output_; }
  // The last problem line's message (problemMessage), or the reason the
  // process could not run; empty when there was none.
  const QString& lastProblem() const { return lastProblem_; }

 signals:
  void progress(const QString& text);
  // `ok`: the process ran and ended with exit code 0.
  void finished(bool ok);

 private:
  void readLines(bool flush);

  QProcess process_;
  QByteArray pending_;
  QString output_;
  QString lastProblem_;
};

// The whole burn of a folder: the drive list, the image, and the burn to the
// first drive or, without a drive, the ISO file that `askIsoFile` names.
class DiscBurner : public QObject {
  Q_OBJECT
 public:
  enum class Outcome {
    Burned,        // written to `detail`, the drive
    ImageSaved,    // kept as the ISO file `detail`
    Cancelled,     // no drive, and no file name was given
    NotInstalled,  // no xorriso on PATH
    Failed,        // xorriso failed; `detail` is its last problem message
  };
  Q_ENUM(Outcome)

  explicit DiscBurner(QObject* parent = nullptr);
  ~DiscBurner() override;

  // The file the image is saved to when there is no drive; "" cancels.
  std::function<QString()> askIsoFile;
  // Whether drives are looked for at all (tests keep off a developer's drive).
  bool lookForDrives = true;
  // The program; xorrisoProgram() unless set.
  QString program;

  // Starts the burn of `rootFolder`; the outcome comes with finished().
  void start(const QString& rootFolder);
  bool running() const { return step_ != Step::Idle; }

 signals:
  void progress(const QString& text);
  void finished(disc::DiscBurner::Outcome outcome, const QString& detail);

 private:
  enum class Step { Idle, Devices, Image, Burn };
  void runStep(Step step, const QStringList& arguments);
  void stepFinished(bool ok);
  void makeImage(const QString& isoFile);
  void end(Outcome outcome, const QString& detail);

  Step step_ = Step::Idle;
  QString rootFolder_;
  QString device_;
  QString isoFile_;
  std::unique_ptr<QTemporaryDir> imageFolder_;
  QPointer<XorrisoRun> run_;
};

}  // namespace disc

/*
 * Drives the external xorriso program through up to three runs: list the drives, make an ISO
 * image, burn it. XorrisoRun wraps one process and turns its output into lines, progress texts and
 * a last problem. DiscBurner starts a fresh XorrisoRun for each step, and stepFinished() chooses
 * what follows from step_ and device_. Outcomes leave through end(), which emits finished(). The
 * argument builders and line parsers work on plain text and start no process.
 */
#include "platform/disc/xorriso.h"

#include "platform/texts/texts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>

namespace disc {

namespace {

// "xorriso : FAILURE : text", "libburn : SORRY : text", "libisofs: FAILURE : text".
const QRegularExpression& severityLine() {
  static const QRegularExpression pattern(QStringLiteral("^\\s*\\S+\\s*:\\s*([A-Z]+)\\s*:\\s*(.*)$"));
  return pattern;
}

// Empty for a line of another form, for a severity not asked for and for a message without text;
// callers read all three as "nothing to tell".
QString messageOfSeverity(const QString& line, const QStringList& severities) {
  const auto match = severityLine().match(line);
  if (!match.hasMatch() || !severities.contains(match.captured(1))) return QString();
  return match.captured(2).trimmed();
}

QString absolute(const QString& path) {
  return QFileInfo(path).absoluteFilePath();
}

}  // namespace

QString xorrisoProgram() {
  return QStandardPaths::findExecutable(QStringLiteral("xorriso"));
}

QStringList deviceListArguments() {
  return {QStringLiteral("-devices")};
}

QStringList imageArguments(const QString& rootFolder, const QString& isoFile) {
  // Absolute paths: a name that begins with "-" is never taken for an option.
  return {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-r"), QStringLiteral("-J"),
          QStringLiteral("-V"),  QString::fromLatin1(kVolumeId), QStringLiteral("-o"), absolute(isoFile),
          absolute(rootFolder)};
}

QStringList burnArguments(const QString& device, const QString& isoFile) {
  return {QStringLiteral("-as"), QStringLiteral("cdrecord"), QStringLiteral("-v"), QStringLiteral("dev=") + device,
          QStringLiteral("-eject"), absolute(isoFile)};
}

QStringList parseDevices(const QString& output) {
  // MultilineOption lets ^ match at each line, so one pass finds all drives: a line starting "0
  // -dev '/dev/sr0'" gives /dev/sr0.
  static const QRegularExpression drive(QStringLiteral("^\\s*\\d+\\s+-dev\\s+'([^']+)'"),
                                        QRegularExpression::MultilineOption);
  QStringList devices;
  for (auto it = drive.globalMatch(output); it.hasNext();) devices << it.next().captured(1);
  return devices;
}

QString problemMessage(const QString& line) {
  static const QStringList problems = {QStringLiteral("SORRY"), QStringLiteral("FAILURE"),
                                       QStringLiteral("FATAL"), QStringLiteral("ABORT")};
  return messageOfSeverity(line, problems);
}

QString progressMessage(const QString& line) {
  return messageOfSeverity(line, {QStringLiteral("UPDATE")});
}

// --- XorrisoRun ------------------------------------------------------------

XorrisoRun::XorrisoRun(QObject* parent) : QObject(parent) {
  // With the channels merged, the one ready signal below covers standard error too.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { readLines(false); });
  connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    // Takes in a last line without a line end first, so output() and lastProblem() are complete
    // when finished() is emitted.
    readLines(true);
    emit finished(status == QProcess::NormalExit && exitCode == 0);
  });
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Only a process that failed to start gets no finished signal from QProcess. A crash raises
    // both signals, and handling it here as well would report the end twice.
    if (error != QProcess::FailedToStart) return;
    lastProblem_ = texts::reasonOf(0, 2119, process_.errorString());
    emit finished(false);
  });
}

XorrisoRun::~XorrisoRun() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

void XorrisoRun::start(const QString& program, const QStringList& arguments) {
  pending_.clear();
  output_.clear();
  lastProblem_.clear();
  process_.start(program, arguments, QIODevice::ReadOnly);
}

bool XorrisoRun::running() const {
  return process_.state() != QProcess::NotRunning;
}

// Output comes in chunks that may cut a line or a multi-byte character, so bytes wait in pending_
// and are decoded only as whole lines. "xorriso : UPDA" stays there until "TE : text" and its line
// end arrive.
void XorrisoRun::readLines(bool flush) {
  pending_ += process_.readAllStandardOutput();
  for (;;) {
    qsizetype end = pending_.indexOf('\n');
    if (end < 0) {
      if (!flush || pending_.isEmpty()) return;
      // The unfinished rest counts as a line; the removal below then empties pending_ and the next
      // turn returns.
      end = pending_.size();
    }
    const QString line = QString::fromLocal8Bit(pending_.left(end)).trimmed();
    pending_.remove(0, end + 1);
    if (line.isEmpty()) continue;
    output_ += line + QLatin1Char('\n');
    // A later problem replaces an earlier one, while a line without a problem leaves it standing.
    if (const QString problem = problemMessage(line); !problem.isEmpty()) lastProblem_ = problem;
    if (const QString text = progressMessage(line); !text.isEmpty()) emit progress(text);
  }
}

// --- DiscBurner ------------------------------------------------------------

DiscBurner::DiscBurner(QObject* parent) : QObject(parent) {}

DiscBurner::~DiscBurner() = default;

void DiscBurner::start(const QString& rootFolder) {
  // A call during a burn is dropped without a finished() of its own.
  if (running()) return;
  if (program.isEmpty()) program = xorrisoProgram();
  if (program.isEmpty()) {
    end(Outcome::NotInstalled, QString());
    return;
  }
  rootFolder_ = rootFolder;
  device_.clear();
  isoFile_.clear();
  if (lookForDrives) {
    runStep(Step::Devices, deviceListArguments());
  } else {
    // step_ is still Idle here, which keeps stepFinished() from parsing the output of an earlier
    // burn's run.
    stepFinished(true);  // as if the list had been empty
  }
}

void DiscBurner::runStep(Step step, const QStringList& arguments) {
  step_ = step;
  // This is usually reached from the old run's own finished() signal, so that object must outlive
  // the current call; deleteLater() removes it once control is back in the event loop.
  if (run_) run_->deleteLater();
  run_ = new XorrisoRun(this);
  connect(run_, &XorrisoRun::progress, this, &DiscBurner::progress);
  connect(run_, &XorrisoRun::finished, this, &DiscBurner::stepFinished);
  run_->start(program, arguments);
}

void DiscBurner::makeImage(const QString& isoFile) {
  isoFile_ = isoFile;
  runStep(Step::Image, imageArguments(rootFolder_, isoFile_));
}

// Moves the burn on after each run. The drive list ignores `ok`: a failed listing shows no drives
// and leads to the question for a file name. The image and burn steps end the whole burn on
// failure, with the run's last problem.
void DiscBurner::stepFinished(bool ok) {
  switch (step_) {
    case Step::Idle:
    case Step::Devices: {
      // No drive is not a failure: xorriso says SORRY and the image is kept.
      const QStringList devices =
          run_ && step_ == Step::Devices ? parseDevices(run_->output()) : QStringList();
      if (!devices.isEmpty()) {
        device_ = devices.first();
        // The image lies in a private folder of its own until it is burned.
        errno = 0;
        imageFolder_ = std::make_unique<QTemporaryDir>();
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        if (!imageFolder_->isValid()) {
          end(Outcome::Failed, texts::reasonOf(error, 2115, imageFolder_->errorString()));
          return;
        }
        makeImage(imageFolder_->filePath(QStringLiteral("ORLIXDOC.iso")));
        return;
      }
      const QString isoFile = askIsoFile ? askIsoFile() : QString();
      // An askIsoFile that is not set counts as cancelling, like an empty name.
      if (isoFile.isEmpty()) {
        end(Outcome::Cancelled, QString());
        return;
      }
      makeImage(isoFile);
      return;
    }
    case Step::Image:
      if (!ok) {
        end(Outcome::Failed, run_->lastProblem());
        return;
      }
      // device_ was filled only if the list had a drive, so an empty one means the user named the
      // file and the image is the result.
      if (device_.isEmpty()) {
        // The image holds the archive in plain: the user's alone, like the staging folder.
        QFile::setPermissions(isoFile_, QFile::ReadOwner | QFile::WriteOwner);
        end(Outcome::ImageSaved, isoFile_);
        return;
      }
      runStep(Step::Burn, burnArguments(device_, isoFile_));
      return;
    case Step::Burn:
      if (!ok) {
        end(Outcome::Failed, run_->lastProblem());
        return;
      }
      end(Outcome::Burned, device_);
      return;
  }
}

// The single way out of a burn. step_ returns to Idle before the signal, so running() is already
// false in its slots. Resetting imageFolder_ deletes the temporary folder with the image made for
// burning; an image the user named lies elsewhere and stays.
void DiscBurner::end(Outcome outcome, const QString& detail) {
  step_ = Step::Idle;
  imageFolder_.reset();
  emit finished(outcome, detail);
}

}  // namespace disc

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMutex>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

QString fixturesDir() {
  const QByteArray fromEnv = qgetenv("ORLIX_FIXTURES");
  return fromEnv.isEmpty() ? QStringLiteral(ORLIX_SOURCE_DIR "/tests/fixtures")
                           : QString::fromLocal8Bit(fromEnv);
}

struct WarningsWatch {
  static inline QMutex mutex;
  static inline QList<ExpectedWarnings*> expected;
  static inline QtMessageHandler passedOn = nullptr;

  // Kept by the innermost watch that expects it; false when none does.
  static bool keep(const QString& text) {
    const QMutexLocker lock(&mutex);
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
      for (const QString& part : (*it)->parts_) {
        if (text.contains(part)) {
          (*it)->seen_ << text;
          return true;
        }
      }
    }
    return false;
  }

  // An expected warning is the test's to check, and the offscreen
  // platform's notes are the test platform's: neither is printed.
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool warning = type == QtWarningMsg || type == QtCriticalMsg;
    if (warning && (keep(text) || (text.startsWith(QLatin1String("This plugin does not support")) &&
                                   qgetenv("QT_QPA_PLATFORM") == "offscreen")))
      return;
    if (passedOn) passedOn(type, context, text);
    if (warning && testing::UnitTest::GetInstance()->current_test_info())
      ADD_FAILURE() << "Qt warning on stderr: " << text.toStdString();
  }
};

void failTestsOnQtWarnings() {
  WarningsWatch::passedOn = qInstallMessageHandler(&WarningsWatch::handle);
}

namespace {

// In the child right after fork(), before it goes on (only calls that are
// safe there): an eventfd is one counter shared by every process holding
// it, and the child holds its parent's, of every thread's event loop. Each
// gets a fresh counter under the same number. The event loop's own record
// of a pending wake-up came over as the parent had it; one wake-up of the
// forking thread's loop on a counter that already holds one leaves both
// saying "pending", so its next look consumes one spurious wake-up.
// The other threads do not run in the child.
void unshareWakeUps() {
  const int savedErrno = errno;
  const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    alignas(dirent64) char entries[4096];
    for (long size; (size = ::getdents64(folder, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < size;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        char target[64];
        const ssize_t length = ::readlinkat(folder, entry->d_name, target, sizeof target - 1);
        if (length < 0) continue;
        target[length] = '\0';
        if (std::strcmp(target, "anon_inode:[eventfd]") != 0) continue;
        int fd = 0;
        for (const char* digit = entry->d_name; *digit != '\0'; ++digit) fd = fd * 10 + (*digit - '0');
        const int status = ::fcntl(fd, F_GETFL), descriptor = ::fcntl(fd, F_GETFD);
        if (fd == folder || status < 0 || descriptor < 0) continue;
        const int fresh = ::eventfd(1, (status & O_NONBLOCK ? EFD_NONBLOCK : 0) | EFD_CLOEXEC);
        if (fresh < 0) continue;
        (void)::dup3(fresh, fd, descriptor & FD_CLOEXEC ? O_CLOEXEC : 0);
        ::close(fresh);
      }
    }
    ::close(folder);
  }
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) loop->wakeUp();
  errno = savedErrno;
}

}  // namespace

void unshareWakeUpsInForkedChildren() {
  ::pthread_atfork(nullptr, nullptr, &unshareWakeUps);
}

ExpectedWarnings::ExpectedWarnings(QStringList parts) : parts_(std::move(parts)) {
  const QMutexLocker lock(&WarningsWatch::mutex);
  WarningsWatch::expected << this;
}

ExpectedWarnings::~ExpectedWarnings() {
  const QMutexLocker lock(&WarningsWatch::mutex);
  WarningsWatch::expected.removeOne(this);
}

QStringList ExpectedWarnings::seen() const {
  const QMutexLocker lock(&WarningsWatch::mutex);
  return seen_;
}

int ExpectedWarnings::count(const QString& part) const {
  const QMutexLocker lock(&WarningsWatch::mutex);
  return int(std::count_if(seen_.begin(), seen_.end(), [&](const QString& text) { return text.contains(part); }));
}

void runDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QByteArray& input) {
  QProcess process;
  process.start(program, arguments);
  CommandResult result;
  if (!process.waitForStarted(timeoutMs)) {
    result.err = QStringLiteral("cannot start ") + program;
    return result;
  }
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    result.err = QStringLiteral("timed out: ") + program;
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

CommandResult runPython(const QString& script, const QStringList& arguments) {
  return runCommand(QString::fromLatin1(kDebianPython),
                    QStringList{QStringLiteral("-c"), script} + arguments);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesContaining(const QString& folder, const QList<QByteArray>& contents,
                            const QStringList& except) {
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (except.contains(path)) continue;
    const QByteArray bytes = readFile(path);
    for (const QByteArray& content : contents) {
      if (bytes.contains(content)) {
        found << path;
        break;
      }
    }
  }
  return found;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (wasSet_) {
    qputenv(name_.constData(), previous_);
  } else {
    qunsetenv(name_.constData());
  }
}

// Each run appends its argument count and its arguments, each ended by a NUL.
// Only shell built-ins, so the stub runs whatever PATH a test sets.
StubProgram::StubProgram(const QString& folder, const QString& name, const QByteArray& extraShell)
    : path_(folder + QLatin1Char('/') + name) {
  const QByteArray script =
      "#!/bin/sh\n"
      "printf '%s\\0' \"$#\" >> '" +
      (path_ + ".runs").toLocal8Bit() +
      "'\n"
      "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done >> '" +
      (path_ + ".runs").toLocal8Bit() + "'\n" + extraShell + "\n" + "code=0\n[ -r '" +
      (path_ + ".exit").toLocal8Bit() + "' ] && read code < '" + (path_ + ".exit").toLocal8Bit() +
      "'\nexit $code\n";
  writeFile(path_, script);
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void StubProgram::setExitCode(int code) {
  writeFile(path_ + ".exit", QByteArray::number(code));
}

QList<QStringList> StubProgram::runs() const {
  QList<QStringList> runs;
  const QList<QByteArray> fields = readFile(path_ + ".runs").split('\0');
  for (qsizetype i = 0; i + 1 < fields.size();) {
    const int count = fields[i++].toInt();
    QStringList arguments;
    for (int n = 0; n < count && i < fields.size(); ++n) arguments << QString::fromLocal8Bit(fields[i++]);
    runs << arguments;
  }
  return runs;
}

}  // namespace testsupport

namespace testsupport {

QByteArray smallPdf(int pages, int padding, int xrefShift) {
  QList<QByteArray> objects;
  QByteArray kids;
  for (int page = 0; page < pages; ++page) kids += QByteArray::number(4 + page) + " 0 R ";
  objects << "<< /Type /Catalog /Pages 2 0 R >>";
  objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  const QByteArray drawing = "0 0 m 100 100 l S\n";
  objects << "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "endstream";
  for (int page = 0; page < pages; ++page)
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>";
  QByteArray pdf = "%PDF-1.4\n%" + QByteArray(padding, 'p') + "\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << pdf.size() + xrefShift;
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace testsupport

namespace testsupport {

FileSizeLimit::FileSizeLimit(qint64 bytes) {
  previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);  // the hard limit stays, so it can be raised back
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previous_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previousHandler_);
}

QList<int> descriptorsOpenOn(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  QList<int> open;
  if (target.isEmpty()) return open;
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  for (const QString& entry : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
    bool number = false;
    const int fd = entry.toInt(&number);
    if (number && QFileInfo(descriptors.filePath(entry)).symLinkTarget() == target) open << fd;
  }
  return open;
}

namespace {
// Puts a descriptor that `open` makes of the file (-1: none) in place of
// every descriptor this process holds open on it; answers how many.
int replaceUnderItsOpeners(const QString& path, const std::function<int(const QByteArray&)>& open) {
  const QByteArray target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
  int replaced = 0;
  for (const int fd : descriptorsOpenOn(path)) {
    const int replacement = open(target);
    if (replacement < 0) continue;
    if (::dup3(replacement, fd, O_CLOEXEC) == fd) ++replaced;
    ::close(replacement);
  }
  return replaced;
}

// A copy of the file in memory, sealed against writes: each write fails
// with EPERM before any byte moves, reads answer the file's bytes.
int sealedCopy(const QByteArray& file) {
  const QByteArray bytes = readFile(QFile::decodeName(file));
  const int fd = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (::write(fd, bytes.constData(), bytes.size()) != bytes.size() ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file opened for direct writes, where the file system refuses a write
// off its block boundaries with EINVAL (-1 where it takes one).
int directOpen(const QByteArray& file) {
  const int fd = ::open(file.constData(), O_RDWR | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return -1;
  const QByteArray second = readFile(QFile::decodeName(file)).mid(1, 1);
  if (second.size() == 1 && ::pwrite(fd, second.constData(), 1, 1) < 0 && errno == EINVAL) return fd;
  ::close(fd);
  return -1;
}
}  // namespace

int makeReadOnlyUnderItsOpeners(const QString& path) {
  return replaceUnderItsOpeners(
      path, [](const QByteArray& file) { return ::open(file.constData(), O_RDONLY | O_CLOEXEC); });
}

int refuseWritesUnderItsOpeners(const QString& path, int error) {
  if (error == EPERM) return replaceUnderItsOpeners(path, sealedCopy);
  if (error == EINVAL) return replaceUnderItsOpeners(path, directOpen);
  return 0;
}

}  // namespace testsupport

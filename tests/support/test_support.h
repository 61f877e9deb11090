#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Folder of the checked-in fixtures (tests/fixtures).
QString fixturesDir();

// Debian's own Python, which has the python3-dbf / dbfread / pycryptodome
// packages even when another python3 comes first on PATH.
inline constexpr const char* kDebianPython = "/usr/bin/python3";

struct CommandResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// True in a build under AddressSanitizer, whose allocator stands in for
// the C library's (mallinfo then tells nothing).
#if defined(__SANITIZE_ADDRESS__)
#define ORLIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLIX_TEST_ASAN 1
#endif
#endif
#ifdef ORLIX_TEST_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Every Qt warning (or critical message) a test prints fails that test,
// unless the test says it provokes it (ExpectedWarnings). The offscreen
// platform's notes on what it cannot do (raise a window, grab the
// keyboard...) are the test platform's, not the program's, and pass.
// Installed by the tests' main.
void failTestsOnQtWarnings();

// A child that a test forks gets wake-up counters (the eventfds of the
// event loops) of its own: its wake-ups neither reach its parent's loop nor
// eat a wake-up the parent was owed. Installed by the tests' main.
void unshareWakeUpsInForkedChildren();

// Qt warnings a test provokes on purpose: while one lives, a warning that
// contains one of `parts` is kept here (and printed) instead of failing the
// test, so the test can check it came.
class ExpectedWarnings {
 public:
  explicit ExpectedWarnings(QStringList parts);
  ~ExpectedWarnings();
  ExpectedWarnings(const ExpectedWarnings&) = delete;
  ExpectedWarnings& operator=(const ExpectedWarnings&) = delete;

  // The warnings kept so far, in the order they came.
  QStringList seen() const;
  // How many of them contain `part`.
  int count(const QString& part) const;

 private:
  friend struct WarningsWatch;
  QStringList parts_;
  QStringList seen_;
};

// Runs the deletes that deleteLater() queued, as the program's event loop
// does right after the event that queued them: fixtures call it before they
// take down what is left, so a test sees the order a running program sees.
void runDeferredDeletes();

// Runs a program without a shell and waits for it (up to timeoutMs).
CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs = 60000,
                         const QByteArray& input = {});

// Runs a Python snippet with Debian's python3; arguments reach it as sys.argv[1:].
CommandResult runPython(const QString& script, const QStringList& arguments = {});

// Writes bytes to a file, creating folders as needed; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The files under `folder` (every depth, hidden ones too, no link followed)
// whose bytes hold any of `contents`, but those listed in `except`.
QStringList filesContaining(const QString& folder, const QList<QByteArray>& contents,
                            const QStringList& except = {});

// A valid PDF of `pages` pages with a line drawn on each, its cross-reference
// table exact; `padding` bytes of comment make it bigger. A `xrefShift` moves
// every offset of the table by that many bytes, as a careless writer leaves
// them (readers mend such a table).
QByteArray smallPdf(int pages = 2, int padding = 0, int xrefShift = 0);

// Sets an environment variable for the lifetime of the object and puts the
// earlier value (or its absence) back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  QByteArray name_, previous_;
  bool wasSet_;
};

// Write failures made on purpose.
// While a FileSizeLimit lives, no file of this process grows past `bytes`
// (0: no write succeeds); SIGXFSZ is ignored, so the write fails with EFBIG
// as on a full disk and the program goes on to say so.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(qint64 bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long previous_;
  void (*previousHandler_)(int);
};
// Puts a read-only descriptor of the file in place of every descriptor this
// process holds open on it (as if the file were made read-only under the
// program that has it open: its next write fails). Answers how many.
int makeReadOnlyUnderItsOpeners(const QString& path);
// The descriptors this process holds open on the file (none when it is not there).
QList<int> descriptorsOpenOn(const QString& path);
// Puts a descriptor whose writes fail with `error` (EPERM or EINVAL, as
// the system's checks answer before any byte moves) in place of every
// descriptor this process holds open on the file; its reads answer the
// file's bytes. Answers how many (0 where this system cannot make that
// failure).
int refuseWritesUnderItsOpeners(const QString& path, int error);

// A stand-in for an outside program (xdg-email, OrlixDocPDF...): a shell
// script named name in folder that records the arguments of every run and
// ends with the exit code set for it (0 until set). extraShell runs after
// the recording, with the arguments in "$@" (for example to erase a file).
// Put the folder first on PATH, or start the script by its path.
class StubProgram {
 public:
  StubProgram(const QString& folder, const QString& name, const QByteArray& extraShell = {});
  QString path() const { return path_; }
  void setExitCode(int code);
  // The arguments of each run so far, in the order of the runs.
  QList<QStringList> runs() const;

 private:
  QString path_;
};

}  // namespace testsupport

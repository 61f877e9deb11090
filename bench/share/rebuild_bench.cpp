// The index rebuild of a large archive on a network share: every file call
// the rebuild makes through latfs (a FUSE folder that counts each call and
// delays it), and the time it takes at the delay asked for.
//
// The generated archive of the explorer's benchmark (documents, subjects,
// category tables, every order and the word index built) is written on the
// folder behind the mount, where it costs nothing; then the rebuild command's
// work runs over the mount as the program runs it once the question is
// answered Yes, with the program's own set-up: its runtime conventions (the
// documents' subject names looked up as the program looks them up), its
// lookup work areas open, and the rebuild's steps as the program takes them
// (indexRebuildSteps): every table of the rebuild lists packed and given its
// orders anew, then the documents' word index. It prints the round trips by kind
// and by kind of file, the bytes read and written beside the bytes of the
// archive's tables, the seconds taken, and the goal beside them: at most a
// quarter of a round trip per document and at most three times the tables'
// bytes read.
//
// Needs root and /dev/fuse. Without them it says so and ends with 2.
//
//   build/bench/rebuild_bench [--rows 20000] [--delay-us 0] [--deleted-every 0] [--cache DIR] [--work DIR]
//
// --deleted-every N deletes every Nth document first, for the pack to take out.

#include "data/documenti.h"
#include "data/index_rebuild.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/maintenance_commands.h"

#include "../archive/generated_archive.h"
#include "../bench_fixture.h"
#include "latfs_mount.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kCannotMount = 2;
constexpr double kTripsPerDocument = 0.25;  // 5,000 for 20,000 documents
constexpr double kReadsPerTableByte = 3;

// Answers the rebuild's question Yes; a box is printed.
class YesSink : public benchfixture::SilentSink {
 public:
  bool askYesNo(const QString&, const QString&) override { return true; }
};

// Counts the progress the rebuild reports, and the longest the bar stood
// still between two reports (or after the last, until the rebuild ended).
class CountingFeedback : public data::MaintenanceFeedback {
 public:
  CountingFeedback() { clock_.start(); }
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override {
    std::fprintf(stderr, "box: %s %s\n", qPrintable(caption), qPrintable(text));
    return data::FailureReply::Abort;
  }
  void progressLabel(const QString& label) override {
    ++labels;
    reported(label);
  }
  void progressRecords(const QString& label, qint64 done, qint64 total) override {
    ++records;
    reported(QStringLiteral("%1 %2/%3").arg(label).arg(done).arg(total));
  }
  void ended() { reported(QStringLiteral("the end")); }
  int labels = 0, records = 0;
  double longestStill = 0;
  QString stillBefore;  // the report that ended the longest stretch

 private:
  void reported(const QString& what) {
    const double now = clock_.nsecsElapsed() / 1e9;
    if (now - last_ > longestStill) {
      longestStill = now - last_;
      stillBefore = what;
    }
    last_ = now;
  }
  QElapsedTimer clock_;
  double last_ = 0;
};

// The bytes of the archive's tables and memos in `folder`.
qint64 tableBytes(const QString& folder) {
  qint64 bytes = 0;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
    const QString suffix = file.suffix().toLower();
    if (suffix == QLatin1String("dbf") || suffix == QLatin1String("fpt")) bytes += file.size();
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = benchfixture::option(argc, argv, "rows", 20000);
  const int delayUs = benchfixture::option(argc, argv, "delay-us", 0);
  const int deletedEvery = benchfixture::option(argc, argv, "deleted-every", 0);
  const QString cache = benchfixture::optionText(argc, argv, "cache");
  QString work = benchfixture::optionText(argc, argv, "work");
  QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/rebuild_bench.XXXXXX"));
  if (work.isEmpty()) work = temporary.path();
  const QString back = work + QStringLiteral("/back");
  const QString mnt = work + QStringLiteral("/mnt");
  QDir(back).removeRecursively();
  if (!QDir().mkpath(back) || !QDir().mkpath(mnt)) bencharchive::fail("work folders", work);

  YesSink sink;
  messages::ScopedMessageSink scoped(&sink);
  bencharchive::prepareArchive(back, cache, count);
  if (deletedEvery > 0) {
    // Deleted documents for the pack to take out, their indexes left to the rebuild.
    xbase::Table documents;
    if (!documents.open(back + QStringLiteral("/Document.dbf"), {.shared = false}).ok())
      bencharchive::fail("the documents", back);
    for (int n = deletedEvery; n <= count; n += deletedEvery)
      if (!documents.goTo(static_cast<std::uint32_t>(n)).ok() || !documents.delete_().ok() ||
          !documents.commit().ok())
        bencharchive::fail("a deletion", back);
    (void)documents.close();
  }
  const qint64 tables = tableBytes(back);

  latfs::Mount mount;
  if (const QString why = mount.mount(QCoreApplication::applicationDirPath() + QStringLiteral("/latfs"), back,
                                      mnt, static_cast<unsigned>(delayUs));
      !why.isEmpty()) {
    std::fprintf(stderr, "rebuild_bench: cannot mount latfs: %s. Nothing measured.\n", qPrintable(why));
    return kCannotMount;
  }
  const QString folder = mnt + QLatin1Char('/');
  // The program's set-up, as after its logon.
  setRuntimeConventions(programState(), back + QStringLiteral("/ORLIX.INI"));
  programState().setCDBFDIRECTORY(folder);
  xbase::settings().defaultFolder = folder;
  if (!OPENLOOKUPS() || !OPENSOGGETTILK()) bencharchive::fail("the lookups", folder);

  CountingFeedback feedback;
  const data::IndexRebuildSteps steps = indexRebuildSteps();
  const latfs_counts before = mount.snapshot();
  QElapsedTimer timer;
  timer.start();
  const auto result = data::rebuildArchiveIndexes(folder, feedback, steps);
  const double seconds = timer.nsecsElapsed() / 1e9;
  feedback.ended();
  const latfs::Calls calls = latfs::difference(before, mount.snapshot());
  CLOSELOOKUPS();
  CLOSESOGGETTILK();
  mount.unmount();
  if (!result || !result->ok()) bencharchive::fail("the rebuild did not rebuild everything");

  const double trips = static_cast<double>(calls.trips());
  const double read = static_cast<double>(calls.used.n[K_READ_BYTES]);
  const bool met = trips <= kTripsPerDocument * count && read <= kReadsPerTableByte * tables;
  std::printf("rebuild of %d documents on latfs at %d us a call: %.1f s\n", count, delayUs, seconds);
  std::printf("  %.0f round trips (goal <= %.0f), %.1f per 1,000 documents\n", trips,
              kTripsPerDocument * count, trips * 1000 / count);
  std::printf("  read %.1f MB (%.2fx the tables' %.1f MB, goal <= %.0fx), written %.1f MB\n", read / 1e6,
              read / tables, tables / 1e6, kReadsPerTableByte, calls.used.n[K_WRITE_BYTES] / 1e6);
  std::printf("  %s\n", qPrintable(latfs::kinds(calls, 1)));
  std::printf("  progress: %d tables named, %d record counts; the bar stood still %.1f s at most (before %s)\n",
              feedback.labels, feedback.records, feedback.longestStill, qPrintable(feedback.stillBefore));
  std::printf("goal: %s\n", met ? "met" : "NOT MET");
  return 0;
}

#pragma once

// A latfs mount (a folder as a network share whose every call is counted
// and delayed, and whose locks the "server" serves) for the benchmarks and
// the tests that need a share: mounted from a folder, its counters read
// while it is up, taken away lazily at the end.

#include "latfs.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace latfs {

class Mount {
 public:
  Mount() = default;
  ~Mount() { unmount(); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // Mounts the latfs program `latfs` from `back` on `point`, every call
  // delayed by `delayUs`; empty on success, else why not.
  QString mount(const QString& latfs, const QString& back, const QString& point, unsigned delayUs = 0) {
    point_ = point;
    if (!QFile::exists(latfs))
      return QStringLiteral("%1 was not built (libfuse3-dev missing at configure time)").arg(latfs);
    if (geteuid() != 0) return QStringLiteral("a FUSE mount with forwarded locks needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("/dev/fuse is missing or not usable");
    countsFile_ = QStringLiteral("/dev/shm/latfs.%1.%2.counts").arg(getpid()).arg(++mounts());
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(latfs, {back, point, QStringLiteral("-o"), QStringLiteral("delay_us=%1").arg(delayUs),
                          QStringLiteral("-o"), QStringLiteral("counts=") + countsFile_});
    // Without -f latfs returns once the mount is in place.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
      return QStringLiteral("latfs did not mount: %1")
          .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    mounted_ = true;
    const int fd = ::open(countsFile_.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("no counts file %1").arg(countsFile_);
    void* mapped = ::mmap(nullptr, sizeof(latfs_counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return QStringLiteral("counts file not mapped");
    counts_ = static_cast<latfs_counts*>(mapped);
    return {};
  }
  void unmount() {
    if (!mounted_) return;
    mounted_ = false;
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), point_});
    if (counts_) ::munmap(counts_, sizeof(latfs_counts));
    counts_ = nullptr;
    QFile::remove(countsFile_);
  }
  bool mounted() const { return mounted_; }
  latfs_counts snapshot() const {
    latfs_counts copy;
    for (int k = 0; k < K_COUNT; ++k) copy.n[k] = __atomic_load_n(&counts_->n[k], __ATOMIC_RELAXED);
    for (int f = 0; f < F_COUNT; ++f) {
      copy.file[f] = __atomic_load_n(&counts_->file[f], __ATOMIC_RELAXED);
      copy.file_reads[f] = __atomic_load_n(&counts_->file_reads[f], __ATOMIC_RELAXED);
    }
    copy.delay_us = counts_->delay_us;
    copy.mbit = __atomic_load_n(&counts_->mbit, __ATOMIC_RELAXED);
    return copy;
  }
  void setDelay(unsigned us) { __atomic_store_n(&counts_->delay_us, std::uint64_t(us), __ATOMIC_RELAXED); }
  // The link the bytes cross, in Mbit/s (0: no limit), as latfs's -o mbit=N.
  void setLinkSpeed(unsigned mbit) { __atomic_store_n(&counts_->mbit, std::uint64_t(mbit), __ATOMIC_RELAXED); }

 private:
  static int& mounts() {
    static int count = 0;
    return count;
  }

  QString point_, countsFile_;
  bool mounted_ = false;
  latfs_counts* counts_ = nullptr;
};

// The calls made between two snapshots of a mount.
struct Calls {
  latfs_counts used{};
  std::uint64_t trips() const {
    std::uint64_t sum = 0;
    for (int k = 0; k < K_ROUNDTRIPS_END; ++k) sum += used.n[k];
    return sum;
  }
  Calls& operator+=(const Calls& other) {
    for (int k = 0; k < K_COUNT; ++k) used.n[k] += other.used.n[k];
    for (int f = 0; f < F_COUNT; ++f) {
      used.file[f] += other.used.file[f];
      used.file_reads[f] += other.used.file_reads[f];
    }
    return *this;
  }
};

inline Calls difference(const latfs_counts& before, const latfs_counts& after) {
  Calls calls;
  for (int k = 0; k < K_COUNT; ++k) calls.used.n[k] = after.n[k] - before.n[k];
  for (int f = 0; f < F_COUNT; ++f) {
    calls.used.file[f] = after.file[f] - before.file[f];
    calls.used.file_reads[f] = after.file_reads[f] - before.file_reads[f];
  }
  return calls;
}

// The round trips by kind and by kind of file (with the reads among them),
// each divided by `units`.
inline QString kinds(const Calls& calls, double units) {
  QStringList parts;
  for (int k = 0; k < K_ROUNDTRIPS_END; ++k)
    if (calls.used.n[k])
      parts << QStringLiteral("%1 %2")
                   .arg(QLatin1String(latfs_names[k]))
                   .arg(calls.used.n[k] / units, 0, 'f', units > 1 ? 1 : 0);
  QStringList files;
  for (int f = 0; f < F_COUNT; ++f)
    if (calls.used.file[f])
      files << QStringLiteral("%1 %2 (reads %3)")
                   .arg(QLatin1String(latfs_files[f]))
                   .arg(calls.used.file[f] / units, 0, 'f', units > 1 ? 1 : 0)
                   .arg(calls.used.file_reads[f] / units, 0, 'f', units > 1 ? 1 : 0);
  return parts.join(QStringLiteral(", ")) + QStringLiteral("; by file: ") + files.join(QStringLiteral(", "));
}

}  // namespace latfs

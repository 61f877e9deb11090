#include "platform/xbase/file_handle.h"
#include "platform/xbase/checkpoint.h"

#include "platform/xbase/io_counts.h"
#include "platform/xbase/locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace xbase {

namespace {

// The engine's own words for a step, for its log.
QString stepWords(FileStep step) {
  switch (step) {
    case FileStep::Open:
      return QStringLiteral("cannot open");
    case FileStep::Create:
      return QStringLiteral("cannot create");
    case FileStep::Read:
      return QStringLiteral("cannot read");
    case FileStep::Write:
      return QStringLiteral("cannot write");
    case FileStep::Erase:
      return QStringLiteral("cannot erase");
    case FileStep::Rename:
      return QStringLiteral("cannot rename");
    case FileStep::Truncate:
      return QStringLiteral("cannot truncate");
    case FileStep::Sync:
      return QStringLiteral("cannot sync");
    case FileStep::Stat:
      return QStringLiteral("cannot stat");
    case FileStep::Lock:
      return QStringLiteral("cannot lock");
    case FileStep::None:
      break;
  }
  return QStringLiteral("cannot use");
}

}  // namespace

Status closeError(const QString& path, int error) {
  // What the close tells is what the share could not store of the writes
  // it took before: the writes failed, told late.
  Status failed = systemError(FileStep::Write, path, error);
  return Status(failed.code(), failed.message() + QStringLiteral(" (told at its close)"), failed.failure());
}

Status systemError(FileStep step, const QString& path, int error, const QString& target) {
  const StatusCode code = error == ENOENT ? StatusCode::NotFound : StatusCode::IoError;
  QString message = stepWords(step) + QLatin1Char(' ') + path;
  if (!target.isEmpty()) message += QStringLiteral(" to ") + target;
  if (error != 0) message += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
  return Status(code, message, FileFailure{step, path, target, error, {}});
}

FileHandle::~FileHandle() {
  (void)close();  // nobody left to tell: an owner that wrote closes and checks first
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(other.fd_),
      writable_(other.writable_),
      wrote_(std::exchange(other.wrote_, false)),
      path_(std::move(other.path_)),
      lastSettledLook_(std::exchange(other.lastSettledLook_, std::nullopt)) {
  other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    (void)close();  // as the end of the handle: see ~FileHandle
    fd_ = other.fd_;
    writable_ = other.writable_;
    path_ = std::move(other.path_);
    wrote_ = std::exchange(other.wrote_, false);
    lastSettledLook_ = std::exchange(other.lastSettledLook_, std::nullopt);
    other.fd_ = -1;
  }
  return *this;
}

Result<FileHandle> FileHandle::open(const QString& path, Access access, Creation creation) {
  int flags = O_CLOEXEC | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
  if (creation == Creation::CreateNew) flags |= O_CREAT | O_EXCL;
  // A file made, or made anew, is the one under the name, never one a link
  // there leads to: it is written whole and given its access through the
  // descriptor (file_access.h).
  if (creation == Creation::CreateOrTruncate) flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
  const QByteArray native = path.toLocal8Bit();
  if (creation != Creation::OpenExisting) fileChangeCheckpoint("file: made");
  int fd;
  do {
    fd = ::open(native.constData(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST)
      return Status(StatusCode::InvalidArgument, QStringLiteral("file exists: %1").arg(path));
    return systemError(FileStep::Open, path);
  }
  io::opened(fd);
  return adopt(fd, access == Access::ReadWrite, path);
}

FileHandle FileHandle::adopt(int fd, bool writable, const QString& path) {
  FileHandle handle;
  handle.fd_ = fd;
  handle.writable_ = writable;
  handle.path_ = path;
  return handle;
}

Result<std::size_t> FileHandle::readSome(std::int64_t offset, void* buffer, std::size_t length,
                                         std::size_t enough) const {
  std::size_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < length && done < enough) {
    if (const int error = fileCallFailure("file: a read", path_))
      return systemError(FileStep::Read, path_, error);
    const ssize_t got = ::pread(fd_, bytes + done, length - done, offset + static_cast<std::int64_t>(done));
    io::noteRead(fd_, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemError(FileStep::Read, path_);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Status FileHandle::readExactly(std::int64_t offset, void* buffer, std::size_t length,
                               const char* what) const {
  auto got = readSome(offset, buffer, length);
  if (!got.ok()) return got.status();
  if (got.value() != length) {
    return Status(StatusCode::Corrupt,
                  QStringLiteral("%1 lies past the end of %2").arg(QLatin1String(what), path_));
  }
  return {};
}

namespace {
// Failures the system tells from its own checks of the descriptor and the
// file before any file system sees the call. Not a full disc or quota, nor
// a file grown past its limit: NFS reports those of earlier writes with a
// later call whose own bytes it has taken. Nor EINVAL or EPERM: a local
// disc answers them before any byte moves, but NFS and FUSE file systems
// answer them too, after taking what they took.
bool refusedBeforeWriting(int error) {
  return error == EBADF || error == ETXTBSY;
}
}  // namespace

Status FileHandle::writeAll(std::int64_t offset, const void* buffer, std::size_t length,
                            bool* nothingWritten) {
  if (nothingWritten) *nothingWritten = !writable_;
  if (!writable_) return Status(StatusCode::ReadOnly, QStringLiteral("%1 is open read-only").arg(path_));
  std::size_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  wrote_ = true;
  while (done < length) {
    fileChangeCheckpoint("file: a write");
    if (const int error = fileCallFailure("file: a write", path_)) return systemError(FileStep::Write, path_, error);
    const ssize_t put = ::pwrite(fd_, bytes + done, length - done, offset + static_cast<std::int64_t>(done));
    io::noteWrite(fd_, put > 0 ? static_cast<std::size_t>(put) : 0);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (nothingWritten) *nothingWritten = done == 0 && refusedBeforeWriting(errno);
      return systemError(FileStep::Write, path_);
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

Status FileHandle::look(struct stat& info) const {
  io::noteStat(fd_);
  if (::fstat(fd_, &info) != 0) return systemError(FileStep::Stat, path_);
  lastSettledLook_ = settledStamp(stampOf(info));
  return {};
}

Result<std::int64_t> FileHandle::size() const {
  struct stat info;
  if (Status s = look(info); !s.ok()) return s;
  return static_cast<std::int64_t>(info.st_size);
}

Result<FileStamp> FileHandle::stamp() const {
  struct stat info;
  if (Status s = look(info); !s.ok()) return s;
  return stampOf(info);
}

Status FileHandle::truncate(std::int64_t length) {
  if (!writable_) return Status(StatusCode::ReadOnly, QStringLiteral("%1 is open read-only").arg(path_));
  io::noteWrite(fd_, 0);
  wrote_ = true;
  fileChangeCheckpoint("file: cut");
  if (::ftruncate(fd_, length) != 0) return systemError(FileStep::Truncate, path_);
  return {};
}

bool FileHandle::unnamed() const {
  struct stat info;
  return look(info).ok() && info.st_nlink == 0;
}

Status FileHandle::sync() {
  io::noteWrite(fd_, 0);
  fileChangeCheckpoint("file: synced");
  if (const int error = fileCallFailure("file: synced", path_))
    return systemError(FileStep::Sync, path_, error);
  if (::fdatasync(fd_) != 0) return systemError(FileStep::Sync, path_);
  return {};
}

Status FileHandle::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  const bool wrote = std::exchange(wrote_, false);
  const int injected = wrote ? fileCallFailure("file: closed", path_) : 0;
  const int told = locks::closeDescriptor(fd);
  // A file nothing was written through lost nothing, whatever its close says.
  const int error = injected != 0 ? injected : (wrote ? told : 0);
  return error != 0 ? closeError(path_, error) : Status();
}

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  wrote_ = false;
  return fd;
}

MappedView MappedView::map(const FileHandle& file, std::int64_t offset, std::size_t length) {
  MappedView view;
  if (!file.isOpen() || offset < 0 || length == 0) return view;
  auto size = file.size();  // a page past the end would fault on reading
  if (!size.ok() || offset + static_cast<std::int64_t>(length) > size.value()) return view;
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  const std::int64_t start = offset - offset % page;
  const std::size_t mapped = length + static_cast<std::size_t>(offset - start);
  io::noteRead(file.fd(), 0);
  void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, file.fd(), start);
  if (base == MAP_FAILED) return view;
  ::madvise(base, mapped, MADV_SEQUENTIAL);
  view.mapping_ =
      std::shared_ptr<const void>(base, [mapped](const void* p) { ::munmap(const_cast<void*>(p), mapped); });
  view.data_ = static_cast<const char*>(base) + (offset - start);
  view.size_ = length;
  return view;
}

MappedView MappedView::part(std::size_t offset, std::size_t length) const {
  MappedView view;
  if (empty() || offset > size_ || length > size_ - offset || length == 0) return view;
  view.mapping_ = mapping_;
  view.data_ = data_ + offset;
  view.size_ = length;
  return view;
}

}  // namespace xbase

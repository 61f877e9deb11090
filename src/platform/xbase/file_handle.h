#pragma once

// RAII owner of one file descriptor with whole-buffer positioned reads and
// writes (pread/pwrite). Every Table, DbfFile and FptFile reaches the disk
// through it.

#include "platform/xbase/file_stamp.h"
#include "platform/xbase/status.h"

#include <QString>

#include <memory>
#include <optional>

#include <cstddef>
#include <cstdint>

namespace xbase {

class FileHandle {
 public:
  enum class Access { ReadOnly, ReadWrite };
  enum class Creation { OpenExisting, CreateNew, CreateOrTruncate };

  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // A file made (CreateNew) or made anew (CreateOrTruncate) is never one
  // that a link under `path` leads to: such a link is refused.
  static Result<FileHandle> open(const QString& path, Access access,
                                 Creation creation = Creation::OpenExisting);
  // Takes over a descriptor opened elsewhere (for `path`), and closes it.
  static FileHandle adopt(int fd, bool writable, const QString& path);

  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  int fd() const { return fd_; }
  const QString& path() const { return path_; }

  // Reads exactly `length` bytes; a short read (the file ends first) is a
  // Corrupt status naming `what`.
  Status readExactly(std::int64_t offset, void* buffer, std::size_t length, const char* what) const;
  // Reads up to `length` bytes; answers how many were read. With `enough`,
  // a read that brings at least that many ends it, short or not: a file
  // smaller than `length` is then read in one call, not two (the second to
  // learn that it ends).
  Result<std::size_t> readSome(std::int64_t offset, void* buffer, std::size_t length,
                               std::size_t enough = SIZE_MAX) const;
  // Writes all `length` bytes. `nothingWritten`, when given, tells whether
  // the write failed with none of them on the file for sure: its first call
  // was refused by a check made before any byte moves (a handle or
  // descriptor not open for writing, a file being run). A write cut short,
  // or failed for another cause (an I/O error, a full disc, EINVAL or EPERM
  // from a network file system), may have left some.
  Status writeAll(std::int64_t offset, const void* buffer, std::size_t length,
                  bool* nothingWritten = nullptr);
  Result<std::int64_t> size() const;
  // One look at the open file (fstat, counted as a size query): its stamp.
  Result<FileStamp> stamp() const;
  // The stamp of the last look (stamp() or size()) when it was settled
  // then; nullopt when there was none. Costs nothing.
  const std::optional<FileStamp>& lastSettledLook() const { return lastSettledLook_; }
  // Whether the file no longer has a name (one look, fstat): it was
  // replaced by another under its name since it was opened.
  bool unnamed() const;
  Status truncate(std::int64_t length);
  // Waits until the file's bytes written so far are on the disc. A share
  // that caches writes tells here (or at the close) what it could not
  // store: the writes it took before are then not all on the file.
  Status sync();
  // Closes the file. Of a handle that wrote (or cut) the file, answers what
  // the close told (a full disc or an I/O error of a share that caches
  // writes: some of the writes it took are not on the file), as a failed
  // write of the file; of one that did not, nothing. Closed either way. An
  // owner that wrote closes itself and checks the answer: the end of a
  // handle cannot tell.
  Status close();
  // Gives the descriptor up to a new owner, who closes it; the handle is
  // closed after.
  int release();
  // The file was renamed to `path`: the handle goes by that name from now
  // on. What was written through it is still checked at its close.
  void renamedTo(const QString& path) { path_ = path; }

 private:
  Status look(struct stat& info) const;
  int fd_ = -1;
  bool writable_ = false;
  bool wrote_ = false;  // a write or a cut went through this handle
  QString path_;
  mutable std::optional<FileStamp> lastSettledLook_;
};

// Part of a file mapped read-only into memory, for bulk reads that would
// otherwise copy every byte through a buffer. Empty when the range is not
// wholly inside the file or the system would not map it: the caller then
// reads instead. The caller keeps the range from shrinking while it looks.
// Copies share one mapping, which goes with the last of them.
class MappedView {
 public:
  static MappedView map(const FileHandle& file, std::int64_t offset, std::size_t length);

  bool empty() const { return data_ == nullptr; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The bytes from `offset` on, `length` of them, on the same mapping;
  // empty when they are not all inside this view.
  MappedView part(std::size_t offset, std::size_t length) const;

 private:
  std::shared_ptr<const void> mapping_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A Status for a failed system call on `path`: what failed (the step, the
// file, the error number of the failing call, errno unless given) and its
// message in the engine's words with the error's text ("cannot write
// <path>: No space left on device"). A rename names the new name too.
Status systemError(FileStep step, const QString& path, int error = errno, const QString& target = {});
// The failure a close of the file at `path` told (`error`): a failed write,
// told late.
Status closeError(const QString& path, int error);

}  // namespace xbase

/*
 * Moves bytes between buffers and an index file at given offsets, leaving the descriptor's own
 * position alone. The loops carry on where a short transfer stopped, repeat a call that a signal
 * interrupted, and note each attempt, a failed one as zero bytes. Failures come back as a Status,
 * and writeExactly is writeParts with a single part.
 */
#include "platform/xbase/cdx_file_io.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/io_counts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace xbase::cdx {

Status ioError(FileStep step, const std::string& what, const QString& path) {
  // Taken first, since building the message may itself change errno.
  const int error = errno;
  return Status(StatusCode::IoError, QString::fromStdString(what + ": " + std::strerror(error)),
                FileFailure{step, path, {}, error, {}});
}

Status readExactly(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    io::noteRead(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError(FileStep::Read, "index read");
    // The file ended before the bytes asked for, which is reported as damage and not as a system
    // error.
    if (n == 0) return corrupt("index file shorter than its pages");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status readUpTo(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset, std::size_t& done,
                std::size_t enough) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    io::noteRead(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError(FileStep::Read, "index read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // With size 16384 and enough 4096, a first read of 6000 bytes stops here, while one of 3000
    // leads to another read.
    if (done >= enough) break;
  }
  return {};
}

Status writeParts(int fd, iovec* parts, std::size_t count, std::uint64_t offset, const QString& path) {
  std::size_t first = 0;
  while (first < count) {
    // The system refuses more than IOV_MAX parts in one call, so the rest wait for later rounds.
    const int now = static_cast<int>(std::min<std::size_t>(count - first, IOV_MAX));
    fileChangeCheckpoint("file: a write");
    if (const int error = fileCallFailure("file: a write", path)) {
      // ioError takes its reason from errno.
      errno = error;
      return ioError(FileStep::Write, "index write", path);
    }
    const ssize_t n = ::pwritev(fd, parts + first, now, static_cast<off_t>(offset));
    io::noteWrite(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ioError(FileStep::Write, "index write", path);
    offset += static_cast<std::uint64_t>(n);
    // Steps past what was written: of parts of 100 and 50 bytes with 120 written, the first is
    // used up and the second starts 20 bytes further on with 30 left.
    for (std::size_t done = static_cast<std::size_t>(n); done > 0;) {
      iovec& part = parts[first];
      const std::size_t step = std::min(done, part.iov_len);
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + step;
      part.iov_len -= step;
      done -= step;
      if (part.iov_len == 0) ++first;
    }
  }
  return {};
}

Status writeExactly(int fd, const std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                    const QString& path) {
  // iovec has no const form; pwritev only reads the bytes, and writeParts changes just this local
  // part.
  iovec part{const_cast<std::uint8_t*>(buffer), size};
  return writeParts(fd, &part, 1, offset, path);
}

}  // namespace xbase::cdx

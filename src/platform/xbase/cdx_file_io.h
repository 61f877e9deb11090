#pragma once

// The calls an index file's code makes on its file, each counted
// (io_counts.h), and what the bag's files share about how much a read takes.

#include "platform/xbase/cdx_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/uio.h>

namespace xbase::cdx {

inline constexpr std::uint32_t kTagListRoot = kTagHeaderSize;  // the tag list's first page
// Pages read at once when one is missing from the cache: neighbouring
// leaves of one order lie side by side, and the next key change in it is
// often one of them. A bag that keeps missing pages (seeks and changes
// spread over a large order) reads twice as many, then four times as many
// (16 KB): the calls it saves cost more than the bytes, on a share as on a
// disc, while an open or a screen, which misses a few pages, reads no more.
inline constexpr std::uint32_t kPagesReadTogether = 8;
inline constexpr std::uint32_t kMostPagesReadTogether = 32;

// An IoError status with the system's reason (errno): `what` in the
// engine's words, the step (and the file, where known) for the user's.
Status ioError(FileStep step, const std::string& what, const QString& path = {});
Status readExactly(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset);
// Reads up to `size` bytes; answers how many there were before the file's end.
// With `enough`, a read that brings at least that many ends it, short or
// not: a file smaller than `size` is then read in one call, not two (the
// second to learn that it ends).
Status readUpTo(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset, std::size_t& done,
                std::size_t enough = SIZE_MAX);
// Writes the parts one after the other from `offset`, in as few calls as
// the system takes them in (the parts are changed as they are written).
// `path` is the file's, as a failure names it.
Status writeParts(int fd, iovec* parts, std::size_t count, std::uint64_t offset, const QString& path);
Status writeExactly(int fd, const std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                    const QString& path);

}  // namespace xbase::cdx

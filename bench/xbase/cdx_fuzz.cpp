// libFuzzer target: arbitrary bytes as one CDX page and as a whole CDX file.
// Every input must end in a value or a Status, never in a crash, an
// out-of-bounds access or an endless walk. Built only with clang:
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja && cmake --build build-fuzz --target cdx_fuzz
//   build-fuzz/bench/cdx_fuzz -max_total_time=60

#include "platform/xbase/cdx_bag.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace xbase::cdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= static_cast<std::size_t>(kPageSize)) {
    Node node;
    for (int keyLength : {1, 8, 10, 240})
      if (decodeNode(data, kPageSize, keyLength, ' ', node).ok()) {
        std::uint8_t page[kPageSize];
        (void)encodeNode(node, ' ', page);
      }
  }
  if (size >= static_cast<std::size_t>(kTagHeaderSize)) {
    TagHeader header;
    (void)decodeTagHeader(data, header);
  }
  // The whole input as a bag file.
  const int fd = ::memfd_create("cdx", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    std::unique_ptr<Bag> bag;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (Bag::open(path, true, nullptr, bag).ok()) {
      BagReadLock lock(*bag);
      for (int n = 1; n <= bag->tagCount(); ++n) {
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        (void)bag->tag(n)->readAll(entries);
        Cursor cursor;
        const std::uint8_t key[] = "M";
        (void)bag->tag(n)->seek(key, 1, 0, cursor);
        (void)bag->tag(n)->seekPast(key, 1, cursor);
        (void)bag->tag(n)->last(cursor);
        while (!cursor.atEnd() && bag->tag(n)->previous(cursor).ok()) {
        }
      }
    }
  }
  ::close(fd);
  return 0;
}

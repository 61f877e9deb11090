#pragma once

// A share that caches writes and tells a full disc or an I/O error only at
// the sync or the close of a file, for the file layer's test hook
// (xbase::setFileCallFailure): the `at`-th `call` ("file: synced", "file:
// closed"; "file: a write" for one that refuses the write itself) on a
// file under `within` (a folder, or a file and the journal beside it)
// answers `error`; the file it failed on is kept. The journal of a page save is on the disc before it takes its
// name, so a close of it tells nothing and is not counted.
//
//   gLateFailure = {"file: closed", ENOSPC, 3, folder()};
//   xbase::setFileCallFailure(testsupport::failLate);

#include <QString>

#include <string_view>

namespace testsupport {

struct LateFailure {
  const char* call = "";
  int error = 0;
  int at = 0;
  QString within;
  int seen = 0;
  QString failed;
};
inline LateFailure gLateFailure;

inline int failLate(const char* call, const QString& path) {
  LateFailure& late = gLateFailure;
  const bool journalClosed =
      std::string_view(call) == "file: closed" && path.contains(QStringLiteral(".pgj"));
  if (std::string_view(call) != late.call || !path.startsWith(late.within) || journalClosed ||
      ++late.seen != late.at)
    return 0;
  late.failed = path;
  return late.error;
}

}  // namespace testsupport

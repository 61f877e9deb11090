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

#include <cerrno>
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

// The late failures each such test runs: a full disc and an I/O error,
// each told at the sync and at the close.
struct LateCall {
  const char* call;
  int error;
};
inline constexpr LateCall kLateCalls[] = {
    {"file: synced", ENOSPC}, {"file: synced", EIO}, {"file: closed", ENOSPC}, {"file: closed", EIO}};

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

// A share gone bad under one file: every read of the file whose path ends
// with `file` (case aside), from the `from`-th read on, answers `error`;
// the file named once met.
//
//   gFailingReads = {"/Immagini.dbf", 1};
//   xbase::setFileCallFailure(testsupport::failReads);
struct FailingReads {
  QString file;
  int from = 1;
  int error = EIO;
  int seen = 0;
  QString failed;
};
inline FailingReads gFailingReads;

inline int failReads(const char* call, const QString& path) {
  FailingReads& reads = gFailingReads;
  if (std::string_view(call) != "file: a read" || !path.endsWith(reads.file, Qt::CaseInsensitive) ||
      ++reads.seen < reads.from)
    return 0;
  reads.failed = path;
  return reads.error;
}

}  // namespace testsupport

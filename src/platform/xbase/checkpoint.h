#pragma once

// Named steps of a record write (the data, each order's key, the index
// pages, the full-text entry). A process may be stopped at any of them (a
// crash, a power cut, a killed program); tests stop it there on purpose to
// prove that the next opener either finds the files in step or is told they
// are not. No hook is set in the program; a step then costs one test.
//
//   xbase::setWriteCheckpoint([](const char* step) { if (++seen == stop) ::raise(SIGKILL); });

#include <QString>

namespace xbase {

using WriteCheckpoint = void (*)(const char* step);
using FileCallFailure = int (*)(const char* call, const QString& path);

namespace detail {
inline WriteCheckpoint writeCheckpointHook = nullptr;
inline WriteCheckpoint fileChangeHook = nullptr;
inline FileCallFailure fileCallFailureHook = nullptr;
}

inline void setWriteCheckpoint(WriteCheckpoint hook) {
  detail::writeCheckpointHook = hook;
}

inline void writeCheckpoint(const char* step) {
  if (detail::writeCheckpointHook) detail::writeCheckpointHook(step);
}

// Each call that changes a file of the archive, told just before it is
// made: a write, a cut, a sync, a file made, erased or renamed. Tests stop
// a long operation (the index rebuild) before each such call in turn.
inline void setFileChangeCheckpoint(WriteCheckpoint hook) {
  detail::fileChangeHook = hook;
}

inline void fileChangeCheckpoint(const char* call) {
  if (detail::fileChangeHook) detail::fileChangeHook(call);
}

// A failure the system may answer a call that makes or writes a file with
// (ENOSPC on a full disc, EIO on a share that went away), answered in its
// place: tests make each such call of a long operation fail in turn and
// prove that it stops where it is and the next run mends what it left.
// The hook tells the error number `call` ("file: made", "file: a write")
// on `path` answers, or 0 to let it be made. A read of a table's or a memo
// file's bytes ("file: a read") is asked too, to stand a share that fails
// it (EIO). A change of access ("file:
// owner or group given", "file: permissions given", on the open file: no
// path) is asked too, to stand a share that refuses it.
inline void setFileCallFailure(FileCallFailure hook) {
  detail::fileCallFailureHook = hook;
}

inline int fileCallFailure(const char* call, const QString& path) {
  return detail::fileCallFailureHook ? detail::fileCallFailureHook(call, path) : 0;
}

}  // namespace xbase

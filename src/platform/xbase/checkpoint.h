#pragma once

// Named steps of a record write (the data, each order's key, the index
// pages, the full-text entry). A process may be stopped at any of them (a
// crash, a power cut, a killed program); tests stop it there on purpose to
// prove that the next opener either finds the files in step or is told they
// are not. No hook is set in the program; a step then costs one test.
//
//   xbase::setWriteCheckpoint([](const char* step) { if (++seen == stop) ::raise(SIGKILL); });

namespace xbase {

using WriteCheckpoint = void (*)(const char* step);

namespace detail {
inline WriteCheckpoint writeCheckpointHook = nullptr;
inline WriteCheckpoint fileChangeHook = nullptr;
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

}  // namespace xbase

#pragma once

// Answers of the full-text engine. Every engine call answers a whole number:
// 0 or more is the call's own answer (an entry number, 1 for done, ...),
// a negative number is one of these failures. The numbers are fixed: the
// wrapper above the engine turns them into its error texts.

namespace fulltext {

namespace code {
inline constexpr int kDone = 1;
inline constexpr int kFileCreation = -1;
inline constexpr int kOutOfMemory = -2;
inline constexpr int kNullArgument = -3;
inline constexpr int kRead = -5;
inline constexpr int kWrite = -6;
inline constexpr int kEntryOutOfBounds = -7;
inline constexpr int kAlreadyDeleted = -8;
inline constexpr int kNotDeleted = -9;
inline constexpr int kCannotOpen = -10;
inline constexpr int kInternal = -11;
inline constexpr int kSetupOnEmptyIndex = -13;
inline constexpr int kBadParameters = -16;
inline constexpr int kInvalidHandle = -18;
inline constexpr int kCannotLock = -20;
}  // namespace code

}  // namespace fulltext

#pragma once

// Results of the engine's operations. Every call that can fail on disk, on a
// lock or on damaged input returns a Status or a Result<T>; nothing throws
// across the engine's surface.
//
//   if (auto status = table.lockRecord(); !status.ok()) report(status.message());
//   auto value = table.fieldGet("CODICE");
//   if (!value.ok()) ...; else use(value.value());

#include <QString>

#include <utility>

namespace xbase {

enum class StatusCode {
  Ok,
  NotFound,         // file, field, alias or record that does not exist
  Locked,           // a lock or an exclusive/shared open held by someone else
  ReadOnly,         // a write attempted on a table opened read-only
  Corrupt,          // a damaged or truncated DBF/FPT (bad header, count past the end, ...)
  Unsupported,      // a file version or field type the engine does not handle
  IoError,          // the operating system refused a read, write or open
  InvalidArgument,  // a call the engine cannot carry out as asked (bad position, bad structure)
  NotOpen,          // the table is not open (used() is false)
  Unguarded,        // done, but a step that keeps the files safe across a crash failed: stop there
};

// What failed on a file, for the layer that tells the user to word it in
// the program's language: the step, the file (and the file it was to
// become, for a rename) and the system's error number (0: none known).
// The Status's message() says the same in the engine's own words, for the
// log.
enum class FileStep { None, Open, Create, Read, Write, Erase, Rename, Truncate, Sync, Stat, Lock };
struct FileFailure {
  FileStep step = FileStep::None;
  QString path;    // may be empty when the engine had only the open file
  QString target;  // a rename's new name
  int error = 0;   // errno of the failing call
  QString reason;  // without an error number: the words of the layer below ours (SQLite's), if any
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(StatusCode code, QString message) : code_(code), message_(std::move(message)) {}
  Status(StatusCode code, QString message, FileFailure failure)
      : code_(code), message_(std::move(message)), failure_(std::move(failure)) {}

  static Status success() { return Status(); }

  bool ok() const { return code_ == StatusCode::Ok; }
  StatusCode code() const { return code_; }
  const QString& message() const { return message_; }
  // The file step that failed, where the failure was one (step None else).
  const FileFailure& failure() const { return failure_; }

 private:
  StatusCode code_ = StatusCode::Ok;
  QString message_;
  FileFailure failure_;
};

// A value or the reason there is none. value() on a failed result yields a
// default-constructed T, never undefined behaviour.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status status) : status_(std::move(status)) {}

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T valueOr(T fallback) const { return ok() ? value_ : std::move(fallback); }

 private:
  T value_{};
  Status status_;
};

}  // namespace xbase

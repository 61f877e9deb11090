/*
 * Turns calls on a ZEFTSEARCH object into calls on the one fulltext::Index it owns, and keeps the
 * result code of most of them in lastResult_. CREATE(), OPEN() and OPENREADINGPENDING() set the
 * handle through tookFile(); the calls that work on entries then go through engineCall(), which
 * refuses them while no index is open. TARGET() and SOURCE() only store texts: SETUP() hands the
 * target to the index before NEXTREC() asks for hits, and VERIFY() uses both. Negative codes are
 * failures, put into words by errorCodeText().
 */
#include "platform/fulltext/zeftsearch.h"

#include "platform/fulltext/result_code.h"
#include "platform/messages/message_sink.h"


#include <array>
#include <utility>

namespace {

struct ErrorText {
  int code;
  const char* text;
};

// Fixed English texts: they do not go through the language table.
constexpr std::array kErrorTexts{
    ErrorText{-1, "File creation error."},
    ErrorText{-2, "Memory allocation error."},
    ErrorText{-3, "FUNCTION called with NULL pointer."},
    ErrorText{-4, "Illegal seek."},
    ErrorText{-5, "Read error."},
    ErrorText{-6, "Write error."},
    ErrorText{-7, "Record number out of bounds."},
    ErrorText{-8, "Attempt to delete already deleted record."},
    ErrorText{-9, "Attempt to undelete non-deleted record."},
    ErrorText{-10, "Unable to open ZEFTS file."},
    ErrorText{-11, "Internal Error."},
    ErrorText{-13, "Setup called with empty ZEFTS file."},
    ErrorText{-16, "Illegal number or type of parameters."},
    ErrorText{-17, "Ran out of ZEFTS handles."},
    ErrorText{-18, "Invalid ZEFTS file handle."},
    ErrorText{-19, "Invalid internal handle."},
    ErrorText{-20, "Unable to lock file."},
    ErrorText{-21, "Lock table exhausted."},
    ErrorText{-22, "Unable to unlock file."},
    ErrorText{-23, "Unable TO flush buffer to disk."},
};
// Stands in for a code the table does not list, such as -12 or 0.
constexpr const char* kUnknownErrorText = "UKNOWN ERROR in ZeFTSearch Class";

constexpr int kDefaultBufferSize = 100;
constexpr int kDefaultHashKeySize = 2;
constexpr int kDefaultFilter = 1;

}  // namespace

// Opens no file. Without a file name, a base name of notes gives notes.IA; a name that is passed
// is taken as it is, even when empty.
ZEFTSEARCH::ZEFTSEARCH(const QString& baseName, std::optional<QString> fileName,
                       std::optional<int> bufferSize, std::optional<int> hashKeySize,
                       std::optional<bool> caseSensitive, std::optional<int> filter)
    : fileName_(fileName.value_or(baseName + QStringLiteral(".IA"))),
      bufferSize_(bufferSize.value_or(kDefaultBufferSize)),
      hashKeySize_(hashKeySize.value_or(kDefaultHashKeySize)),
      caseSensitive_(caseSensitive.value_or(true)),
      filter_(filter.value_or(kDefaultFilter)),
      index_(std::make_unique<fulltext::Index>()) {}

template <typename Call>
int ZEFTSEARCH::engineCall(Call call) {
  // Both tests are needed: after a failed opening the handle is negative, while after a close it
  // keeps its value and only the index knows that it is shut. The call is not run in either case.
  if (handle_ < 0 || !index_->isOpen()) return fulltext::code::kInvalidHandle;
  return call(*index_);
}

// A failed opening leaves its error code as the handle, so GETHANDLE() shows it and engineCall()
// refuses what follows. Opening is also where a failure is reported at once; the other operations
// only store their code.
void ZEFTSEARCH::tookFile(int result) {
  handle_ = result >= 0 ? kOpenHandle : result;
  lastResult_ = handle_;
  CHECKERROR();
}

ZEFTSEARCH& ZEFTSEARCH::CREATE(std::optional<QString> fileName, std::optional<int> bufferSize,
                               std::optional<int> hashKeySize, std::optional<bool> caseSensitive,
                               std::optional<int> filter) {
  // A name passed here serves this call alone; fileName_ stays as it was for later calls without a
  // name.
  tookFile(index_->create(fileName.value_or(fileName_)));
  return *this;
}

bool ZEFTSEARCH::OPEN(std::optional<QString> fileName, std::optional<int> bufferSize,
                      std::optional<int> third) {
  tookFile(index_->open(fileName.value_or(fileName_), readOnly_));
  return lastResult_ >= 0;
}

// Works like OPEN() with the stored name, but hands the index `pending` as part of the opening
// itself.
bool ZEFTSEARCH::OPENREADINGPENDING(std::vector<int>& pending) {
  tookFile(index_->open(fileName_, readOnly_, &pending));
  return lastResult_ >= 0;
}

// Goes by the stored file name and not through the open index, so it needs no handle. The code is
// returned and lastResult_ left alone.
int ZEFTSEARCH::MARKDAMAGED() const {
  // A read-only file (an archive disc) takes no mark.
  return readOnly_ ? fulltext::code::kWrite : fulltext::Index::markDamaged(fileName_);
}

bool ZEFTSEARCH::CLOSE() {
  return closeIndex(false);
}

bool ZEFTSEARCH::CLOSELEAVINGFILE() {
  return closeIndex(true);
}

// After a failed opening it returns before touching lastResult_, so the reason for that failure
// can still be read.
bool ZEFTSEARCH::closeIndex(bool leaveFile) {
  // The handle keeps its value: a second CLOSE reaches the engine again and
  // is told the handle is no longer open.
  if (handle_ < 0) return false;
  lastResult_ = engineCall(
      [leaveFile](fulltext::Index& index) { return leaveFile ? index.closeLeavingFile() : index.close(); });
  return lastResult_ == fulltext::code::kDone;
}

// Does not change lastResult_, so it can be asked between an operation and the look at its result.
bool ZEFTSEARCH::OPENINPLACE() const {
  return handle_ == kOpenHandle && index_->fileInPlace();
}

// Without a record number the index chooses one through addNext(). Success is a result of 1 or
// more here, not kDone, and lastResult_ keeps that result for the caller.
bool ZEFTSEARCH::ADD(const QString& text, std::optional<int> recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) {
    return recordNumber ? index.add(*recordNumber, text) : index.addNext(text);
  });
  return lastResult_ >= 1;
}

bool ZEFTSEARCH::REPLACE(const QString& text, int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.replace(recordNumber, text); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::DELETE_(int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.markDeleted(recordNumber); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::UNDELETE(int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.undelete(recordNumber); });
  return lastResult_ == fulltext::code::kDone;
}

// False covers a failed call as well as an entry that is not deleted; lastResult_ tells the two
// apart.
bool ZEFTSEARCH::ISDELETED(int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.isDeleted(recordNumber); });
  return lastResult_ == 1;
}

bool ZEFTSEARCH::PENDING(int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.markPending(recordNumber); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::STORE(const QString& text, int recordNumber, bool deleted) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.store(recordNumber, text, deleted); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::UNPEND(int recordNumber) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.dropPending(recordNumber); });
  return lastResult_ == fulltext::code::kDone;
}

// The caller keeps `before` together with the record number if the change may have to be undone,
// as PUTBACK() needs both.
bool ZEFTSEARCH::STOREAHEAD(const QString& text, int recordNumber, bool deleted,
                            const std::vector<fulltext::Index::Settled>& settled, fulltext::Index::Before& before) {
  lastResult_ = engineCall(
      [&](fulltext::Index& index) { return index.storeAhead(recordNumber, text, deleted, settled, before); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::PUTBACK(int recordNumber, const fulltext::Index::Before& before) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.putBack(recordNumber, before); });
  return lastResult_ == fulltext::code::kDone;
}

// The whole list goes to the index in one call, so lastResult_ speaks for the list and not for a
// single record.
bool ZEFTSEARCH::UNPEND(const std::vector<fulltext::Index::Settled>& settled) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.dropPending(settled); });
  return lastResult_ == fulltext::code::kDone;
}

bool ZEFTSEARCH::MERGESTEP() {
  lastResult_ = engineCall([](fulltext::Index& index) { return index.mergeStep(); });
  return lastResult_ == fulltext::code::kDone;
}

// As with ISDELETED(), false may also mean that the call failed; lastResult_ then holds the code.
bool ZEFTSEARCH::HOLDS(const QString& text, int recordNumber, bool deleted) {
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.holds(recordNumber, text, deleted); });
  return lastResult_ == 1;
}

// An empty answer can mean that nothing is pending or that the call failed, so lastResult_ has to
// be looked at as well.
std::vector<int> ZEFTSEARCH::PENDINGRECS() {
  std::vector<int> numbers;
  lastResult_ = engineCall([&](fulltext::Index& index) { return index.pendingEntries(numbers); });
  return numbers;
}

// A target never set gives kNullArgument, while one set to an empty text is passed on to the
// index. With no index open the answer is kInvalidHandle in both cases.
bool ZEFTSEARCH::SETUP() {
  lastResult_ = engineCall([&](fulltext::Index& index) {
    return target_ ? index.setTarget(*target_) : fulltext::code::kNullArgument;
  });
  return lastResult_ == fulltext::code::kDone;
}

// nullopt means there is no answer, an empty vector that nothing was noted; callers must keep the
// two apart.
std::optional<std::vector<int>> ZEFTSEARCH::PENDINGATSETUP() const {
  std::vector<int> numbers;
  if (handle_ < 0 || !index_->isOpen() || !index_->notedAtTarget(numbers)) return std::nullopt;
  return numbers;
}

// The result goes straight to the caller and lastResult_ is not touched, so a failure has to be
// read from the returned number. NUMRECS() works the same way.
int ZEFTSEARCH::NEXTREC() {
  return engineCall([](fulltext::Index& index) { return index.nextHit(); });
}

bool ZEFTSEARCH::HITINTEXT() const {
  return handle_ == kOpenHandle && index_ && index_->hitTextHoldsWords();
}

int ZEFTSEARCH::NUMRECS() {
  return engineCall([](fulltext::Index& index) { return index.entryCount(); });
}

// Compares the two stored texts without using the index, yet passes through engineCall() and so
// still needs an open one. Either text never set gives kNullArgument.
bool ZEFTSEARCH::VERIFY() {
  lastResult_ = engineCall([&](fulltext::Index&) {
    return source_ && target_ ? fulltext::Index::verify(*source_, *target_) : fulltext::code::kNullArgument;
  });
  return lastResult_ >= 0;
}

QString ZEFTSEARCH::VERSION() const {
  return fulltext::Index::version();
}

// An empty name is ignored and the former one kept. A new name counts from the next opening on; an
// index already open stays with its file.
void ZEFTSEARCH::FILENAME(const QString& fileName) {
  if (!fileName.isEmpty()) fileName_ = fileName;
}

void ZEFTSEARCH::BUFFERSIZE(int size) {
  if (size != 0) bufferSize_ = size;
}

// Values outside 1 to 3 are ignored without an error: 0 or 4 leaves the former size.
void ZEFTSEARCH::HASHKEYSIZE(int size) {
  if (size >= 1 && size <= 3) hashKeySize_ = size;
}

void ZEFTSEARCH::FILTER(int filter) {
  if (filter != 0) filter_ = filter;
}

void ZEFTSEARCH::CASESENSITIVE(bool on) {
  caseSensitive_ = on;
}

void ZEFTSEARCH::HANDLEERROR(bool on) {
  handleError_ = on;
}

// Only 1 to 4 are taken; another value leaves the mode as it was.
void ZEFTSEARCH::VERIFYMODE(int mode) {
  if (mode >= 1 && mode <= 4) verifyMode_ = mode;
}

void ZEFTSEARCH::SOURCE(const QString& text) {
  source_ = text;
}

// Has no effect on the index until SETUP() passes it on.
void ZEFTSEARCH::TARGET(const QString& text) {
  target_ = text;
}

// Padded with blanks on the left to three characters: a handle of -5 gives " -5", while -18 fills
// the width.
QString ZEFTSEARCH::GETHANDLE() const {
  return QStringLiteral("%1").arg(handle_, 3);
}

// Code -5 gives "Error No. [-5] - Read error." The codes in the table differ from each other, so
// running on after a match changes nothing.
QString ZEFTSEARCH::errorCodeText(int code) {
  const char* text = kUnknownErrorText;
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) text = entry.text;
  }
  return QStringLiteral("Error No. [%1] - %2").arg(code).arg(QLatin1String(text));
}

// Shows a box only when HANDLEERROR() is on and the last code is negative. The code is not
// cleared, so a second call shows the box again.
int ZEFTSEARCH::CHECKERROR() {
  if (handleError_ && lastResult_ < 0)
    messages::showBox(messages::BoxKind::Warning, QStringLiteral("WARNING!!"), GETERRORCODE());
  return lastResult_;
}

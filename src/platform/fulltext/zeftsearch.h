#pragma once

// ZEFTSEARCH: the archive's one door to the full-text engine. One object
// stands for one index file: it keeps the handle of the open file, the
// settings the file is created and opened with, and the raw answer of the
// last engine call, which it turns into logic values and fixed English
// error texts. It decides nothing of its own: the search server says when
// the index is built, opened, changed, searched and closed.
//
// The engine is fulltext::Index. The settings (buffer size, hash key size,
// filter, open's third number) are kept and checked as the archive expects
// and have no further effect on it; case sensitivity is read back by the
// word search.

#include "platform/fulltext/index.h"

#include <QString>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

class ZEFTSEARCH {
 public:
  // The creation (INIT): an omitted file name becomes baseName + ".IA";
  // omitted settings become 100, 2, TRUE and 1. No file is touched.
  explicit ZEFTSEARCH(const QString& baseName, std::optional<QString> fileName = {},
                      std::optional<int> bufferSize = {}, std::optional<int> hashKeySize = {},
                      std::optional<bool> caseSensitive = {}, std::optional<int> filter = {});

  // Engine calls. Each stores the engine's answer as the last result
  // (ERRORNO) except NEXTREC, NUMRECS and VERSION.
  ZEFTSEARCH& CREATE(std::optional<QString> fileName = {}, std::optional<int> bufferSize = {},
                     std::optional<int> hashKeySize = {}, std::optional<bool> caseSensitive = {},
                     std::optional<int> filter = {});
  bool OPEN(std::optional<QString> fileName = {}, std::optional<int> bufferSize = {},
            std::optional<int> third = {});
  // OPEN of the own file that also reads what PENDINGRECS would answer, in
  // the open's transaction (on a share each transaction is several round
  // trips); the last result is the open's, as OPEN's.
  bool OPENREADINGPENDING(std::vector<int>& pending);
  bool CLOSE();
  // A rebuild's writing at its CLOSE told as it goes (see
  // fulltext::Index::setCloseProgress); empty: not told.
  void CLOSEPROGRESS(std::function<void(int thousandths)> progress) {
    index_->setCloseProgress(std::move(progress));
  }
  // CLOSE that leaves the file open for the next OPEN of it (see
  // fulltext::Index::closeLeavingFile).
  bool CLOSELEAVINGFILE();
  // Whether a file is open and still stands under its name (see
  // fulltext::Index::fileInPlace); a caller keeping the file open from one
  // operation to the next asks before each.
  bool OPENINPLACE() const;
  // Damage (see fulltext::Index::damageMet): whether an engine call since
  // the last open or create met it; whether the last open found the file
  // marked damaged; MARKDAMAGED marks the own file so and answers the
  // engine's result, leaving the last result the damage's.
  bool DAMAGED() const { return index_->damageMet(); }
  bool MARKEDDAMAGED() const { return index_->markedDamaged(); }
  // Whether the last open found a database that is no index (see
  // fulltext::Index::notAnIndex): damaged too, with nothing to mark.
  bool NOTANINDEX() const { return index_->notAnIndex(); }
  int MARKDAMAGED() const;
  // Whether the last change, rebuild or close failed on a refusal the share
  // told late, the file perhaps without some of what was written (see
  // fulltext::Index::writesInDoubt).
  bool WRITESINDOUBT() const { return index_->writesInDoubt(); }
  // Adds the text as entry recordNumber, the number of the record it
  // belongs to; without one, as the entry after the highest.
  bool ADD(const QString& text, std::optional<int> recordNumber = {});
  bool REPLACE(const QString& text, int recordNumber);
  bool DELETE_(int recordNumber);
  bool UNDELETE(int recordNumber);
  bool ISDELETED(int recordNumber);
  // Changes in progress (see fulltext::Index::markPending): the note made
  // before a record changes, the entry stored with its deleted mark and the
  // note dropped in one step, the note dropped alone, the numbers noted.
  bool PENDING(int recordNumber);
  bool STORE(const QString& text, int recordNumber, bool deleted);
  bool UNPEND(int recordNumber);
  // A change stored ahead of its record and put back when it did not
  // happen, and notes of records in step dropped (see
  // fulltext::Index::storeAhead).
  bool STOREAHEAD(const QString& text, int recordNumber, bool deleted,
                  const std::vector<fulltext::Index::Settled>& settled, fulltext::Index::Before& before);
  bool PUTBACK(int recordNumber, const fulltext::Index::Before& before);
  bool UNPEND(const std::vector<fulltext::Index::Settled>& settled);
  std::vector<int> PENDINGRECS();
  // One step of the word index's merging (see fulltext::Index::mergeStep):
  // true when it merged and more may be left; ERRORNO tells a failure.
  bool MERGESTEP();
  // Whether the entry holds the text and deleted mark as STORE gives them.
  bool HOLDS(const QString& text, int recordNumber, bool deleted);
  bool SETUP();
  // The numbers PENDINGRECS would have answered as SETUP read its hits, in
  // the same state of the file; nullopt when SETUP did not read them.
  std::optional<std::vector<int>> PENDINGATSETUP() const;
  int NEXTREC();
  // Whether the index's own text of the entry NEXTREC answered last holds
  // every searched word (see fulltext::Index::hitTextHoldsWords).
  bool HITINTEXT() const;
  int NUMRECS();
  bool VERIFY();
  QString VERSION() const;

  // Settings; a value that fails the check leaves the setting as it was.
  void FILENAME(const QString& fileName);
  void BUFFERSIZE(int size);
  void HASHKEYSIZE(int size);
  void FILTER(int filter);
  void CASESENSITIVE(bool on);
  void HANDLEERROR(bool on);
  void VERIFYMODE(int mode);
  // A non-empty text is stored; anything else stores an empty text.
  // OPEN opens the file for reading only (an archive disc).
  void READONLY(bool on) { readOnly_ = on; }
  void SOURCE(const QString& text);
  void TARGET(const QString& text);

  QString FILENAME() const { return fileName_; }
  bool CASESENSITIVE() const { return caseSensitive_; }
  int HANDLE() const { return handle_; }
  // The handle as decimal text right-aligned in 3 characters ("-99", "  1").
  QString GETHANDLE() const;
  int ERRORNO() const { return lastResult_; }
  int GETERRORNO() const { return lastResult_; }
  // "Error No. [<last result>] - <text of the error table>".
  QString GETERRORCODE() const { return errorCodeText(lastResult_); }
  QString GETERRORTEXT() const { return GETERRORCODE(); }
  // The system's reason behind a failed CREATE, the CLOSE that ends it or
  // the last change that could not be written ("No space left on
  // device"), empty when none is known (see fulltext::Index::failureReason).
  QString FAILUREREASON() const { return index_->failureReason(); }
  // The step on the index's files that failed there, the file and the
  // system's error (fulltext::Index::failure).
  xbase::FileFailure FAILURE() const { return index_->failure(); }
  // Shows GETERRORCODE in a warning box (through the program's message
  // sink) when HANDLEERROR is on and the last result is negative; returns
  // the last result.
  int CHECKERROR();

  // The text GETERRORCODE gives for a last result of `code`.
  static QString errorCodeText(int code);

  // The engine's handle of an open file (the wrapper opens one file at a time).
  static constexpr int kOpenHandle = 1;
  static constexpr int kNoHandle = -99;

 private:
  // The engine call behind every operation that takes the handle: answers
  // code::kInvalidHandle unless a file is open under the handle.
  template <typename Call>
  int engineCall(Call call);
  // The handle and last result of a create or open that answered `result`.
  void tookFile(int result);
  bool closeIndex(bool leaveFile);

  int handle_ = kNoHandle;
  int lastResult_ = 0;
  std::optional<QString> source_;
  std::optional<QString> target_;
  QString fileName_;
  int bufferSize_;
  int hashKeySize_;
  bool caseSensitive_;
  int filter_;
  int verifyMode_ = 3;
  bool handleError_ = false;
  bool readOnly_ = false;
  std::unique_ptr<fulltext::Index> index_;
};

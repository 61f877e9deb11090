#pragma once

// What the archive maintenance (index rebuild, data-file upgrade) needs of
// the program around it. The maintenance itself is headless: the main window
// gives it a MaintenanceFeedback (progress dialog, failure box, beep) and the
// hooks that close and reopen the shared lookup work areas; its questions and
// warning boxes go through the message sink.

#include "platform/xbase/status.h"

#include <QString>

#include <functional>
#include <vector>

namespace data {

// The reply to the Abort/Retry/Ignore box of a table that cannot be had.
enum class FailureReply { Abort, Retry, Ignore };

class MaintenanceFeedback {
 public:
  virtual ~MaintenanceFeedback() = default;

  // The progress dialog of one rebuild run: opened with the number of
  // entries, told the label of the table in work, advanced once per entry.
  virtual void progressOpen(int entries) {}
  virtual void progressLabel(const QString& label) {}
  virtual void progressStep() {}
  // Within the work on one table or index: `done` of its `total` records
  // gone through, `label` naming it (the entry's label, or the word index).
  // Told every few thousand records and once at the end of each pass over
  // the records (the pack, the orders' keys, the word index). Called on the
  // thread the rebuild runs on, which need not be the GUI's.
  virtual void progressRecords(const QString& label, qint64 done, qint64 total) {}
  virtual void progressClose() {}
  // One box over a run of several lists and the word index after them
  // (the rebuild command), its bar going once from empty to full: opened
  // before the first list with the weight of each step to come in turn
  // (each entry of the lists, then the word index), closed after the last.
  // Within it the lists' progressOpen and progressClose make no box of
  // their own and their beeps sound once, as it closes: each entry's
  // progressStep ends its step, the records told move the bar within the
  // step in work.
  virtual void progressRunOpen(const std::vector<qint64>& stepWeights) {}
  virtual void progressRunClose() {}
  // The stop box with Abort, Retry and Ignore.
  virtual FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) = 0;
  // The short tone at the end of a rebuild run.
  virtual void beep() {}
};

// The shared lookup work areas and the subjects lookup live above this layer;
// the caller closes and reopens them through these (empty ones do nothing).
struct LookupHooks {
  std::function<void()> closeLookups;   // CLOSELOOKUPS
  std::function<void()> openLookups;    // OPENLOOKUPS
  std::function<void()> closeSubjects;  // SOGGETTILK, when open
  std::function<void()> openSubjects;   // "SOGGETTI" as SOGGETTILK, shared and read-only
};

inline void callHook(const std::function<void()>& hook) {
  if (hook) hook();
}

// Once a command's question was answered Yes and before it touches
// anything: the program lets go of what its own windows hold (it closes
// them), false when it cannot and the command stops there. Empty: nothing
// to let go.
using StationClearing = std::function<bool()>;
inline bool stationCleared(const StationClearing& clearStation) {
  return !clearStation || clearStation();
}

}  // namespace data

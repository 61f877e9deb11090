#pragma once

// One user action's reads, as one walk of every table they touch.
//
// While a ReadSpan lives on this thread, the shared index lock that a read
// or a walk gives back at its end is kept instead, up to the span's end: a
// screen built from many reads of the same few indexes then pays, for each
// index, one lock, one look at its change counter and one unlock, instead
// of those three for every read. Nobody can change an index while its
// shared lock is held, so the pages read under it stay good to the end.
// A shared table read in the span is walked once from its first read to the
// span's end (see "Walks" in table.h): the records read ahead and the count
// read serve the span's later reads, as they serve a walk's.
// Writers elsewhere wait for the span to end: a span covers the reads of
// one action (a window's opening), never a wait for the user. A write lock
// taken in this process gives everything kept back first. Spans nest; the
// outermost one's end gives everything back.

#include <functional>

namespace xbase {

class ReadSpan {
 public:
  ReadSpan();
  ~ReadSpan();
  ReadSpan(const ReadSpan&) = delete;
  ReadSpan& operator=(const ReadSpan&) = delete;

  // Whether a span is open on this thread.
  static bool open();
  // Gives back everything kept so far (a write is coming); the span goes on.
  static void giveWay();

  // For the engine's objects: `owner` keeps what it read till the span ends
  // or gives way, when `giveBack` runs, once. An owner that goes first is
  // forgotten.
  static void keep(const void* owner, std::function<void()> giveBack);
  static void forget(const void* owner);
};

}  // namespace xbase
